// CTinyEffect while drawing: handles, the value setters, techniques and the single pass.
#include "gpu/GPUTexture.h"
#include "gpu/tinyeffect/tinyeffect.h"

#include <cstring>

namespace PPFX {

namespace {

// Type masks for ParameterOf: bit n accepts type n. So TYPE_FLOAT is 1<<1 = 2 and TYPE_FLOATS =
// 2|4|8 = 14, while SAMPLER (16) is left out of every float setter.
const uint32_t TYPE_FLOAT = 1u << ETFXPT_FLOAT;
const uint32_t TYPE_FLOAT4 = 1u << ETFXPT_FLOAT4;
const uint32_t TYPE_FLOAT4x4 = 1u << ETFXPT_FLOAT4x4;
const uint32_t TYPE_SAMPLER = 1u << ETFXPT_SAMPLER;
const uint32_t TYPE_FLOATS = TYPE_FLOAT | TYPE_FLOAT4 | TYPE_FLOAT4x4;

// The lesser of a caller's count and an entry's remaining elements, so a copy stops at the end of
// the parameter's array. For example, count 5 with nElements 3 gives 3.
uint32_t Smaller(uint32_t count, int nElements)
{
    return count < static_cast<uint32_t>(nElements) ? count : static_cast<uint32_t>(nElements);
}

// A sampler entry stores the texture pointer as raw bytes, and memcpy reads them back without
// assuming pointer alignment of the block.
IGPUBaseTexture* TextureOf(const CTinyEffectGlobalParameter* pParameter)
{
    IGPUBaseTexture* pTexture = nullptr;
    std::memcpy(&pTexture, pParameter->m_pData, sizeof(pTexture));
    return pTexture;
}

} // namespace

// ---- handles -------------------------------------------------------------------------------------------

CTinyEffectGlobalParameter* CTinyEffect::ParameterOf(TFXHANDLE hParameter, uint32_t uiTypeMask) const
{
    // Handles are index+1: handle 1 is entry 0, and the largest valid handle equals the count.
    // Handle 0 and anything above the count give null.
    if (hParameter == 0 || hParameter > static_cast<uint32_t>(m_apGlobalParameter.size())) return nullptr;
    CTinyEffectGlobalParameter* pGlobalParam = m_apGlobalParameter[static_cast<int>(hParameter) - 1];
    const int eType = pGlobalParam->m_eType;
    // Types outside FLOAT..SAMPLER are rejected before the shift, so an unknown type never shifts
    // out of range. For example, a FLOAT4 entry (bit value 4) passes TYPE_FLOATS but not
    // TYPE_SAMPLER.
    if (eType < ETFXPT_FLOAT || eType > ETFXPT_SAMPLER || !(uiTypeMask & (1u << eType))) return nullptr;
    return pGlobalParam;
}

CTinyEffectTechnique* CTinyEffect::TechniqueOf(TFXHANDLE hTechnique) const
{
    // Handle 0 means the current technique, which may itself be 0; in that case the result is
    // null.
    if (hTechnique == 0) hTechnique = m_hCurrentTechnique;
    if (hTechnique == 0 || hTechnique > static_cast<uint32_t>(m_apTechnique.size())) return nullptr;
    return m_apTechnique[static_cast<int>(hTechnique) - 1];
}

CTinyEffectProgram* CTinyEffect::ProgramOf(int iProgram) const
{
    return iProgram >= 0 && iProgram < m_apProgram.size() ? m_apProgram[iProgram] : nullptr;
}

TFXHANDLE CTinyEffect::GetParameterByName(const char* pszName)
{
    // The -1 that means "not found" becomes handle 0, the no-handle value.
    return static_cast<TFXHANDLE>(FindGlobalParameter(pszName, true) + 1);
}

TFXHANDLE CTinyEffect::GetTechniqueByName(const char* pszName)
{
    // The same -1 to 0 mapping applies to techniques.
    return static_cast<TFXHANDLE>(FindTechnique(pszName) + 1);
}

TFXHANDLE CTinyEffect::GetParameter(uint32_t uiIndex)
{
    // No range check is done here. The handle is checked where it is used: setters return
    // E_INVALIDARG, and other lookups return null.
    return uiIndex + 1;
}

const char* CTinyEffect::GetTechniqueName(TFXHANDLE hTechnique)
{
    // Unlike TechniqueOf, handle 0 gives null here rather than the current technique.
    if (hTechnique == 0 || hTechnique > static_cast<uint32_t>(m_apTechnique.size())) return nullptr;
    return m_apTechnique[static_cast<int>(hTechnique) - 1]->m_strName.GetBuffer();
}

// ---- values --------------------------------------------------------------------------------------------

HRESULT CTinyEffect::SetFloat(TFXHANDLE hParameter, float fValue)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOATS);
    if (!pGlobalParam) return E_INVALIDARG;
    // Only the first 4 bytes of the entry are written, so on a FLOAT4 or FLOAT4x4 entry just the
    // first component changes.
    std::memcpy(pGlobalParam->m_pData, &fValue, sizeof(fValue));
    return S_OK;
}

HRESULT CTinyEffect::SetFloatArray(TFXHANDLE hParameter, const float* pfValues, uint32_t uiCount)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOAT);
    if (!pGlobalParam) return E_INVALIDARG;
    // Copies min(uiCount, m_nElements) floats, starting at this entry. For example, m_nElements 3
    // and uiCount 5 copy 3 floats, which is 12 bytes.
    std::memcpy(pGlobalParam->m_pData, pfValues, TFX_SIZEOF_FLOAT * Smaller(uiCount, pGlobalParam->m_nElements));
    return S_OK;
}

HRESULT CTinyEffect::SetValue(TFXHANDLE hParameter, const void* pValue)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOATS);
    if (!pGlobalParam) return E_INVALIDARG;
    // Copies at most 16 bytes: a float entry gets 4 bytes, a float4 entry 16, and a float4x4 entry
    // only its first 16 bytes.
    std::memcpy(pGlobalParam->m_pData, pValue, Smaller(16, pGlobalParam->m_sizeOfElement));
    return S_OK;
}

HRESULT CTinyEffect::GetValue(TFXHANDLE hParameter, void* pValue)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOATS);
    if (!pGlobalParam) return E_INVALIDARG;
    // Reading back has the same limit, so pValue must hold m_sizeOfElement bytes, capped at 16.
    std::memcpy(pValue, pGlobalParam->m_pData, Smaller(16, pGlobalParam->m_sizeOfElement));
    return S_OK;
}

HRESULT CTinyEffect::SetVectorArray(TFXHANDLE hParameter, const VECTORT4<float>* pVectors, uint32_t uiCount)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOAT4);
    if (!pGlobalParam) return E_INVALIDARG;
    PFX_ASSERT(pGlobalParam->m_sizeOfInternalElement == pGlobalParam->m_sizeOfElement);
    // The copy treats the elements as packed 16-byte vectors. The assert checks this by requiring
    // the stored element size to equal the declared one.
    std::memcpy(pGlobalParam->m_pData, pVectors, TFX_SIZEOF_FLOAT4 * Smaller(uiCount, pGlobalParam->m_nElements));
    return S_OK;
}

HRESULT CTinyEffect::GetVectorArray(TFXHANDLE hParameter, VECTORT4<float>* pVectors, uint32_t uiCount)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOAT4);
    if (!pGlobalParam) return E_INVALIDARG;
    PFX_ASSERT(pGlobalParam->m_sizeOfInternalElement == pGlobalParam->m_sizeOfElement);
    std::memcpy(pVectors, pGlobalParam->m_pData, TFX_SIZEOF_FLOAT4 * Smaller(uiCount, pGlobalParam->m_nElements));
    return S_OK;
}

HRESULT CTinyEffect::SetMatrix(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrix)
{
    // A single matrix is an array of one, so on an array entry only this element is written.
    return SetMatrixArray(hParameter, pMatrix, 1);
}

HRESULT CTinyEffect::SetMatrixArray(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrices, uint32_t uiCount)
{
    CTinyEffectGlobalParameter* pGlobalParam = ParameterOf(hParameter, TYPE_FLOAT4x4);
    if (!pGlobalParam) return E_INVALIDARG;
    PFX_ASSERT(pGlobalParam->m_sizeOfInternalElement == pGlobalParam->m_sizeOfElement);
    std::memcpy(pGlobalParam->m_pData, pMatrices, TFX_SIZEOF_FLOAT4x4 * Smaller(uiCount, pGlobalParam->m_nElements));
    return S_OK;
}

HRESULT CTinyEffect::SetTexture(TFXHANDLE hParameter, IGPUBaseTexture* pTexture)
{
    // The handle is checked by hand here rather than through ParameterOf; debug builds assert
    // before the E_INVALIDARG return.
    const int index = static_cast<int>(hParameter) - 1;
    if (!(index >= 0 && index < (int)m_apGlobalParameter.size())) {
        PFX_ASSERT(index >= 0 && index < (int)m_apGlobalParameter.size());
        return E_INVALIDARG;
    }
    CTinyEffectGlobalParameter* pGlobalParam = m_apGlobalParameter[index];
    if (pGlobalParam->m_eType != ETFXPT_SAMPLER) {
        PFX_ASSERT(pGlobalParam->m_eType == ETFXPT_SAMPLER);
        return E_INVALIDARG;
    }
    PFX_ASSERT(pGlobalParam->m_sizeOfInternalElement == pGlobalParam->m_sizeOfElement);
    // The pointer value itself is stored and no reference is taken here, so the texture must stay
    // alive until a pass binds it.
    std::memcpy(pGlobalParam->m_pData, &pTexture, sizeof(pTexture));
    return S_OK;
}

// ---- techniques ----------------------------------------------------------------------------------------

HRESULT CTinyEffect::ApplyTechniquePrograms(TFXHANDLE hTechnique)
{
    // Unlike the getters, handle 0 is rejected here rather than read as the current technique.
    if (hTechnique == 0 || hTechnique > static_cast<uint32_t>(m_apTechnique.size())) return E_INVALIDARG;
    const CTinyEffectTechnique* pTechnique = m_apTechnique[static_cast<int>(hTechnique) - 1];
    CTinyEffectProgram* pVertexProgram = ProgramOf(pTechnique->m_idVertexProgram);
    CTinyEffectProgram* pFragmentProgram = ProgramOf(pTechnique->m_idFragmentProgram);
    if (!pVertexProgram || !pFragmentProgram) return E_INVALIDARG;

    uint32_t uiVertexProgramSize = 0;
    uint32_t uiFragmentProgramSize = 0;
    // GetProgramCode also fills in the sizes. The asserts catch empty code in debug builds, while
    // release builds fail only on a null code pointer.
    const uint8_t* pVertexProgramCode = GetProgramCode(pVertexProgram, &uiVertexProgramSize);
    const uint8_t* pFragmentProgramCode = GetProgramCode(pFragmentProgram, &uiFragmentProgramSize);
    PFX_ASSERT(pVertexProgramCode);
    PFX_ASSERT(pFragmentProgramCode);
    PFX_ASSERT(uiVertexProgramSize);
    PFX_ASSERT(uiFragmentProgramSize);
    if (!pVertexProgramCode || !pFragmentProgramCode) return E_INVALIDARG;

    // The version token is read from the bytecode's header. For example, vs_3_0 is 0xFFFE0300 and
    // ps_3_0 is 0xFFFF0300, with major and minor in the low 16 bits.
    const DWORD dwVertexShaderVersion = D3DXGetShaderVersion(reinterpret_cast<const DWORD*>(pVertexProgramCode));
    const DWORD dwPixelShaderVersion = D3DXGetShaderVersion(reinterpret_cast<const DWORD*>(pFragmentProgramCode));
    if (dwVertexShaderVersion == D3DVS_VERSION(2, 0)) PFX_ASSERT(dwPixelShaderVersion == D3DPS_VERSION(2, 0));
    if (dwVertexShaderVersion == D3DVS_VERSION(3, 0)) PFX_ASSERT(dwPixelShaderVersion == D3DPS_VERSION(3, 0));
    // Masking to the low word drops the shader-type bits, so versions compare as major.minor. For
    // example, a device reporting pixel shader 0x0200 refuses a ps_3_0 program (0x0300).
    if ((m_DeviceCaps.VertexShaderVersion & 0xFFFF) < (dwVertexShaderVersion & 0xFFFF) ||
        (m_DeviceCaps.PixelShaderVersion & 0xFFFF) < (dwPixelShaderVersion & 0xFFFF))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CTinyEffect::SetTechnique(TFXHANDLE hTechnique)
{
    // Only the handle is stored; shaders are created and bound later, in BeginPass.
    if (hTechnique == 0 || hTechnique > static_cast<uint32_t>(m_apTechnique.size())) return E_INVALIDARG;
    m_hCurrentTechnique = hTechnique;
    return S_OK;
}

TFXHANDLE CTinyEffect::GetCurrentTechnique()
{
    return m_hCurrentTechnique;
}

IDirect3DVertexShader9* CTinyEffect::GetVertexProgram(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    const CTinyEffectProgram* pProgram = pTechnique ? ProgramOf(pTechnique->m_idVertexProgram) : nullptr;
    // The stored pointer is returned as it is, so before the first pass it may be the marker, or
    // it may be null, rather than a shader.
    return pProgram ? reinterpret_cast<IDirect3DVertexShader9*>(pProgram->m_tfxProgram) : nullptr;
}

IDirect3DPixelShader9* CTinyEffect::GetFragmentProgram(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    const CTinyEffectProgram* pProgram = pTechnique ? ProgramOf(pTechnique->m_idFragmentProgram) : nullptr;
    return pProgram ? reinterpret_cast<IDirect3DPixelShader9*>(pProgram->m_tfxProgram) : nullptr;
}

const uint8_t* CTinyEffect::GetVertexProgramCode(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    return pTechnique ? GetProgramCode(ProgramOf(pTechnique->m_idVertexProgram)) : nullptr;
}

const uint8_t* CTinyEffect::GetFragmentProgramCode(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    return pTechnique ? GetProgramCode(ProgramOf(pTechnique->m_idFragmentProgram)) : nullptr;
}

uint32_t CTinyEffect::GetVertexProgramCodeSize(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    return pTechnique ? GetProgramCodeSize(ProgramOf(pTechnique->m_idVertexProgram)) : 0;
}

uint32_t CTinyEffect::GetFragmentProgramCodeSize(TFXHANDLE hTechnique)
{
    const CTinyEffectTechnique* pTechnique = TechniqueOf(hTechnique);
    return pTechnique ? GetProgramCodeSize(ProgramOf(pTechnique->m_idFragmentProgram)) : 0;
}

// ---- the pass ------------------------------------------------------------------------------------------

HRESULT CTinyEffect::Begin(uint32_t* puiPasses, uint32_t uiFlags)
{
    // The flags are kept for UploadProgramParameters, which reads BEGIN_DONOTAPPLYSAMPLERSTATEMODE
    // for each texture it binds.
    m_uiBeginFlags = uiFlags;
    // Each technique has one pass, so after this BeginPass accepts only pass 0.
    m_uiPassCount = 1;
    if (puiPasses) *puiPasses = m_uiPassCount;
    return S_OK;
}

HRESULT CTinyEffect::End()
{
    // A pass count of zero makes any BeginPass fail until the next Begin.
    m_uiPassCount = 0;
    return S_OK;
}

HRESULT CTinyEffect::BeginPass(uint32_t uiPass)
{
    // Before Begin or after End the count is 0, so every pass number is rejected.
    if (uiPass >= m_uiPassCount) return E_INVALIDARG;
    m_uiCurrentPass = uiPass;
    const HRESULT hr = SetPassState();
    // Any success code from SetPassState is folded to S_OK, while failure codes pass through.
    return _SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CTinyEffect::CommitChanges()
{
    // This call only checks the bindings; values reach the device only in BeginPass, so values set
    // after it are not uploaded here.
    const CTinyEffectTechnique* pTechnique = TechniqueOf(0);
    CTinyEffectProgram* pVertexProgram = pTechnique ? ProgramOf(pTechnique->m_idVertexProgram) : nullptr;
    CTinyEffectProgram* pFragmentProgram = pTechnique ? ProgramOf(pTechnique->m_idFragmentProgram) : nullptr;
    if (!pVertexProgram || !pFragmentProgram) return E_FAIL;
    const HRESULT hrVertex = CheckProgramParameters(pVertexProgram);
    const HRESULT hrFragment = CheckProgramParameters(pFragmentProgram);
    return _FAILED(hrVertex) || _FAILED(hrFragment) ? E_FAIL : S_OK;
}

HRESULT CTinyEffect::CheckProgramParameters(CTinyEffectProgram* pProgram)
{
    HRESULT hr = S_OK;
    for (int i = 0; i < pProgram->m_apProgramParameter.size(); ++i) {
        const CTinyEffectProgramParameter* pProgramParameter = pProgram->m_apProgramParameter[i];
        PFX_ASSERT(pProgramParameter);
        if (!pProgramParameter) continue;
        const CTinyEffectGlobalParameter* pGlobalParameter = pProgramParameter->m_pGlobalParameter;
        PFX_ASSERT(pGlobalParameter);
        // A binding is expected to name a global entry and a constant in the table. In release
        // builds only an out-of-range type counts as a failure.
        PFX_ASSERT(pProgram->IsParameter(pProgramParameter->m_hParameter));
        if (pGlobalParameter &&
            (pGlobalParameter->m_eType < ETFXPT_FLOAT || pGlobalParameter->m_eType > ETFXPT_SAMPLER)) {
            PFX_ASSERT(pGlobalParameter->m_eType >= ETFXPT_FLOAT && pGlobalParameter->m_eType <= ETFXPT_SAMPLER);
            hr = E_FAIL;
        }
    }
    return hr;
}

HRESULT CTinyEffect::SetPassState()
{
    // No technique chosen or no device: nothing can be bound.
    const CTinyEffectTechnique* pTechnique = TechniqueOf(0);
    if (!pTechnique || !m_tfxContext) return E_FAIL;
    CTinyEffectProgram* pVertexProgram = ProgramOf(pTechnique->m_idVertexProgram);
    CTinyEffectProgram* pFragmentProgram = ProgramOf(pTechnique->m_idFragmentProgram);
    PFX_ASSERT(pVertexProgram);
    PFX_ASSERT(pFragmentProgram);
    if (!pVertexProgram || !pFragmentProgram) return E_FAIL;

    if (m_bTraceEnable) {
        PfxDebugPrintf("\n");
        PfxDebugPrintf("technique name: %s\n", pTechnique->m_strName.GetBuffer());
        PfxDebugPrintf("  vertexprogram name:   %s\n", pVertexProgram->m_strName.GetBuffer());
        PfxDebugPrintf("  fragmentprogram name: %s\n", pFragmentProgram->m_strName.GetBuffer());
    }
    // All 16 stages are cleared, so a texture from an earlier pass does not stay bound on a
    // sampler this pass leaves unused.
    for (DWORD uiStage = 0; uiStage < 16; ++uiStage) m_tfxContext->SetTexture(uiStage, nullptr);

    HRESULT hrPass = S_OK;
    CTinyEffectProgram* const apProgram[2] = {pVertexProgram, pFragmentProgram};
    const int aiProgram[2] = {pTechnique->m_idVertexProgram, pTechnique->m_idFragmentProgram};
    // Shaders are created on first use, vertex then fragment. The results of CreateProgram and
    // CreateParameter are not checked, and both programs are still bound below.
    for (int k = 0; k < 2; ++k) {
        CTinyEffectProgram* pProgram = apProgram[k];
        if (!pProgram->IsCreated()) {
            CreateProgram(pProgram);
            CreateParameter(pProgram, aiProgram[k]);
            PFX_ASSERT(pProgram->m_tfxProgram != __s_tfxProgramDummy);
        }
        // A failed check is remembered but does not stop the pass.
        const HRESULT hr = CheckProgramParameters(pProgram);
        if (_FAILED(hr)) hrPass = hr;
    }
    for (int k = 0; k < 2; ++k) {
        CTinyEffectProgram* pProgram = apProgram[k];
        // A program that could not be created at all is bound as no shader.
        IUnknown* pShader = pProgram->IsCreated() ? pProgram->m_tfxProgram : nullptr;
        if (k == 0) {
            // The static_cast works because the shader interfaces derive from IUnknown. Passing
            // null leaves the device with no vertex shader.
            const HRESULT hr = m_tfxContext->SetVertexShader(static_cast<IDirect3DVertexShader9*>(pShader));
            if (_FAILED(hr)) {
                PFX_ERROR("CTinyEffect::SetPassState(): pD3DDevice->SetVertexShader() failed (0x%x).\n",
                          static_cast<unsigned>(hr));
                PFX_ASSERT(_SUCCEEDED(hr));
            }
        } else {
            const HRESULT hr = m_tfxContext->SetPixelShader(static_cast<IDirect3DPixelShader9*>(pShader));
            if (_FAILED(hr)) {
                PFX_ERROR("CTinyEffect::SetPassState(): pD3DDevice->SetPixelShader() failed (0x%x).\n",
                          static_cast<unsigned>(hr));
                PFX_ASSERT(_SUCCEEDED(hr));
            }
        }
        if (m_bTraceEnable) {
            PfxDebugPrintf("\n");
            PfxDebugPrintf("program: %s has %d parameters.\n", pProgram->m_strName.GetBuffer(),
                           pProgram->m_apProgramParameter.size());
        }
        // Constants are written through this program's own table, so they reach the vertex or
        // pixel registers that program reads.
        const HRESULT hr = UploadProgramParameters(pProgram);
        if (_FAILED(hr)) hrPass = hr;
    }
    return hrPass;
}

HRESULT CTinyEffect::UploadProgramParameters(CTinyEffectProgram* pProgram)
{
    HRESULT hrResult = S_OK;
    // When the program has no constant table this is null, and every binding below is skipped.
    ID3DXConstantTable* pTable = pProgram->m_pD3DShaderParameterTable;
    const int count = pProgram->m_apProgramParameter.size();
    for (int i = 0; i < count; ++i) {
        const CTinyEffectProgramParameter* pProgramParameter = pProgram->m_apProgramParameter[i];
        const CTinyEffectGlobalParameter* pGlobalParameter = pProgramParameter->m_pGlobalParameter;
        // Skipped bindings are constants the shader does not read (0 elements), bindings with no
        // global entry, and programs without a table.
        if (pProgramParameter->m_nElementReferenced == 0 || !pGlobalParameter || !pTable) continue;
        const D3DXHANDLE hConstant = pProgramParameter->m_hParameter;
        // n elements are uploaded, starting at this entry's bytes in the block.
        const UINT n = static_cast<UINT>(pProgramParameter->m_nElementReferenced);
        const bool bArray = pProgramParameter->m_bArray;
        const void* pData = pGlobalParameter->m_pData;
        if (m_bTraceEnable) {
            PfxDebugPrintf("\n");
            PfxDebugPrintf("parameter %d/%d: %s.\n", i, count, pProgramParameter->m_strName.GetBuffer());
        }
        HRESULT hr = S_OK;
        switch (pGlobalParameter->m_eType) {
        case ETFXPT_FLOAT:
            if (m_bTraceEnable) {
                if (bArray) PfxDebugPrintf("float[%d]\n", n);
                else PfxDebugPrintf("float\n");
            }
            if (bArray) hr = pTable->SetFloatArray(m_tfxContext, hConstant, static_cast<const float*>(pData), n);
            else hr = pTable->SetFloat(m_tfxContext, hConstant, *static_cast<const float*>(pData));
            break;
        case ETFXPT_FLOAT4:
            if (m_bTraceEnable) {
                if (bArray) PfxDebugPrintf("float4[%d]\n", n);
                else PfxDebugPrintf("float4\n");
            }
            if (bArray) hr = pTable->SetVectorArray(m_tfxContext, hConstant, static_cast<const D3DXVECTOR4*>(pData), n);
            else hr = pTable->SetVector(m_tfxContext, hConstant, static_cast<const D3DXVECTOR4*>(pData));
            break;
        case ETFXPT_FLOAT4x4:
            if (m_bTraceEnable) {
                if (bArray) PfxDebugPrintf("float4x4[%d]\n", n);
                else PfxDebugPrintf("float4x4\n");
            }
            if (bArray) hr = pTable->SetMatrixArray(m_tfxContext, hConstant, static_cast<const D3DXMATRIX*>(pData), n);
            else hr = pTable->SetMatrix(m_tfxContext, hConstant, static_cast<const D3DXMATRIX*>(pData));
            break;
        // A sampler binds a texture rather than constants, using m_iResourceIndex as the sampler
        // stage. A null texture is skipped, so the stage keeps the null set at the start of
        // SetPassState.
        case ETFXPT_SAMPLER: {
            PFX_ASSERT(!pProgramParameter->m_bArray);
            PFX_ASSERT(pProgramParameter->m_nElementReferenced == 1);
            if (m_bTraceEnable) PfxDebugPrintf("sampler\n");
            IGPUBaseTexture* pTexture = TextureOf(pGlobalParameter);
            if (pTexture) {
                const DWORD uiSampler = static_cast<DWORD>(pProgramParameter->m_iResourceIndex);
                if (m_bTraceEnable)
                    PfxDebugPrintf("pProgramParameter->m_iResourceIndex: %d\n", pProgramParameter->m_iResourceIndex);
                hr = m_tfxContext->SetTexture(uiSampler, pTexture->GetD3DBaseTexture());
                // Sampler states come from the texture unless Begin was given
                // BEGIN_DONOTAPPLYSAMPLERSTATEMODE. A failure here replaces SetTexture's result.
                if (!(m_uiBeginFlags & BEGIN_DONOTAPPLYSAMPLERSTATEMODE)) {
                    const HRESULT hrMode = pTexture->ApplySamplerStateMode(uiSampler, true);
                    if (_FAILED(hrMode)) hr = hrMode;
                }
            } else if (m_bTraceEnable) {
                PfxDebugPrintf("  NULL texture.\n");
            }
            break;
        }
        default:
            PFX_ERROR("Invalid pGlobalParameter->m_eType: %d: %s.\n", pGlobalParameter->m_eType,
                      GetParameterTypeName(pGlobalParameter->m_eType));
            PFX_ASSERT(false);
            hr = E_FAIL;
            break;
        }
        // A failing parameter is recorded and the loop goes on, so the remaining parameters are
        // still uploaded. The last failure is the one returned.
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            hrResult = hr;
        }
    }
    return hrResult;
}

} // namespace PPFX
