#ifndef GFX_WIN32DX9_KADX9VISUALCONTEXT_H
#define GFX_WIN32DX9_KADX9VISUALCONTEXT_H

// kaDx9VisualContext: the Direct3D 9 visual context, made whenever kaVisualContext or
// kaDxVisualContext is instantiated; written to object files as kaVisualContext. It registers as a
// class that can be instantiated once it implements every operation of the interface (see
// kaDxVisualContext.h).

#include "win32DX/kaDxVisualContext.h"

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9VisualContext : public kaDxVisualContext {
    KA_DECLARE_CLASS(kaDx9VisualContext, kaDxVisualContext)

public:
    kaDx9VisualContext() {}

    // The Direct3D 9 device of the context (null without one).
    virtual IDirect3DDevice9* getDx9DeviceInterface() const = 0;
};

} // namespace Gfx
} // namespace Vesk

#endif
