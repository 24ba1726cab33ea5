/*
 * Implements the context's lifetime around one library-wide pipeline. Initialize creates or reuses
 * s_pSinglePostEffect, initialises it, then wraps the pipeline's render-scene texture in a new
 * render-to-texture interface that is published in s_pPfxRenderSceneTexture. ReadyPostEffect lets
 * an operation through only while both statics are set. Device loss releases only the interface
 * and tells the pipeline, so the pipeline object stays for the next Initialize. The destructor
 * releases the interface, uninitialises and deletes the pipeline, and clears the pointers to it.
 */
#include "PfxContext.h"

#include "PfxRenderToTexture.h"
#include "gpu/GPUDevice.h"
#include "ppfxposteffect.h"

namespace PPFX {

// Shared by every context, so a second context sees and reuses the first one's pipeline and
// interface.
CPostEffect* IPfxBaseContext::s_pSinglePostEffect = nullptr;
IPfxBaseRenderToTexture* IPfxBaseContext::s_pPfxRenderSceneTexture = nullptr;

IPfxBaseContext::IPfxBaseContext() {}

IPfxBaseContext::~IPfxBaseContext()
{
    PFX_TRACE(1, "==== IPfxBaseContext::~IPfxBaseContext() ====\n");
    bool bSucceeded = true;
    if (CPostEffect* pPostEffect = GetPostEffect()) {
        // The interface was built over the pipeline's render-scene texture, so it is released
        // before the pipeline is uninitialised.
        ReleaseRenderSceneTexture();
        const HRESULT hr = pPostEffect->Uninitialize(nullptr);
        if (_FAILED(hr)) {
            PFX_ERROR("IPfxBaseContext::~IPfxBaseContext(): s_pSinglePostEffect->Uninitialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            bSucceeded = false;
        } else {
            PFX_TRACE(1, "IPfxBaseContext::~IPfxBaseContext(): s_pSinglePostEffect->Uninitialize() succeeded.\n");
        }
        // Deleted even when Uninitialize failed; the failure only drops the closing trace line.
        PFX_Delete(pPostEffect, gpCurrentMemoryAllocator);
        // Cleared only while it still points at this pipeline, so the next Initialize creates a
        // fresh one.
        if (s_pSinglePostEffect == pPostEffect) s_pSinglePostEffect = nullptr;
        m_pInstance = nullptr;
    }
    if (bSucceeded) PFX_TRACE(1, "==== IPfxBaseContext::~IPfxBaseContext() succeeded. ====\n");
}

void IPfxBaseContext::ReleaseRenderSceneTexture()
{
    if (!s_pPfxRenderSceneTexture) return;
    s_pPfxRenderSceneTexture->Release();
    s_pPfxRenderSceneTexture = nullptr;
}

int32_t IPfxBaseContext::IsAvailable()
{
    const CPostEffect* pPostEffect = GetPostEffect();
    if (!pPostEffect) return 0;
    // Checked before the in-scene state, so a reserved reset reports -2 even inside a scene.
    if (pPostEffect->IsDeviceResetReserved()) return -2;
    if (pPostEffect->GetInBeginEnd()) return 2;
    return 1;
}

CPostEffect* IPfxBaseContext::ReadyPostEffect(const char* pszOperation) const
{
    CPostEffect* pPostEffect = GetPostEffect();
    // After device loss the pipeline exists but the interface is null, so operations fail here
    // until Initialize runs again.
    if (pPostEffect && s_pPfxRenderSceneTexture) return pPostEffect;
    PFX_ERROR("IPfxBaseContext::%s(): Called before IPfxBaseContext::Initialize() succeeded.\n", pszOperation);
    return nullptr;
}

HRESULT IPfxBaseContext::Initialize(PFX_DEVICEPARAM* pDeviceParam, int iGlareQuality, int iDepthOfFieldQuality,
                                    uint32_t uiInitFlags, PFX_INITPARAM* pInitParam)
{
    PFX_MESSAGE("==== IPfxBaseContext::Initialize() ====\n");
    PFX_TRACE(1, "==== IPfxBaseContext::Initialize() ====\n");
    // A repeated Initialize drops the old interface; a new one is built below.
    if (s_pPfxRenderSceneTexture) {
        PFX_ASSERT(s_pSinglePostEffect);
        ReleaseRenderSceneTexture();
    }
    // After device loss or a failed Initialize, the same pipeline object is initialised again.
    if (!s_pSinglePostEffect) {
        s_pSinglePostEffect = PFX_NEW(nullptr) CPostEffect();
        if (!s_pSinglePostEffect) {
            PFX_ERROR("IPfxBaseContext::Initialize(): The pipeline cannot be allocated (E:0x%x).\n",
                      static_cast<unsigned>(E_OUTOFMEMORY));
            return E_OUTOFMEMORY;
        }
    }
    // Set before the pipeline's Initialize, so after a failure GetPostEffect is still non-null:
    // IsAvailable returns nonzero and the destructor still uninitialises and deletes it.
    m_pInstance = s_pSinglePostEffect;
    CPostEffect* pPostEffect = s_pSinglePostEffect;

    HRESULT hr = pPostEffect->Initialize(pDeviceParam, iGlareQuality, iDepthOfFieldQuality, uiInitFlags, pInitParam);
    if (_FAILED(hr)) {
        PFX_ERROR("IPfxBaseContext::Initialize(): s_pSinglePostEffect->Initialize() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }

    // Holds because the interface was released at the top and nothing has set it since.
    PFX_ASSERT(!s_pPfxRenderSceneTexture);
    IPfxBaseRenderToTexture* pRenderSceneTexture = InstantiatePfxRenderToTexture();
    if (!pRenderSceneTexture) {
        PFX_ERROR("IPfxBaseContext::Initialize(): The render-scene texture's interface cannot be allocated "
                  "(E:0x%x).\n",
                  static_cast<unsigned>(E_OUTOFMEMORY));
        return E_OUTOFMEMORY;
    }
    hr = pRenderSceneTexture->Initialize(this, pPostEffect->GetRenderSceneTexture());
    if (_FAILED(hr)) {
        PFX_ERROR("IPfxBaseContext::Initialize(): s_pPfxRenderSceneTexture->Initialize() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        // The static stays null while the pipeline stays initialised, so ReadyPostEffect keeps
        // refusing operations.
        pRenderSceneTexture->Release();
        return hr;
    }
    s_pPfxRenderSceneTexture = pRenderSceneTexture;

    const IGPUDevice* pGPUDevice = pPostEffect->GetGPUDevice();
    // Without a GPU device the report shows 0; for example 3145728 bytes prints 3072.00 KB / 3.00
    // MB.
    const int32_t iBytes = pGPUDevice ? pGPUDevice->GetGPUAllocatedMemorySizeInBytes() : 0;
    PFX_MESSAGE("GPU Resource used: %d bytes (%.2f KB / %.2f MB)\n", iBytes, iBytes / 1024.0, iBytes / 1024.0 / 1024.0);
    PFX_TRACE(1, "==== IPfxBaseContext::Initialize() succeeded. ====\n");
    PFX_MESSAGE("==== IPfxBaseContext::Initialize() succeeded. ====\n");
    return S_OK;
}

HRESULT IPfxContext_Dx9::OnLostDevice_Dx9()
{
    PFX_TRACE(1, "==== IPfxContext_Dx9::OnLostDevice_Dx9() ====\n");
    if (CPostEffect* pPostEffect = GetPostEffect()) {
        // Released even when OnLostDevice then fails, so operations are refused until the next
        // Initialize.
        ReleaseRenderSceneTexture();
        const HRESULT hr = pPostEffect->OnLostDevice();
        if (_FAILED(hr)) {
            PFX_ERROR("IPfxBaseContext::OnLostDevice_Dx9(): s_pSinglePostEffect->OnLostDevice() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        PFX_TRACE(1, "IPfxBaseContext::OnLostDevice_Dx9(): s_pSinglePostEffect->OnLostDevice() succeeded.\n");
    }
    PFX_TRACE(1, "==== IPfxContext_Dx9::OnLostDevice_Dx9() succeeded. ====\n");
    return S_OK;
}

IPfxContext_Dx9* IPfxContext::Instantiate()
{
    // No pipeline is created here; the first Initialize creates it.
    return PFX_NEW("IPfxContext::Instantiate()") IPfxContext_Dx9();
}

IPfxContext_Dx9* InstantiatePfxContext()
{
    return IPfxContext::Instantiate();
}

} // namespace PPFX
