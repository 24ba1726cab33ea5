// CRenderTexturePool: hands out render textures of a requested size, format and flag set and records every
// texture it made, so that later shared requests for the same kind get the same texture while it lives.
// Sharing is by reference count: each holder of a texture holds one reference and returns it with
// ReleaseTextures; holders of one shared texture use it as scratch space at different times. The pool
// drives the device life cycle of the textures it made.
#pragma once

#include "gpu/gpurendertexture.h"

namespace PPFX {

struct CRenderTextureReference {
    bool m_bPoolOwned;                // made by the pool (true) or registered from outside (false)
    CRenderTexture* m_pRenderTexture; // a registered texture holds one reference of the pool
};

class SOLLUNE_API CRenderTexturePool : public CGPUResourceManage {
public:
    static CRenderTexturePool* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CRenderTexturePool(const char* pszInstanceName = nullptr);
    ~CRenderTexturePool() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    // Fills apTextures (n entries, may be null) with shared matches first and new textures for the rest; the
    // caller holds one reference of each. Returns the number of textures that had to be made. A texture
    // that cannot be allocated leaves its entry null; with phrResult the first creation failure is passed on
    // there (S_OK otherwise).
    int AllocateTextures(int nTextures, CRenderTexture** apTextures, uint32_t uiWidth, uint32_t uiHeight,
                         EGPU_FORMAT eFormat, bool bShared, uint32_t uiFlags, uint32_t uiFlagMask,
                         HRESULT* phrResult = nullptr);
    int AllocateTexture(CRenderTexture** ppTexture, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                        bool bShared, uint32_t uiFlags, uint32_t uiFlagMask, HRESULT* phrResult = nullptr);
    // Drops the callers' references; returns the number of textures destroyed. Entries the pool does not
    // hold change nothing.
    int ReleaseTextures(int nTextures, CRenderTexture* const* apTextures);
    int ReleaseTexture(CRenderTexture* pTexture);
    // Registers a texture made elsewhere (the pool adds a reference of its own).
    HRESULT AddTexture(CRenderTexture* pTexture, bool bFront);
    HRESULT ClearTextures(const VECTORT4<float>* pColor);

    static bool IsMatchingTexture(const CRenderTexture* pTexture, uint32_t uiWidth, uint32_t uiHeight,
                                  EGPU_FORMAT eFormat, uint32_t uiFlags, uint32_t uiFlagMask);
    int GetNumTextures() const { return m_listReference.size(); }
    const CRenderTextureReference* GetReference(int i) const { return m_listReference[i]; }

private:
    CTfxArray<CRenderTextureReference*> m_listReference;
};

} // namespace PPFX
