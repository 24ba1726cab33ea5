#ifndef KAGFX_KADXCOMMONVERTEXARRAY2_H
#define KAGFX_KADXCOMMONVERTEXARRAY2_H

// kaDxCommonVertexArray2: the base of the Direct3D second-generation vertex arrays (abstract; its
// instances are kaDx9VertexArray2). The array counts as configured once its stream is. It also answers
// the Direct3D visual context's questions about its stream's declaration elements and which
// components Direct3D accepts.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaVertexArray2.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonVertexArray2 : public kaVertexArray2 {
    KA_DECLARE_CLASS(kaDxCommonVertexArray2, kaVertexArray2)
    KA_DECLARE_FIELD(kaIntMetaField, streamOffset)

public:
    kaDxCommonVertexArray2();

    bool configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                   kaVisualContext* context) override = 0;
    void reset() override = 0;

    // Writes the declaration elements of the array's stream, tagged with the stream index, to
    // elements (D3DVERTEXELEMENT9 entries with room for all of them) and returns how many it wrote.
    int buildVertexElementList(int streamIndex, void* elements);
    // Whether the Direct3D back end accepts a component of that type and index.
    static bool validateComponent_Dx(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, int index);

    int getStreamOffset() const { return _streamOffset; }
    void setStreamOffset(int offset) { _streamOffset = offset; }

protected:
    bool isConfigured() const { return getVertexStream() && getVertexStream()->isConfigured(); }

    int _streamOffset;
};

} // namespace Gfx
} // namespace Vesk

#endif
