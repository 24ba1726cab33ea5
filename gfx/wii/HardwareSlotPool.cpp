/*
 * Hands out a fixed set of hardware ids to user slots in request order and maps pool indices back
 * to those ids. Four pools are defined over file-static slot maps and id tables, and each pool's
 * capacity is the size of its id table.
 */
#include "wii/HardwareSlotPool.h"

#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {
namespace Wii {

signed char HardwareSlotPool::allocateHardwareSlot(unsigned int userSlot)
{
    // User slots 0 to 31 fit the map; 32 or more is refused before any id is used.
    if (userSlot >= SLOT_MAP_SIZE) {
        kaReportError("Hardware slot requested for user slot %u of %s resources (at most %u)", userSlot, _name,
                      SLOT_MAP_SIZE - 1);
        return -1;
    }
    // When the pool is full, _used stays at capacity until reset(), so every later request fails
    // too.
    if (_used >= _capacity) {
        kaReportError("Configuration used too many %s resources", _name);
        return -1;
    }
    // Indices go 0, 1, 2 in call order; a repeated user slot takes a new index and overwrites its
    // map entry.
    const uint8_t index = _used++;
    _slotMap[userSlot] = index;
    return static_cast<signed char>(index);
}

int HardwareSlotPool::getHardwareId(int index) const
{
    if (index < 0 || index >= _capacity) {
        kaReportError("Hardware slot %d is not one of the %u %s resources", index, _capacity, _name);
        return -1;
    }
    return _idTable[index];
}

namespace {

uint8_t texCoordGenSlots[HardwareSlotPool::SLOT_MAP_SIZE];
uint8_t textureMatrixSlots[HardwareSlotPool::SLOT_MAP_SIZE];
uint8_t textureSlots[HardwareSlotPool::SLOT_MAP_SIZE];
uint8_t lightSlots[HardwareSlotPool::SLOT_MAP_SIZE];

const uint8_t texCoordGenIds[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Ten ids, so this pool's capacity is 10; the other three hold eight.
const uint8_t textureMatrixIds[] = {30, 33, 36, 39, 42, 45, 48, 51, 54, 57};
const uint8_t textureIds[] = {0, 1, 2, 3, 4, 5, 6, 7};
const uint8_t lightIds[] = {1, 2, 4, 8, 16, 32, 64, 128};

} // namespace

// Constant-initialised: ready before any code of the library runs at load.
HardwareSlotPool texCoordGenPool(texCoordGenSlots, texCoordGenIds, "gx Texture Generation Coords",
                                 sizeof texCoordGenIds);
HardwareSlotPool textureMatrixPool(textureMatrixSlots, textureMatrixIds, "gx Texture Matrices",
                                   sizeof textureMatrixIds);
HardwareSlotPool texturePool(textureSlots, textureIds, "gx Textures", sizeof textureIds);
HardwareSlotPool lightPool(lightSlots, lightIds, "gx Lights", sizeof lightIds);

} // namespace Wii
} // namespace Gfx
} // namespace Vesk
