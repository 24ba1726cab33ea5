// The glare stages between bloom and composite: star streaks (lines of weighted samples drawn pass by pass from
// every bright pixel, with chromatic fringes), lens ghosts (mirrored, scaled copies of the bright image and of
// bloom levels, tinted and trimmed by a circle) and the afterimage (a per-view history that fades over time).
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpuglaredef.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

namespace {

constexpr float kPi = 3.1415927f;

// This table is rebuilt on each StarLines call: one row of four pass colours for each of eight
// pass ranks.
VECTORT4<float> s_aavStarPassColor[8][4];

class CBorrowedTextureUtil {
public:
    CBorrowedTextureUtil() : m_pTexUtil(CSingleTextureUtil::AddRef()) {}
    ~CBorrowedTextureUtil() { CSingleTextureUtil::Release(); }
    CTextureUtil* operator->() const { return m_pTexUtil; }

private:
    CTextureUtil* m_pTexUtil;
};

VECTORT4<float> Times(const VECTORT4<float>& a, const VECTORT4<float>& b)
{
    // Multiplies component by component; the ghost stage uses it to apply its tint.
    return VECTORT4<float>(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}

} // namespace

// ---- star ------------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Star()
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Star() ====\n");
    if (!IsStarEnabled()) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Star() skipped. ====\n");
        return S_OK;
    }
    CBorrowedTextureUtil pTexUtil;
    const int nMax = m_glareParam.m_nMaxStarStreaks;
    // The number of lines drawn is capped by the configured maximum streak count.
    const int n = std::min(m_pGlareDef->m_starDef.m_nStarLines, nMax);
    CRenderTexture* pSource = m_pGlareSource->RefTexture(1);
    const float t = m_fStarSoftness;
    // A soft star mixes the bright image with bloom levels 0 and 1 using weights 1 − t, t(1 − t)
    // and t², which sum to 1. Example: t = 0.5 gives 0.5, 0.25 and 0.25. With a single level the
    // weights are 1 − t and t.
    if (m_glareParam.m_fStarSoftness > 0.0f && t > 0.0f && m_pGlareSource->GetNumTextures() > 2) {
        CRenderTexture* pSoft = m_pGlareSource->RefTexture(2);
        if (m_nActiveBloomGaussianLevels >= 2) {
            CRenderTexture* const apSource[3] = {pSource, GetBloomLevelResult(0), GetBloomLevelResult(1)};
            const VECTORT4<float> avColor[3] = {VECTORT4<float>(1.0f - t), VECTORT4<float>(t * (1.0f - t)),
                                                VECTORT4<float>(t * t)};
            pTexUtil->DrawTexturesMadLumGamma(pSoft, 3, apSource, avColor, 1.0f, 1.0f, 0, false);
        } else {
            CRenderTexture* const apSource[2] = {pSource, GetBloomLevelResult(0)};
            const VECTORT4<float> avColor[2] = {VECTORT4<float>(1.0f - t), VECTORT4<float>(t)};
            pTexUtil->DrawTexturesMadLumGamma(pSoft, 2, apSource, avColor, 1.0f, 1.0f, 0, false);
        }
        pSource = pSoft;
    }
    CRenderTexture* apLine[MAX_STAR_STREAKS] = {};
    for (int i = 0; i < n; ++i) apLine[i] = m_pStarGeneration->RefTexture(i);
    // The two ping-pong work textures sit after the slots for the maximum streak count, so they
    // never collide with line textures.
    CRenderTexture* const apWork[2] = {m_pStarGeneration->RefTexture(nMax), m_pStarGeneration->RefTexture(nMax + 1)};
    const HRESULT hr = GenerateGlare_StarLines(pSource, apLine, apWork, n);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Star() succeeded. ====\n");
    return S_OK;
}

HRESULT CRenderGlare::GenerateGlare_StarLines(CRenderTexture* pStarSource, CRenderTexture* const* apLine,
                                              CRenderTexture* const* apWork, int nLines)
{
    CBorrowedTextureUtil pTexUtil;
    const CStarDef& D = m_pGlareDef->m_starDef;
    const float c = m_pGlareDef->m_fStarChromatic;
    const bool bSpectral = m_pGlareDef->m_bStarSpectral;
    if (!(m_pGlareDef->m_fGlareLuminance > 0.0f && m_pGlareDef->m_fStarLuminance > 0.0f))
        PFX_ASSERT(m_pGlareDef->m_fGlareLuminance > 0.0f && m_pGlareDef->m_fStarLuminance > 0.0f);
    // Both work textures are required, because intermediate passes alternate between them.
    if (!apWork[0] || !apWork[1]) return E_UNEXPECTED;

    // The first pass weighs 0.1875. The final draw multiplies by L / w0, which cancels this
    // weight.
    const float w0 = 0.25f * 0.75f;
    const float L = GetStarLuminance();
    // Each later pass weighs L^0.2. wd divides by this once per pass run, so each line's weight
    // becomes w1 raised to minus its pass count.
    const float w1 = std::pow(L, 0.2f);

    // The pass colours: row p fades the three chromatic colours toward white by (p + 1) / 8.
    const VECTORT4<float>* avColorSet =
        c < 0.0f ? CStarDef::GetChromaticColorsReversed() : CStarDef::GetChromaticColors();
    const VECTORT4<float> white(1.0f);
    for (int p = 0; p < 8; ++p) {
        const float r = static_cast<float>(p + 1) / 8.0f;
        s_aavStarPassColor[p][0] = white;
        for (int j = 1; j < 4; ++j) {
            const VECTORT4<float> u = avColorSet[j] + (white - avColorSet[j]) * r;
            // Row 7 has r = 1, so it is pure white. Pass p uses row max(7 − p, 0), so early passes
            // are the least coloured, and |c| × 1.5 scales the fringe.
            s_aavStarPassColor[p][j] = white + (u - white) * (std::fabs(c) * 1.5f);
        }
    }

    float a = m_pGlareDef->m_fStarInclination;
    // An inclination of 2π or more in magnitude is replaced by −π divided by the line count.
    // Example: 4 lines give −π/4.
    if (std::fabs(a) >= 2.0f * kPi) a = -kPi / static_cast<float>(nLines);
    if (D.m_bRotateWithCamera) a -= m_fCameraRoll;

    const float Ww = static_cast<float>(apWork[0]->GetWidth()), Wh = static_cast<float>(apWork[0]->GetHeight());
    // Corrects the step for the glare aspect over the work-texture aspect; this is 1 when they
    // match.
    const float k =
        (static_cast<float>(m_glareParam.m_uiWidth) / static_cast<float>(m_glareParam.m_uiHeight)) / (Ww / Wh);
    const float fSizeScale = GetGlareSizeScale(m_fGlareSizeFocalExponent);
    const EGPU_FORMAT eWorkFormat = apWork[0]->GetFormat();
    float m = m_fStarMinWeight;
    // The minimum weight is raised to one step of the work format. Example: 8-bit gives at least
    // 1/255.
    if (GPUFMT_Is16BitIntegerFormat(eWorkFormat)) m = std::max(m, 1.0f / 65535.0f);
    else if (GPUFMT_Is10BitFormat(eWorkFormat)) m = std::max(m, 1.0f / 1023.0f);
    else if (GPUFMT_Is8BitFormat(eWorkFormat)) m = std::max(m, 1.0f / 255.0f);

    float afLineWeight[MAX_STAR_STREAKS];
    for (int d = 0; d < nLines; ++d) {
        float wd = 1.0f;
        const float b = 0.5f;
        float fSpacing, fLength, fOffsetDeg;
        if (D.m_pStarLine) {
            fSpacing = D.m_pStarLine[d].m_fSampleSpacing;
            fLength = D.m_pStarLine[d].m_fStreakLength;
            fOffsetDeg = D.m_pStarLine[d].m_fInclination * (180.0f / kPi);
        } else {
            fSpacing = D.m_fSampleSpacing;
            fLength = (D.m_fStreakLengthOdd == 0.0f || (d & 1) == 0) ? D.m_fStreakLength : D.m_fStreakLengthOdd;
            // Lines are spaced by 360 over the definition's full line count, even when fewer lines
            // are drawn.
            fOffsetDeg = static_cast<float>(d) * 360.0f / static_cast<float>(D.m_nStarLines);
        }
        const float ad = a - fOffsetDeg * (kPi / 180.0f);
        VECTORT4<float> v(std::sin(ad) * fSpacing / Ww, std::cos(ad) * fSpacing / Wh * k, 0.0f, 0.0f);
        const VECTORT4<float> vFirst = v;
        // e is the falloff exponent per sample step: spacing over (size scale × 6 × streak
        // length).
        float e = fSpacing / fSizeScale / 6.0f / fLength;
        const float fSpectralSpacing = 1.5f / e;
        if (bSpectral) e /= 1.5f;
        // N is how many steps it takes for 0.5^(N·e) to reach the minimum weight. Example: m =
        // 1/255 and e = 0.1 give N ≈ 80.
        const float N = std::log(m) / std::log(b) / e;
        const float fLog4N = std::log(N) / std::log(4.0f);
        // Each pass spans four times the previous one, so P ≈ log4 N. Example: N ≈ 80 gives log4 ≈
        // 3.16, so P = 4 passes, and a spectral line also gets 3 + 1 = 4.
        const int P = std::max(bSpectral ? static_cast<int>(fLog4N) + 1 : static_cast<int>(std::ceil(fLog4N)), 1);
        // The last pass needs only ceil(4N / 4^P) samples. Example: N ≈ 80 and P = 4 give 2.
        // Values outside 1 to 4 reset to 4.
        int nLastSamples =
            bSpectral ? 4 : static_cast<int>(std::ceil(4.0f * N / std::pow(4.0f, static_cast<float>(P))));
        if (nLastSamples <= 0 || nLastSamples > 4) nLastSamples = 4;

        CRenderTexture* pSrc = pStarSource;
        int iWork = 0;
        for (int p = 0; p < P; ++p) {
            const bool bLast = p == P - 1;
            const float wp = p == 0 ? w0 : w1;
            wd /= w1;
            const bool bSpectralLast = bSpectral && bLast;
            int nSamples = 4;
            if (!bSpectral && bLast) nSamples = nLastSamples;
            if (bSpectral && p == P - 2) nSamples = nLastSamples;
            const float f4p = std::pow(4.0f, static_cast<float>(p)) * fSpacing;
            // Samples are capped so the span does not exceed the larger work dimension. Example:
            // spacing 1, width 320 and p = 4 give a step of 256 and (255 + 320)/256 → 3.
            const int nReach = static_cast<int>(std::ceil((f4p - 1.0f + std::max(Ww, Wh)) / f4p));
            nSamples = std::min(std::min(nSamples, 4), nReach);
            if (bSpectralLast) nSamples = 4;
            // The line texture receives the final or a shortened pass. Other passes go to the
            // current work texture.
            CRenderTexture* pDst = (bLast || nSamples < 4) ? apLine[d] : apWork[iWork];
            VECTORT4<float> avOffset[4], avWeight[4];
            for (int j = 0; j < 4; ++j) {
                float fWeight;
                // The spectral last pass weighs 0.5^(j/4) with chromatic colours and a wider
                // spacing. Earlier spectral passes use four times the falloff exponent.
                if (bSpectralLast) fWeight = std::pow(0.5f, static_cast<float>(j) / 4.0f) * wp;
                else if (bSpectral) fWeight = std::pow(b, 4.0f * static_cast<float>(j) * e) * wp;
                else fWeight = std::pow(b, static_cast<float>(j) * e) * wp;
                const VECTORT4<float>& vColor =
                    bSpectralLast ? avColorSet[j] : s_aavStarPassColor[std::max(7 - p, 0)][j];
                avWeight[j] = vColor * fWeight;
                avOffset[j] = (bSpectralLast ? vFirst * fSpectralSpacing : v) * static_cast<float>(j);
            }
            pSrc->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(0));
            HRESULT hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
            if (_SUCCEEDED(hr)) hr = pDst->SetRenderTarget(0, 0, true, 0, 0);
            if (_SUCCEEDED(hr))
                hr = pTexUtil->DrawRectGPU_MadT1_Sn(0.0f, 0.0f, static_cast<float>(pDst->GetWidth()),
                                                    static_cast<float>(pDst->GetHeight()), 0.0f, 0.0f,
                                                    pSrc->GetTexCoordU(static_cast<float>(pSrc->GetWidth())),
                                                    pSrc->GetTexCoordV(static_cast<float>(pSrc->GetHeight())), nSamples,
                                                    avOffset, avWeight, pSrc->GetGPUTexture(), m_eFrameGlareFormat, 0);
            if (_FAILED(hr)) return hr;
            // Toggles only after a work texture was written, so the next pass never writes the
            // texture it is reading.
            if (pDst != apLine[d]) iWork ^= 1;
            pSrc = pDst;
            // The step and the exponent grow by 4, so the next pass's four samples cover the span
            // this pass drew.
            v = v * 4.0f;
            e *= 4.0f;
            if (nSamples < 4 || pDst == apLine[d]) break;
        }
        afLineWeight[d] = wd;
    }

    // Without a star result target, the per-line textures are left as the output.
    if (!m_pStarResult) return S_OK;
    for (int d = 0; d < nLines; ++d) apLine[d]->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    // The lines are combined by maximum colour with their per-line weights, and L / w0 restores
    // the first-pass weight.
    const HRESULT hr = pTexUtil->DrawTexturesMaxColor(m_pStarResult, nLines, apLine, VECTORT4<float>(L / w0),
                                                      afLineWeight, m_fStarScale, m_eFrameGlareFormat, false);
    for (int d = 0; d < nLines; ++d) apLine[d]->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return hr;
}

// ---- ghosts ----------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Ghost()
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Ghost() ====\n");
    if (!IsGhostEnabled()) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Ghost() skipped. ====\n");
        return S_OK;
    }
    CBorrowedTextureUtil pTexUtil;
    // W weights only the second pass; the first pass uses fixed colours scaled by level gains.
    const float W = m_pGlareDef->m_fGhostLuminance * GetGlareIntensity();
    const int n = m_nActiveBloomGaussianLevels;

    // First pass: eight ghosts of the bright image and the bloom levels.
    float afScale[8] = {-0.33f, -0.56f, -0.75f, -0.4f, -0.9f, -0.25f, -0.5f, -1.0f};
    VECTORT4<float> avColor[8] = {VECTORT4<float>(1.0f, 0.2f, 0.2f, 0.0f), VECTORT4<float>(0.2f, 1.0f, 0.2f, 0.0f),
                                  VECTORT4<float>(0.2f, 0.2f, 1.0f, 0.0f), VECTORT4<float>(1.0f, 0.5f, 0.5f, 0.0f),
                                  VECTORT4<float>(0.4f, 1.0f, 0.4f, 0.0f), VECTORT4<float>(0.7f, 0.7f, 0.7f, 0.0f),
                                  VECTORT4<float>(1.0f, 1.0f, 1.0f, 0.0f), VECTORT4<float>(3.0f, 3.0f, 3.0f, 0.0f)};
    for (VECTORT4<float>& col : avColor) col = col * 0.05f;
    CRenderTexture* apSource[4];
    float fGain = 1.0f;
    if (m_pGlareDef->m_bGhostFromGlareSource) {
        apSource[0] = m_pGlareSource->RefTexture(1);
        // From the glare source, ghosts 3 to 5 read the bloom level at 1 + offset, clamped to the
        // active levels, and are scaled by the inverse of its weight.
        const int k = std::min(std::max(1 + m_nBloomLevelOffset, 0), n - 1);
        apSource[1] = apSource[2] = GetBloomLevelResultUpsampled(k);
        fGain = 1.0f / GetBloomLevelWeight(k);
        for (int i = 3; i <= 5; ++i) avColor[i] = avColor[i] * fGain;
    } else {
        apSource[0] = GetGhostLevelSource(0, false, &fGain);
        for (int i = 0; i <= 2; ++i) avColor[i] = avColor[i] * fGain;
        apSource[1] = GetGhostLevelSource(1, false, &fGain);
        for (int i = 3; i <= 4; ++i) avColor[i] = avColor[i] * fGain;
        apSource[2] = GetGhostLevelSource(2, false, &fGain);
        avColor[5] = avColor[5] * fGain;
    }
    // Ghost 6 takes whichever gain was written last: the glare-source level's gain or ghost level
    // 2's.
    avColor[6] = avColor[6] * fGain;
    apSource[3] = GetGhostLevelSource(2, false, &fGain);
    avColor[7] = avColor[7] * (fGain * 0.3333f);
    // Example: at zero roll the scale factors are 1, 2, about 0.945 and about 0.976, giving −0.56,
    // −0.8, about −0.85 and about −0.49.
    const float R = 2.0f * m_fCameraRoll;
    afScale[1] *= 0.25f * std::cos(-3.0f * R) + 0.75f;
    afScale[3] *= 0.5f * std::cos(0.7f * R) + 1.5f;
    afScale[4] *= 0.25f * std::cos(2.1f * R - 0.2f) + 0.7f;
    afScale[6] *= 0.3f * std::cos(-1.4f * R + 0.4f) + 0.7f;
    // Every scale is kept at −1 or above.
    for (float& s : afScale) s = std::max(s, -1.0f);
    HRESULT hr = pTexUtil->DrawGhost(
        apSource[0], apSource[1], apSource[2], apSource[3], m_pGPUTextureTrimCircle, m_pGhostGeneration->RefTexture(1),
        afScale, m_pGlareDef->m_fGhostDistortion / m_fTanHalfFov * 0.075f, avColor, m_eFrameGlareFormat, 0);
    if (_FAILED(hr)) return hr;

    // Second pass: the first pass's ghosts and more, tinted.
    float afScale2[8] = {1.0f, 0.2f, -0.3f, -1.0f, -8.0f, 4.0f, 2.0f, -2.0f};
    VECTORT4<float> avColor2[8] = {
        VECTORT4<float>(0.7f, 0.7f, 1.0f, 0.0f),      VECTORT4<float>(0.8f, 0.56f, 0.56f, 0.0f),
        VECTORT4<float>(1.12f, 1.6f, 1.12f, 0.0f),    VECTORT4<float>(1.4f, 1.4f, 3.4f, 0.0f),
        VECTORT4<float>(0.032f, 0.032f, 0.16f, 0.0f), VECTORT4<float>(0.02f, 0.004f, 0.02f, 0.0f),
        VECTORT4<float>(0.004f, 0.004f, 0.02f, 0.0f), VECTORT4<float>(0.01f, 0.002f, 0.002f, 0.0f)};
    const VECTORT4<float> vTint(1.1f, 1.1f, 0.8f, 1.0f);
    for (VECTORT4<float>& col : avColor2) col = Times(col * W, vTint);
    CRenderTexture* apSource2[3];
    // Pass one's output, texture 1, feeds pass two, which writes texture 0 for Composite to read.
    apSource2[0] = m_pGhostGeneration->RefTexture(1);
    if (m_pGlareDef->m_bGhostFromGlareSource) {
        apSource2[1] = GetGhostLevelSource(0, false, &fGain);
        avColor2[4] = avColor2[4] * fGain;
        avColor2[5] = avColor2[5] * fGain;
        // From the glare source, ghost 5's scale becomes −3 with double weight, and ghost 4's
        // becomes −1 with eight times the weight.
        afScale2[5] = -3.0f;
        afScale2[4] = -1.0f;
        avColor2[5] = avColor2[5] * 2.0f;
        avColor2[4] = avColor2[4] * 8.0f;
        apSource2[2] = GetGhostLevelSource(0, false, &fGain);
        avColor2[6] = avColor2[6] * fGain;
    } else {
        apSource2[1] = GetGhostLevelSource(2, true, &fGain);
        avColor2[4] = avColor2[4] * fGain;
        avColor2[5] = avColor2[5] * fGain;
        apSource2[2] = GetGhostLevelSource(0, false, &fGain);
        avColor2[6] = avColor2[6] * fGain;
    }
    // Ghost 7 takes the level 0 gain, which both branches write last.
    avColor2[7] = avColor2[7] * fGain;
    hr = pTexUtil->DrawGhostTextures(apSource2[0], apSource2[1], apSource2[2], m_pGhostGeneration->RefTexture(0),
                                     afScale2, avColor2, m_eFrameGlareFormat, 0);
    if (_FAILED(hr)) return hr;
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Ghost() succeeded. ====\n");
    return S_OK;
}

// ---- afterimage ------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Afterimage()
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Afterimage() ====\n");
    if (!IsAfterimageEnabled()) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Afterimage() skipped. ====\n");
        return S_OK;
    }
    CBorrowedTextureUtil pTexUtil;
    // Reading the texture before and after FlipAfterimage yields the previous history and the new
    // target; swapping these calls would read the target being drawn.
    CRenderTexture* pPrevious = GetAfterimageTexture(-1, -1);
    FlipAfterimage(-1);
    CRenderTexture* pCurrent = GetAfterimageTexture(-1, -1);
    CRenderTexture* pInput = m_pBloomLevelInfo[0].m_pLevelSource;

    const float h = IsHdrGlareFormat() ? 1.6f : 1.2f;
    const float t = m_fAfterimageScale / m_pGlareDef->m_fAfterimageDuration;
    // Example: h = 1.2 and t = 0.01 give 1.44 × 0.01 / 0.05 = 0.288, so fresh = 1 − 0.5^0.288 ≈
    // 0.18. The floor is 0.01 for HDR formats and 0.1 otherwise.
    float fFresh = std::max(1.0f - std::pow(0.5f, h * h * t / 0.05f), h == 1.6f ? 0.01f : 0.1f);
    // Example: h = 1.2 and t = 0.01 give keep = 0.5^0.167 ≈ 0.89, capped at 0.999.
    const float fKeep = std::min(std::pow(0.5f, (t / h) / 0.05f), 0.999f);
    fFresh *= m_pGlareDef->m_fAfterimageLuminance * 0.125f * GetGlareIntensity();

    const EGPU_FORMAT eFormat = pCurrent->GetFormat();
    // q is one step of the target's precision: 1/255 for 8-bit, 1/1023 for 10-bit and 1/32767
    // otherwise.
    const float q = GPUFMT_Is8BitFormat(eFormat) ? 1.0f / 255.0f
        : GPUFMT_Is10BitFormat(eFormat)          ? 1.0f / 1023.0f
                                                 : 1.0f / 32767.0f;
    CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    HRESULT hr = pCurrent->SetRenderTarget(0, 0, true, 0, 0);
    if (_SUCCEEDED(hr)) {
        IGPUTexture* const apTextures[2] = {pInput->GetGPUTexture(), pPrevious->GetGPUTexture()};
        const VECTORT4<float> avColor[2] = {VECTORT4<float>(fFresh), VECTORT4<float>(fKeep)};
        // The first adjust vector is minus one precision step of the target.
        const VECTORT4<float> avAdjust[3] = {VECTORT4<float>(-q), VECTORT4<float>(0.0f), VECTORT4<float>(64000.0f)};
        hr = pTexUtil->DrawRectGPU_MadOffsetTn(0.0f, 0.0f, static_cast<float>(pCurrent->GetWidth()),
                                               static_cast<float>(pCurrent->GetHeight()), 0.0f, 0.0f,
                                               pInput->GetTexCoordU(static_cast<float>(pInput->GetWidth())),
                                               pInput->GetTexCoordV(static_cast<float>(pInput->GetHeight())), 2,
                                               apTextures, avColor, avAdjust, m_eFrameGlareFormat, 0);
        if (_FAILED(hr))
            PFX_ERROR(
                "CRenderGlare::GenerateGlare_Afterimage(): pTexUtil->DrawRectGPU_MadOffsetTn() failed (E:0x%x).\n",
                static_cast<unsigned>(hr));
    }
    // The resolve runs whether or not the draw succeeded.
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    if (_FAILED(hr)) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Afterimage() failed. ====\n");
        return hr;
    }
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Afterimage() succeeded. ====\n");
    return S_OK;
}

} // namespace PPFX
