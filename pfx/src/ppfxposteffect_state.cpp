// CPostEffect: the layout of the scene buffers in the render-buffer array and the save and restore of the
// device state around the effect chain.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"

namespace PPFX {

uint32_t CPostEffect::GetBufferIndex_RenderSceneAuxiliary() const
{
    return m_effectParam.m_nAuxiliaryRenderSceneBuffers > 0 ? m_uiBufferIndex_RenderScene + 1
                                                            : m_uiBufferIndex_RenderScene;
}

uint32_t CPostEffect::GetBufferIndex_RenderSceneHdr() const
{
    if (!m_bRenderSceneAnotherTexture || m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture)
        return m_uiBufferIndex_RenderScene;
    const int32_t nAuxiliary = m_effectParam.m_nAuxiliaryRenderSceneBuffers;
    return nAuxiliary > 0 ? GetBufferIndex_RenderSceneAuxiliary() + static_cast<uint32_t>(nAuxiliary)
                          : m_uiBufferIndex_RenderScene + 1;
}

bool CPostEffect::IsSupported_RestoreDeviceStates() const
{
    PFX_ASSERT(m_pGPUDevice);
    return m_pGPUDevice && m_pGPUDevice->IsSupported_RestoreDeviceStates();
}

HRESULT CPostEffect::PushDeviceState()
{
    // The condition is reported as written.
    // clang-format off
    PFX_ASSERT(! GetInPushDeviceState());
    // clang-format on
    if (!m_pGPUDevice || !m_pStateBlock) return E_ABORT;
    if (!GetRestoreDeviceStatesAvailability()) return S_FALSE;
    const HRESULT hr = m_pStateBlock->Capture();
    if (_FAILED(hr)) return hr;
    m_bInPushDeviceState = true;
    return S_OK;
}

HRESULT CPostEffect::PopDeviceState()
{
    if (!m_bInPushDeviceState) return S_FALSE;
    PFX_ASSERT(GetRestoreStateAvailability());
    m_bInPushDeviceState = false;
    const HRESULT hr = m_pStateBlock->Apply();
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CPostEffect::CheckGprAllocation() const
{
    // The condition is reported as written.
    // clang-format off
    PFX_ASSERT(! GetInGprAllocation());
    // clang-format on
    return S_FALSE;
}

} // namespace PPFX
