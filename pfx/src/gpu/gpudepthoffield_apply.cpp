// CDepthOfField: applying the stage to a frame (level counts, the source pass with the background layers,
// the aperture filter of every level, the composite) and the stand-alone aperture blur of a whole frame.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

#include <cfloat>
#include <cmath>

namespace PPFX {

namespace {

// Runs the depth-of-field stage on a frame. The source pass shrinks the frame through the resize
// work textures into each level's source and, with background masking, also builds each back
// level's masked layers. Every level is then blurred by its aperture shape into its result, and
// the composite binds the frame plus up to maxSlots minus one level results and blends them into
// the destination. ComputeLevelCounts runs at the start of the source pass, and the front, back
// and masked counts it stores bound every later loop. ApplyApertureFilter reuses the per-level
// filter, with edge quality forced to none, to blur a whole frame by a fractional level.
constexpr int maxSlots = 15;
// Degrees-to-radians factor: the angles below are written in degrees and multiplied by it.
constexpr float degree = 3.14159265358979f / 180.0f;
// vOne serves as the unit colour or weight, vZero as the zero offset vector.
const VECTORT4<float> vOne(1.0f), vZero(0.0f);

// Takes the shared texture utility's pointer and drops the added reference at once, so callers
// keep a borrowed pointer and never release it.
CTextureUtil* Util()
{
    CTextureUtil* pUtil = CSingleTextureUtil::AddRef();
    CSingleTextureUtil::Release();
    return pUtil;
}

// eMode is a raw sampler-state number cast to EGPU_SAMPLERSTATEMODE; a null texture or one without
// a GPU texture is left alone.
void SetMode(CRenderTexture* pTexture, int eMode)
{
    if (pTexture && pTexture->GetGPUTexture())
        pTexture->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(eMode));
}

// A null texture is ignored, so callers may pass slots that were never filled.
void SetFilter(IGPUTexture* pTexture, EGPU_SAMPLERSTATEMODE eFilter)
{
    if (pTexture) pTexture->SetSamplerFilterMode(eFilter);
}

// A plain resample: weight sum 1, sample step 1, nothing else. An up-sampling one keeps the source's address
// mode (mirror or clamp), so the frame's edges are not darkened by the border colour.
HRESULT ResamplePlain(CTextureUtil* pUtil, CRenderTexture* pSrc, CRenderTexture* pDst, int eFormat,
                      float fSampleOffset = 0.0f, bool bKeepAddressMode = false)
{
    return pUtil->Resample(pSrc, pDst, eFormat, vOne, 0, false, false, 0.0f, 0.0f, 1, fSampleOffset, 1.0f, vZero,
                           nullptr, bKeepAddressMode);
}

// Compares only width and height; both pointers must be non-null.
bool SameSize(const CRenderTexture* a, const CRenderTexture* b)
{
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
}

} // namespace

// ---- frame ------------------------------------------------------------------------------------------------------

HRESULT CDepthOfField::ApplyDepthOfField(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, bool bMirror)
{
    PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField() ====\n");
    if (!m_pGPUDevice) return E_FAIL;
    // A null source or destination falls back to the source frame buffer, so with both null the
    // stage reads and writes that buffer in place.
    if (!pSrcTex) pSrcTex = m_pSourceFrameBuffer;
    if (!pDstTex) pDstTex = m_pSourceFrameBuffer;
    CTextureUtil* pUtil = Util();
    // Nothing to read or write, or no levels: refused before any state changes.
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources() || !m_pDOFLevelParam)
        return E_INVALIDARG;
    if (!pUtil) return E_FAIL;
    // With bMirror the default sampler states of 16 stages become linear with the device's mirror
    // addressing; they are not restored here.
    if (bMirror)
        pUtil->SetDefaultSamplerStates(16, D3DTEXF_LINEAR,
                                       m_pGPUDevice->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP));
    // Both calls run before the source pass, which derives the shader blend factors from each
    // level's blend factors and reads m_vDofFactorStoreScaleOffset.
    ApplyScaleOffsetParameter();
    ComputeLevelBlendFactors();
    // A failed source or aperture stage is only logged: the frame still goes on to the composite,
    // and only the composite's result is returned.
    HRESULT hr = ApplyDepthOfField_Source(pSrcTex);
    if (_FAILED(hr)) PFX_ERROR("CDepthOfField::ApplyDepthOfField(): ApplyDepthOfField_Source() failed.\n");
    hr = ApplyDepthOfField_ApertureFilterAllLevels();
    if (_FAILED(hr))
        PFX_ERROR("CDepthOfField::ApplyDepthOfField(): ApplyDepthOfField_ApertureFilterAllLevels() failed.\n");
    hr = ApplyDepthOfField_Composite(pSrcTex, pDstTex);
    if (_FAILED(hr)) {
        PFX_ERROR("CDepthOfField::ApplyDepthOfField(): ApplyDepthOfField_Composite() failed.\n");
        PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField() failed. ====\n");
    } else {
        PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField() succeeded. ====\n");
    }
    return hr;
}

void CDepthOfField::ComputeLevelCounts()
{
    // For every level the shader factors are rebuilt (x scaled by m_fInfRatio), and each count is
    // one past the last level passing its test, not the number of passing levels: if levels 0 and
    // 2 of 4 pass, the count is 3.
    const int nLevels = GetNumApertureFilterLevels();
    const float s = m_fFocusDistance;
    int nBack = 0, nFront = 0;
    for (int i = 0; i < nLevels; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        level.m_vShaderLevelBlendFactor =
            VECTORT2<float>(level.m_vLevelBlendFactor.x * m_fInfRatio, level.m_vLevelBlendFactor.y);
        level.m_vShaderFrontLevelBlendFactor =
            VECTORT2<float>(level.m_vFrontLevelBlendFactor.x * m_fInfRatio, level.m_vFrontLevelBlendFactor.y);
        bool bBack = true, bFront = true;
        // The back test runs only when both the far limit and the focus distance are positive;
        // otherwise the level counts as a back level. Example: far 10, focus 5 gives x = 0.5, and
        // a shader factor of (2, -0.5) gives 2 * 0.5 - 0.5 = 0.5, so the level is kept.
        if (m_fFar > 0.0f && s > 0.0f) {
            const float x = (m_fFar - s) / m_fFar;
            bBack = level.m_vShaderLevelBlendFactor.x * x + level.m_vShaderLevelBlendFactor.y >= 0.0f;
        }
        // x is negative when the near limit is nearer than the focus, hence the negation. Example:
        // near 2, focus 4 gives x = -1, and a front factor of (1, -0.5) gives 1 - 0.5 = 0.5, so
        // the level is kept.
        if (m_fNear > 0.0f && s > 0.0f) {
            const float x = (m_fNear - s) / m_fNear;
            bFront = -x * level.m_vShaderFrontLevelBlendFactor.x + level.m_vShaderFrontLevelBlendFactor.y >= 0.0f;
        }
        if (bBack) nBack = i + 1;
        if (bFront) nFront = i + 1;
    }
    // Limit 0 caps the front levels and limit 1 the back levels; a negative limit leaves the count
    // uncapped.
    if (m_aiApertureFilterLevelLimit[0] >= 0) nFront = Min(nFront, m_aiApertureFilterLevelLimit[0]);
    if (m_aiApertureFilterLevelLimit[1] >= 0) nBack = Min(nBack, m_aiApertureFilterLevelLimit[1]);
    m_nFrontLevels = nFront;
    m_nBackLevels = nBack;
    // By default every back level is masked. MASK_ONCE keeps only the first (zero when there are
    // no back levels) and MASK_NONE masks none; both flags together trip the assert, and MASK_ONCE
    // wins.
    m_nBackMaskedLevels = nBack;
    if (GetActiveEdgeQualityFlags() & EDOFEDGEF_MASK_ONCE) {
        if (GetActiveEdgeQualityFlags() & EDOFEDGEF_MASK_NONE)
            PFX_ASSERT(!(GetActiveEdgeQualityFlags() & EDOFEDGEF_MASK_NONE));
        m_nBackMaskedLevels = Min(1, nBack);
    } else if (GetActiveEdgeQualityFlags() & EDOFEDGEF_MASK_NONE) {
        m_nBackMaskedLevels = 0;
    }
    // The active count covers whichever side needs more levels.
    m_nActiveLevels = Max(m_nFrontLevels, m_nBackLevels);
}

HRESULT CDepthOfField::ApplyDepthOfField_Source(CRenderTexture* pSrcTex)
{
    PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_Source() ====\n");
    if (!pSrcTex) pSrcTex = m_pSourceFrameBuffer;
    CTextureUtil* pUtil = Util();
    HRESULT hrResult = S_OK;
    // Keeps the last failing HRESULT; later successes do not clear it.
    auto note = [&](HRESULT hr) {
        if (_FAILED(hr)) hrResult = hr;
    };
    // Counts are recomputed before the null checks, so they are up to date even when nothing is
    // drawn.
    ComputeLevelCounts();
    // A missing utility, source or level table returns success without drawing.
    if (!pUtil || !pSrcTex || !m_pDOFLevelParam) return S_OK;

    CRenderTexture* pCurrent = pSrcTex;
    // Each resize work narrower than the current texture is resampled from it, so the frame
    // shrinks step by step. A work that is not narrower is skipped, and a null entry asserts and
    // is skipped.
    for (int i = 0; i < m_nResizeWorks; ++i) {
        CRenderTexture* pDst = m_ppResizeWork ? m_ppResizeWork[i] : nullptr;
        if (!pDst) {
            PFX_ASSERT(pDst);
            continue;
        }
        if (pDst->GetWidth() < pCurrent->GetWidth()) {
            note(ResamplePlain(pUtil, pCurrent, pDst, 0));
            pCurrent = pDst;
        }
    }
    // The smallest texture of the resize chain is where both the level sources and the background
    // layers start.
    CRenderTexture* const pPassSource = pCurrent;
    const bool bMask = (GetActiveEdgeQualityFlags() & EDOFEDGEF_BACKGROUNDMASK) != 0;
    // With a background mask only front levels need a plain source, because back levels are
    // filtered from their masked layers.
    const int nSources = bMask ? m_nFrontLevels : m_nActiveLevels;
    for (int i = 0; i < nSources; ++i) {
        DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
        // Each level source is resampled from the previous one, in the source format only for the
        // first step off the pass source and in the work format after it. A null source, or one
        // that is already current, is skipped.
        if (level.m_pSource && level.m_pSource != pCurrent) {
            note(ResamplePlain(pUtil, pCurrent, level.m_pSource,
                               pCurrent == pPassSource ? m_eSourceFxFormat : m_eWorkFxFormat));
            pCurrent = level.m_pSource;
        }
    }

    if (bMask) {
        // First the layers, each from the one before; then their colour spread or normalised factor.
        CRenderTexture* apInput[EDOF_MAX_APERTURE_FILTER_LEVELS] = {};
        bool abSkipped[EDOF_MAX_APERTURE_FILTER_LEVELS] = {};
        pCurrent = pPassSource;
        const VECTORT2<float> vThreshold(m_fLayerMaskThreshold, m_fLayerMaskThreshold);
        for (int i = 0; i < m_nBackLevels; ++i) {
            DOFLEVEL_PARAM& level = m_pDOFLevelParam[i];
            // Only the step off the pass source converts from the source format; later steps pass
            // 0.
            const int eFormat = pCurrent == pPassSource ? m_eSourceFxFormat : 0;
            const bool bNeedMask = i < m_nBackMaskedLevels;
            CRenderTexture* pDst = level.m_apSourceMaskedBackground[0];
            // An unmasked level whose size already matches and that needs no format change takes
            // the current texture as its input directly, and pCurrent stays where it is.
            if (!bNeedMask && pCurrent->GetWidth() == level.m_uiWidth && pCurrent->GetHeight() == level.m_uiHeight &&
                eFormat == 0) {
                abSkipped[i] = true;
                apInput[i] = pCurrent;
                continue;
            }
            // Without a layer-0 target the level keeps a null input, so the make-colour loop below
            // skips it.
            if (!pDst) continue;
            // Masked levels draw the layer mask with the level's shader factor and threshold,
            // while the other levels only resample.
            if (bNeedMask)
                note(pUtil->DepthOfFieldBackgroundLayerMask(pCurrent, pDst, level.m_vShaderLevelBlendFactor, vThreshold,
                                                            m_bQuantized, eFormat, false, true, 0.0f, 0.0f, 1));
            else note(ResamplePlain(pUtil, pCurrent, pDst, eFormat));
            apInput[i] = pDst;
            pCurrent = pDst;
        }
        const VECTORT4<float>& k = m_vDofFactorStoreScaleOffset;
        // Quantized storage halves both normalise factors.
        const float fFormatDependScale = m_bQuantized ? 0.5f : 1.0f;
        for (int i = 0; i < m_nBackLevels; ++i) {
            DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
            CRenderTexture* pSrcMakeColor = apInput[i];
            CRenderTexture* pOut = param.m_apSourceMaskedBackground[1];
            if (!pSrcMakeColor || !pOut) continue;
            // A level that was drawn must have its layer 0 as input; only skipped levels may read
            // another texture.
            if (!abSkipped[i] && pSrcMakeColor != param.m_apSourceMaskedBackground[0])
                PFX_ASSERT(pSrcMakeColor == param.m_apSourceMaskedBackground[0]);
            // Masked levels spread colour over the level's filter diameter; unmasked back levels
            // only normalise their blur factor.
            if (i < m_nBackMaskedLevels) {
                note(pUtil->DepthOfFieldBackgroundLayerMaskMakeColor(pSrcMakeColor, pOut, param.m_iFilterDiameter,
                                                                     param.m_vShaderLevelBlendFactor, m_bQuantized,
                                                                     m_iQuantizationBits, false));
            } else {
                // The stored factor decoded, then the level's factor, in direct space.
                const VECTORT2<float>& v = param.m_vShaderLevelBlendFactor;
                // Example: v = (2, -0.5), k.z = 1, k.w = 0.25, unquantized gives (2 * 1, 0.25 * 2
                // - 0.5) = (2, 0); quantized gives (1, 0).
                const VECTORT2<float> vLevelBlendFactorForNormalize(v.x * k.z * fFormatDependScale,
                                                                    (k.w * v.x + v.y) * fFormatDependScale);
                note(pUtil->DepthOfFieldNormalizeBackgroundBlurFactor(pSrcMakeColor, pOut,
                                                                      vLevelBlendFactorForNormalize, false, false));
            }
        }
    }
    // A failure inside the pass is reported only through the trace.
    if (_FAILED(hrResult)) PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_Source() failed. ====\n");
    else PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_Source() succeeded. ====\n");
    return S_OK;
}

HRESULT CDepthOfField::ApplyDepthOfField_Composite(CRenderTexture* pSrcTex, CRenderTexture* pDstTex)
{
    if (!pSrcTex) pSrcTex = m_pSourceFrameBuffer;
    CTextureUtil* pUtil = Util();
    if (!pUtil || !m_pGPUDevice) return E_FAIL;
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources() || !m_pDOFLevelParam)
        return E_INVALIDARG;
    // Slots left null are bound as the utility's zero texture, and their factors stay (0, 0).
    CRenderTexture* apSlot[maxSlots] = {};
    IGPUTexture* apGPU[maxSlots] = {};
    VECTORT2<float> avFactor[maxSlots];
    for (VECTORT2<float>& v : avFactor) v = VECTORT2<float>(0.0f, 0.0f);
    apSlot[0] = pSrcTex;
    int n = 1;
    const uint32_t uiActiveEdgeQualityFlags = GetActiveEdgeQualityFlags();
    const bool bMasked = (uiActiveEdgeQualityFlags & (EDOFEDGEF_BACKGROUNDMASK | EDOFEDGEF_FRONTMASK)) != 0;
    if (!bMasked) {
        // Unmasked: with front blur the count is front + 1 + back, otherwise active + 1, capped at
        // maxSlots, and only the first m_nActiveLevels slots after slot 0 get results. Example:
        // front 2, back 3, active 3 with front blur gives n = 6, with slots 1 to 3 filled and
        // slots 4 and 5 zero.
        n = (uiActiveEdgeQualityFlags & EDOFEDGEF_FRONTBLUR) ? m_nFrontLevels + 1 + m_nBackLevels : m_nActiveLevels + 1;
        n = Min(n, maxSlots);
        for (int k = 1; k < n; ++k)
            if (k - 1 < m_nActiveLevels) {
                apSlot[k] = m_pDOFLevelParam[k - 1].m_pResult;
                avFactor[k] = m_pDOFLevelParam[k - 1].m_vShaderLevelBlendFactor;
            }
    } else {
        // Masked: back levels go first from the deepest one down, each with its masked background
        // result and back factor, then front levels with their plain result and front factor.
        // Example: back 2, front 1 gives slot 1 = level 1 background, slot 2 = level 0 background,
        // slot 3 = level 0 result.
        n = Min(m_nFrontLevels + 1 + m_nBackLevels, maxSlots);
        int k = 1;
        for (int i = m_nBackLevels - 1; i >= 0; --i, ++k) {
            apSlot[k] = m_pDOFLevelParam[i].m_pResultMaskedBackground;
            avFactor[k] = m_pDOFLevelParam[i].m_vShaderLevelBlendFactor;
        }
        for (int i = 0; i < m_nFrontLevels && k < n; ++i, ++k) {
            apSlot[k] = m_pDOFLevelParam[i].m_pResult;
            avFactor[k] = m_pDOFLevelParam[i].m_vShaderFrontLevelBlendFactor;
        }
    }
    // Every slot up to n is bound to a GPU texture, so the composite shader never reads a null
    // texture.
    for (int k = 0; k < n; ++k) apGPU[k] = apSlot[k] ? apSlot[k]->GetGPUTexture() : pUtil->GetZeroTexture();

    // Texture-coordinate extents of the frame, which may be smaller than 1 when the texture is
    // padded.
    const float fSrcU = pSrcTex->GetTexCoordU(static_cast<float>(pSrcTex->GetWidth()));
    const float fSrcV = pSrcTex->GetTexCoordV(static_cast<float>(pSrcTex->GetHeight()));
    // One pair of level extents is passed for all levels, taken from the first non-null slot; with
    // no level slots the frame's extents are used.
    float fLevelU = fSrcU, fLevelV = fSrcV;
    for (int k = 1; k < n; ++k)
        if (apSlot[k]) {
            fLevelU = apSlot[k]->GetTexCoordU(static_cast<float>(apSlot[k]->GetWidth()));
            fLevelV = apSlot[k]->GetTexCoordV(static_cast<float>(apSlot[k]->GetHeight()));
            break;
        }
    for (int k = 1; k < n; ++k) {
        if (!apSlot[k]) continue;
        SetMode(apSlot[k], SameSize(apSlot[k], pDstTex) ? 5 : 4); // clamped; point-sampled at the same size
    }
    // The depth-stencil binding is reset before the destination becomes the render target.
    CRenderTexture::ResetCurrentDepthStencilTexture();
    HRESULT hr = CRenderTexture::SetRenderTexture(pDstTex);
    if (_FAILED(hr)) return hr;
    // The frame is point-sampled when it is as large as the destination or shares its render
    // surface, so one-to-one taps do not blend neighbouring texels.
    if (SameSize(pSrcTex, pDstTex) || pSrcTex->GetGPUSurface() == pDstTex->GetGPURenderSurface())
        SetFilter(apGPU[0], EGPUSSF_FILTER_POINT);

    const float fW = static_cast<float>(pDstTex->GetWidth()), fH = static_cast<float>(pDstTex->GetHeight());
    // Quantized results are read in unsigned-normalised space, the others directly.
    const int eSpace = m_bQuantized ? DOFFS_USNORM : DOFFS_DIRECT;
    // The switch matches the whole flag word, so only these exact combinations draw; any other
    // asserts and returns E_NOTIMPL with the destination unwritten.
    switch (uiActiveEdgeQualityFlags) {
    case EDOFEDGEQUALITY_NONE:
    case EDOFEDGEQUALITY_REDUCED:
        hr = pUtil->DrawRectGPU_DepthOfFieldCompositeBlurredLevels(0, 0, fW, fH, 0, 0, fSrcU, fSrcV, 0, 0, fLevelU,
                                                                   fLevelV, n, apGPU, avFactor, false, eSpace, 0, 0);
        break;
    case EDOFEDGEQUALITY_FBLUR:
        hr = pUtil->DrawRectGPU_DepthOfFieldCompositeBlurLevelsFrontBlur(0, 0, fW, fH, 0, 0, fSrcU, fSrcV, 0, 0,
                                                                         fLevelU, fLevelV, m_nBackLevels,
                                                                         m_nFrontLevels, apGPU, avFactor, eSpace, 0, 0);
        break;
    case EDOFEDGEQUALITY_FBLUR_BMASK_FMASK:
    case EDOFEDGEQUALITY_FBLUR_BMASK_FMASK_ONCE:
    case EDOFEDGEQUALITY_FBLUR_BMASK_NONE:
    case EDOFEDGEQUALITY_FBLUR_BMASK:
    case EDOFEDGEQUALITY_FBLUR_BMASK_ONCE:
        // The front-mask and unmasked-background qualities have no composite of their own: they draw the
        // masked one over the slots they filled, so the destination is always written.
        hr = pUtil->DrawRectGPU_DepthOfFieldCompositeMaskedBlurLevels(0, 0, fW, fH, 0, 0, fSrcU, fSrcV, 0, 0, fLevelU,
                                                                      fLevelV, m_nBackLevels, m_nFrontLevels, apGPU,
                                                                      avFactor, eSpace, 0, 0);
        break;
    default:
        PFX_ASSERT(uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_NONE ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_REDUCED ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR_BMASK ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR_BMASK_NONE ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR_BMASK_ONCE ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR_BMASK_FMASK ||
                   uiActiveEdgeQualityFlags == EDOFEDGEQUALITY_FBLUR_BMASK_FMASK_ONCE);
        hr = E_NOTIMPL;
        break;
    }
    // Every bound texture, the frame and zero-texture slots included, is set back to linear
    // filtering on every path.
    SetFilter(apGPU[0], EGPUSSF_FILTER_LINEAR);
    for (int k = 1; k < n; ++k) SetFilter(apGPU[k], EGPUSSF_FILTER_LINEAR);
    return hr;
}

// ---- aperture filter ----------------------------------------------------------------------------------------------

EADDP CDepthOfField::GetEffectiveResultBlur(const DOFLEVEL_PARAM& param) const
{
    // The post-upsample blur applies only while results are large; otherwise the level gets none.
    return IsResultLarge() ? param.m_eResultBlur : EADDP_NONE;
}

HRESULT CDepthOfField::ApplyDepthOfField_ApertureFilterAllLevels()
{
    PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterAllLevels() ====\n");
    HRESULT hrResult = S_OK;
    // Every level is filtered; each one's own counts decide what it draws, and a failure neither
    // stops the loop nor is cleared by later successes.
    for (int i = 0; i < GetNumApertureFilterLevels(); ++i) {
        const HRESULT hr = ApplyDepthOfField_ApertureFilterLevel(i);
        if (_FAILED(hr)) hrResult = hr;
    }
    if (_FAILED(hrResult))
        PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterAllLevels() failed. ====\n");
    else PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterAllLevels() succeeded. ====\n");
    return hrResult;
}

HRESULT CDepthOfField::ApplyDepthOfField_ApertureFilterLevel(int i)
{
    PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterLevel(%d) ====\n", i);
    // A shape outside the cases keeps E_NOTIMPL.
    HRESULT hr = E_NOTIMPL;
    const DOFLEVEL_PARAM* pParam = GetLevel(i);
    if (!pParam) return E_INVALIDARG;
    const DOFLEVEL_PARAM& param = *pParam;
    switch (param.m_eApertureFilter) {
    case EAPERTUREFM_DISC:
    case EAPERTUREFM_GAUSSIAN:
    case EAPERTUREFM_SQUARE_R:
    case EAPERTUREFM_HEXAGON_R:
    case EAPERTUREFM_HEXAGON_FLAT:
        hr = ApplyApertureFilterLevelStandard(i);
        break;
    case EAPERTUREFM_DISC_2_R2:
        PFX_ASSERT(param.m_eApertureFilter != EAPERTUREFM_DISC_2_R2);
        hr = ApplyApertureFilterLevelDisc2R2(i);
        break;
    case EAPERTUREFM_DISC_2_R3:
        PFX_ASSERT(param.m_eApertureFilter != EAPERTUREFM_DISC_2_R3);
        hr = ApplyApertureFilterLevelDisc2R3(i);
        break;
    default:
        PFX_ASSERT(param.m_eApertureFilter >= EAPERTUREFM_DISC && param.m_eApertureFilter <= EAPERTUREFM_HEXAGON_FLAT);
        break;
    }
    if (_FAILED(hr)) PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterLevel(%d) failed. ====\n", i);
    else PFX_TRACE(2, "==== CDepthOfField::ApplyDepthOfField_ApertureFilterLevel(%d) succeeded. ====\n", i);
    return hr;
}

HRESULT CDepthOfField::ApplyApertureFilterLevelStandard(int i)
{
    DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
    if (!(param.m_iApertureDiameterLevel >= 0 && param.m_iApertureDiameterLevel < 4))
        PFX_ASSERT(param.m_iApertureDiameterLevel >= 0 && param.m_iApertureDiameterLevel < 4);
    CTextureUtil* pUtil = Util();
    if (!pUtil || !m_pGPUDevice || !param.m_pResult) return E_FAIL;
    // Direct means the result is at the level's own width and the result format can be written
    // straight away: the shape then draws into the result. Otherwise it draws in the work format
    // into an intermediate, and finish resamples it into the result.
    const bool bDirect = param.m_pResult->GetWidth() == param.m_uiWidth &&
        (m_pGPUDevice->IsSupported_ShaderModel3() || m_eResultFxFormat == 0);
    const int eFormat = bDirect ? m_eResultFxFormat : m_eWorkFxFormat;
    CRenderTexture* const* apWork = param.m_apWork;
    const int nWorks = param.m_nWorkTextures;
    const uint32_t uiFlags = GetActiveEdgeQualityFlags();

    // With the post-upsample Gaussian the intermediate is mirror-sampled and the offset is (blur
    // scale * 0.25 + 0.25) * m_fResultSelect clamped to 0..1: scale 1 and select 1 give 0.5, scale
    // 4 gives 1.25 and is clamped to 1.
    auto finish = [&](CRenderTexture* pInter, CRenderTexture* pTarget) {
        float fOffset = 0.0f;
        if (GetEffectiveResultBlur(param) == EADDP_POSTUPSAMPLE_GAUSSIAN) {
            SetMode(pInter, 8); // linear, mirror
            fOffset = (param.m_fResultBlurScale * 0.25f + 0.25f) * m_fResultSelect;
            fOffset = fOffset < 0.0f ? 0.0f : (fOffset > 1.0f ? 1.0f : fOffset);
        }
        return ResamplePlain(pUtil, pInter, pTarget, m_eResultFxFormat, fOffset, true);
    };

    HRESULT hr = S_OK;
    // A masked back level filters its layer 1 into the masked background result, either directly
    // or through layer 0, which is reused as the intermediate because its content was already
    // consumed by the make-colour pass.
    if ((uiFlags & EDOFEDGEF_BACKGROUNDMASK) && i < m_nBackLevels) {
        CRenderTexture* pSrc = param.m_apSourceMaskedBackground[1];
        if (bDirect) {
            hr = ApplyApertureFilterShape(i, pSrc, param.m_pResultMaskedBackground, apWork, eFormat);
        } else {
            hr = ApplyApertureFilterShape(i, pSrc, param.m_apSourceMaskedBackground[0], apWork, eFormat);
            if (_SUCCEEDED(hr)) hr = finish(param.m_apSourceMaskedBackground[0], param.m_pResultMaskedBackground);
        }
    }
    CRenderTexture* pSrc = param.m_pSource;
    if ((uiFlags & EDOFEDGEF_FRONTBLUR) && i < m_nFrontLevels) {
        CRenderTexture* pDst = nullptr;
        // The target is chosen by the configured flags, not the active ones; with a background
        // mask configured, layer 1 is written over after the masked filter above has read it.
        if (m_dofParam.m_uiEdgeQualityFlags & EDOFEDGEF_BACKGROUNDMASK) {
            pDst = param.m_apSourceMaskedBackground[1];
        } else {
            // The last work is the intermediate when not direct, so the second-to-last is used;
            // when direct, the last one is. Example: 3 works, not direct, gives index 1.
            const int workIndex = nWorks - (bDirect ? 1 : 2);
            if (!(workIndex >= 0 && workIndex < param.m_nWorkTextures))
                PFX_ASSERT(workIndex >= 0 && workIndex < param.m_nWorkTextures);
            else pDst = apWork[workIndex];
        }
        if (pDst && pSrc) {
            float s = -param.m_vShaderFrontLevelBlendFactor.x, o = param.m_vShaderFrontLevelBlendFactor.y;
            // Quantized factors are re-expressed for the stored encoding: o' = o - (1 - a) / a * s
            // and s' = s / a. Example: a = 0.5, s = 2, o = 0 gives o' = -2, s' = 4.
            if (m_iQuantizationBits != 0) {
                const float a = m_vDofFactorStoreScaleOffset.x;
                o = -(1.0f - a) / a * s + o;
                s = s / a;
            }
            const HRESULT hrBind = CRenderTexture::SetRenderTexture(pDst);
            // Source and target must match in size, since the source is point-sampled one texel to
            // one pixel.
            if (!(pSrc->GetWidth() == pDst->GetWidth())) PFX_ASSERT(pSrc->GetWidth() == pDst->GetWidth());
            if (!(pSrc->GetHeight() == pDst->GetHeight())) PFX_ASSERT(pSrc->GetHeight() == pDst->GetHeight());
            if (_SUCCEEDED(hrBind)) {
                SetFilter(pSrc->GetGPUTexture(), EGPUSSF_FILTER_POINT);
                // Scale (1, 1, 1, s) and offset (0, 0, 0, o) differ from identity only in the
                // fourth component.
                hr = pUtil->DrawRectGPU_DepthOfFieldFrontBlurBlendFactor(
                    0, 0, static_cast<float>(pDst->GetWidth()), static_cast<float>(pDst->GetHeight()), 0, 0,
                    pSrc->GetTexCoordU(static_cast<float>(pSrc->GetWidth())),
                    pSrc->GetTexCoordV(static_cast<float>(pSrc->GetHeight())), VECTORT4<float>(1.0f, 1.0f, 1.0f, s),
                    VECTORT4<float>(0.0f, 0.0f, 0.0f, o), pSrc->GetGPUTexture(), 0);
                SetFilter(pSrc->GetGPUTexture(), EGPUSSF_FILTER_LINEAR);
            } else {
                hr = hrBind;
            }
            // The blended texture then feeds the main shape below in place of the level source.
            pSrc = pDst;
        }
    }
    // With a background mask the main shape runs only for front levels; otherwise it runs for
    // every active level.
    const int nMain = (uiFlags & EDOFEDGEF_BACKGROUNDMASK) ? m_nFrontLevels : m_nActiveLevels;
    if (i < nMain) {
        if (!pSrc) {
            PFX_ASSERT(pSrc);
            return E_FAIL;
        }
        if (bDirect) {
            hr = ApplyApertureFilterShape(i, pSrc, param.m_pResult, apWork, eFormat);
        } else if (nWorks > 0) {
            CRenderTexture* pInter = apWork[nWorks - 1];
            hr = ApplyApertureFilterShape(i, pSrc, pInter, apWork, eFormat);
            if (_SUCCEEDED(hr)) hr = finish(pInter, param.m_pResult);
        }
    }
    return hr;
}

HRESULT CDepthOfField::ApplyApertureFilterLevelDisc2R2(int /*i*/)
{
    // No passes exist for this shape: nothing is drawn.
    PFX_ASSERT(false);
    return E_NOTIMPL;
}

HRESULT CDepthOfField::ApplyApertureFilterLevelDisc2R3(int i)
{
    DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
    // Only the nine-tap squares exist: a level of another size is refused rather than blurred by nine texels.
    if (param.m_iApertureDiameterParam != 9) {
        PFX_ASSERT(param.m_iApertureDiameterParam == 9);
        return E_NOTIMPL;
    }
    CTextureUtil* pUtil = Util();
    if (!pUtil || !m_pGPUDevice || !param.m_pSource || !param.m_pResult || param.m_nWorkTextures < 4) return E_FAIL;
    // Three squares of nine texels with lighter ends, turned by 0, 30 and 60 degrees, through work 3 into works
    // 0 to 2; their mean is a twelve-sided disc.
    static const float s_afWeights[9] = {0.71f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.71f};
    CRenderTexture* const* apWork = param.m_apWork;
    // All inputs are mirror-sampled, so taps beyond the frame edge read mirrored texels.
    SetMode(param.m_pSource, 8);
    for (int k = 0; k < 4; ++k) SetMode(apWork[k], 8);
    HRESULT hr = pUtil->FilterReduce(param.m_pSource, apWork[3], apWork[0], 9, s_afWeights, true, 1.0f, m_eWorkFxFormat,
                                     nullptr, false, 0, 0);
    // The 30- and 60-degree squares are skipped once any earlier pass fails.
    for (int k = 1; k <= 2 && _SUCCEEDED(hr); ++k)
        hr = pUtil->FilterReduceWeighted(param.m_pSource, apWork[3], apWork[k], 9,
                                         30.0f * degree * static_cast<float>(k), s_afWeights, true, 0.0f, 1.0f,
                                         m_eWorkFxFormat, nullptr, false, 0, 0);
    if (_FAILED(hr)) return hr;
    const VECTORT4<float> avThird[3] = {VECTORT4<float>(1.0f / 3.0f), VECTORT4<float>(1.0f / 3.0f),
                                        VECTORT4<float>(1.0f / 3.0f)};
    // The three works are summed at a third each into the result, in the result format.
    hr = pUtil->DrawTexturesMadLumGamma(param.m_pResult, 3, apWork, avThird, 1.0f, 1.0f, m_eResultFxFormat, false);
    // Without the post-upsample Gaussian, or after a failure, the level ends here.
    if (_FAILED(hr) || GetEffectiveResultBlur(param) != EADDP_POSTUPSAMPLE_GAUSSIAN) return hr;
    // The result at twice the level's size, blurred in place.
    CRenderTexture* pBlurWork = param.m_nResultBlurWorks > 0 ? param.m_apResultBlurWork[0] : nullptr;
    if (!pBlurWork) return E_FAIL;
    SetMode(param.m_pResult, 8);
    SetMode(pBlurWork, 8);
    // The result is both the source and the destination, with the blur work in between.
    return pUtil->ResampleFilterWeighted(param.m_pResult, pBlurWork, param.m_pResult,
                                         VECTORT4<float>(param.m_fResultBlurScale), 1.0f, 0.002f, FXFMT_RGB_RGB, vOne,
                                         false, false, false, 0, 0);
}

HRESULT CDepthOfField::ApplyApertureFilterShape(int i, CRenderTexture* pSrc, CRenderTexture* pDst,
                                                CRenderTexture* const* apWork, int eFormat)
{
    // Tint per level, cycling every eight: levels 6 and 7 repeat the tints of levels 0 and 1.
    static const VECTORT4<float> s_avVisualize[8] = {
        VECTORT4<float>(0.25f, 1.0f, 0.25f, 1.0f), VECTORT4<float>(1.0f, 0.25f, 1.0f, 1.0f),
        VECTORT4<float>(1.0f, 1.0f, 0.25f, 1.0f),  VECTORT4<float>(0.25f, 0.25f, 1.0f, 1.0f),
        VECTORT4<float>(1.0f, 0.25f, 0.25f, 1.0f), VECTORT4<float>(0.25f, 1.0f, 0.75f, 1.0f),
        VECTORT4<float>(0.25f, 1.0f, 0.25f, 1.0f), VECTORT4<float>(1.0f, 0.25f, 1.0f, 1.0f)};
    // Static, so it counts across every instance and call; the warning appears on the 100th call
    // of each 200.
    static int s_nVisualizeWarnings = 0;
    const DOFLEVEL_PARAM& param = m_pDOFLevelParam[i];
    CTextureUtil* pUtil = Util();
    if (!pUtil || !pSrc || !pDst) return E_FAIL;
    const int nWorks = param.m_nWorkTextures;
    SetMode(pSrc, 8);
    SetMode(pDst, 8);
    // Every work texture is mirror-sampled, like the source and destination.
    for (int k = 0; k < nWorks; ++k) SetMode(apWork[k], 8);
    const int t = param.m_iApertureDiameterParam;
    // White, so the filter leaves colour unchanged unless level visualisation is on.
    const VECTORT4<float> vFilterColor = m_bApertureFilterLevelVisualize ? s_avVisualize[i % 8] : vOne;
    // -FLT_MAX means no diaphragm rotation is set, and each shape falls back to its fixed angle.
    const bool bRotation = m_fDiaphragmRotation != -FLT_MAX;
    CRenderTexture* pWork0 = nWorks > 0 ? apWork[0] : nullptr;
    HRESULT hr = E_FAIL;
    switch (param.m_eApertureFilter) {
    case EAPERTUREFM_DISC:
        // Discs below 10 taps use the multi-pass filter; larger discs are expected to be 17 taps.
        if (t < 10) {
            hr = pUtil->FilterMultiPass(pSrc, pDst, t, 1.0f, eFormat, vFilterColor, false, false, 0, 0);
            // At 9 taps without shader model 3, the tint gets an extra resample of the destination
            // onto itself, drawn only when rendering to the same texture is supported.
            if (t == 9 && m_bApertureFilterLevelVisualize && !m_pGPUDevice->IsSupported_ShaderModel3()) {
                if (m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture()) {
                    hr = pUtil->Resample(pDst, pDst, 0, vFilterColor, 0, false, false, 0.0f, 0.0f, 1, 0.0f, 1.0f, vZero,
                                         nullptr);
                } else if (++s_nVisualizeWarnings % 200 == 100) {
                    PFX_WARNING("SetApertureFilterLevelVisualize() does not work properly.\n");
                }
            }
        } else {
            if (param.m_iApertureDiameterParam != 17) PFX_ASSERT(param.m_iApertureDiameterParam == 17);
            CRenderTexture* pW0 = pWork0;
            CRenderTexture* pW1 = pWork0;
            // When rendering to the same texture is off and there are more than two works, the
            // second work is one that is not the destination; otherwise it aliases work 0.
            if (!m_dofParam.m_bRenderToSelfTexture && nWorks > 2) {
                if (!(apWork[1] != pDst || apWork[2] != pDst)) PFX_ASSERT(apWork[1] != pDst || apWork[2] != pDst);
                pW1 = apWork[1] != pDst ? apWork[1] : apWork[2];
            }
            if (!pW0) return E_FAIL;
            // A render-to-self Gaussian into work 0, then a sub-rect Gaussian with factor 0.75
            // into the destination.
            hr = pUtil->GaussianBlurRenderToSelf(pSrc, pW1, pDst, pW0, 1.0f, true, 0, vOne, false, false, 0, 0);
            if (_SUCCEEDED(hr))
                hr = pUtil->GaussianBlurSubRect(pW0, pDst, 1.0f, eFormat, vFilterColor, 0.75f, false, false, 0, 0);
        }
        break;
    case EAPERTUREFM_GAUSSIAN:
        if (param.m_iFilterDiameter == 3) {
            hr = pUtil->GaussianBlurSubRect(pSrc, pDst, 1.0f, eFormat, vFilterColor, 1.0f, false, false, 0, 0);
        } else {
            // Sigma is a fifth of the diameter: a diameter of 10 gives 10 * 0.5 * 0.4 = 2.
            const float fSigma = static_cast<float>(param.m_iFilterDiameter) * 0.5f * 0.4f;
            hr = pUtil->ResampleFilter(pSrc, pWork0, pDst, VECTORT4<float>(fSigma), 1.0f, -static_cast<float>(t),
                                       eFormat, vFilterColor, false, false, false, 0, 0);
        }
        break;
    case EAPERTUREFM_SQUARE_R: {
        // Squares turn 45 degrees from the set rotation, or 22.5 degrees by default.
        const float fAngle = bRotation ? 45.0f * degree + m_fDiaphragmRotation : 22.5f * degree;
        // Five- and fifteen-tap squares use one weighted reduce; others take floor(log3 t) tap
        // passes, with 1e-4 keeping exact powers from truncating down: t = 9 gives 2, t = 27 gives
        // 3.
        if (t == 5 || t == 15)
            hr = pUtil->FilterReduceWeighted(pSrc, pWork0, pDst, t, fAngle, 0.0f, 1.0f, eFormat, &vFilterColor, false,
                                             0, 0);
        else
            hr = pUtil->FilterReduceTaps(pSrc, pWork0, pDst,
                                         static_cast<int>(std::log(static_cast<float>(t)) / std::log(3.0f) + 1e-4f),
                                         fAngle, 1.0f, eFormat, &vFilterColor, false, 0, 0);
        break;
    }
    case EAPERTUREFM_HEXAGON_R: {
        // Hexagons use the set rotation as is, or 15 degrees by default.
        const float fAngle = bRotation ? m_fDiaphragmRotation : 15.0f * degree;
        hr = pUtil->FilterExpand(pSrc, pDst, pWork0, nWorks > 1 ? apWork[1] : nullptr, t, fAngle, 1.0f, 1.0f, 1.0f,
                                 eFormat, &vFilterColor, false, 0, 0);
        break;
    }
    case EAPERTUREFM_HEXAGON_FLAT: {
        const float fAngle = bRotation ? m_fDiaphragmRotation : 15.0f * degree;
        hr = pUtil->GaussianBlur(pSrc, pDst, apWork, t, fAngle, 1.0f, 1.0f, eFormat, vFilterColor, false, 0, 0);
        break;
    }
    default:
        PFX_ASSERT(param.m_eApertureFilter >= EAPERTUREFM_DISC && param.m_eApertureFilter <= EAPERTUREFM_HEXAGON_FLAT);
        hr = E_FAIL;
        break;
    }
    return hr;
}

// ---- stand-alone aperture blur ------------------------------------------------------------------------------------

HRESULT CDepthOfField::ApplyApertureFilter(float fLevel, CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                           int eSourceFormat, int eResultFormat, bool bMirror)
{
    PFX_TRACE(2, "==== CDepthOfField::ApplyApertureFilter() ====\n");
    const int nLevels = GetNumApertureFilterLevels();
    // NaN and infinite levels are refused before clamping.
    if (!std::isfinite(fLevel)) return E_INVALIDARG;
    // Clamped to 0..level count. Example: 2.3 gives lower level 1 and upper level 2, blended 0.7
    // and 0.3; 0.4 blends the frame 0.6 with level 0's result 0.4; 2.0 only resamples level 1's
    // result.
    fLevel = fLevel < 0.0f ? 0.0f : (fLevel > static_cast<float>(nLevels) ? static_cast<float>(nLevels) : fLevel);
    int apertureFilterLevel = static_cast<int>(fLevel);
    int apertureFilterLevelCeil = static_cast<int>(std::ceil(fLevel));
    float fLevelFraction = fLevel - static_cast<float>(apertureFilterLevel);
    if (apertureFilterLevel == apertureFilterLevelCeil && fLevelFraction != 0.0f) PFX_ASSERT(fLevelFraction == 0.0f);
    // A level of 0 draws nothing and leaves the destination as it was.
    if (apertureFilterLevelCeil < 1) return S_OK;
    if (!m_pGPUDevice) return E_FAIL;
    if (!pSrcTex) pSrcTex = m_pSourceFrameBuffer;
    if (!pDstTex) pDstTex = m_pSourceFrameBuffer;
    CTextureUtil* pUtil = Util();
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources() || !m_pDOFLevelParam)
        return E_INVALIDARG;
    if (!pUtil) return E_FAIL;
    // Formats are overridden for this call (-1 keeps the current one) and restored at the end; no
    // early return lies between.
    const int eSavedSource = m_eSourceFxFormat, eSavedResult = m_eResultFxFormat;
    SetTonemapMapping(eSourceFormat == -1 ? m_eSourceFxFormat : eSourceFormat,
                      eResultFormat == -1 ? m_eResultFxFormat : eResultFormat, m_eWorkFxFormat);

    const bool bFromSource = apertureFilterLevel == 0; // between the frame and level 0's result
    if (bFromSource) {
        if (apertureFilterLevelCeil != 1) PFX_ASSERT(apertureFilterLevelCeil == 1);
        if (!(fLevelFraction > 0.0f)) PFX_ASSERT(fLevelFraction > 0.0f);
        apertureFilterLevel = 1;
        if (apertureFilterLevel != 1) PFX_ASSERT(apertureFilterLevel == 1);
    }
    const int lower = apertureFilterLevel - 1;
    const int upper = bFromSource ? lower : apertureFilterLevelCeil - 1;
    const bool bFraction = fLevelFraction > 0.0f;

    // Unlike the full stage, only one sampler stage is set to mirror here.
    if (bMirror)
        pUtil->SetDefaultSamplerStates(1, D3DTEXF_LINEAR,
                                       m_pGPUDevice->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP));
    m_pGPUDevice->SetColorMaskMode(0);

    HRESULT hr = S_OK;
    // The source chain: every step at most GetApertureFilterMaxStepRatio() times smaller.
    CRenderTexture* pCurrent = pSrcTex;
    // Each step takes the highest level at or below lower that is wide enough to reach in one
    // step, and stops at lower, when none qualifies, or when no step gets nearer. Example: ratio
    // 4, frame 1920, level widths 960, 480, 240 and 120, lower 3 (each source as wide as its
    // level): 1920 to 480 (level 1), then 480 to 120 (level 3).
    for (int nSteps = 0; nSteps <= nLevels; ++nSteps) {
        int next = -1;
        for (int k = lower; k >= 0; --k)
            if (m_pDOFLevelParam[k].m_uiWidth * static_cast<uint32_t>(GetApertureFilterMaxStepRatio()) >=
                pCurrent->GetWidth()) {
                next = k;
                break;
            }
        if (next < 0) break;
        CRenderTexture* pLevelSource = m_pDOFLevelParam[next].m_pSource;
        if (pLevelSource == pCurrent && next != lower) break; // no step gets nearer: the chain stops
        if (pLevelSource && pLevelSource != pCurrent) {
            hr =
                ResamplePlain(pUtil, pCurrent, pLevelSource, pCurrent == pSrcTex ? m_eSourceFxFormat : m_eWorkFxFormat);
            pCurrent = pLevelSource;
        }
        if (next == lower) break;
    }
    // The upper level's source is resampled from the lower one's in the work format, so both
    // levels are filtered from the same chain.
    if (bFraction && !bFromSource) {
        if (upper != lower + 1) PFX_ASSERT(apertureFilterLevelCeil == apertureFilterLevel + 1);
        CRenderTexture* pUpperSource = m_pDOFLevelParam[upper].m_pSource;
        if (pUpperSource && pUpperSource != m_pDOFLevelParam[lower].m_pSource)
            hr = ResamplePlain(pUtil, m_pDOFLevelParam[lower].m_pSource, pUpperSource, m_eWorkFxFormat);
    }
    // Edge quality none with every level active sends each level straight through the plain main
    // path, with no mask or front blur; both values are restored right after.
    const uint32_t uiSavedQuality = m_uiActiveEdgeQualityFlags;
    const int nSavedActive = m_nActiveLevels;
    m_uiActiveEdgeQualityFlags = EDOFEDGEQUALITY_NONE;
    m_nActiveLevels = nLevels;
    hr = ApplyDepthOfField_ApertureFilterLevel(lower);
    if (bFraction && upper != lower) hr = ApplyDepthOfField_ApertureFilterLevel(upper);
    m_uiActiveEdgeQualityFlags = uiSavedQuality;
    m_nActiveLevels = nSavedActive;

    if (!bFraction) {
        SetMode(m_pDOFLevelParam[lower].m_pResult, 4); // linear, clamped: the frame's edges keep their colour
        hr = ResamplePlain(pUtil, m_pDOFLevelParam[lower].m_pResult, pDstTex, 0, 0.0f, true);
    } else {
        // Weights 1 - fraction and fraction; when blending from the frame, the frame is the lower
        // side.
        CRenderTexture* pSrc0 = bFromSource ? pSrcTex : m_pDOFLevelParam[lower].m_pResult;
        CRenderTexture* pSrc1 = bFromSource ? m_pDOFLevelParam[lower].m_pResult : m_pDOFLevelParam[upper].m_pResult;
        // Drawing onto the frame itself while reading it needs render-to-self support.
        if (pSrc0 == pDstTex && !m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture())
            PFX_ASSERT(m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture());
        const VECTORT4<float> avWeights[2] = {VECTORT4<float>(1.0f - fLevelFraction), VECTORT4<float>(fLevelFraction)};
        hr = pUtil->DrawTexturesMadLumGamma(pDstTex, pSrc0, pSrc1, avWeights, 1.0f, 1.0f, 0, false);
    }
    // Restores the formats saved before the override.
    SetTonemapMapping(eSavedSource, eSavedResult, m_eWorkFxFormat);
    if (_FAILED(hr)) PFX_TRACE(2, "==== CDepthOfField::ApplyApertureFilter() failed. ====\n");
    else PFX_TRACE(2, "==== CDepthOfField::ApplyApertureFilter() succeeded. ====\n");
    return hr;
}

} // namespace PPFX
