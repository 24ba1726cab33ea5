// Shader text made into Direct3D shader tokens by D3DX (see kaDxShaderText.h).
#include "dxCommon/kaDxShaderText.h"

#include "dxCommon/kaD3DXMacroList.h"
#include "dxCommon/kaDxHelpers.h"
#include "dxCommon/kaDxIncludeHandler.h"

#include <cstring>

namespace Vesk {
namespace Gfx {

// Only the display text used by the checker for assembler calls; it is never executed.
const char* const kaDxAssembleShaderCall =
    "D3DXAssembleShader(textDefinition, strlen(textDefinition), macros ? macros->getArray() : NULL, &includeHandler, "
    "flags, &compiledShader, &errors)";

ID3DXBuffer* kaDxMakeShaderTokens(const kaDxShaderTextKind& kind, const char* text, kaGfxShaderDefineList* defines,
                                  DWORD flags, kaMemoryPool* pool, kaMemoryPool* temporaryPool, const char* entryPoint,
                                  const char* target, ID3DXConstantTable** table)
{
    // The macro list is built in the long-lived pool and freed right after the call, on both
    // success and failure.
    kaSmartPointer<kaD3DXMacroList> macros = createD3DXMacroList(defines, pool);
    kaDxIncludeHandler includeHandler(temporaryPool);
    const D3DXMACRO* macroArray = macros ? macros->getArray() : nullptr;
    const UINT length = static_cast<UINT>(std::strlen(text));
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A non-null target selects compiling, with "main" as the default entry point and the table
    // filled; a null target selects assembling, where entry point and table play no part.
    const HRESULT result =
        kaCheckDXCall(__FILE__, __LINE__, kind.callText,
                      target ? D3DXCompileShader(text, length, macroArray, &includeHandler,
                                                 entryPoint ? entryPoint : "main", target, flags, &code, &errors, table)
                             : D3DXAssembleShader(text, length, macroArray, &includeHandler, flags, &code, &errors));
    freeD3DXMacroList(macros);
    if (FAILED(result) || !code) {
        const char* output = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
        // The compiler's own output goes to site 0 in the kind's format; without output the plain
        // failure text goes to site 1.
        if (output) kaReportAtSite(&kind.sites[0], kind.level, kind.failedWithOutput, output);
        else kaReportAtSite(&kind.sites[1], kind.level, "%s", kind.failed);
        kaDxRelease(errors);
        kaDxRelease(code);
        // Any table the compiler produced despite failing is released, so on failure the caller
        // never has one to release.
        if (table) kaDxRelease(*table);
        return nullptr;
    }
    kaDxRelease(errors);
    return code;
}

} // namespace Gfx
} // namespace Vesk
