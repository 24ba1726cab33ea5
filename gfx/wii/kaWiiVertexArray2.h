#ifndef GFX_WII_KAWIIVERTEXARRAY2_H
#define GFX_WII_KAWIIVERTEXARRAY2_H

// kaWiiVertexArray2: the second-generation vertex array of the Wii back end; written to object files as
// kaVertexArray2. Its first draw creates its kaWiiVertexStream and configures it with the vertex data the
// Wii takes (and stored compiled data, a component of type KA_VERTEX_COMPONENT_STREAM_WII).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaVertexArray2.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiVertexArray2 : public kaVertexArray2 {
    KA_DECLARE_CLASS(kaWiiVertexArray2, kaVertexArray2)

public:
    // Resets the stream unless another holder shares it.
    void userRelease() override;
    // Creates the stream when there is none, gathers the vertex data and configures the stream for the
    // primitive (a line strip, triangle strip or fan with more than one strip length becomes the strip
    // list of that kind); binds the array to stream 0 of the context. False without a context or when the
    // stream cannot be configured (the context's arrays are then bound as they were before the call).
    bool configure(KA_GFX_DRAW primitive, kaIndexArray* indices, kaPrimLengthArray* lengths,
                   kaVisualContext* context) override;
    // Resets the stream.
    void reset() override;
};

} // namespace Gfx
} // namespace Vesk

#endif
