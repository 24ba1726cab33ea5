/*
 * Draws sprites on the Wii as two triangles each, built on the CPU. configure creates a ring of
 * kaWiiVertexArray2 objects, and createVertexArray gives each a read-write stream. platformDraw
 * takes the next ring array in turn, writes the view-space corners of the requested sprites into
 * its positions, updates colours and texture coordinates, and draws with an identity model-view.
 * Around both configuration and drawing, the context's bound arrays are saved and put back.
 */
#include "wii/kaWiiSpriteArray2.h"

#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/kaWiiSpriteArray2";

typedef kaVertexData VD;

// Vertices per sprite and the corner each one takes.
const int kVertices = 6;
// Before rotation, corner 0 is (-w, +h), 1 is (-w, -h), 2 is (+w, +h) and 3 is (+w, -h). The
// triangles (0, 1, 2) and (3, 2, 1) share the diagonal 1-2.
const int kCornerOf[kVertices] = {0, 1, 2, 3, 2, 1};

} // namespace

kaWiiSpriteArray2::kaWiiSpriteArray2() : _currentVertexIndex(0), _colorEditSequence(0), _texCoordEditSequence(0) {}

KA_GFX_REFLECT_CLASS(kaWiiSpriteArray2, KA_CONCRETE)
{
    // Not persistent: the ring is built by configure, and the counters start at zero.
    KA_FIELD(vertexArrayList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(currentVertexIndex)->setPersistent(false);
    KA_FIELD(colorEditSequence)->setPersistent(false);
    KA_FIELD(texCoordEditSequence)->setPersistent(false);
    KA_WRITE_PROXY(kaSpriteArray2);
    KA_DEPENDS_ON(kaVertexArray2List);
    KA_DEPENDS_ON(kaWiiVertexArray2);
}

unsigned int kaWiiSpriteArray2::getColorSpaceFormat() const
{
    return KA_MATH_COLORSPACE_FORMAT_WII;
}

bool kaWiiSpriteArray2::configure(kaVisualContext* context, int count)
{
    // A second call adds no ring arrays and still reports success.
    if (isConfigured()) {
        kaReportInfo("kaWiiSpriteArray2 already configured.");
        return true;
    }
    buildVertexDataList();
    for (int r = 0; r < count && _vertexArrayList; ++r) {
        // The ring arrays are the Wii's own, which the Wii context draws.
        kaSmartPointer<kaWiiVertexArray2> array;
        array.adopt(
            kaWiiVertexArray2::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, kSource, __LINE__, 0));
        // An array whose component list its pool could not give is no ring array.
        if (array && array->getObjectList()) _vertexArrayList->append(array.getRaw());
    }
    createVertexArray(context, kaSpriteArray2::getTemporaryMemoryPool());
    return true;
}

void kaWiiSpriteArray2::createVertexArray(kaVisualContext* context, kaMemoryPool* pool)
{
    kaVertexArray2List* ring = _vertexArrayList;
    // Nothing is configured when layOutRing answers false.
    if (!layOutRing(ring, pool, true)) return;

    // Configuring a ring array binds it, its index array and strip lengths to the context: what the
    // caller had bound is bound again afterwards.
    kaSmartPointer<kaVertexArray2> savedArray(context ? context->getVertexArray(0u) : nullptr);
    kaSmartPointer<kaVertexArray> savedClassic(context ? context->getVertexArray() : nullptr);
    kaSmartPointer<kaIndexArray> savedIndices(context ? context->getIndexArray() : nullptr);
    kaSmartPointer<kaPrimLengthArray> savedLengths(context ? context->getPrimLengthArray() : nullptr);
    for (int r = 0; r < ring->getCount(); ++r) {
        kaVertexArray2* array = ring->get(r);
        kaSmartPointer<kaWiiVertexStream> stream;
        stream.adopt(kaWiiVertexStream::instantiateFromPoolTracked(ring->getMemoryPool(), 16, "Gfx", nullptr, kSource,
                                                                   __LINE__, 0));
        if (!stream) continue;
        stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
        array->setVertexStream(stream);
        array->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context);
        // The stream keeps the components; a ring array left unconfigured (no context yet) keeps them for
        // the draw that lays it out.
        if (stream->isConfigured()) array->getObjectList()->setCount(0);
    }
    if (context) {
        context->setIndexArray(savedIndices.getRaw());
        context->setPrimLengthArray(savedLengths.getRaw());
        context->setVertexArray(savedArray.getRaw(), 0u);
        // A classic array is put back only if one was bound before.
        if (savedClassic) context->setVertexArray(savedClassic.getRaw());
    }
}

void kaWiiSpriteArray2::updateColorStream_Dx(kaVertexStream* stream, int count, int first)
{
    updateRingColors(stream, count, first, _colorEditSequence, _vertexArrayList, true);
}

void kaWiiSpriteArray2::updateTextureCoordStream_Dx(kaVertexStream* stream, int count, int first)
{
    updateRingTextureCoords(stream, count, first, _texCoordEditSequence, _vertexArrayList, true);
}

void kaWiiSpriteArray2::platformDraw(int count, int first, kaVisualContext* context)
{
    const kaVertexData* positions =
        _vertexDataList ? _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0) : nullptr;
    if (!positions) {
        kaReportError("sprite KA_VERTEX_COMPONENT_POSITION is NULL");
        return;
    }
    const kaVec3fList* centres = kaVec3fList::dynamicCast(positions->getData());
    const int ringSize = _vertexArrayList ? _vertexArrayList->getCount() : 0;
    if (ringSize == 0) {
        kaReportError("kaWiiSpriteArray2 has no vertex arrays to draw with: configure it with a ring of one or more");
        return;
    }
    // Example: with 10 centres, first 8 and count 3 reach 11 and are refused.
    if (!context || !centres || count <= 0 || first < 0 || first + count > centres->getCount()) {
        kaReportError("Sprites %d to %d cannot be drawn from %d sprites", first, first + count - 1,
                      centres ? centres->getCount() : 0);
        return;
    }
    kaMatrix44f modelView;
    // Read before the model-view is replaced by the identity below. The centres are moved into
    // view space with it.
    context->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);

    // Guards against a ring that got smaller since the last draw.
    if (_currentVertexIndex >= ringSize) _currentVertexIndex = 0;
    kaVertexArray2* ringArray = _vertexArrayList->get(_currentVertexIndex);
    // Round robin: with 3 arrays, successive draws use 0, 1, 2, then 0 again.
    _currentVertexIndex = static_cast<unsigned short>((_currentVertexIndex + 1) % ringSize);
    // A ring array left unconfigured at configure time is set up here with the drawing context.
    if (ringArray && !(ringArray->getVertexStream() && ringArray->getVertexStream()->isConfigured())) {
        ringArray->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context);
    }
    kaVertexStream* stream = ringArray ? ringArray->getVertexStream() : nullptr;
    if (!stream) return;

    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_POSITION;
    edit._componentIndex = 0;
    // Example: first 2 and count 3 edit vertices 12 to 29, 18 in all.
    edit._startIndex = kVertices * static_cast<unsigned int>(first);
    edit._numComponents = kVertices * static_cast<unsigned int>(count);
    stream->getEditableComponent(edit);

    updateColorStream_Dx(stream, count, first);
    updateTextureCoordStream_Dx(stream, count, first);

    int step = 0;
    int heightOffset = 0;
    float scratch = _spriteSize;
    const float* sizes = getSizeComponent(step, heightOffset, &scratch, first);
    const float* radians = nullptr;
    if (_internalFormat & KA_SPRITE_COMPONENT_RADIAN) {
        const kaVertexData* angles = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_RADIAN, 0);
        const kaFloatList* angleList = angles ? kaFloatList::dynamicCast(angles->getData()) : nullptr;
        // If the angle data is missing or short, the error is reported and every sprite is drawn
        // unrotated.
        if (!angleList || angleList->getCount() < first + count)
            kaReportError("sprite draw, KA_VERTEX_COMPONENT_RADIAN not found.");
        else radians = angleList->getArray() + first;
    }
    // Sizes past the size data are not read: those sprites take the array's sprite size.
    int sized = 0;
    if (sizes && step > 0) {
        const kaVertexData* sizeData = _vertexDataList->findVertexData(VD::KA_VERTEX_COMPONENT_SIZE, 0);
        const kaDataList* list = sizeData ? sizeData->getData() : nullptr;
        // Example: 20 elements of 8 bytes are 40 floats. With first 5 and step 2, (40 - 10) / 2 =
        // 15 sprites read their own sizes.
        const long long floats = list ? static_cast<long long>(list->getCount()) * list->getElementSize() / 4 : 0;
        sized = static_cast<int>((floats - static_cast<long long>(first) * step) / step);
    }

    // Corners are written only when the stream gave data covering all requested vertices. The edit
    // is committed either way.
    if (edit._componentData && edit._numComponents >= kVertices * static_cast<unsigned int>(count)) {
        for (int s = 0; s < count; ++s) {
            kaVec3f c = centres->getArray()[first + s];
            c.transformPoint(modelView);
            // With step 0, every sprite reads the same entry, and sized never limits it.
            const bool own = sizes && (step == 0 || s < sized);
            const float w = own ? sizes[s * step] : _spriteSize;
            const float h = own ? sizes[s * step + heightOffset] : _spriteSize;
            // w and h are offsets from the centre, so the sprite spans 2w by 2h.
            float a = w, b = h, e = 0.0f, f = 0.0f;
            // Each corner (x, y) turns counter-clockwise by r: x' = x cos r - y sin r and y' = x
            // sin r + y cos r. At r = 0, e and f are 0, and a and b are w and h.
            if (radians) {
                const float r = radians[s];
                a = w * std::cos(r);
                b = h * std::cos(r);
                e = w * std::sin(r);
                f = h * std::sin(r);
            }
            // Depth stays the centre's, so each sprite lies flat, facing the view.
            const kaVec3f corners[4] = {kaVec3f(c.x - a - f, c.y + b - e, c.z), kaVec3f(c.x - a + f, c.y - b - e, c.z),
                                        kaVec3f(c.x + a - f, c.y + b + e, c.z), kaVec3f(c.x + a + f, c.y - b + e, c.z)};
            for (int k = 0; k < kVertices; ++k) {
                // Each of the six vertices takes the 12 bytes of its corner, spaced by the
                // stream's stride.
                std::memcpy(edit._componentData + static_cast<size_t>(kVertices * s + k) * edit._stride,
                            &corners[kCornerOf[k]], sizeof(kaVec3f));
            }
        }
    }
    stream->commitComponentEdits(edit);

    // Drawn without an index array: the caller's arrays are put back afterwards.
    kaSmartPointer<kaVertexArray2> savedArray(context->getVertexArray(0u));
    kaSmartPointer<kaVertexArray> savedClassic(context->getVertexArray());
    kaSmartPointer<kaIndexArray> savedIndices(context->getIndexArray());
    // The corners are already in view space, so the model-view is the identity for this draw and
    // is restored afterwards.
    context->pushMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    kaMatrix44f identity;
    identity.makeIdentity();
    context->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, identity);
    context->setIndexArray(nullptr);
    context->setVertexArray(ringArray, 0u);
    // Two triangles per sprite, starting at vertex 6 x first, the range written above.
    context->draw(KA_GFX_DRAW_TRIANGLES, 2 * count, kVertices * first);
    context->popMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    // Only the index array and the vertex arrays are put back, and the classic one only if one was
    // bound.
    context->setIndexArray(savedIndices.getRaw());
    context->setVertexArray(savedArray.getRaw(), 0u);
    if (savedClassic) context->setVertexArray(savedClassic.getRaw());
}

} // namespace Gfx
} // namespace Vesk
