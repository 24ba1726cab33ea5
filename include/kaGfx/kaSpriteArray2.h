#ifndef KAGFX_KASPRITEARRAY2_H
#define KAGFX_KASPRITEARRAY2_H

// kaSpriteArray2: the platform-neutral base of point-sprite arrays. Its attached objects (_objList)
// hold the sprites' kaVertexData blocks, one element per sprite: positions (POSITION 0, kaVec3fList),
// colours (COLOR 0, kaVec4ucList), the texture rectangle (TEXCOORD 0 the lower and 1 the upper corner,
// kaVec2fList each), sizes (SIZE 0: kaFloatList for one size, kaVec2fList for width and height) and
// angles (RADIAN 0, kaFloatList). A platform array's configure gathers the blocks it supports
// (_vertexDataList) and sets the KA_SPRITE_COMPONENT bits of what it found (_internalFormat; 0: not
// configured); it writes each sprite as four corner vertices (six for two independent triangles) with
// the copy helpers here.
//
// Corner order of a sprite with the texture rectangle m .. M: (m.x, M.y), (m.x, m.y), (M.x, M.y),
// (M.x, m.y), and with six vertices then (M.x, M.y), (m.x, m.y).
//
// Instantiating kaSpriteArray2 gives the Direct3D 9 sprite array (kaDx9SpriteArray2).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaComponentEditInfo2.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaTObjectList.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathEnums.h>

namespace Vesk {
namespace Gfx {

class kaVertexArray2List;
class kaVertexStream;
class kaVisualContext;

class DRAVIK_API kaSpriteArray2 : public kaNamedObject {
    KA_DECLARE_CLASS(kaSpriteArray2, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaFloatMetaField, spriteSize)
    KA_DECLARE_FIELD(kaObjectRefMetaField, objList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexDataList)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, internalFormat)

public:
// clang-format off
#define KA_SPRITE_COMPONENT_VALUES(X) \
    X(KA_SPRITE_COMPONENT_POSITION, 2) X(KA_SPRITE_COMPONENT_COLOR, 4) X(KA_SPRITE_COMPONENT_TEXTURE_COORD_1D, 8) \
    X(KA_SPRITE_COMPONENT_TEXTURE_COORD_2D, 16) X(KA_SPRITE_COMPONENT_SIZE_1D, 32) \
    X(KA_SPRITE_COMPONENT_SIZE_2D, 64) X(KA_SPRITE_COMPONENT_RADIAN, 128)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_SPRITE_COMPONENT, KA_SPRITE_COMPONENT_VALUES);
    static kaMetaEnum* getKA_SPRITE_COMPONENTMetaEnum();

    kaSpriteArray2();
    kaSpriteArray2(const kaSpriteArray2& other);

    // Builds the platform's data for a ring of `count` draws; true when done.
    virtual bool configure(kaVisualContext* context, int count) = 0;
    // Sprites: the positions of a configured array (0 when not configured or without positions).
    virtual unsigned int getCount() const;

protected:
    // Where the platform reads sprite sizes from sprite `first` on: a sprite's width at the result, its
    // height heightOffset floats further, the next sprite step floats on (step 0: every sprite uses
    // scratch, the array's sprite size). Null, with a report, when the size bits are set but the block
    // is missing.
    virtual const float* getSizeComponent(int& step, int& heightOffset, float* scratch, int first) const;

public:
    // A window on a supported block: element n of the window is sprite _startIndex + n.
    virtual void getEditableComponent(kaComponentEditInfo2& edit);
    virtual void commitComponentEdits(const kaComponentEditInfo2& edit);

protected:
    // Draws count sprites from sprite `first` on (through the context's drawSprites).
    friend class kaVisualContext;
    virtual void platformDraw(int count, int first, kaVisualContext* context) = 0;

public:
    // The KA_MATH_COLORSPACE_FORMAT of the platform's packed colours.
    virtual unsigned int getColorSpaceFormat() const = 0;
    virtual bool isConfigured() const;
    virtual void reset();

    kaObjectList* getObjectList() const
    {
        return _objList;
    }
    kaVertexDataList* getVertexDataList() const
    {
        return _vertexDataList;
    }
    void setSpriteSize(float size)
    {
        _spriteSize = size;
    }
    float getSpriteSize() const
    {
        return _spriteSize;
    }

    // The pool for temporary sprite work: the one set, else the core's temporary pool.
    static void setTemporaryMemoryPool(kaMemoryPool* pool);
    static kaMemoryPool* getTemporaryMemoryPool();

    // Corner expansion: per-sprite values written to the corner vertices of a platform stream
    // (destination: the first vertex's value; stride: bytes from vertex to vertex). minimums and
    // maximums are kaVec2f per sprite, colours 4 bytes per sprite.
    void copyTextureCoords2D(void* destination, unsigned int stride, const void* minimums, const void* maximums,
                             unsigned int count, bool sixVertices) const;
    void copyTextureCoords1D(void* destination, unsigned int stride, unsigned int count, bool sixVertices) const;
    void copyColors(void* destination, unsigned int stride, const void* colors, unsigned int count,
                    bool sixVertices) const;

protected:
    // Fills _vertexDataList with the attached blocks the platform supports.
    void buildVertexDataList();
    // Gives every array of the ring the sprites' corner components (4 or 6 corners a sprite): positions,
    // colours (copied) and texture coordinates (copied, or the default corners), from pool; records the
    // components in _internalFormat and checks the kinds of sizes and angles. False, with a report, when
    // there are no positions or a size or angle list is of another kind.
    bool layOutRing(kaVertexArray2List* ring, kaMemoryPool* pool, bool sixVertices);
    // Copies the colours (the corner texture coordinates) of sprites first to first + count - 1 into a
    // ring stream when they changed: after a change, for as many draws as the ring has arrays (sequence
    // counts them down).
    void updateRingColors(kaVertexStream* stream, int count, int first, unsigned short& sequence,
                          const kaVertexArray2List* ring, bool sixVertices);
    void updateRingTextureCoords(kaVertexStream* stream, int count, int first, unsigned short& sequence,
                                 const kaVertexArray2List* ring, bool sixVertices);

    float _spriteSize;
    kaSmartPointer<kaObjectList> _objList;
    kaSmartPointer<kaVertexDataList> _vertexDataList;
    unsigned int _internalFormat;

    static kaMemoryPool* g_discardDataPool;
};

class DRAVIK_API kaSpriteArray2List : public kaTObjectList<kaSpriteArray2> {
    KA_DECLARE_CLASS(kaSpriteArray2List, Vesk::kaObjectList)
};

} // namespace Gfx
} // namespace Vesk

#endif
