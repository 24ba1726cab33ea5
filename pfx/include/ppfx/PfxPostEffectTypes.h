// Public values of the post-effect pipeline's operations: effect views, colour-matrix types, multisample
// modes, resample filters, the lens distortion's field-of-view base, glare shapes, the parts of a tone map and
// the delay unit of the automatic adjustments.
#ifndef PPFX_PFXPOSTEFFECTTYPES_H
#define PPFX_PFXPOSTEFFECTTYPES_H

#include <cstdint>
#include <cstring>

namespace PPFX {

// View index of the per-view operations: 0 .. number of effect views - 1, or one of these.
enum EPFX_VIEW : int32_t {
    PFXVIEW_CURRENT = -1,     // the active view
    PFXVIEW_ALL = 0x7fffffff, // every view, where an operation accepts it
};

// The four colour matrices of the pipeline.
enum EPFX_MATRIXTYPE : int32_t {
    PFXMTX_ALL = -2,              // InitializeMatrix only: all four
    PFXMTX_COLOR = 0,             // final tone map
    PFXMTX_SCENECOLOR = 1,        // final tone map, after the scene colour matrix
    PFXMTX_FEEDBACK_COLOR = 2,    // feedback pass: colour of the previous frame
    PFXMTX_FEEDBACK_POSITION = 3, // feedback pass: texture position of the previous frame
    PFXMTX_NUM = 4,
};

// Requested multisample use of the scene buffers; the first two equal the buffer modes of the render textures.
enum EPFX_MULTISAMPLEMODE : int32_t {
    PFXMSM_MULTISAMPLE_AUTO = 0, // the multisampled buffer where there is one
    PFXMSM_SINGLESAMPLE = 1,     // the single-sample buffer
    PFXMSM_MULTISAMPLE = 2,
    PFXMSM_PREFER_SINGLESAMPLE = 3,
};

// Filter of the final tone map's resampling.
enum EPFX_RESAMPLEFILTER : int32_t {
    PFXRSF_AUTO = -1,
    PFXRSF_LINEAR = 0,
    PFXRSF_CONVOLUTION = 1,
};

// The field of view of the scene that the lens distortion is fitted to: the image axis whose extent is 1.
enum EPFX_DISTORTIONFOVBASE : int32_t {
    PFXDISTFOV_VERTICAL = 0,
    PFXDISTFOV_HORIZONTAL = 1,
    PFXDISTFOV_DIAGONAL = 2,
};

// Glare shapes: the index of a glare preset in the glare library.
enum EPFX_GLARESHAPE : int32_t {
    PFXGS_USERDEFINED = -1, // the glare definition the application gives
    PFXGS_DISABLE = 0,
    PFXGS_BLOOM = 1,
    PFXGS_LENSFLARE = 2,
    PFXGS_STANDARD = 3,
    PFXGS_CHEAPLENSCAMERA = 4,
    PFXGS_AFTERIMAGE = 5,
    PFXGS_CROSSSCREENFILTER = 6,
    PFXGS_SPECTRALCROSSFILTER = 7,
    PFXGS_SNOWCROSSFILTER = 8,
    PFXGS_SPECTRALSNOWCROSS = 9,
    PFXGS_SUNNYCROSSFILTER = 10,
    PFXGS_SPECTRALSUNNYCROSS = 11,
    PFXGS_HORIZONTALSTREAK = 12,
    PFXGS_VERTICALSTREAK = 13,
    PFXGS_NUM = 14,
};

// Tone maps: bits 0-15 the LDR tone map, bits 16-31 the HDR remap; -1 chooses by the dynamic range mode.
enum EPFX_TONEMAP : int32_t {
    PFXTM_AUTO = -1,
    PFXTM_LINEAR = 0,
    PFXTM_LINEARSAT = 1,
    PFXTM_SENSITOMETRIC = 2,
    PFXTM_REINHARD = 3,
    PFXTM_REINHARDLUM = 4,
    PFXTM_LOG = 5,
    PFXTM_LOGLUM = 6,
    PFXTM_REMAP_REINHARD_LINEAR = 0x30000,
    PFXTM_REMAP_REINHARD_LINEARSAT = 0x30001,
    PFXTM_REMAP_REINHARD_SENSITOMETRIC = 0x30002,
    PFXTM_REMAP_REINHARD = 0x30003,
    PFXTM_REMAP_REINHARD_REINHARDLUM = 0x30004,
    PFXTM_REMAP_REINHARD_LOG = 0x30005,
    PFXTM_REMAP_REINHARD_LOGLUM = 0x30006,
    PFXTM_LDR_REMAP_REINHARD = 0x30008,
    PFXTM_REMAP_REINHARDLUM = 0x40004,
    PFXTM_LDR_REMAP_REINHARDLUM = 0x40008,
    PFXTM_REMAP_LOG = 0x50005,
    PFXTM_LDR_REMAP_LOG = 0x50008,
    PFXTM_REMAP_LOGLUM = 0x60006,
    PFXTM_LDR_REMAP_LOGLUM = 0x60008,
    PFXTM_REMAP_ALPHALUM_LINEAR = 0x70000,
    PFXTM_REMAP_ALPHALUM_SENSITOMETRIC = 0x70002,
    PFXTM_REMAP_ALPHALUM_REINHARD = 0x70003,
    PFXTM_REMAP_ALPHALUM_REINHARDLUM = 0x70004,
    PFXTM_REMAP_ALPHALUM_LOG = 0x70005,
    PFXTM_REMAP_ALPHALUM_LOGLUM = 0x70006,
    PFXTM_REMAP_ALPHALUM = 0x70007,
    PFXTM_LDR_REMAP_ALPHALUM = 0x70008,
};

// Bright pass of the glare source.
enum EPFX_GLAREBRIGHTPASS : int32_t {
    PFXGBP_THRESHOLD = 0,       // plain luminance threshold
    PFXGBP_THRESHOLD_REMAP = 1, // threshold with the luminance remapped by the glare remap factor
    PFXGBP_NUM = 2,
};

// Encodings of a depth factor.
enum EPFX_DEPTHFACTORFORMAT : int32_t {
    PFXDFFMT_UNKNOWN = -1,
    PFXDFFMT_DEPTHVALUE = 0,             // hardware depth value z
    PFXDFFMT_EFFECTFACTOR = 1,           // 1 - base distance / view distance
    PFXDFFMT_EFFECTFACTOR_OPTIMIZED = 2, // the effect factor times scale plus offset
    PFXDFFMT_NUM = 3,
    PFXDFFMT_AUTO = 4,    // SetDepthFactorSource only: chosen from the source
    PFXDFFMT_CURRENT = 5, // GetDepthConversionFactor's source only: the format in use
};

// Where the depth factor of the depth-based effects comes from.
enum EPFX_DEPTHFACTORSOURCE : int32_t {
    PFXDFSRC_R = 0,
    PFXDFSRC_G = 1,
    PFXDFSRC_B = 2,
    PFXDFSRC_A = 3,
    PFXDFSRC_DEPTHTEXTURE = 8,
    PFXDFSRC_AUTO = 9,
};

// How the lens aperture value is read.
enum EPFX_APERTUREPARAM : int32_t {
    PFXAPP_FNUMBER = 0,
    PFXAPP_DIAMETER = 1,
    PFXAPP_FNUMBER_ADAPTIVE = 2,
    PFXAPP_DIAMETER_ADAPTIVE = 3,
    PFXAPP_NUM = 4,
};

// Edge quality of the depth of field (0 and 4 are accepted with a warning).
enum EPFX_DOFEDGEQUALITY : int32_t {
    PFXDOFEDGE_AUTO = -1,
    PFXDOFEDGE_LOW = 1,
    PFXDOFEDGE_MEDIUM = 2,
    PFXDOFEDGE_HIGH = 3,
    PFXDOFEDGE_NUM = 5,
};

// Aperture shape of the depth-of-field filter (1..4: the further shapes of the stage).
enum EPFX_APERTURESHAPE : int32_t {
    PFXAPS_DISC = 0,
    PFXAPS_NUM = 5,
};

// Down-sample filter of the render textures; -1 leaves the choice to them.
enum EPFX_DOWNSAMPLEFILTER : int32_t {
    PFXDSF_AUTO = -1,
};

// The dynamic range the glare threshold and the down-sampling work in.
enum EPFX_DYNAMICRANGESPACE : int32_t {
    PFXDRS_AUTO = -1,
    PFXDRS_HDR_PRETONEMAP = 0,
    PFXDRS_LDR_POSTTONEMAP = 1,
};

enum EPFX_MOTIONBLURMODE : int32_t {
    PFXMB_CAMERA_ROTATION_UNIFORM = 0,
    PFXMB_CAMERA_ROTATION_PERSPECTIVE = 1,
    PFXMB_VELOCITYBASE = 2,
};

// How the aperture's rotation follows the focal length.
enum EPFX_DIAPHRAGMROTATE : int32_t {
    PFXDIAROT_INV_FOCALLENGTH = 0,
    PFXDIAROT_LOG_FOCALLENGTH = 1,
    PFXDIAROT_LINEAR_FOCALLENGTH = 2,
    PFXDIAROT_ANGLE_DIRECT = 3,
};

// Resolve flags: the same values as the render textures' own.
enum EPFX_RESOLVEINDEXFLAG : uint32_t {
    PFXRESOLVEID_COLOR0 = 0x1,
    PFXRESOLVEID_COLOR1 = 0x2,
    PFXRESOLVEID_COLOR2 = 0x4,
    PFXRESOLVEID_COLOR3 = 0x8,
    PFXRESOLVEID_COLOR_ALL = 0xF,
    PFXRESOLVEID_DEPTHSTENCIL = 0x10,
    PFXRESOLVEID_ALL = 0x1F,
};

// Default tone-map mapping factor and vignette field-of-view dependence.
constexpr float PFX_TONEMAP_MAPPINGFACTOR_DEFAULT = 64.0f;
constexpr float PFX_VIGNETTE_FOVDEPENDENCE_DEFAULT = 0.05f;

// A glare shape's definition as the glare library holds it.
struct PFX_GLARESHAPEDEF {
    float m_fGlareLuminance;
    float m_fBloomLuminance;
    float m_fBloomChromatic;
    int32_t m_nBloomChromaticLevel;
    float m_fGhostLuminance;
    float m_fGhostLevelFactor;
    float m_fGhostDistortion;
    bool m_bGhostFromGlareSource;
    float m_fStarLuminance;
    int32_t m_nStarLines;
    float m_fStarStreakLength;
    float m_fStarStreakLengthOdd;
    bool m_bStarRotateWithCamera;
    float m_fStarInclination;
    float m_fStarChromatic;
    bool m_bStarSpectral;
    float m_fAfterimageLuminance;
    float m_fAfterimageDuration;

    PFX_GLARESHAPEDEF() { Clear(); }
    void Clear() { std::memset(this, 0, sizeof(*this)); }
};

// The LDR part of a tone map without a curve of its own.
constexpr int32_t PFXTONEMAPLDR_LDRLINEAR = 8;

// HDR remap parts of a tone map.
enum EPFX_REMAPHDR : int32_t {
    PFXREMAPHDR_DISABLE = 0,
    PFXREMAPHDR_REINHARD = 0x30000,
    PFXREMAPHDR_REINHARDLUM = 0x40000,
    PFXREMAPHDR_LOG = 0x50000,
    PFXREMAPHDR_LOGLUM = 0x60000,
    PFXREMAPHDR_ALPHALUM = 0x70000,
};

// Curve families of either part of a tone map.
enum EPFXMT : int32_t {
    EPFXMT_LINEAR = 0,
    EPFXMT_LINEARSAT = 1,
    EPFXMT_SENSITOMETRIC = 2,
    EPFXMT_REINHARD = 3,
    EPFXMT_REINHARDLUM = 4,
    EPFXMT_LOG = 5,
    EPFXMT_LOGLUM = 6,
    EPFXMT_ALPHALUM = 7,
    EPFXMT_LDRLINEAR = 8,
    EPFXMT_NUM = 9,
};

// Unit of the delay of the automatic exposure and focus.
enum EPFX_AUTOADJUSTDELAYMODE : int32_t {
    PFXAAD_PHYSICALTIME = 0, // seconds
    PFXAAD_FRAMECOUNT = 1,   // frames
};

} // namespace PPFX

#endif
