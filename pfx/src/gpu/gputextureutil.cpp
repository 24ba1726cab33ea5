// CTextureUtil: the object, its utility textures and device life cycle, the HDR format factors, the depth
// cast types, the trim circle and the parameter helpers. The quads are in gputextureutil_quad.cpp, the
// multiply-add passes in gputextureutil_mad.cpp and the resample in gputextureutil_resample.cpp.
#include "gpu/gputextureutil.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/PfxRandom.h"
#include "gpu/gpurendertexturepool.h"

#include <cmath>

namespace PPFX {

// Owns shared GPU utility resources: a render texture pool, a 16x16 measurement texture with a
// matching depth-stencil surface, and three small constant textures. It also defines free
// functions for HDR tonemap factors, depth-cast types, a trim-circle fill and effect parameter
// setters. The constructor builds the pool and the measurement texture; InitializeDevice attaches
// them and creates the device textures in a fixed order. UninitializeDeviceReserve releases those
// textures and can hold a device pointer, so the next InitializeDevice on the same device is
// treated as a reset and passed to the shader set. The static arrays are shared by all instances,
// and every constructor refills s_avRandom.
VECTORT4<float> CTextureUtil::s_avRandom[8];
VECTORT4<float> CTextureUtil::s_avScratchConstants[32];
VECTORT4<float> CTextureUtil::s_avScratchOffsets[32];

// Zeroes all three static arrays.
void CTextureUtil::ResetStatics()
{
    for (VECTORT4<float>& v : s_avRandom) v = VECTORT4<float>(0.0f);
    for (VECTORT4<float>& v : s_avScratchConstants) v = VECTORT4<float>(0.0f);
    for (VECTORT4<float>& v : s_avScratchOffsets) v = VECTORT4<float>(0.0f);
}

CTextureUtil::CTextureUtil(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CTextureUtil", pszInstanceName);
    const GPUString strPool = m_strName + "::m_pTexturePool";
    m_pTexturePool = CRenderTexturePool::Create(__FILE__, __LINE__, strPool.GetBuffer());
    // The fixed seeds 0 and 100 make the random offsets the same on every construction. Each entry
    // takes x from one generator and y from the other, with z and w set to 0.
    CPfxRandom a(0), b(100);
    for (VECTORT4<float>& v : s_avRandom) {
        const float fa = a.GetSignedFloat(1.0f);
        const float fb = b.GetSignedFloat(1.0f);
        v = VECTORT4<float>(fa, fb, 0.0f, 0.0f);
    }
    m_iRecursiveBlurBaseSamples = 0;
    m_pTextureMeasurement = nullptr;
    ResetMembers();
    // The result is ignored; if creation failed, the pointer stays null and InitializeDevice later
    // returns E_OUTOFMEMORY.
    CreateMeasurementTexture();
}

CTextureUtil::~CTextureUtil()
{
    // A still-held reserved device means device resources were left for a reset, so they are
    // released before UninitializeAll.
    if (m_pGPUDeviceResetReserved) {
        PFX_ASSERT(m_pGPUDeviceResetReserved->GetRefCount() == 1);
        UninitializeDevice();
    }
    UninitializeAll();
    // The pool is released only here; ReleaseSystemObjects leaves it in place.
    if (m_pTexturePool) m_pTexturePool->Release();
    m_pTexturePool = nullptr;
}

void CTextureUtil::ResetMembers()
{
    m_pGPUDeviceResetReserved = nullptr;
    m_pTextureMeasurement = nullptr;
    for (const MATRIXT44<float>*& p : m_apmtxTexCoordTransform) p = nullptr;
    m_fAspectRatio = 1.0f;
    // Shared pool initialisation inside InitializeDevice is re-enabled on every reset.
    EnableInitializeDeviceSharedTexturePool(true);
    ClearDeviceTexturePointers();
}

// Only nulls the pointers and does not release them; callers must release the objects first, as
// UninitializeDeviceReserve does.
void CTextureUtil::ClearDeviceTexturePointers()
{
    m_pGPUTextureFullColorDitherMatrix = nullptr;
    m_pGPUTextureZero = nullptr;
    m_pGPUTextureAnalyzer = nullptr;
    m_pGPUDepthMeasurement = nullptr;
    m_pGPUDeviceResetReserved = nullptr;
}

HRESULT CTextureUtil::CreateMeasurementTexture()
{
    const GPUString strName = m_strName + "::m_pTextureMeasurement";
    m_pTextureMeasurement = CRenderTexture::Create(__FILE__, __LINE__, strName.GetBuffer());
    if (!m_pTextureMeasurement) return E_OUTOFMEMORY;
    // 16x16 is also the size of the depth-stencil surface that InitializeDevice creates to match
    // this texture.
    return m_pTextureMeasurement->Initialize(16, 16, GPUFMT_A8R8G8B8, 0, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
}

HRESULT CTextureUtil::EnableInitializeDeviceSharedTexturePool(bool bEnable)
{
    m_bInitializeDeviceSharedTexturePool = bEnable;
    return S_OK;
}

HRESULT CTextureUtil::InitializeDeviceSharedTexturePool()
{
    return InitializeDeviceSharedTexturePoolWithCheck(true);
}

// With bCheck set, it asserts that automatic pool initialisation is disabled, so the public entry
// point is for callers who turned it off. InitializeDevice passes false.
HRESULT CTextureUtil::InitializeDeviceSharedTexturePoolWithCheck(bool bCheck)
{
    PFX_ASSERT(m_pGPUDevice);
    if (bCheck) PFX_ASSERT(!m_bInitializeDeviceSharedTexturePool);
    if (!m_pTexturePool) return E_OUTOFMEMORY;
    const HRESULT hr = m_pTexturePool->InitializeDevice(m_pGPUDevice);
    if (_FAILED(hr))
        PFX_ERROR("CTextureUtil::InitializeDeviceSharedTexturePoolWithCheck(): m_pTexturePool->InitializeDevice() "
                  "failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
    else
        PFX_TRACE(1,
                  "CTextureUtil::InitializeDeviceSharedTexturePoolWithCheck(): m_pTexturePool->InitializeDevice() "
                  "succeeded.\n");
    return hr;
}

HRESULT CTextureUtil::ClearSharedTexturePool(const VECTORT4<float>* pColor)
{
    return m_pTexturePool ? m_pTexturePool->ClearTextures(pColor) : E_FAIL;
}

HRESULT CTextureUtil::InitializeDevice(IGPUDevice* pGPUDevice)
{
    PFX_TRACE(1, "==== CTextureUtil::InitializeDevice() ====\n");
    HRESULT hr = E_FAIL;
    // bReset is decided before the base initialisation. It is true only when a reserved device
    // exists and IsSameDevice succeeds for the incoming device.
    if (m_pGPUDeviceResetReserved) {
        hr = m_pGPUDeviceResetReserved->IsSameDevice(pGPUDevice);
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    if (m_pGPUDevice) PFX_ASSERT(!m_pGPUDevice);
    const bool bReset = m_pGPUDeviceResetReserved && _SUCCEEDED(hr);

    hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): CGPUResourceManage::InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(2, "CTextureUtil::InitializeDevice(): CGPUResourceManage::InitializeDevice() succeeded.\n");
    if (!m_pGPUDevice) {
        PFX_TRACE(2, "==== CTextureUtil::InitializeDevice(m_pGPUDevice: NULL) succeeded. ====\n");
        return S_OK;
    }
    PFX_TRACE(2, "CTextureUtil::InitializeDevice(): initialize device...\n");
    if (bReset) PFX_ASSERT(m_pGPUDeviceResetReserved == m_pGPUDevice);

    // The reset flag lets the shader set treat this as a reset of the same device.
    hr = m_shaderSet.InitializeDevice(m_pGPUDevice, bReset);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): m_shaderSet.InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CTextureUtil::InitializeDevice(): m_shaderSet.InitializeDevice() succeeded.\n");
    // Loads the default log tonemap factors into the effect; a failure here is ignored.
    UpdateLogTonemapParameters(DEFAULT_TONE_MAX_MAPPING_LUMINANCE, DEFAULT_TONE_MAPPING_FACTOR);
    m_iRecursiveBlurBaseSamples = 0;

    if (m_bInitializeDeviceSharedTexturePool) {
        hr = InitializeDeviceSharedTexturePoolWithCheck(false);
        if (_FAILED(hr)) {
            PFX_ERROR("CTextureUtil::InitializeDevice(): InitializeDeviceSharedTexturePool() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
    }
    // Resources are created in order: pool, measurement texture, dither, zero, depth-stencil,
    // ramp. An early failure leaves the earlier ones in place until UninitializeDevice releases
    // them.
    if (!m_pTextureMeasurement) return E_OUTOFMEMORY;
    hr = m_pTextureMeasurement->InitializeDevice(m_pGPUDevice);
    if (_FAILED(hr)) return hr;

    // Ordered dither: m * 0.0625 - 0.5, times 255.99989, truncated; the low byte in all four channels.
    hr = m_pGPUDevice->CreateTexture(4, 4, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0,
                                     &m_pGPUTextureFullColorDitherMatrix, 0);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): m_pGPUDevice->CreateTexture(&m_pGPUTextureFullColorDitherMatrix) "
                  "failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    static const int s_aiDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    uint8_t abDither[64];
    for (int i = 0; i < 16; ++i) {
        const float v = static_cast<float>(s_aiDither[i]) * 0.0625f - 0.5f;
        // For example, m = 0 gives -127.99995, which truncates to -127 and becomes byte 129 after
        // the mask. m = 8 gives 0, and m = 15 gives 111.
        const uint8_t b = static_cast<uint8_t>(static_cast<int>(v * 255.99989318847656f) & 0xFF);
        for (int c = 0; c < 4; ++c) abDither[i * 4 + c] = b;
    }
    m_pGPUTextureFullColorDitherMatrix->WritePixels(abDither, 0, 0, false);
    m_pGPUTextureFullColorDitherMatrix->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(13));

    hr = m_pGPUDevice->CreateTexture(1, 1, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &m_pGPUTextureZero, 0);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): m_pGPUDevice->CreateTexture(&m_pGPUTextureZero) failed "
                  "(E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    // A single black, fully transparent texel.
    const uint8_t abZero[4] = {0, 0, 0, 0};
    m_pGPUTextureZero->WritePixels(abZero, 0, 0, false);
    m_pGPUTextureZero->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));

    // Sized from the measurement texture's GPU dimensions, so the two can be bound together as one
    // target.
    hr = m_pGPUDevice->CreateDepthStencilSurface(m_pTextureMeasurement->GetGPUWidth(),
                                                 m_pTextureMeasurement->GetGPUHeight(), GPUFMT_D24S8,
                                                 GPUMULTISAMPLE_NONE, 0, &m_pGPUDepthMeasurement);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): m_pGPUDevice->CreateDepthStencilSurface(&m_pGPUDepthMeasurement) "
                  "failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }

    hr = m_pGPUDevice->CreateTexture(16, 16, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &m_pGPUTextureAnalyzer, 0);
    if (_FAILED(hr)) {
        PFX_ERROR("CTextureUtil::InitializeDevice(): m_pGPUDevice->CreateTexture(&m_pGPUTextureAnalyzer) failed "
                  "(E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_ASSERT(m_pGPUTextureAnalyzer);
    if (m_pGPUTextureAnalyzer) {
        // The 16x16 texels hold 0 to 255 in order, with the same value in all four channels.
        uint8_t abRamp[1024];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c) abRamp[i * 4 + c] = static_cast<uint8_t>(i);
        m_pGPUTextureAnalyzer->WritePixels(abRamp, 0, 0, false);
        m_pGPUTextureAnalyzer->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    }
    PFX_TRACE(1, "==== CTextureUtil::InitializeDevice() succeeded. ====\n");
    return S_OK;
}

HRESULT CTextureUtil::UninitializeDeviceReserve(IGPUDevice* pReserve)
{
    // A non-null pReserve is kept so the next InitializeDevice can compare it with the incoming
    // device; nullptr makes the next initialisation a full one.
    m_pGPUDeviceResetReserved = pReserve;
    m_shaderSet.UninitializeDevice(pReserve != nullptr);
    if (m_pTexturePool) {
        const HRESULT hr = m_pTexturePool->UninitializeDevice();
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    if (m_pTextureMeasurement) m_pTextureMeasurement->UninitializeDevice();
    IGPUTexture** const appTextures[3] = {&m_pGPUTextureFullColorDitherMatrix, &m_pGPUTextureZero,
                                          &m_pGPUTextureAnalyzer};
    // Each pointer is nulled after release, so a second call skips these releases.
    for (IGPUTexture** ppTexture : appTextures) {
        if (*ppTexture) (*ppTexture)->Release();
        *ppTexture = nullptr;
    }
    if (m_pGPUDepthMeasurement) m_pGPUDepthMeasurement->Release();
    m_pGPUDepthMeasurement = nullptr;
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CTextureUtil::UninitializeDevice()
{
    UninitializeDeviceReserve(nullptr);
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CTextureUtil::CheckDeviceResources()
{
    return CGPUResourceManage::CheckDeviceResources();
}

HRESULT CTextureUtil::ReleaseSystemObjects()
{
    // Only the measurement texture is freed; the shared pool survives until the destructor.
    if (m_pTextureMeasurement) m_pTextureMeasurement->Release();
    m_pTextureMeasurement = nullptr;
    ResetMembers();
    return S_OK;
}

// ---- HDR format factors ----------------------------------------------------------------------------------

int HDRTMAP_GetPostTonemap(int eTonemap)
{
    // Listed values map to another type, for example 3 to 2 and 12 to 1; unlisted values,
    // including all negatives, return unchanged.
    switch (eTonemap) {
    case 3:
        return 2;
    case 5:
        return 4;
    case 7:
        return 6;
    case 9:
        return 8;
    case 11:
        return 10;
    case 12:
        return 1;
    case 13:
        return 10;
    case 15:
        return 14;
    default:
        return eTonemap;
    }
}

bool HDRTMAP_IsRemapHdrAvailable(int eTonemap)
{
    // True for two inclusive ranges of the tonemap enum.
    return (eTonemap >= HDRTMAP_REINHARD && eTonemap <= HDRTMAP_LOGLUM_PREMAP) ||
        (eTonemap >= HDRTMAP_SENSITOMETRIC_PREMAP && eTonemap <= HDRTMAP_ALPHALUM_PREMAP);
}

void HDRTMAP_ClampLogScale(int eTonemap, float& fMaxMappingLuminance, float& fMappingFactor)
{
    const int ePost = HDRTMAP_GetPostTonemap(eTonemap);
    // Applies only when the post type is log or log-luminance; otherwise both values are left as
    // passed.
    if (ePost != HDRTMAP_LOG && ePost != HDRTMAP_LOGLUM) return;
    const float fScaleMin = 1.01f;
    const float fScaleMax = 4096.0f;
    // Keeps the ratio M / U within [1.01, 4096] by changing only U. For example, M = 8 and U = 10
    // give 0.8, which is raised to 1.01, so U becomes about 7.92. A U of 0 gives an infinite
    // ratio, which clamps to 4096.
    float fScale = fMaxMappingLuminance / fMappingFactor;
    if (fScale < fScaleMin || fScale > fScaleMax) {
        fScale = Clamp(fScale, fScaleMin, fScaleMax);
        fMappingFactor = fMaxMappingLuminance / fScale;
    }
}

// Solves k = ln(W k + 1), that is e^k - 1 = W k, by fixed-point iteration from k = 1. For W = 10
// the five steps give about 2.40, 3.22, 3.50, 3.58 and 3.61.
float HDRTMAP_SolveLogCurvature(float fScale, int nIterations)
{
    fScale = Max(fScale, 1.0f);
    // Scales at or below 1 return 0.
    if (!(fScale > 1.0f)) return 0.0f;
    // A count of 0 picks the iterations from the scale, using more iterations as W nears 1.
    if (nIterations == 0) {
        const double w = fScale;
        if (w >= 10.0) nIterations = 5;
        else if (w >= static_cast<double>(1.7f)) nIterations = 10;
        else if (w >= 1.5) nIterations = 20;
        else if (w >= static_cast<double>(1.1f)) nIterations = 100;
        else return (fScale - 1.0f) * HDRTMAP_SolveLogCurvature(1.1f, 100);
    }
    float k = 1.0f;
    for (int i = 0; i < nIterations; ++i) k = std::log(fScale * k + 1.0f);
    return k;
}

HRESULT CTextureUtil::UpdateLogTonemapParameters(float fMaxMappingLuminance, float fMappingFactor)
{
    // M and U above 0 and finite: anything else would make every factor infinite or NaN.
    if (!(fMaxMappingLuminance > 0.0f && fMappingFactor > 0.0f && std::isfinite(fMaxMappingLuminance) &&
          std::isfinite(fMappingFactor)))
        return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect) return E_FAIL;
    float M = fMaxMappingLuminance, U = fMappingFactor;
    // The clamp keeps W at least 1.01, so k is positive and W - 1 is nonzero for the reciprocals
    // below.
    HDRTMAP_ClampLogScale(HDRTMAP_LOG, M, U);
    const float W = M / U;
    const float k = HDRTMAP_SolveLogCurvature(W, 0);
    // At the solved k, e equals W k, so the third log factor e / M equals k / U.
    const float e = std::exp(k) - 1.0f;
    const VECTORT4<float> vLog(k, 1.0f / k, e / M, M / e);
    const VECTORT4<float> vAlphaLum(U, 1.0f / U, W - 1.0f, 1.0f / (W - 1.0f));
    const VECTORT4<float> vReinhard(4.0f / (W * W) - 2.0f, 1.0f / U, 1.0f / (W * W), M * M / (2.0f * U));
    pEffect->SetValue(m_shaderSet.hfx.fParam_HDRFormatFactor_LOGRGB, &vLog);
    pEffect->SetValue(m_shaderSet.hfx.fParam_HDRFormatFactor_RGBALUM, &vAlphaLum);
    // Only the last SetValue's result is returned; failures of the first two are not reported.
    return pEffect->SetValue(m_shaderSet.hfx.fParam_HDRFormatFactor_REINHARDRGB, &vReinhard);
}

// ---- depth cast types, trim circle, parameter helpers ----------------------------------------------------

EFX_DEPTHCASTTYPE FXDCT_GetDepthCastTypeFromDepthFormat(EGPU_FORMAT eDepthFormat)
{
    switch (eDepthFormat) {
    // Color-packed depth uses the ARGB8 cast; the depth-stencil and single-channel float formats
    // use the R-value cast.
    case GPUFMT_A8R8G8B8:
        return FXDCT_ARGB8;
    case GPUFMT_D32:
    case GPUFMT_D24S8:
    case GPUFMT_D24X8:
    case GPUFMT_D16:
    case GPUFMT_D24FS8:
    case GPUFMT_R16F:
    case GPUFMT_R32F:
        return FXDCT_RVALUE;
    // Any other format logs an error and returns FXDCT_UNKNOWN.
    default:
        PFX_ERROR("FXDCT_GetDepthCastTypeFromDepthFormat(): eDepthFormat: 0x%x.\n",
                  static_cast<unsigned>(eDepthFormat));
        PFX_ASSERT(false);
        return FXDCT_UNKNOWN;
    }
}

void GPUTexFill_TrimCircle(VECTORT4<float>* pOut, const VECTORT2<float>* pTexCoord, const VECTORT2<float>* pTexelSize,
                           const float* pInnerRadius)
{
    const VECTORT2<float> texSize(1.0f / pTexelSize->x, 1.0f / pTexelSize->y);
    const VECTORT2<float> vtOffset(pTexelSize->x * 0.5f, pTexelSize->y * 0.5f);
    // Maps texel centres to [-1, 1] coordinates scaled by (size + 1) / size. For a texel size of
    // 1/4, coordinate 0.125 maps to -1.
    const VECTORT2<float> vtTexCoord(2.0f * (pTexCoord->x - vtOffset.x) * (texSize.x + 1.0f) / texSize.x - 1.0f,
                                     2.0f * (pTexCoord->y - vtOffset.y) * (texSize.y + 1.0f) / texSize.y - 1.0f);
    const float r = GPUMath_Vec2Length(&vtTexCoord);
    const float fInner = *pInnerRadius;
    float value;
    // The value is 1 up to the inner radius and falls linearly to 0 at radius 1. For example, an
    // inner radius of 0.5 and r = 0.75 give 0.5. The inner test comes first, so an inner radius of
    // 1 or more never reaches the division.
    if (r <= fInner) value = 1.0f;
    else if (r >= 1.0f) value = 0.0f;
    else value = (1.0f - r) / (1.0f - fInner);
    *pOut = VECTORT4<float>(value);
}

HRESULT CTextureUtil::SetScaleOffsetParameter(float a)
{
    if (a == 0.0f || !std::isfinite(a)) return E_INVALIDARG; // the inverse map divides by a
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect) return E_FAIL;
    // Packs the forward map x * a + (1 - a) and its inverse y / a - (1 - a) / a. For example, a =
    // 0.5 gives (0.5, 0.5, 2, -1).
    const VECTORT4<float> vDofFactorStoreOffsetScale(a, 1.0f - a, 1.0f / a, -(1.0f - a) / a);
    return pEffect->SetValue(m_shaderSet.hfx.fParam_DepthOfFieldFactorScaleOffset, &vDofFactorStoreOffsetScale);
}

HRESULT CTextureUtil::SetVignetteSimulateParameters(float fPowerOfCosine, float fStart, float fRange, float fValue)
{
    if (fRange == 0.0f) return E_INVALIDARG; // the falloff divides by the range
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect) return E_FAIL;
    VECTORT4<float> vVignetteParameter;
    // A negative range gives a constant (0, 1, value, 1) instead of a falloff.
    if (fRange < 0.0f) vVignetteParameter = VECTORT4<float>(0.0f, 1.0f, fValue, 1.0f);
    else
        vVignetteParameter = VECTORT4<float>(-0.5f / fRange, 0.5f + 0.5f * fStart / fRange, fValue,
                                             fStart < fRange ? fStart / fRange : 1.0f);
    pEffect->SetValue(m_shaderSet.hfx.fParam_VignetteSimulate, &vVignetteParameter);
    // The cosine power is halved before it is sent, and this call's result is the one returned.
    return pEffect->SetFloat(m_shaderSet.hfx.fParam_VignettePowerOfCosine, fPowerOfCosine * 0.5f);
}

} // namespace PPFX
