/*
 * Lifecycle of the render-to-texture interface. Two Initialize forms attach a render texture,
 * either one created on the pipeline's device or one given by the caller; Uninitialize and the
 * destructor drop it. Every path that replaces or drops the texture goes through
 * ReleaseRenderTexture. That method releases the held reference and clears the instance slot, and,
 * when given an error line, reports being called inside a post-effect scene of the context's
 * pipeline. The context pointer is stored by each Initialize after its context check and is kept
 * after Uninitialize.
 */
#include "PfxRenderToTexture.h"

#include "PfxContext.h"
#include "gpu/GPUFormat.h"
#include "gpu/gpurendertexture.h"
#include "ppfxposteffect.h"

namespace PPFX {

IPfxBaseRenderToTexture::IPfxBaseRenderToTexture() : m_pPfxContext(nullptr) {}

IPfxBaseRenderToTexture::~IPfxBaseRenderToTexture()
{
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::~IPfxBaseRenderToTexture() ====\n");
    ReleaseRenderTexture("IPfxBaseRenderToTexture::~IPfxBaseRenderToTexture(): IPfxBaseRenderToTexture::"
                         "Uninitialize() implicitly called while BeginPostEffectScene() and EndPostEffectScene().\n");
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::~IPfxBaseRenderToTexture() succeeded. ====\n");
}

void IPfxBaseRenderToTexture::ReleaseRenderTexture(const char* pszInsideSceneError)
{
    CRenderTexture* pRenderTexture = GetRenderTexture();
    if (!pRenderTexture) return;
    if (pszInsideSceneError) {
        // The scene check runs only when an error line is given, and it expects the context to
        // have a pipeline. A release inside Begin/EndPostEffectScene is reported and asserted but
        // still carried out.
        CPostEffect* pPostEffect = m_pPfxContext ? m_pPfxContext->GetPostEffect() : nullptr;
        PFX_ASSERT(pPostEffect);
        if (pPostEffect && pPostEffect->GetInBeginEnd()) {
            PFX_ERROR("%s", pszInsideSceneError);
            PFX_ASSERT(!pPostEffect->GetInBeginEnd());
        }
    }
    pRenderTexture->Release();
    // Clearing the slot keeps GetRenderTexture at null and IsAvailable at 0, and satisfies the
    // base destructor's assertion on m_pInstance.
    m_pInstance = nullptr;
}

HRESULT IPfxBaseRenderToTexture::Initialize(IPfxBaseContext* pPfxContext, uint32_t uiWidth, uint32_t uiHeight,
                                            uint32_t uiNumLevels, EGPU_FORMAT eFormat, int32_t iMultisampleSamples,
                                            int32_t iMultisampleQuality, EGPU_FORMAT eRenderSurfaceFormat,
                                            uint32_t /*uiUnused*/)
{
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Initialize() ====\n");
    if (!pPfxContext) {
        PFX_ASSERT(pPfxContext);
        return E_INVALIDARG;
    }
    // The old texture is dropped before the device is looked up. A missing device therefore leaves
    // the interface without a texture but with the new context recorded.
    ReleaseRenderTexture("IPfxBaseRenderToTexture::Initialize(): IPfxBaseRenderToTexture::Uninitialize() "
                         "implicitly called while BeginPostEffectScene() and EndPostEffectScene().\n");
    CRenderTexture* pRenderTexture = GetRenderTexture();
    PFX_ASSERT(!pRenderTexture);

    m_pPfxContext = pPfxContext;
    CPostEffect* pPostEffect = pPfxContext->GetPostEffect();
    IGPUDevice* pGPUDevice = pPostEffect ? pPostEffect->GetGPUDevice() : nullptr;
    if (!pGPUDevice) {
        PFX_ASSERT(pGPUDevice);
        return E_INVALIDARG;
    }
    pRenderTexture = CRenderTexture::Create(__FILE__, __LINE__, "IPfxBaseRenderToTexture");
    if (!pRenderTexture) {
        PFX_ERROR("IPfxBaseRenderToTexture::Initialize(): CRenderTexture::Create() failed (E:0x%x).\n",
                  static_cast<unsigned>(E_OUTOFMEMORY));
        return E_OUTOFMEMORY;
    }
    // Attached at once, so Uninitialize and the destructor reach it from this point.
    m_pInstance = pRenderTexture;

    EGPU_MULTISAMPLE eMultisampleType = GPUMULTISAMPLE_NONE;
    uint32_t uiMultisampleQuality = 0;
    GPUUTIL_GetMultisampleParameters(iMultisampleSamples, iMultisampleQuality, &eMultisampleType,
                                     &uiMultisampleQuality);
    HRESULT hr = pRenderTexture->Initialize(uiWidth, uiHeight, eFormat, 0, uiNumLevels, eMultisampleType,
                                            uiMultisampleQuality, eRenderSurfaceFormat);
    if (_FAILED(hr)) {
        PFX_ERROR("IPfxBaseRenderToTexture::Initialize(): pRenderTexture->Initialize() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    // This is a class-wide setting, called before device binding and not restored here. The
    // explicit Clear after binding does the clearing instead.
    CRenderTexture::SetClearOnCreate(false);
    hr = pRenderTexture->InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) {
        PFX_ERROR("IPfxBaseRenderToTexture::Initialize(): pRenderTexture->InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        // Uninitialize releases the just-created texture, so this failure leaves no texture
        // attached.
        Uninitialize();
        return hr;
    }
    pRenderTexture->Clear(nullptr);
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Initialize() succeeded. ====\n");
    return S_OK;
}

HRESULT IPfxBaseRenderToTexture::Initialize(IPfxBaseContext* pPfxContext, CRenderTexture* pRenderTexture)
{
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Initialize() ====\n");
    if (!pPfxContext) {
        PFX_ASSERT(pPfxContext);
        return E_INVALIDARG;
    }
    if (!pRenderTexture) {
        PFX_ASSERT(pRenderTexture);
        return E_INVALIDARG;
    }
    // The attaching form has no scene check: the release is passed a null error line.
    ReleaseRenderTexture(nullptr);
    PFX_ASSERT(!GetRenderTexture());
    m_pPfxContext = pPfxContext;
    m_pInstance = pRenderTexture;
    // The added reference is the one ReleaseRenderTexture later gives back; the caller keeps its
    // own.
    pRenderTexture->AddRef();
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Initialize() succeeded. ====\n");
    return S_OK;
}

HRESULT IPfxBaseRenderToTexture::Uninitialize()
{
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Uninitialize() ====\n");
    ReleaseRenderTexture("IPfxBaseRenderToTexture::Uninitialize(): Called while BeginPostEffectScene() and "
                         "EndPostEffectScene().\n");
    PFX_TRACE(1, "==== IPfxBaseRenderToTexture::Uninitialize() succeeded. ====\n");
    return S_OK;
}

IPfxRenderToTexture_Dx9* IPfxRenderToTexture::Instantiate()
{
    // The tracked new is noexcept, so a failed allocation yields null without running the
    // constructor. The new object starts with the base's single reference.
    return PFX_NEW("IPfxRenderToTexture::Instantiate()") IPfxRenderToTexture_Dx9();
}

IPfxRenderToTexture_Dx9* InstantiatePfxRenderToTexture()
{
    return IPfxRenderToTexture::Instantiate();
}

} // namespace PPFX
