// CTextureUtil::RadiusBlur: a Gaussian of any radius at a bounded cost. The source is reduced through half-size
// levels until the radius is small in texels of the level, blurred there with ResampleFilterWeighted
// (optionally also at the next smaller level, the two blended to hide the jump between levels) and expanded
// back into the destination. The whole chain of steps is planned and checked first, so a refused call draws
// nothing; a step that fails ends the chain with its code.
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"

namespace PPFX {

namespace {

constexpr int NUM_REDUCEDBUFFERS_PER_SIZE = 2;

enum ERADIUSBLURSTEP { STEP_RESAMPLE, STEP_BLUR, STEP_BLEND };

struct RADIUSBLURSTEP {
    ERADIUSBLURSTEP eStep;
    CRenderTexture* pA; // resample: source; blur: source; blend: first source
    CRenderTexture* pB; // resample: destination; blur: work; blend: second source
    CRenderTexture* pC; // blur: destination; blend: destination
    float fValue;       // resample: sample offset; blur: radius factor
};

// The steps of one call: at most `level` reductions, one for the next level, two blurs, two expansions and
// the final resample or blend.
struct RADIUSBLURPLAN {
    RADIUSBLURSTEP aStep[40];
    int nSteps = 0;
    bool bComplete = true; // false when a role had no texture

    void Add(ERADIUSBLURSTEP eStep, CRenderTexture* pA, CRenderTexture* pB, CRenderTexture* pC, float fValue)
    {
        if (!pA || !pB || (eStep != STEP_RESAMPLE && !pC) || nSteps >= 40) {
            bComplete = false;
            return;
        }
        aStep[nSteps++] = RADIUSBLURSTEP{eStep, pA, pB, pC, fValue};
    }
};

} // namespace

HRESULT CTextureUtil::RadiusBlur(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                 const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                 int eFormat, const VECTORT4<float>& vColorModulate, int nMaxLevel,
                                 CRenderTexture* const* apReducedWork, float fLevelRadius, uint32_t uiReduceFactor,
                                 bool bDensity, bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                 uint32_t uiForceSubHeight)
{
    if (!m_pGPUDevice) return E_FAIL;
    if (nMaxLevel > 0) {
        PFX_ASSERT(apReducedWork);
        PFX_ASSERT(pSrcTex != pDstTex);
    }
    HRESULT hr = CheckFilterArguments(eFormat, pSrcTex, pWorkTex, pDstTex);
    if (_FAILED(hr)) return hr;
    if (nMaxLevel < 0 || (nMaxLevel > 0 && !apReducedWork)) return E_INVALIDARG;

    const bool bFlag = vRadius.x < 0.0f;
    VECTORT4<float> vAbsRadius;
    for (int c = 0; c < 4; ++c) vAbsRadius[c] = FAbs(vRadius[c]);
    const float fRadius = LargestComponent(vAbsRadius, nullptr);
    PFX_ASSERT(fRadius > 0.0f);
    bool bFinite = IsFiniteValue(fLevelRadius);
    for (int c = 0; c < 4; ++c) bFinite = bFinite && IsFiniteValue(vAbsRadius[c]);
    if (!(fRadius > 0.0f) || !(fLevelRadius > 0.0f) || !bFinite || !IsFiniteValue(fSampleThreshold))
        return E_INVALIDARG;
    // The blurs: one radius and a grey colour take the wide bilinear form, which draws the plain encoding only.
    const bool bSameColor = vColorModulate.x == vColorModulate.y && vColorModulate.x == vColorModulate.z &&
        vColorModulate.x == vColorModulate.w;
    const bool bGrey =
        bSameColor && vAbsRadius.x == vAbsRadius.y && vAbsRadius.x == vAbsRadius.z && vAbsRadius.x == vAbsRadius.w;
    const float fScale = fWeightScale * (bSameColor ? vColorModulate.x : 1.0f);
    if (!(fScale >= 0.0f) || !IsFiniteValue(fScale)) return E_INVALIDARG;
    if (bGrey && eFormat != FXFMT_RGB_RGB) return E_NOTIMPL;

    const float fLevel =
        Clamp(GPUMath_LogBase(2.0f, fRadius / fLevelRadius) + 1.0f, 0.0f, static_cast<float>(nMaxLevel));
    const int level = static_cast<int>(fLevel);
    const float fFrac = fLevel - static_cast<float>(level);
    const float t = level == 0 ? 0.75f : 0.65f;
    float fBlendNextLevel = 0.0f;
    if (level < nMaxLevel && fFrac > t) fBlendNextLevel = Clamp((fFrac - t) / (1.0f - t), 0.0f, 1.0f);
    const VECTORT4<float> vLevelRadius = vAbsRadius * Pow(2.0f, -static_cast<float>(level));
    const VECTORT4<float> vBlurRadius = bFlag ? -vLevelRadius : vLevelRadius;
    // A reduction step covers log2(uiReduceFactor) levels, and at least one.
    int step = 1;
    for (uint32_t f = uiReduceFactor; f >= 4; f /= 2) ++step;

    // ---- the plan ----
    auto Level = [&](int l) {
        return l >= 1 && l <= nMaxLevel ? apReducedWork[(l - 1) * NUM_REDUCEDBUFFERS_PER_SIZE] : nullptr;
    };
    auto LevelWork = [&](int l) {
        return l >= 1 && l <= nMaxLevel ? apReducedWork[(l - 1) * NUM_REDUCEDBUFFERS_PER_SIZE + 1] : nullptr;
    };
    RADIUSBLURPLAN plan;
    CRenderTexture* pSrc = pSrcTex;
    CRenderTexture* pWork = pWorkTex;
    CRenderTexture* pDst = pDstTex;
    if (level > 0) {
        int i = 0, s = step;
        float fOffset = 0.0f;
        while (i < level && plan.bComplete) {
            const CRenderTexture* pL = Level(i + 1);
            if (!pL) {
                plan.bComplete = false;
                break;
            }
            if (pL->GetWidth() * 2 != pSrc->GetWidth() || pL->GetHeight() * 2 != pSrc->GetHeight() ||
                pL->GetWidth() <= 320 || i > 0) {
                s = 1;
                fOffset = 1.0f;
            }
            i = Min(i + s, level);
            pDst = Level(i);
            plan.Add(STEP_RESAMPLE, pSrc, pDst, nullptr, fOffset);
            pSrc = pDst;
        }
        pDst = pSrc;
        pWork = LevelWork(level);
    }
    CRenderTexture* pSrcNextLevel = nullptr;
    CRenderTexture* pWorkNextLevel = nullptr;
    CRenderTexture* pDstNextLevel = nullptr;
    if (fBlendNextLevel != 0.0f) {
        pSrcNextLevel = Level(level + 1);
        pWorkNextLevel = LevelWork(level + 1);
        pDstNextLevel = pSrcNextLevel;
        plan.Add(STEP_RESAMPLE, pSrc, pSrcNextLevel, nullptr, 1.0f);
        // At full size the blur is written back into the source.
        if (level == 0) pDst = pSrcTex;
    }
    plan.Add(STEP_BLUR, pSrc, pWork, pDst, 1.0f);
    if (fBlendNextLevel != 0.0f) {
        plan.Add(STEP_BLUR, pSrcNextLevel, pWorkNextLevel, pDstNextLevel, 0.5f);
        if (level >= 1) {
            plan.Add(STEP_RESAMPLE, pDstNextLevel, pWork, nullptr, 1.0f);
            pDstNextLevel = pWork;
        }
    }
    if (level >= 1) {
        if (level >= 2) {
            CRenderTexture* pUp = Level(level - 1);
            plan.Add(STEP_RESAMPLE, pDst, pUp, nullptr, 1.0f);
            pDst = pUp;
        }
        if (fBlendNextLevel != 0.0f) plan.Add(STEP_BLEND, pDst, pDstNextLevel, pDstTex, 0.0f);
        else plan.Add(STEP_RESAMPLE, pDst, pDstTex, nullptr, 0.0f);
    } else if (fBlendNextLevel != 0.0f) {
        plan.Add(STEP_BLEND, pDst, pDstNextLevel, pDstTex, 0.0f);
    }

    // ---- the checks: every texture there, no step renders into what it samples ----
    if (!plan.bComplete) return E_INVALIDARG;
    for (int k = 0; k < plan.nSteps; ++k) {
        const RADIUSBLURSTEP& st = plan.aStep[k];
        for (const CRenderTexture* pTexture : {st.pA, st.pB, st.pC})
            if (pTexture && !pTexture->HasDeviceResources()) return E_INVALIDARG;
        bool bValid = true;
        switch (st.eStep) {
        case STEP_RESAMPLE:
            bValid = CanRenderInto(st.pB, st.pA);
            break;
        case STEP_BLUR:
            bValid = CanRenderInto(st.pB, st.pA) && CanRenderInto(st.pC, st.pB) &&
                uiForceSubWidth <= Min(st.pA->GetGPUWidth(), Min(st.pB->GetGPUWidth(), st.pC->GetGPUWidth())) &&
                uiForceSubHeight <= Min(st.pA->GetGPUHeight(), Min(st.pB->GetGPUHeight(), st.pC->GetGPUHeight()));
            if (bValid && bGrey && (bForcePointSample || !st.pA->IsFilterable() || !st.pB->IsFilterable()))
                return E_NOTIMPL; // the wide form has no point taps
            break;
        case STEP_BLEND:
            bValid = CanRenderInto(st.pC, st.pA, st.pB);
            break;
        }
        if (!bValid) return E_INVALIDARG;
    }

    // ---- the steps ----
    const VECTORT4<float> vWhite(1.0f), vNone(0.0f);
    const VECTORT4<float> avColorWeight[2] = {VECTORT4<float>(1.0f - fBlendNextLevel),
                                              VECTORT4<float>(fBlendNextLevel)};
    for (int k = 0; k < plan.nSteps; ++k) {
        const RADIUSBLURSTEP& st = plan.aStep[k];
        switch (st.eStep) {
        case STEP_RESAMPLE:
            hr = Resample(st.pA, st.pB, FXFMT_RGB_RGB, vWhite, 0, false, false, 0.0f, 0.0f, 1, st.fValue, 1.0f, vNone,
                          nullptr);
            break;
        case STEP_BLUR:
            hr = ResampleFilterWeighted(st.pA, st.pB, st.pC, vBlurRadius * st.fValue, fWeightScale, fSampleThreshold,
                                        eFormat, vColorModulate, bDensity, bBorder, bForcePointSample, uiForceSubWidth,
                                        uiForceSubHeight);
            break;
        case STEP_BLEND:
            hr = DrawTexturesMadLumGamma(st.pC, st.pA, st.pB, avColorWeight, 1.0f, 1.0f, FXFMT_RGB_RGB, false);
            break;
        }
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }
    return S_OK;
}

} // namespace PPFX
