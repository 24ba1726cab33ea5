// Public values of the post-effect pipeline's operations: effect views, colour-matrix types, multisample
// modes, resample filters, the lens distortion's field-of-view base, glare shapes, the parts of a tone map and
// the delay unit of the automatic adjustments.
#ifndef PPFX_PFXPOSTEFFECTTYPES_H
#define PPFX_PFXPOSTEFFECTTYPES_H

#include <cstdint>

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
