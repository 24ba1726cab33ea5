// CTextureLuminance: the reduction chain, the three ways of reading the texel back and the completion of a
// measurement. The manager is in gputextureluminance_manage.cpp.
#include "gpu/gputextureluminance.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathPowerOfTwo.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUQuery.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturepool.h"

#include <windows.h>

#include <cmath>

namespace PPFX {

// Built without a device; the chain, queries and surfaces come later from Initialize and
// InitializeDevice.
CTextureLuminance::CTextureLuminance(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CTextureLuminance", pszInstanceName);
    ResetMembers();
}

CTextureLuminance::~CTextureLuminance()
{
    UninitializeAll();
}

// Leaves the object idle: a luminance of 0 is not negative, so nothing counts as pending. The mode
// stays unknown until CreateDeviceResources chooses one.
void CTextureLuminance::ResetMembers()
{
    m_nChannels = 0;
    m_nProcChannels = 0;
    m_pAnalyzeTexture = nullptr;
    m_pLuminanceTexture = nullptr;
    m_ppResizeWork = nullptr;
    m_nResizeWorks = 0;
    m_eAnalyzeMode = TLANA_UNKNOWN;
    m_fLuminance = 0.0f;
    m_vColor = VECTORT4<float>(0.0f);
    for (IGPUQueryOcclusion*& pQuery : m_apGPUQueryOcclusion) pQuery = nullptr;
    m_pGPUFeedbackSurface = nullptr;
    for (uint8_t& b : m_aucFeedbackPixel) b = 0;
}

HRESULT CTextureLuminance::InitializeDevice(IGPUDevice* pGPUDevice)
{
    const HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    // The base can succeed without keeping a device; then there is nothing to create and the call
    // still succeeds.
    if (!m_pGPUDevice) return S_OK;
    return CreateDeviceResources();
}

HRESULT CTextureLuminance::UninitializeDevice()
{
    // Only the device side of the 1 x 1 texture is torn down. The texture object itself stays, so
    // a later InitializeDevice can rebuild it.
    if (m_pLuminanceTexture) {
        const HRESULT hr = m_pLuminanceTexture->UninitializeDevice();
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    // Cleared because it points at a pooled work texture or a caller's texture from the last
    // reduction, neither of which need outlive the device.
    m_pAnalyzeTexture = nullptr;
    for (IGPUQueryOcclusion*& pQuery : m_apGPUQueryOcclusion) {
        if (pQuery) pQuery->Release();
        pQuery = nullptr;
    }
    if (m_pGPUFeedbackSurface) m_pGPUFeedbackSurface->Release();
    m_pGPUFeedbackSurface = nullptr;
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CTextureLuminance::CheckDeviceResources()
{
    const HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    // Without the 1 x 1 texture (before Initialize, or after a failed one) the resources are
    // reported missing.
    return m_pLuminanceTexture ? S_OK : E_FAIL;
}

HRESULT CTextureLuminance::ReleaseSystemObjects()
{
    if (m_pLuminanceTexture) m_pLuminanceTexture->Release();
    // CreateSystemObjects sets the array pointer and its count together, so having one without the
    // other is an inconsistent state.
    if (m_ppResizeWork && !m_nResizeWorks) PFX_ASSERT(m_nResizeWorks);
    if (!m_ppResizeWork && m_nResizeWorks) PFX_ASSERT(!m_nResizeWorks);
    if (m_ppResizeWork) {
        CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
        // Work textures are borrowed, so they go back to the shared pool rather than being
        // released. The pointer array itself is owned and is deleted.
        if (pUtil && pUtil->GetTexturePool()) pUtil->GetTexturePool()->ReleaseTextures(m_nResizeWorks, m_ppResizeWork);
        CSingleTextureUtil::Release();
        PFX_DELETE_ARRAY(m_ppResizeWork);
    }
    // ResetMembers runs last, after the release calls above have used the pointers it clears.
    ResetMembers();
    return CGPUResourceManage::ReleaseSystemObjects();
}

HRESULT CTextureLuminance::Initialize(CRenderTexture* pSrcTexture, int nChannels, int nResizeScale)
{
    // Read before UninitializeAll, which may drop the device, so the same device can be handed to
    // ReinitializeDevice afterwards.
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    UninitializeAll();
    if (nChannels <= 0 || nChannels > 4) {
        // One query per channel, four at most: any other count is refused.
        PFX_ASSERT(nChannels > 0 && nChannels <= 4);
        return E_INVALIDARG;
    }
    m_nChannels = nChannels;
    // System objects come first because CreateDeviceResources, reached through ReinitializeDevice,
    // fails without the 1 x 1 texture.
    const HRESULT hr = CreateSystemObjects(pSrcTexture, nResizeScale);
    if (_FAILED(hr)) return hr;
    return ReinitializeDevice(pGPUDevice);
}

HRESULT CTextureLuminance::CreateSystemObjects(CRenderTexture* pSrcTexture, int nResizeScale)
{
    if (m_pLuminanceTexture) PFX_ASSERT(!m_pLuminanceTexture);
    const GPUString strName = m_strName + "::m_pLuminanceTexture";
    m_pLuminanceTexture = CRenderTexture::Create(__FILE__, __LINE__, strName.GetBuffer());
    if (!m_pLuminanceTexture) return E_OUTOFMEMORY;
    // This 1 x 1 target is where every measurement ends. It has 8 bits per channel, so every
    // result is a multiple of 1/255.
    HRESULT hr =
        m_pLuminanceTexture->Initialize(1, 1, GPUFMT_A8R8G8B8, 0x1000, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
    if (_FAILED(hr)) return hr;
    if (!pSrcTexture) return S_OK;

    // Factor per step, raised to 2 when smaller, so each step at least halves the size.
    const int f = nResizeScale < 2 ? 2 : nResizeScale;
    // Sides are floored to powers of two: 1920 x 1080 becomes 1024 x 1024.
    const int W = GPUMath_GetFloorPowerOfTwo(static_cast<int>(pSrcTexture->GetWidth()));
    const int H = GPUMath_GetFloorPowerOfTwo(static_cast<int>(pSrcTexture->GetHeight()));
    if (W < 1 || H < 1) return S_OK; // an empty source: no chain
    const float fWidthResizeScale = 1.0f / static_cast<float>(W);
    const float fHeightResizeScale = 1.0f / static_cast<float>(H);
    // The larger reciprocal belongs to the shorter side, so the shorter side decides the chain
    // length.
    const float fResizeScale = Max(fWidthResizeScale, fHeightResizeScale);
    // The number of divisions by f from the shorter side down to 1, minus one for the final
    // resample into the 1 x 1 texture. Example with f = 2 and a side of 1024: the log is 10, so
    // nSteps = 9 and the chain runs 512, 256, down to 2. Analyze performs the last step to 1 x 1.
    const int nSteps = static_cast<int>(std::ceil(GPUMath_LogBase(1.0f / static_cast<float>(f), fResizeScale))) - 1;
    // For example, a shorter side of 2 with f = 2 gives a log of 1 and nSteps of 0. The source is
    // then resampled straight into the 1 x 1 texture.
    if (nSteps <= 0) return S_OK;
    m_ppResizeWork = PFX_NEW_ARRAY(CRenderTexture*, static_cast<uint32_t>(nSteps));
    if (!m_ppResizeWork) return E_OUTOFMEMORY;
    // Entries are set to null first, so a partly allocated chain can still be returned to the
    // pool, and ReduceSourceTexture skips the empty entries.
    for (int i = 0; i < nSteps; ++i) m_ppResizeWork[i] = nullptr;
    m_nResizeWorks = nSteps;
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CRenderTexturePool* pPool = pUtil ? pUtil->GetTexturePool() : nullptr;
    float w = static_cast<float>(W), h = static_cast<float>(H);
    // Without a pool the loop does not run and the call fails, but the array and its count remain
    // for ReleaseSystemObjects.
    hr = pPool ? S_OK : E_FAIL;
    for (int i = 0; i < nSteps && pPool && _SUCCEEDED(hr); ++i) {
        // Adding 0.99 before truncating rounds up, so no side reaches zero. With f = 3, a side of
        // 1024 gives 342, then 114, then 38.
        w = static_cast<float>(static_cast<int>(w / static_cast<float>(f) + 0.99f));
        h = static_cast<float>(static_cast<int>(h / static_cast<float>(f) + 0.99f));
        // AllocateTexture reports through hr. The first failure stops the loop and leaves the
        // later entries null.
        pPool->AllocateTexture(&m_ppResizeWork[i], static_cast<uint32_t>(w), static_cast<uint32_t>(h), GPUFMT_A8R8G8B8,
                               true, 0, 0, &hr);
    }
    CSingleTextureUtil::Release();
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureLuminance::CreateDeviceResources()
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice) return E_FAIL;
    if (!m_pLuminanceTexture) return E_FAIL;
    HRESULT hr = m_pLuminanceTexture->InitializeDevice(pDevice);
    if (_FAILED(hr)) return hr;
    if (m_pLuminanceTexture->GetGPUTexture())
        m_pLuminanceTexture->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));

    // The mode is fixed here once per device. A device that can read render targets asynchronously
    // fences the copy with a query; otherwise occlusion queries count pixels when supported, and a
    // synchronous read is the last resort.
    if (pDevice->IsSupported_AsyncAccessRendertarget()) {
        m_eAnalyzeMode = TLANA_ASYNCREAD_QUERY;
        PFX_ASSERT(m_pGPUDevice->IsSupported_Query_Occlusion());
    } else {
        m_eAnalyzeMode = pDevice->IsSupported_Query_Occlusion() ? TLANA_ASYNCPIXELCOUNT : TLANA_SYNCREAD;
    }
    // Queries each mode needs: one per channel for pixel counting, one fence for the fenced read,
    // and none for the synchronous read.
    m_nProcChannels =
        m_eAnalyzeMode == TLANA_ASYNCPIXELCOUNT ? m_nChannels : (m_eAnalyzeMode == TLANA_ASYNCREAD_QUERY ? 1 : 0);
    for (int i = 0; i < m_nProcChannels && i < 4; ++i) {
        if (m_apGPUQueryOcclusion[i]) PFX_ASSERT(!m_apGPUQueryOcclusion[i]);
        hr = pDevice->CreateQueryOcclusion(&m_apGPUQueryOcclusion[i]);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
        if (!m_apGPUQueryOcclusion[i]) PFX_ASSERT(m_apGPUQueryOcclusion[i]);
    }
    // The system-memory surface takes the 1 x 1 texture's size and format, as GetRenderTargetData
    // in CopyToFeedbackSurface requires.
    if (m_eAnalyzeMode == TLANA_SYNCREAD || m_eAnalyzeMode == TLANA_ASYNCREAD_QUERY) {
        if (m_pGPUFeedbackSurface) PFX_ASSERT(!m_pGPUFeedbackSurface);
        if (!m_pLuminanceTexture) PFX_ASSERT(m_pLuminanceTexture);
        hr = pDevice->CreateSurface(m_pLuminanceTexture->GetWidth(), m_pLuminanceTexture->GetHeight(),
                                    m_pLuminanceTexture->GetFormat(), &m_pGPUFeedbackSurface, D3DPOOL_SYSTEMMEM);
        if (_FAILED(hr)) return hr;
    }
    // A fresh device starts with nothing pending, so the first BeginAnalyze is accepted.
    m_fLuminance = 0.0f;
    return S_OK;
}

HRESULT CTextureLuminance::IsReadyForBegin()
{
    // A negative luminance means the previous measurement has not been collected yet.
    if (!m_pGPUDevice || m_fLuminance < 0.0f) return E_UNEXPECTED;
    // The synchronous read uses no queries and completes inside BeginAnalyze, so it is always
    // ready.
    if (!m_nProcChannels) return S_OK;
    if (GetAnalyzeMode() != TLANA_ASYNCREAD_QUERY && GetAnalyzeMode() != TLANA_ASYNCPIXELCOUNT)
        PFX_ASSERT(GetAnalyzeMode() == TLANA_ASYNCREAD_QUERY || GetAnalyzeMode() == TLANA_ASYNCPIXELCOUNT);
    for (int i = 0; i < m_nProcChannels; ++i) {
        if (!m_apGPUQueryOcclusion[i]) return E_UNEXPECTED;
        const HRESULT hr = m_apGPUQueryOcclusion[i]->IsReadyForBegin();
        if (_FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTextureLuminance::BeginAnalyze(CRenderTexture* pSrcTexture, bool bSetDefaultSamplerStates)
{
    HRESULT hr = IsReadyForBegin();
    if (_FAILED(hr)) return hr;
    // A null source reuses m_pAnalyzeTexture, which after an earlier call is the last texture of
    // that reduction. No work texture is narrower than it, so the chain is skipped and only the
    // final resample runs.
    if (!pSrcTexture) pSrcTexture = m_pAnalyzeTexture;
    if (!pSrcTexture) {
        // Nothing to measure (no source was ever given): refused, nothing pending.
        PFX_ASSERT(pSrcTexture);
        return E_INVALIDARG;
    }
    const float fLastLuminance = m_fLuminance;
    // Marked pending before any GPU work, so IsReadyForBegin refuses an overlapping start.
    m_fLuminance = -1.0f;
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CSingleTextureUtil::Release();
    if (bSetDefaultSamplerStates && pUtil) pUtil->SetDefaultSamplerStates(1, D3DTEXF_LINEAR, -1);
    m_pGPUDevice->SetSRGBWriteEnable(FALSE);
    m_pGPUDevice->SetSRGBWriteMode(0);
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    hr = ReduceSourceTexture(pSrcTexture);
    if (_SUCCEEDED(hr)) hr = Analyze();
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    // A measurement that could not be started is not left pending: it would refuse every later begin.
    if (_FAILED(hr)) m_fLuminance = fLastLuminance;
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureLuminance::ResampleInto(CRenderTexture* pSrc, CRenderTexture* pDst)
{
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CSingleTextureUtil::Release();
    if (!pUtil) return E_FAIL;
    // FXFMT_RGB_RGB is the identity encoding pair, so no encoding conversion is requested for any
    // step.
    return pUtil->Resample(pSrc, pDst, FXFMT_RGB_RGB, VECTORT4<float>(1.0f), 0, false, false, 0.0f, 0.0f, 1, 0.0f, 1.0f,
                           VECTORT4<float>(0.0f), nullptr);
}

HRESULT CTextureLuminance::ReduceSourceTexture(CRenderTexture* pSrcTexture)
{
    if (!pSrcTexture) PFX_ASSERT(pSrcTexture);
    CRenderTexture* pCurrent = pSrcTexture;
    for (int i = 0; i < m_nResizeWorks; ++i) {
        CRenderTexture* pDst = m_ppResizeWork[i];
        if (!pDst) {
            PFX_ASSERT(pDst);
            continue;
        }
        // A step runs only when its target is narrower than the current texture, so a source no
        // wider than a work texture skips that step.
        if (pDst->GetWidth() < pCurrent->GetWidth()) {
            const HRESULT hr = ResampleInto(pCurrent, pDst);
            // A failed step is asserted, but the chain still moves on to the next target.
            PFX_ASSERT(_SUCCEEDED(hr));
            pCurrent = pDst;
        }
    }
    // Analyze resamples this last texture into the 1 x 1 texture, and a later null source reuses
    // it.
    m_pAnalyzeTexture = pCurrent;
    return S_OK;
}

HRESULT CTextureLuminance::Analyze()
{
    // A local variable despite its member-style name; in the fenced mode, query 0 serves as the
    // fence.
    IGPUQueryOcclusion* m_pGPUQueryFence = m_apGPUQueryOcclusion[0];
    HRESULT hr;
    if (m_eAnalyzeMode == TLANA_ASYNCREAD_QUERY) {
        if (!m_pGPUQueryFence) PFX_ASSERT(m_pGPUQueryFence);
        if (m_pGPUQueryFence) {
            PFX_ASSERT(_SUCCEEDED(m_pGPUQueryFence->IsReadyForBegin()));
            // The fence begins before the final resample and ends after the copy, so its
            // completion covers both.
            hr = m_pGPUQueryFence->Begin();
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    }
    hr = ResampleInto(m_pAnalyzeTexture, m_pLuminanceTexture);
    PFX_ASSERT(_SUCCEEDED(hr));
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    switch (m_eAnalyzeMode) {
    case TLANA_ASYNCREAD_QUERY:
        if (!m_pGPUQueryFence) return E_FAIL;
        PFX_ASSERT(_SUCCEEDED(m_pGPUQueryFence->IsReadyForEnd()));
        CopyToFeedbackSurface();
        // Ending the fence queues it after the copy; UpdateResult waits on it before locking the
        // surface.
        hr = m_pGPUQueryFence->End();
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
        return S_OK;
    case TLANA_SYNCREAD:
        // The synchronous mode copies and reads at once, so the measurement completes before
        // BeginAnalyze returns.
        hr = CopyToFeedbackSurface();
        if (_SUCCEEDED(hr)) hr = ReadFeedbackSurface();
        PFX_ASSERT(_SUCCEEDED(hr));
        return S_OK;
    case TLANA_ASYNCPIXELCOUNT: {
        CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
        CSingleTextureUtil::Release();
        if (!pUtil) return E_FAIL;
        // The per-channel pixel counts from these queries are read later, in
        // GetResult_UpdateInternalLuminance.
        return pUtil->AnalyzeLuminance(m_pLuminanceTexture->GetGPUTexture(), m_apGPUQueryOcclusion, m_nChannels,
                                       nullptr);
    }
    default:
        return E_UNEXPECTED;
    }
}

HRESULT CTextureLuminance::CopyToFeedbackSurface()
{
    if (!m_pGPUFeedbackSurface) {
        PFX_ASSERT(m_pGPUFeedbackSurface);
        return E_FAIL;
    }
    IGPUSurface* pRenderSurface = m_pLuminanceTexture ? m_pLuminanceTexture->GetGPURenderSurface() : nullptr;
    IDirect3DDevice9* pD3DDevice = GetD3DDevice();
    if (!pRenderSurface || !pD3DDevice) return E_FAIL;
    const HRESULT hr =
        pD3DDevice->GetRenderTargetData(pRenderSurface->GetD3DSurface(), m_pGPUFeedbackSurface->GetD3DSurface());
    PFX_ASSERT(_SUCCEEDED(hr));
    return hr;
}

HRESULT CTextureLuminance::ReadFeedbackSurface()
{
    // With nothing pending, the stored result is kept and the surface is not read again.
    if (m_fLuminance >= 0.0f) return S_OK;
    if (!m_pGPUFeedbackSurface) {
        PFX_ASSERT(m_pGPUFeedbackSurface);
        return E_FAIL;
    }
    IDirect3DSurface9* pSurface = m_pGPUFeedbackSurface->GetD3DSurface();
    D3DLOCKED_RECT locked;
    // A surface still being drawn is locked again, for at most the wait of a query result.
    const unsigned long long start = IGPUBaseQuery::ReadResultClock();
    HRESULT hr;
    // D3DLOCK_DONOTWAIT makes LockRect return D3DERR_WASSTILLDRAWING instead of blocking. The loop
    // yields with Sleep(0) until the lock succeeds or the query timeout passes.
    while ((hr = pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_DONOTWAIT)) ==
           D3DERR_WASSTILLDRAWING) {
        if (IGPUBaseQuery::ReadResultClock() - start >= IGPUBaseQuery::GetResultTimeout()) {
            PFX_ERROR("CTextureLuminance::ReadFeedbackSurface(): the surface is still drawn after %u ms.\n",
                      static_cast<unsigned>(IGPUBaseQuery::GetResultTimeout()));
            // On timeout the measurement stays pending, so a later call can try again.
            return E_ABORT;
        }
        Sleep(0);
    }
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    const uint8_t* pBits = static_cast<const uint8_t*>(locked.pBits);
    // Only the first texel's four bytes are read, since the surface is 1 x 1.
    for (int i = 0; i < 4; ++i) m_aucFeedbackPixel[i] = pBits[i];
    pSurface->UnlockRect();
    UpdateLuminanceFromFeedback();
    return hr;
}

void CTextureLuminance::UpdateLuminanceFromFeedback()
{
    if (m_fLuminance >= 0.0f) return;
    // About 1/255, mapping a byte from 0..255 to 0..1.
    const float fScale = 0.003921569f;
    // Bytes are in B, G, R, A memory order, so red comes from byte 2. Example: bytes 64, 128, 255,
    // 255 give the color (1.0, 0.502, 0.251, 1.0).
    m_vColor = VECTORT4<float>(m_aucFeedbackPixel[2] * fScale, m_aucFeedbackPixel[1] * fScale,
                               m_aucFeedbackPixel[0] * fScale, m_aucFeedbackPixel[3] * fScale);
    // Luminance uses red, green and blue only; alpha does not affect it.
    m_fLuminance = GPUMath_Luminance(m_vColor.x, m_vColor.y, m_vColor.z);
}

HRESULT CTextureLuminance::UpdateResult(bool bFlush)
{
    if (m_fLuminance >= 0.0f) return S_OK;
    // The synchronous mode already completed inside Analyze, so there is nothing to wait for.
    if (m_eAnalyzeMode == TLANA_SYNCREAD) return S_OK;
    if (m_eAnalyzeMode != TLANA_ASYNCREAD_QUERY && m_eAnalyzeMode != TLANA_ASYNCPIXELCOUNT) {
        PFX_ASSERT(false);
        return S_OK;
    }
    if (!m_nProcChannels) PFX_ASSERT(m_nProcChannels);
    IGPUQueryOcclusion* m_pGPUQueryFence = m_apGPUQueryOcclusion[0];
    if (!m_pGPUQueryFence) PFX_ASSERT(m_pGPUQueryFence);
    IGPUQueryOcclusion* pLast = m_nProcChannels > 0 ? m_apGPUQueryOcclusion[m_nProcChannels - 1] : nullptr;
    if (!pLast) return E_UNEXPECTED;
    // The queries complete in issue order: the last one stands for all.
    const HRESULT hr = pLast->IsReady(bFlush);
    // S_FALSE while the GPU works, and any failure, is passed through unchanged and leaves the
    // measurement pending.
    if (hr != S_OK) return hr;
    if (m_eAnalyzeMode == TLANA_ASYNCREAD_QUERY) {
        // Only the fenced read completes here; pixel-count results are collected in
        // GetResult_UpdateInternalLuminance.
        const HRESULT hrRead = ReadFeedbackSurface();
        PFX_ASSERT(_SUCCEEDED(hrRead));
    }
    return S_OK;
}

void CTextureLuminance::GetResult_UpdateInternalLuminance(bool bFlush)
{
    if (m_fLuminance >= 0.0f) return;
    if (m_eAnalyzeMode == TLANA_SYNCREAD) {
        PFX_ASSERT(m_fLuminance >= 0.0f);
        return;
    }
    if (m_eAnalyzeMode == TLANA_ASYNCREAD_QUERY) {
        // Read before UpdateResult completed it: the bytes held so far.
        PFX_ASSERT(false);
        UpdateLuminanceFromFeedback();
        return;
    }
    if (!m_nProcChannels) PFX_ASSERT(m_nProcChannels);
    int32_t aiPixelCount[4] = {0, 0, 0, 0};
    // With no queries nothing can be read, so the measurement is not completed.
    bool bComplete = m_nProcChannels > 0;
    for (int i = 0; i < m_nProcChannels; ++i) {
        const HRESULT hr =
            m_apGPUQueryOcclusion[i] ? m_apGPUQueryOcclusion[i]->GetResult(&aiPixelCount[i], bFlush) : E_UNEXPECTED;
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            bComplete = false;
        }
        // Counts are clamped to 255 so each fits in a byte.
        aiPixelCount[i] = Min(aiPixelCount[i], 255);
    }
    // A count that could not be read (a query that never answered, a lost device) leaves the measurement
    // pending instead of completing it with a count of 0.
    if (!bComplete) return;
    // For one or two channels, the first count is grey in R, G and B and the second, if any, is
    // alpha. For three or four, the counts go to red, green, blue and alpha into the B, G, R
    // memory slots. Example: counts 40, 80, 300 clamp to 40, 80, 255 and give the color (0.157,
    // 0.314, 1.0).
    if (m_nChannels < 3) {
        m_aucFeedbackPixel[0] = m_aucFeedbackPixel[1] = m_aucFeedbackPixel[2] = static_cast<uint8_t>(aiPixelCount[0]);
        m_aucFeedbackPixel[3] = static_cast<uint8_t>(m_nChannels == 2 ? aiPixelCount[1] : 0);
    } else {
        m_aucFeedbackPixel[2] = static_cast<uint8_t>(aiPixelCount[0]);
        m_aucFeedbackPixel[1] = static_cast<uint8_t>(aiPixelCount[1]);
        m_aucFeedbackPixel[0] = static_cast<uint8_t>(aiPixelCount[2]);
        m_aucFeedbackPixel[3] = static_cast<uint8_t>(m_nChannels == 4 ? aiPixelCount[3] : 0);
    }
    UpdateLuminanceFromFeedback();
}

float CTextureLuminance::GetResultLuminance(bool bFlush)
{
    // Completes the measurement first if its data can be read; a result that is still pending
    // comes back as -1.
    GetResult_UpdateInternalLuminance(bFlush);
    return m_fLuminance;
}

const VECTORT4<float>& CTextureLuminance::GetResultColor(bool bFlush)
{
    // Uses the same completion as GetResultLuminance. While a measurement is pending, the color
    // returned is the last completed one.
    GetResult_UpdateInternalLuminance(bFlush);
    return m_vColor;
}

} // namespace PPFX
