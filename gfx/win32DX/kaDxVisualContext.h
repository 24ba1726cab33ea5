#ifndef GFX_WIN32DX_KADXVISUALCONTEXT_H
#define GFX_WIN32DX_KADXVISUALCONTEXT_H

// kaDxVisualContext: the Direct3D visual context, abstract; instantiating it (or kaVisualContext)
// gives the Direct3D 9 context, kaDx9VisualContext. Both are written to object files as
// kaVisualContext.
//
// The device side (device creation and loss, frames, render states, geometry, textures, shaders) is
// not part of this build yet: the context keeps the base answers of kaVisualContext, and the
// operations the interface leaves to the back end are still open, so no Direct3D context can be made
// yet. Declared here already are the operations of the context that its Direct3D extensions
// (kaDxContextExtensions.h) call.

#include <kaGfx/kaVisualContext.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxVisualContext : public kaVisualContext {
    KA_DECLARE_CLASS(kaDxVisualContext, kaVisualContext)

public:
    kaDxVisualContext() {}

    // The device's blend operation (a KA_GFX_BLENDING_EQUATION value).
    virtual void setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION equation) = 0;
    // The fixed-function texture-stage combiner: the stage type, function and arguments of the colour
    // part (function type 0), the alpha part (1) or both (2) of a stage. Stage types and arguments are
    // the values of kaMultiTextureExt; functions are the context's stage functions.
    virtual void setTextureStageType_Dx(int stage, int functionType, int stageType) = 0;
    virtual void setTextureStageFunc_Dx(int stage, int functionType, int function) = 0;
    virtual void setTextureStageArgument_Dx(int stage, int functionType, int argumentNumber, int argument,
                                            unsigned int modifierFlags) = 0;
};

} // namespace Gfx
} // namespace Vesk

#endif
