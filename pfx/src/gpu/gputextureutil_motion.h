// What the recursive blur and the camera motion blurs share: the chain of their passes (which texture each
// pass reads and writes) and the checks of their camera inputs.
#pragma once

#include "gpu/gpurendertexture.h"
#include "gpu/gputexshaderset.h"
#include "gpu/gputextureutil_filterstep.h"

#include <ppfx/MatrixT44.h>

#include <functional>

namespace PPFX {

class IGPUTexture;

// The passes of a recursive blur: pass p reads the previous pass's target (the source first) and writes the
// destination when it is the last, else the work texture (even p) or the source (odd p). Every pass but the
// last has the base sample count and colour white; the last has the final count and the caller's colour.
class CBlurPassChain {
public:
    CBlurPassChain(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, int nPasses);

    int GetNumPasses() const { return m_nPasses; }
    CRenderTexture* GetTarget(int iPass) const;
    CRenderTexture* GetSource(int iPass) const;
    // True when every pass has a target and does not write the texture it reads.
    bool IsValid() const;
    // The distinct GPU textures of the source, destination and work texture.
    int GetTextures(IGPUTexture* apTextures[3]) const;

    // Runs the passes: binds each target as render target 0 with its viewport, then
    // draw(pass, source, sample count, colour of one sample, step) with the step growing by the base count
    // after each pass. A failed binding or draw ends the chain with its result.
    template <typename DrawPass>
    HRESULT Run(int nBaseSamples, int nFinalSamples, const VECTORT4<float>& vColor, float fFirstStep,
                DrawPass draw) const
    {
        float fStep = fFirstStep;
        for (int p = 0; p < m_nPasses; ++p) {
            const bool bLast = p == m_nPasses - 1;
            const int nSamples = bLast ? nFinalSamples : nBaseSamples;
            const VECTORT4<float> vPassColor = bLast ? vColor : VECTORT4<float>(1.0f);
            HRESULT hr = BindTarget(p);
            if (_FAILED(hr)) return hr;
            hr = draw(p, GetSource(p), nSamples, vPassColor / static_cast<float>(nSamples), fStep);
            if (_FAILED(hr)) return hr;
            fStep *= static_cast<float>(nBaseSamples);
        }
        return S_OK;
    }

private:
    HRESULT BindTarget(int iPass) const;

    CRenderTexture* m_pSrcTex;
    CRenderTexture* m_pDstTex;
    CRenderTexture* m_apWorkTex[2]; // the work texture, the source
    int m_nPasses;
};

// The passes a blur draws from its plan, each inconsistency reported as an assertion: a plan without passes
// becomes one copy pass of one sample, or nothing at all (S_FALSE) when the source is the destination. E_INVALIDARG
// when a pass would have no target or would write the texture it reads (more than one pass without a work texture, the
// source as destination with an odd pass count), so that nothing is drawn.
HRESULT CheckBlurPasses(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, int* pnPasses,
                        int* pnFinalSamples);

// The plan of a recursive blur over fLength pixels: the base count nSamples lowered until it is at most
// nMaxSamples and hasTechnique(count) holds, then the passes (odd mode for the velocity blur) and the first step
// as a share of the length. Writes every output that is given; an empty plan and E_NOTIMPL when fewer than two
// samples are left (the caller reports it).
HRESULT PlanBlurPasses(int nSamples, int nMaxSamples, const std::function<bool(int)>& hasTechnique, bool bOddMode,
                       float fLength, int nMaxPasses, float fTexelInterleaved, int* pnBaseSamples, int* pnPasses,
                       int* pnFinalSamples, float* pfFirstTimeInterval);

// A camera-to-world matrix the blurs can use: every element finite, rows 0 to 2 of non-zero length.
bool IsUsableCameraMatrix(const MATRIXT44<float>* pmtxCamera);
// A perspective projection the blurs can use: every element finite, non-zero scales and depth column.
bool IsUsableProjection(const MATRIXT44<float>* pmtxProjection);
// The camera matrix with the first three components of rows 0 to 2 normalised (any scale removed).
MATRIXT44<float> NormalizeCameraRows(const MATRIXT44<float>& mtxCamera);

} // namespace PPFX
