// kaDxVisualContext: pixel shaders. A shader is a record of _pPixelShaders addressed by its handle,
// with its constants, its texture samplers and its own copy of the compiled tokens (so that its
// Direct3D shader can be made again after the device was rebuilt). Shader text is routed as for
// vertex shaders. The current shader reaches the device at draw time, in the pixel-shader pipeline
// mode, together with the table of which sampler each texture unit feeds.
#include "win32DX/kaDxVisualContext.h"

#include "dxCommon/kaDxShaderHLSL.h"
#include "dxCommon/kaDxShaderText.h"

#include <kaGfx/kaGfxShader.h>

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <d3dx9.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// The pool's capacity comes from the registry value KA_GFX_VC_PSHADER_ARRAY_SIZE and falls back to
// the default when the value is absent.
void kaDxVisualContext::initPixelShader()
{
    int size = KA_GFX_VC_PSHADER_ARRAY_DEFAULT_SIZE;
    kaGetRegistryValue(ArkCore_function()->getRegistry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_PSHADER_ARRAY_SIZE", size,
                       KA_GFX_VC_PSHADER_ARRAY_DEFAULT_SIZE);
    _pPixelShaders.adopt(kaPixelShaderHandlePool::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr,
                                                                             __FILE__, __LINE__, 0));
    // If the pool could not be made, the capacity is never set, and every method below treats a
    // missing pool as having no shaders.
    if (_pPixelShaders) _pPixelShaders->setCapacity(size);
}

void kaDxVisualContext::setupPixelShader()
{
    // Marking the pixel shader dirty makes the next draw-time update send the current shader to
    // the device again.
    setDirtyFlags(DIRTY_PIXEL_SHADER);
}

void kaDxVisualContext::uninitPixelShader()
{
    // The loop visits every slot up to the capacity. Any slot still allocated is a shader that was
    // never deleted, so it is deleted here and reported. The pool check in the loop condition lets
    // this run even when initialization failed.
    for (int handle = 0; _pPixelShaders && handle < _pPixelShaders->getCapacity(); ++handle) {
        if (!_pPixelShaders->isIndexAllocated(handle)) continue;
        deletePixelShader(handle);
        kaReportInfo("Outstanding pixel shader allocation at handle=%d.(G003)", handle);
    }
    // The pool is dropped only after the loop, because deletePixelShader still needs to find each
    // record.
    _pPixelShaders = nullptr;
}

PixelShader* kaDxVisualContext::findPixelShader(int handle) const
{
    // Any handle outside [0, capacity), or one that names a free slot, yields null, so one call
    // validates a handle. For example, handle 5 in a pool of capacity 4 gives null.
    if (!_pPixelShaders || handle < 0 || handle >= _pPixelShaders->getCapacity() ||
        !_pPixelShaders->isIndexAllocated(handle))
        return nullptr;
    return _pPixelShaders->getElement(handle);
}

int kaDxVisualContext::createPixelShader(const char* text, kaTextureSamplerSourceList* samplers,
                                         kaGfxShaderConstantList* constants, const char* entryPoint,
                                         const char* profile, kaGfxShaderDefineList* defines)
{
    if (!text) {
        kaReportError("Pixel shader function can not be NULL.");
        return -1;
    }
    // Text is routed by its prefix. "//!Cg" tries Cg first when a Cg context exists, then HLSL.
    // "//!HLSL" goes straight to HLSL. Any other text, or a failure of both routes, falls through
    // to assembly.
    const bool isCg = std::strncmp(text, "//!Cg", 5) == 0;
    const bool isHLSL = std::strncmp(text, "//!HLSL", 7) == 0;
    if (isCg && _cgContext) {
        const int handle = createPixelShader_Cg(text, samplers, constants, entryPoint, profile, defines);
        if (handle >= 0) return handle;
        kaReportWarning("Pixel shader looked like a Cg program, but it failed.  Trying HLSL.");
    }
    if (isCg || isHLSL) {
        // No slot is taken without a pool and a device; handle -1 skips straight to the warning
        // and the assembly fallback.
        const int handle = _pPixelShaders && deviceExists_Dx() ? _pPixelShaders->getFreeElement() : -1;
        if (handle >= 0) {
            PixelShader* ps = _pPixelShaders->getElement(handle);
            // A freed slot can still hold an earlier shader's data, so it is zeroed before the
            // copied lists are attached.
            std::memset(ps, 0, sizeof(*ps));
            ps->_samplers = kaDxKeepListCopy(samplers, getMemoryPool());
            ps->_constants = kaDxKeepListCopy(constants, getMemoryPool());
            ID3DXBuffer* code = nullptr;
            if (createPixelShader_HLSL(this, text, ps->_samplers, ps->_constants, entryPoint, profile, defines,
                                       &ps->_dxShaderHandle, &code) >= 0) {
                // The tokens stay with the record: the shader is made again from them after a rebuild.
                ps->_assembledFunction = kaDxCopyShaderTokens(
                    code->GetBufferPointer(), static_cast<unsigned int>(code->GetBufferSize()), getMemoryPool());
                code->Release();
                return handle;
            }
            // On failure, the partly built record is released and its slot freed, so the assembly
            // fallback starts from a clean pool.
            ps->releaseDxShader();
            ps->destroy();
            _pPixelShaders->freeElement(handle);
        }
        kaReportWarning("Pixel shader looked like a HLSL program, but it failed.  Trying DX.");
    }

    static kaReportSiteFlag sites[2];
    static const kaDxShaderTextKind assembly = {kaDxAssembleShaderCall, KA_REPORT_LEVEL_WARNING,
                                                "Failed assembling pixel shader. From Dx: %s",
                                                "Failed assembling pixel shader.", sites};
    // Debug shader flags are passed only when getDebugShaders is set.
    const DWORD flags = getDebugShaders() ? D3DXSHADER_DEBUG : 0;
    ID3DXBuffer* compiledShader =
        kaDxMakeShaderTokens(assembly, text, defines, flags, getMemoryPool(), getTemporaryMemoryPool());
    // The assembly record carries the failure messages, so a failed assembly simply returns -1
    // here.
    if (!compiledShader) return -1;
    // The token overload builds the record and copies the tokens, which is why the assembled
    // buffer can be released right after.
    const int handle =
        createPixelShader(static_cast<const DWORD*>(compiledShader->GetBufferPointer()),
                          static_cast<unsigned int>(compiledShader->GetBufferSize()), samplers, constants);
    compiledShader->Release();
    return handle;
}

int kaDxVisualContext::createPixelShader(const DWORD* code, unsigned int size, kaTextureSamplerSourceList* samplers,
                                         kaGfxShaderConstantList* constants)
{
    // The internal error is only reported; the pool and device checks further down still return
    // -1.
    if (!_pPixelShaders) kaReportInternalError(__FILE__, __LINE__, "_pPixelShaders != NULL");
    KA_CHECK(deviceExists_Dx());
    if (!code) {
        kaReportError("Pixel shader function can not be NULL.");
        return -1;
    }
    if (size == 0) {
        kaReportError("Pixel shader function length must be greater than 0.");
        return -1;
    }
    if (!_pPixelShaders || !deviceExists_Dx()) return -1;
    const int handle = _pPixelShaders->getFreeElement();
    if (handle < 0) return -1;
    PixelShader* ps = _pPixelShaders->getElement(handle);
    std::memset(ps, 0, sizeof(*ps));
    kaMemoryPool* pool = getMemoryPool();
    // The tokens are copied into the record before the Direct3D shader is made. The same copy
    // later feeds the constant table and any rebuild.
    ps->_assembledFunction = kaDxCopyShaderTokens(code, size, pool);
    if (!ps->createDxShader(getDevice(this))) {
        kaReportNotice("Could not create pixel Dx shader.");
        ps->destroy();
        _pPixelShaders->freeElement(handle);
        return -1;
    }
    // A null or empty sampler list is replaced by the standard list. The raw pointer is referenced
    // explicitly because the smart pointer drops its own reference at the end of this scope.
    if (samplers && samplers->getCount() > 0) {
        ps->_samplers = kaDxKeepListCopy(samplers, pool);
    } else {
        kaSmartPointer<kaTextureSamplerSourceList> standard = createStandardSamplerList();
        ps->_samplers = standard.getRaw();
        if (ps->_samplers) kaObject::ref(ps->_samplers);
    }
    // Without constants, the record gets an empty list, so the binding below always has a target.
    if (constants) {
        ps->_constants = kaDxKeepListCopy(constants, pool);
    } else {
        ps->_constants =
            kaGfxShaderConstantList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    }
    ID3DXConstantTable* table = nullptr;
    D3DXGetShaderConstantTable(ps->_assembledFunction, &table);
    // A shader without a readable constant table is still kept and returned, with its lists left
    // unbound.
    if (!table) {
        kaReportInfo("Could not extract constant table from shader binary definition");
        return handle;
    }
    // The table binds the shader's named constants and samplers to the record's lists before it is
    // released.
    bindShaderConstants_HLSL(table, ps->_constants, pool);
    bindTextureSamplers_HLSL(table, ps->_samplers, pool);
    table->Release();
    return handle;
}

void kaDxVisualContext::deletePixelShader(int handle)
{
    PixelShader* ps = findPixelShader(handle);
    if (!ps) {
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
        return;
    }
    if (handle == _currentPixelShaderHandle) {
        // The device would go on drawing with the shader it was given: it is taken off at once.
        _currentPixelShaderHandle = -1;
        // The device is cleared only if a device exists and the shader had a Direct3D object to
        // unbind.
        if (deviceExists_Dx() && ps->_dxShaderHandle)
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetPixelShader(NULL)",
                          getDevice(this)->SetPixelShader(nullptr));
    }
    // The Direct3D object is released first, then the record's contents, and only then is the slot
    // returned to the pool.
    ps->releaseDxShader();
    ps->destroy();
    _pPixelShaders->freeElement(handle);
}

void kaDxVisualContext::setPixelShader(int handle)
{
    if (!findPixelShader(handle)) {
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
        return;
    }
    // The device is not touched here; updatePixelShader sends the shader at draw time because of
    // this dirty flag.
    setDirtyFlags(DIRTY_PIXEL_SHADER);
    _currentPixelShaderHandle = handle;
}

int kaDxVisualContext::getPixelShader()
{
    // -1 means no pixel shader is current.
    return _currentPixelShaderHandle;
}

void kaDxVisualContext::updatePixelShader()
{
    // With no current shader, nothing is sent and the sampler table is left unchanged.
    if (_currentPixelShaderHandle == -1) return;
    PixelShader* ps = findPixelShader(_currentPixelShaderHandle);
    if (!ps) {
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(_currentPixelShaderHandle));
        return;
    }
    // A shader whose Direct3D object went with a rebuilt device is made again from its tokens.
    if (!ps->_dxShaderHandle && ps->_assembledFunction) ps->createDxShader(getDevice(this));
    // The internal error is only reported; the device call below still runs.
    if (!ps->_dxShaderHandle) kaReportInternalError(__FILE__, __LINE__, "ps->_dxShaderHandle != NULL");
    if (deviceExists_Dx()) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetPixelShader(ps->_dxShaderHandle)",
                      getDevice(this)->SetPixelShader(ps->_dxShaderHandle));
    }
    // The sampler table follows the current shader even when no device exists.
    changeTextureSamplerTable(ps->_samplers);
}

void kaDxVisualContext::changeTextureSamplerTable(const kaTextureSamplerSourceList* samplers)
{
    // Texture state is marked dirty only when a unit's sampler actually changes, so applying the
    // same table again costs nothing.
    const auto assign = [this](int unit, unsigned int sampler) {
        if (_textureSamplerTable[unit] != sampler) setDirtyFlags(DIRTY_TEXTURE_STATE);
        _textureSamplerTable[unit] = sampler;
    };
    // Without a sampler list, each unit maps to the sampler of the same number: unit 0 to sampler
    // 0, unit 1 to sampler 1, and so on.
    if (!samplers) {
        for (int unit = 0; unit < MAX_NUM_TEXTURE_STAGES; ++unit) assign(unit, static_cast<unsigned int>(unit));
        return;
    }
    // In both masks a set bit means "still open": a sampler not yet claimed, or a unit not yet
    // assigned. Only samplers below 32 are tracked.
    unsigned int freeSamplers = 0xFFFFFFFFu;
    unsigned int unassignedUnits = 0xFFFFFFFFu;
    for (int i = 0; i < samplers->getCount(); ++i) {
        const kaTextureSamplerSource* source = samplers->get(i);
        if (!source) continue;
        const unsigned int unit = source->getTextureUnit();
        const unsigned int sampler = source->getSamplerNumber();
        // Units at or beyond the stage count are skipped. A sampler of 32 or more is still
        // assigned but is not tracked in the mask.
        if (unit >= static_cast<unsigned int>(MAX_NUM_TEXTURE_STAGES)) continue;
        assign(static_cast<int>(unit), sampler);
        unassignedUnits &= ~(1u << unit);
        if (sampler < 32) freeSamplers &= ~(1u << sampler);
    }
    // Each unit the list did not name gets the lowest free sampler. For example, if the list maps
    // unit 0 to sampler 1, then unit 1 gets sampler 0, unit 2 gets sampler 2, and so on.
    unsigned int cursor = 0;
    for (int unit = 0; unit < MAX_NUM_TEXTURE_STAGES; ++unit) {
        if (!(unassignedUnits & (1u << unit))) continue;
        while (cursor < 32 && !(freeSamplers & (1u << cursor))) ++cursor;
        // Once all 32 samplers are claimed, the remaining units keep their previous mapping.
        if (cursor >= 32) break;
        assign(unit, cursor);
        unassignedUnits &= ~(1u << unit);
        freeSamplers &= ~(1u << cursor);
    }
}

} // namespace Gfx
} // namespace Vesk
