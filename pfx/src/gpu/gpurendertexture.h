// CRenderTexture: the texture every pass renders into and samples from. One GPU texture with its mip levels,
// one render surface per level for each of the two multisample buffer modes (the texture's own level
// surface, or a separate surface when the texture is multisampled or rendered in another format), a
// viewport inside level 0 and the texture-coordinate transform of that viewport.
//
// The static half of the class is the process-wide render-target stack: which render texture and level is
// bound at each of the four render-target indexes, which depth texture belongs to the bound depth-stencil
// surface, the resolve of a separate render surface into its texture before the target is replaced, clears
// and the tiling brackets (one tile on Direct3D 9, so tiling is never begun by a binding there).
#pragma once

#include "gpu/GPUResourceManage.h"
#include "gpu/GPUTypes.h"

#include <ppfx/VectorT.h>

namespace PPFX {

class IGPUTexture;
class IGPUSurface;

// The creation record, eight 32-bit words.
struct SOLLUNE_API RENDERTEXTURE_INITPARAM {
    uint32_t m_uiFlags;
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    EGPU_FORMAT m_eFormat; // GPUFMT_UNKNOWN: not initialised
    uint32_t m_uiNumLevels;
    EGPU_MULTISAMPLE m_eMultisampleType;
    uint32_t m_uiMultisampleQuality;
    EGPU_FORMAT m_eRenderSurfaceFormat; // GPUFMT_UNKNOWN: the texture format

    RENDERTEXTURE_INITPARAM() { Set(0, 0, 0, GPUFMT_UNKNOWN, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN); }
    RENDERTEXTURE_INITPARAM(uint32_t uiFlags, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                            uint32_t uiNumLevels, EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                            EGPU_FORMAT eRenderSurfaceFormat)
    {
        Set(uiFlags, uiWidth, uiHeight, eFormat, uiNumLevels, eMultisampleType, uiMultisampleQuality,
            eRenderSurfaceFormat);
    }
    void Set(uint32_t uiFlags, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat, uint32_t uiNumLevels,
             EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality, EGPU_FORMAT eRenderSurfaceFormat)
    {
        m_uiFlags = uiFlags;
        m_uiWidth = uiWidth;
        m_uiHeight = uiHeight;
        m_eFormat = eFormat;
        m_uiNumLevels = uiNumLevels;
        m_eMultisampleType = eMultisampleType;
        m_uiMultisampleQuality = uiMultisampleQuality;
        m_eRenderSurfaceFormat = eRenderSurfaceFormat;
    }
};

// Creation flags of the record.
enum ERENDERTEXTUREFLAG : uint32_t {
    RTF_POW2 = 0x1,                  // keep a power-of-two size even where other sizes are supported
    RTF_SEPARATERENDERSURFACE = 0x2, // the automatic mode always renders into separate surfaces
    RTF_SAMPLER_BORDERLINEAR = 0x4,  // default sampler state mode 4
    RTF_SAMPLER_LINEAR = 0x8,        // default sampler state mode 0
    RTF_SAMPLER_MIRRORLINEAR = 0x10, // default sampler state mode 8
    RTF_ARRAY = 0x40000,             // read by the render-texture array only
};

enum EMULTISAMPLEBUFFERMODE : int32_t {
    EMSBM_AUTOMULTISAMPLEBUFFER = 0,
    EMSBM_FORCESINGLESAMPLEBUFFER = 1,
    EMSBM_NUM_MULTISAMPLEBUFFERMODES = 2,
};

// Render-target index flags.
enum ERENDERTARGETIDFLAG : uint32_t {
    ERRTIDF_RT_0 = 1,
    ERRTIDF_RT_1 = 2,
    ERRTIDF_RT_2 = 4,
    ERRTIDF_RT_3 = 8,
    ERRTIDF_RT_ALL = 15,
    ERRTIDF_DS = 16,
    ERRTIDF_ALL = 31,
};

// Resolve flags: the resolved target stays current and a tiling in progress goes on.
enum ERESOLVEFLAG : uint32_t {
    ERESOLVEF_CONTINUETORENDER = 0x100000,
};

// Flags of CRenderTexture::SetRenderTarget.
enum ESETRENDERTARGETFLAG : uint32_t {
    ESRTF_BORDERFRAME = 0x1,   // keep a one-pixel frame when the device has no border addressing
    ESRTF_NORESOLVE = 0x2,     // do not resolve the previous texture of the index (unless tiling)
    ESRTF_NOBEGINTILING = 0x4, // do not begin tiling for a tiled level
};

// Filter of the resolve of multisampled surfaces.
enum EDOWNSAMPLEFILTER : int32_t {
    EDOWNSAMPLEFILTER_POINT = 0,
    EDOWNSAMPLEFILTER_LINEAR = 1,
};

struct PFX_TILERECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// How one render-surface level is cut into horizontal bands.
struct SOLLUNE_API RENDERTILE {
    uint32_t m_uiNumTiles;
    PFX_TILERECT* m_pTileRects; // counted array of the library allocator
    uint32_t m_uiMaxTileWidth;
    uint32_t m_uiMaxTileHeight;

    RENDERTILE() : m_uiNumTiles(0), m_pTileRects(nullptr), m_uiMaxTileWidth(0), m_uiMaxTileHeight(0) {}
    RENDERTILE(const RENDERTILE& other);
    RENDERTILE& operator=(const RENDERTILE&) = delete;
    ~RENDERTILE();
    // Room for n tiles, all {0, 0, 0, 0}; false when the memory cannot be had.
    bool Allocate(uint32_t uiNumTiles);
    void UpdateMaxTileSize();
};

class SOLLUNE_API CRenderTexture : public CGPUResourceManage {
public:
    static constexpr uint32_t NUM_RENDERTARGETS = 4;

    // Allocates and constructs through the library allocator; null when the allocation fails.
    static CRenderTexture* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CRenderTexture(const char* pszInstanceName = nullptr);
    ~CRenderTexture() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    HRESULT Initialize(const RENDERTEXTURE_INITPARAM& initParam);
    HRESULT Initialize(uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat, uint32_t uiFlags = 0,
                       uint32_t uiNumLevels = 1, EGPU_MULTISAMPLE eMultisampleType = GPUMULTISAMPLE_NONE,
                       uint32_t uiMultisampleQuality = 0, EGPU_FORMAT eRenderSurfaceFormat = GPUFMT_UNKNOWN);
    HRESULT CreateDeviceResources();

    HRESULT SetMultisampleBufferMode(EMULTISAMPLEBUFFERMODE eMode);
    EMULTISAMPLEBUFFERMODE GetMultisampleBufferMode() const { return m_eMultisampleBufferMode; }
    // A negative mode means the current one.
    EMULTISAMPLEBUFFERMODE ResolveMultisampleBufferMode(int eMode) const;

    // 0 means the record's size, a negative value keeps the field. E_NOTIMPL outside the texture,
    // E_UNEXPECTED while the texture is a current render texture.
    HRESULT SetViewport(int iWidth, int iHeight, int iX, int iY);
    HRESULT SetViewportScale(float fScaleWidth, float fScaleHeight, float fScaleX, float fScaleY);
    HRESULT SetViewportDepthRange(float fMinZ, float fMaxZ);

    uint32_t GetWidth() const { return static_cast<uint32_t>(m_uiViewportWidth); }
    uint32_t GetHeight() const { return static_cast<uint32_t>(m_uiViewportHeight); }
    uint32_t GetLevelWidth(uint32_t uiLevel) const;
    uint32_t GetLevelHeight(uint32_t uiLevel) const;
    uint32_t GetViewportX() const { return static_cast<uint32_t>(m_uiViewportX); }
    uint32_t GetViewportY() const { return static_cast<uint32_t>(m_uiViewportY); }
    uint32_t GetViewportX(uint32_t uiLevel) const;
    uint32_t GetViewportY(uint32_t uiLevel) const;
    float GetViewportMinZ() const { return m_fViewportMinZ; }
    float GetViewportMaxZ() const { return m_fViewportMaxZ; }
    float GetTexCoordU(float fX) const { return m_vTexelSize.x * fX + m_vTexCoordOffset.x; }
    float GetTexCoordV(float fY) const { return m_vTexelSize.y * fY + m_vTexCoordOffset.y; }
    float GetTexCoordUFromRatio(float fRatio) const { return GetTexCoordU(fRatio * static_cast<float>(GetWidth())); }
    float GetTexCoordVFromRatio(float fRatio) const { return GetTexCoordV(fRatio * static_cast<float>(GetHeight())); }
    EGPU_FORMAT GetFormat() const { return m_initParam.m_eFormat; }
    EGPU_FORMAT GetTextureFormat() const { return m_initParam.m_eFormat; }
    const RENDERTEXTURE_INITPARAM& RefInitParam() const { return m_initParam; }
    uint32_t GetGPUCreateFlags() const { return m_uiGPUCreateFlags; }
    uint32_t GetSizeFlags() const { return m_uiSizeFlags; }
    const VECTORT2<float>& RefTexelSize() const { return m_vTexelSize; }
    float GetTexelSizeU() const { return m_vTexelSize.x; }
    float GetTexelSizeV() const { return m_vTexelSize.y; }
    EGPU_FORMAT GetGPUFormat() const { return m_eGPUFormat; }
    uint32_t GetGPUWidth() const;
    uint32_t GetGPUHeight() const;
    uint32_t GetGPUNumLevels() const { return m_uiGPUNumLevels; }
    IGPUTexture* GetGPUTexture() const { return m_pGPUTexture; }
    IGPUSurface* GetGPUSurface() const { return m_pGPUSurface; }
    IGPUSurface* GetGPURenderSurface() const { return m_apGPURenderSurface[m_eMultisampleBufferMode]; }
    IGPUSurface* GetGPURenderSurfaceLevel(uint32_t uiLevel) const;
    IGPUSurface* GetGPURenderSurfaceLevelOfMode(uint32_t uiLevel, int eMode) const;
    IGPUSurface* GetGPUSurfaceLevel(uint32_t uiLevel) const;
    const GPUVIEWPORT* GetLevelViewport(uint32_t uiLevel) const;
    const RENDERTILE* GetRenderTile(uint32_t uiLevel, int eMode = -1) const;
    bool IsFilterable() const;
    bool IsInitialized() const { return m_initParam.m_eFormat != GPUFMT_UNKNOWN; }
    bool HasDeviceResources() const { return m_pGPUTexture && m_apGPURenderSurface[EMSBM_AUTOMULTISAMPLEBUFFER]; }

    void AddSharedRenderTexture(const CRenderTexture* pSharedRenderTexture);
    int GetSharedRenderTextureIndex(const CRenderTexture* pSharedRenderTexture) const;
    // Each becomes the other's partner.
    static void ShareRenderTexture(CRenderTexture* pA, CRenderTexture* pB);

    static uint32_t ConvertInitFlags(uint32_t uiInitFlags);
    static void SetDepthStencilFormats(EGPU_FORMAT eAutomatic, EGPU_FORMAT eSingleSample);
    static EGPU_FORMAT GetDepthStencilFormat(int eMode);
    static void SetClearOnCreate(bool bClear) { ms_bClearOnCreate = bClear; }
    static bool GetClearOnCreate() { return ms_bClearOnCreate; }
    static int32_t GetNumDeviceUsers() { return ms_nDeviceUsers; }

    // ---- render-target binding, resolves and tiling ----
    static CRenderTexture* GetCurrentRenderTexturePtr(uint32_t uiIndex);
    static uint32_t GetCurrentRenderTextureLevel(uint32_t uiIndex);
    static void SetCurrentRenderTexture(uint32_t uiIndex, CRenderTexture* pTexture, uint32_t uiLevel);
    static HRESULT ResetCurrentRenderTexture(int iIndex);
    static CRenderTexture* GetCurrentDepthStencilTexture() { return ms_pCurrentDepthTexture; }
    static void SetCurrentDepthStencilTexture(CRenderTexture* pDepthTexture)
    {
        ms_pCurrentDepthTexture = pDepthTexture;
    }
    static HRESULT ResetCurrentDepthStencilTexture();
    static HRESULT SetDepthStencilSurface(IGPUSurface* pSurface, CRenderTexture* pDepthTexture);

    HRESULT SetRenderTarget(uint32_t uiIndex, uint32_t uiFlags = 0, bool bSetViewport = true, uint32_t uiLevel = 0,
                            uint32_t uiDeviceFlags = 0);
    static HRESULT SetRenderTextures(int nTextures, CRenderTexture* const* apTextures, IGPUSurface* pDepthStencil,
                                     CRenderTexture* pDepthTexture, uint32_t uiClearFlags,
                                     const VECTORT4<float>* pClearColor, float fClearDepth, uint32_t uiClearStencil,
                                     uint32_t uiBindFlags, uint32_t uiDeviceFlags);
    static HRESULT SetRenderTextures(CRenderTexture* pTexture0, CRenderTexture* pTexture1, CRenderTexture* pTexture2,
                                     CRenderTexture* pTexture3, IGPUSurface* pDepthStencil,
                                     CRenderTexture* pDepthTexture, uint32_t uiClearFlags,
                                     const VECTORT4<float>* pClearColor, float fClearDepth, uint32_t uiClearStencil,
                                     uint32_t uiBindFlags, uint32_t uiDeviceFlags);
    static HRESULT SetRenderTexture(CRenderTexture* pTexture, IGPUSurface* pDepthStencil = nullptr,
                                    CRenderTexture* pDepthTexture = nullptr, uint32_t uiClearFlags = 0,
                                    const VECTORT4<float>* pClearColor = nullptr, float fClearDepth = 1.0f,
                                    uint32_t uiClearStencil = 0, uint32_t uiBindFlags = 0, uint32_t uiDeviceFlags = 0);

    static HRESULT ResolveCurrentRenderTextures(uint32_t uiIndexFlags, uint32_t uiResolveFlags);
    static HRESULT ResolveCurrentRenderTargets(uint32_t uiIndexFlags, uint32_t uiResolveFlags,
                                               uint32_t uiResolveDepthFlags, CRenderTexture* pDepthOwner,
                                               uint32_t uiClearFlags, float fClearDepth, uint32_t uiClearStencil,
                                               bool* pbResolved, bool* pbDepthResolved);
    // E_INVALIDARG for an index of 4 or more and E_FAIL without a device, before any slot is touched.
    static HRESULT ResolveCurrentRenderTarget(uint32_t uiIndex, uint32_t uiResolveFlags, uint32_t uiResolveDepthFlags,
                                              uint32_t uiClearFlags, float fClearDepth, uint32_t uiClearStencil,
                                              bool* pbResolved);
    static HRESULT ResolveCurrentDepthStencilTexture(uint32_t uiResolveDepthFlags, CRenderTexture* pDepthOwner,
                                                     float fClearDepth, uint32_t uiClearStencil, bool* pbResolved);
    HRESULT ResolveRenderTargetLevel(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiResolveFlags,
                                     uint32_t uiResolveDepthFlags, bool bSkipCheck, uint32_t uiClearFlags,
                                     float fClearDepth, uint32_t uiClearStencil, bool* pbResolved);
    HRESULT ResolveRenderTarget(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiResolveFlags,
                                uint32_t uiResolveDepthFlags, int iTile, bool bSkipCheck, bool* pbResolved);
    HRESULT ResolveDepthStencilTexture(uint32_t uiFlags, float fClearDepth, uint32_t uiClearStencil, bool* pbResolved);
    HRESULT ResolveDepthStencilTextureTile(uint32_t uiFlags, int iTile, float fClearDepth, uint32_t uiClearStencil,
                                           bool* pbResolved);

    static HRESULT BeginTiling(uint32_t uiFlags, const VECTORT4<float>* pClearColor, float fClearDepth,
                               uint32_t uiClearStencil);
    static HRESULT EndTiling(uint32_t uiClearFlags, float fClearDepth, uint32_t uiClearStencil, bool* pbResolved,
                             bool* pbDepthResolved);
    static bool IsInTiling() { return ms_bInTiling; }
    static void SetInTiling(bool bInTiling) { ms_bInTiling = bInTiling; }
    static EDOWNSAMPLEFILTER GetDownSampleFilter() { return ms_eDownSampleFilter; }
    static void SetDownSampleFilter(EDOWNSAMPLEFILTER eFilter) { ms_eDownSampleFilter = eFilter; }
    static bool HasStencil(EGPU_FORMAT eFormat);

    HRESULT Clear(const VECTORT4<float>* pColor);
    // Level -1: every level. E_ABORT without a device, E_INVALIDARG for a level out of range.
    HRESULT ClearLevel(const VECTORT4<float>* pColor, int iLevel);

    // Test support: the render-target stack and the statics of the class back to their state at load.
    static void ResetStatics();

protected:
    HRESULT CreateRenderSurface(int eMode, uint32_t uiLevel, uint32_t uiWidth, uint32_t uiHeight, EGPU_FORMAT eFormat,
                                EGPU_MULTISAMPLE eMultisampleType, uint32_t uiMultisampleQuality,
                                IGPUSurface** ppSurface);
    void ResetMembers(bool bRecord);
    uint32_t LevelValue(int32_t iValue, uint32_t uiLevel) const;
    void ReleaseDeviceResources();
    void UpdateTexCoordTransform();
    bool IsCurrentRenderTexture() const;
    static uint32_t CountCurrentRenderTextures(CRenderTexture** ppFirst);

    RENDERTEXTURE_INITPARAM m_initParam;
    uint32_t m_uiGPUCreateFlags;
    int32_t m_uiViewportWidth;
    int32_t m_uiViewportHeight;
    int32_t m_uiViewportX;
    int32_t m_uiViewportY;
    float m_fViewportMinZ;
    float m_fViewportMaxZ;
    uint32_t m_uiSizeFlags;
    EGPU_FORMAT m_eGPUFormat;
    GPUVIEWPORT* m_pLevelViewport;
    VECTORT2<float> m_vTexelSize;
    VECTORT2<float> m_vTexCoordOffset;
    uint32_t m_uiGPUNumLevels;
    EMULTISAMPLEBUFFERMODE m_eMultisampleBufferMode;
    IGPUTexture* m_pGPUTexture;
    IGPUSurface* m_pGPUSurface;
    IGPUSurface* m_apGPURenderSurface[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    IGPUSurface** m_ppGPUSurfaceLevel;
    IGPUSurface** m_appGPURenderSurfaceLevel[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    RENDERTILE** m_appRenderTile[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    CTfxArray<const CRenderTexture*> m_apSharedRenderTexture;

    static EGPU_FORMAT ms_aeDepthStencilFormat[EMSBM_NUM_MULTISAMPLEBUFFERMODES];
    static bool ms_bClearOnCreate;
    static int32_t ms_nDeviceUsers;
    static CRenderTexture* ms_apCurrentRenderTexture[NUM_RENDERTARGETS];
    static uint32_t ms_uiRenderTextureLevel[NUM_RENDERTARGETS];
    static CRenderTexture* ms_pCurrentDepthTexture;
    static bool ms_bInTiling;
    static uint32_t ms_uiNumTilingRenderTargets;
    static uint32_t ms_uiTilingFlags;
    static VECTORT4<float> ms_vTilingClearColor;
    static float ms_fTilingClearDepth;
    static uint32_t ms_uiTilingClearStencil;
    static EDOWNSAMPLEFILTER ms_eDownSampleFilter;
};

} // namespace PPFX
