#ifndef GFX_WII_KAWIIDISPLAYLIST_H
#define GFX_WII_KAWIIDISPLAYLIST_H

// The display-list writer: the primitive writes of the Wii back end.
//
// Every operation appends to the list that is current at the moment of the write (kaWiiSDKWrapper.h),
// most significant byte first; a float goes out as the bits of its IEEE single-precision form.
//
// To reserve n bytes: when cursor + n would pass top, the overflow handler is called first (filling the
// list exactly up to top calls nothing); the write then goes to the cursor of the list that is current
// after the handler returned. When there is still no room (no handler, or it made none) or no list is
// current, the whole write is dropped and reported, so a value is never cut in half and no byte is ever
// stored at or past top.
//
// The register packets built on these operations are in kaWiiDisplayListPackets.h and
// kaWiiVertexAttrFormat.h.

#include <kaGfx/DravikApi.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

// Primitive codes of the primitive header (the high five bits of its first byte).
enum KA_WII_PRIMITIVE : uint8_t {
    KA_WII_PRIMITIVE_QUADS = 0x80,
    KA_WII_PRIMITIVE_TRIANGLES = 0x90,
    KA_WII_PRIMITIVE_TRIANGLE_STRIP = 0x98,
    KA_WII_PRIMITIVE_TRIANGLE_FAN = 0xA0,
    KA_WII_PRIMITIVE_LINES = 0xA8,
    KA_WII_PRIMITIVE_LINE_STRIP = 0xB0,
    KA_WII_PRIMITIVE_POINTS = 0xB8
};

// The overflow check for n bytes; writes nothing. Use it before a run of dlWriteRawU8.
DRAVIK_API void dlReserve(unsigned int n);
// The check of a whole packet of n bytes: the overflow check, then true when the packet fits below top.
// When it does not (or no list is current) the packet is dropped and reported, so that no packet is ever
// cut short (a register load without its value, or a mask without the load it is for). The packet
// writers call it before their first byte.
DRAVIK_API bool dlReservePacket(unsigned int n);
// Stores the byte at the cursor and advances it, without calling the overflow handler; a byte that would
// land at or past top (or with no current list) is dropped and reported.
DRAVIK_API void dlWriteRawU8(uint8_t value);
DRAVIK_API void dlWriteU8(uint8_t value);
DRAVIK_API void dlWriteU16(uint16_t value);
DRAVIK_API void dlWriteU32(uint32_t value);
DRAVIK_API void dlWriteF32(float value);
DRAVIK_API void dlWriteVec3F32(float x, float y, float z);
DRAVIK_API void dlWriteVec2F32(float s, float t);
// The colour word as the caller packed it, most significant byte first.
DRAVIK_API void dlWriteColorU32(uint32_t color);
// Primitive header: (code | vertex format index), then the vertex count as a u16.
DRAVIK_API void dlBeginPrimitive(uint8_t primitive, uint8_t vertexFormat, uint16_t vertexCount);
// The register word writer of the packets (the same as dlWriteU32).
DRAVIK_API void dlPutU32(uint32_t value);
// Calls the overflow handler when one is installed; does nothing otherwise.
DRAVIK_API void dlOverflow();
// Zero bytes from the cursor up to the next 32-byte boundary (nothing when it is on one), without calling
// the overflow handler. The padding stops at top (reported) when top is not on a 32-byte boundary.
DRAVIK_API void dlPadTo32();

// The process-wide slots: the current list (kaWiiSDKWrapper::GDSetCurrent) and the overflow handler
// (kaWiiSDKWrapper::GDSetOverflowHandler). Both are empty at load and read anew by every write.
extern _GDLObj* gDlCurrentList;
extern kaWiiDisplayListOverflowHandler gDlOverflowHandler;

// Reports that no list is current (for the operations that need one).
void dlReportNoCurrentList();

// The failed mark: set when a write is dropped, cleared when a list is made current (and by
// dlClearFailed, for a caller that starts a recording of its own).
DRAVIK_API bool dlHasFailed();
DRAVIK_API void dlClearFailed();

} // namespace Gfx
} // namespace Vesk

#endif
