// CDepthOfField: construction and reset, the record's validation, the thin-lens model and the edge quality.
#include "gpu/gpudepthoffield.h"

#include "gpu/GPUFormat.h"
#include "gpu/GPUMathLens.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gputextureutil.h"

#include <cfloat>
#include <cmath>

namespace PPFX {

namespace {

constexpr float pinholeFnumber = 1e20f;
constexpr float pi = 3.14159265358979f;

} // namespace

// The mask variants 0x16, 0x1E and 0x26 (EDOFEDGEF_MASK_ONCE or EDOFEDGEF_MASK_NONE set) give
// false, so SetActiveEdgeQuality refuses them even when the record offers them.
bool EDOFEDGEQUALITY_IsAccurate(uint32_t eEdgeQuality)
{
    return eEdgeQuality == EDOFEDGEQUALITY_NONE || eEdgeQuality == EDOFEDGEQUALITY_REDUCED ||
        eEdgeQuality == EDOFEDGEQUALITY_FBLUR || eEdgeQuality == EDOFEDGEQUALITY_FBLUR_BMASK ||
        eEdgeQuality == EDOFEDGEQUALITY_FBLUR_BMASK_FMASK;
}

CDepthOfField* CDepthOfField::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    // The file and line are handed to gpCurrentMemoryAllocator with the size, and the object is
    // built in place in that memory rather than by the global new; a failed allocation constructs
    // nothing.
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CDepthOfField), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CDepthOfField(pszInstanceName) : nullptr;
}

CDepthOfField::CDepthOfField(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CDepthOfField", pszInstanceName);
    m_pDOFLevelParam = nullptr;
    m_ppResizeWork = nullptr;
    m_pApertureFilterSharedLevelSourcePool = nullptr;
    // ResetMembers then gives every field its empty value, the lens through ResetLens, so a new
    // stage starts with m_bEnabledParameters false.
    ResetMembers();
}

CDepthOfField::~CDepthOfField()
{
    UninitializeAll();
}

void CDepthOfField::ResetLens()
{
    m_fNear = m_fFar = m_fFovV = m_fTanFovV = 0.0f;
    m_afCameraValue[0] = m_afCameraValue[1] = 0.0f;
    m_fFocalLength = m_fApertureDiameter = m_fFocusDistance = m_fApertureFnumber = m_fImagePlaneSize = 0.0f;
    m_fInfCoc = m_fInfRatio = 0.0f;
    // The mapping is stored as (scale a, offset 1 - a, inverse scale 1/a, inverse offset -(1 -
    // a)/a) with a = 1, so the blur factor is stored unchanged until a quantized lens is set.
    m_vDofFactorStoreScaleOffset = VECTORT4<float>(1.0f, 0.0f, 1.0f, 0.0f);
    m_fLensBarrelObstructionDiameter = m_fLensBarrelObstructionDistance = 0.0f;
    m_bEnabledParameters = false;
    m_bReverseDepth = false;
}

void CDepthOfField::ResetMembers()
{
    m_dofParamInput = DEPTHOFFIELD_PARAM();
    m_dofParam = DEPTHOFFIELD_PARAM();
    ResetLens();
    m_fDiaphragmRotation = 0.0f;
    m_aiApertureFilterLevelLimit[0] = m_aiApertureFilterLevelLimit[1] = -1;
    m_bQuantized = false;
    m_iQuantizationBits = 0;
    m_uiActiveEdgeQualityFlags = 0;
    m_uiSourceWidth = m_uiSourceHeight = 0;
    m_eSourceFormat = m_eResultFormat = GPUFMT_UNKNOWN;
    m_bApertureFilterLevelVisualize = false;
    m_fLayerMaskThreshold = 0.0f;
    m_fResultSelect = 0.0f;
    m_eSourceFxFormat = m_eWorkFxFormat = m_eResultFxFormat = 0;
    m_pSourceFrameBuffer = nullptr;
    m_pApertureFrameBuffer = nullptr;
    m_ppResizeWork = nullptr;
    m_nResizeWorks = 0;
    m_pApertureFilterSharedLevelSourcePool = nullptr;
    m_pDOFLevelParam = nullptr;
    m_nFrontLevels = m_nBackLevels = m_nBackMaskedLevels = m_nActiveLevels = 0;
}

HRESULT CDepthOfField::ValidateParameters(const DEPTHOFFIELD_PARAM& param, const CRenderTexture* pSourceFrameBuffer)
{
    if (param.m_uiWidth < 16 || param.m_uiHeight < 16) return E_INVALIDARG;
    // Negative counts and counts above seven fail; 0 passes.
    if (param.m_nApertureFilterLevels != 0 &&
        (param.m_nApertureFilterLevels < 1 || param.m_nApertureFilterLevels > EDOF_MAX_APERTURE_FILTER_LEVELS))
        return E_INVALIDARG;
    // The explicit table needs a first entry with no negative field. Each later entry is either
    // ended (both fields negative) or active (both non-negative), and no active entry may follow
    // an ended one. An active entry must grow in shift or level over the one before. For example
    // (0,0),(1,0),(1,1) passes, while a repeated (1,1) fails.
    if (param.m_iApertureLevelPreset < 0) {
        const PFX_APERTURELEVEL* t = param.m_aApertureDiameterLevel;
        if (t[0].m_bufferSizeShift < 0 || t[0].m_apertureLevel < 0) return E_INVALIDARG;
        bool bEnded = false;
        for (int i = 1; i < PFX_NUM_APERTURELEVELS; ++i) {
            const bool bShiftNegative = t[i].m_bufferSizeShift < 0, bLevelNegative = t[i].m_apertureLevel < 0;
            if (bShiftNegative != bLevelNegative) return E_INVALIDARG;
            if (bShiftNegative) {
                bEnded = true;
                continue;
            }
            if (bEnded) return E_INVALIDARG;
            if (t[i].m_bufferSizeShift <= t[i - 1].m_bufferSizeShift &&
                t[i].m_apertureLevel <= t[i - 1].m_apertureLevel)
                return E_INVALIDARG;
        }
    }
    // A stepwise resize reads the source frame buffer, so it cannot be asked for without one.
    if (param.m_bStepwiseSourceResize && !pSourceFrameBuffer) return E_INVALIDARG;
    return S_OK;
}

// ---- lens ---------------------------------------------------------------------------------------------------

HRESULT CDepthOfField::SetLensParameters(float fNear, float fFar, float fTanFovV, float fCameraValue0,
                                         float fCameraValue1, float fFocusDistance, float fImagePlaneSize,
                                         float fApertureValue, int eApertureParamType, float fAdaptiveExponent,
                                         float fAdaptiveBaseFov, float fReferenceDistance, float fReferenceBlur,
                                         float fNearestDistance)
{
    // Values that give no finite lens are refused before anything is stored.
    const float afValues[] = {fNear,
                              fFar,
                              fTanFovV,
                              fFocusDistance,
                              fImagePlaneSize,
                              fApertureValue,
                              fAdaptiveExponent,
                              fAdaptiveBaseFov,
                              fReferenceDistance,
                              fReferenceBlur,
                              fNearestDistance};
    for (float v : afValues)
        if (!std::isfinite(v)) return E_INVALIDARG;
    // A non-positive tangent falls back to a half angle of 22.5 degrees, that is a 45-degree
    // vertical field of view.
    const float t = fTanFovV > 0.0f ? fTanFovV : std::tan(22.5f * pi / 180.0f);
    const float h = fImagePlaneSize, s = fFocusDistance;
    const float f = GPUMath_GetFocalLengthFromTanHalfFov(t, h, s);
    // fBase is 0 without a base field of view; only the adaptive types need it.
    const float fBase =
        fAdaptiveBaseFov > 0.0f ? GPUMath_GetFocalLengthFromFieldOfView(fAdaptiveBaseFov, h, 0.0f) : 0.0f;
    const bool bAdaptive =
        eApertureParamType == EDOFAPP_FNUMBER_ADAPTIVE || eApertureParamType == EDOFAPP_DIAMETER_ADAPTIVE;
    if (bAdaptive && !(fBase > 0.0f)) {
        // An adaptive aperture without a base focal length would divide by zero: refused.
        PFX_ASSERT(fBase > 0.0f);
        return E_INVALIDARG;
    }

    float fValue = fApertureValue;
    // With a usable reference, the diameter is derived from the reference and replaces
    // fApertureValue. The f-number types never take this path.
    if ((eApertureParamType == EDOFAPP_DIAMETER || eApertureParamType == EDOFAPP_DIAMETER_ADAPTIVE) &&
        fReferenceDistance > 0.0f && fReferenceBlur != 0.0f) {
        // The diameter that blurs a point at the reference distance L by b.
        const float L = fReferenceDistance, z = s;
        // L equal to s gives a zero diameter, which leads to the pinhole path below when s and h
        // are positive.
        if (L == z) {
            PFX_ASSERT(z != L);
            fValue = 0.0f; // no blur can be asked for at the focus distance
        } else {
            // b takes the sign of L - s, so b / (L - s) is positive. For example L = 20, s = 10, f
            // = 0.05, |b| = 0.01 and t ≈ 0.414 give (19.95)(9.95)(0.01)(0.828)/10 ≈ 0.164.
            const float b = L - s < 0.0f ? -std::fabs(fReferenceBlur) : std::fabs(fReferenceBlur);
            fValue = (L - f) * (s - f) * b * 2.0f * t / (L - s);
        }
    }
    // An unknown type leaves N and D at 0, which also ends in the pinhole path.
    float N = 0.0f, D = 0.0f;
    switch (eApertureParamType) {
    case EDOFAPP_FNUMBER:
        N = fValue;
        break;
    case EDOFAPP_DIAMETER:
        D = fValue;
        break;
    case EDOFAPP_FNUMBER_ADAPTIVE:
        // With f = 2 fBase and exponent 1, N stays the same and D = f/N doubles. With exponent 0,
        // N doubles and D stays the same.
        N = fValue * std::pow(f / fBase, 1.0f - fAdaptiveExponent);
        break;
    case EDOFAPP_DIAMETER_ADAPTIVE:
        D = fValue * std::pow(f / fBase, fAdaptiveExponent);
        break;
    default:
        PFX_ASSERT(eApertureParamType == EDOFAPP_FNUMBER || eApertureParamType == EDOFAPP_DIAMETER ||
                   eApertureParamType == EDOFAPP_FNUMBER_ADAPTIVE || eApertureParamType == EDOFAPP_DIAMETER_ADAPTIVE);
        break;
    }
    // pow can overflow or give NaN here, so such results are refused before anything is stored.
    if (!std::isfinite(N) || !std::isfinite(D)) return E_INVALIDARG;
    // The missing half of the pair follows from D = f / N. A pair where both values are zero or
    // negative is left as it is.
    if (D == 0.0f && N > 0.0f) D = f / N;
    else if (N == 0.0f && D > 0.0f) N = f / D;

    bool bValid = s > 0.0f && N > 0.0f && D > 0.0f && h > 0.0f;
    // A non-positive aperture with a positive s and h becomes the pinhole lens and still returns
    // S_OK. A non-positive s or h keeps bValid false, so the call ends in S_FALSE with zero blur.
    if (!bValid && s > 0.0f && h > 0.0f) {
        if (N > 0.0f && D > 0.0f) PFX_ASSERT(N <= 0.0f || D <= 0.0f);
        N = pinholeFnumber;
        D = f / pinholeFnumber;
        bValid = true;
    }
    float fInfCoc = 0.0f, fInfRatio = 0.0f;
    VECTORT4<float> vStore(1.0f, 0.0f, 1.0f, 0.0f);
    if (bValid) {
        // The blur diameter of a point at infinity. For example f = 0.05, D = 0.025 and s = 10
        // give 0.00125 / 9.95 ≈ 1.26e-4, and with h = 0.024 the ratio is ≈ 0.0052. An s equal to f
        // divides by zero and is refused below.
        fInfCoc = f * D / (s - f);
        fInfRatio = fInfCoc / h;
        if (!std::isfinite(fInfCoc) || !std::isfinite(fInfRatio)) return E_INVALIDARG;
        if (m_bQuantized) {
            float m = 1.0f;
            // 1 to 8 bits give m = 0.2, 9 or 10 bits give 0.4, and more bits give 1.
            if (m_iQuantizationBits > 0) m = m_iQuantizationBits < 9 ? 0.2f : (m_iQuantizationBits < 11 ? 0.4f : 1.0f);
            // A nearest point in front of the focus has a negative ratio r (d - s) / d. Its size
            // raises m when it exceeds m. For example d = 1, s = 10 and r = 0.0052 give -0.047, so
            // m = 0.2 stays.
            if (fNearestDistance > 0.0f && fNearestDistance < s) {
                const float fNearestCocToScreenRatio = fInfCoc * (fNearestDistance - s) / fNearestDistance / h;
                if (!(fNearestCocToScreenRatio < 0.0f)) PFX_ASSERT(fNearestCocToScreenRatio < 0.0f);
                m = Max(m, -fNearestCocToScreenRatio);
            }
            // For example r = 0.0052 and m = 0.2 give a ≈ 0.025, so the store is (0.025, 0.975,
            // 39.2, -38.2).
            float a = fInfRatio / (m + fInfRatio);
            a = a < 0.0001f ? 0.0001f : (a > 0.5f ? 0.5f : a);
            vStore = VECTORT4<float>(a, 1.0f - a, 1.0f / a, -(1.0f - a) / a);
        }
    }

    // Nothing is stored until every check above has passed, so an E_INVALIDARG return keeps the
    // previous lens.
    m_fNear = fNear;
    m_fFar = fFar;
    m_fTanFovV = t;
    m_fFovV = 2.0f * std::atan(t);
    m_afCameraValue[0] = fCameraValue0;
    m_afCameraValue[1] = fCameraValue1;
    m_fImagePlaneSize = h;
    m_fFocusDistance = s;
    m_fFocalLength = f;
    m_fApertureFnumber = N;
    m_fApertureDiameter = D;
    m_fInfCoc = fInfCoc;
    m_fInfRatio = fInfRatio;
    m_vDofFactorStoreScaleOffset = vStore;
    const HRESULT hr = bValid ? S_OK : S_FALSE;
    // A finite positive tangent gives a field of view in (0, pi). A very large one rounds 2
    // atan(t) to pi in float, which fails the test and leaves the lens disabled.
    m_bEnabledParameters = hr == S_OK && m_fFovV > 0.0f && m_fFovV < pi;
    return hr;
}

float CDepthOfField::GetPermissibleCoc() const
{
    // This is the height of one source pixel on the image plane. For example 0.024 / 1080 ≈
    // 2.22e-5.
    return m_uiSourceHeight ? m_fImagePlaneSize / static_cast<float>(m_uiSourceHeight) : 0.0f;
}

float CDepthOfField::GetHyperfocalDistance() const
{
    const float c = GetPermissibleCoc();
    if (!(c > 0.0f)) return FLT_MAX; // no source yet: every blur is below a pixel of nothing
    // For example f = 0.05, D = 0.025 and c = 2.22e-5 give 0.00125 / 2.22e-5 + 0.05 ≈ 56.3.
    return m_fFocalLength * m_fApertureDiameter / c + m_fFocalLength;
}

namespace {

// A distance worked out in double, where the products of large distances fit, given back as a float: one
// beyond the float range is unbounded, FLT_MAX.
float FiniteDistance(double d)
{
    return static_cast<float>(d > FLT_MAX ? FLT_MAX : (d < -FLT_MAX ? -FLT_MAX : d));
}

} // namespace

float CDepthOfField::GetFarFocusDistance() const
{
    // Without a source frame H is unbounded (FLT_MAX), and H s / (H - s) tends to s.
    const float H = GetHyperfocalDistance(), s = m_fFocusDistance;
    // At or beyond the hyperfocal distance, sharpness reaches infinity.
    if (s >= H) return FLT_MAX;
    // For example H = 56.3 and s = 10 give 563 / 46.3 ≈ 12.2.
    return FiniteDistance(static_cast<double>(H) * s / (static_cast<double>(H) - s));
}

float CDepthOfField::GetFrontDepthOfField() const
{
    const double c = GetPermissibleCoc(), s = m_fFocusDistance, f = m_fFocalLength, N = m_fApertureFnumber;
    // This gives the distance from the near limit of sharpness to the focus. For example x = 9.95
    // × 2 × 2.22e-5 ≈ 4.42e-4, and x s / (x + 0.0025) ≈ 1.50, which matches s - H s / (H + s) ≈ 10
    // - 8.49.
    const double x = (s - f) * N * c;
    const double denominator = x + f * f;
    return denominator != 0.0 ? FiniteDistance(x * s / denominator) : 0.0f;
}

float CDepthOfField::GetImageDistance() const
{
    const float s = m_fFocusDistance, f = m_fFocalLength;
    // This is the thin-lens image distance v. It is 0 when s equals f.
    return s != f ? f * s / (s - f) : 0.0f;
}

float CDepthOfField::GetEffectiveFnumber() const
{
    const float s = m_fFocusDistance, f = m_fFocalLength;
    // This is N v / f. It is 0 when s equals f.
    return s != f ? m_fApertureFnumber * s / (s - f) : 0.0f;
}

float CDepthOfField::GetAiryDiscDiameter(float fWavelength, float fUnit) const
{
    // fUnit divides out the wavelength's unit. A zero unit gives 0.
    return fUnit != 0.0f ? fWavelength * 2.4392f * GetEffectiveFnumber() / fUnit : 0.0f;
}

float CDepthOfField::GetAiryDiscDiameterRatio(float fWavelength, float fUnit) const
{
    return m_fImagePlaneSize != 0.0f ? GetAiryDiscDiameter(fWavelength, fUnit) / m_fImagePlaneSize : 0.0f;
}

float CDepthOfField::GetDefocusAtDistance(float fDistance) const
{
    if (fDistance == 0.0f) {
        PFX_ASSERT(fDistance != 0.0f);
        return 0.0f;
    }
    // The result is 0 at the focus, -InfCoc at d = s/2, and tends to InfCoc at infinity.
    if (fDistance > 0.0f) return m_fInfCoc * (fDistance - m_fFocusDistance) / fDistance;
    // A negative distance gives -D (v + d) / d, which is 0 at d = -v.
    return -m_fApertureDiameter * (GetImageDistance() + fDistance) / fDistance;
}

HRESULT CDepthOfField::SetLensBarrelObstruction(float fLensBarrelObstructionDiameter,
                                                float fLensBarrelObstructionDistance)
{
    // NaN fails the >= test, so it is refused along with negative or infinite values.
    if (!(fLensBarrelObstructionDiameter >= 0.0f) || !std::isfinite(fLensBarrelObstructionDiameter) ||
        !std::isfinite(fLensBarrelObstructionDistance)) {
        PFX_ASSERT(fLensBarrelObstructionDiameter >= 0.0f);
        return E_INVALIDARG;
    }
    m_fLensBarrelObstructionDiameter = fLensBarrelObstructionDiameter;
    m_fLensBarrelObstructionDistance = fLensBarrelObstructionDistance;
    return S_OK;
}

HRESULT CDepthOfField::GetLensBarrelObstructionRatio(float* pfSize, float* pfOffset) const
{
    const float Db = m_fLensBarrelObstructionDiameter, db = m_fLensBarrelObstructionDistance;
    float fSize = 0.0f, fOffset = 0.0f;
    HRESULT hr = S_FALSE;
    // A zero diameter, distance or image plane yields S_FALSE, and the outputs that were asked for
    // are set to zero.
    if (Db != 0.0f && db != 0.0f && m_fImagePlaneSize != 0.0f) {
        const float fHalf = m_fImagePlaneSize / 2.0f;
        // Both results are ratios of half the image-plane size.
        fSize = GetImageDistance() * (Db / 2.0f) / std::fabs(db) / fHalf;
        fOffset = GetDefocusAtDistance(db) / 2.0f / fHalf;
        hr = S_OK;
    }
    if (pfSize) *pfSize = fSize;
    if (pfOffset) *pfOffset = fOffset;
    return hr;
}

HRESULT CDepthOfField::SetQuantizationBits(int iBits)
{
    // A negative count is taken from the record's aperture filter format: 16 for a 16-bit integer
    // format, 8 for an 8-bit one, otherwise 0, which turns quantization off. The store mapping
    // changes only at the next SetLensParameters.
    if (iBits < 0) {
        const EGPU_FORMAT eFormat = m_dofParam.m_eApertureFilterFormat;
        iBits = GPUFMT_Is16BitIntegerFormat(eFormat) ? 16 : (GPUFMT_Is8BitFormat(eFormat) ? 8 : 0);
    }
    m_iQuantizationBits = iBits;
    m_bQuantized = iBits != 0;
    return S_OK;
}

bool CDepthOfField::GetActiveEdgeQualityAvailability(uint32_t eEdgeQuality) const
{
    if (eEdgeQuality == EDOFEDGEQUALITY_DEFAULT) return true;
    // A quality is available when each of its bits is among the record's flags, so 0 is always
    // available.
    return (eEdgeQuality & ~m_dofParam.m_uiEdgeQualityFlags) == 0;
}

HRESULT CDepthOfField::SetActiveEdgeQuality(uint32_t eEdgeQuality)
{
    if (eEdgeQuality == EDOFEDGEQUALITY_DEFAULT) {
        // The record's flags are taken as they are, without the accuracy check that other values
        // pass.
        m_uiActiveEdgeQualityFlags = m_dofParam.m_uiEdgeQualityFlags;
        return S_OK;
    }
    if (!EDOFEDGEQUALITY_IsAccurate(eEdgeQuality)) {
        PFX_ASSERT(EDOFEDGEQUALITY_IsAccurate(eEdgeQuality));
        return E_INVALIDARG;
    }
    if (!GetActiveEdgeQualityAvailability(eEdgeQuality)) {
        PFX_ASSERT(GetActiveEdgeQualityAvailability(eEdgeQuality));
        return E_INVALIDARG;
    }
    m_uiActiveEdgeQualityFlags = eEdgeQuality;
    return S_OK;
}

HRESULT CDepthOfField::SetTonemapMapping(int eSourceFormat, int eResultFormat, int eWorkFormat)
{
    // -1 means the default for each format. The source format is set first because the default
    // result format is derived from it.
    m_eSourceFxFormat = eSourceFormat == -1 ? 0 : eSourceFormat;
    m_eResultFxFormat = eResultFormat == -1 ? PFXTM_GetHdrTonemapType(m_eSourceFxFormat) : eResultFormat;
    m_eWorkFxFormat = eWorkFormat == -1 ? 0 : eWorkFormat;
    return S_OK;
}

HRESULT CDepthOfField::ApplyScaleOffsetParameter()
{
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CSingleTextureUtil::Release();
    if (!pUtil) return E_FAIL;
    // Only the scale (x) of the store mapping is passed on.
    return pUtil->SetScaleOffsetParameter(m_vDofFactorStoreScaleOffset.x);
}

} // namespace PPFX
