#ifndef VESK_DEMO_SCENE_H
#define VESK_DEMO_SCENE_H

// The demo's scene: a textured floor, textured boxes at different distances, an emissive panel and the
// lamp's bulb far brighter than white, one directional light (the sun) and one point light (the lamp),
// seen by the camera of the script's shot.
//
// The scene itself is plain data (sceneObjects, sceneLights and the constants below), so that the
// demo's test can draw the same triangles on the processor. DemoScene puts it on the visual context:
// a vertex and an index array per object, the texture (the PNG file read into an image, made a texture of
// the context), the
// two lights, and per frame the camera's matrices, the lights' colours, each object's material and its
// vertices' depth-of-field factor.
//
// How a frame is lit and coloured (the context's fixed-function vertex lighting):
//   - every object has a diffuse colour (its vertex colours), and an ambient and an emissive colour
//     (its material, set through the context); the sun and the lamp light the vertices with their
//     diffuse colour only (no specular), the lamp attenuated by 1 / (c + l d + q d^2) at distance d;
//     the scene ambient lights the material's ambient colour;
//   - each vertex's alpha is the depth-of-field factor of its view depth (DepthFactor, post_effects.h),
//     written with the diffuse colour;
//   - texture stage 0 modulates the texture by the lit colour and passes the lit alpha through; the
//     emissive panel and bulb have no texture (their lit colour alone);
//   - the scene is drawn at a luminance (1, or the post effects' kSceneLuminanceScale): the lights'
//     colours, the ambient and emissive colours of the materials and the background are scaled by it
//     (the colours the context takes as floats; the scene ambient, which the device takes as bytes, is
//     not);
//   - the lighting clamps a lit colour to 0..1, so an object whose emissive colour (at that luminance)
//     is above white is drawn in n = ceil(its brightest emissive channel) passes, each with a n-th of the
//     emissive colour: the first as any object, the others added to it (blending one to one, its alpha
//     left as the first pass wrote it). Into a 16-bit float buffer the passes sum to the emissive colour
//     itself; into an 8-bit buffer they stop at white. At the post effects' luminance the panel and the
//     bulb are within white: one pass each.

#include "post_effects.h"

#include <kaGfx/kaContextExtensions.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaSmartPointer.h>

#include <string>
#include <vector>

namespace Demo {

struct SceneVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

struct SceneObject {
    std::vector<SceneVertex> vertices;
    std::vector<unsigned short> triangles; // three indices a triangle
    float diffuse[3];
    float ambient[3];
    float emissive[3];
    bool textured;
};

struct SceneLights {
    float sunDirection[3];    // the direction the sunlight travels, normalized
    float lampPosition[3];    // in the world
    float lampAttenuation[3]; // constant, linear, quadratic
    float sceneAmbient[3];
};

// The camera: vertical field of view (degrees), near and far planes (metres); up is +y.
constexpr float kFieldOfViewY = 50.0f;
constexpr float kNearPlane = 0.2f;
constexpr float kFarPlane = 80.0f;
// The colour of what no object covers. It is the clear colour, which reaches the device as bytes, cut
// down: channels of a multiple of 16 (out of 255; a tenth more, so that the cut never takes a byte off)
// are the same colour at the scene's own luminance and at the post effects' sixteenth (post_effects.h).
constexpr float kBackground[3] = {32.1f / 255, 48.1f / 255, 64.1f / 255};
// The emissive colours of the panel and of the lamp's bulb (a cube of kBulbSize metres a side), far above
// white: they glare.
constexpr float kPanelEmissive[3] = {8.0f, 7.7f, 7.0f};
constexpr float kBulbEmissive[3] = {16.0f, 15.0f, 13.0f};
constexpr float kBulbSize = 0.12f;
// The texture's file name, in the demo's data folder.
constexpr const char* kTextureFileName = "tiles.png";

const std::vector<SceneObject>& sceneObjects();
// The passes an object is drawn in at a luminance: its brightest emissive channel at that luminance
// rounded up, at least 1.
int emissivePasses(const SceneObject& object, float luminance = 1.0f);
const SceneLights& sceneLights();

class DemoScene {
public:
    DemoScene();
    ~DemoScene();

    // Makes the arrays, the texture of the texture file and the lights; false with the reason when the
    // texture cannot be loaded.
    bool create(Vesk::Gfx::kaVisualContext* context, const std::string& texturePath, std::string& error);
    // Clears and draws one frame of the shot into the current render destination (width x height), at
    // the luminance given.
    void draw(const kaDemoShot& shot, const DepthFactor& factor, int width, int height, float luminance = 1.0f);
    // Gives back the arrays, the texture and the lights.
    void destroy();

private:
    struct Drawable {
        Vesk::kaSmartPointer<Vesk::Gfx::kaVertexArray> vertices;
        Vesk::kaSmartPointer<Vesk::Gfx::kaIndexArray> indices;
    };

    Vesk::Gfx::kaVisualContext* _context;
    std::vector<Drawable> _drawables;
    Vesk::kaSmartPointer<Vesk::Gfx::kaMultiTextureExt> _stages;
    int _sun;
    int _lamp;
    int _texture; // the handle of the texture
};

} // namespace Demo

#endif
