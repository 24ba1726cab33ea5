#ifndef GFX_DXCOMMON_KADXSHADERTEXT_H
#define GFX_DXCOMMON_KADXSHADERTEXT_H

// Shader text made into Direct3D shader tokens by D3DX: the steps that compiling high-level text and
// assembling assembler text share. The shader defines become a D3DX macro list (made in the given
// pool, freed after the call), included files are opened through the engine's files
// (kaDxIncludeHandler, reading in the temporary pool), the call goes through the Direct3D checker, and
// a failure is reported in the kind's words, with the compiler's output when it gave some.
//
//   static kaReportSiteFlag sites[2];
//   static const kaDxShaderTextKind kind = {"D3DXAssembleShader(...)", KA_REPORT_LEVEL_WARNING,
//                                           "Failed assembling ... output:\n%s", "failed assembling ...", sites};
//   ID3DXBuffer* tokens = kaDxMakeShaderTokens(kind, text, defines, flags, pool, temporaryPool);

#include <kaGfx/DravikApi.h>

#include <basken/kaReport.h>

#include <d3dx9.h>

namespace Vesk {
class kaMemoryPool;
namespace Gfx {

class kaGfxShaderDefineList;

// One kind of shader text: the text of its checked call, and what its failure reports (at the level,
// the first text with the compiler's output, the second without; each at its own site of sites[2]).
struct kaDxShaderTextKind {
    const char* callText;
    KA_REPORT_LEVEL level;
    const char* failedWithOutput;
    const char* failed;
    kaReportSiteFlag* sites;
};

// The text of the assembler's checked call.
DRAVIK_API extern const char* const kaDxAssembleShaderCall;

// Compiles the text as a high-level program when a target profile is given (the entry point, "main"
// when null; the constant table in *table), else assembles it; with the D3DX flags. The tokens (one
// reference for the caller), or null after a reported failure (with *table released).
DRAVIK_API ID3DXBuffer* kaDxMakeShaderTokens(const kaDxShaderTextKind& kind, const char* text,
                                             kaGfxShaderDefineList* defines, DWORD flags, kaMemoryPool* pool,
                                             kaMemoryPool* temporaryPool, const char* entryPoint = nullptr,
                                             const char* target = nullptr, ID3DXConstantTable** table = nullptr);

} // namespace Gfx
} // namespace Vesk

#endif
