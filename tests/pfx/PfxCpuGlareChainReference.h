// CPU reference of the whole glare stage, built on the pass references of PfxCpuReference.h (sampling, the
// bright pass, float16 storage): from the scene as the glare stage reads it (the HDR scene buffer, decoded
// values) to the glare image the final tone map samples, composed from the definitions of the stage's steps
// (reduction of the scene, bright pass, bloom levels with their blurs, reductions and enlargements, the
// weighted level sum, the enlarged result), never from the product's stage code. Each intermediate image is
// stored as the device stores it: float16 buffers, which keep a written value rounded toward zero. A test
// compiles PfxCpuReference.cpp and PfxCpuGlareChainReference.cpp.
//
// The settings come from what an application sets: the glare quality given to configure, the init record's
// glare fields, the glare shape, the four setGlareParameters values, the scene size and the exposure.
// Covered: the HDR dynamic range mode (init flags 0) with float glare buffers, and the shapes whose
// definition has no star, ghost or afterimage part (PFXGS_BLOOM, the default), or every shape when the init
// record leaves those parts out (no star streaks, no ghost, no afterimage); Supported() says whether a setting
// is covered.
//
//   PfxRef::GlareAppSettings app;             // configure(2, ...), 320 x 180
//   app.glareQuality = 2;
//   app.shape = PFXGS_BLOOM;
//   app.luminanceScale = 6.0f;                // setGlareParameters(6, 0.5, PFXGBP_THRESHOLD_REMAP, 1)
//   app.threshold = 0.5f;
//   app.brightPass = PFXGBP_THRESHOLD_REMAP;
//   const PfxRef::GlareChainSettings s = PfxRef::GlareChainSettingsFor(app);
//   const PfxRef::Image glare = PfxRef::GlareChain(scene, s); // scene: the HDR scene buffer, read back
//   // The final tone map: ToneMap::glareScale = s.toneMapGlareScale (1 with glare, 0 without), the glare
//   // texel of output pixel (x, y) = PfxRef::SampleGlare(glare, x, y, outputWidth, outputHeight).
#pragma once

#include "PfxCpuReference.h"

#include <vector>

namespace PfxRef {

// What the application sets (the defaults are the pipeline's after configure).
struct GlareAppSettings {
    // The effect buffer (the scene the stage reads): the output size, or PFX_INITPARAM's effect size.
    int sceneWidth = 320, sceneHeight = 180;
    int glareQuality = 0; // given to configure (above 7 acts as 7)
    // PFX_INITPARAM glare fields (0: automatic).
    unsigned glareBaseWidth = 0;
    float glareBufferScale = 0.0f;
    unsigned glareBufferWidth = 0;
    unsigned glareLevels = 0;
    float glareUpsampleWeight = 0.75f;
    unsigned glareUpsampleMaxWidth = 0;
    float aspectRatio = 0.0f;         // 0: scene width / height
    unsigned glareStarMaxStreaks = 8; // 0: no star textures
    bool glareGhost = true, glareAfterimage = true;
    // setGlareShape and setGlareParameters (EPFX_GLARESHAPE, EPFX_GLAREBRIGHTPASS values).
    int shape = 1;
    float luminanceScale = 1.0f, threshold = 0.0f;
    int brightPass = 1;
    float remapFactor = 1.0f;
    // setTonemapExposure and the scene luminance scale: the stage's luminance is their quotient.
    float tonemapExposure = 1.0f, sceneLuminanceScale = 1.0f;
    // setVignetteParameters (intensity 0: off) and the tangent of half the vertical field of view of
    // setRenderScenePerspective (0 or less: tan 22.5 degrees).
    float vignetteIntensity = 0.0f, vignetteFovDependence = 0.05f, tanHalfFov = 0.0f;
    // The pipeline's glare tuning (SetGlareMaxMappingLuminance, SetGlareMappingFactor, SetBloomLevelScale,
    // SetBloomScale).
    float maxMappingLuminance = 0.0f, mappingFactor = 1.0f, bloomLevelScale = 1.0f, bloomScale = 1.0f;
};

// The glare shape's values the stage reads (the preset table's row).
struct GlareShapeValues {
    float glareLuminance = 0.0f, bloomLuminance = 0.0f, bloomChromatic = 0.0f;
    int bloomChromaticLevel = 4;
    float ghostLuminance = 0.0f, starLuminance = 0.0f, afterimageDuration = 0.0f, afterimageLuminance = 0.0f;
};
GlareShapeValues GlareShape(int shape);

// One bloom level: its buffer size, the blur radius in its texels, and the enlarged copy the composition
// reads (the last reduced levels and those at most a sixteenth of the scene's width).
struct GlareLevel {
    int width = 0, height = 0;
    float radius = 0.0f;
    bool reduced = false, enlarged = false;
};

// Everything the chain needs, resolved as the pipeline resolves it.
struct GlareChainSettings {
    bool enabled = false;                         // the glare runs this frame
    int sceneWidth = 0, sceneHeight = 0;          // the scene texture the stage reads
    std::vector<int> resizeWidths, resizeHeights; // the reduction steps before the bright pass
    int width = 0, height = 0;                    // the glare buffers
    int fullSizeLevels = 2;
    std::vector<GlareLevel> levels; // the active bloom levels
    float upsampleBlend = 0.0f;     // above 0: the result is enlarged to upsampleWidth x upsampleHeight
    int upsampleWidth = 0, upsampleHeight = 0;
    // Frame values.
    float luminance = 1.0f; // the stage's luminance (the effective tone-map exposure)
    float intensity = 1.0f; // glare luminance scale / mapping factor B
    float threshold = 0.0f;
    int brightPassKind = 0; // the bright pass kind after its reductions (0 to 3)
    float remapFactor = 1.0f;
    float maxMappingLuminance = 64.0f; // M of the glare buffers
    GlareShapeValues shapeValues;
    bool starTextures = true, ghostTextures = true, afterimageTextures = true; // made at configure
    float bloomLevelScale = 1.0f, bloomScale = 1.0f, bloomGain = 1.0f, bloomFilterWeight = 0.01f;
    bool vignette = false;
    float vignetteRect[4] = {0, 0, 0, 0}; // left, top, right, bottom of the vignette coordinates
    float toneMapGlareScale = 0.0f;       // the final tone map's glare factor: 1 with glare, else 0
    Target storage = TARGET_FLOAT16;      // how every glare buffer stores its texels
};

GlareChainSettings GlareChainSettingsFor(const GlareAppSettings& app);
// True when the chain below covers the settings (the stage runs no star, ghost or afterimage part).
bool Supported(const GlareChainSettings& s);

// The intermediate images, for diagnostics and for tests that read the device's buffers.
struct GlareChainStages {
    std::vector<Image> reduced;  // the reduction steps
    Image source;                // the bright pass (glare size)
    std::vector<Image> levels;   // each level's blurred result
    std::vector<Image> enlarged; // each level's enlarged copy (empty where the level has none)
    Image result;                // the composed glare (glare size)
    Image upsampled;             // the enlarged result (when upsampleBlend > 0)
};

// The glare image the final tone map samples: the enlarged result when upsampleBlend > 0, else the result;
// rgb plain (not re-encoded), float16-quantised. An empty image when the glare does not run.
Image GlareChain(const Image& scene, const GlareChainSettings& s, GlareChainStages* stages = nullptr);

// The glare texel the final tone map reads for output pixel (x, y) of an output of w x h (bilinear, clamped,
// over the whole glare image); black without a glare image.
Color SampleGlare(const Image& glare, int x, int y, int w, int h);

} // namespace PfxRef
