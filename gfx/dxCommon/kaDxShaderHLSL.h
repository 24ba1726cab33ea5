#ifndef GFX_DXCOMMON_KADXSHADERHLSL_H
#define GFX_DXCOMMON_KADXSHADERHLSL_H

// Vertex and pixel shaders from high-level shader text (or from tokens the compiler made): compiled
// with D3DX, the engine's constant and sampler descriptions bound to the registers the compiler
// chose, the vertex inputs listed, the Direct3D shader created on the context's device.
//
// The creators answer 0 when the text compiled (a refused shader creation is only reported by the
// Direct3D checker) and -1 when it did not. A constant the program lacks or cannot use is removed from
// the caller's list so that it is never uploaded. The define list gains "VS_PROFILE" or
// "PS_PROFILE" (the profile compiled for) when it has none. When `code` is given it receives the
// compiled tokens (one reference for the caller), so that the shader can be created again on a
// rebuilt device.

#include <kaGfx/DravikApi.h>

#include <d3d9.h>
#include <d3dx9.h>

namespace Vesk {
class kaMemoryPool;
class kaObject;
namespace Gfx {

class kaVisualContext;
class kaGfxShaderConstantList;
class kaGfxShaderDefineList;
class kaTextureSamplerSourceList;
class kaVertexDataList;

DRAVIK_API int createVertexShader_HLSL(kaVisualContext* context, const char* text, kaGfxShaderConstantList* constants,
                                       const char* entryPoint, const char* profile, kaGfxShaderDefineList* defines,
                                       kaVertexDataList* inputs, IDirect3DVertexShader9** shader,
                                       ID3DXBuffer** code = nullptr);
// From compiled tokens: -1 when they carry no constant table.
DRAVIK_API int createVertexShader_HLSL(kaVisualContext* context, const DWORD* tokens,
                                       kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                                       kaGfxShaderDefineList* defines, kaVertexDataList* inputs,
                                       IDirect3DVertexShader9** shader);
DRAVIK_API int createPixelShader_HLSL(kaVisualContext* context, const char* text, kaTextureSamplerSourceList* samplers,
                                      kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                                      kaGfxShaderDefineList* defines, IDirect3DPixelShader9** shader,
                                      ID3DXBuffer** code = nullptr);
DRAVIK_API int createPixelShader_HLSL(kaVisualContext* context, const DWORD* tokens,
                                      kaTextureSamplerSourceList* samplers, kaGfxShaderConstantList* constants,
                                      const char* entryPoint, const char* profile, kaGfxShaderDefineList* defines,
                                      IDirect3DPixelShader9** shader);

// Binds each constant (by its parameter name, or "$" and the name for a parameter of the entry
// function) to its registers; removes the ones the program lacks or cannot use, keeping the order
// of the rest. Then warns about parameters of the program that no constant feeds.
DRAVIK_API void bindShaderConstants_HLSL(ID3DXConstantTable* table, kaGfxShaderConstantList* constants,
                                         kaMemoryPool* pool);
DRAVIK_API void checkUnboundShaderParameters_HLSL(ID3DXConstantTable* table, kaGfxShaderConstantList* constants);
// Sets each sampler source's sampler number to the register of the sampler of its name.
DRAVIK_API void bindTextureSamplers_HLSL(ID3DXConstantTable* table, kaTextureSamplerSourceList* samplers,
                                         kaMemoryPool* pool);
// Appends one vertex-data block per input the vertex-shader tokens read; false for a null list or
// tokens D3DX cannot read.
DRAVIK_API bool buildShaderInputList_HLSL(kaVertexDataList* inputs, const DWORD* tokens, kaMemoryPool* pool);

// Shared by the context's shader records: a copy of compiled tokens in the pool (null when the pool
// has no room), and a copy of a description list held by one reference of the caller (null for no
// list).
DRAVIK_API DWORD* kaDxCopyShaderTokens(const void* code, unsigned int size, kaMemoryPool* pool);
DRAVIK_API kaObject* kaDxKeepListCopy(const kaObject* list, kaMemoryPool* pool);
template <class List>
List* kaDxKeepListCopy(const List* list, kaMemoryPool* pool)
{
    return static_cast<List*>(kaDxKeepListCopy(static_cast<const kaObject*>(list), pool));
}

} // namespace Gfx
} // namespace Vesk

#endif
