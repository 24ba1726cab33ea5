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

// What the two kinds of Cg program do their own way: their compiler options (the vertex kind asks for
// its declarations), the order in which a failed compilation is reported, the printed heading.
struct CgProgramKind {
    bool declarations;
    bool listingFirst;
    const char* generated;
};
const CgProgramKind kVertexProgram = {true, true, "Cg vertex program generated:"};
const CgProgramKind kPixelProgram = {false, false, "Cg pixel program generated:"};

// Compiles Cg text into Direct3D assembler text (code) with the named profile, or the context's latest
// of the kind when none is named: the program, which the caller destroys, or null (reported) when
// there is no runtime context or text, the profile is unknown, or the runtime refuses the text.
CGprogram compileCg(const CgProgramKind& kind, CGcontext context, CGprofile latest, const char* source,
                    const char* entry, const char* profileName, kaGfxShaderDefineList* defines, const char*& code)
{
    if (!context || !source) return nullptr;
    const kaCgEntryPoints& cg = getCgEntryPoints();
    const CGprofile profile = (!profileName || !*profileName) ? latest : cg.cgGetProfile(profileName);
    if (profile == CG_PROFILE_UNKNOWN) return nullptr;

    kaSmartPointer<kaStringObj> defineOptions = buildCgDefineOptions(defines);
    const char* defineText = defineOptions ? text(defineOptions->getText()) : "";
    const char* optimal = cg.cgD3D9GetOptimalOptions(profile);
    const char* vertexOptions[] = {"-profileopts dcls", defineText, optimal, nullptr};
    const char* pixelOptions[] = {optimal, defineText, nullptr};
    const char** options = kind.declarations ? vertexOptions : pixelOptions;
    CGprogram program = cg.cgCreateProgram(context, CG_SOURCE, source, profile, entry, options);
    CGerror error = cg.cgGetError();
    if (!program || error != CG_NO_ERROR) {
        if (kind.listingFirst) kaReportNotice("Cg error listing:\n%s", text(cg.cgGetLastListing(context)));
        kaReportError("cgCreateProgram returned: %s", errorText(error));
        if (!kind.listingFirst) kaReportNotice("Cg error listing:\n%s", text(cg.cgGetLastListing(context)));
        if (program) cg.cgDestroyProgram(program);
        return nullptr;
    }
    code = cg.cgGetProgramString(program, CG_COMPILED_PROGRAM);
    error = cg.cgGetError();
    if (!code || error != CG_NO_ERROR) {
        kaReportError("cgGetProgramString returned: %s", errorText(error));
        cg.cgDestroyProgram(program);
        return nullptr;
    }
    if (gPrintCompiledShaders) {
        kaReportNotice("%s", kind.generated);
        kaOutput("%s\n", code);
    }
    return program;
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
                                             const char* entry, const char* profileName, kaGfxShaderDefineList* defines,
                                             unsigned int* passThrough)
{
    const char* code = nullptr;
    CGprogram program =
        compileCg(kVertexProgram, _cgContext, _cgVertexProfile, source, entry, profileName, defines, code);
    if (!program) return -1;
    kaSmartPointer<kaGfxShaderConstantList> bound = bindShaderConstants_Cg(program, constants);
    kaSmartPointer<kaVertexDataList> inputs = buildShaderInputList_Cg(program);
    const int result =
        createVertexShader_Dx(code, 0, inputs.getRaw(), bound.getRaw(), entry, profileName, defines, passThrough);
    getCgEntryPoints().cgDestroyProgram(program);
    return result;
}

int kaDxVisualContext::createPixelShader_Cg(const char* source, const kaTextureSamplerSourceList* samplers,
                                            const kaGfxShaderConstantList* constants, const char* entry,
                                            const char* profileName, kaGfxShaderDefineList* defines)
{
    const char* code = nullptr;
    CGprogram program =
        compileCg(kPixelProgram, _cgContext, _cgPixelProfile, source, entry, profileName, defines, code);
    if (!program) return -1;
    kaSmartPointer<kaGfxShaderConstantList> bound = bindShaderConstants_Cg(program, constants);
    kaSmartPointer<kaTextureSamplerSourceList> boundSamplers = bindTextureSamplers_Cg(program, samplers);
    const int result = createPixelShader(code, boundSamplers.getRaw(), bound.getRaw(), entry, profileName, defines);
    getCgEntryPoints().cgDestroyProgram(program);
    return result;
}

} // namespace Gfx
} // namespace Vesk
