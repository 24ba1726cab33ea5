// CPostEffect: the scene camera (perspective, reference perspective, frame time, luminance scale, viewport),
// the lens of the depth of field, the depth-factor source and the conversions between the three depth-factor
// encodings.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathScalar.h"

#include <cmath>

namespace PPFX {

namespace {

// tan(22.5 degrees): the half angle of the 45-degree field of view that stands in for an unusable one.
const float DEFAULT_TAN_HALF_FOV = std::tan(PFXRadian(22.5f));

} // namespace

// Checks the values in order and reports only the first non-finite one, naming the operation; an
// empty list passes.
bool CPostEffect::AreFinite(const char* pszOperation, std::initializer_list<float> values)
{
    for (float f : values) {
        if (!std::isfinite(f)) {
            PFX_ERROR("CPostEffect::%s(): a value is not a finite number.\n", pszOperation);
            return false;
        }
    }
    return true;
}

// Reports the refused operation and always answers E_FAIL, so callers can return its result
// directly.
HRESULT CPostEffect::RefuseInBeginEnd(const char* pszOperation) const
{
    PFX_ERROR("CPostEffect::%s(): Cannot call while BeginPostEffectScene() and EndPostEffectScene().\n", pszOperation);
    // The condition is reported as written.
    // clang-format off
    PFX_ASSERT(! GetInBeginEnd());
    // clang-format on
    return E_FAIL;
}

// Shared by the scene and the reference perspective, which differ only in the members written. The
// !(x > 0) tests also catch NaN and replace near with 1, far with 1000 and the tangent with that
// of 22.5 degrees; far is not checked against near. The offsets are zeroed and the field of view
// is rebuilt from the tangent, so a fallback yields 45 degrees.
void CPostEffect::SetPerspective(float fNear, float fFar, float fTanHalf, float* pfNear, float* pfFar, float* pfFov,
                                 float* pfTanHalf, float* pfOffsetX, float* pfOffsetY)
{
    // Values derived from the lens depend on near and far, so they are recomputed on the next
    // read.
    m_bLensParametersDirty = true;
    if (!(fNear > 0.0f)) fNear = 1.0f;
    if (!(fFar > 0.0f)) fFar = 1000.0f;
    if (!(fTanHalf > 0.0f)) fTanHalf = DEFAULT_TAN_HALF_FOV;
    *pfNear = fNear;
    *pfFar = fFar;
    *pfTanHalf = fTanHalf;
    *pfOffsetX = 0.0f;
    *pfOffsetY = 0.0f;
    *pfFov = 2.0f * std::atan(fTanHalf);
}

HRESULT CPostEffect::SetRenderSceneParameters(float fNear, float fFar, float fFovY, float fElapsedTime,
                                              float fLuminanceScale)
{
    // Every setter is tried even after a failure, and the last failure is the one returned.
    HRESULT hrResult = S_OK;
    HRESULT hr = SetRenderScenePerspective(fNear, fFar, fFovY);
    if (_FAILED(hr)) hrResult = hr;
    hr = SetRenderSceneElapsedTime(fElapsedTime);
    if (_FAILED(hr)) hrResult = hr;
    hr = SetRenderSceneLuminanceScale(fLuminanceScale);
    if (_FAILED(hr)) hrResult = hr;
    return hrResult;
}

HRESULT CPostEffect::SetRenderScenePerspective(float fNear, float fFar, float fFovY)
{
    if (!AreFinite("SetRenderScenePerspective", {fNear, fFar, fFovY})) return E_INVALIDARG;
    // A full angle of 180 degrees or more has no positive tangent and falls back like 0.
    const float fTanHalf = fFovY > 0.0f && fFovY < PFXRadian(180.0f) ? std::tan(fFovY * 0.5f) : 0.0f;
    SetPerspective(fNear, fFar, fTanHalf, &m_fNear, &m_fFar, &m_fFieldOfView, &m_fTanHalfFieldOfView,
                   &m_fPerspectiveOffsetX, &m_fPerspectiveOffsetY);
    return S_OK;
}

HRESULT CPostEffect::SetRenderSceneReferencePerspective(float fNear, float fFar, float fFovY)
{
    if (!AreFinite("SetRenderSceneReferencePerspective", {fNear, fFar, fFovY})) return E_INVALIDARG;
    // As in SetRenderScenePerspective, an angle outside (0, 180) degrees passes tangent 0, which
    // SetPerspective replaces with the default.
    const float fTanHalf = fFovY > 0.0f && fFovY < PFXRadian(180.0f) ? std::tan(fFovY * 0.5f) : 0.0f;
    SetPerspective(fNear, fFar, fTanHalf, &m_fReferenceNear, &m_fReferenceFar, &m_fReferenceFieldOfView,
                   &m_fReferenceTanHalfFieldOfView, &m_fReferenceOffsetX, &m_fReferenceOffsetY);
    return S_OK;
}

HRESULT CPostEffect::SetRenderSceneElapsedTime(float fElapsedTime)
{
    if (!AreFinite("SetRenderSceneElapsedTime", {fElapsedTime})) return E_INVALIDARG;
    // No range check: zero and negative times are stored as given.
    m_fElapsedTime = fElapsedTime;
    return S_OK;
}

HRESULT CPostEffect::SetRenderSceneLuminanceScale(float fSceneLuminanceScale)
{
    if (!AreFinite("SetRenderSceneLuminanceScale", {fSceneLuminanceScale})) return E_INVALIDARG;
    // Written as !(x > 0), so zero and negative scales are refused.
    if (!(fSceneLuminanceScale > 0.0f)) {
        PFX_ERROR("CPostEffect::SetRenderSceneLuminanceScale(): SceneLuminanceScale mest be greater than zero.\n");
        PFX_ASSERT(fSceneLuminanceScale > 0.0f);
        return E_INVALIDARG;
    }
    m_fSceneLuminanceScale = fSceneLuminanceScale;
    return S_OK;
}

HRESULT CPostEffect::GetRenderSceneFrustum(float* pfLeft, float* pfRight, float* pfBottom, float* pfTop,
                                           bool bScene) const
{
    // Frustum on the near plane: half height is tangent times near, half width is the aspect ratio
    // times that. Example: tangent 0.4142 (45 degrees), near 1 and aspect 16/9 give top 0.414 and
    // right 0.736.
    const float fTanHalf = bScene ? m_fTanHalfFieldOfView : m_fReferenceTanHalfFieldOfView;
    const float fHalfHeight = fTanHalf * m_fNear;
    const float fHalfWidth = GetAspectRatio() * fTanHalf * m_fNear;
    if (pfLeft) *pfLeft = -fHalfWidth;
    if (pfRight) *pfRight = fHalfWidth;
    if (pfBottom) *pfBottom = -fHalfHeight;
    if (pfTop) *pfTop = fHalfHeight;
    return S_OK;
}

MATRIXT44<float> CPostEffect::GetRenderSceneProjectionMatrix(bool bScene, bool bLeftHanded, bool bGLDepthRange) const
{
    float l = 0.0f, r = 0.0f, b = 0.0f, t = 0.0f;
    GetRenderSceneFrustum(&l, &r, &b, &t, bScene);
    MATRIXT44<float> mtx;
    // Off-center perspective from that frustum and the scene near and far; the flags choose
    // handedness and depth range.
    GPUMath_MatrixPerspectiveOffCenter(&mtx, bGLDepthRange, bLeftHanded, l, r, b, t, m_fNear, m_fFar);
    return mtx;
}

HRESULT CPostEffect::SetRenderSceneViewportScale(float fScaleX, float fScaleY, float fOffsetX, float fOffsetY,
                                                 bool bClear)
{
    if (GetInBeginEnd()) return RefuseInBeginEnd("SetRenderSceneViewportScale");
    if (!AreFinite("SetRenderSceneViewportScale", {fScaleX, fScaleY, fOffsetX, fOffsetY})) return E_INVALIDARG;
    // Only zero offsets are accepted; other offsets answer E_NOTIMPL before any buffer changes.
    if (fOffsetX != 0.0f || fOffsetY != 0.0f) {
        PFX_ERROR("CPostEffect::SetRenderSceneViewportScale(): Not supported. Both of fOffsetX and fOffsetY must be "
                  "zero.\n");
        PFX_ASSERT(fOffsetX == 0.0f && fOffsetY == 0.0f);
        return E_NOTIMPL;
    }
    if (!m_pRenderBuffer) {
        PFX_ASSERT(m_pRenderBuffer);
        return E_ABORT;
    }
    // The scale applies to every texture of the render buffer. The clear, when asked for, follows
    // it and does not change the returned result.
    const HRESULT hr =
        m_pRenderBuffer->SetViewportScale(fScaleX, fScaleY, fOffsetX, fOffsetY, CRenderTextureArray::ALL_TEXTURES);
    if (bClear) m_pRenderBuffer->Clear(nullptr, 1.0f, 0);
    return hr;
}

HRESULT CPostEffect::SetRenderSceneViewport(int32_t iWidth, int32_t iHeight, int32_t iOffsetX, int32_t iOffsetY,
                                            bool bClear)
{
    if (GetInBeginEnd()) return RefuseInBeginEnd("SetRenderSceneViewportScale");
    // The back buffer must have a non-zero size, because its size is the divisor below.
    if (!m_pGPUBackBufferDesc || !m_pGPUBackBufferDesc->m_uiWidth || !m_pGPUBackBufferDesc->m_uiHeight) {
        PFX_ASSERT(m_pGPUBackBufferDesc);
        return E_ABORT;
    }
    const float fWidth = static_cast<float>(m_pGPUBackBufferDesc->m_uiWidth);
    const float fHeight = static_cast<float>(m_pGPUBackBufferDesc->m_uiHeight);
    // Pixels become fractions of the back buffer: 960 by 540 in a 1920 by 1080 buffer gives scale
    // 0.5, 0.5.
    return SetRenderSceneViewportScale(static_cast<float>(iWidth) / fWidth, static_cast<float>(iHeight) / fHeight,
                                       static_cast<float>(iOffsetX) / fWidth, static_cast<float>(iOffsetY) / fHeight,
                                       bClear);
}

HRESULT CPostEffect::SetRenderSceneHeightReverse_Gcm(bool /*bReverse*/)
{
    if (GetInBeginEnd()) return RefuseInBeginEnd("SetRenderSceneHeightReverse_Gcm");
    // The argument is ignored.
    m_bRenderSceneHeightReverse = false; // never reversed on this platform
    return S_OK;
}

// ---- lens --------------------------------------------------------------------------------------------------

HRESULT CPostEffect::SetDepthOfFieldParameters(float fFocusDistance, float fApertureParam, int32_t eApertureParamType,
                                               float fAdaptiveExponent, float fAdaptiveBaseAngle, float fImagePlaneSize)
{
    if (!AreFinite("SetDepthOfFieldParameters",
                   {fFocusDistance, fApertureParam, fAdaptiveExponent, fAdaptiveBaseAngle, fImagePlaneSize}))
        return E_INVALIDARG;
    m_bLensParametersDirty = true;
    // Setting the lens removes any obstruction.
    m_fLensObstructionDiameter = 0.0f;
    m_fLensObstructionDistance = 0.0f;
    m_fFocusDistance = fFocusDistance;
    // A negative image plane size keeps the previous one.
    if (fImagePlaneSize >= 0.0f) m_fImagePlaneSize = fImagePlaneSize;
    return SetDepthOfFieldApertureParameters(fApertureParam, eApertureParamType, fAdaptiveExponent, fAdaptiveBaseAngle);
}

HRESULT CPostEffect::SetDepthOfFieldApertureParameters(float fApertureParam, int32_t eApertureParamType,
                                                       float fAdaptiveExponent, float fAdaptiveBaseAngle)
{
    if (!AreFinite("SetDepthOfFieldApertureParameters", {fApertureParam, fAdaptiveExponent, fAdaptiveBaseAngle}))
        return E_INVALIDARG;
    // The values are only stored; the stage receives them when the lens values are next updated.
    m_bLensParametersDirty = true;
    m_fApertureParam = fApertureParam;
    m_eApertureParamType = eApertureParamType;
    m_fAdaptiveApertureExponent = fAdaptiveExponent;
    m_fAdaptiveApertureBaseAngle = fAdaptiveBaseAngle;
    return S_OK;
}

HRESULT CPostEffect::SetDepthOfFieldByFnumber(float fFocusDistance, float fFnumber, float fImagePlaneSize)
{
    // The F-number form uses adaptive exponent 1 and base angle 45 degrees; the diameter form
    // below uses exponent 0.
    return SetDepthOfFieldParameters(fFocusDistance, fFnumber, PFXAPP_FNUMBER, 1.0f, PFXRadian(45.0f), fImagePlaneSize);
}

HRESULT CPostEffect::SetDepthOfFieldByDiameter(float fFocusDistance, float fDiameter, float fImagePlaneSize)
{
    return SetDepthOfFieldParameters(fFocusDistance, fDiameter, PFXAPP_DIAMETER, 0.0f, PFXRadian(45.0f),
                                     fImagePlaneSize);
}

HRESULT CPostEffect::SetDepthOfFieldEnable(bool bEnable)
{
    // Without depth-of-field support the request is overridden to off and answered with S_FALSE.
    if (!m_bAvailableDepthOfField) {
        m_bDepthOfField = false;
        return S_FALSE;
    }
    m_bDepthOfField = bEnable;
    return S_OK;
}

// The lens getters answer 0 until the depth-of-field stage has accepted the lens.
#define PFX_LENS_GETTER(name) \
    float CPostEffect::name() \
    { \
        UpdateLensParametersIfDirty(); \
        return m_bEnabledDepthOfFieldParameters && m_pDepthOfField ? m_pDepthOfField->name() : 0.0f; \
    }
// Each getter refreshes the lens first, so it reflects setters called since the last update.
PFX_LENS_GETTER(GetFocusDistance)
PFX_LENS_GETTER(GetFocalLength)
PFX_LENS_GETTER(GetApertureFnumber)
PFX_LENS_GETTER(GetApertureDiameter)
PFX_LENS_GETTER(GetFrontDepthOfField)
PFX_LENS_GETTER(GetFarFocusDistance)
PFX_LENS_GETTER(GetEffectiveFnumber)
#undef PFX_LENS_GETTER

float CPostEffect::GetDepthFactorBaseDistance()
{
    UpdateLensParametersIfDirty();
    return m_fDepthFactorBaseDistance;
}

HRESULT CPostEffect::GetDepthFactorScaleOffset(float* pvOutDepthFactorScaleOffset)
{
    // A null output answers E_INVALIDARG without writing anything.
    if (!pvOutDepthFactorScaleOffset) {
        PFX_ASSERT(pvOutDepthFactorScaleOffset);
        return E_INVALIDARG;
    }
    UpdateLensParametersIfDirty();
    const VECTORT4<float>& v = m_vDepthFactorScaleOffset;
    pvOutDepthFactorScaleOffset[0] = v.x;
    pvOutDepthFactorScaleOffset[1] = v.y;
    pvOutDepthFactorScaleOffset[2] = v.z;
    pvOutDepthFactorScaleOffset[3] = v.w;
    return S_OK;
}

VECTORT4<float> CPostEffect::GetDepthFactorScaleOffset()
{
    // Preset to the identity pair, which is what comes back if nothing is written.
    float af[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    GetDepthFactorScaleOffset(af);
    return VECTORT4<float>(af[0], af[1], af[2], af[3]);
}

HRESULT CPostEffect::GetDepthOfFieldFactorScaleOffset(float* pvOutDepthOfFieldFactorScaleOffset)
{
    if (!pvOutDepthOfFieldFactorScaleOffset) {
        PFX_ASSERT(pvOutDepthOfFieldFactorScaleOffset);
        return E_INVALIDARG;
    }
    UpdateLensParametersIfDirty();
    // Answers S_FALSE and leaves the output untouched until the stage has accepted the lens.
    if (!m_bEnabledDepthOfFieldParameters) return S_FALSE;
    if (m_bDepthOfField && m_pDepthOfField) {
        PFX_ASSERT(m_fDepthFactorBaseDistance == m_fFocusDistance);
        PFX_ASSERT(m_vDepthFactorScaleOffset == m_pDepthOfField->RefDepthOfFieldFactorScaleOffset());
    }
    return GetDepthFactorScaleOffset(pvOutDepthOfFieldFactorScaleOffset);
}

VECTORT4<float> CPostEffect::GetDepthOfFieldFactorScaleOffset()
{
    // Without a valid lens: the identity pair, as the plain depth factor is used then.
    float af[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    GetDepthOfFieldFactorScaleOffset(af);
    return VECTORT4<float>(af[0], af[1], af[2], af[3]);
}

// Gives four values for converting from src to dst: dst = s · src + o, and the inverse src = is ·
// dst + io. The encodings are ordered depth value, effect factor, optimized effect factor. The
// linear steps between them are composed from the lower encoding up to the higher one, then
// inverted when the source is the higher.
HRESULT CPostEffect::GetDepthConversionFactor(float* pvOutDepthConversionFactor, int32_t eSrcDepthFactorFormat,
                                              int32_t eDstDepthFactorFormat)
{
    if (!pvOutDepthConversionFactor) {
        PFX_ASSERT(pvOutDepthConversionFactor);
        return E_INVALIDARG;
    }
    // CURRENT stands for the stored encoding, but only on the source side.
    if (eSrcDepthFactorFormat == PFXDFFMT_CURRENT) eSrcDepthFactorFormat = m_eDepthFactorFormat;
    const bool bSrc = eSrcDepthFactorFormat > PFXDFFMT_UNKNOWN && eSrcDepthFactorFormat < PFXDFFMT_NUM;
    const bool bDst = eDstDepthFactorFormat > PFXDFFMT_UNKNOWN && eDstDepthFactorFormat < PFXDFFMT_NUM;
    PFX_ASSERT_TEXT(bSrc, "eSrcDepthFactorFormat > PFXDFFMT_UNKNOWN && eSrcDepthFactorFormat < PFXDFFMT_NUM");
    PFX_ASSERT_TEXT(bDst, "eDstDepthFactorFormat > PFXDFFMT_UNKNOWN && eDstDepthFactorFormat < PFXDFFMT_NUM");
    if (!bSrc || !bDst) return E_INVALIDARG;
    UpdateLensParametersIfDirty();

    // Equal encodings keep the identity 1, 0, 1, 0.
    float s = 1.0f, o = 0.0f;
    if (eSrcDepthFactorFormat != eDstDepthFactorFormat) {
        const int32_t lo =
            eSrcDepthFactorFormat < eDstDepthFactorFormat ? eSrcDepthFactorFormat : eDstDepthFactorFormat;
        const int32_t hi =
            eSrcDepthFactorFormat < eDstDepthFactorFormat ? eDstDepthFactorFormat : eSrcDepthFactorFormat;
        const float fBase = GetDepthFactorBaseDistance();
        const float n = m_fNear, f = m_fFar;
        // Example: near 1, far 1000 and base 10 give a = 999 · 10 / 1000 = 9.99 and b = -9. The
        // depth value of distance 10 is 1000 · 9 / (10 · 999) ≈ 0.9009, and 9.99 · 0.9009 - 9 ≈ 0,
        // which matches 1 - 10/10.
        if (lo == PFXDFFMT_DEPTHVALUE && hi >= PFXDFFMT_EFFECTFACTOR) {
            // 1 - base / v = A z + B for the depth value z of a standard projection at view distance v.
            const float a = (f - n) * fBase / (f * n);
            const float b = 1.0f - fBase / n;
            s *= a;
            o = o * a + b;
        }
        // The optimized factor applies the stored scale x and offset y on top of the effect
        // factor, so converting a depth value to the optimized factor runs both steps.
        if (lo <= PFXDFFMT_EFFECTFACTOR && hi == PFXDFFMT_EFFECTFACTOR_OPTIMIZED) {
            const float sx = m_vDepthFactorScaleOffset.x, ox = m_vDepthFactorScaleOffset.y;
            s *= sx;
            o = o * sx + ox;
        }
    }
    // The inverse of y = s x + o is x = y / s - o / s.
    float is = 1.0f / s, io = -o / s;
    // When the source is the higher encoding, the inverse becomes the forward map.
    if (eSrcDepthFactorFormat > eDstDepthFactorFormat) {
        std::swap(s, is);
        std::swap(o, io);
    }
    pvOutDepthConversionFactor[0] = s;
    pvOutDepthConversionFactor[1] = o;
    pvOutDepthConversionFactor[2] = is;
    pvOutDepthConversionFactor[3] = io;
    return S_OK;
}

VECTORT4<float> CPostEffect::GetDepthConversionFactor(int32_t eSrcDepthFactorFormat, int32_t eDstDepthFactorFormat)
{
    float af[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    GetDepthConversionFactor(af, eSrcDepthFactorFormat, eDstDepthFactorFormat);
    return VECTORT4<float>(af[0], af[1], af[2], af[3]);
}

HRESULT CPostEffect::SetDepthFactorSource(int32_t eDofFactorSource, IGPUTexture* pDepthFactorTexture,
                                          int32_t eDofFactorFormat)
{
    // AUTO picks the depth texture only when no user texture is given and depth textures are in
    // use; otherwise it picks the scene alpha.
    if (eDofFactorSource == PFXDFSRC_AUTO)
        eDofFactorSource = !pDepthFactorTexture && m_bUtilizeDepthTexture ? PFXDFSRC_DEPTHTEXTURE : PFXDFSRC_A;
    // For AUTO format, a user texture or the alpha holds the optimized factor, and the depth
    // texture holds depth values.
    if (eDofFactorFormat == PFXDFFMT_AUTO) {
        if (pDepthFactorTexture) {
            eDofFactorFormat = PFXDFFMT_EFFECTFACTOR_OPTIMIZED;
        } else {
            PFX_ASSERT(eDofFactorSource == PFXDFSRC_DEPTHTEXTURE || eDofFactorSource == PFXDFSRC_A);
            eDofFactorFormat =
                eDofFactorSource == PFXDFSRC_DEPTHTEXTURE ? PFXDFFMT_DEPTHVALUE : PFXDFFMT_EFFECTFACTOR_OPTIMIZED;
        }
    }
    // User textures need the flag at initialization; otherwise the call is refused before anything
    // is stored.
    if (pDepthFactorTexture && !m_bAvailableToSetDepthOfFieldFactorTexture) {
        PFX_ERROR("CPostEffect::SetDepthFactorSource(): Initialize() with PFXINIT_DEPTHFACTORSOURCETEXTURE flag for "
                  "user depth factor texture.\n");
        PFX_ASSERT(m_bAvailableToSetDepthOfFieldFactorTexture);
        return E_NOTIMPL;
    }
    // Refused combinations store nothing: the effects would read a channel of no texture, a depth texture
    // the device lacks, or an encoding outside the three.
    bool bValid = eDofFactorFormat > PFXDFFMT_UNKNOWN && eDofFactorFormat < PFXDFFMT_NUM;
    if (eDofFactorSource == PFXDFSRC_DEPTHTEXTURE) {
        PFX_ASSERT(m_bUtilizeDepthTexture);
        // The depth-texture source drops any texture passed in and accepts only depth values.
        pDepthFactorTexture = nullptr;
        PFX_ASSERT(eDofFactorFormat == PFXDFFMT_DEPTHVALUE);
        bValid = bValid && m_bUtilizeDepthTexture && eDofFactorFormat == PFXDFFMT_DEPTHVALUE;
    } else if (eDofFactorSource == PFXDFSRC_R || eDofFactorSource == PFXDFSRC_G || eDofFactorSource == PFXDFSRC_B) {
        PFX_ASSERT(pDepthFactorTexture);
        // A colour channel source needs a texture; the alpha source may come with or without one.
        bValid = bValid && pDepthFactorTexture;
    } else if (eDofFactorSource != PFXDFSRC_A) {
        bValid = false;
    }
    // Without a texture, only depth values or optimized factors are accepted.
    if (!pDepthFactorTexture) {
        PFX_ASSERT(eDofFactorSource != PFXDFSRC_R && eDofFactorSource != PFXDFSRC_G && eDofFactorSource != PFXDFSRC_B);
        PFX_ASSERT(eDofFactorSource == PFXDFSRC_A || eDofFactorSource == PFXDFSRC_DEPTHTEXTURE);
        PFX_ASSERT(eDofFactorFormat == PFXDFFMT_DEPTHVALUE || eDofFactorFormat == PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
        bValid =
            bValid && (eDofFactorFormat == PFXDFFMT_DEPTHVALUE || eDofFactorFormat == PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
    }
    if (!bValid) return E_INVALIDARG;
    // Texture, source and format are stored together, only after every check passes; lens values
    // are recomputed on the next read.
    m_bLensParametersDirty = true;
    m_pDepthFactorTexture = pDepthFactorTexture;
    m_eDepthFactorSource = eDofFactorSource;
    m_eDepthFactorFormat = eDofFactorFormat;
    return S_OK;
}

HRESULT CPostEffect::SetCameraMatrices(const MATRIXT44<float>* pmtxCamera0, const MATRIXT44<float>* pmtxCamera1)
{
    if (!pmtxCamera0 || !pmtxCamera1) {
        PFX_ASSERT(pmtxCamera0 && pmtxCamera1);
        return E_INVALIDARG;
    }
    // Neither matrix is stored unless both pointers are given.
    m_mtxCamera0 = *pmtxCamera0;
    m_mtxCamera1 = *pmtxCamera1;
    return S_OK;
}

} // namespace PPFX
