/*
 * Defines the pass chain and checks shared by the recursive, camera-rotation and velocity motion
 * blurs. CBlurPassChain works out, from the pass count alone, which texture each pass reads and
 * writes, alternating between the work texture and the source until the last pass writes the
 * destination. CheckBlurPasses and IsValid reject a chain in which a pass would lack a target or
 * write what it reads. PlanBlurPasses picks the sample counts and the first step of a blur. The
 * matrix checks screen out camera and projection inputs before any drawing.
 */
#include "gpu/gputextureutil_motion.h"

#include "gpu/GPUMathSampling.h"
#include "gpu/GPUTexture.h"

#include <cmath>
#include <initializer_list>

namespace PPFX {

CBlurPassChain::CBlurPassChain(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, int nPasses)
    : m_pSrcTex(pSrcTex), m_pDstTex(pDstTex), m_apWorkTex{pWorkTex, pSrcTex}, m_nPasses(nPasses)
{}

CRenderTexture* CBlurPassChain::GetTarget(int iPass) const
{
    // With 3 passes the targets are work, source and destination, and the sources (see GetSource)
    // are source, work and source. With the source as destination and 2 passes, pass 1 reads work
    // and writes the source.
    return iPass == m_nPasses - 1 ? m_pDstTex : m_apWorkTex[iPass % 2];
}

CRenderTexture* CBlurPassChain::GetSource(int iPass) const
{
    return iPass == 0 ? m_pSrcTex : GetTarget(iPass - 1);
}

bool CBlurPassChain::IsValid() const
{
    for (int p = 0; p < m_nPasses; ++p) {
        const CRenderTexture* pTarget = GetTarget(p);
        // With an odd pass count and the source as destination, pass 1 writes the source and the
        // last pass reads that same texture, so the chain fails here. Without a work texture, any
        // chain of more than one pass meets a null target on pass 0.
        if (!pTarget || pTarget == GetSource(p) || !pTarget->HasDeviceResources()) return false;
    }
    // A chain of zero passes is invalid even though the loop found nothing wrong.
    return m_nPasses > 0;
}

int CBlurPassChain::GetTextures(IGPUTexture* apTextures[3]) const
{
    int n = 0;
    // Fills the array in the order source, destination, work. Null textures and duplicate GPU
    // textures are skipped, so the count is 1 when source and destination share one GPU texture
    // and no work texture is given.
    for (const CRenderTexture* pTexture : {m_pSrcTex, m_pDstTex, m_apWorkTex[0]}) {
        IGPUTexture* pGPU = pTexture ? pTexture->GetGPUTexture() : nullptr;
        bool bSeen = !pGPU;
        for (int i = 0; i < n; ++i) bSeen = bSeen || apTextures[i] == pGPU;
        if (!bSeen) apTextures[n++] = pGPU;
    }
    return n;
}

HRESULT CBlurPassChain::BindTarget(int iPass) const
{
    const HRESULT hr = GetTarget(iPass)->SetRenderTarget(0, 0, true, 0, 0);
    PFX_ASSERT(_SUCCEEDED(hr));
    return hr;
}

HRESULT CheckBlurPasses(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, int* pnPasses,
                        int* pnFinalSamples)
{
    int& nPasses = *pnPasses;
    int& nFinalSamples = *pnFinalSamples;
    // Both counts are in-out: an empty plan is turned here into a single one-sample copy pass,
    // unless there is nothing to copy.
    if (nPasses == 0) {
        PFX_ASSERT(!nFinalSamples);
        if (pSrcTex == pDstTex) return S_FALSE;
        nPasses = nFinalSamples = 1;
    }
    if (!pWorkTex) {
        PFX_ASSERT(nPasses == 1);
        PFX_ASSERT(pSrcTex != pDstTex);
    }
    if (pSrcTex == pDstTex) {
        PFX_ASSERT(nPasses >= 2);
        PFX_ASSERT(pWorkTex);
    }
    // Asserts only report; this validity test is what actually refuses a bad chain.
    return CBlurPassChain(pSrcTex, pDstTex, pWorkTex, nPasses).IsValid() ? S_OK : E_INVALIDARG;
}

HRESULT PlanBlurPasses(int nSamples, int nMaxSamples, const std::function<bool(int)>& hasTechnique, bool bOddMode,
                       float fLength, int nMaxPasses, float fTexelInterleaved, int* pnBaseSamples, int* pnPasses,
                       int* pnFinalSamples, float* pfFirstTimeInterval)
{
    while ((nSamples > nMaxSamples || !hasTechnique(nSamples)) && nSamples >= 2) --nSamples;
    // All outputs stay zero when fewer than two samples remain, so callers always receive a
    // complete, consistent plan.
    int nPasses = 0, nFinalSamples = 0;
    float fSpacing = 0.0f;
    // Below two samples no pass can be drawn in this format: an empty plan rather than one of base 1.
    const HRESULT hr = nSamples < 2 ? E_NOTIMPL : S_OK;
    if (_SUCCEEDED(hr))
        GPUMath_GetRecursiveBlurSamples(fLength, nSamples, bOddMode ? 1 : 0, nMaxPasses, fTexelInterleaved, &nPasses,
                                        &nFinalSamples, &fSpacing);
    if (pnBaseSamples) *pnBaseSamples = nSamples;
    if (pnPasses) *pnPasses = nPasses;
    if (pnFinalSamples) *pnFinalSamples = nFinalSamples;
    // The first step as a fraction of the length; for example, a spacing of 4 pixels over 64
    // pixels gives 0.0625. A zero or negative length gives 0 rather than a division by zero.
    if (pfFirstTimeInterval) *pfFirstTimeInterval = fLength > 0.0f ? fSpacing / fLength : 0.0f;
    return hr;
}

namespace {

bool IsFiniteMatrix(const MATRIXT44<float>& m)
{
    // The matrix is checked as 16 flat elements, so any NaN or infinity, including in the
    // translation row, rejects it.
    for (int i = 0; i < 16; ++i)
        if (!IsFiniteValue(m.RefFlatElement(i))) return false;
    return true;
}

} // namespace

bool IsUsableCameraMatrix(const MATRIXT44<float>* pmtxCamera)
{
    if (!pmtxCamera || !IsFiniteMatrix(*pmtxCamera)) return false;
    // The axes, normalised, must span space: their determinant is about +-1 for a camera, 0 for a degenerate one.
    const MATRIXT44<float>& m = *pmtxCamera;
    // Computed in double so that very large or very small axis lengths keep enough precision for
    // the determinant test.
    double a[3][3];
    for (int r = 0; r < 3; ++r) {
        const double fLength =
            std::sqrt(double(m(r, 0)) * m(r, 0) + double(m(r, 1)) * m(r, 1) + double(m(r, 2)) * m(r, 2));
        // Written as !(x > 0) so that a zero-length axis is rejected before the division below.
        if (!(fLength > 0.0)) return false;
        for (int c = 0; c < 3; ++c) a[r][c] = m(r, c) / fLength;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
        a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // After normalisation, three parallel or coplanar axes give a determinant near 0; a threshold
    // of 1e-3 rejects nearly collapsed cameras as well.
    return std::fabs(det) > 1e-3;
}

bool IsUsableProjection(const MATRIXT44<float>* pmtxProjection)
{
    if (!pmtxProjection || !IsFiniteMatrix(*pmtxProjection)) return false;
    const MATRIXT44<float>& m = *pmtxProjection;
    // Only these four elements are tested, so a matrix can pass with other degenerate entries; a
    // matrix with 0 at (2,3) is refused.
    return m(0, 0) != 0.0f && m(1, 1) != 0.0f && m(2, 3) != 0.0f && m(3, 2) != 0.0f;
}

MATRIXT44<float> NormalizeCameraRows(const MATRIXT44<float>& mtxCamera)
{
    MATRIXT44<float> m = mtxCamera;
    for (int r = 0; r < 3; ++r) {
        const float fLength = std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2));
        // A zero-length row is left as it is instead of being divided by zero. Row 3 and column 3
        // are never touched, so the translation survives.
        if (fLength > 0.0f)
            for (int c = 0; c < 3; ++c) m(r, c) /= fLength;
    }
    return m;
}

} // namespace PPFX
