#include <kaGfx/kaVertexArray.h>

#include <basken/kaMetaObject.h>

#include "common/kaEditScratch.h"

#include <basken/kaMetaField.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

// The element kind of the component table: one memory block per slot, as raw bytes, owned by the table
// (a copy of the table has blocks of its own).
kaMemoryRefMetaField* componentBlockField()
{
    static kaMemoryRefMetaField* shared = [] {
        kaMemoryRefMetaField* field = kaMemoryRefMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
        if (field) field->setDestruct(true);
        return field;
    }();
    return shared;
}

} // namespace

kaVertexArray::kaVertexArray() : _vdata(nullptr), _numVerts(0), _vtype(0), _usageFlags(0) {}

kaVertexArray::kaVertexArray(const kaVertexArray& other)
    : kaObject(other), _vdata(other._vdata), _numVerts(other._numVerts), _vtype(other._vtype),
      _usageFlags(other._usageFlags)
{}

KA_GFX_REFLECT_CLASS(kaVertexArray, KA_ABSTRACT)
{
    // The array frees its table and blocks when it goes: a shallow copy takes copies of them too, or
    // the two arrays would free the same ones.
    KA_FIELD(vdata)
        ->setMemType(componentBlockField())
        ->setDeepCopyMethod(KA_FIELD_METHOD_DEFAULT)
        ->setShallowCopyMethod(KA_FIELD_METHOD_DUPLICATE);
    KA_FIELD(numVerts);
    KA_FIELD(vtype);
    KA_FIELD(usageFlags);
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaVertexArrayList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaVertexArray);
}

void kaVertexArray::copyVertex(kaVertexArray* dst, unsigned int d, const kaVertexArray* src, unsigned int s,
                               const kaVertexFormat& format)
{
    if (!src || !dst) {
        kaReportError("vertex array should not be null");
        return;
    }
    kaVec3f vector;
    if (format.hasPositions()) {
        src->getPosition(s, vector);
        dst->setPosition(d, vector);
    }
    if (format.hasNormals()) {
        src->getNormal(s, vector);
        dst->setNormal(d, vector);
    }
    if (format.hasVertexColors()) dst->setColor(d, src->getColor(s));

    const unsigned int weights = format.getBlendWeightCount();
    float sum = 0.0f;
    for (unsigned int i = 0; i + 1 < weights; ++i) {
        const float weight = src->getWeight(i, s);
        sum += weight;
        dst->setWeight(i, d, weight);
    }
    if (weights > 0) {
        if (sum >= 1.0001f) kaReportError("Sum of blend weights is greater than 1.0f.");
        const float last = 1.0f - sum;
        dst->setWeight(weights - 1, d, last < 0.0f ? 0.0f : last);
    }

    for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i) {
        dst->setBlendMatrixIndex(i, d, src->getBlendMatrixIndex(i, s));
    }
    kaVec2f coord;
    for (unsigned int set = 0; set < format.getTextureCoordCount(); ++set) {
        src->getTextureCoord(set, s, coord);
        dst->setTextureCoord(set, d, coord);
    }
    if (format.getPointSpriteCoordCount() == 1) {
        dst->setPointSpriteSize(d, src->getPointSpriteSize(s));
    } else if (format.getPointSpriteCoordCount() == 2) {
        src->getPointSpriteSize(s, coord);
        dst->setPointSpriteSize(d, coord);
    }
    if (format.hasBinormals()) {
        src->getBinormal(s, vector);
        dst->setBinormal(d, vector);
    }
    if (format.hasTangents()) {
        src->getTangent(s, vector);
        dst->setTangent(d, vector);
    }
}

// The classic window accessors: each site reports its own failed checks. A window of another kind
// is still read (the filler placed the data on some component); one without data or stride gives
// the scratch element.
#define KA_GFX_EDIT_WINDOW_ACCESSOR(Function, Element, Kind) \
    Element& Function(const kaComponentEditInfo& componentInfo, unsigned int n) \
    { \
        bool usable = true; \
        if (!(componentInfo._componentData != NULL)) { \
            kaReportInternalError("kaVertexArray.kao", __LINE__, "componentInfo._componentData != NULL"); \
            usable = false; \
        } \
        if (!(componentInfo._componentType.getType() == Kind)) { \
            kaReportInternalError("kaVertexArray.kao", __LINE__, "componentInfo._componentType.getType() == " #Kind); \
        } \
        if (!(componentInfo._stride > 0)) { \
            kaReportInternalError("kaVertexArray.kao", __LINE__, "componentInfo._stride > 0"); \
            usable = false; \
        } \
        if (!usable) return kaEditScratch<Element>(); \
        return *reinterpret_cast<Element*>(componentInfo._componentData + \
                                           static_cast<size_t>(n) * componentInfo._stride); \
    }

KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetPosition, kaVec3f, KA_GFX_POSITION)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetNormal, kaVec3f, KA_GFX_NORMAL)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetColor, unsigned int, KA_GFX_COLOR)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetBlendWeight, float, KA_GFX_BLEND_WEIGHT)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetBlendMatrixIndex, unsigned char, KA_GFX_BLEND_INDEX)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetTextureCoord2D, kaVec2f, KA_GFX_TEXTURE_COORD)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetPointSpriteSize, float, KA_GFX_POINT_SPRITE_SIZE)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetPointSpriteRadian, float, KA_GFX_POINT_SPRITE_RADIAN)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetBinormal, kaVec3f, KA_GFX_BINORMAL)
KA_GFX_EDIT_WINDOW_ACCESSOR(kaGetTangent, kaVec3f, KA_GFX_TANGENT)

#undef KA_GFX_EDIT_WINDOW_ACCESSOR

} // namespace Gfx
} // namespace Vesk
