#ifndef GFX_WII_HARDWARESLOTPOOL_H
#define GFX_WII_HARDWARESLOTPOOL_H

// Static pools of the Wii's numbered hardware resources.
//
// While the Wii context writes a frame's state it hands out texture-coordinate generators, texture
// matrices, texture maps and lights in request order: each state build resets the pool, then every user
// (a texture stage, a light number) takes the next pool index, and the index's hardware id is what goes
// into the display list.
//
//   Wii::lightPool.reset();
//   signed char index = Wii::lightPool.allocateHardwareSlot(lightNumber); // -1 (reported) when full
//   if (index >= 0) useLight(Wii::lightPool.getHardwareId(index));

#include <kaGfx/DravikApi.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {
namespace Wii {

class DRAVIK_API HardwareSlotPool {
public:
    // Entries of every pool's slot map: user slots 0 .. 31 (texture stages, the indirect stages' own
    // coordinates at 16 + stage, light numbers).
    static const unsigned int SLOT_MAP_SIZE = 32;

    // slotMap: SLOT_MAP_SIZE zero-filled bytes that the pool owns for good; idTable: capacity hardware ids.
    constexpr HardwareSlotPool(uint8_t* slotMap, const uint8_t* idTable, const char* name, uint8_t capacity)
        : _slotMap(slotMap), _idTable(idTable), _name(name), _capacity(capacity), _used(0)
    {}

    // Every id free again.
    void reset() { _used = 0; }
    // The next pool index for a user slot, remembered in the slot map; -1 with an error when every id is
    // taken or the user slot lies outside the slot map.
    signed char allocateHardwareSlot(unsigned int userSlot);
    // The hardware id of a pool index handed out by allocateHardwareSlot; -1 with an error for an index
    // outside the pool.
    int getHardwareId(int index) const;
    // Pool indices handed out since the last reset.
    int getUsedCount() const { return _used; }

private:
    uint8_t* _slotMap;
    const uint8_t* _idTable;
    const char* _name;
    uint8_t _capacity;
    uint8_t _used;
};

// The four process-wide pools, ready at load.
extern DRAVIK_API HardwareSlotPool texCoordGenPool;   // "gx Texture Generation Coords": ids 0-7
extern DRAVIK_API HardwareSlotPool textureMatrixPool; // "gx Texture Matrices": ids 30, 33, ... 57
extern DRAVIK_API HardwareSlotPool texturePool;       // "gx Textures": ids 0-7
extern DRAVIK_API HardwareSlotPool lightPool;         // "gx Lights": ids 1, 2, 4, ... 128

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

#endif
