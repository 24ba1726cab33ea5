/*
 * Implements the reflection of the conversion parameters, the base native-geometry converter, and
 * the driver that runs a converter over an attribute set. The converter's references to its
 * parameters and its set are reflected but not persistent. They live only from
 * configure(parameters) and init until done, which clears both. removeOriginalVertexData strips a
 * geometry's vertex array down to its platform stream blocks.
 */
#include <brannic/kaNativeGeometryConverter.h>

#include "kaOptimizerClasses.h"

#include <basken/kaMetaField.h>
#include <brannic/kaBrannicReflection.h>
#include <kaGfx/kaVertexArray2.h>
#include <mirrel/kaGeometryAttr2.h>
#include <wyndle/kaAttrSet.h>

namespace Vesk {

using Gfx::kaVertexData;

KA_REFLECT_CLASS(kaBrannicReflection, kaNativeGeometryConverterParameters, KA_CONCRETE)
{
    KA_FIELD(removeOriginalVertexData)->setDefault(false);
}

KA_REFLECT_CLASS(kaBrannicReflection, kaNativeGeometryConverter, KA_CONCRETE)
{
    // Both references are run state, set by configure and init and dropped by done, so they are
    // not saved with the converter.
    KA_FIELD(parameters)->setPersistent(false);
    KA_FIELD(attrSet)->setPersistent(false);
    KA_DEPENDS_ON(kaNativeGeometryConverterParameters);
    KA_DEPENDS_ON(kaAttrSet);
    KA_DEPENDS_ON(kaGeometryAttr2);
}

bool kaNativeGeometryConverter::configure(kaGeometryAttr2* geometry)
{
    // A null geometry, or one with no vertex array, is refused, and convert then skips its process
    // call.
    return geometry && geometry->getVertexArray();
}

void kaNativeGeometryConverter::configure(kaNativeGeometryConverterParameters* parameters)
{
    _parameters = parameters;
}

void kaNativeGeometryConverter::init(kaAttrSet* attrSet)
{
    _attrSet = attrSet;
}

bool kaNativeGeometryConverter::process(kaGeometryAttr2*)
{
    return false;
}

void kaNativeGeometryConverter::done()
{
    _parameters = nullptr;
    _attrSet = nullptr;
}

namespace {

// These are the component types that count as native platform streams. Every other type is treated
// as original data and removed.
bool isPlatformStream(kaVertexData::KA_VERTEX_COMPONENT_TYPE type)
{
    switch (type) {
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_PS2:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_GC:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_PSP:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_XENON:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_PS3:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_WII:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_OGL:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_KDM_SPRITE:
        return true;
    default:
        return false;
    }
}

} // namespace

void kaNativeGeometryConverter::removeOriginalVertexData(kaGeometryAttr2* geometry)
{
    kaSmartPointer<Gfx::kaVertexArray2> array = geometry ? geometry->getVertexArray() : nullptr;
    kaObjectList* objects = array ? array->getObjectList() : nullptr;
    if (!objects) return;
    // The loop walks backwards so that removing entry i does not shift the entries still to be
    // visited. Objects that are not vertex data are kept.
    for (int i = objects->getCount() - 1; i >= 0; --i) {
        const kaVertexData* data = kaVertexData::dynamicCast(objects->get(i));
        if (data && !isPlatformStream(data->getComponentType())) objects->remove(i);
    }
}

kaSmartPointer<kaNativeGeometryConverter> kaNativeGeometryConverter::createConverter(const char* className)
{
    return kaCreateOptimizerObject<kaNativeGeometryConverter>(className);
}

int kaNativeGeometryConverter::convert(kaNativeGeometryConverter* converter,
                                       kaNativeGeometryConverterParameters* parameters, kaAttrSet* attrSet)
{
    if (!converter) return 0;
    // Holding the set keeps it alive through the whole run, including after done drops the
    // converter's own reference to it.
    kaSmartPointer<kaAttrSet> set(attrSet);
    converter->configure(parameters);
    converter->init(set);
    int converted = 0;
    for (int i = 0; set && i < set->getCount(); ++i) {
        kaGeometryAttr2* geometry = kaGeometryAttr2::dynamicCast(set->get(i));
        // Short-circuiting means process runs only on geometries that configure accepts, and only
        // a process that answers true adds to the count.
        if (geometry && converter->configure(geometry) && converter->process(geometry)) ++converted;
    }
    converter->done();
    return converted;
}

} // namespace Vesk
