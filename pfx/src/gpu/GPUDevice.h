// IGPUDevice: the one object through which the post-effects library calls Direct3D 9. It wraps the
// application's device (the device stays the application's; the wrapper holds a reference), keeps copies of
// what the device reports about itself, holds the surfaces and textures bound through it, wraps the
// device's default frame buffers and keeps the running total of the GPU bytes of the resources created
// through it.
//
// Life cycle: CreateDevice (initialises) -> use -> on device loss UninitializeDeviceBuffers, keeping the
// wrapper; after the Direct3D device was reset ResetDevice -> Release by the last holder.
//
// States: one virtual setter per Direct3D state writes through at once; the two state modes (render state
// mode, sampler state mode per sampler) pack the states the passes need and write only what changed since
// the last apply. The direct requests (SetColorWriteEnable ... SetSamplerAddress) are inert: they answer
// S_FALSE and touch nothing, so blending and sampling reach the device through the state modes only.
#pragma once

#include "gpu/GPUInterface.h"
#include "gpu/GPUTypes.h"

#include <ppfx/VectorT.h>

namespace PPFX {

class IGPUSurface;
class IGPUBaseTexture;
class IGPUTexture;
class IGPUQueryOcclusion;

// Record of the device initialisation. One process-wide copy serves all wrappers.
struct SOLLUNE_API GPUDEVICE_INITPARAM {
    uint32_t m_uiBackBufferWidth;  // 0: the device's viewport width at the first buffer initialisation
    uint32_t m_uiBackBufferHeight; // 0: likewise
    uint32_t m_uiReserved0;
    uint32_t m_uiReserved1;
    IDirect3DSurface9* m_pEffectiveBackBuffer; // kept alive by the caller; null: the device's render target 0

    GPUDEVICE_INITPARAM() { Clear(); }
    void Clear()
    {
        m_uiBackBufferWidth = 0;
        m_uiBackBufferHeight = 0;
        m_uiReserved0 = 0;
        m_uiReserved1 = 0;
        m_pEffectiveBackBuffer = nullptr;
    }
};

class SOLLUNE_API IGPUDevice : public IGPUInterface {
public:
    static constexpr uint32_t NUM_MRTS = 4;      // render-target slots
    static constexpr uint32_t NUM_SAMPLERS = 16; // texture slots

    IGPUDevice();
    ~IGPUDevice() override;

    // A new initialised wrapper with one reference, or null (the half-made wrapper is released).
    static IGPUDevice* CreateDevice(const GPUDEVICE_INITPARAM* pParam, IDirect3DDevice9* pD3DDevice);
    // The process-wide initialisation record.
    static const GPUDEVICE_INITPARAM& GetInitParam();

    HRESULT InitializeDevice(const GPUDEVICE_INITPARAM* pParam, IDirect3DDevice9* pD3DDevice);
    HRESULT InitializeDeviceBuffers();
    HRESULT UninitializeDeviceBuffers();
    HRESULT InitializeDevice_Caps();
    // The effective back buffer (word 4 of the record, else render target 0, else back buffer 0 of swap
    // chain 0) with a reference; with a null out-pointer it is released again.
    HRESULT GetD3DDeviceBackBuffer(IDirect3DSurface9** ppSurface);
    HRESULT GetD3DDeviceDepthStencilSurface(IDirect3DSurface9** ppSurface);

    // ---- virtual operations, in their fixed order ----
    virtual HRESULT IsSameDevice(IGPUDevice* pOther);
    virtual HRESULT TestCooperativeLevel();
    virtual HRESULT ResetDevice(const GPUDEVICE_INITPARAM* pParam);
    // Binds and holds a render target. A null target at index 0 binds back buffer 0 of the swap chain and
    // leaves entry 0 empty; the third word is ignored.
    virtual HRESULT SetRenderTarget(uint32_t uiRenderTargetIndex, IGPUSurface* pRenderTarget, uint32_t uiReserved = 0);
    virtual HRESULT SetDepthStencilSurface(IGPUSurface* pSurface);
    virtual HRESULT AcquireRenderTarget(uint32_t uiRenderTargetIndex, IGPUSurface** ppRenderTarget);
    virtual HRESULT AcquireDepthStencilSurface(IGPUSurface** ppDepthStencilSurface);
    virtual HRESULT GetBackBuffer(IGPUSurface** ppSurface);
    virtual HRESULT SetTexture(uint32_t uiSamplerIndex, IGPUBaseTexture* pTexture);
    virtual HRESULT GetTexture(uint32_t uiSamplerIndex, IGPUBaseTexture** ppTexture);
    virtual HRESULT SetViewport(const GPUVIEWPORT* pViewport);
    virtual HRESULT GetViewport(GPUVIEWPORT* pViewport);
    virtual HRESULT SetScissorRect(const RECT* pRect);
    virtual HRESULT SetScissorRectFromViewport(const GPUVIEWPORT* pViewport);
    virtual HRESULT SetRenderState_ColorWriteEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_ZWriteEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_ZEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_ZFunc(DWORD dwValue);
    virtual HRESULT SetRenderState_AlphaTestEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_AlphaFunc(DWORD dwFunc, float fReference);
    virtual HRESULT SetRenderState_AlphaBlendEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_BlendFunc(DWORD dwSource, DWORD dwDestination);
    virtual HRESULT SetRenderState_BlendFactor(float r, float g, float b, float a);
    virtual HRESULT SetRenderState_DitherEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_FogEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_Lighting(DWORD dwValue);
    virtual HRESULT SetRenderState_ScissorTestEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_StencilEnable(DWORD dwValue);
    virtual HRESULT SetRenderState_FillMode(DWORD dwValue);
    virtual HRESULT SetRenderState_ShadeMode(DWORD dwValue);
    virtual HRESULT SetRenderState_CullMode(DWORD dwValue);
    virtual HRESULT SetRenderState_SRGBWriteEnable(DWORD dwValue);
    virtual HRESULT SetSamplerState_Filter(uint32_t uiSampler, DWORD dwMin, DWORD dwMag, DWORD dwMip);
    virtual HRESULT SetSamplerState_Address(uint32_t uiSampler, DWORD dwU, DWORD dwV, DWORD dwW);
    virtual HRESULT SetSamplerState_BorderColor(uint32_t uiSampler, const VECTORT4<float>* pColor);
    virtual HRESULT ResetRenderStateModeCache();
    virtual HRESULT ResetSamplerStateModeCache(int iSamplerIndex);
    virtual HRESULT ApplyRenderStateMode(EGPU_RENDERSTATEMODE eStateMode, bool bUseCache);
    virtual HRESULT SetRenderStateMode(EGPU_RENDERSTATEMODE eStateMode);
    virtual EGPU_RENDERSTATEMODE GetRenderStateMode();
    virtual HRESULT SetBlendMode(int eBlendMode);
    virtual HRESULT SetColorMaskMode(int eColorMaskMode);
    virtual HRESULT SetSRGBWriteMode(int eSrgbWriteMode);
    virtual HRESULT SetScissorTestMode(int eScissorTestMode);
    virtual int GetBlendMode();
    virtual int GetColorMaskMode();
    virtual int GetSRGBWriteMode();
    virtual int GetScissorTestMode();
    virtual HRESULT SetStateModeParameters(const VECTORT4<float>* pBlendFactor);
    virtual HRESULT ApplySamplerStateMode(uint32_t uiSamplerIndex, EGPU_SAMPLERSTATEMODE eStateMode, bool bUseCache);
    virtual HRESULT Clear(DWORD dwFlags, D3DCOLOR color, float z, DWORD dwStencil);
    virtual HRESULT ClearWithColor(DWORD dwFlags, const VECTORT4<float>* pColor, float z, DWORD dwStencil);
    virtual HRESULT SetOptionFlag(bool bOption, DWORD dwOption);
    virtual HRESULT SetOffset2D(float x, float y);
    virtual HRESULT OnBeginScene();
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration);
    virtual HRESULT SetFVF(DWORD dwFVF);
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE ePrimitiveType, UINT uiMinVertexIndex, UINT uiNumVertices,
                                           UINT uiPrimitiveCount, const void* pIndexData, D3DFORMAT eIndexDataFormat,
                                           const void* pVertexStreamZeroData, UINT uiVertexStreamZeroStride);
    virtual HRESULT CreateTexture(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels, DWORD dwUsage,
                                  EGPU_FORMAT eFormat, EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                  IGPUTexture** ppTexture, DWORD dwPool);
    // The three further words go to the surface factory: creation flags, shared handle, a word not read.
    virtual HRESULT CreateRenderTarget(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                       EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                       IGPUSurface** ppSurface, DWORD dwCreateFlags = 0,
                                       HANDLE* pSharedHandle = nullptr, DWORD dwReserved = 0);
    virtual HRESULT CreateDepthStencilSurface(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                              EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                              IGPUSurface** ppSurface, DWORD dwCreateFlags = 0,
                                              HANDLE* pSharedHandle = nullptr, DWORD dwReserved = 0);
    virtual HRESULT CreateSurface(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat, IGPUSurface** ppSurface,
                                  DWORD dwPool);
    virtual HRESULT CreateQueryOcclusion(IGPUQueryOcclusion** ppQuery);
    virtual HRESULT CheckD3DDeviceFormat(DWORD dwD3DUsage, D3DRESOURCETYPE eD3DResourceType, D3DFORMAT eD3DCheckFormat);
    virtual HRESULT CheckD3DDepthStencilMatch(D3DFORMAT eD3DRenderTargetFormat, D3DFORMAT eD3DDepthStencilFormat);
    virtual HRESULT CheckDeviceFormatConversion(D3DFORMAT eSourceFormat, D3DFORMAT eTargetFormat);
    virtual HRESULT CheckDeviceMultiSampleType(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD* pdwQualityLevels);
    virtual HRESULT CheckDeviceMultiSampleQuality(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD dwQuality);
    // Capability mask of a format: render target 0x1, depth-stencil 0x2, sRGB read 0x10000, filtering
    // 0x20000, sRGB write 0x40000, post-pixel-shader blending 0x80000, texture 0x100000 (see the .cpp).
    virtual DWORD GetFormatCapability(EGPU_RESOURCETYPE eResourceType, EGPU_FORMAT eFormat);
    virtual HRESULT CheckMultiSample(D3DFORMAT eFormat, D3DMULTISAMPLE_TYPE eType, DWORD dwQuality);
    virtual HRESULT CheckDeviceFormat(DWORD dwUsage, EGPU_RESOURCETYPE eResourceType, EGPU_FORMAT eFormat);

    // ---- non-virtual operations ----
    // The first candidate whose capability mask holds every required bit, else the fallback.
    EGPU_FORMAT SelectSupportedFormat(DWORD dwRequired, EGPU_RESOURCETYPE eResourceType,
                                      const EGPU_FORMAT* peCandidates, int nCandidates, EGPU_FORMAT eFallback);
    HRESULT SetDepthBias(float fSlopeScale, float fBias);
    DWORD GetSupportedBorderAddressMode(DWORD dwFallback);
    DWORD GetSupportedMirrorAddressMode(DWORD dwFallback);
    // Inert direct requests: S_FALSE, nothing written.
    HRESULT SetColorWriteEnable(DWORD dwValue);
    HRESULT SetAlphaBlendEnable(DWORD dwValue);
    HRESULT SetBlendFunc(DWORD dwSource, DWORD dwDestination);
    HRESULT SetBlendFactor(float r, float g, float b, float a);
    HRESULT SetDitherEnable(DWORD dwValue);
    HRESULT SetScissorTestEnable(DWORD dwValue);
    HRESULT SetSRGBWriteEnable(DWORD dwValue);
    HRESULT SetSamplerFilter(uint32_t uiSampler, DWORD dwMin, DWORD dwMag, DWORD dwMip);
    HRESULT SetSamplerAddress(uint32_t uiSampler, DWORD dwU, DWORD dwV, DWORD dwW);

    // ---- accessors ----
    IDirect3DDevice9* GetD3DDevice() const { return m_pD3DDevice; }
    IDirect3D9* GetD3D() const { return m_pD3D; }
    const D3DCAPS9& GetD3DCaps() const { return m_D3DCaps; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParameters; }
    const GPUVIEWPORT& GetFullViewport() const { return m_FullViewport; }
    int32_t GetGPUAllocatedMemorySizeInBytes() const { return m_GPUAllocatedMemorySizeInBytes; }
    void SetGPUAllocatedMemorySizeInBytes(int32_t n) { m_GPUAllocatedMemorySizeInBytes = n; }
    void IncreaseGPUAllocatedMemorySizeInBytes(int32_t n);
    void DecreaseGPUAllocatedMemorySizeInBytes(int32_t n);
    // Current entries, no reference added; the caller keeps the index below NUM_MRTS.
    IGPUSurface* GetRenderTarget(uint32_t uiIndex) const { return m_apRenderTarget[uiIndex]; }
    IGPUSurface* GetDepthStencilSurface() const { return m_pDepthStencilSurface; }

    bool IsSupported_Texture_NonPow2Unconditional() const;
    bool IsSupported_Texture_NonPow2Conditional() const;
    bool IsSupported_Texture_NonPow2() const;
    bool IsSupported_TextureAddress_Border() const;
    bool IsSupported_TextureAddress_Mirror() const;
    bool IsSupported_TextureAddress_MirrorOnce() const;
    bool IsSupported_ShaderModel3() const;
    DWORD GetPixelShaderVersion() const;
    bool IsSupported_Texture_DirectoryRenderToSelfTexture() const { return m_bSupported_DirectoryRenderToSelfTexture; }
    bool IsSupported_Texture_FreeToRenderToSelfTexture() const { return m_bSupported_FreeToRenderToSelfTexture; }
    bool IsSupported_Texture_DirectoryFetchFromDepthTexture() const
    {
        return m_bSupported_DirectoryFetchFromDepthTexture;
    }
    bool IsSupported_DepthTexture() const { return m_bSupported_DepthTexture; }
    bool IsSupported_RestoreDeviceStates() const { return m_bSupported_RestoreDeviceStates; }
    bool IsSupported_Query_Occlusion() const { return m_bSupported_QueryOcclusion; }
    bool IsSupported_AsyncAccessRendertarget() const { return m_bSupported_AsyncAccessRendertarget; }

    bool GetOptionFlag() const { return m_bOptionFlag; }
    DWORD GetOptionFlagWord() const { return m_dwOptionFlag; }
    const VECTORT2<float>& GetOffset2D() const { return m_vOffset2D; }

private:
    IDirect3DDevice9* m_pD3DDevice;
    IDirect3D9* m_pD3D;
    D3DCAPS9 m_D3DCaps;
    D3DDISPLAYMODE m_D3DDisplayMode;
    D3DDEVICE_CREATION_PARAMETERS m_CreationParameters;
    IDirect3DSwapChain9* m_pSwapChain;
    D3DPRESENT_PARAMETERS m_PresentParameters;

public:
    bool m_bSupported_DirectoryRenderToSelfTexture;
    bool m_bSupported_FreeToRenderToSelfTexture;
    bool m_bSupported_DirectoryRenderToSelfMipmap;
    bool m_bSupported_DirectoryFetchFromDepthTexture;
    bool m_bSupported_DepthTexture;
    bool m_bSupported_RestoreDeviceStates;
    bool m_bSupported_AsyncAccessRendertarget;
    bool m_bSupported_QueryOcclusion;

private:
    IGPUSurface* m_apRenderTarget[NUM_MRTS];
    IGPUSurface* m_pDepthStencilSurface;
    IGPUBaseTexture* m_apTexture[NUM_SAMPLERS];
    GPUVIEWPORT m_FullViewport;
    IGPUSurface* m_pBackBuffer;
    IGPUSurface* m_pDefaultDepthStencil;
    int32_t m_GPUAllocatedMemorySizeInBytes;
    bool m_bOptionFlag;
    DWORD m_dwOptionFlag;
    VECTORT2<float> m_vOffset2D;
    EGPU_RENDERSTATEMODE m_eRenderStateModeCache;
    EGPU_RENDERSTATEMODE m_eRenderStateMode;
    VECTORT4<float> m_vBlendFactor;
    EGPU_SAMPLERSTATEMODE m_aeSamplerStateModeCache[16];
};

constexpr int GPU_MAX_RENDERTARGETS = IGPUDevice::NUM_MRTS;
constexpr int EFBA_NUM_COLOR_INDICES = GPU_MAX_RENDERTARGETS;
constexpr int GPU_MAX_SAMPLESLOTS = IGPUDevice::NUM_SAMPLERS; // slots of the sampler state mode cache

} // namespace PPFX
