/*
 * Holds sprites as a list of vertex-data components plus a default size, and expands per-sprite
 * texture ranges and colors into four or six vertices each. buildVertexDataList filters _objList
 * into _vertexDataList, and getCount, getEditableComponent and getSizeComponent look components up
 * there, so it has to run first. _internalFormat decides both whether the array counts as
 * configured and which size layout getSizeComponent reads. The discard pool is one static pointer
 * shared by every instance.
 */
#include <kaGfx/kaSpriteArray2.h>

#include <kaGfx/kaVertexArray2.h>

#include "common/kaEditWindow.h"
#include "common/kaNestedMetaEnum.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaVec2f.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// Shared by every instance; null makes getTemporaryMemoryPool fall back to the library's temporary
// pool.
kaMemoryPool* kaSpriteArray2::g_discardDataPool = nullptr;

KA_GFX_DEFINE_NESTED_META_ENUM(kaSpriteArray2, KA_SPRITE_COMPONENT, KA_SPRITE_COMPONENT_VALUES)

kaSpriteArray2::kaSpriteArray2() : _spriteSize(0.5f), _internalFormat(0) {}

// Copies every field, _internalFormat included, so a copy of a configured array also counts as
// configured.
kaSpriteArray2::kaSpriteArray2(const kaSpriteArray2& other)
    : kaNamedObject(other), _spriteSize(other._spriteSize), _objList(other._objList),
      _vertexDataList(other._vertexDataList), _internalFormat(other._internalFormat)
{}

KA_GFX_REFLECT_CLASS(kaSpriteArray2, KA_ABSTRACT)
{
    KA_FIELD(spriteSize)->setDefault(0.5f);
    KA_FIELD(objList)->setConstruct(true);
    // The vertex-data list and the format are not saved, so a loaded array has format 0 and counts
    // as unconfigured until something sets it.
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
    // Accepts any context and format and changes nothing.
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
    // The report does not stop the loop, so a second call appends the supported entries again.
    if (_vertexDataList->getCount() > 0) kaReportError("_vertexDataList is already initialized.");
    if (!_objList) return;
    for (int i = 0; i < _objList->getCount(); ++i) {
        kaVertexData* data = kaVertexData::dynamicCast(_objList->getArray()[i]);
        // Entries that are not vertex data, or not supported on the default platform, are skipped
        // without a report.
        if (data && kaVertexArray2::isVertexDataSupported(data, KA_GFX_PLATFORM_DEFAULT)) _vertexDataList->append(data);
    }
}

unsigned int kaSpriteArray2::getCount() const
{
    if (!isConfigured() || !_vertexDataList) return 0;
    // The sprite count is the element count of position component 0; with no positions it is 0.
    const kaVertexData* positions = _vertexDataList->findVertexData(kaVertexData::KA_VERTEX_COMPONENT_POSITION, 0);
    if (!positions || !positions->getData()) return 0;
    return static_cast<unsigned int>(positions->getData()->getCount());
}

void kaSpriteArray2::getEditableComponent(kaComponentEditInfo2& edit)
{
    if (!_vertexDataList) return;
    kaVertexData* data = _vertexDataList->findVertexData(
        static_cast<kaVertexData::KA_VERTEX_COMPONENT_TYPE>(edit._componentType), edit._componentIndex);
    // On a missing component or a window that does not open, edit keeps the values it came in
    // with.
    if (!data || !kaOpenEditWindow(data, edit, "sprite", "sprites")) return;
    edit._colorSpaceFormat = getColorSpaceFormat();
}

const float* kaSpriteArray2::getSizeComponent(int& step, int& heightOffset, float* scratch, int first) const
{
    // When both flags are set, the 1D size wins.
    const bool oneSize = (_internalFormat & KA_SPRITE_COMPONENT_SIZE_1D) != 0;
    const bool twoSizes = !oneSize && (_internalFormat & KA_SPRITE_COMPONENT_SIZE_2D) != 0;
    if (!oneSize && !twoSizes) {
        step = 0;
        heightOffset = 0;
        // No per-sprite sizes: step 0 and the scratch float holding _spriteSize, so every sprite
        // reads the same size; a null scratch gives null.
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
    // The data is read as 4-byte floats: 10 sprites with 8-byte 2D sizes give 20 floats, so first
    // 9 starts at float 18 and first 10 gives null.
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
        // The first four corners are (min.x, max.y), (min.x, min.y), (max.x, max.y), (max.x,
        // min.y); the six-vertex form adds (max.x, max.y) and (min.x, min.y) again, giving two
        // triangles that share that diagonal.
        const kaVec2f corners[6] = {kaVec2f(m.x, M.y), kaVec2f(m.x, m.y), kaVec2f(M.x, M.y),
                                    kaVec2f(M.x, m.y), kaVec2f(M.x, M.y), kaVec2f(m.x, m.y)};
        for (int c = 0; c < (sixVertices ? 6 : 4); ++c) {
            std::memcpy(to, &corners[c], sizeof(kaVec2f));
            // stride is the byte step between vertices, so destination must hold count times 4 or
            // 6 strides.
            to += stride;
        }
    }
}

void kaSpriteArray2::copyTextureCoords1D(void* destination, unsigned int stride, unsigned int count,
                                         bool sixVertices) const
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    // The same corner order over the unit square, used when sprites have no texture range of their
    // own.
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
            // Each sprite's four color bytes are repeated on every one of its corners.
            std::memcpy(to, from + static_cast<size_t>(k) * 4u, 4);
            to += stride;
        }
    }
}

} // namespace Gfx
} // namespace Vesk
