// kaWiiVisualContext: lights, the material and the lighting update, which turns them into the set-up of
// the Wii lighting hardware through a lighting interface.
#include "wii/lighting.h"

#include "common/ArrayList.h"
#include "wii/HardwareSlotPool.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaRegistry.h>
#include <corvale/kaVec3f.h>
#include <hollin/kaRegistryValue.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/lighting";

// The library's interface: register loads into the current display list.
void writeColorRegister(uint32_t reg, _GXColor color)
{
    dlSetTevColor(reg, color);
}

// Entries are, in order: load light object, channel count, channel ambient colour, channel
// material colour, channel control, colour register; complete() and resetLighting() both rebuild
// tables from this one.
const GXLightingInterface kDefaultInterface = {&dlLoadLightObj,    &dlSetNumChans, &dlSetChanAmbColor,
                                               &dlSetChanMatColor, &dlSetChanCtrl, &writeColorRegister};

// Table used by updateLighting(); setLightingInterfaces() replaces it and resetLighting() restores
// the defaults.
GXLightingInterface gMainInterface = kDefaultInterface;
// Table used only by noColorSetLighting(), kept apart from the main one so each can be redirected
// on its own.
GXLightingInterface gNoColorInterface = kDefaultInterface;

// The hardware light objects, one per hardware light slot.
_GXLightObj gLightObjects[8];

const _GXColor kWhite = {255, 255, 255, 255};

// A table whose empty slots take the library's operations.
GXLightingInterface complete(const GXLightingInterface* table)
{
    // Starts from the defaults so that a null table, or any null entry, falls back to the library
    // operation; the result therefore never holds a null function pointer.
    GXLightingInterface result = kDefaultInterface;
    if (!table) return result;
    if (table->loadLightObject) result.loadLightObject = table->loadLightObject;
    if (table->setChannelCount) result.setChannelCount = table->setChannelCount;
    if (table->setChannelAmbientColor) result.setChannelAmbientColor = table->setChannelAmbientColor;
    if (table->setChannelMaterialColor) result.setChannelMaterialColor = table->setChannelMaterialColor;
    if (table->setChannelControl) result.setChannelControl = table->setChannelControl;
    if (table->setColorRegister) result.setColorRegister = table->setColorRegister;
    return result;
}

struct Rgb {
    float r, g, b;
};

Rgb rgb(const float* values)
{
    return Rgb{values[0], values[1], values[2]};
}

Rgb times(const Rgb& a, const Rgb& b)
{
    return Rgb{a.r * b.r, a.g * b.g, a.b * b.b};
}

// Equal to the vector within 0.001 in every component.
bool almostEqual(const Rgb& a, float r, float g, float b)
{
    // The tolerance is inclusive, so a component differing by exactly 0.001 still counts as equal;
    // almostZero() uses this to skip lights whose colour is (0.0005, 0, 0).
    return std::fabs(a.r - r) <= 0.001f && std::fabs(a.g - g) <= 0.001f && std::fabs(a.b - b) <= 0.001f;
}

bool almostZero(const Rgb& a)
{
    return almostEqual(a, 0.0f, 0.0f, 0.0f);
}

float clamp01(float value)
{
    // Any value below 0 becomes 0 and any above 1 becomes 1. A NaN fails both tests and is
    // returned unchanged.
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

_GXColor toRGBA8(const Rgb& color, uint8_t alpha)
{
    return _GXColor{Wii::toByte(color.r), Wii::toByte(color.g), Wii::toByte(color.b), alpha};
}

uint32_t colorWord(_GXColor color)
{
    // Packs red into the top byte and alpha into the lowest, e.g. (255, 128, 0, 255) becomes
    // 0xFF8000FF; initGXLightObj() stores light colours in this form.
    return (static_cast<uint32_t>(color.r) << 24) | (static_cast<uint32_t>(color.g) << 16) |
        (static_cast<uint32_t>(color.b) << 8) | color.a;
}

void setVector(float* to, const kaVec3f& v)
{
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

} // namespace

const GXLightingInterface& GXLightingInterface::getDefault()
{
    // Returns the library table itself, not either of the tables that setLightingInterfaces() may
    // have replaced.
    return kDefaultInterface;
}

namespace Wii {

void resetLighting()
{
    gMainInterface = kDefaultInterface;
    gNoColorInterface = kDefaultInterface;
    // Zeroes all eight hardware light objects so no light data from before the reset is kept.
    std::memset(gLightObjects, 0, sizeof gLightObjects);
}

} // namespace Wii

void kaWiiVisualContext::setLightingInterfaces(const GXLightingInterface* main, const GXLightingInterface* noColor)
{
    // Each table is completed separately, so passing null for one pointer resets only that table
    // to the library operations.
    gMainInterface = complete(main);
    gNoColorInterface = complete(noColor);
}

// ---------------------------------------------------------------------------
// The light table and the material

void kaWiiVisualContext::initLighting()
{
    int capacity = KA_GFX_VC_LIGHT_ARRAY_DEFAULT_SIZE;
    // The registry value, when present, overrides the default capacity of the light table; the
    // same key name is given to the list.
    kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_LIGHT_ARRAY_SIZE", capacity, capacity);
    _pLightList = new (getListMemoryPool(), 16, "Gfx", "lights", kSource, __LINE__, 0)
        ArrayList<Wii::InternalLightObj>(capacity, "KA_GFX_VC_LIGHT_ARRAY_SIZE");
    _currentMaterial = static_cast<Wii::InternalMaterialObj*>(kaMemory::kaMallocAlignedFromPoolTracked(
        sizeof(Wii::InternalMaterialObj), 16, getListMemoryPool(), 16, "Gfx", "material", kSource, __LINE__));
    // The material starts all zero (black colours, zero shininess and alpha) only when the
    // allocation succeeded; every material setter and getter checks for null, so a failed
    // allocation leaves them as no-ops.
    if (_currentMaterial) std::memset(_currentMaterial, 0, sizeof(Wii::InternalMaterialObj));
    // Specular lighting is on by default; updateLightingInternal() only assigns specular hardware
    // lights while this flag is set.
    _specularEnable = true;
}

void kaWiiVisualContext::uninitLighting()
{
    if (_pLightList) {
        // Walks from the highest index down, deleting each light still allocated so that active
        // lights are first taken out of the active list by deleteLight().
        for (int handle = _pLightList->getNum() - 1; handle >= 0; --handle) {
            if (!_pLightList->isIndexAllocated(handle)) continue;
            deleteLight(handle);
            kaReportInfo("Outstanding light allocation at handle=%d. (G003)", handle);
        }
        delete _pLightList;
        _pLightList = nullptr;
    }
    // The pointer is cleared even when it was already null, so calling this twice is harmless.
    if (_currentMaterial) kaMemory::kaFreeTracked(_currentMaterial, 16, "Gfx", "material", kSource, __LINE__);
    _currentMaterial = nullptr;
}

Wii::InternalLightObj* kaWiiVisualContext::getLightRecord(int handle) const
{
    // Every light accessor goes through here, so an unknown handle, a freed handle or a missing
    // light table all make the accessor do nothing or return its fallback value.
    if (!_pLightList || !_pLightList->isIndexAllocated(handle)) return nullptr;
    return _pLightList->getElement(handle);
}

void kaWiiVisualContext::setLightingState(bool enable)
{
    // An unchanged flag returns early so the lighting update is not scheduled again for nothing.
    if (enable == _bLightingEnabled) return;
    _bLightingEnabled = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

bool kaWiiVisualContext::getLightingState() const
{
    return _bLightingEnabled;
}

int kaWiiVisualContext::createLight(KA_GFX_LIGHT_TYPE type)
{
    // With no light table the handle is -1, the same failure value as a full table.
    const int handle = _pLightList ? _pLightList->getFreeElement(4) : -1;
    if (handle < 0) return -1;
    Wii::InternalLightObj* light = _pLightList->getElement(handle);
    // Defaults: a cone of 180 degrees (no spot cut-off), distance attenuation (1, 0, 0) so
    // brightness does not fall with distance, identity matrix, inactive and holding no hardware
    // slots.
    light->_cutoffAngle = 180.0f;
    light->_falloff = 0.0f;
    light->_attenuation[0] = 1.0f;
    light->_attenuation[1] = 0.0f;
    light->_attenuation[2] = 0.0f;
    light->_type = type;
    light->_matrix.makeIdentity();
    light->_active = false;
    light->_diffuseSlot = -1;
    light->_specularSlot = -1;
    return handle;
}

void kaWiiVisualContext::deleteLight(int handle)
{
    Wii::InternalLightObj* light = getLightRecord(handle);
    if (!light) {
        kaReportError("deleteLight on light handle %d which hasn't been created.", handle);
        return;
    }
    // An active light is switched off first so its handle leaves the active list before the record
    // is freed; otherwise the update would later meet a stale handle and report an internal error.
    if (light->_active) setLightState(handle, false);
    _pLightList->freeElement(handle);
}

bool kaWiiVisualContext::setLightState(int handle, bool enable)
{
    Wii::InternalLightObj* light = getLightRecord(handle);
    if (!light) {
        kaReportError("setLightState on light handle %d which hasn't been created. Use createLight", handle);
        return false;
    }
    // Setting the state it already has succeeds without touching the active list or scheduling an
    // update, so the same handle is never appended twice.
    if (light->_active == enable) return true;
    light->_active = enable;
    if (enable) {
        switch (light->_type) {
        case KA_GFX_LIGHT_TYPE_DIRECTIONAL:
            // Directional lights get w = 0 and point lights w = 1, both with the cone reset to 180
            // degrees; other types such as spot lights keep the cut-off angle they were given.
            light->_w = 0.0f;
            light->_cutoffAngle = 180.0f;
            break;
        case KA_GFX_LIGHT_TYPE_POINT:
            light->_w = 1.0f;
            light->_cutoffAngle = 180.0f;
            break;
        default:
            light->_w = 1.0f;
            break;
        }
        // The active list is the only source of lights for updateLightingInternal(); a light that
        // is active but not in it has no effect.
        if (_activeLights) _activeLights->append(handle);
    } else if (_activeLights) {
        _activeLights->removeByValue(handle);
    }
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    return true;
}

bool kaWiiVisualContext::getLightState(int handle) const
{
    const Wii::InternalLightObj* light = getLightRecord(handle);
    return light && light->_active;
}

KA_GFX_LIGHT_TYPE kaWiiVisualContext::getLightType(int handle)
{
    const Wii::InternalLightObj* light = getLightRecord(handle);
    // An unknown handle reads as a directional light, so callers cannot tell it apart from a real
    // directional light by this result alone.
    return light ? light->_type : KA_GFX_LIGHT_TYPE_DIRECTIONAL;
}

void kaWiiVisualContext::setLightDiffuse(int handle, const kaVec4f& color)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        // Only red, green and blue are stored; the getter always returns an alpha of 1 whatever
        // alpha was set.
        light->_diffuse[0] = color.x;
        light->_diffuse[1] = color.y;
        light->_diffuse[2] = color.z;
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::getLightDiffuse(int handle, kaVec4f& color) const
{
    if (const Wii::InternalLightObj* light = getLightRecord(handle))
        color.set(light->_diffuse[0], light->_diffuse[1], light->_diffuse[2], 1.0f);
}

void kaWiiVisualContext::setLightAmbient(int handle, const kaVec4f& color)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        light->_ambient[0] = color.x;
        light->_ambient[1] = color.y;
        light->_ambient[2] = color.z;
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::getLightAmbient(int handle, kaVec4f& color) const
{
    if (const Wii::InternalLightObj* light = getLightRecord(handle))
        color.set(light->_ambient[0], light->_ambient[1], light->_ambient[2], 1.0f);
}

void kaWiiVisualContext::setLightSpecular(int handle, const kaVec4f& color)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        light->_specular[0] = color.x;
        light->_specular[1] = color.y;
        light->_specular[2] = color.z;
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::getLightSpecular(int handle, kaVec4f& color) const
{
    if (const Wii::InternalLightObj* light = getLightRecord(handle))
        color.set(light->_specular[0], light->_specular[1], light->_specular[2], 1.0f);
}

void kaWiiVisualContext::setLightPosition(int handle, const kaVec3f& position)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        setVector(light->_position, position);
        // Point and spot lights capture the modelview matrix current at this call, so the position
        // is later transformed by that matrix and not by the one current at the lighting update.
        // Directional lights store the position but keep their matrix.
        if (light->_type == KA_GFX_LIGHT_TYPE_POINT || light->_type == KA_GFX_LIGHT_TYPE_SPOT)
            getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, light->_matrix);
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::getLightPosition(int handle, kaVec3f& position) const
{
    if (const Wii::InternalLightObj* light = getLightRecord(handle))
        position.set(light->_position[0], light->_position[1], light->_position[2]);
}

void kaWiiVisualContext::setLightDirection(int handle, const kaVec3f& direction)
{
    Wii::InternalLightObj* light = getLightRecord(handle);
    if (!light) return;
    // Directional lights store the negated vector and getLightDirection() negates it back, so a
    // set followed by a get returns the same vector. Point lights ignore the direction but still
    // schedule an update.
    if (light->_type == KA_GFX_LIGHT_TYPE_DIRECTIONAL) {
        // Kept pointing towards the light.
        setVector(light->_direction, kaVec3f(-direction.x, -direction.y, -direction.z));
        getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, light->_matrix);
    } else if (light->_type == KA_GFX_LIGHT_TYPE_SPOT) {
        setVector(light->_direction, direction);
        getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, light->_matrix);
    }
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getLightDirection(int handle, kaVec3f& direction) const
{
    const Wii::InternalLightObj* light = getLightRecord(handle);
    if (!light) return;
    // Undoes the negation applied to directional lights when they were set; other types return the
    // stored vector as is.
    const float sign = light->_type == KA_GFX_LIGHT_TYPE_DIRECTIONAL ? -1.0f : 1.0f;
    direction.set(sign * light->_direction[0], sign * light->_direction[1], sign * light->_direction[2]);
}

void kaWiiVisualContext::setLightCutoffAngle(int handle, float angle)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        light->_cutoffAngle = angle;
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

float kaWiiVisualContext::getLightCutoffAngle(int handle) const
{
    const Wii::InternalLightObj* light = getLightRecord(handle);
    // An unknown handle reads as 0 degrees, unlike the 180 a new light starts with.
    return light ? light->_cutoffAngle : 0.0f;
}

void kaWiiVisualContext::setLightFalloffRate(int handle, float rate)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        // The rate is stored scaled by 128, e.g. a rate of 0.5 is kept as 64.
        light->_falloff = rate * 128.0f;
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::setLightAttenuation(int handle, const kaVec3f& attenuation)
{
    if (Wii::InternalLightObj* light = getLightRecord(handle)) {
        setVector(light->_attenuation, attenuation);
        invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    }
}

void kaWiiVisualContext::getLightAttenuation(int handle, kaVec3f& attenuation) const
{
    if (const Wii::InternalLightObj* light = getLightRecord(handle))
        attenuation.set(light->_attenuation[0], light->_attenuation[1], light->_attenuation[2]);
}

void kaWiiVisualContext::setSceneAmbient(const kaVec4f& color)
{
    // The scene ambient keeps all four components, including alpha, unlike the light colours.
    if (!_currentMaterial) return;
    _currentMaterial->_sceneAmbient[0] = color.x;
    _currentMaterial->_sceneAmbient[1] = color.y;
    _currentMaterial->_sceneAmbient[2] = color.z;
    _currentMaterial->_sceneAmbient[3] = color.w;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getSceneAmbient(kaVec4f& color) const
{
    if (_currentMaterial)
        color.set(_currentMaterial->_sceneAmbient[0], _currentMaterial->_sceneAmbient[1],
                  _currentMaterial->_sceneAmbient[2], _currentMaterial->_sceneAmbient[3]);
}

void kaWiiVisualContext::setMaterialDiffuse(const kaVec4f& color)
{
    if (!_currentMaterial) return;
    _currentMaterial->_diffuse[0] = color.x;
    _currentMaterial->_diffuse[1] = color.y;
    _currentMaterial->_diffuse[2] = color.z;
    _currentMaterial->_diffuse[3] = color.w;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getMaterialDiffuse(kaVec4f& color) const
{
    if (_currentMaterial)
        color.set(_currentMaterial->_diffuse[0], _currentMaterial->_diffuse[1], _currentMaterial->_diffuse[2],
                  _currentMaterial->_diffuse[3]);
}

void kaWiiVisualContext::setMaterialAmbient(const kaVec4f& color)
{
    if (!_currentMaterial) return;
    // Only red, green and blue are kept; getMaterialAmbient() returns an alpha of 1.
    setVector(_currentMaterial->_ambient, kaVec3f(color.x, color.y, color.z));
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getMaterialAmbient(kaVec4f& color) const
{
    if (_currentMaterial)
        color.set(_currentMaterial->_ambient[0], _currentMaterial->_ambient[1], _currentMaterial->_ambient[2], 1.0f);
}

void kaWiiVisualContext::setMaterialEmissive(const kaVec4f& color)
{
    if (!_currentMaterial) return;
    setVector(_currentMaterial->_emissive, kaVec3f(color.x, color.y, color.z));
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getMaterialEmissive(kaVec4f& color) const
{
    if (_currentMaterial)
        color.set(_currentMaterial->_emissive[0], _currentMaterial->_emissive[1], _currentMaterial->_emissive[2], 1.0f);
}

void kaWiiVisualContext::setMaterialSpecular(const kaVec4f& color)
{
    if (!_currentMaterial) return;
    setVector(_currentMaterial->_specular, kaVec3f(color.x, color.y, color.z));
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::getMaterialSpecular(kaVec4f& color) const
{
    if (_currentMaterial)
        color.set(_currentMaterial->_specular[0], _currentMaterial->_specular[1], _currentMaterial->_specular[2], 1.0f);
}

void kaWiiVisualContext::setMaterialShininess(float shininess)
{
    if (!_currentMaterial) return;
    // Shininess is used only for specular hardware lights, where initGXLightObj() builds the
    // highlight attenuation from it.
    _currentMaterial->_shininess = shininess;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

float kaWiiVisualContext::getMaterialShininess() const
{
    return _currentMaterial ? _currentMaterial->_shininess : 0.0f;
}

void kaWiiVisualContext::setMaterial(const kaVec4f& ambient, const kaVec4f& diffuse, const kaVec4f& specular,
                                     const kaVec4f& emissive, float shininess)
{
    // Each part goes through its own setter, so with no material all five are skipped and up to
    // five updates are scheduled otherwise.
    setMaterialAmbient(ambient);
    setMaterialDiffuse(diffuse);
    setMaterialSpecular(specular);
    setMaterialEmissive(emissive);
    setMaterialShininess(shininess);
}

void kaWiiVisualContext::setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT mode)
{
    // The colour mode decides which material colours come from vertices; updateLightingInternal()
    // and noColorSetLightingInternal() both branch on it.
    if (mode == _colorMode) return;
    _colorMode = mode;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

KA_GFX_MATERIAL_COMPONENT kaWiiVisualContext::getMaterialColorMode()
{
    return _colorMode;
}

void kaWiiVisualContext::setMaterialSpecularState(bool enable)
{
    if (enable == _specularEnable) return;
    _specularEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
    // The TEV update is scheduled too because switching specular changes whether the second colour
    // channel carries specular light.
    invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

bool kaWiiVisualContext::getMaterialSpecularState() const
{
    return _specularEnable;
}

// ---------------------------------------------------------------------------
// The lighting update

void kaWiiVisualContext::updateLighting()
{
    // The dirty bit is cleared before the set-up is written, so a change made after this call
    // schedules a fresh update.
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_LIGHTING);
    bool specularChannel = false;
    char ambientMode = 0;
    // The vertex colour is white here, so with lighting off both channels pass vertex colours
    // scaled by white registers.
    updateLightingInternal(&gMainInterface, _currentMaterial, _colorMode, _specularEnable, _bLightingEnabled,
                           kaVec4f(1.0f, 1.0f, 1.0f, 1.0f), _lightMask, specularChannel, ambientMode);
    // The TEV stage reads the second channel and the extra colour registers, so it is only rebuilt
    // when the specular-channel flag or the ambient-mode bits actually change.
    if (specularChannel != _specularChannelEnable || ambientMode != _separateAmbientChannelMode) {
        _specularChannelEnable = specularChannel;
        _separateAmbientChannelMode = ambientMode;
        invalidateMode(KA_GFX_MODE_UPDATE_TEV);
    }
}

void kaWiiVisualContext::updateLightingInternal(const GXLightingInterface* gx, Wii::InternalMaterialObj* material,
                                                KA_GFX_MATERIAL_COMPONENT colorMode, bool specularEnable,
                                                bool lightingEnable, const kaVec4f& vertexColor,
                                                unsigned int& lightMask, bool& specularChannel, char& ambientMode)
{
    using namespace Wii;
    // Both outputs are reset first so every return path reports them, including the early unlit
    // one.
    specularChannel = false;
    ambientMode = 0;

    // Unlit path: both colour channels pass vertex colour straight through with lighting disabled,
    // and their registers hold the given vertex colour; lightMask is left as it was.
    if (!lightingEnable || !material) {
        const _GXColor c = toRGBA8(vertexColor.x, vertexColor.y, vertexColor.z, vertexColor.w);
        gx->setChannelCount(1);
        gx->setChannelControl(GX_COLOR0A0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        gx->setChannelAmbientColor(GX_COLOR0A0, c);
        gx->setChannelMaterialColor(GX_COLOR0A0, c);
        gx->setChannelControl(GX_COLOR1A1, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        gx->setChannelAmbientColor(GX_COLOR1A1, c);
        gx->setChannelMaterialColor(GX_COLOR1A1, c);
        return;
    }

    // The scene ambient is the starting point; each active light's ambient is added to it in the
    // loop below, whether or not that light gets a hardware slot.
    Rgb ambient = rgb(material->_sceneAmbient);
    bool useMaterialDiffuse = true;
    bool useMaterialAmbient = true;
    bool vertexAmbient = false;
    bool addEmissive = false;
    // Flags per mode: NONE takes every colour from the material and adds emissive; AMBIENT takes
    // ambient from vertices; DIFFUSE takes diffuse from vertices; AMBIENT_AND_DIFFUSE takes both
    // from vertices. SPECULAR is only warned about once and then behaves like the default of
    // all-material, no emissive.
    switch (colorMode) {
    case KA_GFX_MATERIAL_COMPONENT_NONE:
        addEmissive = true;
        break;
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT:
        vertexAmbient = true;
        useMaterialAmbient = false;
        break;
    case KA_GFX_MATERIAL_COMPONENT_DIFFUSE:
        useMaterialDiffuse = false;
        break;
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE:
        vertexAmbient = true;
        useMaterialDiffuse = false;
        useMaterialAmbient = false;
        break;
    case KA_GFX_MATERIAL_COMPONENT_SPECULAR:
        KA_WII_REPORT_FIRST_TIME(kaReportWarning, "material mode KA_GFX_MATERIAL_COMPONENT_SPECULAR not implemented");
        break;
    default:
        break;
    }

    // Hardware slots are handed out afresh on each update, which is why every light's slots are
    // set back to -1 below.
    lightPool.reset();
    unsigned int diffuseMask = 0;
    unsigned int specularMask = 0;
    unsigned int lightIndex = 0;
    const Rgb materialDiffuse = rgb(material->_diffuse);
    for (int i = 0; _activeLights && i < _activeLights->getCount(); ++i) {
        const int handle = _activeLights->get(i);
        InternalLightObj* light = getLightRecord(handle);
        if (!light) {
            kaReportInternalError(kSource, __LINE__, "light");
            continue;
        }
        if (!light->_active) {
            kaReportInternalError(kSource, __LINE__, "light->_active");
            continue;
        }
        ambient.r += light->_ambient[0];
        ambient.g += light->_ambient[1];
        ambient.b += light->_ambient[2];
        // The slots of this update only.
        light->_diffuseSlot = -1;
        light->_specularSlot = -1;

        // With material diffuse in use the light colour is multiplied by it per component, e.g.
        // light (1, 0.002, 0) times material (0.5, 0.5, 0.5) gives (0.5, 0.001, 0), which is not
        // almost zero and so still needs a slot.
        const Rgb diffuse = useMaterialDiffuse ? times(rgb(light->_diffuse), materialDiffuse) : rgb(light->_diffuse);
        if (!almostZero(diffuse)) {
            // At most eight slots are taken per update, matching the eight hardware light objects;
            // a light left without a slot only gets a notice and adds no diffuse light.
            if (lightPool.getUsedCount() < 8) light->_diffuseSlot = lightPool.allocateHardwareSlot(lightIndex);
            if (light->_diffuseSlot < 0) kaReportNotice("Unable to allocate hardware light for diffuse effect.");
        }
        Rgb specular = {0.0f, 0.0f, 0.0f};
        if (specularEnable) {
            specular = times(rgb(light->_specular), rgb(material->_specular));
            if (!almostZero(specular)) {
                // A light can take a second slot for its specular part, so eight slots may cover
                // as few as four lights.
                if (lightPool.getUsedCount() < 8) light->_specularSlot = lightPool.allocateHardwareSlot(lightIndex);
                if (light->_specularSlot < 0) kaReportNotice("Unable to allocate hardware light for specular effect.");
            }
        }
        // The diffuse and specular slots of one light share the same light index, which only
        // advances for lights that got at least one slot.
        if (light->_diffuseSlot >= 0 || light->_specularSlot >= 0) ++lightIndex;

        if (light->_diffuseSlot >= 0) {
            // The hardware id of the slot is ORed into the diffuse mask and passed with the light
            // object when it is loaded.
            const uint32_t bit = static_cast<uint32_t>(lightPool.getHardwareId(light->_diffuseSlot));
            diffuseMask |= bit;
            const float color[3] = {diffuse.r, diffuse.g, diffuse.b};
            initGXLightObj(handle, &gLightObjects[light->_diffuseSlot], color, material, false);
            gx->loadLightObject(&gLightObjects[light->_diffuseSlot], bit);
        }
        if (light->_specularSlot >= 0) {
            // Any specular slot turns on the specular channel; the end of this method may turn it
            // off again when per-vertex ambient needs the second channel.
            specularChannel = true;
            const uint32_t bit = static_cast<uint32_t>(lightPool.getHardwareId(light->_specularSlot));
            specularMask |= bit;
            const float color[3] = {specular.r, specular.g, specular.b};
            initGXLightObj(handle, &gLightObjects[light->_specularSlot], color, material, true);
            gx->loadLightObject(&gLightObjects[light->_specularSlot], bit);
        }
    }

    _GXColor ambientScale = {0, 0, 0, 255};
    // In vertex-ambient modes the summed ambient is clamped into [0, 1] for the TEV scale
    // register, e.g. scene 0.2 plus light 0.3 gives 0.5; outside those modes the register stays
    // opaque black.
    if (vertexAmbient) ambientScale = toRGBA8(Rgb{clamp01(ambient.r), clamp01(ambient.g), clamp01(ambient.b)}, 255);

    const Rgb emissive = rgb(material->_emissive);
    // When the material ambient is used it scales the sum, and in NONE mode emissive is then
    // added: (0.2 + 0.3) times 0.5 plus 0.1 gives 0.35.
    if (useMaterialAmbient) ambient = times(ambient, rgb(material->_ambient));
    if (addEmissive) ambient = Rgb{ambient.r + emissive.r, ambient.g + emissive.g, ambient.b + emissive.b};

    _GXColor channelAmbient = {0, 0, 0, 255};
    // When ambient comes from vertices the channel's ambient register stays opaque black and the
    // sum is not clamped; the later branches test that unclamped sum.
    if (useMaterialAmbient) {
        ambient = Rgb{clamp01(ambient.r), clamp01(ambient.g), clamp01(ambient.b)};
        // Alpha: the material's diffuse alpha.
        channelAmbient = toRGBA8(ambient, Wii::toByte(material->_diffuse[3]));
    }
    // The material register is white so the lit colour comes from the light colours, which already
    // include the material diffuse; its alpha matches the ambient register's alpha.
    const _GXColor channelMaterial = {255, 255, 255, channelAmbient.a};

    gx->setChannelAmbientColor(GX_COLOR0A0, channelAmbient);
    gx->setChannelMaterialColor(GX_COLOR0A0, channelMaterial);
    // Cleared by the modes that program COLOR0A0, whose control already covers alpha; otherwise
    // both alpha channels get their own unlit control below.
    bool alphaDefault = true;

    const _GXColor emissiveColor = toRGBA8(emissive, 255);
    switch (colorMode) {
    case KA_GFX_MATERIAL_COMPONENT_NONE:
        // Channel 0 colour is lit by the diffuse lights with both ambient and material taken from
        // the registers, clamped diffuse and spot attenuation.
        gx->setChannelControl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, diffuseMask, GX_DF_CLAMP, GX_AF_SPOT);
        break;
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT:
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE: {
        const bool both = colorMode == KA_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE;
        // Channel 1 is set up to carry the raw vertex colour, and TEVREG1 gets the clamped ambient
        // that the TEV stage scales it by; ambient-mode bit 2 records this.
        if (!almostZero(ambient)) {
            if (both) {
                KA_WII_REPORT_FIRST_TIME(kaReportInfo,
                                         "KA_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE currently scaling vertex color "
                                         "emission. Wii velmora uses added +1 TEV composition.");
            } else {
                KA_WII_REPORT_FIRST_TIME(kaReportInfo,
                                         "KA_GFX_MATERIAL_COMPONENT_AMBIENT currently scaling vertex color by light "
                                         "ambient. Wii velmora uses added +1 TEV composition.");
            }
            ambientMode |= 2;
            gx->setColorRegister(GX_TEVREG1, ambientScale);
            gx->setChannelAmbientColor(GX_COLOR1A1, kWhite);
            gx->setChannelMaterialColor(GX_COLOR1A1, kWhite);
            gx->setChannelControl(GX_ALPHA1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
            gx->setChannelControl(GX_COLOR1, 0, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        }
        if (!almostZero(emissive)) {
            if (!both) {
                KA_WII_REPORT_FIRST_TIME(kaReportInfo,
                                         "KA_GFX_MATERIAL_COMPONENT_AMBIENT currently scaling vertex color by material "
                                         "emission. Wii velmora uses added +1 TEV composition.");
            }
            // Ambient-mode bit 1 tells the TEV stage that TEVREG2 holds a colour to use, here the
            // material emission.
            ambientMode |= 1;
            gx->setColorRegister(GX_TEVREG2, emissiveColor);
        }
        if (both) {
            // Ambient from the register, material colour from vertices, for colour and alpha
            // together.
            gx->setChannelControl(GX_COLOR0A0, 1, GX_SRC_REG, GX_SRC_VTX, diffuseMask, GX_DF_CLAMP, GX_AF_SPOT);
            alphaDefault = false;
        } else {
            gx->setChannelControl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, diffuseMask, GX_DF_CLAMP, GX_AF_SPOT);
        }
        break;
    }
    case KA_GFX_MATERIAL_COMPONENT_DIFFUSE:
        if (!almostZero(emissive)) {
            KA_WII_REPORT_FIRST_TIME(kaReportInfo,
                                     "KA_GFX_MATERIAL_COMPONENT_DIFFUSE currently scaling by material emission. Wii "
                                     "velmora uses added +1 TEV composition.");
            ambientMode |= 1;
            gx->setColorRegister(GX_TEVREG2, emissiveColor);
        }
        // Vertex colour supplies the material colour for both colour and alpha; a non-zero
        // emission goes to TEVREG2 under ambient-mode bit 1.
        gx->setChannelControl(GX_COLOR0A0, 1, GX_SRC_REG, GX_SRC_VTX, diffuseMask, GX_DF_CLAMP, GX_AF_SPOT);
        alphaDefault = false;
        break;
    case KA_GFX_MATERIAL_COMPONENT_EMISSIVE:
        // Here the material ambient was used, so the ambient is the clamped product; only when it
        // is not white is it written to TEVREG2 under bit 1.
        if (!almostEqual(ambient, 1.0f, 1.0f, 1.0f)) {
            KA_WII_REPORT_FIRST_TIME(kaReportInfo,
                                     "KA_GFX_MATERIAL_COMPONENT_EMISSIVE currently scaling vertex color ambient. Wii "
                                     "velmora uses added +1 TEV composition.");
            ambientMode |= 1;
            gx->setColorRegister(GX_TEVREG2, channelAmbient);
        }
        // Ambient comes from vertices and the material colour from the register, lit by the
        // diffuse lights.
        gx->setChannelControl(GX_COLOR0, 1, GX_SRC_VTX, GX_SRC_REG, diffuseMask, GX_DF_CLAMP, GX_AF_SPOT);
        break;
    default:
        break;
    }

    if (alphaDefault) {
        gx->setChannelControl(GX_ALPHA0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);
        gx->setChannelControl(GX_ALPHA1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);
    }

    // Per-vertex ambient occupies the second channel, so specular is dropped even if slots were
    // loaded for it, and the reported flag is cleared.
    if (ambientMode & 2) {
        gx->setChannelCount(2);
        specularChannel = false;
        KA_WII_REPORT_FIRST_TIME(kaReportInfo, "Could not support specular with per vertex ambient.");
    } else if (specularChannel) {
        // The specular channel starts from transparent black ambient with a white material, lit
        // only by the specular lights with specular attenuation.
        gx->setChannelAmbientColor(GX_COLOR1A1, _GXColor{0, 0, 0, 0});
        gx->setChannelMaterialColor(GX_COLOR1A1, kWhite);
        gx->setChannelControl(GX_ALPHA1, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE);
        gx->setChannelControl(GX_COLOR1, 1, GX_SRC_REG, GX_SRC_REG, specularMask, GX_DF_CLAMP, GX_AF_SPEC);
        gx->setChannelCount(2);
    } else {
        gx->setChannelCount(1);
    }
    // The combined mask is kept for noColorSetLightingInternal(), which relights channel 0 with
    // it.
    lightMask = diffuseMask | specularMask;
}

void kaWiiVisualContext::initGXLightObj(int handle, _GXLightObj* object, const float color[3],
                                        const Wii::InternalMaterialObj* material, bool forSpecular)
{
    const Wii::InternalLightObj* light = getLightRecord(handle);
    if (!light) {
        kaReportInternalError(kSource, __LINE__, "light");
        return;
    }
    // The object is zeroed first so fields not set below, such as the direction of point lights,
    // are zero.
    std::memset(object, 0, sizeof *object);
    // Distance attenuation as set; no angle attenuation unless a spot light's cone gives one.
    object->angleAtten[0] = 1.0f;
    for (int i = 0; i < 3; ++i) object->distAtten[i] = light->_attenuation[i];

    kaVec3f position(light->_position[0], light->_position[1], light->_position[2]);
    kaVec3f direction(light->_direction[0], light->_direction[1], light->_direction[2]);
    switch (light->_type) {
    case KA_GFX_LIGHT_TYPE_DIRECTIONAL:
        // The direction is transformed by the modelview matrix captured when it was set; it points
        // towards the light because directional lights store it negated.
        direction.transformVector(light->_matrix);
        setVector(object->direction, direction);
        // A diffuse light far along the direction towards it; a specular light keeps the direction.
        if (!forSpecular) {
            // The diffuse part becomes a positional light placed 200000 units along that
            // direction, standing in for a light at infinity.
            setVector(object->position,
                      kaVec3f(direction.x * 200000.0f, direction.y * 200000.0f, direction.z * 200000.0f));
        } else {
            setVector(object->position, direction);
        }
        break;
    case KA_GFX_LIGHT_TYPE_SPOT:
        position.transformPoint(light->_matrix);
        setVector(object->position, position);
        // A spot light's specular part gets a position but no direction or cone.
        if (!forSpecular) {
            direction.transformVector(light->_matrix);
            setVector(object->direction, direction);
            const float kPi = 3.14159265358979f;
            // The cone is only applied for cut-offs strictly between 0 and 90 degrees; the default
            // of 180 and other values keep a constant angle term.
            if (light->_cutoffAngle > 0.0f && light->_cutoffAngle < 90.0f) {
                // Full light inside the cone, none outside: cos(angle) mapped from [cos(cutoff), 1] to [0, 1].
                const float cosine = std::cos(light->_cutoffAngle * kPi / 180.0f);
                // With a cut-off of 60 degrees the cosine is 0.5, giving factors -1 and 2: a ray
                // on the axis (cosine 1) gets 1 and a ray on the edge (cosine 0.5) gets 0.
                object->angleAtten[0] = -cosine / (1.0f - cosine);
                object->angleAtten[1] = 1.0f / (1.0f - cosine);
                object->angleAtten[2] = 0.0f;
            }
        }
        break;
    default:
        position.transformPoint(light->_matrix);
        setVector(object->position, position);
        break;
    }
    if (forSpecular && material) {
        // The specular highlight's sharpness from the material's shininess.
        const float shininess = material->_shininess;
        // For specular parts these values replace the attenuation set above, e.g. shininess 16
        // gives distance factors (8, 0, -7) and angle factors (0, 0, 1).
        object->angleAtten[0] = 0.0f;
        object->angleAtten[1] = 0.0f;
        object->angleAtten[2] = 1.0f;
        object->distAtten[0] = shininess / 2.0f;
        object->distAtten[1] = 0.0f;
        object->distAtten[2] = 1.0f - shininess / 2.0f;
    }

    // Colours above 1 are reported once and then converted by toByte as they are.
    if (color[0] > 1.0f || color[1] > 1.0f || color[2] > 1.0f)
        KA_WII_REPORT_FIRST_TIME(kaReportWarning, "diffuse color > 1.0f");
    // The light colour's alpha is the material diffuse alpha, or 1 with no material.
    const float alpha = material ? material->_diffuse[3] : 1.0f;
    if (alpha > 1.0f) KA_WII_REPORT_FIRST_TIME(kaReportWarning, "material alpha > 1.0f");
    object->color =
        colorWord(_GXColor{Wii::toByte(color[0]), Wii::toByte(color[1]), Wii::toByte(color[2]), Wii::toByte(alpha)});
}

void kaWiiVisualContext::noColorSetLighting(bool)
{
    kaVec4f color;
    // The current colour replaces the material colour that the colour mode would take from
    // vertices.
    getColor(color);
    noColorSetLightingInternal(&gNoColorInterface, _colorMode, _bLightingEnabled, _lightMask, color);
    // The lighting update is scheduled again so the next updateLighting() rewrites the full set-up
    // over this partial one.
    invalidateMode(KA_GFX_MODE_UPDATE_LIGHTING);
}

void kaWiiVisualContext::noColorSetLightingInternal(const GXLightingInterface* gx, KA_GFX_MATERIAL_COMPONENT colorMode,
                                                    bool lightingEnable, unsigned int lightMask, const kaVec4f& color)
{
    using namespace Wii;
    const _GXColor c = toRGBA8(color.x, color.y, color.z, color.w);
    // With lighting off, the material registers of both channels hold the colour and the channels
    // are unlit, so their output is that colour.
    if (!lightingEnable) {
        gx->setChannelMaterialColor(GX_COLOR0A0, c);
        gx->setChannelMaterialColor(GX_COLOR1A1, c);
        gx->setChannelControl(GX_COLOR0A0, 0, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        gx->setChannelControl(GX_COLOR1A1, 0, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        return;
    }
    // Only the register that the mode would otherwise feed from vertices is set: ambient for
    // AMBIENT and EMISSIVE, material for DIFFUSE and AMBIENT_AND_DIFFUSE. Channel 0 is lit with
    // the mask stored by the last lighting update.
    switch (colorMode) {
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT:
    case KA_GFX_MATERIAL_COMPONENT_EMISSIVE:
        gx->setChannelAmbientColor(GX_COLOR0, c);
        gx->setChannelControl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, lightMask, GX_DF_CLAMP, GX_AF_SPOT);
        break;
    case KA_GFX_MATERIAL_COMPONENT_DIFFUSE:
    case KA_GFX_MATERIAL_COMPONENT_AMBIENT_AND_DIFFUSE:
        gx->setChannelMaterialColor(GX_COLOR0A0, c);
        gx->setChannelControl(GX_COLOR0A0, 1, GX_SRC_REG, GX_SRC_REG, lightMask, GX_DF_CLAMP, GX_AF_SPOT);
        break;
    default:
        // Other modes keep their registers and only relight channel 0 from them with the stored
        // mask.
        gx->setChannelControl(GX_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, lightMask, GX_DF_CLAMP, GX_AF_SPOT);
        break;
    }
}

} // namespace Gfx
} // namespace Vesk
