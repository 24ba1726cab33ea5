#ifndef GFX_WIN32DX_KADXVERTEXARRAY2_H
#define GFX_WIN32DX_KADXVERTEXARRAY2_H

// kaDxVertexArray2: the Direct3D second-generation vertex array. configure gathers the blocks that
// Direct3D accepts into a vertex-data list, gives the array a Direct3D stream when it has none and
// configures the stream with the list (with a context; without one the stream waits unconfigured).
// reset resets the stream; the array keeps its stream and components. Also here: the lists of
// Direct3D arrays (kaDxVertexArray2List holds references, kaNonRefCountedDxVertexArray2List none).

#include <kaGfx/kaDxCommonVertexArray2.h>
#include <kaGfx/kaTObjectList.h>

namespace Vesk {
namespace Gfx {

class kaDxVertexStream;

class DRAVIK_API kaDxVertexArray2 : public kaDxCommonVertexArray2 {
    KA_DECLARE_CLASS(kaDxVertexArray2, kaDxCommonVertexArray2)

public:
    bool configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                   kaVisualContext* context) override;
    void reset() override;
    void userRelease() override;

    kaDxVertexStream* getDxVertexStream() const;
};

class DRAVIK_API kaDxVertexArray2List : public kaTObjectList<kaDxVertexArray2> {
    KA_DECLARE_CLASS(kaDxVertexArray2List, Vesk::kaObjectList)
};

class DRAVIK_API kaNonRefCountedDxVertexArray2List : public kaTNonRefCountedObjectList<kaDxVertexArray2> {
    KA_DECLARE_CLASS(kaNonRefCountedDxVertexArray2List, Vesk::kaNonRefCountedObjectList)
};

} // namespace Gfx
} // namespace Vesk

#endif
