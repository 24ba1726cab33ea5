// CPostEffect: automatic exposure. Each effect view measures the tone-mapped luminance of its scene in five
// bands drawn over five frames, reads the measurement back through its luminance manager and proposes, frame
// by frame, an exposure that moves toward the one that maps the measured luminance to the key luminance.
// The proposal is only stored; the tone-map exposure the application set stays in force.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureluminance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PPFX {

namespace {

// Keeps one auto-exposure state per effect view in an array that CreateAutoAdjustParams allocates,
// and every setter, reset and getter rejects or falls back when that array is absent. A view, or
// all views for PFXVIEW_ALL, maps to a half-open index range through GetViewRange. Each frame,
// ApplyEffects_AutoExposure configures the view's luminance manager and advances
// m_iSubProcessFrameIndex through a cycle: band frames 0 to 4, then a wait for the result, which
// starts analysis and restarts at 0. On every enabled frame, StepAutoExposure moves
// m_fExposureAdjusted in log2 steps toward a target.
constexpr float SMALLEST_NORMAL = std::numeric_limits<float>::min(); // 1.1754944e-38
constexpr float LARGEST = std::numeric_limits<float>::max();         // 3.4028235e38
// One measurement cycle is the five band frames plus the frame that starts analysis; both the
// history delay and the adaptation factor are scaled by it.
constexpr int AUTOEXPOSURE_CYCLE_FRAMES = 6;
constexpr int AUTOEXPOSURE_BANDS = 5;

} // namespace

// Brighten and darken default to the same speed, correction and rate, and the exposure clamp spans
// the whole positive normal float range. A negative delay in frame-count mode means zero frames.
PFX_AUTOEXPOSUREPARAM::PFX_AUTOEXPOSUREPARAM()
    : m_bEnable(false), m_fKeyLuminance(0.18f), m_eDelayMode(PFXAAD_FRAMECOUNT), m_fDelay(-1.0f),
      m_fMinExposure(SMALLEST_NORMAL), m_fMaxExposure(LARGEST), m_fNeutralRatio(1.0f), m_fDarkenSpeed(0.9f),
      m_fDarkenCorrection(0.85f), m_fDarkenMaxRate(8.0f), m_fBrightenSpeed(0.9f), m_fBrightenCorrection(0.85f),
      m_fBrightenMaxRate(8.0f), m_iSubProcessFrameIndex(0), m_fExposureStep(0.0f), m_fExposureAdjusted(1.0f),
      m_bEnablePrevious(false), m_pQuerySceneLuminance(nullptr)
{}

// Returns a half-open range. PFXVIEW_ALL always succeeds, even with no views, and then gives an
// empty range. An unknown index still writes both outputs but returns false.
bool CPostEffect::GetViewRange(int32_t iEffectViewIndex, int32_t* piFirst, int32_t* piEnd) const
{
    if (iEffectViewIndex == PFXVIEW_ALL) {
        *piFirst = 0;
        *piEnd = GetNumViews();
        return true;
    }
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    *piFirst = iView;
    *piEnd = iView + 1;
    return iView >= 0;
}

// Releases first, so calling it again does not leak. With no views both arrays stay null, and
// later setters return E_INVALIDARG. If either allocation fails, both arrays are freed.
HRESULT CPostEffect::CreateAutoAdjustParams()
{
    ReleaseAutoAdjustParams();
    const int32_t nViews = GetNumViews();
    if (nViews <= 0) return S_OK;
    m_pAutoExposureParam = PFX_NEW_ARRAY(PFX_AUTOEXPOSUREPARAM, nViews);
    m_pAutoFocusParam = PFX_NEW_ARRAY(PFX_AUTOFOCUSPARAM, nViews);
    if (!m_pAutoExposureParam || !m_pAutoFocusParam) {
        ReleaseAutoAdjustParams();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Releases each view's query objects before deleting the arrays. The loop bound comes from
// GetNumViews, so it relies on the view count matching the count at allocation.
void CPostEffect::ReleaseAutoAdjustParams()
{
    const int32_t nViews = GetNumViews();
    for (int32_t i = 0; i < nViews; ++i) {
        if (m_pAutoExposureParam && m_pAutoExposureParam[i].m_pQuerySceneLuminance) {
            m_pAutoExposureParam[i].m_pQuerySceneLuminance->Release();
            m_pAutoExposureParam[i].m_pQuerySceneLuminance = nullptr;
        }
        if (m_pAutoFocusParam && m_pAutoFocusParam[i].m_pQuerySceneDepth) {
            m_pAutoFocusParam[i].m_pQuerySceneDepth->Release();
            m_pAutoFocusParam[i].m_pQuerySceneDepth = nullptr;
        }
    }
    PFX_DELETE_ARRAY(m_pAutoExposureParam);
    PFX_DELETE_ARRAY(m_pAutoFocusParam);
    m_pAutoExposureParam = nullptr;
    m_pAutoFocusParam = nullptr;
}

HRESULT CPostEffect::SetAutoExposureParameters(int32_t iEffectViewIndex, float fKeyLuminance, float fMinExposure,
                                               float fMaxExposure, int32_t eDelayMode, float fDelay, float fDarkenSpeed,
                                               float fDarkenCorrection, float fDarkenMaxRate, float fBrightenSpeed,
                                               float fBrightenCorrection, float fBrightenMaxRate, float fNeutralRatio)
{
    // The finiteness check runs before defaulting, so a negative brighten value is accepted as a
    // request to copy the darken value.
    if (!AreFinite("SetAutoExposureParameters",
                   {fKeyLuminance, fMinExposure, fMaxExposure, fDelay, fDarkenSpeed, fDarkenCorrection, fDarkenMaxRate,
                    fBrightenSpeed, fBrightenCorrection, fBrightenMaxRate, fNeutralRatio}))
        return E_INVALIDARG;
    // The copies happen before the range check below, so only negative darken values, or negatives
    // that reach brighten through them, are rejected.
    if (fBrightenSpeed < 0.0f) fBrightenSpeed = fDarkenSpeed;
    if (fBrightenCorrection < 0.0f) fBrightenCorrection = fDarkenCorrection;
    if (fBrightenMaxRate < 0.0f) fBrightenMaxRate = fDarkenMaxRate;
    // The key must lie strictly inside (0, 1): 0.18 passes and 1.0 fails. The delay and neutral
    // ratio only need to be finite, and a negative delay picks the mode's default later.
    if (fKeyLuminance <= 0.0f || fKeyLuminance >= 1.0f || fMaxExposure < fMinExposure || fDarkenSpeed < 0.0f ||
        fDarkenCorrection < 0.0f || fDarkenMaxRate < 0.0f || fBrightenSpeed < 0.0f || fBrightenCorrection < 0.0f ||
        fBrightenMaxRate < 0.0f)
        return E_INVALIDARG;
    int32_t iFirst, iEnd;
    // Every check runs before any view is written, so a rejected call changes nothing.
    if (!m_pAutoExposureParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    // Sets one second as the time base for the speeds and maximum rates in StepAutoExposure.
    m_fAutoExposureReferenceTime = 1.0f;
    HRESULT hr = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOEXPOSUREPARAM& ae = m_pAutoExposureParam[i];
        ae.m_fKeyLuminance = fKeyLuminance;
        ae.m_fMinExposure = fMinExposure;
        ae.m_fMaxExposure = fMaxExposure;
        ae.m_eDelayMode = eDelayMode;
        ae.m_fDelay = fDelay;
        ae.m_fDarkenSpeed = fDarkenSpeed;
        ae.m_fDarkenCorrection = fDarkenCorrection;
        ae.m_fDarkenMaxRate = fDarkenMaxRate;
        ae.m_fBrightenSpeed = fBrightenSpeed;
        ae.m_fBrightenCorrection = fBrightenCorrection;
        ae.m_fBrightenMaxRate = fBrightenMaxRate;
        ae.m_fNeutralRatio = fNeutralRatio;
        // S_FALSE reports that the values were stored for a view without a luminance manager,
        // where SetAutoExposureEnable keeps auto exposure off.
        if (!ae.m_pQuerySceneLuminance) hr = S_FALSE;
    }
    return hr;
}

HRESULT CPostEffect::SetAutoExposureEnable(int32_t iEffectViewIndex, bool bEnable)
{
    int32_t iFirst, iEnd;
    if (!m_pAutoExposureParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOEXPOSUREPARAM& ae = m_pAutoExposureParam[i];
        // A view without a manager can never be enabled, and the call then reports S_FALSE.
        ae.m_bEnable = ae.m_pQuerySceneLuminance ? bEnable : false;
        if (!ae.m_pQuerySceneLuminance) hr = S_FALSE;
    }
    return hr;
}

// A null manager only lowers S_OK to S_FALSE and never hides an earlier failure, while a failed
// SetExposure overwrites hrAll with its own code.
void CPostEffect::ResetMeasurement(CTextureLuminanceManage* pManage, float fValue, HRESULT* phrAll)
{
    if (!pManage) {
        if (SUCCEEDED(*phrAll)) *phrAll = S_FALSE;
        return;
    }
    const HRESULT hr =
        pManage->SetExposure(fValue, VECTORT4<float>(fValue), m_fTonemapExposure, 1.0f, m_fNear, m_fFar, true);
    PFX_ASSERT(_SUCCEEDED(hr));
    if (FAILED(hr)) *phrAll = hr;
}

// Index 0 makes the next enabled frame draw band 0 again. Clearing m_bEnablePrevious makes an
// enabled view also zero its step on that frame.
HRESULT CPostEffect::ResetAutoExposure(int32_t iEffectViewIndex, float fLuminance, float fExposure)
{
    if (!AreFinite("ResetAutoExposure", {fLuminance, fExposure})) return E_INVALIDARG;
    int32_t iFirst, iEnd;
    if (!m_pAutoExposureParam || !GetViewRange(iEffectViewIndex, &iFirst, &iEnd)) return E_INVALIDARG;
    HRESULT hrAll = S_OK;
    for (int32_t i = iFirst; i < iEnd; ++i) {
        PFX_AUTOEXPOSUREPARAM& ae = m_pAutoExposureParam[i];
        ResetMeasurement(ae.m_pQuerySceneLuminance, fLuminance, &hrAll);
        ae.m_fExposureAdjusted = fExposure;
        ae.m_iSubProcessFrameIndex = 0;
        ae.m_fExposureStep = 0.0f;
        ae.m_bEnablePrevious = false;
    }
    PFX_ASSERT(_SUCCEEDED(hrAll));
    return hrAll;
}

// Null for a missing array or an unknown view. The getters below then fall back to disabled, an
// exposure of 1.0, or a luminance of 0.
const PFX_AUTOEXPOSUREPARAM* CPostEffect::GetAutoExposureParam(int32_t iEffectViewIndex) const
{
    if (!m_pAutoExposureParam) return nullptr;
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    return iView >= 0 ? &m_pAutoExposureParam[iView] : nullptr;
}

bool CPostEffect::GetAutoExposureEnable(int32_t iEffectViewIndex) const
{
    const PFX_AUTOEXPOSUREPARAM* pAe = GetAutoExposureParam(iEffectViewIndex);
    return pAe && pAe->m_bEnable;
}

float CPostEffect::GetAutoExposureAdjusted(int32_t iEffectViewIndex) const
{
    const PFX_AUTOEXPOSUREPARAM* pAe = GetAutoExposureParam(iEffectViewIndex);
    return pAe ? pAe->m_fExposureAdjusted : 1.0f;
}

float CPostEffect::GetAutoExposureScreenLuminance(int32_t iEffectViewIndex) const
{
    const PFX_AUTOEXPOSUREPARAM* pAe = GetAutoExposureParam(iEffectViewIndex);
    return pAe && pAe->m_pQuerySceneLuminance ? pAe->m_pQuerySceneLuminance->GetScreenLuminance() : 0.0f;
}

// Physical-time mode converts seconds to frames at the current frame time: the default 0.5 s at
// 1/60 s gives 30 frames. The float is compared with 2147483520, the largest float below 2^31, so
// the cast cannot overflow; larger values become INT_MAX. An unknown mode logs and returns 0.
int32_t CPostEffect::GetAutoAdjustDelayFrames(int32_t eDelayMode, float fDelay, float fElapsedTime)
{
    if (eDelayMode == PFXAAD_PHYSICALTIME) {
        const float d = fDelay >= 0.0f ? fDelay : 0.5f;
        // a frame without a positive elapsed time counts as one of 1/60 second
        const float dt = fElapsedTime > 0.0f ? fElapsedTime : 1.0f / 60.0f;
        const float frames = d / dt;
        return frames < 2147483520.0f ? static_cast<int32_t>(frames) : 0x7fffffff;
    }
    if (eDelayMode == PFXAAD_FRAMECOUNT) {
        const float frames = fDelay >= 0.0f ? fDelay : 0.0f;
        return frames < 2147483520.0f ? static_cast<int32_t>(frames) : 0x7fffffff;
    }
    PFX_ERROR("%s",
              "PFX_ASSERT(aeparam.m_eDelayMode == PFXAAD_PHYSICALTIME || aeparam.m_eDelayMode == "
              "PFXAAD_FRAMECOUNT) failed.\n");
    return 0;
}

// Counts whole cycles beyond the first: 30 frames with 6-frame cycles gives (30-6)/6 = 4. For
// delays of 0 to 5 frames the quotient is -1 or 0, and adding 0.4999 before truncation turns -1
// into 0.
int32_t CPostEffect::GetAutoAdjustHistoryDelay(int32_t nDelayFrames, int32_t nCycleFrames)
{
    const int32_t nCycles = (nDelayFrames - nCycleFrames) / nCycleFrames;
    return static_cast<int32_t>(static_cast<float>(nCycles) + 0.4999f);
}

// Fraction of the gap closed over one cycle if 90% closes each second: at 1/60 s, 1 - 0.1^(6/60) ≈
// 0.21.
float CPostEffect::GetAutoAdjustAdaptationFactor(float fElapsedTime, int32_t nCycleFrames)
{
    const float fRemain = 1.0f - 0.9f;
    return 1.0f - std::pow(fRemain, fElapsedTime * static_cast<float>(nCycleFrames) / 1.0f);
}

// Works in log2 stops. Adding SMALLEST_NORMAL keeps log2 finite for zero inputs. For example, with
// a neutral ratio of 1, a ratio of 4 (2 stops) and a correction of 0.85, the target t is 1.7. From
// e = 0 with speed 0.9 at 1/60 s, a ≈ 0.0377 and d ≈ 0.064, which is under the limit of 8/60 ≈
// 0.133. The smoothed step grows from 0 to about 0.0024.
void CPostEffect::StepAutoExposure(PFX_AUTOEXPOSUREPARAM& ae, float fPhysicalLuminance, float fTonemappedKey,
                                   float fExposure, float fElapsedTime, float fReferenceTime)
{
    const float L = fPhysicalLuminance + SMALLEST_NORMAL;
    const float E = fExposure + SMALLEST_NORMAL;
    if (!(L > 0.0f)) PFX_ERROR("%s", "PFX_ASSERT(fPhysicalLuminance > 0.0f) failed.\n");
    if (!(E > 0.0f)) PFX_ERROR("%s", "PFX_ASSERT(fExposure > 0.0f) failed.\n");
    const float fRatio = fTonemappedKey / L;
    // The correction is chosen by comparing the ratio with neutral, while speed and rate are
    // chosen by the direction e to t, so a frame can mix brighten and darken settings.
    const float c = fRatio >= ae.m_fNeutralRatio ? ae.m_fBrightenCorrection : ae.m_fDarkenCorrection;
    const float e = std::log2(E);
    const float n = std::log2(ae.m_fNeutralRatio);
    const float t = (std::log2(fRatio) - n) * c + n;
    const bool bBrighten = e < t;
    const float s = bBrighten ? ae.m_fBrightenSpeed : ae.m_fDarkenSpeed;
    const float R = bBrighten ? ae.m_fBrightenMaxRate : ae.m_fDarkenMaxRate;
    const float a = 1.0f - std::pow(1.0f - s, fElapsedTime / fReferenceTime);
    // The maximum rate is in stops per reference time: 8 stops per second allows 0.133 stops at
    // 1/60 s.
    const float fLimit = R / fReferenceTime * fElapsedTime;
    float d = (t - e) * a;
    d = bBrighten ? std::min(d, fLimit) : std::max(d, -fLimit);
    ae.m_fExposureStep += (d - ae.m_fExposureStep) * a;
    // Keeps the carried step on the current direction's side of zero and no larger than this
    // frame's d, so after a direction change the old step cannot push the wrong way.
    ae.m_fExposureStep =
        bBrighten ? std::min(std::max(ae.m_fExposureStep, 0.0f), d) : std::min(std::max(ae.m_fExposureStep, d), 0.0f);
    float fNew = e + ae.m_fExposureStep;
    // Overshooting the target snaps to it and clears the step, so the next frame starts from rest.
    if ((bBrighten && fNew >= t) || (!bBrighten && fNew <= t)) {
        fNew = t;
        ae.m_fExposureStep = 0.0f;
    }
    // The clamp applies in linear exposure after converting back from stops.
    ae.m_fExposureAdjusted = std::min(std::max(std::exp2(fNew), ae.m_fMinExposure), ae.m_fMaxExposure);
}

// Both early returns leave the cycle index and m_bEnablePrevious untouched, so a skipped frame
// does not advance the cycle.
HRESULT CPostEffect::ApplyEffects_AutoExposure(CRenderTexture* pGlareAndTonemapSource)
{
    PFX_ASSERT(pGlareAndTonemapSource);
    if (m_bKeepSwapIndex) return S_OK;
    if (!m_pAutoExposureParam) return S_OK;
    const int32_t iView = GetEffectViewIndex(PFXVIEW_CURRENT);
    if (iView < 0) return S_OK;
    PFX_AUTOEXPOSUREPARAM& aeparam = m_pAutoExposureParam[iView];
    CTextureLuminanceManage* pManage = aeparam.m_pQuerySceneLuminance;

    int32_t eHdrTonemap = HDRTMAP_UNKNOWN;
    float fMappingA = 1.0f, fMappingB = 1.0f, fGlare = 0.0f;
    GetTonemapPassParameters(&eHdrTonemap, &fMappingA, &fMappingB, &fGlare, nullptr, nullptr, nullptr, nullptr);
    // The manager is configured and updated every frame, even while auto exposure is disabled.
    if (pManage) {
        pManage->SetTonemapType(eHdrTonemap);
        const int32_t nFrames = GetAutoAdjustDelayFrames(aeparam.m_eDelayMode, aeparam.m_fDelay, m_fElapsedTime);
        pManage->SetDelayFrames(GetAutoAdjustHistoryDelay(nFrames, AUTOEXPOSURE_CYCLE_FRAMES));
        pManage->SetAdaptationFactor(GetAutoAdjustAdaptationFactor(m_fElapsedTime, AUTOEXPOSURE_CYCLE_FRAMES));
        pManage->Update();
    }
    // A toggle in either direction restarts the step smoothing from zero.
    if (aeparam.m_bEnable != aeparam.m_bEnablePrevious) aeparam.m_fExposureStep = 0.0f;

    if (aeparam.m_bEnable && pManage) {
        // Indices 0 to 4 each draw one band. From index 5 onward each frame polls for the result
        // until it is ready.
        if (aeparam.m_iSubProcessFrameIndex < AUTOEXPOSURE_BANDS) {
            CRenderTexture* pAnalyzeTexture = pManage->GetSourceTexture();
            PFX_ASSERT(pAnalyzeTexture);
            if (pAnalyzeTexture && m_pRenderGlare) {
                const int i = aeparam.m_iSubProcessFrameIndex;
                const float W = static_cast<float>(pAnalyzeTexture->GetWidth());
                const float H = static_cast<float>(pAnalyzeTexture->GetHeight());
                auto nearest = [](float x) { return static_cast<int>(x + 0.4999989867f); };
                // Band i starts at 0.2·i of the height: with H = 100 and i = 2, y = 40 and h =
                // max(20, 60 - 40) = 20.
                const int x = nearest(W * 0.0f), y = nearest(H * 0.2f * static_cast<float>(i));
                // A band reaches down to where the next one starts, so that no row of the analysis texture is
                // left undrawn (rounded band heights would leave one between bands at heights such as 16 or
                // 32, and the texture's cleared black would count as part of the scene).
                const int w = nearest(W * 1.0f);
                const int h = std::max(nearest(H * 0.2f), nearest(H * 0.2f * static_cast<float>(i + 1)) - y);
                // Window fractions: full width, a fifth of the height, horizontal offset 0 and
                // vertical offset 0.2·i, the same fractions as the destination band.
                const float afWindow[4] = {1.0f, 0.2f, 0.0f, 0.2f * static_cast<float>(i)};
                // The vignette is turned off for the measurement draw and restored afterward, so
                // the application's setting survives.
                const bool bVignette = m_pRenderGlare->GetVignetteEnable();
                m_pRenderGlare->SetVignetteEnable(false);
                CRenderTexture::SetRenderTexture(pAnalyzeTexture, nullptr, nullptr, 0, nullptr, 1.0f, 0);
                const MATRIXT44<float>* pmtxColor =
                    GetTransformMatrixEnabled(PFXMTX_COLOR) ? GetTransformMatrix(PFXMTX_COLOR) : nullptr;
                m_pRenderGlare->TonemapToSurface(
                    pAnalyzeTexture->GetGPURenderSurface(), false, w, h, x, y, pGlareAndTonemapSource, fGlare, false,
                    1.0f, eHdrTonemap, fMappingA, fMappingB, LARGEST, nullptr, pmtxColor,
                    m_fTonemapExposure / m_fSceneLuminanceScale, &m_vTonemapColor, afWindow, 0, PFXRSF_AUTO, 0.6f);
                CRenderTexture::ResolveCurrentRenderTextures(0xF, 0);
                m_pRenderGlare->SetVignetteEnable(bVignette);
            }
        } else if (SUCCEEDED(pManage->IsResultReady())) {
            // Set to -1 so the increment below makes it 0 and band 0 is drawn next frame. While
            // the result is not ready the index keeps growing and the check repeats.
            aeparam.m_iSubProcessFrameIndex = -1;
            pManage->BeginAnalyze(m_fTonemapExposure, m_fTonemapMaxMappingLuminance, m_fNear, m_fFar, false);
        }
        const float fTonemappedKey =
            pManage->GetTonemappedLuminance(aeparam.m_fKeyLuminance, m_fTonemapMaxMappingLuminance, 1.0f);
        // Steps on every enabled frame, including band frames, using the manager's latest result.
        // The current exposure is always m_fTonemapExposure, not the previous proposal.
        StepAutoExposure(aeparam, pManage->GetResult(), fTonemappedKey, m_fTonemapExposure, m_fElapsedTime,
                         m_fAutoExposureReferenceTime);
    }
    // Advances even when disabled, so a view enabled past index 4 first waits for a result instead
    // of drawing band 0.
    aeparam.m_iSubProcessFrameIndex += 1;
    if (aeparam.m_iSubProcessFrameIndex < 0)
        PFX_ERROR("%s", "PFX_ASSERT(aeparam.m_iSubProcessFrameIndex >= 0) failed.\n");
    aeparam.m_bEnablePrevious = aeparam.m_bEnable;
    return S_OK;
}

} // namespace PPFX
