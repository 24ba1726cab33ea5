// TEXSHADERSET: the shader set of the texture utility. It owns the one effect every screen pass draws with
// (made from the container embedded in the library) and resolves, once per effect creation, the handle of
// every parameter and of every technique a pass may select. Passes index the tables by sample count, texture
// count, encoding pair, depth-cast type and flags; a handle of 0 means the shader is absent or the device
// cannot run it.
#pragma once

#include "gpu/GPUEffect.h"

namespace PPFX {

// The encoding pair of a pass: how the source is decoded and the result encoded (see pfx/shaders/encodings.psi).
enum EFX_FORMAT : int32_t {
    // Negative, so FXFMT_IsFormat rejects it and it never indexes an FXHANDLE_FXFMT table.
    FXFMT_ALPHA = -2, // the alpha-only one-texture family
    FXFMT_RGB_RGB = 0,
    // Same value as FXFMT_RGB_RGB, so a default pass reads the identity slot of each table.
    FXFMT_DEFAULT = 0,
    FXFMT_REINHARDRGB_RGB = 1,
    FXFMT_REINHARDRGB_RGBFAST = 2,
    FXFMT_RGB_REINHARDRGB = 3,
    FXFMT_REINHARDRGBLUM_RGB = 4,
    FXFMT_REINHARDRGBLUM_RGBFAST = 5,
    FXFMT_RGB_REINHARDRGBLUM = 6,
    FXFMT_LOGRGB_RGB = 7,
    FXFMT_LOGRGB_RGBFAST = 8,
    FXFMT_RGB_LOGRGB = 9,
    FXFMT_LOGRGBLUM_RGB = 10,
    FXFMT_LOGRGBLUM_RGBFAST = 11,
    FXFMT_RGB_LOGRGBLUM = 12,
    FXFMT_RGBALUM_RGB = 13,
    FXFMT_RGBALUM_RGBFAST = 14,
    FXFMT_RGB_RGBALUM = 15,
    FXFMT_REINHARDRGB_REINHARDRGB = 16,
    FXFMT_REINHARDRGBLUM_REINHARDRGBLUM = 17,
    FXFMT_LOGRGB_LOGRGB = 18,
    FXFMT_LOGRGBLUM_LOGRGBLUM = 19,
    FXFMT_RGBALUM_RGBALUM = 20,
    // Count of encoding pairs and the length of every FXHANDLE_FXFMT row; a new pair raises it,
    // and every _FXFMT table grows by one handle per row.
    FXFMT_NUM = 21,
};

// An encoding pair the technique tables index.
inline bool FXFMT_IsFormat(int eFormat)
{
    // True for 0 to 20 only; FXFMT_ALPHA and FXFMT_NUM both fall outside.
    return eFormat >= 0 && eFormat < FXFMT_NUM;
}

// Depth cast types: how a depth texture's texels hold depth.
enum EFX_DEPTHCASTTYPE : int32_t {
    // Below zero, so it cannot index any [FXDCT_NUM] table.
    FXDCT_UNKNOWN = -1,
    FXDCT_RVALUE = 0,
    FXDCT_RGBA8 = 1,
    FXDCT_ARGB8 = 2,
    FXDCT_ABGR8 = 3,
    // Sizes tech_DepthEncode and the cast-type dimension of the depth-of-field tables.
    FXDCT_NUM = 4,
};

// Factor spaces of the depth-of-field factors.
enum EFX_DOFFACTORSPACE : int32_t { DOFFS_DIRECT = 0, DOFFS_USNORM = 1, DOFFS_NUM = 2 };

// Source channels.
enum EFX_SOURCECHANNEL : int32_t { FXSRC_R = 0, FXSRC_G = 1, FXSRC_B = 2, FXSRC_A = 3, FXSRC_NUM = 4 };

// Tone-map flag bits.
enum ETMAPFLAG : uint32_t {
    // Bits combined by OR; the combined value itself is the first index of tech_TonemapHDR.
    TMAP_FLAG_PREMATRIX = 1,
    TMAP_FLAG_DITHER = 2,
    TMAP_FLAG_VIGNETTE = 4,
    TMAP_FLAG_VIGNETTESIM = 8,
    TMAP_FLAG_EXPOSURE = 16,
    TMAP_FLAG_MATRIX = 32,
    TMAP_FLAG_GAMMA = 64,
    // One above the highest combination: PREMATRIX through GAMMA OR together to 127, so 128 rows
    // cover every set of bits. Example: DITHER | GAMMA is 2 + 64 = 66, which selects row 66.
    TMAP_FLAG_NUM = 128,
};

// Second dimension of tech_TonemapHDR; with 128 flag rows that table holds 2048 handles.
constexpr int HDRTMAP_NUM = 16;
constexpr int FX_BRIGHTPASSTYPE_NUM = 4;
constexpr int FX_VIGNETTEMODE_NUM = 3;

typedef TFXHANDLE FXHANDLE;
// One handle per encoding pair; a table declared as FXHANDLE_FXFMT x[n] is indexed x[n][format],
// with format last.
typedef FXHANDLE FXHANDLE_FXFMT[FXFMT_NUM];

struct TEXSHADERHANDLES {
    // Samplers.
    FXHANDLE tex2D_Texture0;
    FXHANDLE tex2D_Texture1;
    // One sampler handle per texture slot, the same count of 16 as the Tn technique tables.
    FXHANDLE atex2D_Texture[16];

    // Parameters.
    FXHANDLE fParam_ScreenSpaceScale;
    FXHANDLE fParam_PerspectiveFactor;
    FXHANDLE fParam_DepthOfFieldConvertDepthFactor;
    FXHANDLE fParam_FocusDistance;
    FXHANDLE fParam_DepthOfFieldFactorScaleOffset;
    FXHANDLE afXY_DepthOfFieldLevelBlendFactor16;
    FXHANDLE fParam_DepthOfFieldLayerMaskThreshold;
    FXHANDLE fParam_DepthOfFieldFactorThreshold;
    FXHANDLE fParam_DepthCastScaleOffset;
    FXHANDLE afUV_TexCoordOffsetV16;
    FXHANDLE afUV_TexCoordOffsetP32;
    FXHANDLE afParam_TexCoordScaler8;
    FXHANDLE afRGBA_Modulate;
    FXHANDLE afRGBA_Offset;
    FXHANDLE fRGBA_Constant;
    FXHANDLE afRGBA_Constant;
    FXHANDLE afUVWQ_TexCoordScaleOffset;
    FXHANDLE vParam_LensDistortion;
    FXHANDLE fParam_VignetteSimulate;
    FXHANDLE fParam_VignettePowerOfCosine;
    FXHANDLE fParam_HDRFormatFactor_LOGRGB;
    FXHANDLE fParam_HDRFormatFactor_RGBALUM;
    FXHANDLE fParam_HDRFormatFactor_REINHARDRGB;
    FXHANDLE fParam_BrightPassRemapFactor;
    FXHANDLE fParam_GammaCorrection;
    FXHANDLE fParam_DitherOffsetScale;
    FXHANDLE fParam_TonemapMaxMappingLuminance;
    FXHANDLE m44_ColorTransformMatrix;
    FXHANDLE m44_PreTonemapColorTransformMatrix;
    FXHANDLE m44_PreTonemapGlareColorTransformMatrix;
    FXHANDLE am44_TransformMatrix;

    // Techniques.
    FXHANDLE_FXFMT tech_MadT1_Sn[32];
    FXHANDLE_FXFMT tech_MadScalarWeightT1_Sn[32];
    FXHANDLE_FXFMT tech_MadAlphaT1_Sn[32];
    FXHANDLE_FXFMT tech_MadT2_Sn[32];
    FXHANDLE_FXFMT tech_MadAlphaColorT2_R_Sn[16];
    FXHANDLE_FXFMT tech_MadAlphaColorT2_G_Sn[16];
    FXHANDLE_FXFMT tech_MadAlphaColorT2_B_Sn[16];
    FXHANDLE_FXFMT tech_MadAlphaColorT2_A_Sn[16];
    // One handle per source channel; this table has no encoding-pair dimension.
    FXHANDLE tech_Alpha[FXSRC_NUM];
    FXHANDLE_FXFMT tech_MadTexCoordTn[16];
    FXHANDLE_FXFMT tech_MadTn[16];
    FXHANDLE_FXFMT tech_MadLumGammaTn[16];
    FXHANDLE_FXFMT tech_MadOffsetTn[16];
    FXHANDLE_FXFMT tech_MadOffsetVignetteTn[16];
    FXHANDLE_FXFMT tech_MaxColorTn[16];
    FXHANDLE_FXFMT tech_MaxColorLumGammaTn[16];
    // Indexed [bright-pass type][vignette mode][format]: 4 x 3 rows of 21 handles.
    FXHANDLE_FXFMT tech_BrightPassT1[FX_BRIGHTPASSTYPE_NUM][FX_VIGNETTEMODE_NUM];
    FXHANDLE_FXFMT tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8;
    FXHANDLE_FXFMT tech_GlareGhost_PointSymmetryT3_S8;
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurredLevels_Tn[8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurredLevels_USNORM_Tn[8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn[8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurredLevelsFrontBlur_USNORM_Tn[8];
    // Two dimensions of 8 filled as a block by GetTechniqueHandles_n_n_FXFMT, whose parameter
    // takes rows of 8.
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n[8][8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeBlurLevelsFrontBlur_USNORM_TSn_n[8][8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n[8][8];
    FXHANDLE_FXFMT tech_DepthOfField_CompositeMaskedBlurLevels_USNORM_TSn_n[8][8];
    FXHANDLE_FXFMT tech_DepthOfField_BackgroundLayerMaskT1_Sn[25];
    FXHANDLE_FXFMT tech_DepthOfField_BackgroundLayerMaskT1_USNORM_Sn[25];
    FXHANDLE tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn[25];
    FXHANDLE tech_DepthOfField_BackgroundLayerMaskMakeColorT1_USNORM_Sn[25];
    // Indexed by cast type first, then factor space. This is the reverse of the T1_Sn table below,
    // so each index order must follow its own declaration.
    FXHANDLE tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[FXDCT_NUM][DOFFS_NUM];
    // Indexed [count][factor space][cast type][format]: 16 x 2 x 4 x 21 = 2688 handles, filled
    // through GetTechniqueHandles_n_DOFFS_FXDCT_FXFMT.
    FXHANDLE_FXFMT tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn[16][DOFFS_NUM][FXDCT_NUM];
    FXHANDLE tech_DepthOfField_NormalizeBackgroundBlurFactor[DOFFS_NUM];
    FXHANDLE tech_DepthOfField_FrontBlurBlendFactor[DOFFS_NUM];
    FXHANDLE tech_DepthEncode[FXDCT_NUM];
    // Indexed [factor space][source channel].
    FXHANDLE tech_DepthFromDofFactor[DOFFS_NUM][FXSRC_NUM];
    FXHANDLE tech_LensDistortion[2];
    FXHANDLE tech_Feedback[2][2];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspectiveT1_Sn[8];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn[8];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn[8];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn[8];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn[8];
    FXHANDLE_FXFMT tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn[8];
    FXHANDLE tech_MotionBlurMakeCameraVelocity[FXSRC_NUM];
    FXHANDLE tech_MotionBlurMakeCameraVelocityFalloff[FXSRC_NUM];
    // Velocity motion blur: [clamp][shader model 3][direction: none, Dir, DirDepth][signed][samples][format].
    FXHANDLE_FXFMT tech_MotionBlurVelocityT2_Sn[2][2][3][2][8];
    // Indexed [flag combination][tone map]; see TMAP_FLAG_NUM for how the row is formed.
    FXHANDLE tech_TonemapHDR[TMAP_FLAG_NUM][HDRTMAP_NUM];
    FXHANDLE tech_UpdateWaterHeight;
    FXHANDLE tech_GenerateNormalMap;
    FXHANDLE tech_ConstantColor;
    FXHANDLE tech_ConstantColorO4[4];
    FXHANDLE tech_AnalyzeIntensity;
};

struct SOLLUNE_API TEXSHADERSET {
    IGPUEffect* m_pEffect; // one reference
    TEXSHADERHANDLES hfx;
    IDirect3DVertexDeclaration9* m_apVertexDecl[4]; // 1, 2, (3), 4 coordinate sets

    // Construction goes through Clear, so a new set starts from the same state as a cleared one.
    TEXSHADERSET() { Clear(); }
    ~TEXSHADERSET();
    // Copying is deleted because the effect reference and the vertex declarations each have a
    // single owner. A copy would hold them without its own reference.
    TEXSHADERSET(const TEXSHADERSET&) = delete;
    TEXSHADERSET& operator=(const TEXSHADERSET&) = delete;

    void Clear();
    HRESULT InitializeDevice(IGPUDevice* pGPUDevice, bool bEffectKept);
    HRESULT UninitializeDevice(bool bKeepEffect);
    HRESULT CreateEffect(IGPUDevice* pGPUDevice);
    HRESULT CreateVertexDeclT1();
    HRESULT CreateVertexDeclT2();
    HRESULT CreateVertexDeclT4();

    // The suffix tables (filled on first use; test support can read them).
    static const char* GetSuffix_FXFMT(int eFormat);
    static const char* GetSuffix_HDRTMAP(int eTonemap);
    static const char* GetSuffix_FXDCT(int eCast);
    static const char* GetSuffix_DOFFS(int eSpace);
    static const char* GetSuffix_TMAPFLAG(int iBit);

private:
    FXHANDLE LookUp(const char* pszName);
    // Fills nSuffixes consecutive entries of pTable, one per suffix, each looked up under the base
    // name with that suffix.
    HRESULT LookUpSuffixed(FXHANDLE* pTable, const char* pszBase, const char* const* apszSuffix, int nSuffixes);
    HRESULT CreateVertexDecl(int iIndex, const D3DVERTEXELEMENT9* pElements);
    HRESULT GetTechniqueHandles_FXFMT(FXHANDLE* pTable, const char* pszBase);
    HRESULT GetTechniqueHandles_n(FXHANDLE* pTable, const char* pszPattern, int nCount);
    HRESULT GetTechniqueHandles_n_FXFMT(FXHANDLE_FXFMT* pTable, const char* pszPattern, int nCount);
    // The pointer-to-row parameter types tie each filler to its tables. Rows of 8 here match the
    // [8][8] depth-of-field tables.
    HRESULT GetTechniqueHandles_n_n_FXFMT(FXHANDLE_FXFMT (*pTable)[8], const char* pszPattern);
    HRESULT GetTechniqueHandles_HDRTMAP(FXHANDLE* pTable, const char* pszName);
    HRESULT GetTechniqueHandles_FXDCT_FXFMT(FXHANDLE_FXFMT* pTable, const char* pszName);
    // Takes DOFFS_NUM rows of [FXDCT_NUM]. The _n_ variant below repeats this for nCount outer
    // entries, which the 16-entry blur-factor table needs.
    HRESULT GetTechniqueHandles_DOFFS_FXDCT_FXFMT(FXHANDLE_FXFMT (*pTable)[FXDCT_NUM], const char* pszName);
    HRESULT GetTechniqueHandles_n_DOFFS_FXDCT_FXFMT(FXHANDLE_FXFMT (*pTable)[DOFFS_NUM][FXDCT_NUM],
                                                    const char* pszPattern, int nCount);
    // Takes rows of HDRTMAP_NUM, one row per flag combination, which is the shape of
    // tech_TonemapHDR.
    HRESULT GetTechniqueHandles_TMAPFLAG_HDRTMAP(FXHANDLE (*pTable)[HDRTMAP_NUM], const char* pszName);
    HRESULT GetParameterArrayHandles(FXHANDLE* pHandles, const char* pszName, int nCount);
};

} // namespace PPFX
