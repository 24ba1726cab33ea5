#ifndef GFX_WII_LIGHTING_H
#define GFX_WII_LIGHTING_H

// Lights and material of the Wii context, and the lighting interface its lighting update talks to.
//
// The context keeps its lights in a table of Wii::InternalLightObj (a light handle is the record's index)
// and one Wii::InternalMaterialObj. At a mode update the enabled lights, the material, the colour mode and
// the specular switch become the configuration of the lighting hardware (at most eight lights, two colour
// channels, two TEV colour registers), handed call by call to a GXLightingInterface.
//
// The library's own interface writes each call as register loads into the current display list (the
// registers are in kaWiiRegisterLayout.h):
//   loadLightObject         XF light n: the 16 words of the light object (dlLoadLightObj)
//   setChannelCount         BP GEN_MODE colour channels and XF 0x1009 (dlSetNumChans)
//   setChannelAmbientColor  XF 0x100A/0x100B (dlSetChanAmbColor)
//   setChannelMaterialColor XF 0x100C/0x100D (dlSetChanMatColor)
//   setChannelControl       XF 0x100E-0x1011 (dlSetChanCtrl)
//   setColorRegister        the TEV colour register (2 = register 1, 3 = register 2; dlSetTevColor)
// An application that drives the hardware otherwise installs its own tables with
// kaWiiVisualContext::setLightingInterfaces; a table slot left null keeps the library's operation.
//
// RGBA8 colours: one 32-bit value whose bytes in memory are red, green, blue, alpha (_GXColor).

#include "wii/kaWiiDisplayListPackets.h"

#include <kaGfx/kaGfxEnums.h>

#include <corvale/kaMatrix44f.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

struct DRAVIK_API GXLightingInterface {
    void (*loadLightObject)(const _GXLightObj* light, uint32_t lightBit);
    void (*setChannelCount)(uint32_t count);
    void (*setChannelAmbientColor)(uint32_t channel, _GXColor color);
    void (*setChannelMaterialColor)(uint32_t channel, _GXColor color);
    void (*setChannelControl)(uint32_t channel, uint32_t enable, uint32_t ambientSource, uint32_t materialSource,
                              uint32_t lightMask, uint32_t diffuseFunction, uint32_t attenuationFunction);
    void (*setColorRegister)(uint32_t reg, _GXColor color);

    // The library's table (writes into the current display list).
    static const GXLightingInterface& getDefault();
};

namespace Wii {

// Values of the lighting calls.
enum GX_CHANNEL : uint32_t {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5
};
enum GX_COLOR_SOURCE : uint32_t { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GX_DIFFUSE_FUNCTION : uint32_t { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GX_ATTENUATION_FUNCTION : uint32_t { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GX_COLOR_REGISTER : uint32_t { GX_TEVREG1 = 2, GX_TEVREG2 = 3 };

// One light. Fields other than the defaulted ones keep what the table slot held (zero for a slot the
// table just grew into, the deleted light's values for a reused slot).
struct InternalLightObj {
    float _ambient[3];
    float _diffuse[3];
    float _specular[3];
    float _direction[3]; // directional: the given direction negated (towards the light); spot: as given
    float _position[3];
    float _w;              // 0 directional, 1 point and spot (set when enabled)
    float _cutoffAngle;    // degrees; 180 at creation
    float _falloff;        // the given rate x 128; 0 at creation
    float _attenuation[3]; // constant, linear, quadratic; 1, 0, 0 at creation
    KA_GFX_LIGHT_TYPE _type;
    kaMatrix44f _matrix; // the model-view matrix when the position or direction was set; identity at creation
    bool _active;
    signed char _diffuseSlot;  // hardware slot of the last update, -1 none
    signed char _specularSlot; // hardware slot of the last update, -1 none
};

// The context's material: colours as floats (diffuse and scene ambient RGBA, the others RGB).
struct InternalMaterialObj {
    uint32_t _reserved;
    float _diffuse[4];
    float _ambient[3];
    float _emissive[3];
    float _specular[3];
    float _shininess;
    float _sceneAmbient[4];
};

} // namespace Wii

} // namespace Gfx
} // namespace Vesk

#endif
