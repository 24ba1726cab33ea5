/*
 * Wraps a CTinyEffect runtime object behind the IGPUEffect resource interface. CreateEffect builds
 * the runtime from an image, allocates the wrapper and registers the runtime with it.
 * RegisterTinyEffect takes the wrapper's own reference and records the technique count in the
 * effect description. Nearly every other method forwards through TFX_FORWARD to the registered
 * runtime, answering E_FAIL, 0 or null while none is registered. The destructor unbinds the
 * device's vertex and pixel shaders and then drops the runtime reference.
 */
#include "gpu/GPUEffect.h"

#include "gpu/GPUDevice.h"

#include <cstring>

namespace PPFX {

// Forwarding to the runtime; an effect without one (not registered) answers E_FAIL, 0 or null.
#define TFX_FORWARD(failure, call) \
    do { \
        if (!m_pTinyEffect) return failure; \
        return m_pTinyEffect->call; \
    } while (0)

// No runtime is registered yet, so every forwarding call fails until RegisterTinyEffect succeeds.
IGPUEffect::IGPUEffect(IGPUDevice* pGPUDevice) : IGPUResource(pGPUDevice), m_pTinyEffect(nullptr)
{
    m_eResourceType = EGPURT_EFFECT;
    std::memset(&m_effectDesc, 0, sizeof(m_effectDesc));
}

IGPUEffect::~IGPUEffect()
{
    // No shader of this effect stays bound.
    if (IDirect3DDevice9* pD3DDevice = GetD3DDevice()) {
        // Setting null shaders unbinds whatever vertex and pixel shaders the device holds.
        pD3DDevice->SetVertexShader(nullptr);
        pD3DDevice->SetPixelShader(nullptr);
    }
    if (m_pTinyEffect) {
        m_pTinyEffect->Release();
        m_pTinyEffect = nullptr;
    }
}

HRESULT IGPUEffect::CreateEffect(IGPUDevice* pGPUDevice, const void* pImage, uint32_t uiImageSize, uint32_t,
                                 IGPUEffect** ppEffect, void**, bool bReference)
{
    PFX_TRACE(2, "==== IGPUEffect::CreateEffect() ====\n");
    if (!ppEffect) return E_INVALIDARG;
    *ppEffect = nullptr;
    // Without a GPU device, the runtime is created with a null D3D device.
    CTinyEffect* pTinyEffect =
        CTinyEffect::Create(pImage, uiImageSize, pGPUDevice ? pGPUDevice->GetD3DDevice() : nullptr, bReference);
    if (!pTinyEffect) return E_FAIL;
    *ppEffect = PFX_NEW("IGPUEffect") IGPUEffect(pGPUDevice);
    // A null allocation releases the runtime's creation reference before reporting E_OUTOFMEMORY.
    if (!*ppEffect) {
        pTinyEffect->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = (*ppEffect)->RegisterTinyEffect(pTinyEffect);
    // Drops the reference from Create; the runtime now lives on the AddRef taken in
    // RegisterTinyEffect.
    pTinyEffect->Release(); // the effect holds its own reference now
    if (_FAILED(hr)) {
        PFX_ERROR("IGPUEffect::CreateEffect(): (*ppEffect)->RegisterTinyEffect() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(2, "==== IGPUEffect::CreateEffect() succeeded. ====\n");
    return S_OK;
}

HRESULT IGPUEffect::RegisterTinyEffect(CTinyEffect* pTinyEffect)
{
    if (!pTinyEffect) return E_INVALIDARG;
    m_pTinyEffect = pTinyEffect;
    m_pTinyEffect->AddRef();
    // The description is cleared again so that only the technique count is filled in.
    std::memset(&m_effectDesc, 0, sizeof(m_effectDesc));
    m_effectDesc.Techniques = static_cast<uint32_t>(m_pTinyEffect->GetTechniqueCount());
    return S_OK;
}

HRESULT IGPUEffect::GetDesc(GPUFX_EFFECT_DESC* pDesc)
{
    PFX_RUNTIME_ASSERT(pDesc);
    if (!pDesc) return E_INVALIDARG;
    *pDesc = m_effectDesc;
    return S_OK;
}

HRESULT IGPUEffect::OnResetDevice()
{
    TFX_FORWARD(E_FAIL, OnResetDevice());
}

HRESULT IGPUEffect::OnLostDevice()
{
    TFX_FORWARD(E_FAIL, OnLostDevice());
}

TFXHANDLE IGPUEffect::GetParameterByName(TFXHANDLE hParameter, const char* pszName)
{
    // Looks up top-level parameters only; a non-null parent handle trips the assert and is
    // otherwise ignored.
    PFX_ASSERT(!hParameter);
    TFX_FORWARD(0, GetParameterByName(pszName));
}

TFXHANDLE IGPUEffect::GetParameterBySemantic(TFXHANDLE, const char*)
{
    // Lookup by semantic is not forwarded and always yields 0.
    return 0;
}

TFXHANDLE IGPUEffect::GetParameter(uint32_t uiIndex)
{
    TFX_FORWARD(0, GetParameter(uiIndex));
}

TFXHANDLE IGPUEffect::GetTechniqueByName(const char* pszName)
{
    TFX_FORWARD(0, GetTechniqueByName(pszName));
}

TFXHANDLE IGPUEffect::GetTechniqueByTailReversedName(const char* pszName)
{
    // Keeps the first character and reverses the rest, reading from the source string so the
    // copy's edits cannot feed back. For example, "abcd" (length 4) becomes "adcb".
    GPUString strName(pszName);
    const int length = strName.GetLength();
    char* pszReversed = const_cast<char*>(strName.GetBuffer());
    for (int i = 1; i < length; ++i) pszReversed[i] = pszName[length - i];
    TFX_FORWARD(0, GetTechniqueByName(strName.GetBuffer()));
}

const char* IGPUEffect::GetTechniqueName(TFXHANDLE hTechnique)
{
    TFX_FORWARD(nullptr, GetTechniqueName(hTechnique));
}

HRESULT IGPUEffect::SetFloat(TFXHANDLE hParameter, float fValue)
{
    TFX_FORWARD(E_FAIL, SetFloat(hParameter, fValue));
}

HRESULT IGPUEffect::SetFloatArray(TFXHANDLE hParameter, const float* pfValues, uint32_t uiCount)
{
    // A zero count succeeds without reaching the runtime, even when none is registered; the other
    // array setters and getters below do the same.
    if (uiCount == 0) return S_OK;
    TFX_FORWARD(E_FAIL, SetFloatArray(hParameter, pfValues, uiCount));
}

HRESULT IGPUEffect::SetValue(TFXHANDLE hParameter, const void* pValue)
{
    TFX_FORWARD(E_FAIL, SetValue(hParameter, pValue));
}

HRESULT IGPUEffect::GetValue(TFXHANDLE hParameter, void* pValue)
{
    TFX_FORWARD(E_FAIL, GetValue(hParameter, pValue));
}

HRESULT IGPUEffect::SetVectorArray(TFXHANDLE hParameter, const VECTORT4<float>* pVectors, uint32_t uiCount)
{
    if (uiCount == 0) return S_OK;
    TFX_FORWARD(E_FAIL, SetVectorArray(hParameter, pVectors, uiCount));
}

HRESULT IGPUEffect::GetVectorArray(TFXHANDLE hParameter, VECTORT4<float>* pVectors, uint32_t uiCount)
{
    if (uiCount == 0) return S_OK;
    TFX_FORWARD(E_FAIL, GetVectorArray(hParameter, pVectors, uiCount));
}

HRESULT IGPUEffect::SetMatrix(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrix)
{
    TFX_FORWARD(E_FAIL, SetMatrix(hParameter, pMatrix));
}

HRESULT IGPUEffect::SetMatrixArray(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrices, uint32_t uiCount)
{
    if (uiCount == 0) return S_OK;
    TFX_FORWARD(E_FAIL, SetMatrixArray(hParameter, pMatrices, uiCount));
}

HRESULT IGPUEffect::SetTexture(TFXHANDLE hParameter, IGPUBaseTexture* pTexture)
{
    TFX_FORWARD(E_FAIL, SetTexture(hParameter, pTexture));
}

HRESULT IGPUEffect::ApplyTechniquePrograms(TFXHANDLE hTechnique)
{
    TFX_FORWARD(E_FAIL, ApplyTechniquePrograms(hTechnique));
}

HRESULT IGPUEffect::ApplyTechniqueProgramsDefault(TFXHANDLE hTechnique)
{
    // Forwards to the same runtime call as ApplyTechniquePrograms.
    TFX_FORWARD(E_FAIL, ApplyTechniquePrograms(hTechnique));
}

HRESULT IGPUEffect::SetTechnique(TFXHANDLE hTechnique)
{
    TFX_FORWARD(E_FAIL, SetTechnique(hTechnique));
}

TFXHANDLE IGPUEffect::GetCurrentTechnique()
{
    TFX_FORWARD(0, GetCurrentTechnique());
}

IDirect3DVertexShader9* IGPUEffect::GetVertexProgram(TFXHANDLE hTechnique)
{
    TFX_FORWARD(nullptr, GetVertexProgram(hTechnique));
}

IDirect3DPixelShader9* IGPUEffect::GetFragmentProgram(TFXHANDLE hTechnique)
{
    TFX_FORWARD(nullptr, GetFragmentProgram(hTechnique));
}

HRESULT IGPUEffect::Begin(uint32_t* puiPasses, uint32_t uiFlags)
{
    TFX_FORWARD(E_FAIL, Begin(puiPasses, uiFlags));
}

HRESULT IGPUEffect::End()
{
    TFX_FORWARD(E_FAIL, End());
}

HRESULT IGPUEffect::BeginPass(uint32_t uiPass)
{
    TFX_FORWARD(E_FAIL, BeginPass(uiPass));
}

HRESULT IGPUEffect::CommitChanges()
{
    TFX_FORWARD(E_FAIL, CommitChanges());
}

const uint8_t* IGPUEffect::GetVertexProgramCode(TFXHANDLE hTechnique)
{
    TFX_FORWARD(nullptr, GetVertexProgramCode(hTechnique));
}

const uint8_t* IGPUEffect::GetFragmentProgramCode(TFXHANDLE hTechnique)
{
    TFX_FORWARD(nullptr, GetFragmentProgramCode(hTechnique));
}

uint32_t IGPUEffect::GetVertexProgramCodeSize(TFXHANDLE hTechnique)
{
    TFX_FORWARD(0, GetVertexProgramCodeSize(hTechnique));
}

uint32_t IGPUEffect::GetFragmentProgramCodeSize(TFXHANDLE hTechnique)
{
    TFX_FORWARD(0, GetFragmentProgramCodeSize(hTechnique));
}

void IGPUEffect::SetTraceEnable(bool bEnable)
{
    // Does nothing while no runtime is registered.
    if (m_pTinyEffect) m_pTinyEffect->SetTraceEnable(bEnable);
}

} // namespace PPFX
