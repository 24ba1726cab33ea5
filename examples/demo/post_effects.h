#ifndef VESK_DEMO_POST_EFFECTS_H
#define VESK_DEMO_POST_EFFECTS_H

// The post effects of the demo's frames: sollune's post-effect extension on the visual context.
//
// attach creates a kaPPFXContextExt, attaches it to the open Direct3D 9 context and configures it with
// a glare and a depth-of-field quality. Each frame, after the context's beginDraw, beginScene hands the
// shot's parameters to the extension (perspective, depth of field by f-number and focus, glare shape and
// strength, tone map and exposure, vignette, colour matrix with saturation and hue) and begins the
// post-effect scene: the scene is then drawn into the pipeline's scene buffer, and endScene runs the
// effect chain into the render destination. detach lets the extension go, before the context.
//
// The scene is high dynamic range: attach asks the pipeline for its HDR mode with 16-bit float buffers,
// the scene buffer among them, so that the scene keeps lights far brighter than white (the panel's,
// DemoScene), and the shot's exposure brings the frame to a normal brightness.
//
// The depth of field blurs the foreground too: attach asks for an edge quality with front blur and for the
// depth of field's buffers in 16-bit integers, with which the pipeline stores the factor so that the scene's
// alpha reaches in front of the focus distance. Those buffers hold nothing above white, so the scene is
// drawn at a luminance scale (kSceneLuminanceScale) that keeps its brightest light at white; the extension
// is told the scale, and its tone map and glare take the exposure up by it again.
//
// The scene's alpha carries the depth-of-field factor (the pipeline's source on this device, which has
// no depth texture to read): depthFactor answers the base distance, scale and offset the extension
// reports for it, once the shot's lens is set.

#include "script.h"

#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <string>

namespace Vesk {
class kaPPFXContextExt;
namespace Gfx {
class kaVisualContext;
} // namespace Gfx
} // namespace Vesk

namespace Demo {

// What the demo gives the extension (its test builds the references of the effects from the same values).
// The qualities given to configure: a glare of six levels and a depth of field of three blur levels (whose
// buffer, half the frame's width, is the one the quality itself would give), enough for frames of up to a
// few hundred pixels a side.
constexpr int kGlareQuality = 4;
constexpr int kDepthOfFieldQuality = 3;
// The size of the camera's image plane (metres): with the field of view it gives the focal length, and
// with the shot's f-number the depth of field. A large plate camera's: its shallow depth of field shows
// at the demo's frame sizes.
constexpr float kImagePlaneSize = 0.2f;
// How much the vignette follows the field of view (the extension's own default).
constexpr float kVignetteFovDependence = 0.05f;
// The threshold's remap factor of the glare's bright pass.
constexpr float kGlareRemapFactor = 1.0f;
// The mapping factor given with the tone map.
constexpr float kToneMapMappingFactor = 64.0f;
// The luminance the scene is drawn at, for the post effects: a sixteenth, so that the lamp's bulb, the
// brightest light (16 times white, scene.h), is white in the scene buffer, and a blurred light keeps all
// its brightness in the depth of field's 16-bit integer buffers. A power of two: the scaled scene is
// stored as exactly as the scene itself.
constexpr float kSceneLuminanceScale = 1.0f / 16.0f;
// The buffers of the glare and of the depth of field: half the frame's width (at a quarter the glare's star
// streaks blur into smudges).
constexpr int kGlareBufferDivisor = 2;
constexpr int kDepthOfFieldBufferDivisor = 2;

// The width of a stage's buffer for frames of width x height: the frame's width over the divisor, rounded
// up, never under the 16 pixels a side the glare and the depth of field need (the buffer's height follows
// the frame's shape).
inline unsigned int stageBufferWidth(int width, int height, int divisor)
{
    const int smallest = 16;
    return static_cast<unsigned int>(
        std::max({(width + divisor - 1) / divisor, smallest, (smallest * width + height - 1) / height}));
}

// How the scene turns a view depth into its depth-of-field factor: with the normalized factor
// n = 1 - baseDistance / depth (0 at the base distance, towards 1 far away, negative nearer), the
// factor written into the scene's alpha is n * scale + offset, clamped to 0..1.
struct DepthFactor {
    float baseDistance;
    float scale;
    float offset;
};

class DemoPostEffects {
public:
    DemoPostEffects();
    ~DemoPostEffects();

    // Attaches the post effects to the open context for frames of width x height; false (with the
    // reason in getError) when they cannot run.
    bool attach(Vesk::Gfx::kaVisualContext* context, int width, int height);
    const std::string& getError() const { return _error; }
    bool isActive() const { return _active; }
    // One line for the demo's output: the effects that ran.
    std::string describe() const;
    // Before a frame's scene is drawn (after beginDraw): the shot's parameters, then the scene begins.
    void beginScene(const kaDemoShot& shot);
    // After the scene is drawn: the effect chain runs on it.
    void endScene();
    // Lets the post effects go (before the context is released).
    void detach();

    // The depth-of-field factor of the scene for the shot begun last: the base distance, scale and
    // offset the extension reports for the scene-alpha source (base 1, scale 0 and offset 0, a factor
    // of 0 everywhere, when nothing is attached).
    DepthFactor depthFactor() const;
    // The luminance the scene is drawn at: kSceneLuminanceScale, or 1 when nothing is attached.
    float luminanceScale() const { return _active ? kSceneLuminanceScale : 1.0f; }

private:
    Vesk::kaSmartPointer<Vesk::kaPPFXContextExt> _extension;
    bool _active;
    std::string _error;
    // Which effects ran in some frame (for describe).
    bool _ranDepthOfField, _ranGlare, _ranVignette, _ranColorMatrix;
};

} // namespace Demo

#endif
