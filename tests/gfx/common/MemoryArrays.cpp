/*
 * Implements the test vertex array on the base class's abstract layout. configure allocates a
 * table of block pointers and has the base class fill it. Each accessor first checks the vertex
 * index against _numVerts, then asks the base class's vtx*AtSafe helper for the address.
 * getEditableComponent returns a pointer straight into a block, so no commit step is needed.
 * userRelease undoes configure and makes the array ready for another configure.
 */
#include "MemoryArrays.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaGfxTestVertexArray, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestIndexArray, KA_CONCRETE) {}

unsigned int kaGfxTestVertexArray::configure(const kaVertexFormat& format, unsigned int numVerts,
                                             unsigned int usageFlags, kaVisualContext*)
{
    // An array that already holds vertices refuses a second configure and returns 0 without
    // changes; userRelease sets _numVerts back to 0 so configure can run again.
    if (_numVerts != 0) return 0;
    _vertexFormat = format;
    _numVerts = numVerts;
    _usageFlags = usageFlags;
    // The pointer table must exist before allocateAbstractVertexArrayMemory fills its
    // ABSTRACT_SLOT_COUNT slots, and configure returns that call's result.
    _vdata = static_cast<void**>(allocateBlock(ABSTRACT_SLOT_COUNT * sizeof(void*), "vertex table"));
    return allocateAbstractVertexArrayMemory();
}

void kaGfxTestVertexArray::userRelease()
{
    // The blocks are freed before the table that points to them; clearing _vdata makes a second
    // userRelease skip the frees.
    if (_vdata) {
        freeAbstractVertexArrayMemory();
        freeBlock(_vdata);
        _vdata = nullptr;
    }
    _numVerts = 0;
    kaVertexArray1_1::userRelease();
}

void kaGfxTestVertexArray::getEditableComponent(kaComponentEditInfo* info, unsigned int editFlags)
{
    // On a null info or a component the format lacks, an error is reported and info is left
    // untouched.
    if (!info || !info->_componentType.isCompatible(_vertexFormat)) {
        kaReportError("The vertex array does not contain the requested component.");
        return;
    }
    const unsigned int start = info->_startIndex;
    const unsigned int count = info->_numComponents;
    // The sum is taken in 64 bits so a huge count cannot wrap. With _numVerts 10, start 8 and
    // count 3 the end is 11, so the window is refused; count 2 passes.
    if (start >= _numVerts || static_cast<unsigned long long>(start) + count > _numVerts) {
        kaReportError("The window lies outside the vertex array.");
        return;
    }
    unsigned char* data = nullptr;
    unsigned int stride = 0;
    // The stride is the size of one element in that component's own block: kaVec3f for positions
    // and normals, one packed unsigned int for colours, kaVec2f for coordinates.
    switch (info->_componentType.getType()) {
    case KA_GFX_POSITION:
        data = vtxPositionAtSafe(this, start);
        stride = 12;
        break;
    case KA_GFX_NORMAL:
        data = vtxNormalAtSafe(this, start);
        stride = 12;
        break;
    case KA_GFX_COLOR:
        data = vtxColorAtSafe(this, start);
        stride = 4;
        break;
    case KA_GFX_TEXTURE_COORD:
        data = vtxTextureCoordAtSafe(this, info->_componentType.getIndex(), start);
        stride = 8;
        break;
    default:
        kaReportError("The test vertex array keeps no such component.");
        return;
    }
    info->_componentData = data;
    info->_stride = stride;
    info->_editFlags = editFlags;
}

void kaGfxTestVertexArray::setPosition(unsigned int v, const kaVec3f& position)
{
    // A vertex past the count writes nothing.
    if (kaVec3f* at = element<kaVec3f>(&vtxPositionAtSafe, v)) *at = position;
}

const kaVec3f* kaGfxTestVertexArray::getPosition(unsigned int v) const
{
    return element<kaVec3f>(&vtxPositionAtSafe, v);
}

void kaGfxTestVertexArray::getPosition(unsigned int v, kaVec3f& position) const
{
    // An out-of-range vertex leaves position as it was.
    if (const kaVec3f* at = getPosition(v)) position = *at;
}

void kaGfxTestVertexArray::setNormal(unsigned int v, const kaVec3f& normal)
{
    if (kaVec3f* at = element<kaVec3f>(&vtxNormalAtSafe, v)) *at = normal;
}

const kaVec3f* kaGfxTestVertexArray::getNormal(unsigned int v) const
{
    return element<kaVec3f>(&vtxNormalAtSafe, v);
}

void kaGfxTestVertexArray::getNormal(unsigned int v, kaVec3f& normal) const
{
    if (const kaVec3f* at = getNormal(v)) normal = *at;
}

void kaGfxTestVertexArray::setColor(unsigned int v, const kaVec4f& color)
{
    // The colour is packed into one word and stored through the integer overload, so both setters
    // write the same block.
    setColor(v, color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT));
}

void kaGfxTestVertexArray::setColor(unsigned int v, unsigned int color)
{
    if (unsigned int* at = element<unsigned int>(&vtxColorAtSafe, v)) *at = color;
}

void kaGfxTestVertexArray::getColor(unsigned int v, kaVec4f& color) const
{
    color.unpackColor(getColor(v), KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

unsigned int kaGfxTestVertexArray::getColor(unsigned int v) const
{
    const unsigned int* at = element<unsigned int>(&vtxColorAtSafe, v);
    // Out of range reads 0, which looks the same as a stored 0.
    return at ? *at : 0;
}

kaVec2f* kaGfxTestVertexArray::coordAt(unsigned int s, unsigned int v) const
{
    // Only v is checked here; the set index s goes to vtxTextureCoordAtSafe as it is.
    return v < _numVerts ? reinterpret_cast<kaVec2f*>(vtxTextureCoordAtSafe(this, s, v)) : nullptr;
}

void kaGfxTestVertexArray::setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord)
{
    if (kaVec2f* at = coordAt(s, v)) *at = coord;
}

const kaVec2f* kaGfxTestVertexArray::getTextureCoord(unsigned int s, unsigned int v) const
{
    return coordAt(s, v);
}

void kaGfxTestVertexArray::getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const
{
    if (const kaVec2f* at = coordAt(s, v)) coord = *at;
}

} // namespace Gfx
} // namespace Vesk
