// CTextureUtil::Resample: one render texture into another of any size, as one multiply-add draw.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

namespace PPFX {

HRESULT CTextureUtil::Resample(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, int eChangeFormat,
                               const VECTORT4<float>& vModulate, uint32_t uiBindFlags, bool bSetDefaultSamplerStates,
                               bool bPointSampleRequest, float fScaleX, float fScaleY, int nSampleStep,
                               float fSampleOffset, float fWeightSum, const VECTORT4<float>& vAdditiveCenterTexWeight,
                               CRenderTexture* pAdditiveCenterSrcTex, bool bKeepAddressMode)
{
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources()) return E_INVALIDARG;
    if (!FXFMT_IsFormat(eChangeFormat)) return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;

    // Additive centre sampling is on when any component of vAdditiveCenterTexWeight is above zero.
    // It shifts the downsample taps up by one slot (iFirst = 1) so that slot 0 can hold the centre
    // tap, and it draws from two textures.
    const bool bAdditiveCenterSample = vAdditiveCenterTexWeight.MaxElement() > 0.0f;
    int iFirst = 0, nTextures = 1;
    if (bAdditiveCenterSample) {
        PFX_ASSERT(pAdditiveCenterSrcTex);
        if (!pAdditiveCenterSrcTex || !pAdditiveCenterSrcTex->GetGPUTexture()) return E_INVALIDARG;
        iFirst = 1;
        nTextures = 2;
    } else {
        // Cleared so that the size check and the choice of draw further down never see a centre
        // texture whose weight is zero.
        pAdditiveCenterSrcTex = nullptr;
    }
    if (bSetDefaultSamplerStates) SetDefaultSamplerStates(nTextures, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    bool bPointSample = bPointSampleRequest || !pSrcTex->IsFilterable();

    const float fSrcWidth = static_cast<float>(pSrcTex->GetWidth());
    const float fSrcHeight = static_cast<float>(pSrcTex->GetHeight());
    const float fU0 = 0.0f, fV0 = 0.0f; // the quad starts at (0, 0): the viewport's offset is in U and V only
    const float fU = pSrcTex->GetTexCoordU(fSrcWidth), fV = pSrcTex->GetTexCoordV(fSrcHeight);
    float fFillWidth = static_cast<float>(pDstTex->GetWidth());
    float fFillHeight = static_cast<float>(pDstTex->GetHeight());
    // A positive scale replaces the destination size. For example, a 640-wide source with fScaleX
    // 0.5 fills 320 pixels, whatever width the destination has.
    if (fScaleX > 0.0f) fFillWidth = fSrcWidth * fScaleX;
    if (fScaleY > 0.0f) fFillHeight = fSrcHeight * fScaleY;

    VECTORT4<float> avOffsets[26], avWeights[26];
    int nSamples = GPUMath_GetDownsampleSamples(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), fSrcWidth, fSrcHeight,
                                                fFillWidth, fFillHeight, avOffsets + iFirst, 5, bPointSample, fScaleX,
                                                fScaleY, nSampleStep, fSampleOffset);
    // Every downsample tap carries an equal share of the sum: 4 taps with fWeightSum 1 each get
    // vModulate × 0.25. A count of 0 divides by 1 and writes no weights.
    const VECTORT4<float> vWeight = vModulate * (fWeightSum / static_cast<float>(nSamples > 0 ? nSamples : 1));
    for (int i = 0; i < nSamples; ++i) avWeights[iFirst + i] = vWeight;
    if (bAdditiveCenterSample) {
        PFX_ASSERT(!bPointSample);
        PFX_ASSERT(nSamples == 4);
        avOffsets[0] = VECTORT4<float>(0.0f);
        // The centre tap's weight is the per-channel product of vModulate and the centre weight.
        // It comes on top of the downsample taps, so the total weight is fWeightSum plus that
        // product.
        VECTORT4<float>::Modulate(&avWeights[0], vModulate, vAdditiveCenterTexWeight);
        ++nSamples;
    }
    // Without shader model 3 only some tap counts have a technique. The count drops until one is
    // found, and the kept weights are then scaled up. For example, 5 taps with only a 4-tap
    // technique multiply the first four weights by 1.25.
    if (!m_pGPUDevice->IsSupported_ShaderModel3()) {
        int nTechSamples = nSamples;
        while (nTechSamples >= 1 && !GetHandle_tech_MadT_Sn(nTextures, nTechSamples, eChangeFormat)) --nTechSamples;
        PFX_ASSERT(nTechSamples);
        if (nTechSamples > 0 && nTechSamples < nSamples) {
            // Fewer taps carry the whole weight.
            const float fScale = static_cast<float>(nSamples) / static_cast<float>(nTechSamples);
            for (int i = 0; i < nTechSamples; ++i) avWeights[i] *= fScale;
        }
        nSamples = nTechSamples;
    }

    // The destination is bound as render target before any sampler state changes, so a failure
    // here returns with the textures untouched.
    HRESULT hr = CRenderTexture::SetRenderTexture(pDstTex, nullptr, nullptr, 0, nullptr, 1.0f, 0, uiBindFlags, 0);
    if (_FAILED(hr)) return hr;
    // An unshifted copy between equal sizes maps each texel onto one pixel, so point sampling
    // reads the exact values.
    if (fSampleOffset == 0.0f && pSrcTex->GetWidth() == pDstTex->GetWidth() &&
        pSrcTex->GetHeight() == pDstTex->GetHeight()) {
        bPointSample = true;
        PFX_ASSERT(!bAdditiveCenterSample);
    }
    // A centre texture of the destination's size is point-sampled for the same reason.
    const bool bPointAdditiveCenterSample = pAdditiveCenterSrcTex &&
        pAdditiveCenterSrcTex->GetWidth() == pDstTex->GetWidth() &&
        pAdditiveCenterSrcTex->GetHeight() == pDstTex->GetHeight();
    if (bPointAdditiveCenterSample) PFX_ASSERT(bAdditiveCenterSample);

    IGPUTexture* pSrcGPU = pSrcTex->GetGPUTexture();
    // With bKeepAddressMode only the filter changes and the address mode the caller set stays.
    if (bKeepAddressMode) pSrcGPU->SetSamplerFilterMode(bPointSample ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
    else pSrcGPU->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(bPointSample ? 1 : 0));
    IGPUTexture* pCenterGPU = pAdditiveCenterSrcTex ? pAdditiveCenterSrcTex->GetGPUTexture() : nullptr;
    if (pCenterGPU)
        pCenterGPU->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(bPointAdditiveCenterSample ? 1 : 0));

    if (!pCenterGPU) {
        hr = DrawRectGPU_MadT1_Sn(0.0f, 0.0f, fFillWidth, fFillHeight, fU0, fV0, fU, fV, nSamples, avOffsets, avWeights,
                                  pSrcGPU, eChangeFormat, 0);
    } else {
        PFX_ASSERT(nSamples == 4 + 1);
        hr = DrawRectGPU_MadT2_Sn(0.0f, 0.0f, fFillWidth, fFillHeight, fU0, fV0, fU, fV, nSamples, avOffsets, avWeights,
                                  pSrcGPU, pCenterGPU, eChangeFormat, 0);
    }
    // Both textures are left with linear filtering afterwards, whatever filter they had on entry.
    pSrcGPU->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    if (pCenterGPU) pCenterGPU->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return _FAILED(hr) ? hr : S_OK;
}

// Walks the work textures in order and resamples into each one that is narrower than the current
// texture. It returns the last texture written, or pSrcTex if none was written. For example, a
// 1024 source with works 512, 512 and 256 writes the first 512, skips the second, writes 256 and
// returns the 256 texture.
CRenderTexture* CTextureUtil::ResampleSteps(CRenderTexture* pSrcTex, int nWorks, CRenderTexture* const* apWork)
{
    CRenderTexture* pCurrent = pSrcTex;
    for (int i = 0; i < nWorks; ++i) {
        CRenderTexture* pDst = apWork[i];
        // A null entry is skipped, and the chain goes on from the current texture.
        if (!pDst) {
            PFX_ASSERT(pDst);
            continue;
        }
        if (pDst->GetWidth() < pCurrent->GetWidth()) {
            // A plain copy: RGB encoding, unit modulation, weights summing to 1, no scale
            // override, sample step 1 and no centre tap.
            const HRESULT hr = Resample(pCurrent, pDst, FXFMT_RGB_RGB, VECTORT4<float>(1.0f), 0, false, false, 0.0f,
                                        0.0f, 1, 0.0f, 1.0f, VECTORT4<float>(0.0f), nullptr);
            PFX_ASSERT(_SUCCEEDED(hr));
            pCurrent = pDst;
        }
    }
    return pCurrent;
}

} // namespace PPFX
