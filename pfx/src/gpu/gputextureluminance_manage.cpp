// CTextureLuminanceManage: the measurement history, its smoothing and the delayed, interpolated output.
#include "gpu/GPUMathLens.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureluminance.h"

#include <cfloat>
#include <cmath>

namespace PPFX {

namespace {

// Keeps a rolling history of GPU luminance or depth measurements. Each new measurement is smoothed
// against the previous entry, and the outputs are interpolated between two older entries so they
// trail the measurements by a set delay. BeginAnalyze starts a query on the source texture and
// records its exposure, mapping and near/far values in the slot Update fills next. Update runs
// once per frame: when a result arrives it stores and smooths it and steps the history index, and
// on every call it recomputes m_fResult, m_fScreenLuminance and m_vResultColor. SetExposure fills
// all slots with one value, so the output stays constant until real measurements replace it.
VECTORT4<float> LerpVector(const VECTORT4<float>& a, const VECTORT4<float>& b, float t)
{
    // Unclamped: t of 0 gives a, t of 1 gives b, and values outside that range extrapolate.
    return a + (b - a) * t;
}

} // namespace

// Geometric rather than linear interpolation: LogLerp(1, 100, 0.5) is about 10, not 50.
float CTextureLuminanceManage::LogLerp(float a, float b, float t)
{
    // FLT_MIN keeps log finite when an input is 0. A 0 endpoint then sits far down the log scale,
    // so the result stays near 0 until t is close to 1. Inputs must not be negative, because the
    // log of a negative sum is NaN.
    const float e = FLT_MIN;
    const float la = std::log(a + e);
    const float logret = std::exp(la + (std::log(b + e) - la) * t) - e;
    return logret;
}

// The channel count handed to the luminance query; it is 0 for TLMNGAT_UNKNOWN and 3 for
// TLMNGAT_DEPTH.
int CTextureLuminanceManage::GetNumChannels(int eAnalyzeType)
{
    if (eAnalyzeType == TLMNGAT_UNKNOWN) return 0;
    if (eAnalyzeType == TLMNGAT_DEPTH) return 3;
    // Every other type maps to its enum value minus one, so the enum order fixes the channel
    // count.
    return eAnalyzeType - 1;
}

// Constructs in place in memory from the current allocator and returns nullptr when the allocation
// fails.
CTextureLuminanceManage* CTextureLuminanceManage::Create(const char* pszFile, int iLine, const char* pszInstanceName)
{
    void* pMemory = gpCurrentMemoryAllocator->Alloc(sizeof(CTextureLuminanceManage), pszFile, iLine, pszInstanceName);
    return pMemory ? ::new (pMemory) CTextureLuminanceManage(pszInstanceName) : nullptr;
}

CTextureLuminanceManage::CTextureLuminanceManage(const char* pszInstanceName) : CGPUResourceManage(nullptr)
{
    SetInstanceName("CTextureLuminanceManage", pszInstanceName);
    // ResetMembers runs first, so the SetExposure call below sees the default parameters and null
    // device objects.
    ResetMembers();
    // The history and the outputs are set at every device initialisation; until then they read as nothing
    // measured.
    m_nDelayFrames = 0;
    m_fAdaptationFactor = 0.0f;
    m_eTonemap = HDRTMAP_REINHARD;
    // An exposure of 1 keeps the non-depth division in SetExposure finite while the history is
    // empty.
    SetExposure(0.0f, VECTORT4<float>(0.0f), 1.0f, 1.0f, 0.0f, 0.0f, false);
}

CTextureLuminanceManage::~CTextureLuminanceManage()
{
    UninitializeAll();
}

void CTextureLuminanceManage::ResetMembers()
{
    m_param = TEXTURELUMINANCE_PARAM();
    m_pQueryLuminance = nullptr;
    m_pSourceTexture = nullptr;
    m_bAnalyzing = false;
    m_iHistoryIndex = 0;
    m_nFrames = 0;
}

HRESULT CTextureLuminanceManage::InitializeDevice(IGPUDevice* pGPUDevice)
{
    // With a null device the base call succeeds, and the early return leaves the history and
    // settings untouched.
    HRESULT hr = CGPUResourceManage::InitializeDevice(pGPUDevice);
    if (_FAILED(hr)) return hr;
    if (!m_pGPUDevice) return S_OK;
    hr = CreateDeviceResources();
    if (_FAILED(hr)) return hr;
    // A measurement begun before the device went is gone with its queries: the new history starts idle.
    m_bAnalyzing = false;
    m_nFrames = 0;
    // The device-time defaults: a delay of 4 entries and a smoothing factor of 0.25. They replace
    // the constructor's 0 and 0 on every device initialisation.
    SetDelayFrames(4);
    SetAdaptationFactor(0.25f);
    SetTonemapType(HDRTMAP_UNKNOWN);
    // Refills every slot with zero luminance at exposure 1, discarding values smoothed on the old
    // device.
    SetExposure(0.0f, VECTORT4<float>(0.0f), 1.0f, 1.0f, 0.0f, 0.0f, false);
    return S_OK;
}

// Only objects that CreateSystemObjects has already built are attached; if it has not run, this
// succeeds without creating anything.
HRESULT CTextureLuminanceManage::CreateDeviceResources()
{
    if (!m_pGPUDevice) return E_FAIL;
    if (m_pSourceTexture) {
        const HRESULT hr = m_pSourceTexture->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) return hr;
    }
    if (m_pQueryLuminance) {
        const HRESULT hr = m_pQueryLuminance->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTextureLuminanceManage::UninitializeDevice()
{
    if (m_pSourceTexture) {
        const HRESULT hr = m_pSourceTexture->UninitializeDevice();
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    if (m_pQueryLuminance) {
        const HRESULT hr = m_pQueryLuminance->UninitializeDevice();
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    return CGPUResourceManage::UninitializeDevice();
}

HRESULT CTextureLuminanceManage::CheckDeviceResources()
{
    const HRESULT hr = CGPUResourceManage::CheckDeviceResources();
    if (_FAILED(hr)) return hr;
    // Both objects must exist, so the check fails until Initialize has succeeded.
    return m_pQueryLuminance && m_pSourceTexture ? S_OK : E_FAIL;
}

HRESULT CTextureLuminanceManage::ReleaseSystemObjects()
{
    // ResetMembers afterwards nulls both pointers, so a second release call finds nothing to
    // release.
    if (m_pSourceTexture) m_pSourceTexture->Release();
    if (m_pQueryLuminance) m_pQueryLuminance->Release();
    ResetMembers();
    return CGPUResourceManage::ReleaseSystemObjects();
}

HRESULT CTextureLuminanceManage::Initialize(const TEXTURELUMINANCE_PARAM* pInitParam)
{
    // The device is saved before UninitializeAll, so ReinitializeDevice can attach the same device
    // once the objects are rebuilt.
    IGPUDevice* pGPUDevice = m_pGPUDevice;
    UninitializeAll();
    // A null parameter still leaves the object uninitialised, because UninitializeAll has already
    // run.
    if (!pInitParam) {
        PFX_ASSERT(pInitParam);
        return E_INVALIDARG;
    }
    m_param = *pInitParam;
    const HRESULT hr = CreateSystemObjects();
    if (_FAILED(hr)) return hr;
    return ReinitializeDevice(pGPUDevice);
}

HRESULT CTextureLuminanceManage::InitializeWithParam(int eAnalyzeType, uint32_t uiWidth, uint32_t uiHeight)
{
    const TEXTURELUMINANCE_PARAM param(eAnalyzeType, uiWidth, uiHeight);
    return Initialize(&param);
}

HRESULT CTextureLuminanceManage::CreateSystemObjects()
{
    if (m_pQueryLuminance) PFX_ASSERT(!m_pQueryLuminance);
    if (m_pSourceTexture) PFX_ASSERT(!m_pSourceTexture);
    // The analyze type must lie strictly between UNKNOWN and NUM_ANALYZETYPES, because
    // GetNumChannels has no meaningful count outside that range.
    if (!(m_param.m_eAnalyzeType > TLMNGAT_UNKNOWN && m_param.m_eAnalyzeType < TLMNGAT_NUM_ANALYZETYPES)) {
        PFX_ASSERT(m_param.m_eAnalyzeType > TLMNGAT_UNKNOWN && m_param.m_eAnalyzeType < TLMNGAT_NUM_ANALYZETYPES);
        return E_INVALIDARG; // no channel count for it
    }
    // A zero width or height only asserts; creation goes ahead with the given size.
    if (!(m_param.m_uiTextureWidth > 0 && m_param.m_uiTextureHeight > 0))
        PFX_ASSERT(m_param.m_uiTextureWidth > 0 && m_param.m_uiTextureHeight > 0);
    const GPUString strQuery = m_strName + "::m_pQueryLuminance";
    m_pQueryLuminance = PFX_NEW("CTextureLuminance") CTextureLuminance(strQuery.GetBuffer());
    if (!m_pQueryLuminance) return E_OUTOFMEMORY;
    const GPUString strSource = m_strName + "::m_pSourceTexture";
    m_pSourceTexture = CRenderTexture::Create(__FILE__, __LINE__, strSource.GetBuffer());
    if (!m_pSourceTexture) return E_OUTOFMEMORY;
    // The source texture is 8-bit ARGB at the requested size. In depth mode, Update reassembles
    // the measured depth from two of its channels.
    HRESULT hr = m_pSourceTexture->Initialize(m_param.m_uiTextureWidth, m_param.m_uiTextureHeight, GPUFMT_A8R8G8B8, 0,
                                              1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
    if (_FAILED(hr)) return hr;
    hr = m_pQueryLuminance->Initialize(m_pSourceTexture, GetNumChannels(m_param.m_eAnalyzeType), 2);
    return _FAILED(hr) ? hr : S_OK;
}

// Any negative k becomes an offset of 16 rather than k itself, so -1 and -5 give the same slot;
// the sum is taken modulo NUM_HISTORY.
int CTextureLuminanceManage::GetHistoryIndex(int k) const
{
    return (m_iHistoryIndex + (k < 0 ? 16 : k)) % NUM_HISTORY;
}

// Returns E_UNEXPECTED before Initialize has created the query; otherwise it reports whether the
// query can accept a new BeginAnalyze.
HRESULT CTextureLuminanceManage::IsResultReady()
{
    return m_pQueryLuminance ? m_pQueryLuminance->IsReadyForBegin() : E_UNEXPECTED;
}

HRESULT CTextureLuminanceManage::BeginAnalyze(float fExposure, float fMaxMappingLuminance, float fNear, float fFar,
                                              bool bSetDefaultSamplerStates)
{
    if (!m_pQueryLuminance) PFX_ASSERT(m_pQueryLuminance);
    if (!m_pSourceTexture) PFX_ASSERT(m_pSourceTexture);
    if (!m_pQueryLuminance || !m_pSourceTexture) return E_UNEXPECTED;
    const HRESULT hr = m_pQueryLuminance->BeginAnalyze(m_pSourceTexture, bSetDefaultSamplerStates);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // The parameters go into the slot Update writes when this measurement's result comes back, so
    // the result is always converted with the values it was taken under.
    const int k = GetHistoryIndex(0);
    m_afExposure[k] = fExposure;
    m_afMaxMappingLuminance[k] = fMaxMappingLuminance;
    m_afNear[k] = fNear;
    m_afFar[k] = fFar;
    // Depth needs 0 < near < far for the projected-Z conversion. Other types need a positive
    // exposure, because the tonemapped value divides by it. Both are only asserted, after the
    // values are stored.
    if (IsDepth()) {
        if (!(fNear > 0.0f)) PFX_ASSERT(fNear > 0.0f);
        if (!(fFar > 0.0f)) PFX_ASSERT(fFar > 0.0f);
        if (!(fFar > fNear)) PFX_ASSERT(fFar > fNear);
    } else if (!(fExposure > 0.0f)) {
        PFX_ASSERT(fExposure > 0.0f);
    }
    // Update polls the query only while this flag is set; it is cleared once a usable result has
    // been stored.
    m_bAnalyzing = true;
    return S_OK;
}

HRESULT CTextureLuminanceManage::Update()
{
    if (!m_pQueryLuminance) PFX_ASSERT(m_pQueryLuminance);
    if (!m_pSourceTexture) PFX_ASSERT(m_pSourceTexture);
    // Counts Update calls since the last stored result. Stored into m_auiFrames, it becomes how
    // many frames that measurement took; for example, a result arriving on the third call records
    // 3.
    ++m_nFrames;
    HRESULT hrUpdate = S_OK;
    if (m_bAnalyzing && m_pQueryLuminance) {
        hrUpdate = m_pQueryLuminance->UpdateResult(false);
        // A non-S_OK success code, meaning not ready yet, leaves the history untouched and is
        // returned as S_OK at the end.
        const float fLuminance = hrUpdate == S_OK ? m_pQueryLuminance->GetResultLuminance(false) : -1.0f;
        // A result that could not be read stays out of the history; the measurement is polled again.
        if (hrUpdate == S_OK && fLuminance < 0.0f) hrUpdate = E_FAIL;
        if (hrUpdate == S_OK) {
            const int index = GetHistoryIndex(0);
            m_auiFrames[index] = static_cast<uint32_t>(m_nFrames);
            m_afLuminance[index] = fLuminance;
            m_avColor[index] = m_pQueryLuminance->GetResultColor(false);
            if (IsDepth()) {
                if (!(m_afNear[index] > 0.0f)) PFX_ASSERT(m_afNear[index] > 0.0f);
                if (!(m_afFar[index] > 0.0f)) PFX_ASSERT(m_afFar[index] > 0.0f);
                if (!(m_afFar[index] > m_afNear[index])) PFX_ASSERT(m_afFar[index] > m_afNear[index]);
                // Rebuilds the depth from two 8-bit channels, with y as the high byte and z as the
                // low byte. For example, y = 1 and z = 0 give 255/256, about 0.996.
                const float fDepth = m_avColor[index].y * 255.0f / 256.0f + m_avColor[index].z * 255.0f / 65536.0f;
                m_afValue[index] = GPUMath_ProjectedZToDepth(m_afNear[index], m_afFar[index], fDepth);
            } else {
                if (!(m_afExposure[index] > 0.0f)) PFX_ASSERT(m_afExposure[index] > 0.0f);
                // The per-entry value is the tonemapped luminance divided by that entry's
                // exposure.
                m_afValue[index] =
                    GetTonemappedLuminance(m_afLuminance[index], m_afMaxMappingLuminance[index], m_afExposure[index]);
            }
            // Smoothing blends from slot GetHistoryIndex(1) toward the new sample by
            // m_fAdaptationFactor. With the default 0.25, a jump from 0 to 1 gives 0.25, then
            // 0.4375 if the next sample is also 1.
            const int p = GetHistoryIndex(1);
            const float fNewRatio = m_fAdaptationFactor;
            if (IsDepth()) {
                // Depth values and their luminance use LogLerp, so the smoothing is geometric; the
                // other types use linear Lerp.
                m_afSmoothValue[index] = LogLerp(m_afSmoothValue[p], m_afValue[index], fNewRatio);
                m_afSmoothLuminance[index] = LogLerp(m_afSmoothLuminance[p], m_afLuminance[index], fNewRatio);
            } else {
                m_afSmoothValue[index] = Lerp(m_afSmoothValue[p], m_afValue[index], fNewRatio);
                m_afSmoothLuminance[index] = Lerp(m_afSmoothLuminance[p], m_afLuminance[index], fNewRatio);
            }
            m_avSmoothColor[index] = LerpVector(m_avSmoothColor[p], m_avColor[index], fNewRatio);
            // Steps the index by adding 16; the next measurement is written in a new slot.
            m_iHistoryIndex = GetHistoryIndex(-1);
            m_bAnalyzing = false;
            m_nFrames = 0;
        }
    }

    // The outputs interpolate from slot o to slot n, which lie m_nDelayFrames + 1 and + 2 entries
    // from the index, so the output lags the newest smoothed entry.
    const int n = GetHistoryIndex(m_nDelayFrames + 1);
    const int o = GetHistoryIndex(m_nDelayFrames + 2);
    // The fraction of slot n's frame count that has elapsed since the last stored result, clamped
    // to [0, 1]. With m_auiFrames[n] = 4 and 2 updates since, the ratio is 0.5. A stored count of
    // 0 is read as 1 to avoid dividing by zero.
    const float fCurrentRatio =
        Clamp(static_cast<float>(m_nFrames) / static_cast<float>(m_auiFrames[n] ? m_auiFrames[n] : 1u), 0.0f, 1.0f);
    if (IsDepth()) {
        m_fScreenLuminance = LogLerp(m_afSmoothLuminance[o], m_afSmoothLuminance[n], fCurrentRatio);
        m_fResult = LogLerp(m_afSmoothValue[o], m_afSmoothValue[n], fCurrentRatio);
    } else {
        m_fScreenLuminance = Lerp(m_afSmoothLuminance[o], m_afSmoothLuminance[n], fCurrentRatio);
    }
    m_vResultColor = LerpVector(m_avSmoothColor[o], m_avSmoothColor[n], fCurrentRatio);
    // In non-depth mode, the result is the tonemap of the interpolated luminance, using the
    // interpolated max mapping and exposure. The smoothed per-entry values are not used for this
    // output.
    if (!IsDepth())
        m_fResult = GetTonemappedLuminance(m_fScreenLuminance,
                                           Lerp(m_afMaxMappingLuminance[o], m_afMaxMappingLuminance[n], fCurrentRatio),
                                           Lerp(m_afExposure[o], m_afExposure[n], fCurrentRatio));
    return _FAILED(hrUpdate) ? hrUpdate : S_OK;
}

float CTextureLuminanceManage::GetTonemappedLuminance(float fLuminance, float fMaxMappingLuminance,
                                                      float fExposure) const
{
    // The tonemap is evaluated with a factor of 1 and the result divided by the exposure, so an
    // exposure of 0 gives an infinite result.
    return HDRTMAP_EvaluateTonemap(m_eTonemap, fLuminance, fMaxMappingLuminance, 1.0f) / fExposure;
}

HRESULT CTextureLuminanceManage::SetTonemapType(int eTonemap)
{
    // Any negative type falls back to Reinhard; other values are stored as given.
    m_eTonemap = eTonemap < 0 ? static_cast<int>(HDRTMAP_REINHARD) : eTonemap;
    return S_OK;
}

HRESULT CTextureLuminanceManage::SetDelayFrames(int nDelayFrames)
{
    // Up to 15: a delay of 16 would reach around the 17 slots and interpolate from the newest to the oldest.
    m_nDelayFrames = Clamp(nDelayFrames, 0, MAX_DELAY_FRAMES);
    return S_OK;
}

HRESULT CTextureLuminanceManage::SetAdaptationFactor(float fAdaptationFactor)
{
    // Not clamped: 0 freezes the smoothed history at its current values, and 1 takes each new
    // sample unchanged.
    m_fAdaptationFactor = fAdaptationFactor;
    return S_OK;
}

HRESULT CTextureLuminanceManage::SetExposure(float fLuminance, const VECTORT4<float>& vColor, float fExposure,
                                             float fMaxMappingLuminance, float fNear, float fFar, bool bClearSource)
{
    // In depth mode the value is the given luminance itself; otherwise it is the luminance divided
    // by the exposure, as in Update.
    float v = fLuminance;
    if (!IsDepth()) {
        if (!(fExposure > 0.0f)) PFX_ASSERT(fExposure > 0.0f);
        v = fLuminance / fExposure;
    }
    m_fResult = v;
    m_fScreenLuminance = fLuminance;
    m_vResultColor = vColor;
    // Every slot gets the same values and a frame count of 1, so Update's interpolation returns
    // this constant until new measurements fill the delayed slots.
    for (int i = 0; i < NUM_HISTORY; ++i) {
        m_auiFrames[i] = 1;
        m_afValue[i] = m_afSmoothValue[i] = v;
        m_afLuminance[i] = m_afSmoothLuminance[i] = fLuminance;
        m_avColor[i] = m_avSmoothColor[i] = vColor;
        m_afExposure[i] = fExposure;
        m_afMaxMappingLuminance[i] = fMaxMappingLuminance;
        m_afNear[i] = fNear;
        m_afFar[i] = fFar;
    }
    // Optionally clears the source texture to black; this is skipped when the texture has not been
    // created.
    if (bClearSource && m_pSourceTexture) {
        const VECTORT4<float> vBlack(0.0f);
        m_pSourceTexture->ClearLevel(&vBlack, -1);
    }
    return S_OK;
}

} // namespace PPFX
