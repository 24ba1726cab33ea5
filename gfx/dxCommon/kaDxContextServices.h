#ifndef GFX_DXCOMMON_KADXCONTEXTSERVICES_H
#define GFX_DXCOMMON_KADXCONTEXTSERVICES_H

// kaDxContextServices: what the Direct3D classes shared by the Direct3D back ends ask of the Direct3D
// visual context they work for: its device wrapper and texture store, palette numbers, render
// destination surfaces, the defragmentation request, the shader debug switch and the shader-constant
// registers. The Direct3D visual context implements it; the context's memory pools and capabilities
// are asked of it as a visual context.
//
//   if (kaDxContextServices* services = kaDxContextServices::of(context)) services->getDxDevice() ...

#include <kaGfx/DravikApi.h>

#include <corvale/kaVec4f.h>
#include <corvale/kaVec4i.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class kaDxDevice;
class kaDxTextureHelper;
class kaDxVisualContext;
class kaVisualContext;

class DRAVIK_API kaDxContextServices {
public:
    // The services of a context that is a Direct3D one; null for any other context and for null.
    static kaDxContextServices* of(kaVisualContext* context);

    virtual kaDxVisualContext* getDxVisualContext() = 0;
    virtual kaDxDevice* getDxDevice() const = 0;
    virtual kaDxTextureHelper* getTextureHelper() const = 0;
    // A Direct3D palette number not yet handed out.
    virtual unsigned int getNextUnusedPaletteId_Dx() = 0;
    // Asks the context to defragment video memory at its next frame (after running out of it).
    virtual void setNeedDefragment(bool on) = 0;
    // The colour surface of a render destination or texture handle (one reference for the caller).
    virtual IDirect3DSurface9* getColorSurface_Dx(int handle) = 0;
    virtual bool getDebugShaders() const = 0;

    // Shader-constant registers of the device.
    virtual void setVertexShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                              unsigned int numRegisters) = 0;
    virtual void setVertexShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters) = 0;
    virtual void setVertexShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters) = 0;
    virtual void setPixelShaderConstantVec4f(unsigned int startRegister, const kaVec4f* data,
                                             unsigned int numRegisters) = 0;
    virtual void setPixelShaderConstantVec4i(int startRegister, const kaVec4i* data, unsigned int numRegisters) = 0;
    virtual void setPixelShaderConstantBool(int startRegister, const int* data, unsigned int numRegisters) = 0;

protected:
    ~kaDxContextServices() = default;
};

} // namespace Gfx
} // namespace Vesk

#endif
