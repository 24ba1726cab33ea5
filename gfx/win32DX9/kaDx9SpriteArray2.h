#ifndef GFX_WIN32DX9_KADX9SPRITEARRAY2_H
#define GFX_WIN32DX9_KADX9SPRITEARRAY2_H

// kaDx9SpriteArray2: the sprite array that instantiating kaSpriteArray2 creates; written to object files
// as kaSpriteArray2. It draws each sprite as a quad of four vertices from a ring of second-generation
// vertex arrays (one per draw in flight), whose vertices hold a texture coordinate (offset 0), a colour
// (8, when the sprites have colours) and a position (after it): vertex 4s + k is corner k of sprite s.
// An index array joins each sprite's four vertices into two triangles (4s, 4s+1, 4s+2, 4s+3, 4s+2, 4s+1).
// Changed colours and texture rectangles (the blocks' dirty flags) reach each ring array once, at its
// next use.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaVertexArray2.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9SpriteArray2 : public kaSpriteArray2 {
    KA_DECLARE_CLASS(kaDx9SpriteArray2, kaSpriteArray2)
    KA_DECLARE_FIELD(kaObjectRefMetaField, indexArray)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArrayList)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, currentVertexIndex)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, colorEditSequence)
    KA_DECLARE_FIELD(kaUnsignedShortMetaField, texCoordEditSequence)

public:
    kaDx9SpriteArray2();

    // Builds the ring of `count` vertex arrays and the index array once.
    bool configure(kaVisualContext* context, int count) override;
    // The Direct3D colour order (KA_MATH_COLORSPACE_FORMAT_DX).
    unsigned int getColorSpaceFormat() const override;

    kaIndexArray* getIndexArray() const { return _indexArray; }
    kaVertexArray2List* getVertexArrayList() const { return _vertexArrayList; }

protected:
    void platformDraw(int count, int first, kaVisualContext* context) override;
    // The ring arrays' components, their streams and the index array.
    virtual void createVertexArray(kaVisualContext* context, kaMemoryPool* pool);
    // Copy changed colours (texture rectangles) of count sprites from sprite `first` on into a ring
    // array's stream.
    void updateColorStream_Dx(kaVertexStream* stream, int count, int first);
    void updateTextureCoordStream_Dx(kaVertexStream* stream, int count, int first);

    kaSmartPointer<kaIndexArray> _indexArray;
    kaSmartPointer<kaVertexArray2List> _vertexArrayList;
    unsigned short _currentVertexIndex;
    unsigned short _colorEditSequence;
    unsigned short _texCoordEditSequence;
};

} // namespace Gfx
} // namespace Vesk

#endif
