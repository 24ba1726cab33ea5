// CTextureUtil: passes that combine whole render textures into one: the weighted sum with a luminance gamma.
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUTexture.h"

namespace PPFX {

HRESULT CTextureUtil::DrawTexturesMadLumGamma(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                              const VECTORT4<float>* pWeights, float fWeightScale, float fGamma,
                                              int eFormat, bool bResetSamplerStates)
{
    // The device is checked before any argument, so a missing device gives E_FAIL even when the
    // arguments are also bad. Every check up to the sampler reset returns before any state is
    // touched.
    if (!m_pGPUDevice) return E_FAIL;
    constexpr int maxTextures = 16;
    // The range 1..16 also bounds the local arrays avWeight and aeMode, which are indexed by
    // source.
    if (nTextures < 1 || nTextures > maxTextures || !apSource) return E_INVALIDARG;
    // Format and destination are checked against the first source only. The loop below then checks
    // each source for device resources and for being renderable into pDest.
    HRESULT hr = CheckFilterArguments(eFormat, pDest, apSource[0]);
    if (_FAILED(hr)) return hr;
    for (int i = 0; i < nTextures; ++i) {
        if (!apSource[i] || !apSource[i]->HasDeviceResources()) return E_INVALIDARG;
        if (!CanRenderInto(pDest, apSource[i])) return E_INVALIDARG;
    }
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    VECTORT4<float> avWeight[maxTextures];
    const VECTORT4<float>* pDrawWeights = pWeights;
    // With a scale of exactly 1 the caller's pWeights go through unchanged, null included.
    // Otherwise a scaled copy is built: weights (1,2,3,4) with scale 0.5 become (0.5,1,1.5,2), and
    // a null pWeights gives each source the uniform weight (0.5,0.5,0.5,0.5).
    if (fWeightScale != 1.0f) {
        for (int i = 0; i < nTextures; ++i)
            avWeight[i] = pWeights ? pWeights[i] * fWeightScale : VECTORT4<float>(fWeightScale);
        pDrawWeights = avWeight;
    }
    // A source of the destination's size is read texel for texel, any other filtered; clamped at its edges.
    EGPU_SAMPLERSTATEMODE aeMode[maxTextures];
    for (int i = 0; i < nTextures; ++i) {
        IGPUTexture* pTexture = apSource[i]->GetGPUTexture();
        aeMode[i] = pTexture->GetSamplerStateMode();
        const bool bSameSize =
            apSource[i]->GetWidth() == pDest->GetWidth() && apSource[i]->GetHeight() == pDest->GetHeight();
        pTexture->SetSamplerFilterMode(bSameSize ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
        pTexture->SetSamplerAddressMode(EGPUSSF_ADDRESS_CLAMP);
    }
    // The right and bottom texture coordinates come from the first source alone, so every source
    // is read over the same coordinate range.
    const float uR = apSource[0]->GetTexCoordU(static_cast<float>(apSource[0]->GetWidth()));
    const float vB = apSource[0]->GetTexCoordV(static_cast<float>(apSource[0]->GetHeight()));
    hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    if (_SUCCEEDED(hr)) hr = pDest->SetRenderTarget(0, 0, true, 0, 0);
    if (_SUCCEEDED(hr))
        hr = DrawRectGPU_MadLumGammaTn(0.0f, 0.0f, static_cast<float>(pDest->GetWidth()),
                                       static_cast<float>(pDest->GetHeight()), 0.0f, 0.0f, uR, vB, fGamma, nTextures,
                                       apSource, pDrawWeights, eFormat, 0);
    // Every source gets its own mode back, also when the binding failed.
    for (int i = 0; i < nTextures; ++i) apSource[i]->GetGPUTexture()->SetSamplerStateMode(aeMode[i]);
    return _FAILED(hr) ? hr : S_OK;
}

// Two-source form. When fWeightScale is not 1 and pWeights is non-null, pWeights must hold two
// entries.
HRESULT CTextureUtil::DrawTexturesMadLumGamma(CRenderTexture* pDest, CRenderTexture* pSource0, CRenderTexture* pSource1,
                                              const VECTORT4<float>* pWeights, float fWeightScale, float fGamma,
                                              int eFormat, bool bResetSamplerStates)
{
    CRenderTexture* const apSource[2] = {pSource0, pSource1};
    return DrawTexturesMadLumGamma(pDest, 2, apSource, pWeights, fWeightScale, fGamma, eFormat, bResetSamplerStates);
}

} // namespace PPFX
