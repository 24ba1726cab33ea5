#ifndef GFX_WII_KAWIISPRITEARRAY2_H
#define GFX_WII_KAWIISPRITEARRAY2_H

// kaWiiSpriteArray2: the sprite array of the Wii visual context; written to object files as
// kaSpriteArray2. It draws each sprite as two triangles of six vertices (corners 0, 1, 2, 3, 2, 1: no
// index array) from a ring of Wii second-generation vertex arrays (one per draw in flight): vertex 6s + k
// of a ring array is the k-th vertex of sprite s, with a position, a colour (when the sprites have
// colours) and a texture coordinate. The corners are computed in view space from the model-view matrix,
// the sizes and the angles, and drawn with an identity model-view matrix. Changed colours and texture
// rectangles reach each ring array once, at its next use.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaVertexArray2.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiSpriteArray2 : public kaSpriteArray2 {
    KA_DECLARE_CLASS(kaWiiSpriteArray2, kaSpriteArray2)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArrayList)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, currentVertexIndex)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, colorEditSequence)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, texCoordEditSequence)

public:
    kaWiiSpriteArray2();

    // Builds the ring of `count` vertex arrays once (a second call reports and changes nothing).
    bool configure(kaVisualContext* context, int count) override;
    // The Wii colour order (KA_MATH_COLORSPACE_FORMAT_WII, 0).
    unsigned int getColorSpaceFormat() const override;

    kaVertexArray2List* getVertexArrayList() const { return _vertexArrayList; }
    // The ring array the next draw uses.
    unsigned short getCurrentVertexIndex() const { return _currentVertexIndex; }

protected:
    void platformDraw(int count, int first, kaVisualContext* context) override;
    virtual void createVertexArray(kaVisualContext* context, kaMemoryPool* pool);
    void updateColorStream_Dx(kaVertexStream* stream, int count, int first);
    void updateTextureCoordStream_Dx(kaVertexStream* stream, int count, int first);

    kaSmartPointer<kaVertexArray2List> _vertexArrayList;
    unsigned short _currentVertexIndex;
    unsigned short _colorEditSequence;
    unsigned short _texCoordEditSequence;
};

} // namespace Gfx
} // namespace Vesk

#endif
