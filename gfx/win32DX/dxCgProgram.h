#ifndef GFX_WIN32DX_DXCGPROGRAM_H
#define GFX_WIN32DX_DXCGPROGRAM_H

// The optional Cg runtime and what the Direct3D context needs of a compiled Cg program.
//
// loadCgRuntime loads "cg.dll" and "cgD3D9.dll" by name and looks up the 30 entry points the
// library uses into one process-wide table (never cleared; the libraries stay loaded). It answers
// true when Cg is unavailable (a library or an entry point missing). The helpers below work on a
// program the runtime compiled:
//
//   bindShaderConstants_Cg   a copy of the caller's constant list with the registers, vector widths and
//                            register counts the Cg compiler chose; entries the program lacks, or that
//                            are not uniforms, are reported and left out of the copy
//   bindTextureSamplers_Cg   a copy of the sampler list with the compiler's sampler registers
//   buildShaderInputList_Cg  the program's varying inputs as vertex-data blocks (semantic, index,
//                            Direct3D usage, size)
//   buildCgDefineOptions     " -DNAME=value" for each enabled define
//
// The caller's lists are never changed: the bound copies hold copies of the elements.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaSmartPointer.h>
#include <basken/kaStringObj.h>

#include <cg/kaCgRuntime.h>

#include <windows.h>

#include <string>

namespace Vesk {
namespace Gfx {

// The runtime's entry points, in lookup order (the first 25 from "cg.dll", the last 5 from
// "cgD3D9.dll").
struct kaCgEntryPoints {
    kaCgGetTypeStringFunc cgGetTypeString;
    kaCgGetArrayParameterFunc cgGetArrayParameter;
    kaCgGetArraySizeFunc cgGetArraySize;
    kaCgGetArrayDimensionFunc cgGetArrayDimension;
    kaCgGetParameterTypeFunc cgGetParameterType;
    kaCgGetParameterResourceIndexFunc cgGetParameterResourceIndex;
    kaCgGetParameterVariabilityFunc cgGetParameterVariability;
    kaCgGetNamedParameterFunc cgGetNamedParameter;
    kaCgGetNextLeafParameterFunc cgGetNextLeafParameter;
    kaCgGetResourceStringFunc cgGetResourceString;
    kaCgGetParameterNameFunc cgGetParameterName;
    kaCgGetParameterBaseResourceFunc cgGetParameterBaseResource;
    kaCgGetParameterResourceFunc cgGetParameterResource;
    kaCgGetParameterDirectionFunc cgGetParameterDirection;
    kaCgGetFirstLeafParameterFunc cgGetFirstLeafParameter;
    kaCgGetProfileStringFunc cgGetProfileString;
    kaCgGetProfileFunc cgGetProfile;
    kaCgCreateContextFunc cgCreateContext;
    kaCgDestroyContextFunc cgDestroyContext;
    kaCgDestroyProgramFunc cgDestroyProgram;
    kaCgGetProgramStringFunc cgGetProgramString;
    kaCgGetLastListingFunc cgGetLastListing;
    kaCgGetErrorStringFunc cgGetErrorString;
    kaCgGetErrorFunc cgGetError;
    kaCgCreateProgramFunc cgCreateProgram;
    kaCgD3D9ResourceToDeclUsageFunc cgD3D9ResourceToDeclUsage;
    kaCgD3D9GetOptimalOptionsFunc cgD3D9GetOptimalOptions;
    kaCgD3D9GetLatestPixelProfileFunc cgD3D9GetLatestPixelProfile;
    kaCgD3D9GetLatestVertexProfileFunc cgD3D9GetLatestVertexProfile;
    kaCgD3D9SetDeviceFunc cgD3D9SetDevice;
};

// The table filled by the last loadCgRuntime (entries that were missing are null).
DRAVIK_API const kaCgEntryPoints& getCgEntryPoints();

// Loads both libraries and fills the table; true when Cg is unavailable.
DRAVIK_API bool loadCgRuntime();
// The address of an exported name; null (with a report) when the module has none.
DRAVIK_API void* lookupCgFunction(HMODULE module, const char* name);

DRAVIK_API kaSmartPointer<kaGfxShaderConstantList> bindShaderConstants_Cg(CGprogram program,
                                                                          const kaGfxShaderConstantList* list);
DRAVIK_API kaSmartPointer<kaTextureSamplerSourceList> bindTextureSamplers_Cg(CGprogram program,
                                                                             const kaTextureSamplerSourceList* list);
DRAVIK_API kaSmartPointer<kaVertexDataList> buildShaderInputList_Cg(CGprogram program);
DRAVIK_API kaSmartPointer<kaStringObj> buildCgDefineOptions(const kaGfxShaderDefineList* defines);

} // namespace Gfx
} // namespace Vesk

#endif
