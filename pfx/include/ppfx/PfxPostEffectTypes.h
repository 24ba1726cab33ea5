// Public values of the post-effect pipeline's operations: effect views, colour-matrix types, multisample
// modes and resample filters.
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

} // namespace PPFX

#endif
