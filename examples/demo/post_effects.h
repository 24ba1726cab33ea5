#ifndef VESK_DEMO_POST_EFFECTS_H
#define VESK_DEMO_POST_EFFECTS_H

// The post effects of the demo's frames, and the place where the post-effect extension attaches.
//
// The frames are meant to go through sollune's post-effect pipeline: a kaPPFXContextExt attached to
// the visual context and configured with a glare and a depth-of-field quality; each frame's scene
// drawing wrapped in its beginPostEffectScene / endPostEffectScene (between the context's beginDraw
// and endDraw), with the shot's perspective, depth of field by f-number and focus, glare shape,
// tone-map exposure, vignette and colour matrix set before. That extension is not part of this build
// yet. Until it is, DemoPostEffects is a pass-through: attach answers false, beginScene and endScene
// do nothing, and a frame stays as the scene drew it (its alpha holding the depth-of-field factor the
// pipeline will read). The demo says so in what it prints; it never claims effects it did not run.
//
// The seam, where the extension goes in: attach (create, setContext, configure), beginScene (the
// shot's parameters, then beginPostEffectScene), endScene (endPostEffectScene, timed), detach (the
// extension let go before the context), and depthFactor (the scale and offset the extension
// reports for the scene-alpha source instead of the placeholder below).

#include "script.h"

namespace Vesk {
namespace Gfx {
class kaVisualContext;
} // namespace Gfx
} // namespace Vesk

namespace Demo {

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

    // Attaches the post effects to the open context for frames of width x height; false when they
    // cannot run (the frames then pass through unchanged).
    bool attach(Vesk::Gfx::kaVisualContext* context, int width, int height);
    bool isActive() const { return _active; }
    // One line for the demo's output: which effects run, or why none do.
    const char* describe() const;
    // Before a frame's scene is drawn (after beginDraw): the shot's parameters, then the scene begins.
    void beginScene(const kaDemoShot& shot);
    // After the scene is drawn: the effect chain runs on it (timed).
    void endScene();
    // Seconds spent in the effect chain's end of scene, all frames together.
    double getEndSceneSeconds() const { return _endSceneSeconds; }
    // Lets the post effects go (before the context is released).
    void detach();

    // The depth-of-field factor of the scene for a shot. The scale and offset are those the
    // extension reports for the scene-alpha source once it is attached; until then this placeholder
    // answers the base distance = the shot's focus distance, scale 0.5 and offset 0.5 (0.5 in focus,
    // towards 1 far away, 0 at half the focus distance and nearer).
    DepthFactor depthFactor(const kaDemoShot& shot) const;

private:
    bool _active;
    double _endSceneSeconds;
};

} // namespace Demo

#endif
