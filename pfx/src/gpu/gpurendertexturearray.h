// CRenderTextureArray: a numbered set of render textures used together (the pipeline's scene and work buffers,
// the glare's work buffers), with the depth-stencil buffers that go with them (one per multisample buffer
// mode), optional depth textures and, for textures with mip levels, a set of mip-generation work textures.
// One texture is the active one: operations on one texture take its id, -1 for the active one, or
// ALL_TEXTURES where they say so. Ids outside the array are refused (null, or E_INVALIDARG).
#pragma once

#include "gpu/gpurendertexture.h"

namespace PPFX {

class SOLLUNE_API CRenderTextureArray : public CGPUResourceManage {
public:
    static constexpr int ACTIVE_TEXTURE = -1;
    static constexpr int ALL_TEXTURES = 0x7fffffff;
    // Array flags.
    static constexpr uint32_t ARRAYF_SINGLESAMPLEDEPTHBUFFER = 0x10000; // the single-sample mode's own depth buffer
    static constexpr uint32_t ARRAYF_DEPTHTEXTURE = 0x20000;            // make depth textures
    // Depth format: the format of the device's own depth-stencil surface.
    static constexpr EGPU_FORMAT DEPTHFORMAT_DEVICE = static_cast<EGPU_FORMAT>(0x7fffffff);

    // Allocates and constructs through the library allocator; null when the allocation fails.
    static CRenderTextureArray* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CRenderTextureArray(const char* pszInstanceName = nullptr);
    ~CRenderTextureArray() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    // nTextures render textures from consecutive records (or from the first for all with bOneParam); a depth
    // format of GPUFMT_UNKNOWN makes no depth buffer, DEPTHFORMAT_DEVICE the device's own format.
    HRESULT Initialize(int nTextures, const RENDERTEXTURE_INITPARAM* pInitParams, EGPU_FORMAT eDepthFormat,
                       bool bOneParam, uint32_t uiArrayFlags);
    // nTextures textures of one record {uiFlags, uiWidth, uiHeight, eFormat, uiNumLevels, type, quality,
    // resolve format}.
    HRESULT InitializeWithParam(int nTextures, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                uint32_t uiFlags, uint32_t uiNumLevels, EGPU_FORMAT eDepthFormat, uint32_t uiArrayFlags,
                                EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                EGPU_FORMAT eResolveFormat);

    int GetNumTextures() const { return m_nTextures; }
    // The index an id stands for (-1: the active texture); -1 for an id outside the array.
    int ResolveTextureId(int id) const;
    CRenderTexture* RefTexture(int id) const;
    CRenderTexture* GetTexture(int id) const;
    IGPUTexture* GetGPUTexture(int id) const;
    IGPUSurface* GetGPURenderSurfaceLevel(int id, uint32_t uiLevel, int eMode) const;
    void SetActiveTexture(uint32_t uiActiveTexture);
    int GetActiveTexture() const { return static_cast<int>(m_uiActiveTexture); }
    int GetNumTexGenMipMap() const { return m_nTexGenMipMap; }
    CRenderTexture* GetTexGenMipMap(int i) const;
    uint32_t GetArrayFlags() const { return m_uiArrayFlags; }

    // Depth buffer of a mode (-1: the mode of the active texture), or of a texture's mode (negative: its
    // current one).
    IGPUSurface* GetGPUDepthBuffer(int eMode = -1) const;
    IGPUSurface* GetGPUDepthBuffer(int id, int eMode) const;
    IGPUSurface* GetTextureDepthBuffer(int id) const;
    IGPUTexture* GetDepthTexture(int id = -1) const;
    IGPUSurface* GetDepthTextureSurface(int eMode) const;
    HRESULT SetDepthMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode);
    EGPU_FORMAT GetDepthBufferFormat() const { return m_eDepthBufferFormat; }

    HRESULT SetViewportScale(float fScaleWidth, float fScaleHeight, float fScaleX, float fScaleY, int id);
    HRESULT SetViewportDepthRange(float fMinZ, float fMaxZ, int id);
    HRESULT SetMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode, int id);

    // Makes the texture active and binds it at render-target index uiIndex (0 to 3), with the array's depth
    // buffer of its mode when bWithDepth. E_ABORT without a device.
    HRESULT SetRenderTarget(int id, bool bWithDepth, uint32_t uiClearFlags, const VECTORT4<float>* pClearColor,
                            float fClearDepth, uint32_t uiClearStencil, uint32_t uiIndex, uint32_t uiBindFlags,
                            uint32_t uiDeviceFlags);
    // Clears every level of every texture in both modes (with the depth buffers that fit) and the
    // mip-generation textures; the active texture, render target 0 and the depth-stencil surface are put back.
    HRESULT Clear(const VECTORT4<float>* pColor, float fDepth, uint32_t uiStencil);
    // The sum of n (1 to 16) consecutive textures from idFirst, each weighing fWeightSum / n, into idDst in the
    // encoding pair eFormat (0 to 20).
    HRESULT BlendTextures(int idDst, int idFirst, int n, int eFormat, float fWeightSum, bool bSetSamplerStates);

private:
    void ResetMembers();
    void ReleaseDepthObjects();
    // A texture the depth-buffer decisions count (its record lacks RTF_ARRAY).
    bool IsDepthTexture(int i) const;

    uint32_t m_uiArrayFlags;
    int m_nTextures;
    int m_nTexGenMipMap;
    CRenderTexture** m_ppTexture;
    CRenderTexture** m_ppTexGenMipMap;
    EGPU_FORMAT m_eDepthFormat;
    EGPU_FORMAT m_eDepthBufferFormat;
    IGPUSurface* m_apGPUDepthBuffer[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    IGPUTexture* m_apGPUDepthTexture[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    IGPUSurface* m_apGPUDepthTextureSurface[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    uint32_t m_uiActiveTexture;
    EMULTISAMPLEBUFFERMODE m_eDepthMultisampleBufferMode;
};

} // namespace PPFX
