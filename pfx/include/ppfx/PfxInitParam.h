// The initialisation record of the post-effect pipeline (PFX_INITPARAM), the initialisation flags word and
// the two modes packed into its low byte.
//
// Formats are Direct3D 9 format codes (D3DFORMAT values); 0 means "chosen by the pipeline". Sizes are in
// pixels; 0 means "derived" as each field says.
#ifndef PPFX_PFXINITPARAM_H
#define PPFX_PFXINITPARAM_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxPostEffectTypes.h"

#include <cstdint>

struct IDirect3DDevice9;
struct IDirect3DSurface9;

namespace PPFX {

// The device record of the pipeline's initialisation: the Direct3D 9 device it renders with (not
// referenced) and the surface its result goes to (null: render target 0 at initialisation, or the back
// buffer).
struct PFX_DEVICEPARAM {
    IDirect3DDevice9* m_pD3DDevice;
    IDirect3DSurface9* m_pOutputSurface;
};

// Initialisation flags (the word handed to the pipeline's initialisation beside the record).
enum EPFX_INITFLAG : uint32_t {
    PFXINIT_FIXEDGLAREBASEWIDTH = 0x100,        // glare base width 1280 instead of the effect width
    PFXINIT_RENDERSCENEBLENDING = 0x1000,       // an automatic effect format must blend after the pixel shader
    PFXINIT_SINGLESAMPLEDEPTHBUFFER = 0x2000,   // a multisampled depth buffer gets a single-sample companion
    PFXINIT_UTILIZEDEPTHTEXTURE = 0x10000,      // read the depth-stencil texture where the device can
    PFXINIT_DEPTHFACTORSOURCETEXTURE = 0x20000, // a user depth-factor texture may be set later
    PFXINIT_LENSDISTORTION = 0x40000,           // these four share one value: the four effects become
    PFXINIT_APERTUREAIRYDISC = 0x40000,         // available, with at least one auxiliary effect buffer
    PFXINIT_MOTIONBLUR = 0x40000,
    PFXINIT_GAUSSIANBLUR = 0x40000,
    PFXINIT_EFFECTWORKBUFFERS2 = 0x80000,           // at least two auxiliary effect buffers
    PFXINIT_EFFECTWORKBUFFER3 = 0x100000,           // with 0x40000: one more auxiliary effect buffer
    PFXINIT_MOTIONBLURVELOCITYTEXTURE = 0x200000,   // with 0x40000: internal velocity texture, one more buffer
    PFXINIT_REDUCEDWORKS = 0x400000,                // the chain of reduced work texture pairs
    PFXINIT_FEEDBACK = 0x800000,                    // per-view feedback buffers
    PFXINIT_FEEDBACK_BLENDING = 0x1000000,          // feedback by blending into the previous frame
    PFXINIT_RENDERSCENEANOTHERTEXTURE = 0x10000000, // the render scene always gets a texture of its own
};

// Dynamic range mode: bits 0-3 of the flags word, one of the four values (0 = automatic).
enum EPFX_DYNAMICRANGEMODE : uint32_t {
    PFXDR_HDR = 1,
    PFXDR_LDR_REMAP_EFFECTS = 2,
    PFXDR_LDR_REMAP_GLARE = 4,
    PFXDR_LDR_REMAP_VIABUFFER = 8,
    PFXDR_MASK = 0x0F,
};

// Glare precision: bits 4-6 of the flags word, one of the three values (0 = automatic); bit 7 goes with LOW.
enum EPFX_GLAREPRECISIONMODE : uint32_t {
    PFXGP_HIGH = 0x10,
    PFXGP_PARTIAL = 0x20,
    PFXGP_LOW = 0x40,
    PFXGP_LOW_BLOOMCOMPENSATION = 0x80,
    PFXGP_PRECISION_MASK = 0x70,
};

// One explicit aperture level of the depth of field; (-1, -1) is a level not defined.
struct PFX_APERTURELEVEL {
    int32_t m_bufferSizeShift; // power-of-two reduction of the level's buffer
    int32_t m_apertureLevel;   // aperture level index of the level

    PFX_APERTURELEVEL() : m_bufferSizeShift(-1), m_apertureLevel(-1) {}
    void Set(int32_t bufferSizeShift, int32_t apertureLevel)
    {
        m_bufferSizeShift = bufferSizeShift;
        m_apertureLevel = apertureLevel;
    }
};

constexpr int PFX_NUM_APERTURELEVELS = 7;

// The initialisation record: 49 32-bit words (each pair or single bool takes one padded word).
struct SOLLUNE_API PFX_INITPARAM {
    int32_t m_nEffectViews;                 // 1; at least 1
    uint32_t m_eEffectBufferFormat;         // 0: automatic
    uint32_t m_eRenderSceneFormat;          // 0: from the effect buffer format
    uint32_t m_eDepthStencilFormat;         // 0: the device's current one (D24S8 without one)
    uint32_t m_uiEffectBufferWidth;         // 0: the output surface's
    uint32_t m_uiEffectBufferHeight;        // 0: the output surface's
    uint32_t m_uiRenderSceneWidth;          // 0: the effect buffer's
    uint32_t m_uiRenderSceneHeight;         // 0: the effect buffer's
    float m_fAspectRatio;                   // 0 or less: effect width / effect height
    int32_t m_eTonemapResampleFilter;       // EPFX_RESAMPLEFILTER; PFXRSF_AUTO
    int32_t m_iMultisampleCount;            // 1: none, 0: non-maskable, negative: 16; at most 16
    int32_t m_iMultisampleQuality;          // 0; negative: 16; at most 16
    int32_t m_nAuxiliaryRenderSceneBuffers; // 0; 0..16
    int32_t m_nAuxiliaryEffectBuffers;      // 0; raised to what the flags need
    uint32_t m_uiGlareBaseWidth;            // 0: the effect buffer width (1280 with the fixed-width flag)
    float m_fGlareBufferScale;              // 0 or less: the glare quality preset's
    uint32_t m_uiGlareBufferWidth;          // 0: base width x scale
    uint32_t m_uiGlareLevels;               // 0: the glare quality preset's
    uint32_t m_eGlareFormat;                // 0: automatic
    uint32_t m_eGlarePartialFormat;         // 0: automatic under PFXGP_PARTIAL, else none
    float m_fGlareUpsampleWeight;           // 0.75; 0 or less: no upsampled glare result
    uint32_t m_uiGlareUpsampleMaxWidth;     // 0: half the effect buffer width
    bool m_bGlareGhost;                     // true
    bool m_bGlareAfterimage;                // true
    uint32_t m_uiGlareStarMaxStreaks;       // 8; at most 16
    float m_fGlareStarSoftness;             // 0.25
    float m_fDepthOfFieldBufferScale;       // 0 or less: the depth-of-field quality preset's
    uint32_t m_uiDepthOfFieldBufferWidth;   // 0: base width x scale
    uint32_t m_uiDepthOfFieldLevels;        // 0: the preset's; 1..7
    int32_t m_eDepthOfFieldEdgeQuality;     // -1: the preset's
    int32_t m_iApertureLevelGroup;          // -1: the preset's; ignored with explicit levels
    PFX_APERTURELEVEL m_aApertureLevel[PFX_NUM_APERTURELEVELS]; // used when level 0's shift is 0 or more
    uint32_t m_eApertureFilterFormat;                           // 0: the effect buffer format
    int32_t m_eApertureShape;                                   // -1: the preset's
    uint32_t m_uiEdgeBoostMaxWidth;                             // 0: the preset's
    float m_fEdgeBoostWidthRatio;                               // 0 or less: the preset's
    bool m_bDepthOfFieldMaskedBackground;                       // false

    PFX_INITPARAM() { SetDefault(); }
    PFX_INITPARAM(const PFX_INITPARAM& other) = default;
    PFX_INITPARAM& operator=(const PFX_INITPARAM& other) = default;

    // Writes every default (also the public reset of a record that an application reuses).
    void SetDefault();
};

static_assert(sizeof(PFX_APERTURELEVEL) == 8, "two words");
static_assert(sizeof(PFX_INITPARAM) == 49 * 4, "the record is 49 words");

} // namespace PPFX

#endif
