// CPU reference of the whole depth-of-field stage, built on PfxCpuReference.h, PfxCpuFilterReference.h and
// PfxCpuDofReference.h: from the scene as the stage reads it (colour, and the blur factor the application wrote
// into alpha) to the scene after the stage, as the next stage reads it (same size, stored in the HDR scene
// buffer's format). The pipeline's HDR mode is assumed: the stage reads the scene as stored. Everything is
// derived from what an application sets, through the definitions: the quality preset's buffer size, level
// table, aperture shape and edge quality; the thin lens (focal length from the field of view and the image
// plane, blur at infinity, the stored form of the factor in an integer scene); the level sizes and blend
// factors; the level counts; the reduction into the level sources, the aperture filter of each level, the
// front-blur weight, the masked background layers and the composite. No product code is called.
//
//   PfxRef::DofApplication app;                        // what the application sets
//   app.quality = 2;                                   // the depth-of-field quality given to configure
//   app.sceneWidth = 320, app.sceneHeight = 180;
//   app.nearPlane = 1.0f, app.farPlane = 40.0f, app.fieldOfView = 0.9f;
//   app.focusDistance = 6.5f, app.aperture = 1.4f, app.apertureType = 0;   // f-number 1.4
//   app.sceneTarget = ..., app.hdrTarget = ..., app.levelTarget = ...;      // the buffers' storage
//   app.halfTowardZero = PfxTest::DeviceStoresHalfTowardZero(device);     // PfxSurfaceReadBack.h
//   const PfxRef::DofSettings s = PfxRef::DofSettingsFor(app);
//   scene.at(x, y).a = PfxRef::DofSceneAlpha(s, distance);   // the factor the application writes
//   PfxRef::Quantize(scene, s.sceneTarget);                  // as stored in the scene buffer
//   const PfxRef::Image after = PfxRef::DepthOfFieldChain(scene, s);
//   EXPECT_TRUE(PfxRef::Compare(readBack, after, s.resultTarget, &report));
//
// The settings can be changed after DofSettingsFor (a wrong focus, another level count) to build a chain that
// must not match; DofReduce, DofApertureFilter and DofChainLevels expose the steps for a closer look.
#pragma once

#include "PfxCpuDofReference.h"
#include "PfxCpuReference.h"

#include <string>
#include <vector>

namespace PfxRef {

// What an application sets for the depth of field.
struct DofApplication {
    int quality = 0;                         // the depth-of-field quality given to configure (0 to 12)
    int sceneWidth = 320, sceneHeight = 180; // the effect buffer (the scene as the stage reads it)
    float nearPlane = 1.0f, farPlane = 1000.0f;
    float fieldOfView = 0.0f; // full vertical angle in radians; 0 or less: 45 degrees
    float focusDistance = 0.0f;
    float aperture = 0.02897f; // an f-number or a diameter, as apertureType says
    int apertureType = 1;      // 0: f-number (setDepthOfFieldByFnumber), 1: diameter
    float imagePlaneSize = 0.024f;
    // Storage of the scene buffer the application draws into (its alpha holds the factor), of the buffer the
    // stage reads and writes (the HDR scene buffer), and of the stage's level textures.
    Target sceneTarget = TARGET_UNORM8;
    Target hdrTarget = TARGET_FLOAT16;
    Target levelTarget = TARGET_FLOAT16;
    // How the device stores a float16: to the nearest (false) or cut towards zero (true, as a software
    // rasteriser may); a stored factor decoded from an integer scene amplifies the difference.
    bool halfTowardZero = false;
    // Format of the factor in the scene's alpha: 2 the effect factor (normalised factor x scale + offset, as
    // getDepthOfFieldFactorScaleOffset reports them; the default with the factor in the scene's alpha), 1 the
    // normalised factor 1 - focus / distance.
    int factorFormat = 2;
};

// One aperture filter level.
struct DofChainLevel {
    int width = 0, height = 0; // the level's source
    int shape = 0;             // 0 disc, 1 Gaussian
    int taps = 0;              // 3, 5, 9 or 17 for a disc; 2, 3, 5 or 9 for a Gaussian
    float diameter = 0.0f;     // filter diameter in level pixels
    // A small level's result is brought to twice its size with a blur of this extra diameter (0: the result
    // has the level's size).
    float resultBlur = 0.0f;
    int resultWidth = 0, resultHeight = 0;
    DofPair blend, frontBlend; // weight of a stored factor towards this level (scaled by the blur at infinity)
};

struct DofSettings {
    int width = 0, height = 0;             // the scene, source and result of the stage
    int bufferWidth = 0, bufferHeight = 0; // the stage's level-0 size
    // The steps by which the scene is first halved towards level 0 (each taken when narrower than the last).
    struct Size {
        int width, height;
    };
    std::vector<Size> resizeSteps;
    int edgeQuality = 0; // 0 (none), 2 (front blur) or 6 (front blur over masked background layers)
    std::vector<DofChainLevel> levels;
    int backLevels = 0, frontLevels = 0;
    // The lens: focal length, f-number, aperture diameter, blur at infinity as a fraction of the frame height.
    float focalLength = 0.0f, fnumber = 0.0f, diameter = 0.0f, infRatio = 0.0f;
    bool lensValid = false;
    int quantizationBits = 0;
    DofStore store; // stored form of a factor (a = 1 when not quantised)
    // The factor's scale and offset the pipeline reports (a, 1 - a), and the focus distance (base distance).
    float factorScale = 1.0f, factorOffset = 0.0f, focusDistance = 0.0f;
    int factorFormat = 2;
    Target sceneTarget = TARGET_UNORM8, hdrTarget = TARGET_FLOAT16, levelTarget = TARGET_FLOAT16;
    Target resultTarget = TARGET_FLOAT16; // storage of the stage's result (the buffer the next stage reads)
    bool halfTowardZero = false;
    bool supported = true; // false: the quality takes a path this reference does not build (see `why`)
    std::string why;
};

DofSettings DofSettingsFor(const DofApplication& app);

// The alpha the application writes for a point at a view distance (in the settings' factor format).
float DofSceneAlpha(const DofSettings& s, float distance);

// The stage: `scene` as the stage reads it (width x height; alpha the factor as written). The result is
// quantised to s.resultTarget.
Image DepthOfFieldChain(const Image& scene, const DofSettings& s);

// The steps. The reduction of an image to w x h as the stage's resample pass does it (a box over each pixel's
// footprint, bilinear taps two texels apart, black outside); the aperture filter of a level on its source (mirror
// addressing, at the level's size); every level's source and result as the chain makes them (the result at its
// own size, quantised to s.levelTarget).
Image DofReduce(const Image& src, int w, int h);
// An image as stored in a target of the settings' device.
void DofQuantize(Image& image, Target target, const DofSettings& s);
Image DofApertureFilter(const Image& src, const DofChainLevel& level, const DofSettings& s);
struct DofChainLevelImages {
    Image source, weighted, result; // weighted: the source with the front-blur weight in alpha (or empty)
    // With masked background layers (high edge quality), for a back level: the layer behind it, the layer
    // spread over the filter diameter, and its blurred result.
    Image layer, spread, background;
};
std::vector<DofChainLevelImages> DofChainLevels(const Image& scene, const DofSettings& s);

} // namespace PfxRef
