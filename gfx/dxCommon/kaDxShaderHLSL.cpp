/*
 * Turns high-level shader text, or tokens already compiled, into Direct3D 9 vertex and pixel
 * shaders. Text goes through compileText, which picks the profile, records it as a define and
 * compiles through kaDxMakeShaderTokens. Tokens go to D3DXGetShaderConstantTable instead. Both
 * paths meet in bindAndCreate: it writes the compiler's register choices into the engine's
 * constant and sampler descriptions, lists the vertex inputs, and creates the shader on the
 * context's device. Whether a vertex or a pixel shader is made depends only on which of the two
 * shader out-pointers is non-null. The public creators are thin wrappers that fix that choice.
 */
#include "dxCommon/kaDxShaderHLSL.h"

#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxHelpers.h"
#include "dxCommon/kaDxShaderText.h"

#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <basken/kaStringObj.h>

#include <cstring>
#include <string>

namespace Vesk {
namespace Gfx {

namespace {

// Size of the stack array of input semantics in buildShaderInputList_HLSL; the count check there
// is made against this value.
const int kMaxInputSemantics = 64;

// The device of a Direct3D context (reported when it has no device wrapper).
IDirect3DDevice9* deviceOf(kaVisualContext* context)
{
    // A context without services, or services without a device wrapper, both come out as a null
    // device wrapper and reach the same error report.
    kaDxContextServices* services = kaDxContextServices::of(context);
    kaDxDevice* device = services ? services->getDxDevice() : nullptr;
    if (!device) {
        kaReportError("You can't dereference a null pointer");
        return nullptr;
    }
    return device->getDevice();
}

bool debugShaders(kaVisualContext* context)
{
    // Shaders are built in debug mode only when the context has services and they ask for it; a
    // context without services counts as non-debug.
    kaDxContextServices* services = kaDxContextServices::of(context);
    return services && services->getDebugShaders();
}

// A parameter of the program's top level by its name, else by "$" and the name (a uniform argument of
// the entry function); null when it has neither.
D3DXHANDLE findParameter(ID3DXConstantTable* table, const char* name)
{
    if (!name) return nullptr;
    // A null parent handle in GetConstantByName searches only the top-level constants of the
    // table.
    D3DXHANDLE handle = table->GetConstantByName(nullptr, name);
    if (!handle) handle = table->GetConstantByName(nullptr, (std::string("$") + name).c_str());
    return handle;
}

bool describeParameter(ID3DXConstantTable* table, D3DXHANDLE handle, D3DXCONSTANT_DESC& desc)
{
    // The count is both input and output; only a handle that describes exactly one constant is
    // accepted, and on failure the zeroed desc holds no stale data.
    UINT count = 1;
    std::memset(&desc, 0, sizeof(desc));
    return SUCCEEDED(table->GetConstantDesc(handle, &desc, &count)) && count == 1;
}

// Adds the define `name` with the profile as its value when the list has no define of that name.
void addProfileDefine(kaVisualContext* context, kaGfxShaderDefineList* defines, const char* name, const char* profile)
{
    if (!defines) return;
    // An existing define of the same name, whatever its value, stops the append, so a profile the
    // caller set explicitly wins and repeated compiles with the same list add it only once.
    for (int i = 0; i < defines->getCount(); ++i) {
        const kaGfxShaderDefine* define = defines->get(i);
        if (define && define->getName() && std::strcmp(define->getName(), name) == 0) return;
    }
    kaSmartPointer<kaGfxShaderDefine> define;
    define.adopt(kaGfxShaderDefine::instantiateFromPoolTracked(context->getMemoryPool(), 16, "Gfx", nullptr, __FILE__,
                                                               __LINE__, 0));
    kaSmartPointer<kaStringObj> value;
    value.adopt(
        kaStringObj::instantiateFromPoolTracked(context->getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    // If either pool allocation fails, the list is left unchanged and no error is reported.
    if (!define || !value) return;
    value->setText(profile);
    define->setName(name);
    define->setValue(value);
    defines->append(define);
}

// Only the text shown by the Direct3D checker when the compile call fails; it is never executed.
const char* const kCompileCall = "D3DXCompileShader(textDefinition, strlen(textDefinition), macros, &includeHandler, "
                                 "entryPoint, profile, flags, &compiledShader, &errors, &constantTable)";
// Two report sites per kind: index 0 for a failure with compiler output, index 1 for one without.
kaReportSiteFlag gVertexTextSites[2];
kaReportSiteFlag gPixelTextSites[2];
const kaDxShaderTextKind kVertexText = {kCompileCall, KA_REPORT_LEVEL_ERROR,
                                        "Failed compiling vertex shader. HLSL compiler output:\n%s",
                                        "failed compiling vertex shader.", gVertexTextSites};
const kaDxShaderTextKind kPixelText = {kCompileCall, KA_REPORT_LEVEL_ERROR,
                                       "Failed compiling pixel shader. HLSL compiler output:\n%s",
                                       "failed assembling pixel shader.", gPixelTextSites};

// What both text forms share: profile, its define, macros, include handler, compilation. Answers the
// compiled tokens (null after a failure) with the constant table in `table`.
ID3DXBuffer* compileText(kaVisualContext* context, bool vertex, const char* text, const char* entryPoint,
                         const char* profile, kaGfxShaderDefineList* defines, ID3DXConstantTable** table)
{
    // Only vertex programs get row-major matrix packing; pixel programs keep D3DX's default
    // column-major packing.
    DWORD flags = vertex ? D3DXSHADER_PACKMATRIX_ROWMAJOR : 0;
    // Debug mode adds debug information, turns off optimization and writes the whole text to the
    // detail report before compiling.
    if (debugShaders(context)) {
        flags |= D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION;
        if (vertex) kaReportDetail("Compiling vertex shader text: %s", text);
        else kaReportDetail("Compiling pixel shader text: %s", text);
    }
    IDirect3DDevice9* device = deviceOf(context);
    // Profile priority is the explicit profile, then the highest one the device supports, then a
    // fixed 2.0 profile. For example, profile "vs_3_0" wins over the device's choice, while an
    // empty profile on a context without a device gives "vs_2_0".
    const char* target =
        device ? (vertex ? D3DXGetVertexShaderProfile(device) : D3DXGetPixelShaderProfile(device)) : nullptr;
    if (profile && profile[0] != '\0') target = profile;
    if (!target) target = vertex ? "vs_2_0" : "ps_2_0";
    // The define is added after the target is final, so VS_PROFILE or PS_PROFILE always holds the
    // profile that is actually compiled.
    addProfileDefine(context, defines, vertex ? "VS_PROFILE" : "PS_PROFILE", target);

    // The target is never null at this point, so kaDxMakeShaderTokens always takes its compile
    // path rather than its assemble path, and it fills `table`.
    return kaDxMakeShaderTokens(vertex ? kVertexText : kPixelText, text, defines, flags, context->getMemoryPool(),
                                context->getTemporaryMemoryPool(), entryPoint, target, table);
}

// Constants, samplers and inputs bound through the table of compiled tokens, then the shader made.
void bindAndCreate(kaVisualContext* context, ID3DXConstantTable* table, const DWORD* tokens,
                   kaGfxShaderConstantList* constants, kaTextureSamplerSourceList* samplers, kaVertexDataList* inputs,
                   IDirect3DVertexShader9** vertexShader, IDirect3DPixelShader9** pixelShader)
{
    // Constants are bound for both kinds; only vertex shaders list inputs and only pixel shaders
    // bind samplers, because the callers pass null for the list the other kind lacks.
    kaMemoryPool* pool = context->getMemoryPool();
    bindShaderConstants_HLSL(table, constants, pool);
    IDirect3DDevice9* device = deviceOf(context);
    // A non-null vertex out-pointer selects the vertex branch; the pixel branch also needs its own
    // out-pointer before it creates anything.
    if (vertexShader) {
        // Inputs are read from the tokens even when there is no device, so the list is filled
        // although no shader is created.
        buildShaderInputList_HLSL(inputs, tokens, pool);
        if (device) {
            // A failed creation is only reported by the checker; its result is not passed back, so
            // callers still return 0.
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(vc)->CreateVertexShader(compiledShader, shader)",
                          device->CreateVertexShader(tokens, vertexShader));
        }
    } else {
        bindTextureSamplers_HLSL(table, samplers, pool);
        if (device && pixelShader) {
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(vc)->CreatePixelShader(compiledShader, shader)",
                          device->CreatePixelShader(tokens, pixelShader));
        }
    }
}

int createFromText(kaVisualContext* context, bool vertex, const char* text, kaTextureSamplerSourceList* samplers,
                   kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                   kaGfxShaderDefineList* defines, kaVertexDataList* inputs, IDirect3DVertexShader9** vertexShader,
                   IDirect3DPixelShader9** pixelShader, ID3DXBuffer** codeOut)
{
    // A null context or text fails before any define is added or anything is compiled.
    if (!context || !text) return -1;
    ID3DXConstantTable* table = nullptr;
    ID3DXBuffer* code = compileText(context, vertex, text, entryPoint, profile, defines, &table);
    // A compile failure has already been reported and the table released by kaDxMakeShaderTokens,
    // so there is nothing to clean up here.
    if (!code) return -1;
    // The compiled buffer holds the DWORD token stream; the pointer stays valid only while `code`
    // is held, which is why the buffer is released only after binding and creation.
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    // Both branches create the shader; the constant and sampler lists reach binding only when the
    // compiler produced a table.
    if (table) {
        bindAndCreate(context, table, tokens, constants, samplers, inputs, vertexShader, pixelShader);
    } else {
        // Tokens without a table still make a shader; nothing can be bound.
        bindAndCreate(context, nullptr, tokens, nullptr, nullptr, inputs, vertexShader, pixelShader);
    }
    // The table is needed only for binding; the registers are already copied into the constants
    // and samplers.
    kaDxRelease(table);
    // With `code` given, the reference to the token buffer passes to the caller, who must release
    // it; otherwise it is released here.
    if (codeOut) *codeOut = code;
    else code->Release();
    return 0;
}

int createFromTokens(kaVisualContext* context, bool vertex, const DWORD* tokens, kaTextureSamplerSourceList* samplers,
                     kaGfxShaderConstantList* constants, kaVertexDataList* inputs,
                     IDirect3DVertexShader9** vertexShader, IDirect3DPixelShader9** pixelShader)
{
    // Nothing is created for a null context or null tokens.
    if (!context || !tokens) return -1;
    ID3DXConstantTable* table = nullptr;
    // The table is read from the comment block D3DX embeds in compiled tokens; tokens without one
    // yield a null table.
    kaCheckDXCall(__FILE__, __LINE__, "D3DXGetShaderConstantTable(shaderFunction, &constants)",
                  D3DXGetShaderConstantTable(tokens, &table));
    // Unlike the text path, tokens without a table create no shader at all and return -1.
    if (!table) {
        if (vertex) {
            kaReportError(
                "Could not extract constant table from shader binary definition- check shader compiler version");
        } else {
            kaReportError("Could not extract constant table from shader binary definition");
        }
        return -1;
    }
    // The caller keeps ownership of `tokens`; only the table made here is released.
    bindAndCreate(context, table, tokens, constants, samplers, inputs, vertexShader, pixelShader);
    table->Release();
    return 0;
}

} // namespace

int createVertexShader_HLSL(kaVisualContext* context, const char* text, kaGfxShaderConstantList* constants,
                            const char* entryPoint, const char* profile, kaGfxShaderDefineList* defines,
                            kaVertexDataList* inputs, IDirect3DVertexShader9** shader, ID3DXBuffer** code)
{
    // A null pixel out-pointer and null samplers send bindAndCreate into the vertex branch.
    return createFromText(context, true, text, nullptr, constants, entryPoint, profile, defines, inputs, shader,
                          nullptr, code);
}

// The entry point, profile and defines are unnamed and ignored, since the tokens are already
// compiled.
int createVertexShader_HLSL(kaVisualContext* context, const DWORD* tokens, kaGfxShaderConstantList* constants,
                            const char*, const char*, kaGfxShaderDefineList*, kaVertexDataList* inputs,
                            IDirect3DVertexShader9** shader)
{
    // Tokens carry no compile step, so no define list is changed.
    return createFromTokens(context, true, tokens, nullptr, constants, inputs, shader, nullptr);
}

int createPixelShader_HLSL(kaVisualContext* context, const char* text, kaTextureSamplerSourceList* samplers,
                           kaGfxShaderConstantList* constants, const char* entryPoint, const char* profile,
                           kaGfxShaderDefineList* defines, IDirect3DPixelShader9** shader, ID3DXBuffer** code)
{
    // A null vertex out-pointer and null inputs send bindAndCreate into the pixel branch.
    return createFromText(context, false, text, samplers, constants, entryPoint, profile, defines, nullptr, nullptr,
                          shader, code);
}

int createPixelShader_HLSL(kaVisualContext* context, const DWORD* tokens, kaTextureSamplerSourceList* samplers,
                           kaGfxShaderConstantList* constants, const char*, const char*, kaGfxShaderDefineList*,
                           IDirect3DPixelShader9** shader)
{
    // As with the vertex overload, entry point, profile and defines play no part.
    return createFromTokens(context, false, tokens, samplers, constants, nullptr, nullptr, shader);
}

// `size` is in bytes. The block is 16-byte aligned in the pool; with null `code` it is allocated
// but left unfilled.
DWORD* kaDxCopyShaderTokens(const void* code, unsigned int size, kaMemoryPool* pool)
{
    DWORD* tokens = static_cast<DWORD*>(
        kaMemory::kaMallocFromPoolTracked(size, pool, 16, "Gfx", "shader tokens", __FILE__, __LINE__, 0));
    // A null result from the pool is passed back without a report.
    if (tokens && code) std::memcpy(tokens, code, size);
    return tokens;
}

kaObject* kaDxKeepListCopy(const kaObject* list, kaMemoryPool* pool)
{
    if (!list) return nullptr;
    // The smart pointer drops its reference when this function returns, so the extra ref below
    // leaves exactly one reference for the caller to release.
    kaSmartPointer<kaObject> copy = list->createCopyRef(true, pool);
    kaObject* kept = copy.getRaw();
    if (kept) kaObject::ref(kept);
    return kept;
}

// The pool is not used; descriptors are updated in place.
void bindShaderConstants_HLSL(ID3DXConstantTable* table, kaGfxShaderConstantList* constants, kaMemoryPool*)
{
    if (!table || !constants) return;
    D3DXCONSTANTTABLE_DESC tableDesc;
    std::memset(&tableDesc, 0, sizeof(tableDesc));
    table->GetDesc(&tableDesc);
    // Runs over the caller's list and removes entries from it while iterating.
    for (int i = 0; i < constants->getCount(); ++i) {
        kaGfxShaderConstant* constant = constants->get(i);
        const char* name = constant ? constant->getParameterName() : nullptr;
        // A null constant or a null name gives a null handle and is removed like a missing
        // parameter.
        D3DXHANDLE handle = findParameter(table, name);
        if (!handle) {
            kaReportNotice("Parameter name '%s' in state list doesn't exist in HLSL program.", name ? name : "");
            // The index steps back so that the entry that moved into slot i after the removal is
            // visited next.
            constants->remove(i--);
            continue;
        }
        D3DXCONSTANT_DESC desc;
        if (!describeParameter(table, handle, desc)) {
            kaReportWarning("Error getting parameter name '%s' from HLSL program.", name);
            constants->remove(i--);
            continue;
        }
        // Only a warning: a non-float value held in float registers is still bound.
        if (desc.Type != D3DXPT_FLOAT && desc.RegisterSet == D3DXRS_FLOAT4) {
            kaReportWarning("Non-float parameter %s found in float registerSet.  Value may not work as expected", name);
        }
        // D3DX orders its classes as scalar, vector, matrix rows, matrix columns, object, struct.
        // So objects such as samplers, and structs, are removed from the constant list.
        if (desc.Class > D3DXPC_MATRIX_COLUMNS) {
            kaReportWarning("Parameter name '%s' in state list has unhandled HLSL class %x.", name,
                            static_cast<unsigned int>(desc.Class));
            constants->remove(i--);
            continue;
        }
        // A non-array parameter reports zero elements and is treated as one.
        const unsigned int elements = desc.Elements > 0 ? desc.Elements : 1;
        // Registers per element. For example, a float4x4 array of 3 takes 12 registers, so its
        // size is 12 / 3 = 4; a single float4 takes 1 register.
        const unsigned int size = desc.RegisterCount / elements;
        constant->setBaseRegister(desc.RegisterIndex);
        constant->setElementCount(elements);
        // Any per-element size of 0 or 1 becomes 1, so every bound constant covers at least one
        // register.
        constant->setElementSize(size < 2 ? 1 : size);
    }
    // Runs after the removals, so only constants that stayed bound count as feeding a parameter.
    checkUnboundShaderParameters_HLSL(table, constants);
}

void checkUnboundShaderParameters_HLSL(ID3DXConstantTable* table, kaGfxShaderConstantList* constants)
{
    if (!table) return;
    D3DXCONSTANTTABLE_DESC tableDesc;
    std::memset(&tableDesc, 0, sizeof(tableDesc));
    if (FAILED(table->GetDesc(&tableDesc))) {
        kaReportWarning("Cound not get shader GetDesc()");
        return;
    }
    // Walks only the top-level constants of the table, so struct members are not checked one by
    // one.
    for (UINT i = 0; i < tableDesc.Constants; ++i) {
        D3DXHANDLE handle = table->GetConstant(nullptr, i);
        D3DXCONSTANT_DESC desc;
        if (!handle || !describeParameter(table, handle, desc)) {
            kaReportWarning("Cound not get shader GetConstantDesc()");
            continue;
        }
        // Objects, structs and nameless constants are skipped, so samplers are never reported as
        // unfed here.
        if (desc.Class > D3DXPC_MATRIX_COLUMNS || !desc.Name) continue;
        // Entry-function uniforms appear as "$name" in the table but are listed under the bare
        // name, so the "$" is stripped before matching.
        const char* bare = desc.Name[0] == '$' ? desc.Name + 1 : desc.Name;
        bool bound = false;
        // Linear search through the list for each parameter; a null list leaves every parameter
        // counted as unbound.
        for (int c = 0; constants && c < constants->getCount() && !bound; ++c) {
            const kaGfxShaderConstant* constant = constants->get(c);
            const char* name = constant ? constant->getParameterName() : nullptr;
            bound = name && std::strcmp(name, bare) == 0;
        }
        if (!bound) {
            kaReportWarning("Parameter name '%s' in HLSL program doesn't exist in kaGfxShaderConstant list. Parameter "
                            "will be not initialized.",
                            desc.Name);
        }
    }
}

void bindTextureSamplers_HLSL(ID3DXConstantTable* table, kaTextureSamplerSourceList* samplers, kaMemoryPool*)
{
    // Unlike constants, samplers are never removed from their list; one that cannot be bound keeps
    // its previous sampler number.
    if (!table || !samplers || samplers->getCount() == 0) return;
    D3DXCONSTANTTABLE_DESC tableDesc;
    std::memset(&tableDesc, 0, sizeof(tableDesc));
    table->GetDesc(&tableDesc);
    for (int i = 0; i < samplers->getCount(); ++i) {
        kaTextureSamplerSource* sampler = samplers->get(i);
        const char* name = sampler ? sampler->getName() : nullptr;
        D3DXHANDLE handle = findParameter(table, name);
        if (!handle) {
            kaReportNotice("Sampler name '%s' in sampler list doesn't exist in HLSL program.", name ? name : "");
            continue;
        }
        D3DXCONSTANT_DESC desc;
        if (!describeParameter(table, handle, desc)) {
            kaReportWarning("Error getting sampler name '%s' from HLSL program.", name);
            continue;
        }
        // A class mismatch only warns; the type switch below still decides whether the register is
        // taken.
        if (desc.Class != D3DXPC_OBJECT) kaReportWarning("Sampler must be object class.");
        switch (desc.Type) {
        case D3DXPT_SAMPLER:
        case D3DXPT_SAMPLER2D:
        case D3DXPT_SAMPLER3D:
        case D3DXPT_SAMPLERCUBE:
            // For sampler types the register index is the sampler stage (s0, s1, ...) the texture
            // must be bound to.
            sampler->setSamplerNumber(desc.RegisterIndex);
            break;
        default:
            kaReportWarning("Sampler name '%s' in sampler list has unhandled HLSL type %x.", name,
                            static_cast<unsigned int>(desc.Type));
            break;
        }
    }
}

bool buildShaderInputList_HLSL(kaVertexDataList* inputs, const DWORD* tokens, kaMemoryPool* pool)
{
    if (!inputs || !tokens) return false;
    UINT count = 0;
    // First call with a null array only asks for the count; the second call fills the array.
    if (FAILED(kaCheckDXCall(__FILE__, __LINE__, "D3DXGetShaderInputSemantics(function, NULL, &count)",
                             D3DXGetShaderInputSemantics(tokens, nullptr, &count)))) {
        return false;
    }
    // A count of 64 or more is refused: the function returns false and nothing is appended.
    if (count >= static_cast<UINT>(kMaxInputSemantics)) {
        // The semantics array holds 64 entries: more are not read.
        kaReportError("Input semantics count exceeds maximum (%d)", kMaxInputSemantics);
        return false;
    }
    D3DXSEMANTIC semantics[kMaxInputSemantics];
    // Zeroed so that no entry past what D3DX fills can carry stack garbage.
    std::memset(semantics, 0, sizeof(semantics));
    if (FAILED(kaCheckDXCall(__FILE__, __LINE__, "D3DXGetShaderInputSemantics(function, semantics, &count)",
                             D3DXGetShaderInputSemantics(tokens, semantics, &count)))) {
        return false;
    }
    typedef kaVertexData VD;
    for (UINT i = 0; i < count; ++i) {
        kaSmartPointer<kaVertexData> data;
        data.adopt(kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        // A failed allocation returns false, but the entries already appended stay in the list.
        if (!data) return false;
        // Appended before its type is set, so an input with an unhandled usage still stays in the
        // list, without a component type.
        inputs->append(data);
        switch (semantics[i].Usage) {
        case D3DDECLUSAGE_POSITION:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_POSITION);
            break;
        case D3DDECLUSAGE_BLENDWEIGHT:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_WEIGHT);
            break;
        case D3DDECLUSAGE_BLENDINDICES:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_INDEX);
            break;
        case D3DDECLUSAGE_NORMAL:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_NORMAL);
            break;
        case D3DDECLUSAGE_PSIZE:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_SIZE);
            break;
        case D3DDECLUSAGE_TEXCOORD:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_TEXCOORD);
            break;
        case D3DDECLUSAGE_TANGENT:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_TANGENT);
            break;
        case D3DDECLUSAGE_BINORMAL:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_BINORMAL);
            break;
        case D3DDECLUSAGE_COLOR:
            data->setComponentType(VD::KA_VERTEX_COMPONENT_COLOR);
            break;
        default:
            kaReportWarning("Shader input %u has an unhandled usage %u.", static_cast<unsigned int>(i),
                            static_cast<unsigned int>(semantics[i].Usage));
            break;
        }
        // The user ID keeps the raw D3DDECLUSAGE value, so even an unhandled usage stays
        // identifiable.
        data->setUserID(static_cast<int>(semantics[i].Usage));
        data->setComponentIndex(semantics[i].UsageIndex);
        // Every input gets size 4, whatever its declared type.
        data->setComponentSize(4);
    }
    return true;
}

} // namespace Gfx
} // namespace Vesk
