// The demo's post effects: a pass-through until the post-effect extension is built (post_effects.h).
#include "post_effects.h"

namespace Demo {

DemoPostEffects::DemoPostEffects() : _active(false), _endSceneSeconds(0.0) {}

bool DemoPostEffects::attach(Vesk::Gfx::kaVisualContext*, int, int)
{
    // The extension attaches here once it exists; until then the frames pass through.
    _active = false;
    return false;
}

const char* DemoPostEffects::describe() const
{
    return _active ? "post effects: depth of field, glare, tone map, vignette, colour matrix"
                   : "post effects: none (the post-effect extension is not built yet); the frames are the scene as "
                     "drawn";
}

void DemoPostEffects::beginScene(const kaDemoShot&) {}

void DemoPostEffects::endScene() {}

void DemoPostEffects::detach()
{
    _active = false;
}

DepthFactor DemoPostEffects::depthFactor(const kaDemoShot& shot) const
{
    return DepthFactor{shot._focusDistance, 0.5f, 0.5f};
}

} // namespace Demo
