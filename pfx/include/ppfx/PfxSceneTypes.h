// Public values of the end of a post-effect scene and of the temporary filters inside one: the flags of the
// scene end, the blend of the final image into its output, and how an aperture filter's size is read.
#ifndef PPFX_PFXSCENETYPES_H
#define PPFX_PFXSCENETYPES_H

#include <cstdint>

namespace PPFX {

// Flags of EndPostEffectScene (other bits are ignored).
enum EPFX_ENDSCENEFLAG : uint32_t {
    PFXENDSCENE_DEVICESTATE = 0x1,    // the device state is captured before the chain and restored after it
    PFXENDSCENE_NOEFFECT = 0x2,       // no effect: only the bound render targets are resolved
    PFXENDSCENE_KEEPSWAPINDEX = 0x10, // the view's swap index stays; auto exposure and focus skip the frame
};

// Blend of the final tone map into its output (Direct3D source and destination blends).
enum EPFX_BLENDMODE : int32_t {
    PFXBM_DISABLE = 0,                  // no blending
    PFXBM_ONE_ONE = 1,                  // one, one
    PFXBM_SRCALPHA_INVSRCALPHA = 0x301, // source alpha, inverse source alpha
    PFXBM_ONE_INVSRCCOLOR = 0x501,      // one, inverse source colour
    PFXBM_ONE_CONSTCOLOR = 0x801,       // one, blend factor
};

// How ApplyApertureFilter reads its size.
enum EPFX_APERTUREFILTERSIZEPARAM : int32_t {
    PFXAFSP_LEVEL_FLOOR = 0,   // aperture filter level, rounded down
    PFXAFSP_LEVEL = 1,         // aperture filter level, fraction kept
    PFXAFSP_COCRATIO_CEIL = 2, // circle of confusion as a fraction of the screen, the level rounded up
    PFXAFSP_COCRATIO = 3,      // the same, fraction of the level kept
};

// Flags of the temporary filters.
enum EPFX_TEMPORARYFILTERFLAG : uint32_t {
    PFXTF_DEVICESTATE = 0x1,           // ApplyApertureFilter: the device state is saved and restored
    PFXTF_ENABLEDEPTHOFFIELD = 0x1000, // ApplyDepthOfFieldFilter: depth of field on for the call
};

} // namespace PPFX

#endif
