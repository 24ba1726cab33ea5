// The demo's scene: its geometry and lights as data, and their drawing through the visual context.
#include "scene.h"

#include <kaGfx/kaImage.h>
#include <kaGfx/kaVertexFormat.h>

#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

#include <algorithm>
#include <cmath>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace Demo {

namespace {

// Metres of floor or box side one repeat of the texture covers.
constexpr float kTextureRepeat = 2.0f;

// Writes three floats in order, so buildLights also uses it for the lamp's position and
// attenuation, which are not colours.
void setColour(float* to, float r, float g, float b)
{
    to[0] = r;
    to[1] = g;
    to[2] = b;
}

// A flat quad from corner c along edges e1 and e2 (normal e1 x e2), its texture coordinates the edge
// lengths over the repeat, split into cells x cells quads (so that the vertex lighting follows the lamp).
void addQuad(SceneObject& object, const kaVec3f& c, const kaVec3f& e1, const kaVec3f& e2, int cells)
{
    // The normal follows the order of the edges: for a box's front face, e1 = (w, 0, 0) and e2 =
    // (0, h, 0) give (0, 0, w h), pointing along +z.
    kaVec3f normal;
    normal.cross(e1, e2);
    normal.normalize();
    // The texture repeats once per kTextureRepeat metres of edge: the floor's 24 m edge gives u
    // running from 0 to 12.
    const float u = e1.length() / kTextureRepeat;
    const float v = e2.length() / kTextureRepeat;
    // Indices are 16-bit, so all of an object's quads together must stay under 65536 vertices; the
    // floor, with 24 cells, has 625.
    const unsigned short first = static_cast<unsigned short>(object.vertices.size());
    // Lays out (cells + 1) x (cells + 1) vertices row by row, with row j along e2 and column i
    // along e1; two cells give 9 vertices.
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const float s = static_cast<float>(i) / cells;
            const float t = static_cast<float>(j) / cells;
            SceneVertex vertex;
            vertex.position[0] = c.x + e1.x * s + e2.x * t;
            vertex.position[1] = c.y + e1.y * s + e2.y * t;
            vertex.position[2] = c.z + e1.z * s + e2.z * t;
            vertex.normal[0] = normal.x;
            vertex.normal[1] = normal.y;
            vertex.normal[2] = normal.z;
            vertex.uv[0] = u * s;
            vertex.uv[1] = v * t;
            object.vertices.push_back(vertex);
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // Vertex a is at (i, j), b is its right neighbour, d is the one a row further along
            // e2, and e is diagonal to a. With two cells, first 0, and i = j = 1, these are 4, 5,
            // 7 and 8.
            const unsigned short a = static_cast<unsigned short>(first + j * (cells + 1) + i);
            const unsigned short b = static_cast<unsigned short>(a + 1);
            const unsigned short d = static_cast<unsigned short>(a + cells + 1);
            const unsigned short e = static_cast<unsigned short>(d + 1);
            object.triangles.insert(object.triangles.end(), {a, b, e, a, e, d});
        }
    }
}

// A box standing on the floor: centre (x, z), size (w, h, d).
SceneObject makeBox(float x, float z, float w, float h, float d, float r, float g, float b)
{
    // Builds five faces with no bottom, each with its edges ordered so its normal points outward;
    // the back face's (-w, 0, 0) x (0, h, 0) gives (0, 0, -w h).
    SceneObject box;
    const float x0 = x - w / 2, x1 = x + w / 2, z0 = z - d / 2, z1 = z + d / 2;
    addQuad(box, kaVec3f(x0, 0, z1), kaVec3f(w, 0, 0), kaVec3f(0, h, 0), 2);  // front (+z)
    addQuad(box, kaVec3f(x1, 0, z0), kaVec3f(-w, 0, 0), kaVec3f(0, h, 0), 2); // back (-z)
    addQuad(box, kaVec3f(x0, 0, z0), kaVec3f(0, 0, d), kaVec3f(0, h, 0), 2);  // left (-x)
    addQuad(box, kaVec3f(x1, 0, z1), kaVec3f(0, 0, -d), kaVec3f(0, h, 0), 2); // right (+x)
    addQuad(box, kaVec3f(x0, h, z1), kaVec3f(w, 0, 0), kaVec3f(0, 0, -d), 2); // top (+y)
    setColour(box.diffuse, r, g, b);
    setColour(box.ambient, r, g, b);
    setColour(box.emissive, 0, 0, 0);
    box.textured = true;
    return box;
}

// The order of the objects here is the order of create's drawables, and draw pairs the two by
// index.
std::vector<SceneObject> buildScene()
{
    std::vector<SceneObject> objects;
    SceneObject floor;
    // Spans x from -12 to 12 and z from 6 to -24; (24, 0, 0) x (0, 0, -30) points up. Its 24 cells
    // per side let the lamp's vertex lighting vary across it.
    addQuad(floor, kaVec3f(-12, 0, 6), kaVec3f(24, 0, 0), kaVec3f(0, 0, -30), 24);
    setColour(floor.diffuse, 0.9f, 0.9f, 0.88f);
    setColour(floor.ambient, 0.9f, 0.9f, 0.88f);
    setColour(floor.emissive, 0, 0, 0);
    floor.textured = true;
    objects.push_back(floor);
    objects.push_back(makeBox(-1.5f, 2.2f, 0.8f, 0.8f, 0.8f, 0.95f, 0.62f, 0.45f));
    objects.push_back(makeBox(1.4f, -2.0f, 1.2f, 1.6f, 1.2f, 0.5f, 0.75f, 0.95f));
    objects.push_back(makeBox(-2.8f, -7.0f, 1.6f, 2.4f, 1.6f, 0.7f, 0.9f, 0.55f));
    objects.push_back(makeBox(3.6f, -13.0f, 2.5f, 4.0f, 2.5f, 0.92f, 0.85f, 0.6f));
    // The bright panel: facing the camera, lit from within.
    SceneObject panel;
    // The panel has black diffuse and ambient, so only its emissive light shows; one cell is
    // enough because nothing lights it.
    addQuad(panel, kaVec3f(-0.4f, 1.2f, -9.5f), kaVec3f(2.4f, 0, 0), kaVec3f(0, 1.2f, 0), 1);
    setColour(panel.diffuse, 0, 0, 0);
    setColour(panel.ambient, 0, 0, 0);
    setColour(panel.emissive, kPanelEmissive[0], kPanelEmissive[1], kPanelEmissive[2]);
    panel.textured = false;
    objects.push_back(panel);
    // The lamp's bulb: a small cube around the point light, lit from within (the lamp's own light, inside
    // it, leaves its faces dark).
    const SceneLights& lights = sceneLights();
    // The box gets zero diffuse, so its vertex colour is black; its centre in x and z is the
    // lamp's.
    SceneObject bulb =
        makeBox(lights.lampPosition[0], lights.lampPosition[2], kBulbSize, kBulbSize, kBulbSize, 0, 0, 0);
    // makeBox stands the cube on y = 0, so it is raised to run from the lamp's height minus half a
    // side to plus half a side, centring it on the light.
    for (SceneVertex& vertex : bulb.vertices) vertex.position[1] += lights.lampPosition[1] - kBulbSize / 2;
    setColour(bulb.ambient, 0, 0, 0);
    setColour(bulb.emissive, kBulbEmissive[0], kBulbEmissive[1], kBulbEmissive[2]);
    bulb.textured = false;
    objects.push_back(bulb);
    return objects;
}

SceneLights buildLights()
{
    SceneLights lights;
    // Points mostly downward; it is normalized here so that the context receives a unit direction.
    kaVec3f sun(-0.35f, -1.0f, -0.45f);
    sun.normalize();
    lights.sunDirection[0] = sun.x;
    lights.sunDirection[1] = sun.y;
    lights.sunDirection[2] = sun.z;
    setColour(lights.lampPosition, -0.4f, 1.1f, -0.6f);
    // The lamp's three attenuation terms, passed to setLightAttenuation unchanged in create.
    setColour(lights.lampAttenuation, 1.0f, 0.0f, 0.15f);
    setColour(lights.sceneAmbient, 0.16f, 0.18f, 0.24f);
    return lights;
}

// The view matrix of a camera at eye looking at target, up +y (row vectors: p' = p V; the camera
// looks down its -z axis).
kaMatrix44f viewMatrix(const kaVec3f& eye, const kaVec3f& target)
{
    // The target must not lie straight above or below the eye, or forward x (0, 1, 0) has no
    // length and right cannot be normalized.
    kaVec3f forward(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    forward.normalize();
    kaVec3f right;
    right.cross(forward, kaVec3f(0, 1, 0));
    right.normalize();
    kaVec3f up;
    // right and forward are unit length and perpendicular, so up needs no normalizing.
    up.cross(right, forward);
    // The columns are right, up and -forward; the last row moves the eye to the origin. Its third
    // entry is +forward.dot(eye) because the column is -forward.
    return kaMatrix44f(right.x, up.x, -forward.x, 0, right.y, up.y, -forward.y, 0, right.z, up.z, -forward.z, 0,
                       -right.dot(eye), -up.dot(eye), forward.dot(eye), 1);
}

// A perspective projection (row vectors; clip depth -w..w from near to far).
kaMatrix44f projectionMatrix(float aspect)
{
    // f is the cotangent of half the vertical field of view; dividing the degrees by 360 rather
    // than 180 halves the angle.
    const float f = 1.0f / std::tan(kFieldOfViewY * 3.14159265f / 360.0f);
    const float n = kNearPlane;
    const float d = kFarPlane;
    // A point at view z = -n gives clip z = -n with w = n, and one at z = -d gives d with w = d;
    // that maps near to -1 and far to 1 after the divide.
    return kaMatrix44f(f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (d + n) / (n - d), -1, 0, 0, 2 * d * n / (n - d), 0);
}

// The factor of a view depth, as a byte.
unsigned int factorByte(float depth, const DepthFactor& factor)
{
    // A depth at or behind the eye counts as infinitely far. With base 4 and depth 8, the
    // normalized value is 0.5; with scale 0.8 and offset 0.2, the value is 0.6, which gives byte
    // 153.
    const float normalized = depth > 0.0f ? 1.0f - factor.baseDistance / depth : 1.0f;
    const float value = std::min(1.0f, std::max(0.0f, normalized * factor.scale + factor.offset));
    return static_cast<unsigned int>(std::lround(value * 255.0f));
}

unsigned int colourByte(float value)
{
    // Clamps before scaling, so any value above 1 gives 255. A value of 0.5 gives 127.5, which
    // lround takes to 128.
    return static_cast<unsigned int>(std::lround(std::min(1.0f, std::max(0.0f, value)) * 255.0f));
}

} // namespace

const std::vector<SceneObject>& sceneObjects()
{
    // Built once on first use; buildScene itself calls sceneLights, whose static is built then.
    static const std::vector<SceneObject> objects = buildScene();
    return objects;
}

int emissivePasses(const SceneObject& object, float luminance)
{
    // Example: an emissive of 3 at luminance 1 gives 3 passes of 1 each. At luminance 1/16 it
    // gives one pass of 0.1875; no pass's emissive exceeds 1.
    const float brightest = std::max({object.emissive[0], object.emissive[1], object.emissive[2]}) * luminance;
    return std::max(1, static_cast<int>(std::ceil(brightest)));
}

const SceneLights& sceneLights()
{
    static const SceneLights lights = buildLights();
    return lights;
}

// A handle of -1 means none, so destroy deletes only the lights and texture create actually made.
DemoScene::DemoScene() : _context(nullptr), _sun(-1), _lamp(-1), _texture(-1) {}

DemoScene::~DemoScene()
{
    destroy();
}

bool DemoScene::create(kaVisualContext* context, const std::string& texturePath, std::string& error)
{
    // Set first, so that destroy cleans up what a create that fails partway had already made.
    _context = context;
    // The texture: the PNG file read into an image, which becomes the pixels of a texture of the
    // context (repeated across the surfaces, filtered linearly).
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo scene", __FILE__, __LINE__));
    if (!image || !image->load(texturePath.c_str())) {
        error = "cannot load the texture \"" + texturePath + "\"";
        return false;
    }
    _texture = context->createTexture(image->getWidth(), image->getHeight(), image->getPixelFormat(),
                                      KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE);
    // Any of the three steps can fail; the texture handle is kept, and destroy deletes it.
    if (_texture < 0 || !context->setTextureSource(_texture, image.getRaw()) || !context->loadTexture(_texture)) {
        error = "cannot make a texture of \"" + texturePath + "\"";
        return false;
    }
    context->setTextureAddressingMode(_texture, KA_GFX_TEXTURE_WRAP_REPEAT, KA_GFX_TEXTURE_WRAP_REPEAT);
    context->setTextureMinificationFilter(_texture, KA_GFX_TEXTURE_FILTER_LINEAR);
    context->setTextureMagnificationFilter(_texture, KA_GFX_TEXTURE_FILTER_LINEAR);

    // Vertex colours are in the format but stay unset here: draw writes them each frame, because
    // their alpha depends on the camera.
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasNormals(true);
    format.setHasVertexColors(true);
    format.setTextureCoordCount(1);
    for (const SceneObject& object : sceneObjects()) {
        Drawable drawable;
        drawable.vertices.adopt(
            kaVertexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo scene", __FILE__, __LINE__));
        drawable.indices.adopt(
            kaIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo scene", __FILE__, __LINE__));
        if (!drawable.vertices || !drawable.indices) {
            error = "cannot make the scene's arrays";
            return false;
        }
        const unsigned int count = static_cast<unsigned int>(object.vertices.size());
        drawable.vertices->configure(format, count, 0, context);
        for (unsigned int v = 0; v < count; ++v) {
            const SceneVertex& vertex = object.vertices[v];
            drawable.vertices->setPosition(v, kaVec3f(vertex.position[0], vertex.position[1], vertex.position[2]));
            drawable.vertices->setNormal(v, kaVec3f(vertex.normal[0], vertex.normal[1], vertex.normal[2]));
            drawable.vertices->setTextureCoord(0, v, kaVec2f(vertex.uv[0], vertex.uv[1]));
        }
        const unsigned int indexCount = static_cast<unsigned int>(object.triangles.size());
        // 16-bit indices match SceneObject's unsigned short triangles.
        drawable.indices->configure(indexCount, 0, KA_GFX_INDEX_SIZE_16_BIT, context);
        for (unsigned int i = 0; i < indexCount; ++i) drawable.indices->setIndex16(i, object.triangles[i]);
        _drawables.push_back(drawable);
    }

    const SceneLights& lights = sceneLights();
    // Both lights get black ambient and specular, so they add only diffuse light; the ambient term
    // comes from the scene ambient and the material.
    _sun = context->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    _lamp = context->createLight(KA_GFX_LIGHT_TYPE_POINT);
    for (int light : {_sun, _lamp}) {
        context->setLightAmbient(light, kaVec4f(0, 0, 0, 1));
        context->setLightSpecular(light, kaVec4f(0, 0, 0, 1));
        context->setLightState(light, true);
    }
    context->setLightAttenuation(
        _lamp, kaVec3f(lights.lampAttenuation[0], lights.lampAttenuation[1], lights.lampAttenuation[2]));
    context->setSceneAmbient(kaVec4f(lights.sceneAmbient[0], lights.sceneAmbient[1], lights.sceneAmbient[2], 1));
    context->setLightingState(true);
    context->setNormalizeNormalsState(true);
    context->setMaterialSpecularState(false);
    // The diffuse colour (and with it the alpha) comes from the vertices, the rest from the material.
    context->setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_DIFFUSE);

    // Stage 0: the texture times the lit colour; the lit alpha (the depth factor) taken as it is.
    context->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_MODULATE);
    // When the extension cannot be made, create goes on without setting stage 0's alpha and still
    // returns true.
    _stages.adopt(kaMultiTextureExt::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo scene", __FILE__, __LINE__));
    if (_stages) {
        _stages->setContext(context);
        // With a single argument, the diffuse alpha, the texture's alpha never touches the depth
        // factor the vertices carry.
        _stages->setTextureStageType(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA,
                                     kaMultiTextureExt::KA_MULTITEXTURE_STAGE_COMBINE1);
        _stages->setTextureStageArgument(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, 0,
                                         kaMultiTextureExt::KA_MULTITEXTURE_ARGUMENT_DIFFUSE, 0);
    }
    // No culling, so the single-sided floor and panel show from either side whatever their
    // winding.
    context->setCullFaceState(false);
    context->setDepthTestState(true);
    context->setDepthWriteState(true);
    context->setBlendingState(false);
    return true;
}

void DemoScene::draw(const kaDemoShot& shot, const DepthFactor& factor, int width, int height, float luminance)
{
    const float l = luminance;
    kaVisualContext* context = _context;
    const kaVec3f eye(shot._cameraX, shot._cameraY, shot._cameraZ);
    const kaMatrix44f view = viewMatrix(eye, kaVec3f(shot._targetX, shot._targetY, shot._targetZ));
    // Sets the viewport, projection and view every frame, so the frame's size and the shot's
    // camera may change between calls.
    context->setViewport(0, 0, width, height, 0.0f, 1.0f);
    context->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION,
                       projectionMatrix(static_cast<float>(width) / static_cast<float>(height)));
    // The lights are placed by the model-view matrix current when they are set: the view.
    context->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, view);
    const SceneLights& lights = sceneLights();
    context->setLightDirection(_sun, kaVec3f(lights.sunDirection[0], lights.sunDirection[1], lights.sunDirection[2]));
    // Light colours are multiplied by the luminance scale, as the material ambient, emissive and
    // clear colour are below, so the whole scene is drawn at that scale.
    context->setLightDiffuse(_sun, kaVec4f(shot._sunRed * l, shot._sunGreen * l, shot._sunBlue * l, 1));
    context->setLightPosition(_lamp, kaVec3f(lights.lampPosition[0], lights.lampPosition[1], lights.lampPosition[2]));
    context->setLightDiffuse(_lamp, kaVec4f(shot._lampRed * l, shot._lampGreen * l, shot._lampBlue * l, 1));

    // What no object covers is infinitely far: the factor of the far end.
    const float far = std::min(1.0f, std::max(0.0f, factor.scale + factor.offset));
    // The clear's alpha gives the background the far end's factor, so the depth of field treats
    // open sky as infinitely far.
    context->setClearColor(kaVec4f(kBackground[0] * l, kBackground[1] * l, kBackground[2] * l, far));
    context->setClearDepth(1.0f);
    context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);

    const std::vector<SceneObject>& objects = sceneObjects();
    for (size_t o = 0; o < objects.size(); ++o) {
        const SceneObject& object = objects[o];
        Drawable& drawable = _drawables[o];
        // Red goes in the low byte, then green and blue; draw adds the depth factor's byte on top.
        // A diffuse of 0.5 gives 128.
        const unsigned int rgb =
            colourByte(object.diffuse[0]) | colourByte(object.diffuse[1]) << 8 | colourByte(object.diffuse[2]) << 16;
        for (size_t v = 0; v < object.vertices.size(); ++v) {
            kaVec3f position(object.vertices[v].position[0], object.vertices[v].position[1],
                             object.vertices[v].position[2]);
            // Objects are stored in world space and the model-view is the view, so -z of the
            // transformed point is the view depth.
            position.transformPoint(view);
            drawable.vertices->setColor(static_cast<unsigned int>(v), rgb | factorByte(-position.z, factor) << 24);
        }
        // Emissive light is split evenly over the passes, each adding at most 1 per channel.
        const int passes = emissivePasses(object, l);
        context->setMaterialAmbient(kaVec4f(object.ambient[0] * l, object.ambient[1] * l, object.ambient[2] * l, 1));
        context->setMaterialEmissive(kaVec4f(object.emissive[0] * l / passes, object.emissive[1] * l / passes,
                                             object.emissive[2] * l / passes, 1));
        // Switched per object: the untextured panel and bulb draw their colour without the
        // texture.
        context->setTextureStageState(0, object.textured);
        if (object.textured) context->setTexture(_texture, 0);
        context->setVertexArray(drawable.vertices.getRaw());
        context->setIndexArray(drawable.indices.getRaw());
        const int triangles = static_cast<int>(object.triangles.size() / 3);
        context->draw(KA_GFX_DRAW_TRIANGLES, triangles, 0);
        // Each extra pass redraws the whole lit surface, so objects given more than one pass need
        // black diffuse and ambient, as the panel and bulb have; otherwise their lit colour is
        // added again.
        if (passes > 1) {
            // The rest of the light, added onto the first pass where it is in front.
            const KA_GFX_DEPTH_TEST_FUNCTION depthTest = context->getDepthTestFunction();
            context->setBlendingState(true);
            context->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_ONE, KA_GFX_BLENDING_FUNCTION_ONE);
            // Alpha is masked off, so additive passes cannot raise the depth factor the first pass
            // wrote.
            context->setColorMask(true, true, true, false);
            // LEQUAL lets the surface pass against the depth it wrote itself, and blocks it where
            // something nearer lies.
            context->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
            context->setDepthWriteState(false);
            for (int pass = 1; pass < passes; ++pass) context->draw(KA_GFX_DRAW_TRIANGLES, triangles, 0);
            // These restore the opaque state that create set, so the next object's first pass
            // draws as before.
            context->setDepthWriteState(true);
            context->setDepthTestFunction(depthTest);
            context->setColorMask(true, true, true, true);
            context->setBlendingState(false);
        }
    }
    // Unbinds the arrays so the context keeps no pointer to the drawables after the frame.
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
    context->setIndexArray(nullptr);
}

void DemoScene::destroy()
{
    if (!_context) return;
    kaVisualContext* context = _context;
    // Cleared first, so a second call, or the destructor after an explicit destroy, returns at
    // once.
    _context = nullptr;
    // The drawables' arrays were configured with the context, so they are released while it is
    // still alive.
    _drawables.clear();
    if (_stages) _stages->setContext(nullptr);
    _stages = nullptr;
    for (int light : {_sun, _lamp}) {
        if (light >= 0) context->deleteLight(light);
    }
    _sun = _lamp = -1;
    if (_texture >= 0) context->deleteTexture(_texture);
    _texture = -1;
}

} // namespace Demo
