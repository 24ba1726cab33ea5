// kaDxVisualContext: the optional Cg runtime and Cg programs. A Cg program lives for one creation call
// only: the runtime compiles the text into Direct3D assembler text, the constant and sampler lists are
// bound to the registers the Cg compiler chose, and the assembler text goes to the context's assembler
// path, which makes the Direct3D shader and its handle.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/dxCgProgram.h"

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

namespace Vesk {
namespace Gfx {

namespace {

bool gPrintCompiledShaders = false;

const char* text(const char* value)
{
    return value ? value : "";
}

// The runtime's error text of an error code.
const char* errorText(CGerror error)
{
    const kaCgEntryPoints& cg = getCgEntryPoints();
    return text(cg.cgGetErrorString ? cg.cgGetErrorString(error) : nullptr);
}

} // namespace

void kaDxVisualContext::setPrintCompiledShaders(bool print)
{
    gPrintCompiledShaders = print;
}

bool kaDxVisualContext::getPrintCompiledShaders()
{
    return gPrintCompiledShaders;
}

void kaDxVisualContext::initCg()
{
    kaRegistry* settings = ArkCore_function() ? ArkCore_function()->getRegistry() : nullptr;
    kaGetRegistryValue(settings, KA_REGISTRY_SECTION_GFX, "printCompiledShaders", gPrintCompiledShaders,
                       gPrintCompiledShaders);
    if (loadCgRuntime()) return;
    const kaCgEntryPoints& cg = getCgEntryPoints();
    _cgContext = cg.cgCreateContext();
    cg.cgD3D9SetDevice(getDevice(this));
    _cgVertexProfile = cg.cgD3D9GetLatestVertexProfile();
    _cgPixelProfile = cg.cgD3D9GetLatestPixelProfile();
    cg.cgD3D9SetDevice(nullptr);
    kaReportNotice("Cg vertex programs will use profile: %s", text(cg.cgGetProfileString(_cgVertexProfile)));
    kaReportNotice("Cg pixel programs will use profile: %s", text(cg.cgGetProfileString(_cgPixelProfile)));
}

void kaDxVisualContext::uninitCg()
{
    if (!_cgContext) return;
    getCgEntryPoints().cgDestroyContext(_cgContext);
    _cgContext = nullptr;
}

int kaDxVisualContext::createVertexShader_Cg(const char* source, const kaGfxShaderConstantList* constants,
                                             const char* entry, const char* profileName,
                                             kaGfxShaderDefineList* defines, unsigned int* passThrough)
{
    if (!_cgContext || !source) return -1;
    const kaCgEntryPoints& cg = getCgEntryPoints();
    const CGprofile profile = (!profileName || !*profileName) ? _cgVertexProfile : cg.cgGetProfile(profileName);
    if (profile == CG_PROFILE_UNKNOWN) return -1;

    kaSmartPointer<kaStringObj> defineOptions = buildCgDefineOptions(defines);
    const char* options[] = {"-profileopts dcls", defineOptions ? text(defineOptions->getText()) : "",
                             cg.cgD3D9GetOptimalOptions(profile), nullptr};
    CGprogram program = cg.cgCreateProgram(_cgContext, CG_SOURCE, source, profile, entry, options);
    CGerror error = cg.cgGetError();
    if (!program || error != CG_NO_ERROR) {
        kaReportNotice("Cg error listing:\n%s", text(cg.cgGetLastListing(_cgContext)));
        kaReportError("cgCreateProgram returned: %s", errorText(error));
        if (program) cg.cgDestroyProgram(program);
        return -1;
    }
    const char* code = cg.cgGetProgramString(program, CG_COMPILED_PROGRAM);
    error = cg.cgGetError();
    if (!code || error != CG_NO_ERROR) {
        kaReportError("cgGetProgramString returned: %s", errorText(error));
        cg.cgDestroyProgram(program);
        return -1;
    }
    if (gPrintCompiledShaders) {
        kaReportNotice("Cg vertex program generated:");
        kaOutput("%s\n", code);
    }
    kaSmartPointer<kaGfxShaderConstantList> bound = bindShaderConstants_Cg(program, constants);
    kaSmartPointer<kaVertexDataList> inputs = buildShaderInputList_Cg(program);
    const int result =
        createVertexShader_Dx(code, 0, inputs.getRaw(), bound.getRaw(), entry, profileName, defines, passThrough);
    cg.cgDestroyProgram(program);
    return result;
}

int kaDxVisualContext::createPixelShader_Cg(const char* source, const kaTextureSamplerSourceList* samplers,
                                            const kaGfxShaderConstantList* constants, const char* entry,
                                            const char* profileName, kaGfxShaderDefineList* defines)
{
    if (!_cgContext || !source) return -1;
    const kaCgEntryPoints& cg = getCgEntryPoints();
    const CGprofile profile = (!profileName || !*profileName) ? _cgPixelProfile : cg.cgGetProfile(profileName);
    if (profile == CG_PROFILE_UNKNOWN) return -1;

    kaSmartPointer<kaStringObj> defineOptions = buildCgDefineOptions(defines);
    const char* options[] = {cg.cgD3D9GetOptimalOptions(profile),
                             defineOptions ? text(defineOptions->getText()) : "", nullptr};
    CGprogram program = cg.cgCreateProgram(_cgContext, CG_SOURCE, source, profile, entry, options);
    CGerror error = cg.cgGetError();
    if (!program || error != CG_NO_ERROR) {
        kaReportError("cgCreateProgram returned: %s", errorText(error));
        kaReportNotice("Cg error listing:\n%s", text(cg.cgGetLastListing(_cgContext)));
        if (program) cg.cgDestroyProgram(program);
        return -1;
    }
    const char* code = cg.cgGetProgramString(program, CG_COMPILED_PROGRAM);
    error = cg.cgGetError();
    if (!code || error != CG_NO_ERROR) {
        kaReportError("cgGetProgramString returned: %s", errorText(error));
        cg.cgDestroyProgram(program);
        return -1;
    }
    if (gPrintCompiledShaders) {
        kaReportNotice("Cg pixel program generated:");
        kaOutput("%s\n", code);
    }
    kaSmartPointer<kaGfxShaderConstantList> bound = bindShaderConstants_Cg(program, constants);
    kaSmartPointer<kaTextureSamplerSourceList> boundSamplers = bindTextureSamplers_Cg(program, samplers);
    const int result = createPixelShader(code, boundSamplers.getRaw(), bound.getRaw(), entry, profileName, defines);
    cg.cgDestroyProgram(program);
    return result;
}

} // namespace Gfx
} // namespace Vesk
