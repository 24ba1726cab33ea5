#ifndef KAGFX_KAVERTEXFORMAT_H
#define KAGFX_KAVERTEXFORMAT_H

// The small value types that name the components of a classic vertex and edit them:
//
//   kaVertexFormat           one 32-bit word: which components a vertex carries, and how many of the
//                            counted ones (blend weights, blend matrix indices, texture sets,
//                            point-sprite size coordinates);
//   kaVertexComponent        a component kind (KA_GFX_VERTEX_COMPONENT) with its index;
//   kaVertexComponentFilter  a format word used as a mask (the visual context's vertex mask);
//   kaComponentEditInfo      the window onto one component of a classic vertex array, filled by the
//                            array's getEditableComponent and handed back to commitComponentEdits.
//
// Word of a format:
//   bit 0 positions, bit 1 normals, bit 2 vertex colours, bits 4-7 blend weights (0-15),
//   bits 8-11 blend matrix indices (0-15), bits 16-19 texture-coordinate sets (0-15),
//   bits 20-21 point-sprite size coordinates (0, 1 or 2), bit 22 binormals, bit 23 tangents,
//   bit 24 point-sprite angles. The other bits have no accessor but take part in comparison,
//   empty(), getFlags() and the two operators.
//
// A count that does not fit its field is reported and not stored: the word keeps its old value.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxMemory.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaVertexFormat : public kaGfxPlainObject {
public:
    enum : unsigned int {
        POSITION_MASK = 0x1,
        NORMAL_MASK = 0x2,
        VERTEX_COLOR_MASK = 0x4,
        BLEND_WEIGHT_MASK = 0xF0,
        BLEND_WEIGHT_SHIFT = 4,
        BLEND_INDEX_MASK = 0xF00,
        BLEND_INDEX_SHIFT = 8,
        TEXTURE_COORD_MASK = 0xF0000,
        TEXTURE_COORD_SHIFT = 16,
        POINT_SPRITE_COORD_MASK = 0x300000,
        POINT_SPRITE_COORD_SHIFT = 20,
        BINORMAL_MASK = 0x400000,
        TANGENT_MASK = 0x800000,
        SPRITE_RADIAN_MASK = 0x1000000
    };

    kaVertexFormat() : _flags(0) {}
    kaVertexFormat(unsigned int flags) : _flags(flags) {}

    unsigned int getFlags() const { return _flags; }
    bool operator==(const kaVertexFormat& other) const { return _flags == other._flags; }
    bool operator!=(const kaVertexFormat& other) const { return _flags != other._flags; }
    bool empty() const { return _flags == 0; }
    void clear() { _flags = 0; }

    void setHasPositions(bool has) { setBit(POSITION_MASK, has); }
    bool hasPositions() const { return (_flags & POSITION_MASK) != 0; }
    void setHasNormals(bool has) { setBit(NORMAL_MASK, has); }
    bool hasNormals() const { return (_flags & NORMAL_MASK) != 0; }
    void setHasVertexColors(bool has) { setBit(VERTEX_COLOR_MASK, has); }
    bool hasVertexColors() const { return (_flags & VERTEX_COLOR_MASK) != 0; }
    void setHasBinormals(bool has) { setBit(BINORMAL_MASK, has); }
    bool hasBinormals() const { return (_flags & BINORMAL_MASK) != 0; }
    void setHasTangents(bool has) { setBit(TANGENT_MASK, has); }
    bool hasTangents() const { return (_flags & TANGENT_MASK) != 0; }
    void setHasSpriteRadians(bool has) { setBit(SPRITE_RADIAN_MASK, has); }
    bool hasSpriteRadians() const { return (_flags & SPRITE_RADIAN_MASK) != 0; }

    void setBlendWeightCount(unsigned char blendWeightCountParam);
    unsigned char getBlendWeightCount() const { return field(BLEND_WEIGHT_MASK, BLEND_WEIGHT_SHIFT); }
    void setBlendIndexCount(unsigned char blendMatricesCountParam);
    unsigned char getBlendIndexCount() const { return field(BLEND_INDEX_MASK, BLEND_INDEX_SHIFT); }
    void setTextureCoordCount(unsigned char textureCoordCountParam);
    unsigned char getTextureCoordCount() const { return field(TEXTURE_COORD_MASK, TEXTURE_COORD_SHIFT); }
    // 0 clears the field; 1 and 2 are stored; any other count is reported.
    void setPointSpriteCoordCount(unsigned char coordCount);
    unsigned char getPointSpriteCoordCount() const { return field(POINT_SPRITE_COORD_MASK, POINT_SPRITE_COORD_SHIFT); }

    // Union and intersection: the flags combine bit by bit, each count field takes the larger
    // (union) or smaller (intersection) of the two counts.
    kaVertexFormat operator|(const kaVertexFormat& other) const;
    kaVertexFormat operator&(const kaVertexFormat& other) const;

protected:
    void setBit(unsigned int mask, bool on) { _flags = on ? (_flags | mask) : (_flags & ~mask); }
    unsigned char field(unsigned int mask, unsigned int shift) const
    {
        return static_cast<unsigned char>((_flags & mask) >> shift);
    }

    unsigned int _flags;
};

// A mask over format words: every bit set after default construction.
class DRAVIK_API kaVertexComponentFilter : public kaVertexFormat {
public:
    kaVertexComponentFilter() : kaVertexFormat(0xFFFFFFFFu) {}
    kaVertexComponentFilter(unsigned int mask) : kaVertexFormat(mask) {}

    operator unsigned int() const { return _flags; }
    // The format word AND the mask (count fields are kept or cleared bit by bit).
    kaVertexFormat operator<<(kaVertexFormat format) const { return kaVertexFormat(format.getFlags() & _flags); }

    void enableAll(bool enable) { _flags = enable ? 0xFFFFFFFFu : 0u; }
    void enablePosition(bool enable) { setHasPositions(enable); }
    void enableNormals(bool enable) { setHasNormals(enable); }
    void enableVertexColors(bool enable) { setHasVertexColors(enable); }
};

// A component kind and which one of it (texture set, blend weight, blend matrix index, sprite
// size coordinate; 0 for the kinds that occur once).
class DRAVIK_API kaVertexComponent : public kaGfxPlainObject {
public:
    kaVertexComponent() : _index(0), _type(0) {}

    // Stores both; an index of 2147483647 or more is reported (and stored all the same).
    void setType(KA_GFX_VERTEX_COMPONENT type, unsigned int index);
    KA_GFX_VERTEX_COMPONENT getType() const { return static_cast<KA_GFX_VERTEX_COMPONENT>(_type); }
    unsigned int getIndex() const { return _index; }
    // Whether the format contains this component (a counted kind: index below the format's count).
    bool isCompatible(kaVertexFormat format) const;

private:
    unsigned int _index;
    unsigned int _type;
};

// The window onto one component of a classic vertex array. The caller sets _componentType,
// _startIndex and _numComponents (0: every vertex from _startIndex on); the array fills
// _componentData (the element of vertex _startIndex), _stride and _editFlags. Element n of the
// window lies at _componentData + n * _stride; the accessors kaGetPosition and its siblings
// (kaVertexArray.h) read it.
struct DRAVIK_API kaComponentEditInfo {
    kaComponentEditInfo() : _startIndex(0), _numComponents(0), _componentData(nullptr), _stride(0), _editFlags(0) {}

    kaVertexComponent _componentType;
    unsigned int _startIndex;
    unsigned int _numComponents;
    unsigned char* _componentData;
    unsigned int _stride;
    unsigned int _editFlags;
};

} // namespace Gfx
} // namespace Vesk

#endif
