/*
 * Defines the reflection and defaults of the compression settings attribute, and the base
 * compressor with its driver. The reflected defaults are the PSX2 target and NONE for every
 * component state, the same values the constructor sets, so a constructed attribute and one filled
 * from reflection agree. The base compress answers false, and its init and done do nothing.
 * createHelper builds a named subclass through the shared optimizer factory, and compressAll runs
 * init, then compress on each geometry attribute, then done.
 */
#include <brannic/kaCompressGeometryHelper.h>

#include "kaOptimizerClasses.h"

#include <basken/kaMetaField.h>
#include <brannic/kaBrannicReflection.h>
#include <mirrel/kaGeometryAttr2.h>
#include <wyndle/kaAttrSet.h>

#include <initializer_list>

namespace Vesk {

KA_DEFINE_META_ENUM(KA_COMPRESS_GEOMETRY_STATE, KA_COMPRESS_GEOMETRY_STATE_VALUES)

KA_REFLECT_CLASS(kaBrannicReflection, kaCompressGeometryAttr2, KA_CONCRETE)
{
    KA_FIELD(targetType)
        ->setGetMetaEnumFunction(&Gfx::kaVertexArray2Helper::getKA_COMPRESS_GEOMETRY_TARGET_TYPEMetaEnum)
        ->setDefault(Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_PSX2);
    // One loop gives all five component-state fields the same enum lookup and the same default,
    // NONE, which the constructor below also uses.
    for (kaEnumMetaField* field :
         {KA_FIELD(normalCompressionState), KA_FIELD(weightCompressionState), KA_FIELD(texcoordCompressionState),
          KA_FIELD(tangentCompressionState), KA_FIELD(binormalCompressionState)}) {
        field->setGetMetaEnumFunction(&getKA_COMPRESS_GEOMETRY_STATEMetaEnum)
            ->setDefault(KA_COMPRESS_GEOMETRY_STATE_NONE);
    }
}

kaCompressGeometryAttr2::kaCompressGeometryAttr2()
    : _targetType(Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_PSX2),
      _normalCompressionState(KA_COMPRESS_GEOMETRY_STATE_NONE),
      _weightCompressionState(KA_COMPRESS_GEOMETRY_STATE_NONE),
      _texcoordCompressionState(KA_COMPRESS_GEOMETRY_STATE_NONE),
      _tangentCompressionState(KA_COMPRESS_GEOMETRY_STATE_NONE),
      _binormalCompressionState(KA_COMPRESS_GEOMETRY_STATE_NONE)
{}

KA_REFLECT_CLASS(kaBrannicReflection, kaCompressGeometryHelper, KA_CONCRETE)
{
    KA_DEPENDS_ON(kaCompressGeometryAttr2);
    KA_DEPENDS_ON(kaGeometryAttr2);
}

bool kaCompressGeometryHelper::compress(kaGeometryAttr2*, kaCompressGeometryAttr2*)
{
    return false;
}

void kaCompressGeometryHelper::init() {}

void kaCompressGeometryHelper::done() {}

kaSmartPointer<kaCompressGeometryHelper> kaCompressGeometryHelper::createHelper(const char* className)
{
    return kaCreateOptimizerObject<kaCompressGeometryHelper>(className);
}

int kaCompressGeometryHelper::compressAll(kaCompressGeometryHelper* helper, kaAttrSet* attrSet,
                                          kaCompressGeometryAttr2* settings)
{
    if (!helper) return 0;
    // The set is held by a reference for the whole run, so it stays alive while the compress calls
    // run. A null set skips the loop, but init and done still run and the answer is 0.
    kaSmartPointer<kaAttrSet> set(attrSet);
    helper->init();
    int compressed = 0;
    for (int i = 0; set && i < set->getCount(); ++i) {
        // Attributes that are not geometry are skipped. For example, a set of three attributes
        // with two geometries, where one compress answers false, gives 1.
        kaGeometryAttr2* geometry = kaGeometryAttr2::dynamicCast(set->get(i));
        if (geometry && helper->compress(geometry, settings)) ++compressed;
    }
    helper->done();
    return compressed;
}

} // namespace Vesk
