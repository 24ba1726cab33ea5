// CRenderGlare: the object, its parameter record (validation and normalisation), its render textures and the
// trim-circle texture, the device life cycle, the views and the per-frame settings; and the shared holder of
// the glare and star libraries.
#include "gpu/gpurenderglare.h"

#include "PfxMemoryAllocator.h"
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpuglaredef.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gpurendertexturepool.h"
#include "gpu/gputextureutil.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace PPFX {

namespace {

// Default tangent of half the field of view; twice its arctangent gives a 45 degree field of view.
const float kTan22_5 = 0.41421357f; // tan 22.5 degrees
// Bit in m_uiFlags that turns on alternating placement flags for the render textures.
constexpr uint32_t kFlagTiled = 0x10000000;
// Placement flags or'ed into texture creation flags when tiling is on; neighbouring textures of an
// array get different ones.
constexpr uint32_t kTilePlaceEven = 0x2000000, kTilePlaceOdd = 0x1000000;
// Side length in texels of the A8 trim-circle texture used for ghosts.
constexpr int kTrimSize = 64;

// Indices into the four-entry mapping-luminance and mapping-factor arrays; their defaults are 64,
// 2048, 128 and 64 in this order.
enum { CLASS_OTHER = 0, CLASS_INT16 = 1, CLASS_INT10 = 2, CLASS_INT8 = 3 };

// Tests run from 16-bit integer to 10-bit to 8-bit, and the first match wins; every other format
// falls into CLASS_OTHER.
int FormatClass(EGPU_FORMAT eFormat)
{
    if (GPUFMT_Is16BitIntegerFormat(eFormat)) return CLASS_INT16;
    if (GPUFMT_Is10BitFormat(eFormat)) return CLASS_INT10;
    if (GPUFMT_Is8BitFormat(eFormat)) return CLASS_INT8;
    return CLASS_OTHER;
}

template <typename T>
void DeleteAndClear(T*& p)
{
    if (p) PFX_DELETE(p);
    p = nullptr;
}

} // namespace

// ---- the library holder ----------------------------------------------------------------------------------

__CGlare_GenerateStaticObjects* __CGlare_GenerateStaticObjects::ms_pStaticObject = nullptr;
// Number of live references; the libraries exist while it is above zero.
int __CGlare_GenerateStaticObjects::ms_nRefCount = 0;

// Builds the star library before the glare library, because glare entries copy stars from it.
__CGlare_GenerateStaticObjects::__CGlare_GenerateStaticObjects()
{
    CStarDef::CreateLibrary();
    CGlareDef::CreateLibrary();
}

// Tears down in reverse order of creation.
__CGlare_GenerateStaticObjects::~__CGlare_GenerateStaticObjects()
{
    CGlareDef::DestroyLibrary();
    CStarDef::DestroyLibrary();
}

// The first call creates the holder and with it both libraries; every later call only counts. If
// allocation fails it returns null without counting.
__CGlare_GenerateStaticObjects* __CGlare_GenerateStaticObjects::AddRef()
{
    if (!ms_pStaticObject) {
        ms_pStaticObject = PFX_NEW("__CGlare_GenerateStaticObjects") __CGlare_GenerateStaticObjects;
        if (!ms_pStaticObject) return nullptr;
    }
    ++ms_nRefCount;
    return ms_pStaticObject;
}

// Calls beyond the number of AddRef calls are ignored. The last release deletes the holder, which
// destroys both libraries.
void __CGlare_GenerateStaticObjects::Release()
{
    if (ms_nRefCount <= 0) return;
    if (--ms_nRefCount == 0) {
        PFX_DELETE(ms_pStaticObject);
        ms_pStaticObject = nullptr;
    }
}

// ---- construction ----------------------------------------------------------------------------------------

CRenderGlare* CRenderGlare::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    // Memory comes from the current allocator under the caller's file and line, and the object is
    // built in place; a failed allocation gives null.
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CRenderGlare), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CRenderGlare(pszInstanceName) : nullptr;
}

// Starts without a device. The library reference is taken before anything can read a glare
// definition and is held for the object's whole life.
CRenderGlare::CRenderGlare(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CRenderGlare", pszInstanceName);
    __CGlare_GenerateStaticObjects::AddRef();
    ResetMembers();
}

CRenderGlare::~CRenderGlare()
{
    // Everything is torn down before the library reference is dropped.
    UninitializeAll();
    PFX_ASSERT(__CGlare_GenerateStaticObjects::ms_pStaticObject);
    __CGlare_GenerateStaticObjects::Release();
}

// m_glareParam is reset before the frame formats below read its defaults, so they pick up the
// record's default values.
void CRenderGlare::ResetMembers()
{
    m_glareParamInit = RENDERGLARE_PARAM();
    m_glareParam = RENDERGLARE_PARAM();
    m_pGlareSource = nullptr;
    m_ppResizeWork = nullptr;
    m_nResizeWorks = 0;
    m_ppBloomGeneration = nullptr;
    m_pBloomLevelInfo = nullptr;
    m_pBloomResult = nullptr;
    m_pStarGeneration = nullptr;
    m_pStarResult = nullptr;
    m_pGhostGeneration = nullptr;
    m_pGPUTextureTrimCircle = nullptr;
    m_ppAfterimageGeneration = nullptr;
    m_pfViewLuminance = nullptr;
    m_pGlareResult = nullptr;
    m_pGlareResultUpsample = nullptr;
    m_nActiveBloomGaussianLevels = 0;
    m_pGlareDef = nullptr;
    m_uiActiveView = 0;
    m_eFrameSourceFormat = m_glareParam.m_eDefaultFrameSourceFormat;
    m_eFrameGlareFormat = m_glareParam.m_eDefaultFrameGlareFormat;
    m_eFrameOutputFormat = m_glareParam.m_eDefaultFrameOutputFormat;
    m_fLuminance = 1.0f;
    m_fIntensityScale = 1.0f;
    m_fBrightPassThreshold = 1.0f;
    m_eBrightPassType = 0;
    m_fBrightPassRemap = 1.0f;
    m_fAfterimageScale = 0.0f;
    m_fCameraRoll = 0.0f;
    m_fMaxMappingLuminance = 64.0f;
    m_fSourceScale = 1.0f;
    m_nBloomLevelOffset = 0;
    m_fBloomBaseWeight = 0.0f;
    m_fBloomLevelGain = 1.0f;
    m_fStarSoftness = 0.0f;
    m_eCompositeMode = 0;
    m_fCompositeA = 16.0f;
    m_fCompositeB = 1.0f;
    m_fGlareSizeFocalExponent = 0.5f;
    m_fBloomLevelScale = 1.0f;
    m_fStarScale = 1.0f;
    m_fBloomGain = 1.0f;
    m_fBloomFilterWeight = 0.01f;
    m_fStarMinWeight = 0.001f;
    m_fBloomScale = 1.0f;
    m_bSRGBGlareBuffers = false;
    m_fResultUpsampleBlendActive = 0.0f;
    // Same per-class defaults as GetDefaultMaxMappingLuminance and the mapping setters' fallbacks.
    const float afDefault[4] = {64.0f, 2048.0f, 128.0f, 64.0f};
    for (int i = 0; i < 4; ++i) {
        m_afMaxMappingLuminance[i] = afDefault[i];
        m_afMappingFactor[i] = 1.0f;
    }
    m_fTanHalfFov = kTan22_5;
    m_fFov = 2.0f * std::atan(kTan22_5);
    m_fOffsetX = m_fOffsetY = 0.0f;
    m_afVignetteParameter[0] = 1.0f;
    m_afVignetteParameter[1] = 0.05f;
    m_afVignetteOptics[0] = 1.0f;
    m_afVignetteOptics[1] = m_afVignetteOptics[2] = 0.0f;
    m_fVignetteDefaultFactor = 0.5f;
    m_bVignetteEnable = true;
    m_bVignetteSimulate = false;
}

// ---- parameters ------------------------------------------------------------------------------------------

HRESULT CRenderGlare::ValidateParam(const RENDERGLARE_PARAM& p)
{
    // Zero bloom levels means "choose automatically" and is filled in by NormalizeParam; a
    // negative star-streak count passes here and is raised to the maximum later.
    if (p.m_uiWidth < 16 || p.m_uiHeight < 16) return E_INVALIDARG;
    if (p.m_nBloomGaussianLevels != 0 && (p.m_nBloomGaussianLevels < 1 || p.m_nBloomGaussianLevels > 16))
        return E_INVALIDARG;
    if (p.m_nMaxStarStreaks > MAX_STAR_STREAKS) return E_INVALIDARG;
    if (p.m_bResizeWorks && (p.m_uiSourceWidth == 0 || p.m_uiSourceHeight == 0)) return E_INVALIDARG;
    // A resize factor below 2 never makes a step smaller.
    if (p.m_bResizeWorks && p.m_uiResizeFactor < 2) return E_INVALIDARG;
    return S_OK;
}

// Works on m_glareParam only; m_glareParamInit keeps the caller's values unchanged.
void CRenderGlare::NormalizeParam()
{
    RENDERGLARE_PARAM& p = m_glareParam;
    if (p.m_nBloomGaussianLevels <= 0) p.m_nBloomGaussianLevels = 8;
    if (p.m_nFullSizeBloomLevels <= 0) p.m_nFullSizeBloomLevels = 2;
    if (p.m_nMaxStarStreaks < 0) p.m_nMaxStarStreaks = MAX_STAR_STREAKS;
    p.m_nMaxStarStreaks = std::min(p.m_nMaxStarStreaks, MAX_STAR_STREAKS);
    // Caps the bloom levels so reduced levels do not shrink past the width. For example, width 256
    // with 2 full-size levels gives 8 - 1 + 2 - 1 = 8; width 128 with 1 full-size level gives 7 -
    // 1 + 1 - 1 = 6.
    const int L = static_cast<int>(std::log2(static_cast<float>(p.m_uiWidth))) - 1 + p.m_nFullSizeBloomLevels - 1;
    p.m_nBloomGaussianLevels = std::min(p.m_nBloomGaussianLevels, L);
    p.m_nViews = std::max(p.m_nViews, 1);
    p.m_fResultUpsampleBlend = std::min(std::max(p.m_fResultUpsampleBlend, 0.0f), 1.0f);
    // Example: source width 1920 gives a maximum of 960, so a 480-wide glare keeps its blend but a
    // 960-wide one has it forced to 0, and then no upsample texture is created.
    if (p.m_uiResultUpsampleMaxWidth == 0) p.m_uiResultUpsampleMaxWidth = p.m_uiSourceWidth / 2;
    if (p.m_uiWidth >= p.m_uiResultUpsampleMaxWidth) p.m_fResultUpsampleBlend = 0.0f;
}

HRESULT CRenderGlare::Initialize(const RENDERGLARE_PARAM& param)
{
    PFX_TRACE(1, "==== CRenderGlare::Initialize() ====\n");
    // Validation runs before anything is torn down, so a rejected record leaves the current
    // objects untouched.
    HRESULT hr = ValidateParam(param);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return E_INVALIDARG;
    }
    // The device is read before UninitializeAll tears the objects down, so ReinitializeDevice
    // targets the same device afterwards.
    IGPUDevice* pDevice = m_pGPUDevice;
    UninitializeAll();
    m_glareParam = param;
    m_glareParamInit = param;
    // Normalises m_glareParam and builds the device-independent objects; device resources follow
    // in ReinitializeDevice.
    hr = CreateSystemObjects();
    if (_FAILED(hr)) return hr;
    return ReinitializeDevice(pDevice);
}

HRESULT CRenderGlare::CreateSystemObjects()
{
    // Every size and count below relies on the normalised record, so this must run first.
    NormalizeParam();
    // -1 makes every created bloom level active.
    SetNumActiveBloomGaussianLevels(-1);
    m_fStarSoftness = m_glareParam.m_fStarSoftness;
    RENDERGLARE_PARAM& p = m_glareParam;
    IGPUDevice* pDevice = m_pGPUDevice ? m_pGPUDevice : CGPUResourceManage::GetStaticGPUDevice();

    // The glare format: the first of the list the device renders into and filters.
    if (p.m_eGlareFormat == GPUFMT_UNKNOWN) {
        // Candidates are in order of preference; SelectSupportedFormat returns the first one with
        // the capability mask, or half-float.
        static const EGPU_FORMAT aeCandidates[8] = {GPUFMT_A16B16G16R16F, GPUFMT_A16B16G16R16, GPUFMT_A2B10G10R10,
                                                    GPUFMT_A2R10G10B10,   GPUFMT_A8R8G8B8,     GPUFMT_A8B8G8R8,
                                                    GPUFMT_X8R8G8B8,      GPUFMT_X8B8G8R8};
        if (pDevice) {
            p.m_eGlareFormat =
                pDevice->SelectSupportedFormat(0x20001, EGPURT_TEXTURE, aeCandidates, 8, GPUFMT_A16B16G16R16F);
            // Repeats the same choice by hand and asserts that both answers agree.
            EGPU_FORMAT eTestGlareFormat = GPUFMT_A16B16G16R16F;
            for (EGPU_FORMAT eFormat : aeCandidates) {
                if (pDevice->GetFormatCapability(EGPURT_TEXTURE, eFormat) & 0x20001u) {
                    eTestGlareFormat = eFormat;
                    break;
                }
            }
            PFX_ASSERT(m_glareParam.m_eGlareFormat == eTestGlareFormat);
        } else {
            PFX_ASSERT(pDevice);
            p.m_eGlareFormat = GPUFMT_A16B16G16R16F;
        }
    }
    if (p.m_eGlareResultFormat == GPUFMT_UNKNOWN) p.m_eGlareResultFormat = p.m_eGlareFormat;

    if (p.m_bResizeWorks) {
        // Resize steps needed to go from source to glare size. Example: source 1920x1080, glare
        // 480x270, factor 2: r = max(481/1920, 271/1080) is about 0.2509, log r / log 0.5 is about
        // 1.995, which rounds up to 2 steps, so there is 1 work texture.
        const float r = std::max(static_cast<float>(p.m_uiWidth + 1) / static_cast<float>(p.m_uiSourceWidth),
                                 static_cast<float>(p.m_uiHeight + 1) / static_cast<float>(p.m_uiSourceHeight));
        const float fSteps = std::ceil(std::log(r) / std::log(1.0f / static_cast<float>(p.m_uiResizeFactor)));
        m_nResizeWorks = std::max(static_cast<int>(fSteps) - 1, 0);
    }

    // Object names are the instance name plus the member name.
    auto Name = [&](const char* pszMember) { return m_strName + pszMember; };
    const GPUString strSource = Name("::m_pGlareSource"), strResult = Name("::m_pGlareResult");
    m_pGlareSource = CRenderTextureArray::Create(__FILE__, __LINE__, strSource.GetBuffer());
    m_pGlareResult = CRenderTexture::Create(__FILE__, __LINE__, strResult.GetBuffer());
    if (p.m_fResultUpsampleBlend > 0.0f) {
        const GPUString strUpsample = Name("::m_pGlareResultUpsample");
        m_pGlareResultUpsample = CRenderTexture::Create(__FILE__, __LINE__, strUpsample.GetBuffer());
    }
    const int nLevels = p.m_nBloomGaussianLevels;
    m_ppBloomGeneration = PFX_NEW_ARRAY(CRenderTextureArray*, static_cast<uint32_t>(nLevels));
    m_pBloomLevelInfo = PFX_NEW_ARRAY(BLOOMLEVELINFO, static_cast<uint32_t>(nLevels));
    if (!m_pGlareSource || !m_pGlareResult || !m_ppBloomGeneration || !m_pBloomLevelInfo ||
        (p.m_fResultUpsampleBlend > 0.0f && !m_pGlareResultUpsample))
        return E_OUTOFMEMORY;
    for (int i = 0; i < nLevels; ++i) {
        char szMember[48];
        std::snprintf(szMember, sizeof(szMember), "::m_ppBloomGeneration[%d]", i);
        const GPUString strLevel = Name(szMember);
        m_ppBloomGeneration[i] = CRenderTextureArray::Create(__FILE__, __LINE__, strLevel.GetBuffer());
        if (!m_ppBloomGeneration[i]) return E_OUTOFMEMORY;
        m_pBloomLevelInfo[i] = BLOOMLEVELINFO{};
    }
    const GPUString strBloom = Name("::m_pBloomResult");
    m_pBloomResult = CRenderTexture::Create(__FILE__, __LINE__, strBloom.GetBuffer());
    if (!m_pBloomResult) return E_OUTOFMEMORY;

    // Bit 0 of the flags asks for power-of-two textures. F8 adds linear sampling for textures that
    // are read filtered.
    const uint32_t F = (p.m_uiFlags & 1u) ? static_cast<uint32_t>(RTF_POW2) : 0u;
    const uint32_t F8 = F | RTF_SAMPLER_LINEAR;
    const bool bTiled = (p.m_uiFlags & kFlagTiled) != 0;
    if (m_nResizeWorks > 0) {
        m_ppResizeWork = PFX_NEW_ARRAY(CRenderTexture*, static_cast<uint32_t>(m_nResizeWorks));
        if (!m_ppResizeWork) return E_OUTOFMEMORY;
        for (int i = 0; i < m_nResizeWorks; ++i) m_ppResizeWork[i] = nullptr;
        CTextureUtil* pTexUtil = CSingleTextureUtil::AddRef();
        CRenderTexturePool* pPool = pTexUtil ? pTexUtil->GetTexturePool() : nullptr;
        uint32_t w = p.m_uiSourceWidth, h = p.m_uiSourceHeight;
        for (int i = 0; i < m_nResizeWorks; ++i) {
            // Adding 0.99 rounds each division up; in the example above 1920x1080 becomes a
            // 960x540 work texture.
            w = static_cast<uint32_t>(static_cast<float>(w) / static_cast<float>(p.m_uiResizeFactor) + 0.99f);
            h = static_cast<uint32_t>(static_cast<float>(h) / static_cast<float>(p.m_uiResizeFactor) + 0.99f);
            const uint32_t uiPlace = bTiled ? ((i & 1) ? kTilePlaceEven : kTilePlaceOdd) : 0u;
            // Work textures come from the shared pool; ReleaseSystemObjects hands them back to it.
            if (pPool) pPool->AllocateTexture(&m_ppResizeWork[i], w, h, p.m_eGlareFormat, true, uiPlace, ~0u);
        }
        CSingleTextureUtil::Release();
    }
    if (p.m_nMaxStarStreaks > 0) {
        const GPUString strStar = Name("::m_pStarGeneration"), strStarResult = Name("::m_pStarResult");
        m_pStarGeneration = CRenderTextureArray::Create(__FILE__, __LINE__, strStar.GetBuffer());
        m_pStarResult = CRenderTexture::Create(__FILE__, __LINE__, strStarResult.GetBuffer());
        if (!m_pStarGeneration || !m_pStarResult) return E_OUTOFMEMORY;
    }
    if (p.m_bGhost) {
        const GPUString strGhost = Name("::m_pGhostGeneration");
        m_pGhostGeneration = CRenderTextureArray::Create(__FILE__, __LINE__, strGhost.GetBuffer());
        if (!m_pGhostGeneration) return E_OUTOFMEMORY;
    }
    if (p.m_bAfterimage) {
        m_ppAfterimageGeneration = PFX_NEW_ARRAY(CRenderTextureArray*, static_cast<uint32_t>(p.m_nViews));
        if (!m_ppAfterimageGeneration) return E_OUTOFMEMORY;
        for (int v = 0; v < p.m_nViews; ++v) {
            char szMember[48];
            std::snprintf(szMember, sizeof(szMember), "::m_pAfterimageGeneration[%d]", v);
            const GPUString strView = Name(szMember);
            m_ppAfterimageGeneration[v] = CRenderTextureArray::Create(__FILE__, __LINE__, strView.GetBuffer());
            if (!m_ppAfterimageGeneration[v]) return E_OUTOFMEMORY;
        }
    }
    m_pfViewLuminance = PFX_NEW_ARRAY(float, static_cast<uint32_t>(p.m_nViews));
    if (!m_pfViewLuminance) return E_OUTOFMEMORY;
    for (int v = 0; v < p.m_nViews; ++v) m_pfViewLuminance[v] = 1.0f;

    // The textures.
    auto ArrayParams = [&](int n, uint32_t w, uint32_t h, EGPU_FORMAT eFormat, uint32_t uiFirst, uint32_t uiRest) {
        std::vector<RENDERTEXTURE_INITPARAM> params(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            uint32_t uiFlags = i == 0 ? uiFirst : uiRest;
            if (bTiled) uiFlags |= (i & 1) ? kTilePlaceOdd : kTilePlaceEven;
            params[static_cast<size_t>(i)] =
                RENDERTEXTURE_INITPARAM(uiFlags, w, h, eFormat, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
        }
        return params;
    };
    const uint32_t W = p.m_uiWidth, H = p.m_uiHeight;
    HRESULT hr;
    {
        // The third glare-source texture exists only when the record's star softness is positive;
        // SetStarSoftness therefore refuses positive values when the record's softness is zero.
        const auto params = ArrayParams(m_fStarSoftness > 0.0f ? 3 : 2, W, H, p.m_eGlareFormat, F, F8);
        hr = m_pGlareSource->Initialize(static_cast<int>(params.size()), params.data(), GPUFMT_UNKNOWN, false, 0);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }
    hr = m_pGlareResult->Initialize(W, H, p.m_eGlareResultFormat, F);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    if (m_pGlareResultUpsample) {
        // Example: W=480, H=270 and a maximum of 960 give 960 by 960 / (480/270), which is 540.
        const uint32_t w = std::min(2 * W, p.m_uiResultUpsampleMaxWidth);
        const uint32_t h =
            static_cast<uint32_t>(static_cast<float>(w) / (static_cast<float>(W) / static_cast<float>(H)));
        hr = m_pGlareResultUpsample->Initialize(w, h, p.m_eGlareResultFormat, F);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }
    hr = m_pBloomResult->Initialize(W, H, p.m_eGlareResultFormat, F | (bTiled ? kTilePlaceOdd : 0u));
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    if (m_pStarResult) {
        hr = m_pStarResult->Initialize(W, H, p.m_eGlareResultFormat, F | (bTiled ? kTilePlaceOdd : 0u));
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }
    hr = CreateBloomLevels(F8);
    if (_FAILED(hr)) return hr;
    if (m_pStarGeneration) {
        // One texture for each star streak plus two more; CreateDeviceResources gives point
        // filtering to the streak textures and linear filtering to the last two.
        const int nStarTextures = p.m_nMaxStarStreaks + 2;
        PFX_ASSERT(nStarTextures <= s_nMaxStarTextures);
        const auto params = ArrayParams(nStarTextures, W, H, p.m_eGlareResultFormat, F8, F8);
        hr = m_pStarGeneration->Initialize(nStarTextures, params.data(), GPUFMT_UNKNOWN, false, 0);
        // A failure here, as with ghost and afterimage arrays below, is reported and asserted, but
        // creation continues.
        if (_FAILED(hr)) {
            PFX_ERROR("CRenderGlare::CreateSystemObjects(): m_pStarGeneration->Initialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    }
    if (m_pGhostGeneration) {
        const auto params = ArrayParams(2, W, H, p.m_eGlareResultFormat, F8, F8);
        hr = m_pGhostGeneration->Initialize(2, params.data(), GPUFMT_UNKNOWN, false, 0);
        if (_FAILED(hr)) {
            PFX_ERROR("CRenderGlare::CreateSystemObjects(): m_pGhostGeneration->Initialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    }
    if (m_ppAfterimageGeneration) {
        for (int v = 0; v < p.m_nViews; ++v) {
            const auto params = ArrayParams(2, W, H, p.m_eGlareResultFormat, F8, F8);
            // Two textures per view; FlipAfterimage alternates between them every frame.
            hr = m_ppAfterimageGeneration[v]->Initialize(2, params.data(), GPUFMT_UNKNOWN, false, 0);
            if (_FAILED(hr)) {
                PFX_ERROR("CRenderGlare::CreateSystemObjects(): m_ppAfterimageGeneration[%d]->Initialize() failed "
                          "(E:0x%x).\n",
                          v, static_cast<unsigned>(hr));
                PFX_ASSERT(_SUCCEEDED(hr));
            }
        }
    }

    // Restores the per-frame settings to the same defaults ResetMembers sets. The upsample blend
    // call must follow creation of the upsample texture, and view 0 exists because NormalizeParam
    // made m_nViews at least 1.
    SetFrameParameters(-1, -1, -1);
    SetCompositeParameters(0, 16.0f, 1.0f);
    SetGlareSizeFocalExponent(0.5f);
    SetBloomLevelScale(1.0f);
    SetStarScale(1.0f);
    SetBloomGain(1.0f);
    SetBloomFilterWeight(0.01f);
    SetStarMinWeight(0.001f);
    SetBloomScale(1.0f);
    SetBloomLevelGain(1.0f);
    SetSRGBGlareBuffers(false);
    SetGlareResultUpsampleBlend(-1.0f);
    SetMaxMappingLuminance_Other(0.0f);
    SetMaxMappingLuminance_Int16(0.0f);
    SetMaxMappingLuminance_Int10(0.0f);
    SetMaxMappingLuminance_Int8(0.0f);
    SetMappingFactor_Other(1.0f);
    SetMappingFactor_Int16(1.0f);
    SetMappingFactor_Int10(1.0f);
    SetMappingFactor_Int8(1.0f);
    SetActiveView(0);
    return S_OK;
}

// Full-size levels (k <= 0) keep the glare size and use two textures; each later level halves the
// size and adds a third, input texture. Example with 2 full-size levels and width 480: levels 0
// and 1 are 480 wide, level 2 is 240 and level 3 is 120, never below 3 texels.
HRESULT CRenderGlare::CreateBloomLevels(uint32_t uiFlags8)
{
    const RENDERGLARE_PARAM& p = m_glareParam;
    const bool bTiled = (p.m_uiFlags & kFlagTiled) != 0;
    for (int i = 0; i < p.m_nBloomGaussianLevels; ++i) {
        const int k = i - p.m_nFullSizeBloomLevels + 1;
        const float s = k > 0 ? std::ldexp(1.0f, -k) : 1.0f;
        int nTextures = k > 0 ? 3 : 2;
        const uint32_t w = std::max(static_cast<uint32_t>(static_cast<float>(p.m_uiWidth) * s + 0.99f), 3u);
        const uint32_t h = std::max(static_cast<uint32_t>(static_cast<float>(p.m_uiHeight) * s + 0.99f), 3u);
        // A reduced level gets a fourth, double-size upsample texture when it is the last level or
        // is at most 1/16 of the source width; with source width 1920, a 120-wide level qualifies.
        const bool bUpsample = k > 0 && (i == p.m_nBloomGaussianLevels - 1 || w <= p.m_uiSourceWidth / 16);
        if (bUpsample) nTextures = 4;
        RENDERTEXTURE_INITPARAM aParams[4];
        for (int t = 0; t < nTextures; ++t) {
            const uint32_t uiPlace = bTiled ? ((t & 1) ? kTilePlaceOdd : kTilePlaceEven) : 0u;
            const uint32_t m = t == 3 ? 2u : 1u;
            aParams[t] = RENDERTEXTURE_INITPARAM(uiFlags8 | uiPlace, w * m, h * m, p.m_eGlareFormat, 1,
                                                 GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
        }
        const HRESULT hr = m_ppBloomGeneration[i]->Initialize(nTextures, aParams, GPUFMT_UNKNOWN, false, 0);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
        BLOOMLEVELINFO& info = m_pBloomLevelInfo[i];
        info.m_nReduction = k;
        info.m_fScale = s;
        // 2^i times the scale: with 2 full-size levels this gives 1 and 2 for the full-size levels
        // and then stays at 2, since 8 x 0.25 = 2 at level 3.
        info.m_fSampleScale = std::ldexp(1.0f, i) * s;
        // Full-size levels read glare-source texture 1 directly; reduced levels read their own
        // texture 2.
        info.m_pLevelInput = k > 0 ? m_ppBloomGeneration[i]->RefTexture(2) : m_pGlareSource->RefTexture(1);
        info.m_pLevelSource = m_ppBloomGeneration[i]->RefTexture(0);
        info.m_pLevelWork = m_ppBloomGeneration[i]->RefTexture(1);
        info.m_pLevelUpsample = bUpsample ? m_ppBloomGeneration[i]->RefTexture(3) : nullptr;
        info.m_pReserved = nullptr;
    }
    return S_OK;
}

// ---- device resources ------------------------------------------------------------------------------------

HRESULT CRenderGlare::InitializeDevice(IGPUDevice* pGPUDevice)
{
    HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    // Without a device after the base call there is nothing to create yet, and that is not an
    // error.
    if (!m_pGPUDevice) return S_OK;
    return CreateDeviceResources();
}

// Needs the objects from CreateSystemObjects. Each step runs only while hr is still a success, so
// the first failure stops the rest.
HRESULT CRenderGlare::CreateDeviceResources()
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice) return E_FAIL;
    if (!m_pGlareSource || !m_pGlareResult || !m_pBloomResult || !m_ppBloomGeneration) return E_FAIL;
    HRESULT hr = m_pGlareSource->InitializeDevice(pDevice);
    if (_SUCCEEDED(hr)) hr = m_pGlareResult->InitializeDevice(pDevice);
    if (_SUCCEEDED(hr) && m_pGlareResultUpsample) hr = m_pGlareResultUpsample->InitializeDevice(pDevice);
    for (int i = 0; _SUCCEEDED(hr) && i < m_glareParam.m_nBloomGaussianLevels; ++i)
        hr = m_ppBloomGeneration[i]->InitializeDevice(pDevice);
    if (_SUCCEEDED(hr)) hr = m_pBloomResult->InitializeDevice(pDevice);
    if (_SUCCEEDED(hr) && m_pStarGeneration) {
        hr = m_pStarGeneration->InitializeDevice(pDevice);
        for (int i = 0; _SUCCEEDED(hr) && i < m_pStarGeneration->GetNumTextures(); ++i) {
            IGPUTexture* pTexture = m_pStarGeneration->GetGPUTexture(i);
            if (pTexture)
                pTexture->SetSamplerFilterMode(i < m_glareParam.m_nMaxStarStreaks ? EGPUSSF_FILTER_POINT
                                                                                  : EGPUSSF_FILTER_LINEAR);
        }
    }
    if (_SUCCEEDED(hr) && m_pStarResult) hr = m_pStarResult->InitializeDevice(pDevice);
    if (_SUCCEEDED(hr) && m_pGhostGeneration) {
        hr = m_pGhostGeneration->InitializeDevice(pDevice);
        for (int i = 0; _SUCCEEDED(hr) && i < m_pGhostGeneration->GetNumTextures(); ++i) {
            IGPUTexture* pTexture = m_pGhostGeneration->GetGPUTexture(i);
            // Ghost texture 0 clamps at its edges and texture 1 uses the border colour.
            if (pTexture) pTexture->SetSamplerAddressMode(i == 0 ? EGPUSSF_ADDRESS_CLAMP : EGPUSSF_ADDRESS_BORDER);
        }
    }
    for (int v = 0; _SUCCEEDED(hr) && m_ppAfterimageGeneration && v < m_glareParam.m_nViews; ++v)
        hr = m_ppAfterimageGeneration[v]->InitializeDevice(pDevice);
    if (_FAILED(hr)) return hr;

    // The trim circle is built once and kept until UninitializeDevice or ReleaseSystemObjects
    // releases it.
    if (m_glareParam.m_bGhost && !m_pGPUTextureTrimCircle) {
        hr = pDevice->CreateTexture(kTrimSize, kTrimSize, 1, 0, GPUFMT_A8, GPUMULTISAMPLE_NONE, 0,
                                    &m_pGPUTextureTrimCircle, 0);
        if (_FAILED(hr)) {
            PFX_ERROR("CRenderGlare::CreateDeviceResources(): m_pGPUDevice->CreateTexture(&m_pGPUTextureTrimCircle) "
                      "failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
            m_pGPUTextureTrimCircle = nullptr;
            return hr;
        }
        uint8_t* pBytes = PFX_NEW_ARRAY(uint8_t, kTrimSize * kTrimSize);
        if (!pBytes) return E_OUTOFMEMORY;
        const VECTORT2<float> vTexelSize(1.0f / kTrimSize, 1.0f / kTrimSize);
        const float fInner = 0.5f;
        for (int y = 0; y < kTrimSize; ++y)
            for (int x = 0; x < kTrimSize; ++x) {
                // Samples at texel centres; for example, x = 0 samples at 0.5/64 = 0.0078.
                const VECTORT2<float> vTexCoord((x + 0.5f) / kTrimSize, (y + 0.5f) / kTrimSize);
                VECTORT4<float> vTexel;
                GPUTexFill_TrimCircle(&vTexel, &vTexCoord, &vTexelSize, &fInner);
                const float a = std::min(std::max(vTexel.w, 0.0f), 1.0f);
                // Alpha is clamped to [0,1] and rounded to a byte; 0.5 gives 127.5 + 0.5 = 128.
                pBytes[y * kTrimSize + x] = static_cast<uint8_t>(a * 255.0f + 0.5f);
            }
        hr = m_pGPUTextureTrimCircle->WritePixels(pBytes, 0, 0, false);
        // The mode value 4 is passed through as given.
        m_pGPUTextureTrimCircle->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4));
        PFX_DELETE_ARRAY(pBytes);
        if (_FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CRenderGlare::UninitializeDevice()
{
    // Failures are only asserted, so every object still gets uninitialised.
    auto Uninit = [](CGPUResourceManage* pObject) {
        if (!pObject) return;
        const HRESULT hr = pObject->UninitializeDevice();
        if (_FAILED(hr)) PFX_ASSERT(_SUCCEEDED(hr));
    };
    Uninit(m_pGlareSource);
    Uninit(m_pBloomResult);
    Uninit(m_pGlareResult);
    Uninit(m_pGlareResultUpsample);
    for (int i = 0; m_ppBloomGeneration && i < m_glareParam.m_nBloomGaussianLevels; ++i) Uninit(m_ppBloomGeneration[i]);
    Uninit(m_pStarGeneration);
    Uninit(m_pStarResult);
    Uninit(m_pGhostGeneration);
    for (int v = 0; m_ppAfterimageGeneration && v < m_glareParam.m_nViews; ++v) Uninit(m_ppAfterimageGeneration[v]);
    // The trim circle is a device texture, so it goes with the device and is rebuilt by the next
    // CreateDeviceResources.
    if (m_pGPUTextureTrimCircle) m_pGPUTextureTrimCircle->Release();
    m_pGPUTextureTrimCircle = nullptr;
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CRenderGlare::CheckDeviceResources()
{
    HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    // Re-runs validation on the normalised record, then checks that every object the record asks
    // for exists and holds textures.
    if (_FAILED(ValidateParam(m_glareParam)) || !m_pGlareSource || !m_pBloomResult || !m_pGlareResult ||
        !m_ppBloomGeneration || !m_pBloomLevelInfo)
        return E_FAIL;
    if (m_glareParam.m_fResultUpsampleBlend > 0.0f && !m_pGlareResultUpsample) return E_FAIL;
    for (int i = 0; i < m_glareParam.m_nBloomGaussianLevels; ++i)
        if (!m_ppBloomGeneration[i] || m_ppBloomGeneration[i]->GetNumTextures() == 0) return E_FAIL;
    if (m_glareParam.m_nMaxStarStreaks > 0 &&
        (!m_pStarGeneration || !m_pStarResult || m_pStarGeneration->GetNumTextures() == 0))
        return E_FAIL;
    if (m_glareParam.m_bGhost && (!m_pGhostGeneration || m_pGhostGeneration->GetNumTextures() == 0)) return E_FAIL;
    if (m_glareParam.m_bAfterimage) {
        if (!m_ppAfterimageGeneration) return E_FAIL;
        for (int v = 0; v < m_glareParam.m_nViews; ++v)
            if (!m_ppAfterimageGeneration[v] || m_ppAfterimageGeneration[v]->GetNumTextures() == 0) return E_FAIL;
    }
    return S_OK;
}

// The loops read their counts from m_glareParam, so they must run before ResetMembers clears it.
HRESULT CRenderGlare::ReleaseSystemObjects()
{
    if (m_pGPUTextureTrimCircle) m_pGPUTextureTrimCircle->Release();
    m_pGPUTextureTrimCircle = nullptr;
    auto ReleaseObject = [](auto*& p) {
        if (p) p->Release();
        p = nullptr;
    };
    ReleaseObject(m_pBloomResult);
    ReleaseObject(m_pGlareResult);
    ReleaseObject(m_pGlareResultUpsample);
    ReleaseObject(m_pGlareSource);
    ReleaseObject(m_pStarGeneration);
    ReleaseObject(m_pStarResult);
    ReleaseObject(m_pGhostGeneration);
    if (m_ppAfterimageGeneration) {
        for (int v = 0; v < m_glareParam.m_nViews; ++v) ReleaseObject(m_ppAfterimageGeneration[v]);
        PFX_DELETE_ARRAY(m_ppAfterimageGeneration);
    }
    if (m_pfViewLuminance) PFX_DELETE_ARRAY(m_pfViewLuminance);
    if (m_ppBloomGeneration) {
        for (int i = 0; i < m_glareParam.m_nBloomGaussianLevels; ++i) ReleaseObject(m_ppBloomGeneration[i]);
        PFX_DELETE_ARRAY(m_ppBloomGeneration);
    }
    if (m_pBloomLevelInfo) PFX_DELETE_ARRAY(m_pBloomLevelInfo);
    if (m_ppResizeWork) {
        // GetInstance takes no reference, unlike the AddRef used when the work textures were
        // allocated.
        CTextureUtil* pTexUtil = CSingleTextureUtil::GetInstance();
        if (pTexUtil && pTexUtil->GetTexturePool())
            pTexUtil->GetTexturePool()->ReleaseTextures(m_nResizeWorks, m_ppResizeWork);
        PFX_DELETE_ARRAY(m_ppResizeWork);
    }
    // Returns the object to its newly built state, including a default parameter record.
    ResetMembers();
    return CGPUResourceManage::ReleaseSystemObjects();
}

HRESULT CRenderGlare::ClearTextures(const VECTORT4<float>* pColor)
{
    // hr ends up holding the result of the last clear that ran.
    HRESULT hr = S_OK;
    if (m_pStarResult) hr = m_pStarResult->Clear(pColor);
    if (m_pStarGeneration) hr = m_pStarGeneration->Clear(pColor, 1.0f, 0);
    if (m_pGhostGeneration) hr = m_pGhostGeneration->Clear(pColor, 1.0f, 0);
    PFX_ASSERT(m_pBloomResult);
    if (m_pBloomResult) hr = m_pBloomResult->Clear(pColor);
    for (int v = 0; m_ppAfterimageGeneration && v < m_glareParam.m_nViews; ++v)
        hr = m_ppAfterimageGeneration[v]->Clear(pColor, 1.0f, 0);
    PFX_ASSERT(m_pGlareSource);
    if (m_pGlareSource) hr = m_pGlareSource->Clear(pColor, 1.0f, 0);
    PFX_ASSERT(m_pGlareResult);
    if (m_pGlareResult) hr = m_pGlareResult->Clear(pColor);
    if (m_pGlareResultUpsample) hr = m_pGlareResultUpsample->Clear(pColor);
    for (int i = 0; m_ppBloomGeneration && i < m_glareParam.m_nBloomGaussianLevels; ++i)
        hr = m_ppBloomGeneration[i]->Clear(pColor, 1.0f, 0);
    if (m_nResizeWorks > 0) {
        PFX_ASSERT(m_ppResizeWork);
        for (int i = 0; m_ppResizeWork && i < m_nResizeWorks; ++i) {
            PFX_ASSERT(m_ppResizeWork[i]);
            if (m_ppResizeWork[i]) hr = m_ppResizeWork[i]->Clear(pColor);
        }
    }
    return hr;
}

// ---- views -----------------------------------------------------------------------------------------------

HRESULT CRenderGlare::SetActiveView(uint32_t uiActiveView)
{
    // Out-of-range views are rejected and the active view is left unchanged.
    if (!(uiActiveView < GetNumViews())) {
        PFX_RUNTIME_ASSERT(uiActiveView < GetNumViews());
        return E_INVALIDARG;
    }
    m_uiActiveView = uiActiveView;
    return S_OK;
}

// -1 means the active view. Any other index outside the views falls back to the active view,
// including other negative values, which become large unsigned numbers (-2 becomes 0xFFFFFFFE).
uint32_t CRenderGlare::GetViewIndex(int viewID) const
{
    if (viewID == -1) return m_uiActiveView;
    if (!(static_cast<uint32_t>(viewID) < GetNumViews())) {
        PFX_RUNTIME_ASSERT((UINT)viewID < GetNumViews());
        return m_uiActiveView;
    }
    return static_cast<uint32_t>(viewID);
}

CRenderTexture* CRenderGlare::GetAfterimageTexture(int iTexture, int viewID) const
{
    if (!m_ppAfterimageGeneration) return nullptr;
    return m_ppAfterimageGeneration[GetViewIndex(viewID)]->GetTexture(iTexture);
}

// Toggles the view's afterimage pair between textures 0 and 1 and returns the new active index, or
// -1 when afterimages were not created.
int CRenderGlare::FlipAfterimage(int viewID)
{
    if (!m_ppAfterimageGeneration) return -1;
    CRenderTextureArray* pArray = m_ppAfterimageGeneration[GetViewIndex(viewID)];
    const int iNext = pArray->GetActiveTexture() == 0 ? 1 : 0;
    pArray->SetActiveTexture(static_cast<uint32_t>(iNext));
    return iNext;
}

HRESULT CRenderGlare::SetViewLuminance(float fLuminance, int viewID)
{
    // The array exists only after CreateSystemObjects.
    if (!m_pfViewLuminance) return E_UNEXPECTED;
    m_pfViewLuminance[GetViewIndex(viewID)] = fLuminance;
    return S_OK;
}

float CRenderGlare::GetViewLuminance(int viewID) const
{
    // Before creation every view reads as luminance 1.
    return m_pfViewLuminance ? m_pfViewLuminance[GetViewIndex(viewID)] : 1.0f;
}

// ---- setters ---------------------------------------------------------------------------------------------

HRESULT CRenderGlare::SetFrameParameters(int eSourceFormat, int eGlareFormat, int eOutputFormat)
{
    // -1 for any format picks the record's default for that slot.
    m_eFrameSourceFormat = eSourceFormat == -1 ? m_glareParam.m_eDefaultFrameSourceFormat : eSourceFormat;
    m_eFrameGlareFormat = eGlareFormat == -1 ? m_glareParam.m_eDefaultFrameGlareFormat : eGlareFormat;
    m_eFrameOutputFormat = eOutputFormat == -1 ? m_glareParam.m_eDefaultFrameOutputFormat : eOutputFormat;
    return S_OK;
}

HRESULT CRenderGlare::SetNumActiveBloomGaussianLevels(int n)
{
    const int nLevels = m_glareParam.m_nBloomGaussianLevels;
    // Example with 8 levels: 5 gives 5, while 0, -1 or 9 give all 8.
    m_nActiveBloomGaussianLevels = n > 0 && n <= nLevels ? n : nLevels;
    return S_OK;
}

HRESULT CRenderGlare::SetStarSoftness(float f)
{
    const float fRecord = m_glareParam.m_fStarSoftness;
    // Example with a record value of 0.3: 0.5 is stored as 0.5, while 0 or a negative value
    // restores 0.3. With a record value of 0 nothing positive is accepted and S_FALSE is returned.
    m_fStarSoftness = f > 0.0f && fRecord > 0.0f ? f : fRecord;
    return fRecord <= 0.0f ? S_FALSE : S_OK;
}

HRESULT CRenderGlare::SetCompositeParameters(int eMode, float a, float b)
{
    m_eCompositeMode = eMode;
    m_fCompositeA = a;
    m_fCompositeB = b;
    return S_OK;
}

// Each generated setter stores its value without any range check.
#define PFX_GLARE_SETTER(name, member) \
    HRESULT CRenderGlare::name(float f) \
    { \
        member = f; \
        return S_OK; \
    }
PFX_GLARE_SETTER(SetGlareSizeFocalExponent, m_fGlareSizeFocalExponent)
PFX_GLARE_SETTER(SetBloomLevelScale, m_fBloomLevelScale)
PFX_GLARE_SETTER(SetStarScale, m_fStarScale)
PFX_GLARE_SETTER(SetBloomGain, m_fBloomGain)
PFX_GLARE_SETTER(SetBloomFilterWeight, m_fBloomFilterWeight)
PFX_GLARE_SETTER(SetStarMinWeight, m_fStarMinWeight)
PFX_GLARE_SETTER(SetBloomScale, m_fBloomScale)
PFX_GLARE_SETTER(SetBloomLevelGain, m_fBloomLevelGain)
PFX_GLARE_SETTER(SetAfterimageScale, m_fAfterimageScale)
#undef PFX_GLARE_SETTER

HRESULT CRenderGlare::SetSRGBGlareBuffers(bool b)
{
    m_bSRGBGlareBuffers = b;
    return S_OK;
}

HRESULT CRenderGlare::SetGlareResultUpsampleBlend(float f)
{
    if (!m_pGlareResultUpsample) {
        m_fResultUpsampleBlendActive = 0.0f;
        return S_FALSE;
    }
    // A negative value restores the record's blend; other values are capped at 1.
    m_fResultUpsampleBlendActive = f < 0.0f ? m_glareParam.m_fResultUpsampleBlend : std::min(f, 1.0f);
    return S_OK;
}

// Non-positive maximums fall back to the class default, and non-positive factors fall back to 1.
#define PFX_GLARE_MAPPING_SETTERS(suffix, index, fallback) \
    HRESULT CRenderGlare::SetMaxMappingLuminance_##suffix(float f) \
    { \
        m_afMaxMappingLuminance[index] = f <= 0.0f ? (fallback) : f; \
        return S_OK; \
    } \
    HRESULT CRenderGlare::SetMappingFactor_##suffix(float f) \
    { \
        m_afMappingFactor[index] = f <= 0.0f ? 1.0f : f; \
        return S_OK; \
    }
PFX_GLARE_MAPPING_SETTERS(Other, CLASS_OTHER, 64.0f)
PFX_GLARE_MAPPING_SETTERS(Int16, CLASS_INT16, 2048.0f)
PFX_GLARE_MAPPING_SETTERS(Int10, CLASS_INT10, 128.0f)
PFX_GLARE_MAPPING_SETTERS(Int8, CLASS_INT8, 64.0f)
#undef PFX_GLARE_MAPPING_SETTERS

float CRenderGlare::GetDefaultMaxMappingLuminance() const
{
    static const float afDefault[4] = {64.0f, 2048.0f, 128.0f, 64.0f};
    return afDefault[FormatClass(m_glareParam.m_eGlareFormat)];
}

// Precision mode always uses the 8-bit class values, whatever the glare format is.
float CRenderGlare::GetEffectiveMaxMappingLuminance() const
{
    if (m_glareParam.m_bPrecisionMode) return m_afMaxMappingLuminance[CLASS_INT8] * m_afMappingFactor[CLASS_INT8];
    const int c = FormatClass(m_glareParam.m_eGlareFormat);
    return m_afMaxMappingLuminance[c] * m_afMappingFactor[c];
}

HRESULT CRenderGlare::SetRenderScenePerspective(float fTanHalfFov, float fOffsetX, float fOffsetY)
{
    // A non-positive tangent falls back to tan 22.5 degrees, which gives a 45 degree field of
    // view.
    m_fTanHalfFov = fTanHalfFov <= 0.0f ? kTan22_5 : fTanHalfFov;
    m_fFov = 2.0f * std::atan(m_fTanHalfFov);
    m_fOffsetX = fOffsetX;
    m_fOffsetY = fOffsetY;
    return S_OK;
}

HRESULT CRenderGlare::SetVignetteParameters(float a, float b)
{
    m_afVignetteParameter[0] = a;
    m_afVignetteParameter[1] = b;
    return S_OK;
}

HRESULT CRenderGlare::SetVignetteOpticsParameters(float a, float b, float c)
{
    m_afVignetteOptics[0] = a;
    m_afVignetteOptics[1] = b;
    m_afVignetteOptics[2] = c;
    return S_OK;
}

HRESULT CRenderGlare::SetVignetteEnable(bool b)
{
    m_bVignetteEnable = b;
    return S_OK;
}

HRESULT CRenderGlare::SetVignetteSimulate(bool b)
{
    m_bVignetteSimulate = b;
    return S_OK;
}

VECTORT4<float> CRenderGlare::GetVignetteRect() const
{
    if (!m_bVignetteEnable) return VECTORT4<float>(0.0f);
    const float a = static_cast<float>(m_glareParam.m_uiWidth) / static_cast<float>(m_glareParam.m_uiHeight);
    const float p0 = m_afVignetteParameter[0], p1 = m_afVignetteParameter[1];
    // Simulation fixes the half-extent at 1; otherwise it blends the default tangent with the
    // scene's. With the defaults 1 and 0.05 and the default field of view, v is 0.4142.
    const float v = m_bVignetteSimulate ? 1.0f : p0 * ((1.0f - p1) * kTan22_5 + p1 * m_fTanHalfFov);
    const float ox = m_fOffsetX, oy = m_fOffsetY;
    // Example: 480x270 gives a = 1.7778; with v = 0.4142 and no offset the result is (-0.7364,
    // -0.4142, 0.7364, 0.4142). Offsets shift the rectangle by a share of its own half-size.
    return VECTORT4<float>(-v * a - ox * v * a, -v - oy * v, v * a - ox * v * a, v - oy * v);
}

CRenderTexture* CRenderGlare::GetGlareResultEffectiveTexture() const
{
    // The upsampled result is used only while its blend is active and the texture exists.
    return m_fResultUpsampleBlendActive > 0.0f && m_pGlareResultUpsample ? m_pGlareResultUpsample : m_pGlareResult;
}

} // namespace PPFX
