#ifndef TESTS_GFX_WIN32DX_CONTEXTPEEK_H
#define TESTS_GFX_WIN32DX_CONTEXTPEEK_H

// Reaches protected steps and fields of the Direct3D context: the draw-time updates that the
// context-state update runs before a draw, the set-up steps, and state the tests arrange directly.

#include "win32DX9/kaDx9VisualContext.h"

namespace Vesk {
namespace Gfx {

struct ContextPeek : kaDx9VisualContext {
    static void runUpdateLightingState(kaDxVisualContext* c) { (c->*(&ContextPeek::updateLightingState))(); }
    static void runUpdateLightState(kaDxVisualContext* c) { (c->*(&ContextPeek::updateLightState))(); }
    static void runUpdateMaterial(kaDxVisualContext* c) { (c->*(&ContextPeek::updateMaterial))(); }
    static void runSetupAll(kaDxVisualContext* c) { (c->*(&ContextPeek::setupAll))(); }
    static void runSetupModes(kaDxVisualContext* c) { (c->*(&ContextPeek::setupModes))(); }
    static void runSetupFog(kaDxVisualContext* c) { (c->*(&ContextPeek::setupFog))(); }
    static void runSetupMaterial(kaDxVisualContext* c) { (c->*(&ContextPeek::setupMaterial))(); }
    static void runUpdateCachedConstants(kaDxVisualContext* c) { (c->*(&ContextPeek::updateCachedConstants))(); }
    static bool emulation(kaDxVisualContext* c) { return (c->*(&ContextPeek::getMaterialVertexColorEmulationState))(); }

    static KA_GFX_TEXTURE_COORD_SOURCE* texCoordSource(kaDxVisualContext* c)
    {
        return c->*(&ContextPeek::_texCoordSource);
    }
    static bool& disableHardwareSphereMapping(kaDxVisualContext* c)
    {
        return c->*(&ContextPeek::_disableHardwareSphereMapping);
    }
    static int& maxActiveLights(kaDxVisualContext* c) { return c->*(&ContextPeek::_maxActiveLights); }
    static int activeLightCount(kaDxVisualContext* c) { return c->*(&ContextPeek::_activeLightCount); }
    static kaIntList* activeLights(kaDxVisualContext* c, int type)
    {
        return (c->*(&ContextPeek::_activeLightLists))[type];
    }
    static InternalLightObj* light(kaDxVisualContext* c, int handle)
    {
        return (c->*(&ContextPeek::_lightList))->getElement(handle);
    }
    static kaInternalLightObjHandlePool* lightPool(kaDxVisualContext* c) { return c->*(&ContextPeek::_lightList); }
    static unsigned int globalVertexColor(kaDxVisualContext* c) { return c->*(&ContextPeek::_globalVertexColor); }
    static float projectionZscale(kaDxVisualContext* c) { return c->*(&ContextPeek::_projectionZscale); }
};

// One vertex of the tests' fixed-function draws: position and normal, no colour.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

// One vertex with a diffuse colour.
struct ColoredVertex {
    float x, y, z;
    DWORD color;
};

} // namespace Gfx
} // namespace Vesk

#endif
