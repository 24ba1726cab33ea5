#include <kaGfx/kaSpriteArray2.h>

#include <kaGfx/kaVertexArray2.h>

#include "common/kaEditWindow.h"
#include "common/kaNestedMetaEnum.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaVec2f.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

// A new ring component of v elements, appended to every ring array.
template <class List>
kaVertexData* ringComponent(kaMemoryPool* pool, VD::KA_VERTEX_COMPONENT_TYPE type, int v, kaVertexArray2List* ring)
{
    kaSmartPointer<List> list;
    list.adopt(List::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    kaSmartPointer<kaVertexData> data;
    data.adopt(kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // The ring arrays hold the component: without any (none there, or none whose list could grow) it would
    // not outlive this function.
    if (!ring || ring->getCount() == 0 || !list || !data || !list->setCount(v)) return nullptr;
    data->setData(list);
    data->setComponentType(type);
    int holders = 0;
    for (int r = 0; r < ring->getCount(); ++r) {
        kaVertexArray2* array = ring->get(r);
        if (array && array->getObjectList() && array->getObjectList()->append(data.getRaw()) >= 0) ++holders;
    }
    return holders > 0 ? data.getRaw() : nullptr;
}

} // namespace

kaMemoryPool* kaSpriteArray2::g_discardDataPool = nullptr;

KA_GFX_DEFINE_NESTED_META_ENUM(kaSpriteArray2, KA_SPRITE_COMPONENT, KA_SPRITE_COMPONENT_VALUES)

kaSpriteArray2::kaSpriteArray2() : _spriteSize(0.5f), _internalFormat(0) {}

kaSpriteArray2::kaSpriteArray2(const kaSpriteArray2& other)
    : kaNamedObject(other), _spriteSize(other._spriteSize), _objList(other._objList),
      _vertexDataList(other._vertexDataList), _internalFormat(other._internalFormat)
{}

KA_GFX_REFLECT_CLASS(kaSpriteArray2, KA_ABSTRACT)
{
    KA_FIELD(spriteSize)->setDefault(0.5f);
    KA_FIELD(objList)->setConstruct(true);
    KA_FIELD(vertexDataList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(internalFormat)->setDefault(0)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaObjectList);
    KA_DEPENDS_ON(kaVertexDataList);
}

KA_GFX_REFLECT_CLASS(kaSpriteArray2List, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaSpriteArray2);
}

bool kaSpriteArray2::configure(kaVisualContext*, int)
{
    return true;
}

void kaSpriteArray2::setTemporaryMemoryPool(kaMemoryPool* pool)
{
    g_discardDataPool = pool;
}

kaMemoryPool* kaSpriteArray2::getTemporaryMemoryPool()
{
    return g_discardDataPool ? g_discardDataPool : static_cast<kaMemoryPool*>(kaMemoryPoolTemporary_function());
}

bool kaSpriteArray2::isConfigured() const
{
    return _internalFormat != 0;
}

void kaSpriteArray2::reset() {}

void kaSpriteArray2::commitComponentEdits(const kaComponentEditInfo2&) {}

void kaSpriteArray2::buildVertexDataList()
{
    if (!_vertexDataList) return;
    if (_vertexDataList->getCount() > 0) kaReportError("_vertexDataList is already initialized.");
    if (!_objList) return;
    for (int i = 0; i < _objList->getCount(); ++i) {
        kaVertexData* data = kaVertexData::dynamicCast(_objList->getArray()[i]);
        if (data && kaVertexArray2::isVertexDataSupported(data, KA_GFX_PLATFORM_DEFAULT)) _vertexDataList->append(data);
    }
}

unsigned int kaSpriteArray2::getCount() const
{
    if (!isConfigured() || !_vertexDataList) return 0;
    const kaVertexData* positions = _vertexDataList->findVertexData(kaVertexData::KA_VERTEX_COMPONENT_POSITION, 0);
    if (!positions || !positions->getData()) return 0;
    return static_cast<unsigned int>(positions->getData()->getCount());
}

void kaSpriteArray2::getEditableComponent(kaComponentEditInfo2& edit)
{
    if (!_vertexDataList) return;
    kaVertexData* data = _vertexDataList->findVertexData(
        static_cast<kaVertexData::KA_VERTEX_COMPONENT_TYPE>(edit._componentType), edit._componentIndex);
    if (!data || !kaOpenEditWindow(data, edit, "sprite", "sprites")) return;
    edit._colorSpaceFormat = getColorSpaceFormat();
}

const float* kaSpriteArray2::getSizeComponent(int& step, int& heightOffset, float* scratch, int first) const
{
    const bool oneSize = (_internalFormat & KA_SPRITE_COMPONENT_SIZE_1D) != 0;
    const bool twoSizes = !oneSize && (_internalFormat & KA_SPRITE_COMPONENT_SIZE_2D) != 0;
    if (!oneSize && !twoSizes) {
        step = 0;
        heightOffset = 0;
        if (scratch) *scratch = _spriteSize;
        return scratch;
    }
    step = oneSize ? 1 : 2;
    heightOffset = oneSize ? 0 : 1;
    const kaVertexData* sizes =
        _vertexDataList ? _vertexDataList->findVertexData(kaVertexData::KA_VERTEX_COMPONENT_SIZE, 0) : nullptr;
    const kaDataList* list = sizes ? sizes->getData() : nullptr;
    if (!list) {
        kaReportError("getSizeComponent, KA_VERTEX_COMPONENT_SIZE not found.");
        return nullptr;
    }
    const size_t floatsPerSprite = oneSize ? 1u : 2u;
    const size_t floats = static_cast<size_t>(list->getCount()) * static_cast<size_t>(list->getElementSize()) / 4u;
    if (first < 0 || static_cast<size_t>(first) * floatsPerSprite >= floats) return nullptr;
    return static_cast<const float*>(list->getData()) + static_cast<size_t>(first) * floatsPerSprite;
}

void kaSpriteArray2::copyTextureCoords2D(void* destination, unsigned int stride, const void* minimums,
                                         const void* maximums, unsigned int count, bool sixVertices) const
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const kaVec2f* low = static_cast<const kaVec2f*>(minimums);
    const kaVec2f* high = static_cast<const kaVec2f*>(maximums);
    for (unsigned int k = 0; k < count; ++k) {
        const kaVec2f& m = low[k];
        const kaVec2f& M = high[k];
        const kaVec2f corners[6] = {kaVec2f(m.x, M.y), kaVec2f(m.x, m.y), kaVec2f(M.x, M.y),
                                    kaVec2f(M.x, m.y), kaVec2f(M.x, M.y), kaVec2f(m.x, m.y)};
        for (int c = 0; c < (sixVertices ? 6 : 4); ++c) {
            std::memcpy(to, &corners[c], sizeof(kaVec2f));
            to += stride;
        }
    }
}

void kaSpriteArray2::copyTextureCoords1D(void* destination, unsigned int stride, unsigned int count,
                                         bool sixVertices) const
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const kaVec2f corners[6] = {kaVec2f(0.0f, 1.0f), kaVec2f(0.0f, 0.0f), kaVec2f(1.0f, 1.0f),
                                kaVec2f(1.0f, 0.0f), kaVec2f(1.0f, 1.0f), kaVec2f(0.0f, 0.0f)};
    for (unsigned int k = 0; k < count; ++k) {
        for (int c = 0; c < (sixVertices ? 6 : 4); ++c) {
            std::memcpy(to, &corners[c], sizeof(kaVec2f));
            to += stride;
        }
    }
}

void kaSpriteArray2::copyColors(void* destination, unsigned int stride, const void* colors, unsigned int count,
                                bool sixVertices) const
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(colors);
    for (unsigned int k = 0; k < count; ++k) {
        for (int c = 0; c < (sixVertices ? 6 : 4); ++c) {
            std::memcpy(to, from + static_cast<size_t>(k) * 4u, 4);
            to += stride;
        }
    }
}

bool kaSpriteArray2::layOutRing(kaVertexArray2List* ring, kaMemoryPool* pool, bool sixVertices)
{
    const kaVertexData* positions = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    if (!positions || !positions->getData()) {
        kaReportError("Invalid sprite format, sprite need KA_SPRITE_COMPONENT_POSITION.");
        return false;
    }
    _internalFormat |= KA_SPRITE_COMPONENT_POSITION;
    const int n = positions->getData()->getCount();
    const int v = (sixVertices ? 6 : 4) * n;

    ringComponent<kaVec3fList>(pool, VD::KA_VERTEX_COMPONENT_POSITION, v, ring);

    kaVertexData* colors = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_COLOR, 0);
    if (colors && colors->getData()) {
        _internalFormat |= KA_SPRITE_COMPONENT_COLOR;
        colors->setDirty(false);
        if (kaVertexData* corners = ringComponent<kaVec4ucList>(pool, VD::KA_VERTEX_COMPONENT_COLOR, v, ring)) {
            const int sprites = colors->getData()->getCount() < n ? colors->getData()->getCount() : n;
            copyColors(corners->getData()->getData(), 4, colors->getData()->getData(), sprites, sixVertices);
        }
    }

    kaVertexData* coords = ringComponent<kaVec2fList>(pool, VD::KA_VERTEX_COMPONENT_TEXCOORD, v, ring);
    kaVertexData* lower = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0);
    kaVertexData* upper = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1);
    if (lower && upper && lower->getData() && upper->getData()) {
        _internalFormat |= KA_SPRITE_COMPONENT_TEXTURE_COORD_2D;
        lower->setDirty(false);
        upper->setDirty(false);
        int sprites = lower->getData()->getCount() < n ? lower->getData()->getCount() : n;
        if (upper->getData()->getCount() < sprites) sprites = upper->getData()->getCount();
        if (coords) {
            copyTextureCoords2D(coords->getData()->getData(), 8, lower->getData()->getData(),
                                upper->getData()->getData(), sprites, sixVertices);
        }
    } else {
        _internalFormat |= KA_SPRITE_COMPONENT_TEXTURE_COORD_1D;
        if (coords) copyTextureCoords1D(coords->getData()->getData(), 8, n, sixVertices);
    }

    if (const kaVertexData* sizes = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_SIZE, 0)) {
        const kaDataList* list = sizes->getData();
        if (list && list->isOfExactType(kaFloatList::getClassMetaSafe())) {
            _internalFormat |= KA_SPRITE_COMPONENT_SIZE_1D;
        } else if (list && list->isOfExactType(kaVec2fList::getClassMetaSafe())) {
            _internalFormat |= KA_SPRITE_COMPONENT_SIZE_2D;
        } else {
            kaReportError("Invalid KA_VERTEX_COMPONENT_SIZE data format %s.",
                          list && list->getMeta() ? list->getMeta()->getName() : "(none)");
            return false;
        }
    }
    if (const kaVertexData* angles = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_RADIAN, 0)) {
        const kaDataList* list = angles->getData();
        if (list && list->isOfExactType(kaFloatList::getClassMetaSafe())) {
            _internalFormat |= KA_SPRITE_COMPONENT_RADIAN;
        } else {
            kaReportError("Invalid KA_VERTEX_COMPONENT_RADIAN data format %s.",
                          list && list->getMeta() ? list->getMeta()->getName() : "(none)");
            return false;
        }
    }
    return true;
}

void kaSpriteArray2::updateRingColors(kaVertexStream* stream, int count, int first, unsigned short& sequence,
                                      const kaVertexArray2List* ring, bool sixVertices)
{
    if (!(_internalFormat & KA_SPRITE_COMPONENT_COLOR) || !stream) return;
    kaVertexData* colors = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_COLOR, 0);
    if (!colors || !colors->getData()) return;
    if (colors->getDirty()) {
        sequence = static_cast<unsigned short>(ring ? ring->getCount() : 0);
        colors->setDirty(false);
    }
    if (sequence == 0) return;
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_COLOR;
    edit._startIndex = (sixVertices ? 6u : 4u) * static_cast<unsigned int>(first);
    stream->getEditableComponent(edit);
    const int sprites = colors->getData()->getCount();
    if (edit._componentData && first >= 0 && first + count <= sprites &&
        (sixVertices ? 6u : 4u) * static_cast<unsigned int>(count) <= edit._numComponents) {
        copyColors(edit._componentData, edit._stride,
                   static_cast<const unsigned char*>(colors->getData()->getData()) + 4 * first, count, sixVertices);
    }
    stream->commitComponentEdits(edit);
    --sequence;
}

void kaSpriteArray2::updateRingTextureCoords(kaVertexStream* stream, int count, int first, unsigned short& sequence,
                                             const kaVertexArray2List* ring, bool sixVertices)
{
    if (!(_internalFormat & KA_SPRITE_COMPONENT_TEXTURE_COORD_2D) || !stream) return;
    kaVertexData* lower = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0);
    kaVertexData* upper = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1);
    if (!lower || !upper || !lower->getData() || !upper->getData()) return;
    if (lower->getDirty() || upper->getDirty()) {
        sequence = static_cast<unsigned short>(ring ? ring->getCount() : 0);
        lower->setDirty(false);
        upper->setDirty(false);
    }
    if (sequence == 0) return;
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_TEXCOORD;
    edit._startIndex = (sixVertices ? 6u : 4u) * static_cast<unsigned int>(first);
    stream->getEditableComponent(edit);
    const int sprites = lower->getData()->getCount() < upper->getData()->getCount() ? lower->getData()->getCount()
                                                                                    : upper->getData()->getCount();
    if (edit._componentData && first >= 0 && first + count <= sprites &&
        (sixVertices ? 6u : 4u) * static_cast<unsigned int>(count) <= edit._numComponents) {
        copyTextureCoords2D(edit._componentData, edit._stride,
                            static_cast<const kaVec2f*>(lower->getData()->getData()) + first,
                            static_cast<const kaVec2f*>(upper->getData()->getData()) + first, count, sixVertices);
    }
    stream->commitComponentEdits(edit);
    --sequence;
}

} // namespace Gfx
} // namespace Vesk
