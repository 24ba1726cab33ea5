// The render-to-texture interface: a render texture of the post-effect stages handed to its users as a
// reference-counted interface. The creating form makes a render texture of its own (size, levels, format,
// multisampling) on the device of the context's pipeline; the attaching form fronts a render texture the
// pipeline already owns (the context exposes the pipeline's render-scene texture so). Either way the
// interface holds one reference on its render texture until it is uninitialised or destroyed.
#pragma once

#include "PfxInterface.h"
#include "gpu/GPUTypes.h"

namespace PPFX {

class CRenderTexture;
class IPfxBaseContext;

class SOLLUNE_API IPfxBaseRenderToTexture : public IPfxInterface {
public:
    IPfxBaseRenderToTexture();
    ~IPfxBaseRenderToTexture() override;

    // Creating form: a new render texture of the given size, level count, format (the second format is that
    // of its render surface; 0 derives it) and multisampling request (sample count, quality), bound to the
    // device of the context's pipeline and cleared to transparent black. A held render texture is released
    // first. E_INVALIDARG without a context or without a device wrapper on its pipeline; the render
    // texture's code when it cannot be made (E_OUTOFMEMORY when it cannot be allocated).
    virtual HRESULT Initialize(IPfxBaseContext* pPfxContext, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiNumLevels,
                               EGPU_FORMAT eFormat, int32_t iMultisampleSamples, int32_t iMultisampleQuality,
                               EGPU_FORMAT eRenderSurfaceFormat, uint32_t uiUnused);
    // Releases the held render texture (reported when the pipeline is inside a post-effect scene); the
    // context stays.
    virtual HRESULT Uninitialize();
    // Attaching form: holds the given render texture (one reference added) after releasing a held one.
    // E_INVALIDARG, nothing changed, without a context or without a render texture.
    HRESULT Initialize(IPfxBaseContext* pPfxContext, CRenderTexture* pRenderTexture);

    CRenderTexture* GetRenderTexture() const { return static_cast<CRenderTexture*>(m_pInstance); }
    IPfxBaseContext* GetPfxContext() const { return m_pPfxContext; }

private:
    // Drops the held render texture; pszInsideSceneError is the error line written when that happens inside
    // a post-effect scene (null: no check).
    void ReleaseRenderTexture(const char* pszInsideSceneError);

    IPfxBaseContext* m_pPfxContext;
};

class SOLLUNE_API IPfxRenderToTexture_Dx9 : public IPfxBaseRenderToTexture {};

struct SOLLUNE_API IPfxRenderToTexture {
    // A new interface with one reference, no render texture and no context; null when it cannot be
    // allocated.
    static IPfxRenderToTexture_Dx9* Instantiate();
};

SOLLUNE_API IPfxRenderToTexture_Dx9* InstantiatePfxRenderToTexture();

} // namespace PPFX
