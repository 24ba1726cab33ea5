// kaDxVisualContext: vertex shaders. A shader is a record of _pVertexShaders addressed by its handle;
// it keeps its own copy of the compiled tokens, so that its Direct3D shader can be made on first use
// and made again after the device was rebuilt. Shader text is routed by its first characters (Cg,
// HLSL, else the shader assembler). Before a draw the context picks the shader to run (the one
// selected in shader mode, else the fixed-function pipeline) with the declaration of the bound
// arrays. The blending palette goes to vertex shaders through the named constant "matrix.blending".
//
// The vertex-shader group also activates the named shader-constant store (before the other groups
// make their constants) and deactivates it at the end.
#include "win32DX/kaDxVisualContext.h"

#include "dxCommon/kaDxShaderHLSL.h"
#include "dxCommon/kaDxShaderText.h"

#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaVertexData.h>

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>
#include <hollin/kaRegistryValue.h>

#include <d3dx9.h>

#include <cstring>

// Reports at internal-error level at the site where the macro is used, with printf-style
// arguments.
#define kaReportInternal(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR, __VA_ARGS__)

namespace Vesk {
namespace Gfx {

namespace {

// Gives up the reference to the list and leaves the pointer null. A null list simply stays null.
template <class List>
void dropList(List*& list)
{
    if (list) kaObject::release(list);
    list = nullptr;
}

bool isOutOfMemory(HRESULT result)
{
    // These two codes count as memory exhaustion, and shader creation answers them with a
    // defragment request and not with an error.
    return result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY;
}

void requestDefragment()
{
    // The flag goes to the current global context, and only if that context is a
    // kaDxVisualContext. Otherwise nothing is requested.
    if (kaDxVisualContext* current = kaDxVisualContext::dynamicCast(kaVisualContext::getInstance()))
        current->setNeedDefragment(true);
}

} // namespace

// ---------------------------------------------------------------------------
// The records

void VertexShader::reset()
{
    // Zeroes every byte of the record, pointers included, without releasing anything; release
    // calls it only after freeing what the record owns.
    std::memset(this, 0, sizeof(*this));
}

void VertexShader::releaseDxShader()
{
    kaDxRelease(_dxShaderHandle);
}

// Frees the Direct3D shader, both lists and the token copy, then zeroes the record so the slot can
// be reused.
void VertexShader::release()
{
    releaseDxShader();
    dropList(_constants);
    dropList(_inputs);
    if (_assembledFunction) kaMemory::kaFreeTracked(_assembledFunction, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    reset();
}

// Creates the Direct3D shader lazily from the kept tokens. An existing shader is returned as it
// is. With no tokens or no device, the current pointer (null after a rebuild) comes back
// unchanged.
IDirect3DVertexShader9* VertexShader::getDxShader(IDirect3DDevice9* device)
{
    if (_dxShaderHandle || !_assembledFunction || !device) return _dxShaderHandle;
    const HRESULT result =
        kaCheckDXCall(__FILE__, __LINE__, "device->CreateVertexShader( (DWORD*)_assembledFunction, &_dxShaderHandle)",
                      device->CreateVertexShader(_assembledFunction, &_dxShaderHandle));
    // On failure the pointer stays null and the tokens stay, so the next call tries again; that
    // may be after the defragment that was requested.
    if (FAILED(result)) {
        _dxShaderHandle = nullptr;
        if (isOutOfMemory(result)) {
            kaReportNotice("Out of AGP memory for CreateVertexShader.  Attempting D3D resource reset to defragment.");
            requestDefragment();
        } else {
            kaReportError("Could not create DirectX vertex shader.");
        }
    }
    return _dxShaderHandle;
}

// Frees the tokens and drops both lists. The Direct3D shader pointer is only cleared here, and
// releaseDxShader is the method that calls Release on it.
void PixelShader::destroy()
{
    if (_assembledFunction) kaMemory::kaFreeTracked(_assembledFunction, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    _assembledFunction = nullptr;
    _dxShaderHandle = nullptr;
    dropList(_constants);
    dropList(_samplers);
}

void PixelShader::releaseDxShader()
{
    kaDxRelease(_dxShaderHandle);
}

// Returns true only when a new shader was created. An existing shader is reported as an internal
// error, and creation then goes ahead.
bool PixelShader::createDxShader(IDirect3DDevice9* device)
{
    if (_dxShaderHandle) kaReportInternalError(__FILE__, __LINE__, "_dxShaderHandle == NULL");
    if (!device || !_assembledFunction) return false;
    const HRESULT result =
        kaCheckDXCall(__FILE__, __LINE__, "device->CreatePixelShader((DWORD*) _assembledFunction, &_dxShaderHandle)",
                      device->CreatePixelShader(_assembledFunction, &_dxShaderHandle));
    if (FAILED(result)) {
        _dxShaderHandle = nullptr;
        if (isOutOfMemory(result)) {
            kaReportNotice("Out of AGP memory for CreatePixelShader.  Attempting D3D resource reset to defragment.");
            requestDefragment();
        }
        // An out-of-memory failure also asks for a defragment, but other failures are not reported
        // here.
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The group's life cycle

void kaDxVisualContext::initVertexShader()
{
    int size = KA_GFX_VC_VSHADER_ARRAY_DEFAULT_SIZE;
    // The pool capacity comes from the registry value KA_GFX_VC_VSHADER_ARRAY_SIZE, falling back
    // to the default size.
    kaGetRegistryValue(ArkCore_function()->getRegistry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_VSHADER_ARRAY_SIZE", size,
                       KA_GFX_VC_VSHADER_ARRAY_DEFAULT_SIZE);
    _pVertexShaders.adopt(kaVertexShaderHandlePool::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr,
                                                                               __FILE__, __LINE__, 0));
    // The capacity is set only when the pool was created. Without a pool, findVertexShader returns
    // null for every handle.
    if (_pVertexShaders) _pVertexShaders->setCapacity(size);
    if (_shaderConstantHelper) _shaderConstantHelper->activate(this);
}

void kaDxVisualContext::setupVertexShader()
{
    // Setup only marks the shader dirty, so the shader and declaration are chosen and bound at the
    // next draw.
    setDirtyFlags(DIRTY_VERTEX_SHADER);
}

void kaDxVisualContext::uninitVertexShader()
{
    // Any handle still allocated at shutdown is deleted and then reported as outstanding, one
    // report per handle.
    for (int handle = 0; _pVertexShaders && handle < _pVertexShaders->getCapacity(); ++handle) {
        if (!_pVertexShaders->isIndexAllocated(handle)) continue;
        deleteVertexShader(handle);
        kaReportInfo("Outstanding vertex shader allocation at handle=%d.(G003)", handle);
    }
    _currentDXVertexDeclaration = nullptr;
    _pVertexShaders = nullptr;
    if (_shaderConstantHelper) _shaderConstantHelper->deactivate();
}

// Only the Direct3D shaders are released. The records and their tokens stay, so getDxShader can
// remake vertex shaders later on the rebuilt device.
void kaDxVisualContext::releaseShaderObjects()
{
    for (int i = 0; _pVertexShaders && i < _pVertexShaders->getCapacity(); ++i) {
        if (_pVertexShaders->isIndexAllocated(i)) _pVertexShaders->getElement(i)->releaseDxShader();
    }
    for (int i = 0; _pPixelShaders && i < _pPixelShaders->getCapacity(); ++i) {
        if (_pPixelShaders->isIndexAllocated(i)) _pPixelShaders->getElement(i)->releaseDxShader();
    }
    // The cached pointer is cleared so that no later comparison or bind uses a released shader.
    // The dirty flags force both stages to be bound again.
    _currentDXVertexShader = nullptr;
    setDirtyFlags(DIRTY_VERTEX_SHADER | DIRTY_PIXEL_SHADER);
}

VertexShader* kaDxVisualContext::findVertexShader(int handle) const
{
    // Returns null when there is no pool, when the handle is out of range, or when the slot is
    // free, so -1 and stale handles give null.
    if (!_pVertexShaders || handle < 0 || handle >= _pVertexShaders->getCapacity() ||
        !_pVertexShaders->isIndexAllocated(handle))
        return nullptr;
    return _pVertexShaders->getElement(handle);
}

// ---------------------------------------------------------------------------
// Creation and deletion

int kaDxVisualContext::createVertexShader_Dx(const char* text, unsigned int, kaVertexDataList* inputs,
                                             kaGfxShaderConstantList* constants, const char* entryPoint,
                                             const char* profile, kaGfxShaderDefineList* defines,
                                             unsigned int* passThrough)
{
    // Routing is decided by the leading characters of the text. The size argument is not used by
    // this overload.
    if (!text) {
        kaReportError("Vertex shader function can not be NULL.");
        return -1;
    }
    // "//!Cg" is compared over 5 characters and "//!HLSL" over 7, so only text that starts with
    // exactly those tags counts as tagged.
    const bool isCg = std::strncmp(text, "//!Cg", 5) == 0;
    const bool isHLSL = std::strncmp(text, "//!HLSL", 7) == 0;
    // The Cg compiler is tried only when a Cg context exists. Cg-tagged text that fails there, or
    // has no context, goes on to the HLSL path.
    if (isCg && _cgContext) {
        const int handle = createVertexShader_Cg(text, constants, entryPoint, profile, defines, passThrough);
        if (handle >= 0) return handle;
        kaReportWarning("Vertex shader looked like a Cg program, but it failed.  Trying HLSL.");
    }
    if (isCg || isHLSL) {
        // The HLSL path needs the pool, a device and a free slot. Without any of them it falls
        // through to the assembler after a warning.
        const int handle = _pVertexShaders && deviceExists_Dx() ? _pVertexShaders->getFreeElement() : -1;
        if (handle >= 0) {
            VertexShader* vs = _pVertexShaders->getElement(handle);
            vs->reset();
            // The record gets its own constant list, and vs->_inputs is a new empty list for the
            // HLSL compile to fill.
            vs->_constants = kaDxKeepListCopy(constants, getMemoryPool());
            vs->_inputs = kaVertexDataList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__,
                                                                       __LINE__, 0);
            ID3DXBuffer* code = nullptr;
            if (createVertexShader_HLSL(this, text, vs->_constants, entryPoint, profile, defines, vs->_inputs,
                                        &vs->_dxShaderHandle, &code) >= 0) {
                // The tokens stay with the record: the shader is made again from them after a rebuild.
                vs->_functionSize = static_cast<unsigned int>(code->GetBufferSize());
                vs->_assembledFunction =
                    kaDxCopyShaderTokens(code->GetBufferPointer(), vs->_functionSize, getMemoryPool());
                code->Release();
                // When the caller passed a list, the inputs found by the compile are appended to
                // it as well.
                for (int i = 0; inputs && vs->_inputs && i < vs->_inputs->getCount(); ++i)
                    inputs->append(vs->_inputs->get(i));
                return handle;
            }
            // On failure the record's partial contents are released and the slot is returned
            // before the assembler is tried.
            vs->release();
            _pVertexShaders->freeElement(handle);
        }
        kaReportWarning("Vertex shader looked like a HLSL program, but it failed.  Trying DX.");
    }

    static kaReportSiteFlag sites[2];
    // Assembler failures are reported at warning level together with the assembler's output.
    static const kaDxShaderTextKind assembly = {kaDxAssembleShaderCall, KA_REPORT_LEVEL_WARNING,
                                                "Failed assembling vertex shader. DirectX assembler output:\n%s",
                                                "failed assembling vertex shader.", sites};
    // Debug shaders add D3DXSHADER_DEBUG to the assembler flags, and the same flags go to the
    // token overload.
    const DWORD flags = getDebugShaders() ? D3DXSHADER_DEBUG : 0;
    ID3DXBuffer* compiledShader =
        kaDxMakeShaderTokens(assembly, text, defines, flags, getMemoryPool(), getTemporaryMemoryPool());
    // Text that does not assemble returns -1 with no handle taken.
    if (!compiledShader) return -1;
    const int handle = createVertexShader_Dx(static_cast<const DWORD*>(compiledShader->GetBufferPointer()),
                                             static_cast<unsigned int>(compiledShader->GetBufferSize()), flags, inputs,
                                             constants, passThrough, nullptr, 0);
    // The buffer can be released because the token overload keeps its own copy of the tokens.
    compiledShader->Release();
    return handle;
}

// Copies the tokens into a new record and creates the Direct3D shader at once, then fills its
// inputs and constants. The trailing arguments are not used.
int kaDxVisualContext::createVertexShader_Dx(const DWORD* code, unsigned int size, unsigned int,
                                             kaVertexDataList* inputs, kaGfxShaderConstantList* constants,
                                             unsigned int*, void*, int)
{
    // A missing pool is reported here, and the call returns -1 further down.
    if (!_pVertexShaders) kaReportInternalError(__FILE__, __LINE__, "_pVertexShaders != NULL");
    KA_CHECK(deviceExists_Dx());
    if (!code) {
        kaReportError("Vertex shader function can not be NULL.");
        return -1;
    }
    if (size == 0) {
        // Without a length there is nothing to copy: the device would read tokens that are not there.
        kaReportError("Vertex shader function length must be greater than 0.");
        return -1;
    }
    // Returns -1 without a pool, without a device, or when every slot is taken.
    if (!_pVertexShaders || !deviceExists_Dx()) return -1;
    const int handle = _pVertexShaders->getFreeElement();
    if (handle < 0) return -1;
    VertexShader* vs = _pVertexShaders->getElement(handle);
    vs->reset();
    vs->_assembledFunction = kaDxCopyShaderTokens(code, size, getMemoryPool());
    vs->_functionSize = size;
    // Creating the shader now makes a bad token stream fail here with its slot freed, and not
    // later at draw time.
    if (!vs->getDxShader(getDevice(this))) {
        vs->release();
        _pVertexShaders->freeElement(handle);
        return -1;
    }
    fillVertexShaderFields(vs, inputs, constants);
    return handle;
}

// Inputs come from the first source that works: a non-empty caller list is copied, otherwise the
// list is read from the tokens' input semantics, and failing that the standard list is used.
// Constants are copied only when given.
void kaDxVisualContext::fillVertexShaderFields(VertexShader* vs, kaVertexDataList* inputs,
                                               kaGfxShaderConstantList* constants)
{
    kaMemoryPool* pool = getMemoryPool();
    if (inputs && inputs->getCount() > 0) {
        vs->_inputs = kaDxKeepListCopy(inputs, pool);
    } else {
        UINT inputCount = 0;
        if (SUCCEEDED(kaCheckDXCall(__FILE__, __LINE__,
                                    "D3DXGetShaderInputSemantics((const DWORD*)vs->_assembledFunction, NULL, "
                                    "&inputCount)",
                                    D3DXGetShaderInputSemantics(vs->_assembledFunction, nullptr, &inputCount)))) {
            kaVertexDataList* list = inputs;
            // An empty list from the caller gets a reference and is filled in place, so the caller
            // and the record share the same inputs.
            if (list) kaObject::ref(list);
            else list = kaVertexDataList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
            buildShaderInputList_HLSL(list, vs->_assembledFunction, pool);
            vs->_inputs = list;
        } else {
            kaSmartPointer<kaVertexDataList> standard = createStandardInputList();
            vs->_inputs = standard.getRaw();
            // The extra reference keeps the standard list alive once the smart pointer lets go of
            // it at the end of the block.
            if (vs->_inputs) kaObject::ref(vs->_inputs);
        }
    }
    if (constants) {
        vs->_constants = kaDxKeepListCopy(constants, pool);
        ID3DXConstantTable* table = nullptr;
        // Without a constant table the copied constants stay unbound.
        if (SUCCEEDED(D3DXGetShaderConstantTable(vs->_assembledFunction, &table)) && table) {
            bindShaderConstants_HLSL(table, vs->_constants, pool);
        }
        kaDxRelease(table);
    }
}

// Clears every place that refers to the handle or its Direct3D shader before the record is
// released and the slot freed.
void kaDxVisualContext::deleteVertexShader(int handle)
{
    VertexShader* vs = findVertexShader(handle);
    if (!vs) {
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
        return;
    }
    if (handle == _currentVertexShaderHandle) _currentVertexShaderHandle = -1;
    if (handle == _internalVertexShaderHandle) {
        // The device is unbound from a shader that is about to be released, and the dirty flag
        // makes the next draw choose again.
        if (deviceExists_Dx())
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexShader(0)",
                          getDevice(this)->SetVertexShader(0));
        setDirtyFlags(DIRTY_VERTEX_SHADER);
        _internalVertexShaderHandle = -1;
    }
    // A null Direct3D shader is not compared, so a null cached pointer is not cleared by mistake.
    if (vs->_dxShaderHandle && vs->_dxShaderHandle == _currentDXVertexShader) _currentDXVertexShader = nullptr;
    vs->release();
    _pVertexShaders->freeElement(handle);
}

void kaDxVisualContext::setVertexShader(int handle)
{
    // -1 selects no shader; another handle must name one (a stale one is stored all the same, and
    // the choice before a draw refuses it).
    if (handle != -1 && !findVertexShader(handle))
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
    _currentVertexShaderHandle = handle;
    // The dirty flag makes the next draw pass through pickVertexShader, where the stored handle is
    // checked again.
    setDirtyFlags(DIRTY_VERTEX_SHADER);
}

int kaDxVisualContext::getVertexShader()
{
    return _currentVertexShaderHandle;
}

// ---------------------------------------------------------------------------
// The choice before a draw

void kaDxVisualContext::pickVertexShader(IDirect3DVertexShader9*& shader, IDirect3DVertexDeclaration9*& declaration,
                                         bool& fixedFunction)
{
    // Contexts without _usesVertexArray2 always take the fixed-function choice.
    if (!_usesVertexArray2) {
        pickVertexShader_va1(shader, declaration, fixedFunction);
        return;
    }
    int handle = -1;
    // A handle is used only in SHADER mode. In DEFAULT mode the draw runs fixed-function whatever
    // handle is set.
    if (_vertexPipelineMode == KA_GFX_VERTEX_PIPELINE_MODE_SHADER) {
        handle = _currentVertexShaderHandle;
        if (handle == -1) kaReportError("Vertex shaders are enabled, but no vertex shader has been set.");
    }
    VertexShader* vs = nullptr;
    if (handle != -1) {
        vs = findVertexShader(handle);
        if (!vs) {
            kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
            handle = -1;
        }
    }
    // getDxShader remakes a shader released by releaseShaderObjects, so after a rebuild the first
    // draw creates it again.
    shader = vs ? vs->getDxShader(getDevice(this)) : nullptr;
    // A shader that cannot be made on the device leaves the draw to the fixed-function pipeline.
    if (!shader) handle = -1;
    // In SHADER mode, a missing handle, a stale handle or a failed creation all end up on the
    // fixed-function path.
    fixedFunction = shader == nullptr;
    declaration = getVertexDeclaration_Dx();
    // The handle in actual use, -1 for fixed function, is what updateVertexShaderConstants and
    // deleteVertexShader read.
    _internalVertexShaderHandle = handle;
}

void kaDxVisualContext::pickVertexShader_va1(IDirect3DVertexShader9*& shader, IDirect3DVertexDeclaration9*& declaration,
                                             bool& fixedFunction)
{
    if (_vertexPipelineMode == KA_GFX_VERTEX_PIPELINE_MODE_SHADER)
        kaReportWarning("kaVertexArray1 is not supported programmable shader.");
    // Fixed function is forced whatever the mode, with only a warning in SHADER mode.
    shader = nullptr;
    fixedFunction = true;
    _internalVertexShaderHandle = -1;
    declaration = getVertexDeclaration_Dx();
}

// Binds _currentDXVertexShader, or no shader for fixed function, and then the current declaration.
// Without a device only the dirty flags change.
void kaDxVisualContext::updateVertexShader(bool fixedFunction)
{
    // The palette and the coordinate sources differ between the two paths: both are redone later in
    // this pass.
    if (fixedFunction != _useFixedFunction) setDirtyFlags(DIRTY_MATRIX_PALETTE | DIRTY_TEXTURE_COORD_SOURCE);
    if (!deviceExists_Dx()) return;
    if (!fixedFunction) {
        if (!_currentDXVertexShader) kaReportInternal("Using shader path but no vertex shader is set");
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexShader(_currentDXVertexShader)",
                      getDevice(this)->SetVertexShader(_currentDXVertexShader));
    } else {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexShader(0)", getDevice(this)->SetVertexShader(0));
    }
    // Without a declaration the shader is still bound, but no declaration is set for this draw.
    if (!_currentDXVertexDeclaration) {
        kaReportInternal("No vertex declaration bound");
        return;
    }
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetVertexDeclaration(_currentDXVertexDeclaration)",
                  getDevice(this)->SetVertexDeclaration(_currentDXVertexDeclaration));
}

// ---------------------------------------------------------------------------
// The blending palette

void kaDxVisualContext::setBlendingMatrices(unsigned int count, const kaMatrix44f* matrices)
{
    // The base class may refuse the set. The stored pointer and count are compared with the
    // arguments to find out whether it took the new palette.
    kaVisualContext::setBlendingMatrices(count, matrices);
    // A refused set keeps the previous palette.
    if (_blendMatrices != matrices || _blendMatricesCount != static_cast<int>(count)) return;
    kaVec4fList* palette = nullptr;
    // The named constant is filled only when it exists and can hold 3 vectors per matrix. Each
    // vector holds column c with rows 0 to 3, and the fourth column is not sent. With count 2,
    // matrix 1's column c lands at index 3 + c.
    if (getVectorArrayConstant(kaStringRef("matrix.blending"), palette) && palette &&
        palette->setCount(static_cast<int>(3 * count))) {
        kaVec4f* columns = palette->getArray();
        for (unsigned int i = 0; i < count; ++i) {
            const kaMatrix44f& m = matrices[i];
            for (int c = 0; c < 3; ++c) columns[3 * i + c] = kaVec4f(m(0, c), m(1, c), m(2, c), m(3, c));
        }
    }
    // Both flags are set even when there is no "matrix.blending" constant to fill.
    setDirtyFlags(DIRTY_MATRIX_PALETTE | DIRTY_SHADER_CONSTANTS);
}

void kaDxVisualContext::updateMatrixPalette(bool fixedFunction)
{
    // The index goes up on every call, including calls that return early.
    ++_blendIndex;
    // With blending off, the fixed-function path has nothing to do, while the shader path still
    // goes on.
    if (!_vertexBlendingEnabled && fixedFunction) return;
    // Vertex shaders read the palette from "matrix.blending"; the fixed-function path needs the
    // normal matrices of the processor's skinning.
    if (fixedFunction) computeBlendingInverseTranspose();
}

// ---------------------------------------------------------------------------
// The constants of the bound shaders

void kaDxVisualContext::updateVertexShaderConstants()
{
    if (getDumpShaderConstants()) kaReportNotice("updateVertexShaderConstants()");
    // For fixed function the internal handle is -1, so no record is found and no vertex constants
    // are sent.
    VertexShader* vs = findVertexShader(_internalVertexShaderHandle);
    // The first argument is true here and false in the pixel version, which is how the helper
    // tells the two stages apart.
    if (vs && vs->_constants && _shaderConstantHelper)
        _shaderConstantHelper->updateShaderConstants(true, vs->_constants, true);
}

void kaDxVisualContext::updatePixelShaderConstants()
{
    if (getDumpShaderConstants()) kaReportNotice("updatePixelShaderConstants()");
    // A negative pixel handle means no pixel shader is set, and the lookup is skipped.
    if (_currentPixelShaderHandle < 0) return;
    PixelShader* ps = findPixelShader(_currentPixelShaderHandle);
    if (ps && ps->_constants && _shaderConstantHelper)
        _shaderConstantHelper->updateShaderConstants(false, ps->_constants, true);
}

} // namespace Gfx
} // namespace Vesk
