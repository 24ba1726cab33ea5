// CDepthOfField: the aperture filter levels (sizes, shapes, tap counts, diameters, work textures, blend
// factors) and every texture the stage owns or borrows, with their device life cycle.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturepool.h"
#include "gpu/gputextureutil.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace PPFX {

namespace {

// Tap counts by shape and aperture level (-1: no such level).
const int s_aiApertureDiameterParam[EAPERTUREFM_NUM_EAPERTUREFILTERMETHODS][4] = {
    {3, 5, 9, 17}, {2, 3, 5, 9}, {3, 5, 9, 15}, {1, 2, 3, 4}, {3, 5, 9, 17}, {3, 5, 9, -1}, {3, 5, 9, -1}};

// The built-in level tables: (buffer size shift, aperture level); W marks preset 3's first aperture level.
constexpr int W = -2;
// Seven built-in level tables, one row per aperture level index, each entry holding a buffer size
// shift and an aperture level; a negative shift ends the table. BuildApertureFilterLevels only
// tests whether the shift differs from the previous entry and halves the level size once per
// change. Preset 0's shifts 0, 1, 2, 2 therefore give full, half, quarter and quarter size, the
// last one with the larger aperture level 2.
const int s_aaiLevelPreset[7][PFX_NUM_APERTURELEVELS][2] = {
    {{0, 0}, {1, 1}, {2, 1}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {1, 1}, {1, 2}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, W}, {0, 2}, {1, 2}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {-1, -1}, {-1, -1}, {-1, -1}},
};

// Post-upsample blur scale for size steps 0 to 3 from BuildApertureFilterLevels. Step 0 gives 0,
// which means no result blur and a result texture of the level's own size.
const float s_afResultBlurScale[4] = {0.0f, 0.5f, 0.75f, 1.0f};

// True for values from EAPERTUREFM_DISC to EAPERTUREFM_HEXAGON_FLAT inclusive, so the answer
// depends on the enumerators' declared order.
bool IsSupportedShape(int e)
{
    return e >= EAPERTUREFM_DISC && e <= EAPERTUREFM_HEXAGON_FLAT;
}

// Drops the caller's reference and nulls the pointer, so a second call on the same member does
// nothing.
void ReleaseTexture(CRenderTexture*& pTexture)
{
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

} // namespace

// ---- level records ------------------------------------------------------------------------------------------

DOFLEVEL_PARAM::DOFLEVEL_PARAM()
    : m_uiWidth(0), m_uiHeight(0), m_uiResultWidth(0), m_uiResultHeight(0), m_eApertureFilter(EAPERTUREFM_DISC),
      m_iApertureDiameterLevel(0), m_iApertureDiameterParam(0), m_iFilterDiameter(0), m_fFilterDiameter(0.0f),
      m_eResultBlur(EADDP_NONE), m_fResultBlurScale(0.0f), m_fCocToScreenRatio(0.0f),
      m_pSource(nullptr), m_apSourceMaskedBackground{nullptr, nullptr}, m_pSourceMaskedBackgroundOut(nullptr),
      m_nWorkTextures(0), m_apWork{}, m_nResultBlurWorks(0), m_apResultBlurWork{nullptr}, m_pResultSmall(nullptr),
      m_pResultLarge(nullptr), m_pResultMaskedBackgroundSmall(nullptr), m_pResultMaskedBackgroundLarge(nullptr),
      m_pResult(nullptr), m_pResultMaskedBackground(nullptr), m_vLevelBlendFactor(0.0f, 0.0f),
      m_vFrontLevelBlendFactor(0.0f, 0.0f), m_vShaderLevelBlendFactor(0.0f, 0.0f),
      m_vShaderFrontLevelBlendFactor(0.0f, 0.0f)
{}

// Only stores size, shape and blur choice; the diameters, work counts and texture pointers are
// derived later by SetupApertureFilter.
void DOFLEVEL_PARAM::Set(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiResultWidth, uint32_t uiResultHeight,
                         EAPERTUREFM eApertureFilter, int iApertureDiameterLevel, EADDP eResultBlur,
                         float fResultBlurScale)
{
    m_uiWidth = uiWidth;
    m_uiHeight = uiHeight;
    m_uiResultWidth = uiResultWidth;
    m_uiResultHeight = uiResultHeight;
    m_eApertureFilter = eApertureFilter;
    m_iApertureDiameterLevel = iApertureDiameterLevel;
    m_eResultBlur = eResultBlur;
    m_fResultBlurScale = fResultBlurScale;
}

// Looks up the tap count p for this shape and aperture level, then turns it into an integer and a
// float filter diameter by a per-shape rule. With p = 9, a disc gives 9 and 9.45, a gaussian gives
// 17 and 16.15, and a square gives 12.73 and 12. Hexagon R with p = 3 gives 2^4 = 16.
void DOFLEVEL_PARAM::SetupApertureDiameter()
{
    const int e = m_eApertureFilter;
    if (!(e < EAPERTUREFM_NUM_EAPERTUREFILTERMETHODS))
        PFX_ASSERT(m_eApertureFilter < EAPERTUREFM_NUM_EAPERTUREFILTERMETHODS);
    const bool bLevel = m_iApertureDiameterLevel >= 0 && m_iApertureDiameterLevel < 4;
    if (!bLevel) PFX_ASSERT(m_iApertureDiameterLevel >= 0 && m_iApertureDiameterLevel < 4);
    // Outside the tables nothing is read: the level keeps no taps.
    const int p = e >= 0 && e < EAPERTUREFM_NUM_EAPERTUREFILTERMETHODS && bLevel
        ? s_aiApertureDiameterParam[e][m_iApertureDiameterLevel]
        : 0;
    // A table cell of -1 is stored as is, unlike the out-of-range case, which stores 0.
    m_iApertureDiameterParam = p;
    switch (e) {
    case EAPERTUREFM_DISC:
        m_iFilterDiameter = p;
        m_fFilterDiameter = static_cast<float>(p) * 1.05f;
        break;
    case EAPERTUREFM_GAUSSIAN:
        m_iFilterDiameter = 2 * p - 1;
        m_fFilterDiameter = static_cast<float>(2 * p - 1) * 0.95f;
        break;
    case EAPERTUREFM_SQUARE_R:
        m_fFilterDiameter = static_cast<float>(p) * std::sqrt(2.0f);
        m_iFilterDiameter = static_cast<int>(m_fFilterDiameter);
        break;
    case EAPERTUREFM_HEXAGON_R:
        m_fFilterDiameter = std::pow(2.0f, static_cast<float>(p + 1));
        m_iFilterDiameter = static_cast<int>(m_fFilterDiameter);
        break;
    case EAPERTUREFM_HEXAGON_FLAT:
        m_fFilterDiameter = static_cast<float>(p);
        m_iFilterDiameter = p;
        break;
    // For the two DISC_2 shapes only the float diameter is set; m_iFilterDiameter keeps whatever
    // value it held before.
    case EAPERTUREFM_DISC_2_R2:
    case EAPERTUREFM_DISC_2_R3:
        if (e == EAPERTUREFM_DISC_2_R2) PFX_ASSERT(m_eApertureFilter != EAPERTUREFM_DISC_2_R2);
        else PFX_ASSERT(m_eApertureFilter != EAPERTUREFM_DISC_2_R3);
        m_fFilterDiameter = static_cast<float>(p) * std::sqrt(2.0f);
        break;
    default:
        PFX_ASSERT(IsSupportedShape(m_eApertureFilter));
        break;
    }
    // Post-upsample gaussian widens only the float diameter by the blur scale (0.5, 0.75 or 1.0).
    // A disc with p = 9 and scale 0.5 becomes 9.95, and the CoC ratio grows with it; the integer
    // diameter is unchanged.
    if (m_eResultBlur == EADDP_POSTUPSAMPLE_GAUSSIAN) m_fFilterDiameter += m_fResultBlurScale * 1.0f;
    else if (m_eResultBlur != EADDP_NONE) PFX_ASSERT(m_eResultBlur == EADDP_POSTUPSAMPLE_GAUSSIAN);
}

// Derives the level's diameter, its CoC to screen ratio and its work texture counts. It nulls
// every texture pointer without releasing it, so it must run before CreateSystemObjects allocates
// the level's textures, as BuildApertureFilterLevels does.
void DOFLEVEL_PARAM::SetupApertureFilter(uint32_t uiEdgeQualityFlags, bool bRenderToSelf)
{
    SetupApertureDiameter();
    // The ratio is the float diameter over the level height, e.g. 9.45 / 540 = 0.0175; a zero
    // height gives 0 instead of dividing by zero.
    m_fCocToScreenRatio = m_uiHeight ? m_fFilterDiameter / static_cast<float>(m_uiHeight) : 0.0f;
    m_pSource = nullptr;
    m_apSourceMaskedBackground[0] = m_apSourceMaskedBackground[1] = nullptr;
    m_pSourceMaskedBackgroundOut = nullptr;
    for (CRenderTexture*& p : m_apWork) p = nullptr;
    m_apResultBlurWork[0] = nullptr;
    m_pResultSmall = m_pResultLarge = m_pResultMaskedBackgroundSmall = m_pResultMaskedBackgroundLarge = nullptr;
    m_pResult = m_pResultMaskedBackground = nullptr;

    const int p = m_iApertureDiameterParam;
    int n = 0;
    bool bMore = false;
    // Work texture count per shape: n is the shape's base count and bMore adds one. A disc with p
    // = 17 needs 2 (1 when rendering to itself) plus 1, and hexagon R with p = 4 needs Min(3, 2) +
    // 1 = 3. A flat hexagon with p = 5 needs 4 with no extra.
    switch (m_eApertureFilter) {
    case EAPERTUREFM_DISC:
        n = p == 17 ? (bRenderToSelf ? 1 : 2) : 0;
        bMore = p >= 17;
        break;
    case EAPERTUREFM_GAUSSIAN:
        n = p >= 2 ? 1 : 0;
        bMore = true;
        break;
    case EAPERTUREFM_SQUARE_R:
        n = 1;
        bMore = true;
        break;
    case EAPERTUREFM_HEXAGON_R:
        n = Min(p - 1, 2);
        bMore = true;
        break;
    case EAPERTUREFM_HEXAGON_FLAT:
        n = p < 4 ? 0 : 4;
        bMore = p >= 9;
        break;
    case EAPERTUREFM_DISC_2_R2:
        n = 3;
        break;
    case EAPERTUREFM_DISC_2_R3:
        n = 4;
        break;
    default:
        break;
    }
    // Hexagon R with p = 0 gives Min(-1, 2) = -1; clamping keeps the count from going negative.
    if (n < 0) n = 0;
    // After this step every level has at least one work texture: bMore already guarantees n >= 1,
    // and otherwise a zero count becomes 1.
    if (bMore) ++n;
    else if (n == 0) n = 1;
    // Front blur without the background mask takes one more work texture.
    if ((uiEdgeQualityFlags & EDOFEDGEF_FRONTBLUR) && !(uiEdgeQualityFlags & EDOFEDGEF_BACKGROUNDMASK)) ++n;
    m_nWorkTextures = n;
    // Only the post-upsample gaussian needs a result-blur work texture, which CreateSystemObjects
    // allocates at the level's result size.
    if (m_eResultBlur == EADDP_POSTUPSAMPLE_GAUSSIAN) m_nResultBlurWorks = 1;
    else {
        if (m_eResultBlur != EADDP_NONE)
            PFX_ASSERT(m_eResultBlur == EADDP_NONE || m_eResultBlur == EADDP_POSTUPSAMPLE_GAUSSIAN);
        m_nResultBlurWorks = 0;
    }
}

// ---- the stage's set-up ----------------------------------------------------------------------------------------

HRESULT CDepthOfField::Initialize(CRenderTexture* pSourceFrameBuffer, const DEPTHOFFIELD_PARAM& param)
{
    // Parameters are checked before anything is torn down, so a rejected call leaves the current
    // setup in place.
    HRESULT hr = ValidateParameters(param, pSourceFrameBuffer);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // The device pointer is read before UninitializeAll, so the same device is handed to
    // ReinitializeDevice afterwards.
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    UninitializeAll();
    m_pSourceFrameBuffer = pSourceFrameBuffer;
    // m_dofParamInput keeps the caller's values for CheckDeviceResources to revalidate. m_dofParam
    // receives the defaults and clamped counts filled in by CreateSystemObjects.
    m_dofParamInput = param;
    m_dofParam = param;
    hr = CreateSystemObjects();
    if (_FAILED(hr)) return hr;
    return ReinitializeDevice(pGPUDevice);
}

HRESULT CDepthOfField::CreateSystemObjects()
{
    DEPTHOFFIELD_PARAM& p = m_dofParam;
    // Zero or unset fields get defaults: 2 levels, a 160 pixel small-level width and a 1/8 screen
    // ratio. The negated test also replaces a NaN ratio.
    if (p.m_nApertureFilterLevels == 0) p.m_nApertureFilterLevels = 2;
    if (p.m_uiSmallLevelWidth == 0) p.m_uiSmallLevelWidth = 160;
    if (!(p.m_fSmallLevelScreenRatio > 0.0f)) p.m_fSmallLevelScreenRatio = 0.125f;
    m_fLayerMaskThreshold = 0.25f;

    // With no format given, direct checks find the first candidate the device accepts for this
    // usage, and that result is compared with SelectSupportedFormat's answer. If none is accepted,
    // A16B16G16R16F is the fallback for both.
    if (p.m_eApertureFilterFormat == GPUFMT_UNKNOWN) {
        IGPUDevice* pGPUDevice = m_pGPUDevice ? m_pGPUDevice : CGPUResourceManage::GetStaticGPUDevice();
        static const EGPU_FORMAT s_aeCandidate[6] = {GPUFMT_A16B16G16R16F, GPUFMT_A16B16G16R16F, GPUFMT_A16B16G16R16,
                                                     GPUFMT_A8R8G8B8,      GPUFMT_A8B8G8R8,      GPUFMT_A32B32G32R32F};
        if (!pGPUDevice) {
            PFX_ASSERT(pGPUDevice);
        } else {
            EGPU_FORMAT eTestFormat = GPUFMT_A16B16G16R16F;
            for (EGPU_FORMAT e : s_aeCandidate)
                if (pGPUDevice->CheckD3DDeviceFormat(0x20001, D3DRTYPE_TEXTURE, static_cast<D3DFORMAT>(e)) == S_OK) {
                    eTestFormat = e;
                    break;
                }
            p.m_eApertureFilterFormat =
                pGPUDevice->SelectSupportedFormat(0x20001, EGPURT_TEXTURE, s_aeCandidate, 6, GPUFMT_A16B16G16R16F);
            if (p.m_eApertureFilterFormat != eTestFormat) PFX_ASSERT(m_dofParam.m_eApertureFilterFormat == eTestFormat);
        }
        if (p.m_eApertureFilterFormat == GPUFMT_UNKNOWN)
            PFX_ASSERT(m_dofParam.m_eApertureFilterFormat != GPUFMT_UNKNOWN);
    }
    // Without a source frame buffer, the source size and format keep their previous values.
    if (m_pSourceFrameBuffer) {
        m_uiSourceWidth = m_pSourceFrameBuffer->GetWidth();
        m_uiSourceHeight = m_pSourceFrameBuffer->GetHeight();
        m_eSourceFormat = m_pSourceFrameBuffer->GetFormat();
    }
    m_eResultFormat = p.m_eApertureFilterFormat;
    m_eSourceFxFormat = m_eWorkFxFormat = m_eResultFxFormat = 0;
    SetQuantizationBits(p.m_iQuantizationBits);
    // Only bit 0 of the caller's flags is passed on as the creation flag for the textures below.
    const uint32_t uiCreateFlag = p.m_uiFlags & 1;

    m_nResizeWorks = 0;
    if (p.m_bStepwiseSourceResize) {
        if (!m_pSourceFrameBuffer) PFX_ASSERT(m_pSourceFrameBuffer);
        if (m_uiSourceWidth && m_uiSourceHeight && p.m_uiResizeDivisor > 1) {
            // Counts intermediate resize textures for stepwise downscaling. With a 1920x1080
            // source, a 480x270 target and divisor 2, scale = max(481/1920, 271/1080) = 0.2509.
            // Then log(0.2509)/log(0.5) = 1.99, ceil gives 2, and minus 1 leaves one intermediate
            // texture.
            const float fScale = Max((p.m_uiWidth + 1.0f) / static_cast<float>(m_uiSourceWidth),
                                     (p.m_uiHeight + 1.0f) / static_cast<float>(m_uiSourceHeight));
            const int n = static_cast<int>(
                              std::ceil(std::log(fScale) / std::log(1.0f / static_cast<float>(p.m_uiResizeDivisor)))) -
                1;
            m_nResizeWorks = Max(0, n);
        }
    }

    const GPUString strPoolName = m_strName + "::m_pApertureFilterSharedLevelSourcePool";
    m_pApertureFilterSharedLevelSourcePool = CRenderTexturePool::Create(__FILE__, __LINE__, strPoolName.GetBuffer());
    if (!m_pApertureFilterSharedLevelSourcePool) return E_OUTOFMEMORY;
    BuildApertureFilterLevels();
    // BuildApertureFilterLevels leaves m_pDOFLevelParam null when its array allocation fails.
    if (!m_pDOFLevelParam) return E_OUTOFMEMORY;

    const DOFLEVEL_PARAM& level0 = m_pDOFLevelParam[0];
    // When the source frame buffer already has level 0's size and the filter format, it is added
    // to the level-source pool from which every level's m_pSource is allocated below.
    if (m_pSourceFrameBuffer &&
        CRenderTexturePool::IsMatchingTexture(m_pSourceFrameBuffer, level0.m_uiWidth, level0.m_uiHeight,
                                              p.m_eApertureFilterFormat, 0, 0))
        m_pApertureFilterSharedLevelSourcePool->AddTexture(m_pSourceFrameBuffer, true);

    // The texture util reference is held until the Release after the resize textures. Its shared
    // pool supplies the work, result-blur and resize textures; when it is absent, those
    // allocations are skipped without an error.
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CRenderTexturePool* pSharedPool = pUtil ? pUtil->GetTexturePool() : nullptr;
    HRESULT hrResult = S_OK;
    // A failing level does not stop the loop: later levels are still allocated, and hrResult keeps
    // the first failure.
    for (int i = 0; i < p.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        HRESULT hr = S_OK;
        m_pApertureFilterSharedLevelSourcePool->AllocateTexture(&level.m_pSource, level.m_uiWidth, level.m_uiHeight,
                                                                p.m_eApertureFilterFormat, true, uiCreateFlag, 0, &hr);
        if (_SUCCEEDED(hr) && level.m_nWorkTextures > 0 && pSharedPool)
            pSharedPool->AllocateTextures(level.m_nWorkTextures, level.m_apWork, level.m_uiWidth, level.m_uiHeight,
                                          p.m_eApertureFilterFormat, true, uiCreateFlag, 1, &hr);
        if (_SUCCEEDED(hr) && level.m_nResultBlurWorks > 0 && pSharedPool)
            pSharedPool->AllocateTextures(level.m_nResultBlurWorks, level.m_apResultBlurWork, level.m_uiResultWidth,
                                          level.m_uiResultHeight, m_eResultFormat, true, uiCreateFlag, 1, &hr);
        if (_SUCCEEDED(hr)) hr = CreateLevelTextures(level, i, uiCreateFlag);
        if (_FAILED(hr) && _SUCCEEDED(hrResult)) hrResult = hr;
    }
    m_bApertureFilterLevelVisualize = false;
    // The aperture frame buffer starts out as the source buffer itself. The device and release
    // paths compare it with m_pSourceFrameBuffer, so the source is not initialized or released
    // through this alias.
    m_pApertureFrameBuffer = m_pSourceFrameBuffer;

    if (m_nResizeWorks > 0) {
        m_ppResizeWork = PFX_NEW_ARRAY(CRenderTexture*, static_cast<uint32_t>(m_nResizeWorks));
        if (!m_ppResizeWork) {
            m_nResizeWorks = 0;
            hrResult = E_OUTOFMEMORY;
        } else {
            // Entries are nulled first, so slots left unallocated when the shared pool is missing
            // hold null.
            for (int i = 0; i < m_nResizeWorks; ++i) m_ppResizeWork[i] = nullptr;
            uint32_t w = m_uiSourceWidth, h = m_uiSourceHeight;
            for (int i = 0; i < m_nResizeWorks && pSharedPool; ++i) {
                // Each step divides by the divisor and rounds up unless the fraction is under
                // 0.01: 1081 / 2 = 540.5 becomes 541, while 1920 / 2 stays 960.
                w = static_cast<uint32_t>(static_cast<float>(w) / static_cast<float>(p.m_uiResizeDivisor) + 0.99f);
                h = static_cast<uint32_t>(static_cast<float>(h) / static_cast<float>(p.m_uiResizeDivisor) + 0.99f);
                pSharedPool->AllocateTexture(&m_ppResizeWork[i], w, h, m_eSourceFormat, true, 0, 0);
            }
        }
    }
    CSingleTextureUtil::Release();

    SetDiaphragmRotation(-FLT_MAX);
    SetActiveEdgeQuality(EDOFEDGEQUALITY_DEFAULT);
    // Selects the large results by default; see SetResultSelect.
    SetResultSelect(1.0f);
    return hrResult;
}

// Creates and initializes one owned level texture named
// "<m_strName>::m_pDOFLevelParam[<i><suffix>"; index 2 with "].m_pResult" gives
// "...::m_pDOFLevelParam[2].m_pResult". On a failed initialize the new texture is released and
// null is returned, so callers hold either one reference or nothing.
CRenderTexture* CDepthOfField::CreateResult(const char* pszSuffix, int i, uint32_t w, uint32_t h, uint32_t uiCreateFlag,
                                            EGPU_FORMAT eFormat)
{
    char szIndex[16];
    std::snprintf(szIndex, sizeof(szIndex), "%d", i);
    const GPUString strName = m_strName + "::m_pDOFLevelParam[" + szIndex + pszSuffix;
    CRenderTexture* pTexture = CRenderTexture::Create(__FILE__, __LINE__, strName.GetBuffer());
    if (!pTexture) return nullptr;
    if (_FAILED(pTexture->Initialize(w, h, eFormat, uiCreateFlag, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN))) {
        pTexture->Release();
        return nullptr;
    }
    return pTexture;
}

// Creates the level's own result textures and, when the background mask flag is set, its masked
// textures. bDiffers is true when the result size differs from the level size, which happens when
// the post-upsample blur doubles it. Textures created before a failure stay in the level and are
// freed by ReleaseSystemObjects.
HRESULT CDepthOfField::CreateLevelTextures(DOFLEVEL_PARAM& level, int i, uint32_t uiCreateFlag)
{
    const uint32_t w = level.m_uiWidth, h = level.m_uiHeight, rw = level.m_uiResultWidth, rh = level.m_uiResultHeight;
    const bool bDiffers = rw != w || rh != h;
    // Plain mode makes a single result of the result size. Small/large mode always makes a small
    // one at the level size and a large one only when the sizes differ; m_pResult then aliases the
    // large one when present.
    if (!m_dofParam.m_bSmallLargeResults) {
        level.m_pResult = CreateResult("].m_pResult", i, rw, rh, uiCreateFlag, m_eResultFormat);
        if (!level.m_pResult) return E_OUTOFMEMORY;
    } else {
        level.m_pResultSmall = CreateResult("].m_pResultSmall", i, w, h, uiCreateFlag, m_eResultFormat);
        if (!level.m_pResultSmall) return E_OUTOFMEMORY;
        if (bDiffers) {
            level.m_pResultLarge = CreateResult("].m_pResultLarge", i, rw, rh, uiCreateFlag, m_eResultFormat);
            if (!level.m_pResultLarge) return E_OUTOFMEMORY;
        }
        level.m_pResult = level.m_pResultLarge ? level.m_pResultLarge : level.m_pResultSmall;
    }
    if (!(m_dofParam.m_uiEdgeQualityFlags & EDOFEDGEF_BACKGROUNDMASK)) return S_OK;
    const EGPU_FORMAT eFormat = m_dofParam.m_eApertureFilterFormat;
    for (int k = 0; k < 2; ++k) {
        const char* const apszSuffix[2] = {"].m_apSourceMaskedBackground[0]", "].m_apSourceMaskedBackground[1]"};
        level.m_apSourceMaskedBackground[k] = CreateResult(apszSuffix[k], i, w, h, uiCreateFlag, eFormat);
        if (!level.m_apSourceMaskedBackground[k]) return E_OUTOFMEMORY;
    }
    // m_pSourceMaskedBackgroundOut only aliases the second masked source and owns no reference of
    // its own.
    level.m_pSourceMaskedBackgroundOut = level.m_apSourceMaskedBackground[1];
    // With equal sizes and formats, no separate masked result is made and the large pointer stays
    // null. The extra reference balances ReleaseSystemObjects' two releases: one through the
    // masked-result pointer (the small one in small/large mode) and one through
    // m_apSourceMaskedBackground[0].
    if (!bDiffers && m_eResultFormat == eFormat) {
        // The masked-background result is the first masked source (one more reference).
        CRenderTexture* pShared = level.m_apSourceMaskedBackground[0];
        pShared->AddRef();
        level.m_pResultMaskedBackground = pShared;
        if (m_dofParam.m_bSmallLargeResults) level.m_pResultMaskedBackgroundSmall = pShared;
        return S_OK;
    }
    // Otherwise the masked results follow the plain results' rule: one texture in plain mode, or a
    // small one plus a large one when the sizes differ.
    if (!m_dofParam.m_bSmallLargeResults) {
        level.m_pResultMaskedBackground =
            CreateResult("].m_pResultMaskedBackground", i, rw, rh, uiCreateFlag, m_eResultFormat);
        return level.m_pResultMaskedBackground ? S_OK : E_OUTOFMEMORY;
    }
    level.m_pResultMaskedBackgroundSmall =
        CreateResult("].m_pResultMaskedBackgroundSmall", i, w, h, uiCreateFlag, m_eResultFormat);
    if (!level.m_pResultMaskedBackgroundSmall) return E_OUTOFMEMORY;
    if (bDiffers) {
        level.m_pResultMaskedBackgroundLarge =
            CreateResult("].m_pResultMaskedBackgroundLarge", i, rw, rh, uiCreateFlag, m_eResultFormat);
        if (!level.m_pResultMaskedBackgroundLarge) return E_OUTOFMEMORY;
    }
    level.m_pResultMaskedBackground = level.m_pResultMaskedBackgroundLarge ? level.m_pResultMaskedBackgroundLarge
                                                                           : level.m_pResultMaskedBackgroundSmall;
    return S_OK;
}

// Builds the level table from the caller's per-level entries (negative preset) or from a built-in
// preset. It then walks the levels, halving the size whenever the table's shift changes, and
// copies them into a new m_pDOFLevelParam array before deriving each level's filter and blend
// factors.
void CDepthOfField::BuildApertureFilterLevels()
{
    const DEPTHOFFIELD_PARAM& p = m_dofParam;
    m_aiApertureFilterLevelLimit[0] = m_aiApertureFilterLevelLimit[1] = -1;
    DOFLEVEL_PARAM aLevel[EDOF_MAX_APERTURE_FILTER_LEVELS];
    PFX_APERTURELEVEL aTable[PFX_NUM_APERTURELEVELS];
    if (p.m_iApertureLevelPreset < 0) {
        for (int i = 0; i < PFX_NUM_APERTURELEVELS; ++i) aTable[i] = p.m_aApertureDiameterLevel[i];
    } else {
        // Presets above 6 fall back to the last preset.
        const int iPreset = p.m_iApertureLevelPreset >= 7 ? 6 : p.m_iApertureLevelPreset;
        for (int i = 0; i < PFX_NUM_APERTURELEVELS; ++i) {
            int iLevel = s_aaiLevelPreset[iPreset][i][1];
            // W picks aperture level 1 when the source is less than 1.2 times the target width,
            // and 0 otherwise. A 1920 source with an 1800 target (ratio 1.07) gives 1; with a 960
            // target (ratio 2) it gives 0; a zero target width gives 0.
            if (iLevel == W)
                iLevel =
                    p.m_uiWidth && static_cast<float>(m_uiSourceWidth) / static_cast<float>(p.m_uiWidth) < 1.2f ? 1 : 0;
            aTable[i].Set(s_aaiLevelPreset[iPreset][i][0], iLevel);
        }
    }
    uint32_t w = p.m_uiWidth, h = p.m_uiHeight;
    int iApertureLevel = 0, iStep = 0;
    // The level count is clamped to 1..EDOF_MAX_APERTURE_FILTER_LEVELS, and the clamped value is
    // written back to m_dofParam once the array exists.
    const int nLevels = Min(Max(p.m_nApertureFilterLevels, 1), EDOF_MAX_APERTURE_FILTER_LEVELS);
    for (int i = 0; i < nLevels; ++i) {
        const PFX_APERTURELEVEL& e = aTable[Min(i, 6)];
        // Past the table's end, the aperture level keeps its last value and every further level
        // halves the size again.
        const bool bEnded = i >= 7 || e.m_bufferSizeShift < 0;
        if (!bEnded) iApertureLevel = e.m_apertureLevel;
        if (i > 0) {
            const PFX_APERTURELEVEL* pApertureDiameterLevel = aTable;
            const int iApertureDiameterIndex = Min(i, 6);
            // Each table entry must grow the shift or the aperture level over the previous one; a
            // violation only asserts.
            if (!bEnded &&
                !(pApertureDiameterLevel[iApertureDiameterIndex].m_bufferSizeShift >
                      pApertureDiameterLevel[iApertureDiameterIndex - 1].m_bufferSizeShift ||
                  pApertureDiameterLevel[iApertureDiameterIndex].m_apertureLevel >
                      pApertureDiameterLevel[iApertureDiameterIndex - 1].m_apertureLevel))
                PFX_ASSERT(pApertureDiameterLevel[iApertureDiameterIndex].m_bufferSizeShift >
                               pApertureDiameterLevel[iApertureDiameterIndex - 1].m_bufferSizeShift ||
                           pApertureDiameterLevel[iApertureDiameterIndex].m_apertureLevel >
                               pApertureDiameterLevel[iApertureDiameterIndex - 1].m_apertureLevel);
            // Any change of shift, even a decrease, halves the size exactly once; the shift is
            // never used as an exponent.
            const bool bShiftChanged = !bEnded && e.m_bufferSizeShift != aTable[i - 1].m_bufferSizeShift;
            if (bShiftChanged && e.m_bufferSizeShift < aTable[i - 1].m_bufferSizeShift)
                PFX_ASSERT(pApertureDiameterLevel[i].m_bufferSizeShift >
                           pApertureDiameterLevel[i - 1].m_bufferSizeShift);
            if (bEnded || bShiftChanged) {
                // Halving rounds up unless the fraction is under 0.01 and never goes below 3
                // pixels, so 5 becomes 3 and 3 stays 3.
                w = Max(static_cast<uint32_t>(static_cast<float>(w) * 0.5f + 0.99f), 3u);
                h = Max(static_cast<uint32_t>(static_cast<float>(h) * 0.5f + 0.99f), 3u);
                // The blur step rises by one, up to 3, only on a size change. It also needs the
                // level to be at most half the target width and no wider than either the
                // small-level width or the source width times the screen ratio. For a 640 target
                // from a 1920 source with defaults (160, or 240 from the ratio), 320 stays at step
                // 0 while 160 moves to step 1 with blur scale 0.5; the step never goes back down.
                if (w <= p.m_uiWidth / 2 &&
                    (w <= p.m_uiSmallLevelWidth ||
                     static_cast<float>(w) <= static_cast<float>(m_uiSourceWidth) * p.m_fSmallLevelScreenRatio))
                    iStep = Min(iStep + 1, 3);
            }
        }
        const float fScale = s_afResultBlurScale[iStep];
        const bool bBlur = fScale > 0.0f;
        // A nonzero blur scale doubles the result size and selects the post-upsample gaussian, so
        // the 160x90 level above renders a 320x180 result.
        aLevel[i].Set(w, h, bBlur ? 2 * w : w, bBlur ? 2 * h : h, static_cast<EAPERTUREFM>(p.m_eApertureFilter),
                      iApertureLevel, bBlur ? EADDP_POSTUPSAMPLE_GAUSSIAN : EADDP_NONE, fScale);
    }
    m_pDOFLevelParam = PFX_NEW_ARRAY(DOFLEVEL_PARAM, static_cast<uint32_t>(nLevels));
    // On allocation failure the member stays null, which CreateSystemObjects reports as out of
    // memory.
    if (!m_pDOFLevelParam) return;
    m_dofParam.m_nApertureFilterLevels = nLevels;
    // Levels are copied into the new array before SetupApertureFilter runs, since it reads the
    // copied size and writes the work counts and CoC ratios that ComputeLevelBlendFactors needs.
    for (int i = 0; i < nLevels; ++i) {
        m_pDOFLevelParam[i] = aLevel[i];
        m_pDOFLevelParam[i].SetupApertureFilter(p.m_uiEdgeQualityFlags, p.m_bRenderToSelfTexture);
    }
    ComputeLevelBlendFactors();
}

// For each level, builds a linear ramp (scale, offset) so that scale * x + offset = (x - prev) /
// (cur - prev). This maps a CoC to screen ratio to 0 at the band start and 1 at the band end. The
// band runs from the previous level's ratio to this level's, both shifted by a quarter of level
// 0's ratio. Without flags, r0 = 0.02 and a level 1 ratio of 0.04 give prev 0.025 and cur 0.045,
// so (50, -1.25).
void CDepthOfField::ComputeLevelBlendFactors()
{
    if (!m_pDOFLevelParam) return;
    const float r0 = m_pDOFLevelParam[0].m_fCocToScreenRatio;
    // Uses the active edge quality flags, not the ones stored in m_dofParam.
    const uint32_t uiFlags = m_uiActiveEdgeQualityFlags;
    for (int i = 0; i < m_dofParam.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        float cur = level.m_fCocToScreenRatio;
        // Level 0's band starts at a tiny fraction of its own ratio rather than exactly at 0.
        float prev = i > 0 ? m_pDOFLevelParam[i - 1].m_fCocToScreenRatio : r0 * 0.0001f;
        float cur2 = cur, prev2 = prev, k = 0.25f;
        // With the background mask, level 0's band starts at 0 with no offset and ends at 0.8 of
        // its ratio. Later bands scale their start by 0.61 and their end by 0.51.
        if (uiFlags & EDOFEDGEF_BACKGROUNDMASK) {
            if (i == 0) {
                k = 0.0f;
                prev = 0.0f;
                cur *= 0.8f;
            } else {
                prev *= 0.61f;
                cur *= 0.51f;
            }
        }
        // Front blur only reshapes the second ramp, moving its start 15% later and its end 2%
        // earlier.
        if (uiFlags & EDOFEDGEF_FRONTBLUR) {
            prev2 *= 1.15f;
            cur2 *= 0.98f;
        }
        cur += r0 * k;
        prev += r0 * k;
        cur2 += r0 * 0.25f;
        prev2 += r0 * 0.25f;
        level.m_vLevelBlendFactor = VECTORT2<float>(1.0f / (cur - prev), -prev / (cur - prev));
        level.m_vFrontLevelBlendFactor = VECTORT2<float>(1.0f / (cur2 - prev2), -prev2 / (cur2 - prev2));
    }
}

// A nonzero value selects each level's large result and large masked result, and zero selects the
// small ones. A level lacking the chosen texture, as with no large one when sizes match, keeps its
// current pointer. In plain mode only the value is stored.
HRESULT CDepthOfField::SetResultSelect(float fSelect)
{
    m_fResultSelect = fSelect;
    if (!m_dofParam.m_bSmallLargeResults || !m_pDOFLevelParam) return S_OK;
    for (int i = 0; i < m_dofParam.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        CRenderTexture* pResult = fSelect != 0.0f ? level.m_pResultLarge : level.m_pResultSmall;
        if (pResult) level.m_pResult = pResult;
        CRenderTexture* pMasked =
            fSelect != 0.0f ? level.m_pResultMaskedBackgroundLarge : level.m_pResultMaskedBackgroundSmall;
        if (pMasked) level.m_pResultMaskedBackground = pMasked;
    }
    return S_OK;
}

// ---- device life cycle -----------------------------------------------------------------------------------------

HRESULT CDepthOfField::InitializeDevice(IGPUDevice* pGPUDevice)
{
    // Device resources are created only after the base class has accepted a device.
    const HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr) || !m_pGPUDevice) return hr;
    return CreateDeviceResources();
}

// Initializes device objects for the level-source pool and for each level's owned result and
// masked textures; work and resize textures come from the shared pool and are not touched here.
HRESULT CDepthOfField::CreateDeviceResources()
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice) return E_FAIL;
    if (m_dofParam.m_bRenderToSelfTexture && !pDevice->IsSupported_Texture_DirectoryRenderToSelfTexture())
        PFX_ASSERT(m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture());
    HRESULT hrResult = S_OK;
    // Records the first failing texture's result while still initializing the rest.
    auto init = [&](CRenderTexture* pTexture) {
        if (!pTexture) return;
        const HRESULT hr = pTexture->InitializeDevice(pDevice);
        if (_FAILED(hr) && _SUCCEEDED(hrResult)) hrResult = hr;
    };
    if (m_pApertureFilterSharedLevelSourcePool) {
        const HRESULT hr = m_pApertureFilterSharedLevelSourcePool->InitializeDevice(pDevice);
        if (_FAILED(hr)) hrResult = hr;
    }
    if (!m_pDOFLevelParam) PFX_ASSERT(m_pDOFLevelParam);
    for (int i = 0; m_pDOFLevelParam && i < m_dofParam.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        if (m_dofParam.m_bSmallLargeResults) {
            init(level.m_pResultSmall);
            init(level.m_pResultLarge);
        } else {
            init(level.m_pResult);
        }
        init(level.m_apSourceMaskedBackground[0]);
        init(level.m_apSourceMaskedBackground[1]);
        // A masked result that is the shared first masked source was already initialized just
        // above, so it is skipped.
        if (level.m_pResultMaskedBackground != level.m_apSourceMaskedBackground[0]) {
            if (m_dofParam.m_bSmallLargeResults) {
                init(level.m_pResultMaskedBackgroundSmall);
                init(level.m_pResultMaskedBackgroundLarge);
            } else {
                init(level.m_pResultMaskedBackground);
            }
        }
    }
    // The source frame buffer itself is left to its owner.
    if (m_pApertureFrameBuffer && m_pApertureFrameBuffer != m_pSourceFrameBuffer) init(m_pApertureFrameBuffer);
    m_bReverseDepth = false;
    return hrResult;
}

// Uninitializes the pool's device objects and those of every level pointer, then calls the base
// class. Aliased pointers, such as m_pResult in small/large mode or a shared masked texture, reach
// the same texture more than once.
HRESULT CDepthOfField::UninitializeDevice()
{
    auto uninit = [](CRenderTexture* pTexture) {
        if (!pTexture) return;
        const HRESULT hr = pTexture->UninitializeDevice();
        if (_FAILED(hr)) PFX_ASSERT(_SUCCEEDED(hr));
    };
    if (m_pApertureFilterSharedLevelSourcePool) {
        const HRESULT hr = m_pApertureFilterSharedLevelSourcePool->UninitializeDevice();
        if (_FAILED(hr)) PFX_ASSERT(_SUCCEEDED(hr));
    }
    for (int i = 0; m_pDOFLevelParam && i < m_dofParam.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        uninit(level.m_pResultSmall);
        uninit(level.m_pResultLarge);
        uninit(level.m_pResult);
        uninit(level.m_apSourceMaskedBackground[0]);
        uninit(level.m_apSourceMaskedBackground[1]);
        uninit(level.m_pResultMaskedBackgroundSmall);
        uninit(level.m_pResultMaskedBackgroundLarge);
        uninit(level.m_pResultMaskedBackground);
    }
    return CGPUResourceManage::UninitializeDevice();
}

// Fails when the base check fails or the caller's original parameters no longer validate against
// the current source. It also fails when any level lacks a result with device resources.
HRESULT CDepthOfField::CheckDeviceResources()
{
    HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    if (_FAILED(ValidateParameters(m_dofParamInput, m_pSourceFrameBuffer)) || !m_pDOFLevelParam) return E_FAIL;
    for (int i = 0; i < m_dofParam.m_nApertureFilterLevels; ++i)
        if (!m_pDOFLevelParam[i].m_pResult || !m_pDOFLevelParam[i].m_pResult->HasDeviceResources()) return E_FAIL;
    return S_OK;
}

// Returns each texture to where it came from: level sources to the level-source pool, work and
// resize textures to the shared pool, and owned results and masked textures through Release. The
// level-source pool is released only after all sources have gone back to it, and the texture util
// reference taken here is dropped at the end.
HRESULT CDepthOfField::ReleaseSystemObjects()
{
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CRenderTexturePool* pSharedPool = pUtil ? pUtil->GetTexturePool() : nullptr;
    for (int i = 0; m_pDOFLevelParam && i < m_dofParam.m_nApertureFilterLevels; ++i) {
        DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
        if (param.m_pSource && m_pApertureFilterSharedLevelSourcePool)
            m_pApertureFilterSharedLevelSourcePool->ReleaseTexture(param.m_pSource);
        param.m_pSource = nullptr;
        if (pSharedPool) {
            pSharedPool->ReleaseTextures(param.m_nWorkTextures, param.m_apWork);
            pSharedPool->ReleaseTextures(param.m_nResultBlurWorks, param.m_apResultBlurWork);
        }
        for (CRenderTexture*& p : param.m_apWork) p = nullptr;
        param.m_apResultBlurWork[0] = nullptr;
        // In small/large mode, m_pResult and m_pResultMaskedBackground are only aliases of the
        // small or large textures. So only those are released, and the aliases are just nulled.
        if (m_dofParam.m_bSmallLargeResults) {
            if (param.m_pResult && param.m_pResult != param.m_pResultSmall && param.m_pResult != param.m_pResultLarge)
                PFX_ASSERT(param.m_pResult == param.m_pResultSmall || param.m_pResult == param.m_pResultLarge);
            ReleaseTexture(param.m_pResultSmall);
            ReleaseTexture(param.m_pResultLarge);
            if (param.m_pResultMaskedBackground &&
                param.m_pResultMaskedBackground != param.m_pResultMaskedBackgroundSmall &&
                param.m_pResultMaskedBackground != param.m_pResultMaskedBackgroundLarge)
                PFX_ASSERT(param.m_pResultMaskedBackground == param.m_pResultMaskedBackgroundSmall ||
                           param.m_pResultMaskedBackground == param.m_pResultMaskedBackgroundLarge);
            ReleaseTexture(param.m_pResultMaskedBackgroundSmall);
            ReleaseTexture(param.m_pResultMaskedBackgroundLarge);
            param.m_pResult = param.m_pResultMaskedBackground = nullptr;
        } else {
            ReleaseTexture(param.m_pResult);
            ReleaseTexture(param.m_pResultMaskedBackground);
        }
        // The first masked source also carries the extra reference of a shared masked result,
        // balancing the AddRef in CreateLevelTextures.
        ReleaseTexture(param.m_apSourceMaskedBackground[0]);
        ReleaseTexture(param.m_apSourceMaskedBackground[1]);
        // Out aliases the second masked source and owns no reference.
        param.m_pSourceMaskedBackgroundOut = nullptr;
    }
    // The aperture frame buffer is released only when it is not the source frame buffer.
    if (m_pApertureFrameBuffer && m_pApertureFrameBuffer != m_pSourceFrameBuffer) m_pApertureFrameBuffer->Release();
    m_pApertureFrameBuffer = nullptr;
    if (m_pDOFLevelParam) PFX_DELETE_ARRAY(m_pDOFLevelParam);
    m_pDOFLevelParam = nullptr;
    if (m_pApertureFilterSharedLevelSourcePool) m_pApertureFilterSharedLevelSourcePool->Release();
    m_pApertureFilterSharedLevelSourcePool = nullptr;
    if (m_ppResizeWork && !m_nResizeWorks) PFX_ASSERT(m_nResizeWorks);
    if (!m_ppResizeWork && m_nResizeWorks) PFX_ASSERT(!m_nResizeWorks);
    if (m_ppResizeWork) {
        if (pSharedPool) pSharedPool->ReleaseTextures(m_nResizeWorks, m_ppResizeWork);
        PFX_DELETE_ARRAY(m_ppResizeWork);
    }
    m_ppResizeWork = nullptr;
    m_nResizeWorks = 0;
    CSingleTextureUtil::Release();
    ResetMembers();
    return CGPUResourceManage::ReleaseSystemObjects();
}

// Clears every texture that has device resources to the given colour, or to zero when none is
// given; level sources are cleared through the level-source pool. hr ends up as the result of the
// last clear performed, not of the first failure.
HRESULT CDepthOfField::ClearTextures(const VECTORT4<float>* pColor)
{
    const VECTORT4<float> vZero(0.0f);
    if (!pColor) pColor = &vZero;
    HRESULT hr = S_OK;
    auto clear = [&](CRenderTexture* pTexture) {
        if (pTexture && pTexture->HasDeviceResources()) hr = pTexture->Clear(pColor);
    };
    if (m_pApertureFilterSharedLevelSourcePool) hr = m_pApertureFilterSharedLevelSourcePool->ClearTextures(pColor);
    clear(m_pApertureFrameBuffer);
    for (int i = 0; i < m_nResizeWorks; ++i) {
        if (!m_ppResizeWork) {
            PFX_ASSERT(m_ppResizeWork);
            break;
        }
        if (!m_ppResizeWork[i]) PFX_ASSERT(m_ppResizeWork[i]);
        clear(m_ppResizeWork[i]);
    }
    for (int i = 0; m_pDOFLevelParam && i < m_dofParam.m_nApertureFilterLevels; ++i) {
        const DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
        if (!param.m_pResult) PFX_ASSERT(param.m_pResult);
        if (m_dofParam.m_bSmallLargeResults) {
            clear(param.m_pResultSmall);
            clear(param.m_pResultLarge);
            clear(param.m_pResultMaskedBackgroundSmall);
            clear(param.m_pResultMaskedBackgroundLarge);
        } else {
            clear(param.m_pResult);
            clear(param.m_pResultMaskedBackground);
        }
        clear(param.m_apSourceMaskedBackground[0]);
        clear(param.m_apSourceMaskedBackground[1]);
        // Out aliases the second masked source, which is therefore cleared twice.
        clear(param.m_pSourceMaskedBackgroundOut);
    }
    return hr;
}

} // namespace PPFX
