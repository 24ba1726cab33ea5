#ifndef GFX_WIN32DX9_KADX9VISUALCONTEXT_H
#define GFX_WIN32DX9_KADX9VISUALCONTEXT_H

// kaDx9VisualContext: the Direct3D 9 visual context, made whenever kaVisualContext or
// kaDxVisualContext is instantiated; written to object files as kaVisualContext. It answers the
// capability questions (the device wrapper's answers, 256 lights with software vertex processing or
// on the reference rasteriser) and hands out the Direct3D 9 objects of its wrapper.

#include "win32DX/kaDxVisualContext.h"

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9VisualContext : public kaDxVisualContext {
    KA_DECLARE_CLASS(kaDx9VisualContext, kaDxVisualContext)

public:
    kaDx9VisualContext() {}

    int getCapability(KA_GFX_CAPABILITY capability) const override;

    // The Direct3D 9 objects of the wrapper (null without them) and the creation flags.
    IDirect3D9* getDx9Interface() const { return _dxDevice ? _dxDevice->getD3DObject() : nullptr; }
    IDirect3DDevice9* getDx9DeviceInterface() const { return _dxDevice ? _dxDevice->getDevice() : nullptr; }
    D3DCAPS9* getDx9DeviceCaps() const { return _dxDevice ? _dxDevice->getDeviceCaps() : nullptr; }
    unsigned int getDx9DeviceFlags() const { return getDxDeviceFlags(); }

    // Vertex shaders from compiled tokens or from shader text (see createVertexShader_Dx).
    virtual int createVertexShader(const DWORD* code, unsigned int size, kaVertexDataList* inputs,
                                   kaGfxShaderConstantList* constants)
    {
        return createVertexShader_Dx(code, size, 0, inputs, constants, nullptr, nullptr, 0);
    }
    virtual int createVertexShader(const char* text, kaVertexDataList* inputs, kaGfxShaderConstantList* constants,
                                   const char* entryPoint, const char* profile, kaGfxShaderDefineList* defines)
    {
        return createVertexShader_Dx(text, 0, inputs, constants, entryPoint, profile, defines, nullptr);
    }
};

} // namespace Gfx
} // namespace Vesk

#endif
