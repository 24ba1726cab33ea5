// CTextureUtil: screen quads (with the Direct3D 9 half-pixel shift and the texture-coordinate transforms),
// the screen frame, the offset banks of the multi-sample passes and the default states.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gputextureutil.h"

#include <cstring>

namespace PPFX {

namespace {

// Vertices of the quads: a quad uses the first 3 or 4, the frame all 16. Each record is the position
// (x, y) followed by the coordinate sets, as the declarations of the shader set read them.
float s_afVertices[16 * 10];

// Strip order for the quad: four indices make two triangles, and DrawQuad asks for count - 2
// primitives, so a three-vertex triangle uses only the first three.
const uint16_t s_auiStripIndices[4] = {0, 1, 2, 3};
// Each group of four vertices 4k..4k+3 is split into triangles (0,1,2) and (2,3,0), giving eight
// triangles over the sixteen vertices that DrawScreenFrameT1 writes strip by strip.
const uint16_t s_auiFrameIndices[24] = {0, 1, 2,  2,  3,  0, 4,  5,  6,  6,  7,  4,
                                        8, 9, 10, 10, 11, 8, 12, 13, 14, 14, 15, 12};

// SetTexCoordOffsets sends the first 8 offsets to one vector array and the rest to a second array.
constexpr int s_maxVSOutputTCs = 8;

} // namespace

// Returns E_FAIL without a device; otherwise the result is only that of the final dither call, so
// earlier failing sets are not reported.
HRESULT CTextureUtil::SetDefaultRenderStates()
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice) return E_FAIL;
    pDevice->ResetRenderStateModeCache();
    pDevice->ResetSamplerStateModeCache(-1);
    pDevice->SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0));
    pDevice->SetRenderState_FogEnable(FALSE);
    pDevice->SetRenderState_CullMode(D3DCULL_NONE);
    pDevice->SetRenderState_FillMode(D3DFILL_SOLID);
    pDevice->SetRenderState_ShadeMode(D3DSHADE_GOURAUD);
    pDevice->SetRenderState_AlphaBlendEnable(FALSE);
    pDevice->SetRenderState_AlphaTestEnable(FALSE);
    pDevice->SetRenderState_SRGBWriteEnable(FALSE);
    pDevice->SetRenderState_ZEnable(FALSE);
    pDevice->SetDepthBias(0.0f, 0.0f);
    pDevice->SetRenderState_StencilEnable(FALSE);
    return pDevice->SetRenderState_DitherEnable(TRUE);
}

// Applies the render defaults first and stops if they fail. A value of -1 for eFilter or eAddress
// leaves that sampler state untouched. The result is that of the last texture-stage call.
HRESULT CTextureUtil::SetDefaultSamplerStates(int nSamplers, int eFilter, int eAddress)
{
    HRESULT hr = SetDefaultRenderStates();
    if (_FAILED(hr)) return hr;
    IGPUDevice* pDevice = m_pGPUDevice;
    IDirect3DDevice9* pD3DDevice = pDevice->GetD3DDevice();
    // Border addressing falls back to clamp on a device that reports no border support, for both U
    // and V.
    if (eAddress == D3DTADDRESS_BORDER && !pDevice->IsSupported_TextureAddress_Border()) eAddress = D3DTADDRESS_CLAMP;
    // Capped at the device's sampler count; zero or a negative count sets no sampler state, but
    // the texture stages below are still set.
    if (nSamplers > static_cast<int>(IGPUDevice::NUM_SAMPLERS)) nSamplers = static_cast<int>(IGPUDevice::NUM_SAMPLERS);
    for (int i = 0; i < nSamplers; ++i) {
        const uint32_t s = static_cast<uint32_t>(i);
        if (eFilter != -1) pDevice->SetSamplerState_Filter(s, eFilter, eFilter, D3DTEXF_NONE);
        // D3DSAMP_MIPMAPLODBIAS is read as the bits of a float, and the DWORD 0 has the same bits
        // as 0.0f.
        pD3DDevice->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, 0);
        pD3DDevice->SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, 0);
        if (eAddress != -1) pDevice->SetSamplerState_Address(s, eAddress, eAddress, D3DTADDRESS_CLAMP);
        pDevice->SetSamplerState_BorderColor(s, nullptr);
    }
    // All eight stages are reset whatever nSamplers is: stage n reads coordinate set n with no
    // fixed-function transform.
    for (DWORD stage = 0; stage < 8; ++stage) {
        pD3DDevice->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        hr = pD3DDevice->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    return hr;
}

// Returns S_OK when nSamplers is zero or less; otherwise it returns the result of the last sampler
// set.
HRESULT CTextureUtil::SetSamplerSRGBTexture(int nSamplers, bool bEnable)
{
    IDirect3DDevice9* pD3DDevice = GetD3DDevice();
    if (!pD3DDevice) return E_FAIL;
    HRESULT hr = S_OK;
    for (int i = 0; i < nSamplers && i < static_cast<int>(IGPUDevice::NUM_SAMPLERS); ++i)
        hr = pD3DDevice->SetSamplerState(static_cast<DWORD>(i), D3DSAMP_SRGBTEXTURE, bEnable ? TRUE : FALSE);
    return hr;
}

// Only the pointer is kept, and BuildScreenQuad reads the matrix later, so it must stay valid
// until then; nullptr turns the transform off. An out-of-range index is ignored and still returns
// S_OK.
HRESULT CTextureUtil::SetTexCoordTransform(int texCoordIndex, const MATRIXT44<float>* pmtx)
{
    PFX_RUNTIME_ASSERT(texCoordIndex >= 0 && texCoordIndex < MAX_TEXCOORDS);
    if (texCoordIndex >= 0 && texCoordIndex < MAX_TEXCOORDS) m_apmtxTexCoordTransform[texCoordIndex] = pmtx;
    return S_OK;
}

// BuildScreenQuad uses this value as the x scale of its coordinate correction. A negative value
// only asserts and is still stored.
HRESULT CTextureUtil::SetAspectRatio(float fAspectRatio)
{
    PFX_RUNTIME_ASSERT(fAspectRatio >= 0.0f);
    m_fAspectRatio = fAspectRatio;
    return S_OK;
}

// Indices outside 0..15 give the handle 0.
FXHANDLE CTextureUtil::GetSamplerHandle(int i) const
{
    return i >= 0 && i < 16 ? m_shaderSet.hfx.atex2D_Texture[i] : 0;
}

// Pixel rectangles are taken relative to the viewport centre and scaled by 2/size into clip space,
// with a half-pixel shift. For example, with width 800, x = 0 and w = 800, L = -400 and R = 400,
// so the edges land at -401 * 0.0025 = -1.0025 and 399 * 0.0025 = 0.9975.
void CTextureUtil::BuildScreenQuad(float x, float y, float w, float h, int nSets, const VECTORT2<float>* aMin,
                                   const VECTORT2<float>* aMax, uint32_t uiFlags, int* pnCount,
                                   VECTORT3<float>* pPositions, VECTORT2<float> (*pTexCoords)[4])
{
    GPUVIEWPORT viewport;
    if (m_pGPUDevice) m_pGPUDevice->GetViewport(&viewport);
    const float vw = static_cast<float>(viewport.Width);
    const float vh = static_cast<float>(viewport.Height);
    float L = x - vw / 2.0f, T = y - vh / 2.0f;
    float R = L + w, B = T + h;
    const float sx = 2.0f / vw, sy = 2.0f / vh;
    // The local copies hold MAX_TEXCOORDS sets, so extra sets are dropped here.
    if (nSets > MAX_TEXCOORDS) nSets = MAX_TEXCOORDS;
    VECTORT2<float> avMin[MAX_TEXCOORDS], avMax[MAX_TEXCOORDS];
    for (int i = 0; i < nSets; ++i) {
        avMin[i] = aMin[i];
        avMax[i] = aMax[i];
    }
    int count = 4;
    // Example: L=0, R=10, T=0, B=10 gives R=20 and T=-10. Texture ranges 0..1 become u 0..2 and v
    // -1..1, so at the rectangle's corners the coordinates match those of the quad.
    if (!(uiFlags & FXDRAW_QUAD)) {
        // One triangle twice the size: it covers the rectangle and agrees with its coordinates inside it.
        count = 3;
        R = L + 2.0f * (R - L);
        T = B + 2.0f * (T - B);
        for (int i = 0; i < nSets; ++i) {
            avMax[i].x = avMin[i].x + 2.0f * (avMax[i].x - avMin[i].x);
            avMin[i].y = avMax[i].y + 2.0f * (avMin[i].y - avMax[i].y);
        }
    }
    // Strip order is bottom-left, top-left, bottom-right, top-right. Coordinate 0 pairs min u with
    // max v to match the B edge.
    pPositions[0] = VECTORT3<float>((L - 0.5f) * sx, (B - 0.5f) * sy, 0.0f);
    pPositions[1] = VECTORT3<float>((L - 0.5f) * sx, (T - 0.5f) * sy, 0.0f);
    pPositions[2] = VECTORT3<float>((R - 0.5f) * sx, (B - 0.5f) * sy, 0.0f);
    pPositions[3] = VECTORT3<float>((R - 0.5f) * sx, (T - 0.5f) * sy, 0.0f);
    for (int i = 0; i < nSets; ++i) {
        pTexCoords[i][0] = VECTORT2<float>(avMin[i].x, avMax[i].y);
        pTexCoords[i][1] = VECTORT2<float>(avMin[i].x, avMin[i].y);
        pTexCoords[i][2] = VECTORT2<float>(avMax[i].x, avMax[i].y);
        pTexCoords[i][3] = VECTORT2<float>(avMax[i].x, avMin[i].y);
        // The transform runs in a centred, normalised frame: C shifts the rectangle's centre to
        // the origin, scales it to -1..1 and multiplies x by the aspect ratio, and X = C *
        // inverse(M) * inverse(C).
        const MATRIXT44<float>* pMatrix = m_apmtxTexCoordTransform[i];
        if (!pMatrix) continue;
        // du and dv come from the caller's rectangle, not the enlarged triangle, so the frame
        // stays that of the visible rectangle.
        const float du = aMax[i].x - aMin[i].x, dv = aMax[i].y - aMin[i].y;
        const float cx = aMin[i].x + du / 2.0f, cy = aMin[i].y + dv / 2.0f;
        MATRIXT44<float> mtxOffset, mtxInvSizeScale, mtxAspectRatio, mtxCorrectAPI, mtxInvCorrect, mtxInverse;
        GPUMath_MatrixTranslation(&mtxOffset, -cx, -cy, 0.0f);
        GPUMath_MatrixScaling(&mtxInvSizeScale, 2.0f / du, 2.0f / dv, 1.0f);
        GPUMath_MatrixScaling(&mtxAspectRatio, m_fAspectRatio, 1.0f, 1.0f);
        GPUMath_MatrixScaling(&mtxCorrectAPI, 1.0f, 1.0f, 1.0f);
        // With row vectors, as the component formula below shows, the leftmost factor applies
        // first: offset, then size, then aspect.
        const MATRIXT44<float> mtxCorrect = mtxOffset * mtxInvSizeScale * mtxAspectRatio * mtxCorrectAPI;
        GPUMath_MatrixInverse(&mtxInvCorrect, &mtxCorrect);
        GPUMath_MatrixInverse(&mtxInverse, pMatrix);
        const MATRIXT44<float> X = mtxCorrect * mtxInverse * mtxInvCorrect;
        // Only the vertices that are drawn are transformed; with three, the fourth keeps its
        // untransformed value.
        for (int v = 0; v < count; ++v) {
            const float u = pTexCoords[i][v].x, t = pTexCoords[i][v].y;
            pTexCoords[i][v] =
                VECTORT2<float>(u * X(0, 0) + t * X(1, 0) + X(3, 0), u * X(0, 1) + t * X(1, 1) + X(3, 1));
        }
    }
    *pnCount = count;
}

// Steps before a draw: the render-state mode unless kept, and the effect's pass unless the caller began it.
HRESULT CTextureUtil::BeginQuad(uint32_t uiFlags)
{
    HRESULT hr = S_OK;
    // FXDRAW_KEEPSTATEMODE skips reapplying the render-state mode.
    if (!(uiFlags & FXDRAW_KEEPSTATEMODE)) hr = m_pGPUDevice->ApplyRenderStateMode(EGPURSF_UNKNOWN, true);
    if (!(uiFlags & FXDRAW_NOBEGINEND)) {
        uint32_t uiPasses = 0;
        // The low 16 bits of the flags go to the effect as its begin flags. Only pass 0 is run
        // whatever the pass count is, and the result kept is that of BeginPass.
        hr = m_shaderSet.m_pEffect->Begin(&uiPasses, uiFlags & 0xFFFF);
        hr = m_shaderSet.m_pEffect->BeginPass(0);
    }
    return hr;
}

// After the draw: commit and end the pass that BeginQuad began; the last call's result.
HRESULT CTextureUtil::EndQuad(uint32_t uiFlags, HRESULT hrDraw)
{
    // With FXDRAW_NOBEGINEND the caller owns the pass and gets the draw result back; otherwise the
    // result is that of End, not of the draw.
    if (uiFlags & FXDRAW_NOBEGINEND) return hrDraw;
    m_shaderSet.m_pEffect->CommitChanges();
    return m_shaderSet.m_pEffect->End();
}

// The local arrays hold four sets, so nSets must be 1 to 4. Three sets use the four-set
// declaration.
HRESULT CTextureUtil::DrawQuad(int nSets, float x, float y, float w, float h, const float* const* apRects,
                               uint32_t uiFlags)
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    // The draw goes ahead whatever BeginQuad returns.
    HRESULT hr = BeginQuad(uiFlags);
    VECTORT2<float> avMin[4], avMax[4];
    for (int i = 0; i < nSets; ++i) {
        avMin[i] = VECTORT2<float>(apRects[i][0], apRects[i][1]);
        avMax[i] = VECTORT2<float>(apRects[i][2], apRects[i][3]);
    }
    int count = 0;
    VECTORT3<float> avPositions[4];
    VECTORT2<float> aavTexCoords[4][4];
    BuildScreenQuad(x, y, w, h, nSets, avMin, avMax, uiFlags, &count, avPositions, aavTexCoords);
    // Each vertex is a position followed by one u,v pair per set. With 4 sets that is 10 floats,
    // or 40 bytes, which fits the 16 * 10 buffer; with 1 set it is 4 floats.
    const int nFloats = 2 + 2 * nSets;
    for (int v = 0; v < count; ++v) {
        float* pVertex = s_afVertices + v * nFloats;
        pVertex[0] = avPositions[v].x;
        pVertex[1] = avPositions[v].y;
        for (int i = 0; i < nSets; ++i) {
            pVertex[2 + 2 * i] = aavTexCoords[i][v].x;
            pVertex[3 + 2 * i] = aavTexCoords[i][v].y;
        }
    }
    HRESULT hrDecl;
    int iDecl;
    if (nSets == 1) {
        hrDecl = m_shaderSet.CreateVertexDeclT1();
        iDecl = 0;
    } else if (nSets == 2) {
        hrDecl = m_shaderSet.CreateVertexDeclT2();
        iDecl = 1;
    } else {
        hrDecl = m_shaderSet.CreateVertexDeclT4();
        iDecl = 3;
    }
    // If the declaration cannot be created, a null declaration is set instead.
    hr = pDevice->SetVertexDeclaration(_SUCCEEDED(hrDecl) ? m_shaderSet.m_apVertexDecl[iDecl] : nullptr);
    // Four vertices give two strip triangles; the three-vertex form gives one.
    hr = pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(count), static_cast<UINT>(count - 2),
                                         s_auiStripIndices, D3DFMT_INDEX16, s_afVertices,
                                         static_cast<UINT>(nFloats * sizeof(float)));
    return EndQuad(uiFlags, hr);
}

HRESULT CTextureUtil::DrawScreenQuadT1(float x, float y, float w, float h, float umin, float vmin, float umax,
                                       float vmax, uint32_t uiFlags)
{
    // The single set is packed as min u, min v, max u, max v, the layout DrawQuad reads.
    const float afRect[4] = {umin, vmin, umax, vmax};
    const float* const apRects[1] = {afRect};
    return DrawQuad(1, x, y, w, h, apRects, uiFlags);
}

HRESULT CTextureUtil::DrawScreenQuadT2(float x, float y, float w, float h, const float* pfRect0, const float* pfRect1,
                                       uint32_t uiFlags)
{
    // Each pointer must address four floats: min u, min v, max u, max v.
    const float* const apRects[2] = {pfRect0, pfRect1};
    return DrawQuad(2, x, y, w, h, apRects, uiFlags);
}

HRESULT CTextureUtil::DrawScreenQuadT4(float x, float y, float w, float h, const float* pfRect0, const float* pfRect1,
                                       const float* pfRect2, const float* pfRect3, uint32_t uiFlags)
{
    const float* const apRects[4] = {pfRect0, pfRect1, pfRect2, pfRect3};
    return DrawQuad(4, x, y, w, h, apRects, uiFlags);
}

// Fills the ring between an outer and an inner pixel rectangle with four strips laid out as a
// pinwheel. For outer 0..100 and inner 25..75: left x 0..25, y 0..75; bottom x 0..75, y 75..100;
// right x 75..100, y 25..100; top x 25..100, y 0..25. Every strip maps the full u,v range, and no
// transform or triangle form applies.
HRESULT CTextureUtil::DrawScreenFrameT1(float x, float y, float w, float h, float ix, float iy, float iw, float ih,
                                        float umin, float vmin, float umax, float vmax, uint32_t uiFlags)
{
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    HRESULT hr = BeginQuad(uiFlags);
    GPUVIEWPORT viewport;
    pDevice->GetViewport(&viewport);
    const float vw = static_cast<float>(viewport.Width), vh = static_cast<float>(viewport.Height);
    const float sx = 2.0f / vw, sy = 2.0f / vh;
    const float L = x - vw / 2.0f, T = y - vh / 2.0f, R = L + w, B = T + h;
    const float l = ix - vw / 2.0f, t = iy - vh / 2.0f, r = l + iw, b = t + ih;
    const float aStrips[4][4] = {{L, T, l, b}, {L, b, r, B}, {r, t, R, B}, {l, T, R, t}};
    for (int k = 0; k < 4; ++k) {
        const float xa = (aStrips[k][0] - 0.5f) * sx, ya = (aStrips[k][1] - 0.5f) * sy;
        const float xb = (aStrips[k][2] - 0.5f) * sx, yb = (aStrips[k][3] - 0.5f) * sy;
        const float aVertices[4][4] = {
            {xa, yb, umin, vmax}, {xa, ya, umin, vmin}, {xb, ya, umax, vmin}, {xb, yb, umax, vmax}};
        // Records are four floats (position, one u,v pair), and strip k fills vertices 4k..4k+3,
        // the ones the frame indices expect.
        std::memcpy(s_afVertices + k * 16, aVertices, sizeof(aVertices));
    }
    const HRESULT hrDecl = m_shaderSet.CreateVertexDeclT1();
    hr = pDevice->SetVertexDeclaration(_SUCCEEDED(hrDecl) ? m_shaderSet.m_apVertexDecl[0] : nullptr);
    hr = pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 8, s_auiFrameIndices, D3DFMT_INDEX16, s_afVertices,
                                         4 * sizeof(float));
    return EndQuad(uiFlags, hr);
}

// The first 8 offsets go to the first array as given. Later ones go to the second array as
// differences from pOffsets[0], capped at 32 registers. Registers past the samples get zero in the
// first array and -pOffsets[0] in the second. Example: 10 samples with nRegisters 0 fill 8 entries
// and then pOffsets[8]-pOffsets[0] and pOffsets[9]-pOffsets[0].
HRESULT CTextureUtil::SetTexCoordOffsets(int nSamples, const VECTORT4<float>* pOffsets, int nRegisters)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect) return E_FAIL;
    // A register count of zero means one register per sample.
    if (nRegisters == 0) nRegisters = nSamples;
    const int nFirst = Min(nSamples, s_maxVSOutputTCs);
    const int nSecond = Max(nSamples - s_maxVSOutputTCs, 0);
    const int rFirst = Min(nRegisters, s_maxVSOutputTCs);
    const int rSecond = Min(Max(nRegisters - s_maxVSOutputTCs, 0), 32);
    const VECTORT4<float> vZero(0.0f);
    for (int i = 0; i < rFirst; ++i) s_avScratchOffsets[i] = pOffsets && i < nFirst ? pOffsets[i] : vZero;
    pEffect->SetVectorArray(m_shaderSet.hfx.afUV_TexCoordOffsetV16, s_avScratchOffsets, static_cast<uint32_t>(rFirst));
    for (int i = 0; i < rSecond; ++i) {
        // A null offset table zeroes every register in both arrays.
        if (!pOffsets) s_avScratchOffsets[i] = vZero;
        else if (i < nSecond) s_avScratchOffsets[i] = pOffsets[8 + i] - pOffsets[0];
        else s_avScratchOffsets[i] = -pOffsets[0];
    }
    // Only the result of the second array's set is returned.
    return pEffect->SetVectorArray(m_shaderSet.hfx.afUV_TexCoordOffsetP32, s_avScratchOffsets,
                                   static_cast<uint32_t>(rSecond));
}

} // namespace PPFX
