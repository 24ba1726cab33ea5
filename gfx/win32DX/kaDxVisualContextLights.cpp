// kaDxVisualContext: lights, and the named light constants that vertex shaders read.
//
// A light is a record of _lightList addressed by its handle (also its Direct3D light index). Every
// parameter change sends the Direct3D light at once, enabled or not; enabling and disabling send
// LightEnable at once. Enabled lights stand in one list per type: enabling appends, disabling moves
// the last light of the list into the freed place, so the lists stay dense and a light's position
// is its element in the shader arrays. The lighting switch and the device enables under the
// vertex-colour emulation reach the device at draw time (updateLightingState); the light constants
// are rewritten at draw time for the fields each light marked (updateLightState).
//
// Light constants: per light type one vector array per light parameter ("light.point.diffuse", ...)
// and per material product ("light.point.diffusematerial", ...), each with _maxActiveLights
// elements, and three light-model vectors ("lightmodel.sceneambientmaterial", ...). They are made at
// every lighting set-up and detached when the context goes.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/kaDxContextExtensions.h"

#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaVertexArray2.h>

#include <basken/kaArkCore.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The range of a new light: the square root of the largest finite float.
const float gMaxLightRange = std::sqrt(FLT_MAX);

// Indexed by light type: 0 directional, 1 point, 2 spot, the order that createLight's range check
// and the ambient sums in updateLightState use.
const D3DLIGHTTYPE gDX_LIGHT_TYPE[] = {D3DLIGHT_DIRECTIONAL, D3DLIGHT_POINT, D3DLIGHT_SPOT};
// The fields of each light type (light field bits).
const unsigned int dxLightFieldMask[] = {0x17, 0x2F, 0x3F};

// Column of a parameter within a type's row of six names; a name's index is type * 6 + slot, and
// the first three slots also index the material names as type * 3 + slot.
enum LIGHT_SLOT { SLOT_AMBIENT, SLOT_DIFFUSE, SLOT_SPECULAR, SLOT_DIRECTION, SLOT_POSITION, SLOT_ATTENUATION };

// Empty entries mark parameters a type has no constant for: directional lights have no position or
// attenuation, point lights no direction; the 4, 5 and 6 names per type give 15 arrays.
const char* const gLightConstantTexts[18] = {"light.directional.ambient",
                                             "light.directional.diffuse",
                                             "light.directional.specular",
                                             "light.directional.direction",
                                             "",
                                             "",
                                             "light.point.ambient",
                                             "light.point.diffuse",
                                             "light.point.specular",
                                             "",
                                             "light.point.position",
                                             "light.point.attenuation",
                                             "light.spot.ambient",
                                             "light.spot.diffuse",
                                             "light.spot.specular",
                                             "light.spot.direction",
                                             "light.spot.position",
                                             "light.spot.attenuation"};
const char* const gLightMaterialConstantTexts[9] = {
    "light.directional.ambientmaterial", "light.directional.diffusematerial", "light.directional.specularmaterial",
    "light.point.ambientmaterial",       "light.point.diffusematerial",       "light.point.specularmaterial",
    "light.spot.ambientmaterial",        "light.spot.diffusematerial",        "light.spot.specularmaterial"};
const char* const gLightModelConstantTexts[3] = {"lightmodel.sceneambientmaterial", "lightmodel.lightingambient",
                                                 "lightmodel.lightingambientnonspot"};

// The names while lighting is set up (empty before, after and for the empty slots).
kaStringRef gLightConstantNames[18];
kaStringRef gLightMaterialConstantNames[9];
kaStringRef gLightModelConstantNames[3];

// D3DCOLOR_COLORVALUE: each component x 255 truncated toward zero, its low byte (not clamped).
DWORD packColorValue(const kaVec4f& c)
{
    // Examples: 0.5 gives 127.5, truncated to 127; 1.5 gives 382, whose low byte is 126. Alpha
    // takes the top byte, so (0.5, 0, 0, 1) packs to 0xFF7F0000.
    const auto byte = [](float v) { return static_cast<DWORD>(static_cast<int>(v * 255.0f)) & 0xFF; };
    return (byte(c.w) << 24) | (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
}

void initDxLightRecord(InternalLightObj* light, int type)
{
    // Zeroing first leaves the position, and the attenuation terms not set below, at zero.
    std::memset(&light->_dxLight, 0, sizeof(light->_dxLight));
    light->_type = type;
    // -1 means the light is in no active list.
    light->_lightTableIndex = -1;
    light->_dxLight.Type = gDX_LIGHT_TYPE[type];
    light->_dxLight.Diffuse = kaDxColorValue(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    light->_dxLight.Specular = kaDxColorValue(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
    light->_dxLight.Ambient = kaDxColorValue(kaVec4f(0.6f, 0.6f, 0.6f, 0.6f));
    light->_dxLight.Direction.z = 1.0f;
    light->_dxLight.Range = gMaxLightRange;
    light->_dxLight.Attenuation0 = 1.0f;
    light->_dxLight.Theta = 0.0f;
    light->_dxLight.Phi = 3.1415927f;
    light->_position.set(0.0f, 0.0f, 0.0f);
    light->_direction.set(0.0f, 0.0f, 1.0f);
    // All fields of its type are marked, so the first constant update after enabling misses
    // nothing set before.
    light->_dirtyFields = dxLightFieldMask[type];
}

// The element writers of the light constants (light parameters, then material products).
typedef bool (*ElementValue)(const InternalLightObj* light, const InternalMaterial* material, kaVec4f& value);

// One row of gElementWriters: field is the bit tested against a light's _dirtyFields, slot the
// column, product selects the material-product names, and value fills the vector or returns false
// when it has nothing.
struct ElementWriter {
    unsigned int field;
    int slot;
    bool product;
    ElementValue value;
};

bool ambientValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    value = kaDxColorVector(light->_dxLight.Ambient);
    return true;
}
bool diffuseValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    value = kaDxColorVector(light->_dxLight.Diffuse);
    return true;
}
bool specularValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    value = kaDxColorVector(light->_dxLight.Specular);
    return true;
}
bool directionValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    const D3DVECTOR& d = light->_dxLight.Direction;
    // The fourth component carries the full cone angle for spot lights and 0 otherwise, which is
    // why setLightCutoffAngle marks the direction field.
    value.set(d.x, d.y, d.z, light->_type == KA_GFX_LIGHT_TYPE_SPOT ? light->_dxLight.Phi : 0.0f);
    return true;
}
bool positionValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    const D3DVECTOR& p = light->_dxLight.Position;
    value.set(p.x, p.y, p.z, 0.0f);
    return true;
}
bool attenuationValue(const InternalLightObj* light, const InternalMaterial*, kaVec4f& value)
{
    const D3DLIGHT9& l = light->_dxLight;
    // Falloff rides in w, which is why setLightFalloffRate marks the attenuation field.
    value.set(l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Falloff);
    return true;
}
// Light colour x material colour, component by component, with the material's alpha.
kaVec4f product(const D3DCOLORVALUE& lightColor, const D3DCOLORVALUE& materialColor)
{
    return kaVec4f(lightColor.r * materialColor.r, lightColor.g * materialColor.g, lightColor.b * materialColor.b,
                   materialColor.a);
}
bool ambientMaterialValue(const InternalLightObj* light, const InternalMaterial* material, kaVec4f& value)
{
    // With no material the product element keeps its old value.
    if (!material) return false;
    value = product(light->_dxLight.Ambient, material->_dxMaterial.Ambient);
    return true;
}
bool diffuseMaterialValue(const InternalLightObj* light, const InternalMaterial* material, kaVec4f& value)
{
    if (!material) return false;
    value = product(light->_dxLight.Diffuse, material->_dxMaterial.Diffuse);
    return true;
}
bool specularMaterialValue(const InternalLightObj* light, const InternalMaterial* material, kaVec4f& value)
{
    if (!material) return false;
    value = product(light->_dxLight.Specular, material->_dxMaterial.Specular);
    return true;
}

// Rows 0 to 5 are the light parameters (first pass of updateLightState), rows 6 to 8 the products
// (second pass); a product row shares its field bit with the parameter row of the same colour.
const ElementWriter gElementWriters[9] = {
    {InternalLightObj::LIGHT_FIELD_AMBIENT, SLOT_AMBIENT, false, &ambientValue},
    {InternalLightObj::LIGHT_FIELD_DIFFUSE, SLOT_DIFFUSE, false, &diffuseValue},
    {InternalLightObj::LIGHT_FIELD_SPECULAR, SLOT_SPECULAR, false, &specularValue},
    {InternalLightObj::LIGHT_FIELD_DIRECTION, SLOT_DIRECTION, false, &directionValue},
    {InternalLightObj::LIGHT_FIELD_POSITION, SLOT_POSITION, false, &positionValue},
    {InternalLightObj::LIGHT_FIELD_ATTENUATION, SLOT_ATTENUATION, false, &attenuationValue},
    {InternalLightObj::LIGHT_FIELD_AMBIENT, SLOT_AMBIENT, true, &ambientMaterialValue},
    {InternalLightObj::LIGHT_FIELD_DIFFUSE, SLOT_DIFFUSE, true, &diffuseMaterialValue},
    {InternalLightObj::LIGHT_FIELD_SPECULAR, SLOT_SPECULAR, true, &specularMaterialValue}};

} // namespace

// --- Records ---

InternalLightObj* kaDxVisualContext::findLight(int handle) const
{
    // Handles outside the list's capacity or not allocated are reported and give nullptr; every
    // getter and setter below returns early or a default on nullptr.
    if (!_lightList || handle < 0 || handle >= _lightList->getCapacity() || !_lightList->isIndexAllocated(handle)) {
        kaReportError("Invalid handle: 0x%08x", static_cast<unsigned int>(handle));
        return nullptr;
    }
    InternalLightObj* light = _lightList->getElement(handle);
    if (!light) kaReportInternalError(__FILE__, __LINE__, "light");
    return light;
}

// Sends the whole D3DLIGHT9 under its Direct3D index whenever a device exists, whether or not the
// light is enabled.
#define KA_DX_SEND_LIGHT(light) \
    do { \
        if (!((light)->_dxLightIndex >= 0)) kaReportInternalError(__FILE__, __LINE__, "light->_dxLightIndex >= 0"); \
        if (deviceExists_Dx()) \
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetLight(light->_dxLightIndex, &light->_dxLight)", \
                          getDevice(this)->SetLight(static_cast<DWORD>((light)->_dxLightIndex), &(light)->_dxLight)); \
    } while (0)

void kaDxVisualContext::initLighting()
{
    int size = KA_GFX_VC_LIGHT_ARRAY_DEFAULT_SIZE;
    // The registry can override the capacity of the light record list; it is applied only when
    // that list exists.
    kaGetRegistryValue(ArkCore_function()->getRegistry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_LIGHT_ARRAY_SIZE", size,
                       KA_GFX_VC_LIGHT_ARRAY_DEFAULT_SIZE);
    if (_lightList) _lightList->setCapacity(size);
    for (int type = 0; type < NUM_LIGHT_TYPES; ++type) {
        // One list of handles per light type, holding the enabled lights only.
        _activeLightLists[type].adopt(
            kaIntList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    }
}

void kaDxVisualContext::uninitLighting()
{
    // Active lists go first, then the shader constants are detached, then the records.
    for (int type = 0; type < NUM_LIGHT_TYPES; ++type) _activeLightLists[type] = nullptr;
    teardownLightConstants();
    _lightList = nullptr;
}

void kaDxVisualContext::setupLighting()
{
    // The device's light limit sizes the active lists and constant arrays; a non-positive value is
    // replaced by DEFAULT_NUM_LIGHT_OBJECTS.
    _maxActiveLights = getCapability(KA_GFX_CAPABILITY_MAX_LIGHTS);
    if (_maxActiveLights <= 0) {
        kaReportWarning("_maxActiveLights = %d, which is invalid.  Using default value of 8.", _maxActiveLights);
        _maxActiveLights = DEFAULT_NUM_LIGHT_OBJECTS;
    }
    for (int type = 0; type < NUM_LIGHT_TYPES; ++type) {
        kaIntList* list = _activeLightLists[type];
        if (!list) continue;
        // Lights beyond a smaller limit stay enabled; the list keeps them.
        if (list->getCount() > _maxActiveLights)
            KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Too many lights are active.");
        // Capacity equals the limit, the same count as the elements of each constant array.
        list->setCapacity(_maxActiveLights);
    }
    // Re-marks the lighting switch, reapplying the disable extension, for the next draw.
    setLightingState(_lightingEnabled);
    // New constant arrays replace any older ones, so every light is marked below for a full
    // rewrite.
    setupLightConstants();
    setDirtyFlags(DIRTY_LIGHTS | DIRTY_ACTIVE_LIGHT_LIST | DIRTY_LIGHTING_STATE);
    // With lighting off under vertex-colour emulation the device lights are sent disabled, the
    // same rule setLightState applies; otherwise each light's own state is sent.
    const bool sendStates = _lightingEnabled || !getMaterialVertexColorEmulationState();
    for (int index = 0; _lightList && index < _lightList->getCapacity(); ++index) {
        if (!_lightList->isIndexAllocated(index)) continue;
        InternalLightObj* light = _lightList->getElement(index);
        if (!light) {
            kaReportInternalError(__FILE__, __LINE__, "light != NULL");
            continue;
        }
        light->_dirtyFields = dxLightFieldMask[light->_type];
        if (deviceExists_Dx()) {
            if (sendStates)
                kaCheckDXCall(
                    __FILE__, __LINE__, "getDevice(this)->LightEnable(light->_dxLightIndex, light->getState())",
                    getDevice(this)->LightEnable(static_cast<DWORD>(light->_dxLightIndex), light->getState()));
            else
                kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->LightEnable(light->_dxLightIndex, false)",
                              getDevice(this)->LightEnable(static_cast<DWORD>(light->_dxLightIndex), FALSE));
        }
        KA_DX_SEND_LIGHT(light);
    }
    // Resends the ambient render state to the device.
    setSceneAmbient(_sceneAmbient);
}

// --- The lighting switch and the scene ambient ---

void kaDxVisualContext::setLightingState(bool enable)
{
    // The disable extension forces the switch off; the device sees it only in updateLightingState
    // at draw time.
    if (kaDxDisableExt::isDisabled(kaDisableExt::KA_GFX_DISABLE_LIGHTING)) enable = false;
    _lightingEnabled = enable;
    setDirtyFlags(DIRTY_LIGHTING_STATE);
}

bool kaDxVisualContext::getLightingState() const
{
    return _lightingEnabled;
}

void kaDxVisualContext::setSceneAmbient(const kaVec4f& color)
{
    _sceneAmbient = color;
    const DWORD dxColor = packColorValue(color);
    // Unlike the switch, the ambient reaches writeRenderState at once, packed by packColorValue.
    writeRenderState(D3DRS_AMBIENT, dxColor, __FILE__, __LINE__,
                     "getDevice(this)->SetRenderState(D3DRS_AMBIENT, dxColor)");
}

void kaDxVisualContext::getSceneAmbient(kaVec4f& color) const
{
    color = _sceneAmbient;
}

// --- Creation, enables ---

int kaDxVisualContext::createLight(KA_GFX_LIGHT_TYPE type)
{
    // A type outside directional to spot, a missing list or a full list gives -1.
    if (type < KA_GFX_LIGHT_TYPE_DIRECTIONAL || type > KA_GFX_LIGHT_TYPE_SPOT) {
        kaReportError("Invalid light type.");
        return -1;
    }
    if (!_lightList) return -1;
    const int handle = _lightList->getFreeElement();
    if (handle < 0) return -1;
    InternalLightObj* light = _lightList->getElement(handle);
    if (!light) {
        kaReportInternalError(__FILE__, __LINE__, "light");
        return -1;
    }
    initDxLightRecord(light, type);
    // The Direct3D light index is the handle itself, so getLightHandle_Dx returns the handle it is
    // given for any valid light.
    light->_dxLightIndex = handle;
    return handle;
}

void kaDxVisualContext::deleteLight(int handle)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    // Disabling first keeps the active lists and count consistent before the record is freed.
    if (light->getState()) setLightState(handle, false);
    _lightList->freeElement(handle);
}

bool kaDxVisualContext::setLightState(int handle, bool enable)
{
    // An out-of-range handle is only reported here; findLight decides whether the call goes on.
    if (handle < 0 || handle >= MAX_ACTIVE_LIGHTS)
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid light handle (%d).", handle);
    InternalLightObj* light = findLight(handle);
    if (!light) return false;
    // Asking for the current state succeeds without marking anything.
    if (light->getState() == enable) return true;
    setDirtyFlags(DIRTY_ACTIVE_LIGHT_LIST | DIRTY_LIGHTS);
    if (light->_type < KA_GFX_LIGHT_TYPE_DIRECTIONAL || light->_type > KA_GFX_LIGHT_TYPE_SPOT) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid light type.");
        return false;
    }
    kaIntList* list = _activeLightLists[light->_type];
    if (!list) return false;
    if (enable) {
        // The limit counts enabled lights of all types together; at the limit the light stays
        // disabled and false is returned. Example with a limit of 8: seven point lights and one
        // spot light enabled refuse any ninth light.
        if (_activeLightCount >= _maxActiveLights) {
            kaReportDetail("Attempted to enable more lights than are supported by this device (max = %d).",
                           _maxActiveLights);
            return false;
        }
        light->_dirtyFields = dxLightFieldMask[light->_type];
        list->append(handle);
        // The table index is the light's place in its type's list, which is its element in every
        // constant array of that type.
        light->_lightTableIndex = list->getCount() - 1;
        ++_activeLightCount;
        if (_lightList->getElement(list->get(light->_lightTableIndex)) != light)
            kaReportInternalError(
                __FILE__, __LINE__,
                "_lightList->getElement(_activeLightLists[light->_type]->get(light->_lightTableIndex)) == light");
    } else {
        // The last light of the list takes the freed place (and so another element of the shader arrays).
        const int i = light->_lightTableIndex;
        // Example: spot list [4, 7, 9]; disabling handle 4 at place 0 writes 9 there, giving [9,
        // 7, 9], removal of the end gives [9, 7], and light 9 takes table index 0 with all fields
        // marked so its constants move to element 0. Disabling the last light moves it onto itself
        // and then drops it.
        const int lastHandle = list->get(list->getCount() - 1);
        list->set(i, lastHandle);
        InternalLightObj* moved = _lightList->getElement(lastHandle);
        if (moved) {
            moved->_lightTableIndex = i;
            moved->_dirtyFields = dxLightFieldMask[moved->_type];
        }
        list->remove(list->getCount() - 1);
        light->_lightTableIndex = -1;
        --_activeLightCount;
    }
    // Under emulation with lighting off the device enable is left as it is; updateLightingState
    // sets the device enables of active lights.
    if (!(getMaterialVertexColorEmulationState() && !_lightingEnabled) && deviceExists_Dx()) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->LightEnable(light->_dxLightIndex, enable)",
                      getDevice(this)->LightEnable(static_cast<DWORD>(light->_dxLightIndex), enable));
    }
    return true;
}

bool kaDxVisualContext::getLightState(int handle) const
{
    const InternalLightObj* light = findLight(handle);
    return light && light->getState();
}

KA_GFX_LIGHT_TYPE kaDxVisualContext::getLightType(int handle)
{
    const InternalLightObj* light = findLight(handle);
    // An invalid handle also gives directional, so the result alone does not show a failure.
    return light ? static_cast<KA_GFX_LIGHT_TYPE>(light->_type) : KA_GFX_LIGHT_TYPE_DIRECTIONAL;
}

int kaDxVisualContext::getLightHandle_Dx(int handle) const
{
    const InternalLightObj* light = findLight(handle);
    return light ? light->_dxLightIndex : -1;
}

// --- Parameters ---

void kaDxVisualContext::setLightDiffuse(int handle, const kaVec4f& color)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    light->_dxLight.Diffuse = kaDxColorValue(color);
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_DIFFUSE);
    setDirtyFlags(DIRTY_LIGHTS);
    // Each parameter setter follows the same steps: store the Direct3D value, mark the field for
    // updateLightState, mark DIRTY_LIGHTS and send the light now.
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightDiffuse(int handle, kaVec4f& color) const
{
    if (const InternalLightObj* light = findLight(handle)) color = kaDxColorVector(light->_dxLight.Diffuse);
}

void kaDxVisualContext::setLightAmbient(int handle, const kaVec4f& color)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    light->_dxLight.Ambient = kaDxColorValue(color);
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_AMBIENT);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightAmbient(int handle, kaVec4f& color) const
{
    if (const InternalLightObj* light = findLight(handle)) color = kaDxColorVector(light->_dxLight.Ambient);
}

void kaDxVisualContext::setLightSpecular(int handle, const kaVec4f& color)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    light->_dxLight.Specular = kaDxColorValue(color);
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_SPECULAR);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightSpecular(int handle, kaVec4f& color) const
{
    if (const InternalLightObj* light = findLight(handle)) color = kaDxColorVector(light->_dxLight.Specular);
}

void kaDxVisualContext::setLightPosition(int handle, const kaVec3f& position)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    // The untransformed position is kept for getLightPosition.
    light->_position = position;
    // Placed by the model-view matrix current now; a later change of it does not move the light.
    kaVec3f placed = position;
    // Without a model-view matrix the position is sent as given.
    if (const kaMatrix44f* modelView = getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW)) placed.transformPoint(*modelView);
    light->_dxLight.Position.x = placed.x;
    light->_dxLight.Position.y = placed.y;
    light->_dxLight.Position.z = placed.z;
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_POSITION);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightPosition(int handle, kaVec3f& position) const
{
    if (const InternalLightObj* light = findLight(handle)) position = light->_position;
}

void kaDxVisualContext::setLightDirection(int handle, const kaVec3f& direction)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    light->_direction = direction;
    kaVec3f turned = direction;
    // The direction goes through transformVector with the model-view current now;
    // getLightDirection returns the untransformed value.
    if (const kaMatrix44f* modelView = getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW)) turned.transformVector(*modelView);
    light->_dxLight.Direction.x = turned.x;
    light->_dxLight.Direction.y = turned.y;
    light->_dxLight.Direction.z = turned.z;
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_DIRECTION);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_CHECK(deviceExists_Dx());
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightDirection(int handle, kaVec3f& direction) const
{
    if (const InternalLightObj* light = findLight(handle)) direction = light->_direction;
}

void kaDxVisualContext::setLightCutoffAngle(int handle, float degrees)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    // Above 90 degrees there is only a notice; the angle is still used and the cone clamped to pi
    // below. Example: 30 degrees gives phi about 1.0472, read back as 30; 120 degrees gives about
    // 4.19, clamped to pi, read back as 90. A NaN fails the test too and becomes pi.
    if (!(degrees <= 90.0f)) kaReportNotice("Spot light cutoff angle must be <= 90.");
    // The full cone in radians.
    float phi = static_cast<float>(static_cast<long double>(degrees) * 0.01745329238474369L * 2.0L);
    if (!(phi <= 3.1415927410125732f)) phi = 3.1415927f;
    light->_dxLight.Phi = phi;
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_DIRECTION);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

float kaDxVisualContext::getLightCutoffAngle(int handle) const
{
    const InternalLightObj* light = findLight(handle);
    // Halves the cone and converts radians to degrees, the inverse of the setter.
    return light ? light->_dxLight.Phi / 2.0f * 57.2957763671875f : 0.0f;
}

void kaDxVisualContext::setLightFalloffRate(int handle, float rate)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    // Scaled by 64 on the way in and divided on the way out: rate 0.5 is stored as 32 and read
    // back as 0.5.
    light->_dxLight.Falloff = rate * 64.0f;
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_ATTENUATION);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

float kaDxVisualContext::getLightFalloffRate(int handle) const
{
    const InternalLightObj* light = findLight(handle);
    return light ? light->_dxLight.Falloff / 64.0f : 0.0f;
}

void kaDxVisualContext::setLightAttenuation(int handle, const kaVec3f& attenuation)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    light->_dxLight.Attenuation0 = attenuation.x;
    light->_dxLight.Attenuation1 = attenuation.y;
    light->_dxLight.Attenuation2 = attenuation.z;
    light->markDirtyFields(InternalLightObj::LIGHT_FIELD_ATTENUATION);
    setDirtyFlags(DIRTY_LIGHTS);
    KA_DX_SEND_LIGHT(light);
}

void kaDxVisualContext::getLightAttenuation(int handle, kaVec3f& attenuation) const
{
    if (const InternalLightObj* light = findLight(handle))
        attenuation.set(light->_dxLight.Attenuation0, light->_dxLight.Attenuation1, light->_dxLight.Attenuation2);
}

void kaDxVisualContext::setLightRange_Dx(int handle, float range)
{
    InternalLightObj* light = findLight(handle);
    if (!light) return;
    // Range has no light constant, so no field is marked; only the device light changes.
    light->_dxLight.Range = range;
    setDirtyFlags(DIRTY_LIGHTS);
    KA_CHECK(deviceExists_Dx());
    KA_DX_SEND_LIGHT(light);
}

float kaDxVisualContext::getLightRange_Dx(int handle)
{
    const InternalLightObj* light = findLight(handle);
    return light ? light->_dxLight.Range : 0.0f;
}

// --- Draw-time updates ---

bool kaDxVisualContext::geometryHasVertexColors_Dx() const
{
    if (_usesVertexArray2) {
        // A bound stream with diffuse colours, up to the first missing one.
        for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS; ++stream) {
            const kaDxVertexStream* vs = getVertexStream(static_cast<unsigned int>(stream));
            if (!vs) break;
            if (vs->hasComponent_Dx(kaDxCommonVertexStream::HAS_DIFFUSE)) return true;
        }
        return false;
    }
    // Classic arrays: the flexible-vertex-format words of the streams, up to the first zero word.
    for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS && _currentDXFlexibleVertexFormat[stream] != 0; ++stream) {
        if (_currentDXFlexibleVertexFormat[stream] & D3DFVF_DIFFUSE) return true;
    }
    return false;
}

// Switches the device lights of every active light on or off (the lights stay active).
void kaDxVisualContext::setActiveLightsEnabled_Dx(bool on, const char* callText)
{
    // callText only labels the Direct3D call in reports.
    for (int type = 0; type < NUM_LIGHT_TYPES; ++type) {
        kaIntList* list = _activeLightLists[type];
        for (int i = 0; list && i < list->getCount(); ++i) {
            InternalLightObj* light = _lightList ? _lightList->getElement(list->get(i)) : nullptr;
            if (!light) {
                kaReportInternalError(__FILE__, __LINE__, "light != NULL");
                continue;
            }
            // An entry whose light is disabled is reported but still sent.
            if (!light->getState())
                KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR,
                                   "Lights in the active list should always be enabled.");
            if (deviceExists_Dx())
                kaCheckDXCall(__FILE__, __LINE__, callText,
                              getDevice(this)->LightEnable(static_cast<DWORD>(light->_dxLightIndex), on));
        }
    }
}

void kaDxVisualContext::updateLightingState()
{
    // The switch sent may differ from _lightingEnabled: under emulation uncoloured geometry turns
    // Direct3D lighting on while the device lights follow _lightingEnabled.
    bool enable = _lightingEnabled;
    // Lighting on marks the matrix palette, which updateCachedState_Dx handles right after in the
    // same pass.
    if (enable) setDirtyFlags(DIRTY_MATRIX_PALETTE);
    if (getMaterialVertexColorEmulationState()) {
        // Geometry without colours is lit by the emulation material alone (every light off).
        if (!geometryHasVertexColors_Dx()) enable = true;
        setActiveLightsEnabled_Dx(_lightingEnabled, "getDevice(this)->LightEnable(light->_dxLightIndex, enable)");
        // Under emulation the material is marked after the enables; without emulation the default
        // pixel pipeline is marked instead.
        setDirtyFlags(DIRTY_MATERIAL);
    } else {
        setDirtyFlags(DIRTY_DEFAULT_PIXEL_PIPELINE);
    }
    writeRenderState(D3DRS_LIGHTING, enable, __FILE__, __LINE__,
                     "getDevice(this)->SetRenderState(D3DRS_LIGHTING, enable)");
}

void kaDxVisualContext::setupLightConstants()
{
    for (int type = 0; type < NUM_LIGHT_TYPES; ++type) {
        for (int slot = 0; slot < 6; ++slot) {
            // Empty texts skip the slot and leave its name empty, so updateLightState and
            // teardownLightConstants pass over it.
            const char* text = gLightConstantTexts[type * 6 + slot];
            if (!*text) continue;
            gLightConstantNames[type * 6 + slot] = text;
            kaSmartPointer<kaVec4fList> list;
            list.adopt(
                kaVec4fList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
            // Each array has _maxActiveLights elements, one per place in the type's active list;
            // if the pool gives no list the constant is set with a null list.
            if (list) list->setCount(_maxActiveLights);
            setVectorArrayConstant(gLightConstantNames[type * 6 + slot], list);
        }
        for (int slot = 0; slot < 3; ++slot) {
            gLightMaterialConstantNames[type * 3 + slot] = gLightMaterialConstantTexts[type * 3 + slot];
            kaSmartPointer<kaVec4fList> list;
            list.adopt(
                kaVec4fList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
            if (list) list->setCount(_maxActiveLights);
            setVectorArrayConstant(gLightMaterialConstantNames[type * 3 + slot], list);
        }
    }
    for (int i = 0; i < 3; ++i) {
        gLightModelConstantNames[i] = gLightModelConstantTexts[i];
        // Light-model vectors start at zero and are filled by updateLightState.
        setVectorConstant(gLightModelConstantNames[i], kaVec4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

void kaDxVisualContext::teardownLightConstants()
{
    for (int i = 0; i < 18; ++i) {
        if (gLightConstantNames[i].isEmpty()) continue;
        setVectorArrayConstant(gLightConstantNames[i], nullptr);
        gLightConstantNames[i].clear();
    }
    for (int i = 0; i < 9; ++i) {
        if (gLightMaterialConstantNames[i].isEmpty()) continue;
        setVectorArrayConstant(gLightMaterialConstantNames[i], nullptr);
        gLightMaterialConstantNames[i].clear();
    }
    // The light-model names are only cleared, not detached like the arrays.
    for (int i = 0; i < 3; ++i) gLightModelConstantNames[i].clear();
}

void kaDxVisualContext::updateLightState()
{
    // With no active light nothing is written and the light-model vectors keep their last values;
    // DIRTY_LIGHTS is still cleared.
    if (_activeLightCount != 0 && _lightList) {
        // A material change rewrites every product element of every active light, not only the
        // marked fields.
        const bool materialChanged = isAnythingDirty(DIRTY_MATERIAL);
        kaVec4f ambientSums[NUM_LIGHT_TYPES];
        for (int type = 0; type < NUM_LIGHT_TYPES; ++type) {
            kaIntList* list = _activeLightLists[type];
            for (int i = 0; list && i < list->getCount(); ++i) {
                InternalLightObj* light = _lightList->getElement(list->get(i));
                if (!light) continue;
                // Ambient colours are summed per type for the light-model vectors below.
                ambientSums[type] += kaDxColorVector(light->_dxLight.Ambient);
                // Light parameters: only the marked fields; products: all of them after a material change.
                for (int pass = 0; pass < 2; ++pass) {
                    // Each pass starts from the full set of marked fields and clears bits only in
                    // its copy; the light's marks are cleared once both passes are done.
                    unsigned int pending = light->_dirtyFields;
                    const int first = pass == 0 ? 0 : 6;
                    for (int w = first; w < first + (pass == 0 ? 6 : 3); ++w) {
                        // A pass ends early when no marked fields remain, except that a material
                        // change keeps the product pass going through all three rows.
                        if (pending == 0 && (pass == 0 || !materialChanged)) break;
                        const ElementWriter& writer = gElementWriters[w];
                        if (!(materialChanged && writer.product) && !(pending & writer.field)) continue;
                        pending &= ~writer.field;
                        const kaStringRef& name = writer.product ? gLightMaterialConstantNames[type * 3 + writer.slot]
                                                                 : gLightConstantNames[type * 6 + writer.slot];
                        if (name.isEmpty()) continue; // a field this type has no constant for
                        kaVec4f value;
                        kaVec4fList* elements = nullptr;
                        // The element index is the light's place i in its type list; a writer that
                        // returns false or a constant that is not registered leaves the element
                        // alone.
                        if (writer.value(light, _material, value) && getVectorArrayConstant(name, elements) && elements)
                            elements->set(i, value);
                    }
                }
                light->_dirtyFields = 0;
            }
        }
        kaVec4f a, d, e;
        getMaterialAmbient(a);
        getMaterialDiffuse(d);
        getMaterialEmissive(e);
        // s is scene ambient times material ambient plus emissive, factor is material ambient plus
        // s, n sums the directional and point ambients and l adds spot; each alpha is the material
        // diffuse alpha. Example with grey values in every component: scene 0.2, material ambient
        // 1, emissive 0 give s 0.2 and factor 1.2, and one point light of ambient 0.6 gives n = l
        // = 0.72.
        kaVec4f s = _sceneAmbient * a + e;
        s.w = d.w;
        const kaVec4f factor = a + s;
        kaVec4f n = (ambientSums[KA_GFX_LIGHT_TYPE_DIRECTIONAL] + ambientSums[KA_GFX_LIGHT_TYPE_POINT]) * factor;
        n.w = d.w;
        kaVec4f l = (ambientSums[KA_GFX_LIGHT_TYPE_DIRECTIONAL] + ambientSums[KA_GFX_LIGHT_TYPE_POINT] +
                     ambientSums[KA_GFX_LIGHT_TYPE_SPOT]) *
            factor;
        l.w = d.w;
        // Name 0 gets s, name 2 (the non-spot name) gets n, and name 1 gets l.
        setVectorConstant(gLightModelConstantNames[0], s);
        setVectorConstant(gLightModelConstantNames[2], n);
        setVectorConstant(gLightModelConstantNames[1], l);
    }
    clearDirtyFlags(DIRTY_LIGHTS);
}

} // namespace Gfx
} // namespace Vesk
