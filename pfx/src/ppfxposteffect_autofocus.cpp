// CPostEffect: automatic focus. While the depth of field runs, each effect view samples the depth at its
// focus point into its depth manager every eighteen frames and proposes a focus distance that follows the
// measurement in image distance (the lens-to-image distance of the thin lens), like a camera's focus motor.
// The proposal is only stored; the depth of field keeps the focus distance the application set.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureluminance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PPFX {

namespace {

// Defaults of the focus range, also read as markers by StepAutoFocus: a minimum at or below
// SMALLEST_NORMAL becomes twice the focal length, and a maximum equal to LARGEST is derived from
// the lens.
constexpr float SMALLEST_NORMAL = std::numeric_limits<float>::min();
constexpr float LARGEST = std::numeric_limits<float>::max();
// ApplyEffects_AutoFocus takes a new depth sample once the frame index reaches 17 and the previous
// result is ready, then restarts the index at 0, so with ready results a cycle runs over indices 0
// to 17.
constexpr int AUTOFOCUS_CYCLE_FRAMES = 18;

} // namespace

// Views start disabled, with no depth manager and with the focus point at the image centre in
// normalized coordinates (SampleAutoFocusDepth scales it by the buffer size); SetAutoFocusEnable
// keeps a view off while m_pQuerySceneDepth is null.
PFX_AUTOFOCUSPARAM::PFX_AUTOFOCUSPARAM()
    : m_bEnable(false), m_eDelayMode(PFXAAD_FRAMECOUNT), m_fDelay(-1.0f), m_fMinFocusDistance(SMALLEST_NORMAL),
      m_fMaxFocusDistance(LARGEST), m_vFocusPoint(0.5f, 0.5f), m_fFocusSpeed(0.9f), m_bSnapToTarget(true),
      m_fFocusRateScale(1024.0f), m_fFocusRateImagePlaneExponent(2.0f), m_fFocusRateFocalLengthExponent(1.0f),
      m_iSubProcessFrameIndex(0), m_fFocusStep(0.0f), m_fFocusDistanceAdjusted(0.0f), m_bEnablePrevious(false),
      m_pQuerySceneDepth(nullptr)
{}

// Averages the harmonic and the arithmetic mean of near and far. For near 1 and far 1000: harmonic
// 2000/1001 ≈ 1.998, arithmetic 500.5, result ≈ 251.25.
float CPostEffect::GetAutoFocusDefaultDistance(float fNear, float fFar)
{
    return ((2.0f * fNear * fFar / (fNear + fFar)) + (fNear + fFar) / 2.0f) / 2.0f;
}

HRESULT CPostEffect::SetAutoFocusParameters(int32_t iEffectViewIndex, float fFocusPointX, float fFocusPointY,
                                            float fMinDistance, float fMaxDistance, int32_t eDelayMode, float fDelay,
                                            bool bSnapToTarget, float fSpeed, float fRateScale,
                                            float fImagePlaneExponent, float fFocalLengthExponent)
{
    // Every value must be finite. The exponents may be negative, but the range must not be
    // inverted and speed and rate scale must not be negative.
    if (!AreFinite("SetAutoFocusParameters",
                   {fFocusPointX, fFocusPointY, fMinDistance, fMaxDistance, fDelay, fSpeed, fRateScale,
                    fImagePlaneExponent, fFocalLengthExponent}))
        return E_INVALIDARG;
    if (fMaxDistance < fMinDistance || fSpeed < 0.0f || fRateScale < 0.0f) return E_INVALIDARG;
    int32_t iFirst, iEnd;
    // Fails when no view storage exists or the index names no view; otherwise the loop writes each
    // view of the half-open range [iFirst, iEnd).
    if (!m_pAutoFocusParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    // StepAutoFocus divides the elapsed time by this, so speed and rate are taken per one unit of
    // elapsed time.
    m_fAutoFocusReferenceTime = 1.0f;
    HRESULT hr = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOFOCUSPARAM& af = m_pAutoFocusParam[i];
        af.m_vFocusPoint = VECTORT2<float>(fFocusPointX, fFocusPointY);
        af.m_fMinFocusDistance = fMinDistance;
        af.m_fMaxFocusDistance = fMaxDistance;
        af.m_eDelayMode = eDelayMode;
        af.m_fDelay = fDelay;
        af.m_bSnapToTarget = bSnapToTarget;
        af.m_fFocusSpeed = fSpeed;
        af.m_fFocusRateScale = fRateScale;
        af.m_fFocusRateImagePlaneExponent = fImagePlaneExponent;
        af.m_fFocusRateFocalLengthExponent = fFocalLengthExponent;
        // Views without a depth manager still receive the parameters; S_FALSE only tells the
        // caller that at least one of them cannot measure.
        if (!af.m_pQuerySceneDepth) hr = S_FALSE;
    }
    return hr;
}

HRESULT CPostEffect::SetAutoFocusEnable(int32_t iEffectViewIndex, bool bEnable)
{
    int32_t iFirst, iEnd;
    if (!m_pAutoFocusParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOFOCUSPARAM& af = m_pAutoFocusParam[i];
        // A view with no depth manager is forced off whatever bEnable says, and the call then
        // answers S_FALSE.
        af.m_bEnable = af.m_pQuerySceneDepth ? bEnable : false;
        if (!af.m_pQuerySceneDepth) hr = S_FALSE;
    }
    return hr;
}

HRESULT CPostEffect::ResetAutoFocus(int32_t iEffectViewIndex, float fDistance)
{
    if (!AreFinite("ResetAutoFocus", {fDistance})) return E_INVALIDARG;
    int32_t iFirst, iEnd;
    if (!m_pAutoFocusParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    // A zero or negative distance asks for the default between near and far, which needs a valid
    // near and far range.
    if (fDistance <= 0.0f) {
        PFX_ASSERT(m_fNear > 0.0f);
        PFX_ASSERT(m_fFar > 0.0f);
        PFX_ASSERT(m_fFar > m_fNear);
        fDistance = GetAutoFocusDefaultDistance(m_fNear, m_fFar);
    }
    HRESULT hrAll = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOFOCUSPARAM& af = m_pAutoFocusParam[i];
        // The depth manager may be null here; ResetMeasurement gets it with the distance and
        // reports failure through hrAll.
        ResetMeasurement(af.m_pQuerySceneDepth, fDistance, &hrAll);
        af.m_fFocusDistanceAdjusted = fDistance;
        // With the index back at 0 the next sample waits a full cycle, and the zeroed step makes
        // the next proposal start at rest from fDistance.
        af.m_iSubProcessFrameIndex = 0;
        af.m_fFocusStep = 0.0f;
        af.m_bEnablePrevious = false;
    }
    PFX_ASSERT(_SUCCEEDED(hrAll));
    return hrAll;
}

const PFX_AUTOFOCUSPARAM* CPostEffect::GetAutoFocusParam(int32_t iEffectViewIndex) const
{
    if (!m_pAutoFocusParam) return nullptr;
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    return iView >= 0 ? &m_pAutoFocusParam[iView] : nullptr;
}

bool CPostEffect::GetAutoFocusEnable(int32_t iEffectViewIndex) const
{
    const PFX_AUTOFOCUSPARAM* pAf = GetAutoFocusParam(iEffectViewIndex);
    return pAf && pAf->m_bEnable;
}

float CPostEffect::GetAutoFocusDistanceAdjusted(int32_t iEffectViewIndex) const
{
    const PFX_AUTOFOCUSPARAM* pAf = GetAutoFocusParam(iEffectViewIndex);
    return pAf ? pAf->m_fFocusDistanceAdjusted : 0.0f;
}

void CPostEffect::StepAutoFocus(PFX_AUTOFOCUSPARAM& af, float fMeasured, float fFocusDistance, float F,
                                float fApertureDiameter, int nQuantizationBits, float fImagePlaneSize, float fNear,
                                float fFar, float fElapsedTime, float fReferenceTime)
{
    // Thin-lens image distance v = F x / (x - F) for object distance x; the same formula maps an
    // image distance back to an object distance. It falls as x grows and approaches F at infinity.
    // Example: F 0.05 and x 2 give v = 0.1 / 1.95 ≈ 0.05128.
    auto image = [F](float x) { return F * x / (x - F); };
    const float vFocus = image(fFocusDistance);
    // Keeps x - F positive; at 1.01 F the image distance is 101 F.
    const float fMeasuredDistance = std::max(fMeasured, 1.01f * F);
    // At twice the focal length, object and image distance are equal (v = 2F).
    const float dMin = af.m_fMinFocusDistance <= SMALLEST_NORMAL ? 2.0f * F : af.m_fMinFocusDistance;
    float dMax = af.m_fMaxFocusDistance;
    // Derived maximum F D / (c s), with aperture diameter D, image plane size s and a tolerance c
    // of s. Example: F 0.05, D 0.025, s 0.036, c 1e-4 give 0.00125 / 0.0000036 ≈ 347; with far
    // 1000 the cap of 10000 does not apply.
    if (dMax == LARGEST) {
        const float c = nQuantizationBits == 0 ? 1e-6f : 1e-4f;
        dMax = F * fApertureDiameter / (c * fImagePlaneSize);
        dMax = std::min(dMax, 10.0f * fFar);
        if (dMax <= dMin) dMax = 10.0f * fFar;
    }
    if (!(dMax > 0.0f)) PFX_ERROR("%s", "PFX_ASSERT(fMaxDistance > 0.0f) failed.\n");
    const float lo = std::max(dMin, fNear);
    const float hi = std::min(dMax, fFar);
    // Image distance falls with object distance, so image(hi) is the lower bound and image(lo) the
    // upper one; the measurement is clamped to the part of the focus range inside near and far.
    const float vMeasured = std::min(std::max(image(fMeasuredDistance), image(hi)), image(lo));
    const float vLimitFar = std::max(image(dMax), F);
    const float vLimitNear = image(dMin);
    // Time-normalized smoothing factor: with speed 0.9 and one reference time elapsed, a is 0.9;
    // with half of it, 1 - 0.1^0.5 ≈ 0.68. Speed 0 makes a zero, and the focus then stays where it
    // is.
    const float a = 1.0f - std::pow(1.0f - af.m_fFocusSpeed, fElapsedTime / fReferenceTime);
    // Highest motor speed in image distance per reference time, never above F. Defaults with s
    // 0.036 and F 0.05: 0.036² · 1024 · 0.05 ≈ 0.066, capped to 0.05.
    const float fRate = std::min(std::pow(fImagePlaneSize, af.m_fFocusRateImagePlaneExponent) * af.m_fFocusRateScale *
                                     std::pow(F, af.m_fFocusRateFocalLengthExponent),
                                 F);
    const float fLimit = fRate / fReferenceTime * fElapsedTime;
    // The wanted step is the fraction a of the remaining gap, limited to fLimit. The stored step
    // then eases toward it by a and is limited again, so the motor speeds up and brakes instead of
    // jumping.
    float d = (vMeasured - vFocus) * a;
    d = std::copysign(std::min(std::fabs(d), fLimit), d);
    af.m_fFocusStep += (d - af.m_fFocusStep) * a;
    af.m_fFocusStep = std::min(std::max(af.m_fFocusStep, -fLimit), fLimit);
    float fNew = vFocus + af.m_fFocusStep;
    // Snaps when the step reaches or passes the measurement in its own direction, so the focus
    // lands on it instead of overshooting.
    const bool bSnap = af.m_bSnapToTarget &&
        ((af.m_fFocusStep < 0.0f && vMeasured >= fNew) || (af.m_fFocusStep > 0.0f && vMeasured <= fNew));
    // Reaching the far or the near limit stops the motor; the position itself is clamped below.
    if ((af.m_fFocusStep < 0.0f && fNew <= vLimitFar) || (af.m_fFocusStep > 0.0f && fNew >= vLimitNear))
        af.m_fFocusStep = 0.0f;
    if (bSnap) {
        af.m_fFocusStep = 0.0f;
        fNew = vMeasured;
    }
    fNew = std::min(std::max(fNew, vLimitFar), vLimitNear);
    // Back to object distance, clamped to the focus range. When fNew equals F the division gives
    // infinity and the clamp yields dMax.
    af.m_fFocusDistanceAdjusted = std::min(std::max(image(fNew), dMin), dMax);
}

HRESULT CPostEffect::ApplyEffects_AutoFocus()
{
    m_bAutoFocusDone = true;
    // When the swap index is kept or the depth of field is off this frame, there is no measurement
    // and no step, and the frame index does not advance.
    if (m_bKeepSwapIndex || !m_bEnabledDepthOfFieldThisFrame) return S_OK;
    if (!m_pAutoFocusParam) return S_OK;
    const int32_t iView = GetEffectViewIndex(PFXVIEW_CURRENT);
    if (iView < 0) return S_OK;
    PFX_AUTOFOCUSPARAM& afparam = m_pAutoFocusParam[iView];
    CTextureLuminanceManage* pManage = afparam.m_pQuerySceneDepth;
    if (pManage) {
        // The delay setting becomes a frame count. The manager then gets a history delay and an
        // adaptation factor worked out for the 18-frame cycle, and it is updated every frame even
        // while focusing is disabled.
        const int32_t nFrames = GetAutoAdjustDelayFrames(afparam.m_eDelayMode, afparam.m_fDelay, m_fElapsedTime);
        pManage->SetDelayFrames(GetAutoAdjustHistoryDelay(nFrames, AUTOFOCUS_CYCLE_FRAMES));
        pManage->SetAdaptationFactor(GetAutoAdjustAdaptationFactor(m_fElapsedTime, AUTOFOCUS_CYCLE_FRAMES));
        pManage->Update();
    }
    // Any change of the enable state starts the motor from rest.
    if (afparam.m_bEnable != afparam.m_bEnablePrevious) afparam.m_fFocusStep = 0.0f;
    if (afparam.m_bEnable && pManage) {
        // If the result is not ready yet, sampling waits and the index keeps growing past 17.
        if (afparam.m_iSubProcessFrameIndex > AUTOFOCUS_CYCLE_FRAMES - 2 && SUCCEEDED(pManage->IsResultReady())) {
            SampleAutoFocusDepth(afparam);
            // Set to -1 so that the increment at the end brings it to 0 for the new cycle.
            afparam.m_iSubProcessFrameIndex = -1;
            // The new analysis reads the texel that SampleAutoFocusDepth has just drawn, so
            // sampling must come first.
            pManage->BeginAnalyze(m_fTonemapExposure, m_fTonemapMaxMappingLuminance, m_fNear, m_fFar, false);
        }
        // Runs on every enabled frame with the latest result, not only on sample frames, so the
        // proposal moves smoothly between measurements. It starts from m_fFocusDistance and writes
        // only m_fFocusDistanceAdjusted.
        if (m_pDepthOfField) {
            StepAutoFocus(afparam, pManage->GetResult(), m_fFocusDistance, m_pDepthOfField->GetFocalLength(),
                          m_pDepthOfField->GetApertureDiameter(), m_pDepthOfField->GetQuantizationBits(),
                          m_fImagePlaneSize, m_fNear, m_fFar, m_fElapsedTime, m_fAutoFocusReferenceTime);
        }
    }
    // The index also advances while focusing is disabled, so after 17 counted frames a newly
    // enabled view samples as soon as a result is ready.
    afparam.m_iSubProcessFrameIndex += 1;
    if (afparam.m_iSubProcessFrameIndex < 0)
        PFX_ERROR("%s", "PFX_ASSERT(afparam.m_iSubProcessFrameIndex >= 0) failed.\n");
    afparam.m_bEnablePrevious = afparam.m_bEnable;
    return S_OK;
}

void CPostEffect::SampleAutoFocusDepth(PFX_AUTOFOCUSPARAM& afparam)
{
    CRenderTexture* pAnalyzeTexture = afparam.m_pQuerySceneDepth->GetSourceTexture();
    PFX_ASSERT(pAnalyzeTexture);
    CRenderTexture* pRenderScene = m_pRenderBuffer ? m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderScene) : nullptr;
    PFX_ASSERT(pRenderScene);
    PFX_ASSERT(m_pDepthOfField);
    if (!pAnalyzeTexture || !pRenderScene || !m_pDepthOfField) return;

    IGPUTexture* pGPUDepthFactor = nullptr;
    bool bDepthTexture = false, bUserTexture = false;
    // Source order: a user factor texture only when no depth buffer is available, then the
    // resolved depth buffer, and otherwise the alpha of the depth-of-field source buffer.
    if (IsDepthOfFieldFactorSourceUserTexture() && !m_bAvailableDepthTextureBuffer) {
        pGPUDepthFactor = m_pDepthFactorTexture;
        bUserTexture = true;
    } else if (m_bAvailableDepthTextureBuffer) {
        pGPUDepthFactor = m_pRenderBuffer->GetDepthTexture(-1);
        bDepthTexture = true;
    } else {
        CRenderTexture* pDofSource = m_pRenderBuffer->GetTexture(m_uiBufferIndex_DepthOfFieldSource);
        pGPUDepthFactor = pDofSource ? pDofSource->GetGPUTexture() : nullptr;
    }
    PFX_ASSERT(pGPUDepthFactor);
    if (!pGPUDepthFactor) return;

    // the point through the lens; a user texture covers the whole image, the buffers their viewport
    VECTORT2<float> vPoint = afparam.m_vFocusPoint;
    DistortRenderScenePoint(&vPoint, true, &afparam.m_vFocusPoint, false);
    float u = vPoint.x, v = vPoint.y;
    if (!bUserTexture) {
        // For buffer textures the normalized point becomes pixels and then texture coordinates
        // inside the buffer's viewport.
        u = pRenderScene->GetTexCoordU(vPoint.x * static_cast<float>(pRenderScene->GetWidth()));
        v = pRenderScene->GetTexCoordV(vPoint.y * static_cast<float>(pRenderScene->GetHeight()));
    }

    // Filtering is set for the read; afterwards only the user texture is put back to mode 0.
    pGPUDepthFactor->SetSamplerFilterMode(1);
    CRenderTexture::SetRenderTexture(pAnalyzeTexture, nullptr, nullptr, 0, nullptr, 1.0f, 0);
    m_pDepthOfField->ApplyScaleOffsetParameter();
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    HRESULT hr = E_FAIL;
    if (pUtil) {
        // One texel at (u, v) is drawn over the whole target. A depth buffer is encoded directly
        // with the reverse-depth flag; a factor is first turned into a depth value with the scale
        // and offset that GetDepthConversionFactor returns for its encoding.
        if (bDepthTexture) {
            hr =
                pUtil->DrawRectGPU_DepthEncode(0.0f, 0.0f, 1.0f, 1.0f, u, v, u, v, pGPUDepthFactor, m_bReverseDepth, 0);
        } else {
            PFX_ASSERT(m_fDepthFactorBaseDistance == m_fFocusDistance);
            const VECTORT4<float> vConvert = GetDepthConversionFactor(
                bUserTexture ? PFXDFFMT_CURRENT : PFXDFFMT_EFFECTFACTOR_OPTIMIZED, PFXDFFMT_DEPTHVALUE);
            const VECTORT2<float> vFactor(vConvert.x, vConvert.y);
            hr = pUtil->DrawRectGPU_DepthFromDofFactorScaled(
                0.0f, 0.0f, 1.0f, 1.0f, u, v, u, v, &vFactor, pGPUDepthFactor,
                PFXDFSRC_GetEffectSource(bUserTexture ? m_eDepthFactorSource : PFXDFSRC_A), 0);
        }
    }
    PFX_ASSERT(_SUCCEEDED(hr));
    if (bUserTexture) pGPUDepthFactor->SetSamplerFilterMode(0);
}

} // namespace PPFX
