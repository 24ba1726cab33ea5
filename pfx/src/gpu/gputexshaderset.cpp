/*
 * Looks up, by composed name, the parameter and technique handles of one effect built from the
 * embedded tfxo image, and keeps them in hfx so that drawing code can index them by format, tone
 * map, depth cast and flag enums. Most tables are filled by helpers that join a base name to a
 * suffix table or replace a trailing pattern such as "n" with a number; a handle is 0 when the
 * name is missing or its programs cannot run on the device. InitializeDevice creates the effect
 * once and resets it; UninitializeDevice loses it and releases it unless asked to keep it. Vertex
 * declarations come from the effect's Direct3D device, so they can be made only while an effect
 * exists, and each UninitializeDevice releases all of them.
 */
#include "gpu/gputexshaderset.h"

#include "gpu/GPUDevice.h"
#include "gpu/tinyeffect/tfxoimage.h"

#include <cstdio>
#include <cstring>

namespace PPFX {

namespace {

// Names are composed in this buffer size; the longest is well below it.
constexpr size_t NAME_SIZE = 256;

// Indexed by the FXFMT enum; entry 0 is empty, so the default-format technique is the bare base
// name and each other entry names a variant such as "tech_X_LOGRGB_RGB".
const char* const s_astrSuffix_FXFMT[FXFMT_NUM] = {
    "",
    "_REINHARDRGB_RGB",
    "_REINHARDRGB_RGBFAST",
    "_RGB_REINHARDRGB",
    "_REINHARDRGBLUM_RGB",
    "_REINHARDRGBLUM_RGBFAST",
    "_RGB_REINHARDRGBLUM",
    "_LOGRGB_RGB",
    "_LOGRGB_RGBFAST",
    "_RGB_LOGRGB",
    "_LOGRGBLUM_RGB",
    "_LOGRGBLUM_RGBFAST",
    "_RGB_LOGRGBLUM",
    "_RGBALUM_RGB",
    "_RGBALUM_RGBFAST",
    "_RGB_RGBALUM",
    "_REINHARDRGB_REINHARDRGB",
    "_REINHARDRGBLUM_REINHARDRGBLUM",
    "_LOGRGB_LOGRGB",
    "_LOGRGBLUM_LOGRGBLUM",
    "_RGBALUM_RGBALUM",
};
// Indexed by the HDRTMAP enum and joined to the base name by GetTechniqueHandles_HDRTMAP; the
// entry at index 10 is empty, so that tone map uses the base name alone.
const char* const s_astrSuffix_HDRTMAP[HDRTMAP_NUM] = {
    "_LINEAR",
    "_LINEARSAT",
    "_REINHARD",
    "_REINHARD_PREMAP",
    "_REINHARDLUM",
    "_REINHARDLUM_PREMAP",
    "_LOG",
    "_LOG_PREMAP",
    "_LOGLUM",
    "_LOGLUM_PREMAP",
    "",
    "_SENSITOMETRIC_PREMAP",
    "_REINHARD_LINEARSAT_PREMAP",
    "_REINHARD_SENSITOMETRIC_PREMAP",
    "_LINEARSAT",
    "_ALPHALUM_PREMAP",
};
// Depth cast suffixes, indexed by the FXDCT enum and appended after the optional DOFFS suffix.
const char* const s_astrSuffix_FXDCT[FXDCT_NUM] = {"_RVALUE", "_RGBA8", "_ARGB8", "_ABGR8"};
// Index 0 (direct) adds nothing; index 1 appends "_USNORM".
const char* const s_astrSuffix_DOFFS[DOFFS_NUM] = {"", "_USNORM"};
// One suffix per tone map flag bit, in bit order; GetTechniqueHandles_TMAPFLAG_HDRTMAP appends the
// suffixes of set bits from bit 0 upward, so bits 1 and 2 give "_Dither_Vignette".
const char* const s_astrSuffix_TMAPFLAG[7] = {"_PreMatrix", "_Dither", "_Vignette", "_VignetteSim",
                                              "_Exposure",  "_Matrix", "_Gamma"};

// "<pattern without its last `cut` characters><formatted tail>".
void ComposeName(char* pszOut, const char* pszPattern, size_t cut, const char* pszTail)
{
    // pszOut must hold NAME_SIZE bytes. Example: pattern "tech_MadT1_Sn", cut 1, tail "3" gives
    // "tech_MadT1_S3".
    const size_t length = std::strlen(pszPattern);
    // A cut longer than the pattern keeps nothing, so the result is the tail alone rather than a
    // wrapped size_t length.
    const size_t keep = length > cut ? length - cut : 0;
    // The precision argument of %.* must be an int, hence the cast; snprintf truncates at
    // NAME_SIZE and always terminates the string.
    std::snprintf(pszOut, NAME_SIZE, "%.*s%s", static_cast<int>(keep), pszPattern, pszTail);
}

} // namespace

// Each GetSuffix_ getter returns nullptr for an index outside its table, so a caller can tell an
// invalid enum from the valid empty suffix "".
const char* TEXSHADERSET::GetSuffix_FXFMT(int eFormat)
{
    return eFormat >= 0 && eFormat < FXFMT_NUM ? s_astrSuffix_FXFMT[eFormat] : nullptr;
}
const char* TEXSHADERSET::GetSuffix_HDRTMAP(int eTonemap)
{
    return eTonemap >= 0 && eTonemap < HDRTMAP_NUM ? s_astrSuffix_HDRTMAP[eTonemap] : nullptr;
}
const char* TEXSHADERSET::GetSuffix_FXDCT(int eCast)
{
    return eCast >= 0 && eCast < FXDCT_NUM ? s_astrSuffix_FXDCT[eCast] : nullptr;
}
const char* TEXSHADERSET::GetSuffix_DOFFS(int eSpace)
{
    return eSpace >= 0 && eSpace < DOFFS_NUM ? s_astrSuffix_DOFFS[eSpace] : nullptr;
}
// The limit 7 matches the number of entries in s_astrSuffix_TMAPFLAG.
const char* TEXSHADERSET::GetSuffix_TMAPFLAG(int iBit)
{
    return iBit >= 0 && iBit < 7 ? s_astrSuffix_TMAPFLAG[iBit] : nullptr;
}

// Passes false, so the effect is released along with the vertex declarations, not kept.
TEXSHADERSET::~TEXSHADERSET()
{
    UninitializeDevice(false);
}

// Sets the effect pointer, every handle and every declaration pointer to null without calling
// Release on any of them; dropping references is UninitializeDevice's work.
void TEXSHADERSET::Clear()
{
    m_pEffect = nullptr;
    std::memset(&hfx, 0, sizeof(hfx));
    for (IDirect3DVertexDeclaration9*& pDecl : m_apVertexDecl) pDecl = nullptr;
}

// A technique's handle, or 0 when it is absent or the device cannot run its programs.
FXHANDLE TEXSHADERSET::LookUp(const char* pszName)
{
    // Requires m_pEffect to be non-null; every caller runs after CreateEffect has made the effect.
    const FXHANDLE h = m_pEffect->GetTechniqueByName(pszName);
    // A technique that exists but whose programs fail to apply is reported as 0, the same as a
    // missing name, so callers test one value to know whether they can draw with it.
    if (h && _FAILED(m_pEffect->ApplyTechniqueProgramsDefault(h))) return 0;
    return h;
}

// table[i] = the technique base + suffix i; E_FAIL when one of the names does not exist.
HRESULT TEXSHADERSET::LookUpSuffixed(FXHANDLE* pTable, const char* pszBase, const char* const* apszSuffix,
                                     int nSuffixes)
{
    // Only a missing name sets E_FAIL; a name that exists but fails in LookUp leaves its entry 0
    // while hr stays S_OK. All entries are written even after a failure.
    HRESULT hr = S_OK;
    char szName[NAME_SIZE];
    for (int i = 0; i < nSuffixes; ++i) {
        // Example: base "tech_X" with suffix index 7 gives "tech_X_LOGRGB_RGB".
        std::snprintf(szName, sizeof(szName), "%s%s", pszBase, apszSuffix[i]);
        if (!m_pEffect->GetTechniqueByName(szName)) hr = E_FAIL;
        pTable[i] = LookUp(szName);
    }
    return hr;
}

// pTable must have FXFMT_NUM entries; entry 0 takes the bare base name.
HRESULT TEXSHADERSET::GetTechniqueHandles_FXFMT(FXHANDLE* pTable, const char* pszBase)
{
    return LookUpSuffixed(pTable, pszBase, s_astrSuffix_FXFMT, FXFMT_NUM);
}

// Always returns S_OK; absent techniques just leave 0 in their entries.
HRESULT TEXSHADERSET::GetTechniqueHandles_n(FXHANDLE* pTable, const char* pszPattern, int nCount)
{
    char szTail[16], szName[NAME_SIZE];
    // Numbers run from 1, stored at index i - 1. Example: "tech_ConstantColorO4" with nCount 4
    // becomes "tech_ConstantColorO1" to "tech_ConstantColorO4" in entries 0 to 3, since the
    // pattern's last character is dropped.
    for (int i = 1; i <= nCount; ++i) {
        std::snprintf(szTail, sizeof(szTail), "%d", i);
        ComposeName(szName, pszPattern, 1, szTail);
        pTable[i - 1] = LookUp(szName);
    }
    return S_OK;
}

// Keeps going after a failed row so that every row is filled, and returns the failure of the last
// row that failed, or S_OK.
HRESULT TEXSHADERSET::GetTechniqueHandles_n_FXFMT(FXHANDLE_FXFMT* pTable, const char* pszPattern, int nCount)
{
    HRESULT hrResult = S_OK;
    char szTail[16], szName[NAME_SIZE];
    for (int i = 1; i <= nCount; ++i) {
        std::snprintf(szTail, sizeof(szTail), "%d", i);
        ComposeName(szName, pszPattern, 1, szTail);
        const HRESULT hr = GetTechniqueHandles_FXFMT(pTable[i - 1], szName);
        if (_FAILED(hr)) hrResult = hr;
    }
    return hrResult;
}

// The trailing "n_n" of the pattern (three characters) is replaced by both indices, which start at
// 0 here instead of 1. Example: "..._TSn_n" with i 2, j 5 gives "..._TS2_5", then each FXFMT
// suffix is appended.
HRESULT TEXSHADERSET::GetTechniqueHandles_n_n_FXFMT(FXHANDLE_FXFMT (*pTable)[8], const char* pszPattern)
{
    char szTail[32], szName[NAME_SIZE];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            std::snprintf(szTail, sizeof(szTail), "%d_%d", i, j);
            ComposeName(szName, pszPattern, 3, szTail);
            // The result of each row is not collected, so this always returns S_OK even when names
            // are missing.
            GetTechniqueHandles_FXFMT(pTable[i][j], szName);
        }
    }
    return S_OK;
}

// pTable must have HDRTMAP_NUM entries.
HRESULT TEXSHADERSET::GetTechniqueHandles_HDRTMAP(FXHANDLE* pTable, const char* pszName)
{
    return LookUpSuffixed(pTable, pszName, s_astrSuffix_HDRTMAP, HDRTMAP_NUM);
}

// pTable[k] gets the FXFMT row for the name with depth cast suffix k appended; the last failing
// row's result is returned.
HRESULT TEXSHADERSET::GetTechniqueHandles_FXDCT_FXFMT(FXHANDLE_FXFMT* pTable, const char* pszName)
{
    HRESULT hrResult = S_OK;
    char szName[NAME_SIZE];
    for (int k = 0; k < FXDCT_NUM; ++k) {
        std::snprintf(szName, sizeof(szName), "%s%s", pszName, s_astrSuffix_FXDCT[k]);
        const HRESULT hr = GetTechniqueHandles_FXFMT(pTable[k], szName);
        if (_FAILED(hr)) hrResult = hr;
    }
    return hrResult;
}

// Row 0 uses the name as given, row 1 the "_USNORM" name, each expanded over depth casts and
// formats.
HRESULT TEXSHADERSET::GetTechniqueHandles_DOFFS_FXDCT_FXFMT(FXHANDLE_FXFMT (*pTable)[FXDCT_NUM], const char* pszName)
{
    HRESULT hrResult = S_OK;
    char szName[NAME_SIZE];
    for (int d = 0; d < DOFFS_NUM; ++d) {
        std::snprintf(szName, sizeof(szName), "%s%s", pszName, s_astrSuffix_DOFFS[d]);
        const HRESULT hr = GetTechniqueHandles_FXDCT_FXFMT(pTable[d], szName);
        if (_FAILED(hr)) hrResult = hr;
    }
    return hrResult;
}

// Example: "..._Sn" with i 1, USNORM, RGBA8 and format index 3 gives
// "..._S1_USNORM_RGBA8_RGB_REINHARDRGB".
HRESULT TEXSHADERSET::GetTechniqueHandles_n_DOFFS_FXDCT_FXFMT(FXHANDLE_FXFMT (*pTable)[DOFFS_NUM][FXDCT_NUM],
                                                              const char* pszPattern, int nCount)
{
    HRESULT hrResult = S_OK;
    char szTail[16], szName[NAME_SIZE];
    for (int i = 1; i <= nCount; ++i) {
        std::snprintf(szTail, sizeof(szTail), "%d", i);
        ComposeName(szName, pszPattern, 1, szTail);
        const HRESULT hr = GetTechniqueHandles_DOFFS_FXDCT_FXFMT(pTable[i - 1], szName);
        if (_FAILED(hr)) hrResult = hr;
    }
    return hrResult;
}

HRESULT TEXSHADERSET::GetTechniqueHandles_TMAPFLAG_HDRTMAP(FXHANDLE (*pTable)[HDRTMAP_NUM], const char* pszName)
{
    HRESULT hrResult = S_OK;
    char szName[NAME_SIZE];
    // Walks every flag combination; the name is rebuilt from the base for each f, so suffixes from
    // the previous combination never carry over.
    for (int f = 0; f < static_cast<int>(TMAP_FLAG_NUM); ++f) {
        std::snprintf(szName, sizeof(szName), "%s", pszName);
        for (int bit = 0; bit < 7; ++bit)
            if (f & (1 << bit))
                std::strncat(szName, s_astrSuffix_TMAPFLAG[bit], sizeof(szName) - std::strlen(szName) - 1);
        // Example: f 5 (bits 0 and 2) fills pTable[5] from "tech_TonemapHDR_PreMatrix_Vignette"
        // plus each HDRTMAP suffix.
        const HRESULT hr = GetTechniqueHandles_HDRTMAP(pTable[f], szName);
        if (_FAILED(hr)) hrResult = hr;
    }
    // A request for both vignette kinds draws with the simulated-vignette technique.
    for (uint32_t uiIndex = 0; uiIndex < TMAP_FLAG_NUM; ++uiIndex) {
        // Picks the entries that have the simulated-vignette bit but not the plain vignette bit;
        // for each, the matching entry with both bits set receives its handles.
        if (!(uiIndex & TMAP_FLAG_VIGNETTESIM) || (uiIndex & TMAP_FLAG_VIGNETTE)) continue;
        FXHANDLE(*aaHandle)[HDRTMAP_NUM] = pTable;
        for (int e = 0; e < HDRTMAP_NUM; ++e) {
            // Only found handles are copied, so a missing simulated-vignette technique leaves the
            // combined entry as the first loop set it.
            if (!aaHandle[uiIndex][e]) continue;
            // The combined entry must have found no technique of its own, otherwise the copy would
            // replace it.
            PFX_ASSERT(!aaHandle[uiIndex | TMAP_FLAG_VIGNETTE][e]);
            aaHandle[uiIndex | TMAP_FLAG_VIGNETTE][e] = aaHandle[uiIndex][e];
        }
    }
    return hrResult;
}

HRESULT TEXSHADERSET::GetParameterArrayHandles(FXHANDLE* pHandles, const char* pszName, int nCount)
{
    HRESULT hr = S_OK;
    const char* pszBrackets = nullptr;
    // Remembers the last "[]" in the name, so the index goes inside the final pair of brackets.
    for (const char* p = std::strstr(pszName, "[]"); p; p = std::strstr(p + 1, "[]")) pszBrackets = p;
    char szName[NAME_SIZE];
    for (int i = 0; i < nCount; ++i) {
        if (pszBrackets) {
            // nHead counts the characters up to and including "[", so the index lands between the
            // brackets and the rest, starting at "]", follows it.
            const int nHead = static_cast<int>(pszBrackets - pszName) + 1; // up to and including "["
            // Example: "asamp2D_Texture[]" with i 3 gives "asamp2D_Texture[3]".
            std::snprintf(szName, sizeof(szName), "%.*s%d%s", nHead, pszName, i, pszName + nHead);
        } else {
            // Without brackets the index is appended: "afParam" with i 3 gives "afParam3".
            std::snprintf(szName, sizeof(szName), "%s%d", pszName, i);
        }
        pHandles[i] = m_pEffect->GetParameterByName(0, szName);
        // Any missing element makes the result E_FAIL, while the elements that were found keep
        // their handles.
        if (!pHandles[i]) hr = E_FAIL;
    }
    return hr;
}

HRESULT TEXSHADERSET::CreateEffect(IGPUDevice* pGPUDevice)
{
    PFX_TRACE(1, "==== TEXSHADERSET::CreateEffect() ====\n");
    // Once an effect exists, a second call returns at once and does not look up the handles again;
    // InitializeDevice with bEffectKept false relies on this.
    if (m_pEffect) {
        PFX_TRACE(2, "==== TEXSHADERSET::CreateEffect() succeeded. ====\n");
        return S_OK;
    }
    void* pErrors = nullptr;
    HRESULT hr = IGPUEffect::CreateEffect(pGPUDevice, GetTfxoImage(), GetTfxoImageSize(), 0, &m_pEffect, &pErrors,
                                          IsTfxoImageStatic());
    if (_FAILED(hr)) {
        PFX_ERROR("TEXSHADERSET::CreateEffect(): IGPUEffect::CreateEffectFromFile() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        // A partly returned effect is released and the pointer cleared, so a later call tries the
        // creation again.
        if (m_pEffect) m_pEffect->Release();
        m_pEffect = nullptr;
        return hr;
    }
    PFX_TRACE(1, "TEXSHADERSET::CreateEffect(): IGPUEffect::CreateEffectFromFile() succeeded.\n");
    // Clears every handle first, so a name that is never looked up or not found stays 0 instead of
    // keeping an old value.
    std::memset(&hfx, 0, sizeof(hfx));
    PFX_TRACE(1, "TEXSHADERSET::CreateEffect(): get parameter handles ...\n");

// Looks the parameter up by the member's own spelling and asserts it was found; renaming a member
// means renaming the effect parameter too.
#define PFX_GET_PARAMETER(member) \
    hfx.member = m_pEffect->GetParameterByName(0, #member); \
    PFX_ASSERT(hfx.member)
    PFX_GET_PARAMETER(fParam_ScreenSpaceScale);
    PFX_GET_PARAMETER(fParam_PerspectiveFactor);
    PFX_GET_PARAMETER(fParam_DepthOfFieldConvertDepthFactor);
    PFX_GET_PARAMETER(fParam_FocusDistance);
    PFX_GET_PARAMETER(fParam_DepthOfFieldFactorScaleOffset);
    PFX_GET_PARAMETER(afXY_DepthOfFieldLevelBlendFactor16);
    PFX_GET_PARAMETER(fParam_DepthOfFieldLayerMaskThreshold);
    PFX_GET_PARAMETER(fParam_DepthOfFieldFactorThreshold);
    PFX_GET_PARAMETER(fParam_DepthCastScaleOffset);
    PFX_GET_PARAMETER(afUV_TexCoordOffsetV16);
    PFX_GET_PARAMETER(afUV_TexCoordOffsetP32);
    PFX_GET_PARAMETER(afParam_TexCoordScaler8);
    PFX_GET_PARAMETER(afRGBA_Modulate);
    PFX_GET_PARAMETER(afRGBA_Offset);
    PFX_GET_PARAMETER(fRGBA_Constant);
    PFX_GET_PARAMETER(afRGBA_Constant);
    PFX_GET_PARAMETER(afUVWQ_TexCoordScaleOffset);
    PFX_GET_PARAMETER(vParam_LensDistortion);
    PFX_GET_PARAMETER(fParam_VignetteSimulate);
    PFX_GET_PARAMETER(fParam_VignettePowerOfCosine);
    PFX_GET_PARAMETER(fParam_HDRFormatFactor_LOGRGB);
    PFX_GET_PARAMETER(fParam_HDRFormatFactor_RGBALUM);
    PFX_GET_PARAMETER(fParam_HDRFormatFactor_REINHARDRGB);
    PFX_GET_PARAMETER(fParam_BrightPassRemapFactor);
    PFX_GET_PARAMETER(fParam_GammaCorrection);
    PFX_GET_PARAMETER(fParam_DitherOffsetScale);
    PFX_GET_PARAMETER(fParam_TonemapMaxMappingLuminance);
    PFX_GET_PARAMETER(m44_ColorTransformMatrix);
    // These two matrix parameters are looked up without an assertion, so either may be 0 when the
    // effect lacks it.
    hfx.m44_PreTonemapColorTransformMatrix = m_pEffect->GetParameterByName(0, "m44_PreTonemapColorTransformMatrix");
    hfx.m44_PreTonemapGlareColorTransformMatrix =
        m_pEffect->GetParameterByName(0, "m44_PreTonemapGlareColorTransformMatrix");
    PFX_GET_PARAMETER(am44_TransformMatrix);
#undef PFX_GET_PARAMETER

    // Technique tables, in member order.
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadT1_Sn, "tech_MadT1_Sn", 32);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadScalarWeightT1_Sn, "tech_MadScalarWeightT1_Sn", 32);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadAlphaT1_Sn, "tech_MadAlphaT1_Sn", 32);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadT2_Sn, "tech_MadT2_Sn", 32);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadAlphaColorT2_R_Sn, "tech_MadAlphaColorT2_R_Sn", 1);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadAlphaColorT2_G_Sn, "tech_MadAlphaColorT2_G_Sn", 1);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadAlphaColorT2_B_Sn, "tech_MadAlphaColorT2_B_Sn", 1);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadAlphaColorT2_A_Sn, "tech_MadAlphaColorT2_A_Sn", 1);
    static const char* const s_apszAlpha[FXSRC_NUM] = {"tech_Alpha_R", "tech_Alpha_G", "tech_Alpha_B", "tech_Alpha_A"};
    // One alpha technique per source channel, indexed by FXSRC.
    for (int c = 0; c < FXSRC_NUM; ++c) hfx.tech_Alpha[c] = LookUp(s_apszAlpha[c]);
    PFX_ASSERT(hfx.tech_Alpha[FXSRC_R]);
    PFX_ASSERT(hfx.tech_Alpha[FXSRC_G]);
    PFX_ASSERT(hfx.tech_Alpha[FXSRC_B]);
    PFX_ASSERT(hfx.tech_Alpha[FXSRC_A]);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadTexCoordTn, "tech_MadTexCoordTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadTn, "tech_MadTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadLumGammaTn, "tech_MadLumGammaTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadOffsetTn, "tech_MadOffsetTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MadOffsetVignetteTn, "tech_MadOffsetVignetteTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MaxColorTn, "tech_MaxColorTn", 16);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MaxColorLumGammaTn, "tech_MaxColorLumGammaTn", 16);
    // Type 0 has no name and the loop starts at 1, so tech_BrightPassT1[0][*] keeps the zeros from
    // the memset above.
    static const char* const s_apszBrightPassType[FX_BRIGHTPASSTYPE_NUM] = {nullptr, "THRESHOLD", "THRESHOLD_LUMINANCE",
                                                                            "THRESHOLD_LUMINANCE_REMAP"};
    static const char* const s_apszBrightPassVignette[FX_VIGNETTEMODE_NUM] = {"", "Vignette_", "VignetteSimulate_"};
    for (int t = 1; t < FX_BRIGHTPASSTYPE_NUM; ++t) {
        for (int v = 0; v < FX_VIGNETTEMODE_NUM; ++v) {
            char szPattern[NAME_SIZE];
            // Example: type 1 with vignette mode 1 gives
            // "tech_BrightPassT1_Vignette_THRESHOLD_Sn", which becomes "..._S1" plus each format
            // suffix.
            std::snprintf(szPattern, sizeof(szPattern), "tech_BrightPassT1_%s%s_Sn", s_apszBrightPassVignette[v],
                          s_apszBrightPassType[t]);
            // A count of 1 writes only the single FXFMT row at [t][v].
            GetTechniqueHandles_n_FXFMT(&hfx.tech_BrightPassT1[t][v], szPattern, 1);
        }
    }
    // Only the default-format entries of these two ghost techniques are required; other format
    // variants may be 0.
    GetTechniqueHandles_FXFMT(hfx.tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8,
                              "tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8");
    PFX_ASSERT(hfx.tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8[FXFMT_DEFAULT]);
    GetTechniqueHandles_FXFMT(hfx.tech_GlareGhost_PointSymmetryT3_S8, "tech_GlareGhost_PointSymmetryT3_S8");
    PFX_ASSERT(hfx.tech_GlareGhost_PointSymmetryT3_S8[FXFMT_DEFAULT]);
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurredLevels_Tn,
                                "tech_DepthOfField_CompositeBlurredLevels_Tn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurredLevels_USNORM_Tn,
                                "tech_DepthOfField_CompositeBlurredLevels_USNORM_Tn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn,
                                "tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurredLevelsFrontBlur_USNORM_Tn,
                                "tech_DepthOfField_CompositeBlurredLevelsFrontBlur_USNORM_Tn", 8);
    // Each of these four fills an 8 by 8 table indexed from 0, see GetTechniqueHandles_n_n_FXFMT.
    GetTechniqueHandles_n_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n,
                                  "tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n");
    GetTechniqueHandles_n_n_FXFMT(hfx.tech_DepthOfField_CompositeBlurLevelsFrontBlur_USNORM_TSn_n,
                                  "tech_DepthOfField_CompositeBlurLevelsFrontBlur_USNORM_TSn_n");
    GetTechniqueHandles_n_n_FXFMT(hfx.tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n,
                                  "tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n");
    GetTechniqueHandles_n_n_FXFMT(hfx.tech_DepthOfField_CompositeMaskedBlurLevels_USNORM_TSn_n,
                                  "tech_DepthOfField_CompositeMaskedBlurLevels_USNORM_TSn_n");
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_BackgroundLayerMaskT1_Sn,
                                "tech_DepthOfField_BackgroundLayerMaskT1_Sn", 25);
    GetTechniqueHandles_n_FXFMT(hfx.tech_DepthOfField_BackgroundLayerMaskT1_USNORM_Sn,
                                "tech_DepthOfField_BackgroundLayerMaskT1_USNORM_Sn", 25);
    // These two tables hold one handle per number, without format variants.
    GetTechniqueHandles_n(hfx.tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn,
                          "tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn", 25);
    GetTechniqueHandles_n(hfx.tech_DepthOfField_BackgroundLayerMaskMakeColorT1_USNORM_Sn,
                          "tech_DepthOfField_BackgroundLayerMaskMakeColorT1_USNORM_Sn", 25);
    {
        char szName[NAME_SIZE];
        for (int d = 0; d < DOFFS_NUM; ++d) {
            for (int k = 0; k < FXDCT_NUM; ++k) {
                // Example: USNORM with RGBA8 gives
                // "tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast_USNORM_RGBA8".
                std::snprintf(szName, sizeof(szName), "tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast%s%s",
                              d == DOFFS_USNORM ? "_USNORM" : "", s_astrSuffix_FXDCT[k]);
                // The table is indexed [cast][space] while the loops run space first; the name
                // order is space suffix then cast suffix.
                hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[k][d] = LookUp(szName);
            }
        }
    }
    // Only the RVALUE and RGBA8 casts are required to exist in both spaces.
    PFX_ASSERT(hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[FXDCT_RVALUE][DOFFS_DIRECT]);
    PFX_ASSERT(hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[FXDCT_RVALUE][DOFFS_USNORM]);
    PFX_ASSERT(hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[FXDCT_RGBA8][DOFFS_DIRECT]);
    PFX_ASSERT(hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[FXDCT_RGBA8][DOFFS_USNORM]);
    GetTechniqueHandles_n_DOFFS_FXDCT_FXFMT(hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn,
                                            "tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn", 1);
    hfx.tech_DepthOfField_NormalizeBackgroundBlurFactor[DOFFS_DIRECT] =
        LookUp("tech_DepthOfField_NormalizeBackgroundBlurFactor");
    hfx.tech_DepthOfField_NormalizeBackgroundBlurFactor[DOFFS_USNORM] =
        LookUp("tech_DepthOfField_NormalizeBackgroundBlurFactor_USNORM");
    PFX_ASSERT(hfx.tech_DepthOfField_NormalizeBackgroundBlurFactor[DOFFS_DIRECT]);
    PFX_ASSERT(hfx.tech_DepthOfField_NormalizeBackgroundBlurFactor[DOFFS_USNORM]);
    hfx.tech_DepthOfField_FrontBlurBlendFactor[DOFFS_DIRECT] = LookUp("tech_DepthOfField_FrontBlurBlendFactor");
    hfx.tech_DepthOfField_FrontBlurBlendFactor[DOFFS_USNORM] = LookUp("tech_DepthOfField_FrontBlurBlendFactor_USNORM");
    PFX_ASSERT(hfx.tech_DepthOfField_FrontBlurBlendFactor[DOFFS_DIRECT]);
    PFX_ASSERT(hfx.tech_DepthOfField_FrontBlurBlendFactor[DOFFS_USNORM]);
    // Only the RVALUE and RGBA8 entries are set; the other cast entries keep 0 from the memset.
    hfx.tech_DepthEncode[FXDCT_RVALUE] = LookUp("tech_DepthEncode_RVALUE");
    hfx.tech_DepthEncode[FXDCT_RGBA8] = LookUp("tech_DepthEncode_RGBA8");
    PFX_ASSERT(hfx.tech_DepthEncode[FXDCT_RVALUE]);
    PFX_ASSERT(hfx.tech_DepthEncode[FXDCT_RGBA8]);
    {
        static const char* const s_apszChannel[FXSRC_NUM] = {"R", "G", "B", "A"};
        char szName[NAME_SIZE];
        for (int d = 0; d < DOFFS_NUM; ++d) {
            for (int c = 0; c < FXSRC_NUM; ++c) {
                // Example: USNORM and channel G give "tech_DepthFromDofFactor_USNORM_G".
                std::snprintf(szName, sizeof(szName), "tech_DepthFromDofFactor%s_%s",
                              d == DOFFS_USNORM ? "_USNORM" : "", s_apszChannel[c]);
                hfx.tech_DepthFromDofFactor[d][c] = LookUp(szName);
            }
        }
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_DIRECT][FXSRC_R]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_DIRECT][FXSRC_G]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_DIRECT][FXSRC_B]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_DIRECT][FXSRC_A]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_USNORM][FXSRC_R]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_USNORM][FXSRC_G]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_USNORM][FXSRC_B]);
        PFX_ASSERT(hfx.tech_DepthFromDofFactor[DOFFS_USNORM][FXSRC_A]);
        hfx.tech_LensDistortion[0] = LookUp("tech_LensDistortion");
        hfx.tech_LensDistortion[1] = LookUp("tech_LensDistortionConv");
        PFX_ASSERT(hfx.tech_LensDistortion[0]);
        PFX_ASSERT(hfx.tech_LensDistortion[1]);
        // First index selects the "_Blend" variants, second the "_Matrix" variants, as the names
        // show.
        hfx.tech_Feedback[0][0] = LookUp("tech_Feedback");
        hfx.tech_Feedback[0][1] = LookUp("tech_Feedback_Matrix");
        hfx.tech_Feedback[1][0] = LookUp("tech_Feedback_Blend");
        hfx.tech_Feedback[1][1] = LookUp("tech_Feedback_Blend_Matrix");
        PFX_ASSERT(hfx.tech_Feedback[0][0]);
        PFX_ASSERT(hfx.tech_Feedback[0][1]);
        PFX_ASSERT(hfx.tech_Feedback[1][0]);
        PFX_ASSERT(hfx.tech_Feedback[1][1]);
    }
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspectiveT1_Sn,
                                "tech_MotionBlurCameraRotatePerspectiveT1_Sn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn,
                                "tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn,
                                "tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn,
                                "tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn,
                                "tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn", 8);
    GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn,
                                "tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn", 8);
    {
        static const char* const s_apszChannel[FXSRC_NUM] = {"R", "G", "B", "A"};
        char szName[NAME_SIZE];
        for (int c = 0; c < FXSRC_NUM; ++c) {
            // Example: channel B gives "tech_MotionBlurMakeCameraVelocity_B"; every channel is
            // required.
            std::snprintf(szName, sizeof(szName), "tech_MotionBlurMakeCameraVelocity_%s", s_apszChannel[c]);
            hfx.tech_MotionBlurMakeCameraVelocity[c] = LookUp(szName);
            PFX_ASSERT(hfx.tech_MotionBlurMakeCameraVelocity[c]);
        }
        for (int c = 0; c < FXSRC_NUM; ++c) {
            std::snprintf(szName, sizeof(szName), "tech_MotionBlurMakeCameraVelocityFalloff_%s", s_apszChannel[c]);
            hfx.tech_MotionBlurMakeCameraVelocityFalloff[c] = LookUp(szName);
            PFX_ASSERT(hfx.tech_MotionBlurMakeCameraVelocityFalloff[c]);
        }
        static const char* const s_apszDirection[3] = {"", "Dir", "DirDepth"};
        // 2 clamp by 2 shader model by 3 direction by 2 sign choices give 24 tables of 8 numbered
        // format rows each.
        for (int clamp = 0; clamp < 2; ++clamp)
            for (int sm3 = 0; sm3 < 2; ++sm3)
                for (int dir = 0; dir < 3; ++dir)
                    for (int sign = 0; sign < 2; ++sign) {
                        // Example: clamp 1, sm3 0, dir 1, sign 1 gives
                        // "tech_MotionBlurVelocityDirSignedClampT2_Sn", numbered "..._S1" to
                        // "..._S8".
                        std::snprintf(szName, sizeof(szName), "tech_MotionBlurVelocity%s%s%s%s", s_apszDirection[dir],
                                      sign ? "Signed" : "", clamp ? "Clamp" : "", sm3 ? "_SM3_T2_Sn" : "T2_Sn");
                        GetTechniqueHandles_n_FXFMT(hfx.tech_MotionBlurVelocityT2_Sn[clamp][sm3][dir][sign], szName, 8);
                    }
    }
    // Fills every tone map flag combination, including the vignette entries copied from the
    // simulated ones.
    GetTechniqueHandles_TMAPFLAG_HDRTMAP(hfx.tech_TonemapHDR, "tech_TonemapHDR");

    hfx.tex2D_Texture0 = m_pEffect->GetParameterByName(0, "asamp2D_Texture[0]");
    PFX_ASSERT(hfx.tex2D_Texture0);
    hfx.tex2D_Texture1 = m_pEffect->GetParameterByName(0, "asamp2D_Texture[1]");
    PFX_ASSERT(hfx.tex2D_Texture1);
    // Looks up "asamp2D_Texture[0]" to "asamp2D_Texture[15]"; the first two are also kept in the
    // single handles above.
    hr = GetParameterArrayHandles(hfx.atex2D_Texture, "asamp2D_Texture[]", 16);
    PFX_ASSERT(_SUCCEEDED(hr));

    // No built pass draws with the water technique, and the container has none: its absence is logged on
    // every creation but raises no assertion, so that a working start looks like one.
    hfx.tech_UpdateWaterHeight = LookUp("tech_UpdateWaterHeight");
    PFX_ASSERT_LOG(hfx.tech_UpdateWaterHeight);
    hfx.tech_GenerateNormalMap = LookUp("tech_GenerateNormalMap");
    hfx.tech_ConstantColor = LookUp("tech_ConstantColor");
    PFX_ASSERT(hfx.tech_ConstantColor);
    GetTechniqueHandles_n(hfx.tech_ConstantColorO4, "tech_ConstantColorO4", 4);
    // The plain constant-colour technique replaces the numbered "O1" entry, so entry 0 is the
    // asserted one.
    hfx.tech_ConstantColorO4[0] = hfx.tech_ConstantColor;
    hfx.tech_AnalyzeIntensity = LookUp("tech_AnalyzeIntensity");
    PFX_ASSERT(hfx.tech_AnalyzeIntensity);

    PFX_TRACE(2, "==== TEXSHADERSET::CreateEffect() succeeded. ====\n");
    return S_OK;
}

HRESULT TEXSHADERSET::InitializeDevice(IGPUDevice* pGPUDevice, bool bEffectKept)
{
    PFX_TRACE(1, "==== TEXSHADERSET::InitializeDevice() ====\n");
    HRESULT hr;
    // With bEffectKept true the effect kept by UninitializeDevice(true) is reused and its handles
    // stay as they were; it is not created again.
    if (!bEffectKept) {
        hr = CreateEffect(pGPUDevice);
        if (_FAILED(hr)) {
            PFX_ERROR("TEXSHADERSET::InitializeDevice(): CreateEffect() failed (E:0x%x).\n", static_cast<unsigned>(hr));
            return hr;
        }
    } else {
        PFX_ASSERT(m_pEffect);
    }
    // Guards the kept case, where the assertion above is the only check that an effect exists.
    if (m_pEffect) {
        // Runs on every initialization, for a new effect as well as a kept one.
        hr = m_pEffect->OnResetDevice();
        if (_FAILED(hr)) {
            PFX_ERROR("TEXSHADERSET::InitializeDevice(): m_pEffect->OnResetDevice() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        const VECTORT4<float> vScale(1.0f, -1.0f, 0.0f, 0.0f);
        // The screen-space scale is written again after each reset, since the effect is not asked
        // to keep it across a lost device.
        m_pEffect->SetValue(hfx.fParam_ScreenSpaceScale, &vScale);
    }
    PFX_TRACE(1, "==== TEXSHADERSET::InitializeDevice() succeeded. ====\n");
    return S_OK;
}

HRESULT TEXSHADERSET::UninitializeDevice(bool bKeepEffect)
{
    if (m_pEffect) {
        // A failed OnLostDevice returns at once, leaving the effect and the vertex declarations
        // untouched.
        const HRESULT hr = m_pEffect->OnLostDevice();
        if (_FAILED(hr)) return hr;
        // With bKeepEffect true the effect object and its handles survive for
        // InitializeDevice(..., true).
        if (!bKeepEffect) {
            m_pEffect->Release();
            m_pEffect = nullptr;
        }
    }
    // Declarations are released on every call, whether or not the effect is kept, and must be
    // created again after the next initialization.
    for (IDirect3DVertexDeclaration9*& pDecl : m_apVertexDecl) {
        if (pDecl) pDecl->Release();
        pDecl = nullptr;
    }
    return S_OK;
}

HRESULT TEXSHADERSET::CreateVertexDecl(int iIndex, const D3DVERTEXELEMENT9* pElements)
{
    if (!m_pEffect) {
        PFX_ASSERT(m_pEffect);
        return E_FAIL;
    }
    // The declaration is made on the effect's own Direct3D device, which is why an effect must
    // exist first.
    IDirect3DDevice9* pD3DDev = m_pEffect->GetD3DDevice();
    if (!pD3DDev) {
        // Without a Direct3D device nothing can be made: refused instead of calling through a null device.
        PFX_ASSERT(pD3DDev);
        return E_FAIL;
    }
    // iIndex is not range-checked here; callers pass fixed slots. An existing declaration is
    // reused and S_FALSE tells the caller nothing was made.
    if (m_apVertexDecl[iIndex]) return S_FALSE;
    return pD3DDev->CreateVertexDeclaration(pElements, &m_apVertexDecl[iIndex]);
}

// Position and one texture coordinate, each two floats, for a 16-byte vertex in declaration slot
// 0.
HRESULT TEXSHADERSET::CreateVertexDeclT1()
{
    static const D3DVERTEXELEMENT9 s_aElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    return CreateVertexDecl(0, s_aElements);
}

// Position and two texture coordinates, 24 bytes per vertex, in declaration slot 1.
HRESULT TEXSHADERSET::CreateVertexDeclT2()
{
    static const D3DVERTEXELEMENT9 s_aElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END()};
    return CreateVertexDecl(1, s_aElements);
}

// Position and four texture coordinates, 40 bytes per vertex, stored in declaration slot 3.
HRESULT TEXSHADERSET::CreateVertexDeclT4()
{
    static const D3DVERTEXELEMENT9 s_aElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
        D3DDECL_END()};
    return CreateVertexDecl(3, s_aElements);
}

} // namespace PPFX
