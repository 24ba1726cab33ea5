#ifndef GFX_WII_TEXTUREBINDING_H
#define GFX_WII_TEXTUREBINDING_H

// Texture binding of the Wii context: the texture emitter that loads lookup tables (TLUTs) and texture
// objects, and the draw-time input of the pass over the texture stages (updateTexturesInternal).
//
// The library's emitter writes each load as register loads into the current display list (the registers
// are in kaWiiRegisterLayout.h):
//   loadTlutObject     LOADTLUT0, LOADTLUT1 of the record's TLUT object into slot 0-19
//   loadTextureObject  the texture-map registers of the record's texture object for map 0-7
// Before each call the context fills the record's objects (Wii::TexObj, Wii::TlutObj of texture.h). An
// application that drives the hardware otherwise installs its own table with
// kaWiiVisualContext::setTextureInterface; a slot left null keeps the library's operation.
//
// The stages that take part in a frame are the leading enabled ones: the first disabled stage ends the
// run (getMaxTexStages). Palette textures keep their TLUT slot, and skip its load, while their clock
// matches the context's; only when a frame needs more slots than are free does the clock advance.

#include <kaGfx/DravikApi.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

struct DRAVIK_API GXTexInterface {
    void (*loadTlutObject)(const unsigned char* tlutObj, uint32_t tlutName);
    void (*loadTextureObject)(const unsigned char* texObj, uint32_t texMapId);

    // The library's table (writes into the current display list).
    static const GXTexInterface& getDefault();
};

struct UpdateTexturesParams {
    const bool* texEnable; // 16 stage enables
    const int* textures;   // 16 stage texture handles (-1 none)
};

namespace Wii {

// Lookup-table slots of the hardware.
const unsigned int MAX_TLUT_NAMES = 20;

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

#endif
