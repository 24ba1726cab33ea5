/*
 * Draws sprites by expanding each centre into four corners in view space, written into the next
 * vertex array of a ring. A shared index array turns each group of four corners into two
 * triangles. configure builds the vertex data list and the ring, then createVertexArray lays out
 * the ring and fills the indices. Each platformDraw call takes the next ring array, refreshes its
 * positions, colours and texture coordinates, and draws with an identity model-view. Afterwards it
 * restores the context's previous arrays and matrix.
 */
#include "win32DX9/kaDx9SpriteArray2.h"

#include <kaGfx/kaVisualContext.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

} // namespace

kaDx9SpriteArray2::kaDx9SpriteArray2() : _currentVertexIndex(0), _colorEditSequence(0), _texCoordEditSequence(0) {}

KA_GFX_REFLECT_CLASS(kaDx9SpriteArray2, KA_CONCRETE)
{
    // The index array and the ring are built when the object is instantiated and are not saved;
    // the ring cursor and edit counters are runtime state only.
    KA_FIELD(indexArray)->setConstruct(true)->setPersistent(false);
    KA_FIELD(vertexArrayList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(currentVertexIndex)->setPersistent(false);
    KA_FIELD(colorEditSequence)->setPersistent(false);
    KA_FIELD(texCoordEditSequence)->setPersistent(false);
    KA_WRITE_PROXY(kaSpriteArray2);
    KA_DEPENDS_ON(kaIndexArray);
    KA_DEPENDS_ON(kaVertexArray2List);
}

unsigned int kaDx9SpriteArray2::getColorSpaceFormat() const
{
    return KA_MATH_COLORSPACE_FORMAT_DX;
}

// Returns true in every case. count is the requested ring size; arrays missing their component
// list are skipped, so the ring may end up shorter than count.
bool kaDx9SpriteArray2::configure(kaVisualContext* context, int count)
{
    if (isConfigured()) {
        kaReportInfo("kaDx9SpriteArray2 already configured.");
        return true;
    }
    buildVertexDataList();
    for (int r = 0; r < count && _vertexArrayList; ++r) {
        kaSmartPointer<kaVertexArray2> array;
        array.adopt(
            kaVertexArray2::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        // An array made in a pool that ran dry may lack its component list: it is no ring array.
        if (array && array->getObjectList()) _vertexArrayList->append(array.getRaw());
    }
    createVertexArray(context, kaSpriteArray2::getTemporaryMemoryPool());
    return true;
}

void kaDx9SpriteArray2::createVertexArray(kaVisualContext* context, kaMemoryPool* pool)
{
    kaVertexArray2List* ring = _vertexArrayList;
    // If layOutRing fails, the method returns before any stream or index is made.
    if (!layOutRing(ring, pool, false)) return;
    const int n = static_cast<int>(getCount());

    for (int r = 0; r < ring->getCount(); ++r) {
        kaVertexArray2* array = ring->get(r);
        kaSmartPointer<kaVertexStream> stream;
        stream.adopt(kaVertexStream::instantiateFromPoolTracked(ring->getMemoryPool(), 16, "Gfx", nullptr, __FILE__,
                                                                __LINE__, 0));
        if (!stream) continue;
        stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
        array->setVertexStream(stream);
        array->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context);
        // The stream keeps the components; a ring array left unconfigured (no context yet) keeps them
        // for the draw that lays it out.
        if (stream->isConfigured()) array->getObjectList()->setCount(0);
    }

    if (!_indexArray) return;
    // Six indices per sprite over its four corners. 16-bit indices reach 16384 sprites; a larger array
    // takes 32-bit indices, so the corners of its later sprites do not wrap onto the first ones.
    const bool wide = 4 * static_cast<long long>(n) > 0x10000;
    // Six indices per sprite. For example, 16384 sprites give 65536 corners, whose highest index,
    // 65535, still fits in 16 bits; 16385 sprites switch to 32-bit indices.
    _indexArray->configure(static_cast<unsigned int>(6 * n), 0,
                           wide ? KA_GFX_INDEX_SIZE_32_BIT : KA_GFX_INDEX_SIZE_16_BIT, context);
    // Triangles 0-1-2 and 3-2-1 share the edge between corners 1 and 2. For sprite 2 the corners
    // start at 8, giving positions 12 to 17 the indices 8, 9, 10, 11, 10, 9.
    static const unsigned int kQuad[6] = {0, 1, 2, 3, 2, 1};
    for (int s = 0; s < n; ++s) {
        const unsigned int corner = 4u * static_cast<unsigned int>(s);
        for (int k = 0; k < 6; ++k) {
            const unsigned int position = static_cast<unsigned int>(6 * s + k);
            if (wide) {
                _indexArray->setIndex32(position, corner + kQuad[k]);
            } else {
                _indexArray->setIndex16(position, static_cast<unsigned short>(corner + kQuad[k]));
            }
        }
    }
}

void kaDx9SpriteArray2::updateColorStream_Dx(kaVertexStream* stream, int count, int first)
{
    updateRingColors(stream, count, first, _colorEditSequence, _vertexArrayList, false);
}

void kaDx9SpriteArray2::updateTextureCoordStream_Dx(kaVertexStream* stream, int count, int first)
{
    updateRingTextureCoords(stream, count, first, _texCoordEditSequence, _vertexArrayList, false);
}

void kaDx9SpriteArray2::platformDraw(int count, int first, kaVisualContext* context)
{
    const kaVertexData* positions =
        _vertexDataList ? _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0) : nullptr;
    if (!positions) {
        kaReportError("sprite KA_VERTEX_COMPONENT_POSITION is NULL");
        return;
    }
    // Nothing to draw with before the ring exists, and no sprite outside the positions.
    const kaVec3fList* centres = kaVec3fList::dynamicCast(positions->getData());
    const int ringSize = _vertexArrayList ? _vertexArrayList->getCount() : 0;
    // Any draw range that falls outside the position list is dropped whole rather than clamped.
    if (!context || !centres || ringSize == 0 || count <= 0 || first < 0 || first + count > centres->getCount()) {
        return;
    }
    kaMatrix44f modelView; // identity until the context gives its model-view matrix
    context->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);

    // Restarts the cursor if the ring has shrunk since the last draw.
    if (_currentVertexIndex >= ringSize) _currentVertexIndex = 0;
    kaVertexArray2* ringArray = _vertexArrayList->get(_currentVertexIndex);
    // With a ring of 3 and a cursor of 2, this draw uses array 2 and the next one uses array 0.
    _currentVertexIndex = static_cast<unsigned short>((_currentVertexIndex + 1) % ringSize);
    // A ring built without a context is laid out on the one that draws it.
    if (ringArray && !(ringArray->getVertexStream() && ringArray->getVertexStream()->isConfigured())) {
        ringArray->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context);
    }
    kaVertexStream* stream = ringArray ? ringArray->getVertexStream() : nullptr;
    if (!stream) return;

    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_POSITION;
    edit._componentIndex = 0;
    // Each sprite owns four corners. With first 2 and count 3, the edit starts at corner 8 and
    // asks for 20 components.
    edit._startIndex = 4u * static_cast<unsigned int>(first);
    edit._numComponents = 4u * static_cast<unsigned int>(first + count);
    stream->getEditableComponent(edit);

    updateColorStream_Dx(stream, count, first);
    updateTextureCoordStream_Dx(stream, count, first);

    int step = 0;
    int heightOffset = 0;
    float scratch = _spriteSize;
    // The returned sizes are read with stride step. A step of 0 makes every sprite use the same
    // entry, and a null result falls back to _spriteSize.
    const float* sizes = getSizeComponent(step, heightOffset, &scratch, first);
    const float* radians = nullptr;
    if (_internalFormat & KA_SPRITE_COMPONENT_RADIAN) {
        const kaVertexData* angles = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_RADIAN, 0);
        const kaFloatList* angleList = angles ? kaFloatList::dynamicCast(angles->getData()) : nullptr;
        // If the angle list is too short, the error is reported and the sprites are drawn
        // unrotated.
        if (!angleList || angleList->getCount() < first + count)
            kaReportError("sprite draw, KA_VERTEX_COMPONENT_RADIAN not found.");
        else radians = angleList->getArray() + first;
    }

    if (edit._componentData && edit._numComponents >= 4u * static_cast<unsigned int>(count)) {
        for (int s = 0; s < count; ++s) {
            kaVec3f c = centres->getArray()[first + s];
            // The centre is moved into view space, so the corners built around it lie in the view
            // plane and face the viewer.
            c.transformPoint(modelView);
            const float w = sizes ? sizes[s * step] : _spriteSize;
            const float h = sizes ? sizes[s * step + heightOffset] : _spriteSize;
            float a = w, b = h, e = 0.0f, f = 0.0f;
            if (radians) {
                const float r = radians[s];
                a = w * std::cos(r);
                b = h * std::cos(r);
                e = w * std::sin(r);
                f = h * std::sin(r);
            }
            // w and h are half-extents. Unrotated, a centre at (0,0) with w 1 and h 2 gives
            // corners (-1,2), (-1,-2), (1,2), (1,-2), in the order kQuad expects.
            const kaVec3f corners[4] = {kaVec3f(c.x - a - f, c.y + b - e, c.z), kaVec3f(c.x - a + f, c.y - b - e, c.z),
                                        kaVec3f(c.x + a - f, c.y + b + e, c.z), kaVec3f(c.x + a + f, c.y - b + e, c.z)};
            for (int k = 0; k < 4; ++k) {
                // Corners are placed stride bytes apart, because the stream interleaves positions
                // with the other components.
                std::memcpy(edit._componentData + static_cast<size_t>(4 * s + k) * edit._stride, &corners[k],
                            sizeof(kaVec3f));
            }
        }
    }
    // The edit is committed even when no corner was written.
    stream->commitComponentEdits(edit);

    // The context's current vertex and index arrays are held so they can be put back after the
    // draw.
    kaSmartPointer<kaVertexArray2> savedArray(context->getVertexArray(0u));
    kaSmartPointer<kaIndexArray> savedIndices(context->getIndexArray());
    context->pushMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    kaMatrix44f identity;
    identity.makeIdentity();
    // The corners are already in view space, so the identity keeps the model-view transform from
    // being applied a second time.
    context->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, identity);
    context->setIndexArray(_indexArray);
    context->setVertexArray(ringArray, 0u);
    // Draws two triangles per sprite, starting at index 6*first.
    context->draw(KA_GFX_DRAW_TRIANGLES, 2 * count, 6 * first);
    context->popMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    context->setIndexArray(savedIndices.getRaw());
    context->setVertexArray(savedArray.getRaw(), 0u);
}

} // namespace Gfx
} // namespace Vesk
