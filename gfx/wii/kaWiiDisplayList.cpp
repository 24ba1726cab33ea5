/*
 * Appends big-endian bytes, words and floats to whichever display list is current. Every checked
 * write goes through one reserve step that may call the overflow handler once and then reads the
 * current list again. A write that still lacks room, or finds no list, is dropped whole and sets a
 * failed mark that dlHasFailed reads and dlClearFailed resets. dlWriteRawU8 and dlPadTo32 skip the
 * handler, so a raw run needs dlReserve first.
 */
#include "wii/kaWiiDisplayList.h"

#include <basken/kaReport.h>

#include <cstddef>
#include <cstring>

namespace Vesk {
namespace Gfx {

_GDLObj* gDlCurrentList = nullptr;
kaWiiDisplayListOverflowHandler gDlOverflowHandler = nullptr;

namespace {

// No write in this file clears the mark once it is set; here only dlClearFailed does.
bool gDlFailed = false;

void reportDropped(unsigned int n, bool haveList)
{
    gDlFailed = true;
    if (!haveList) {
        kaReportError("Display list write of %u bytes dropped: no display list is current", n);
    } else {
        kaReportError("Display list write of %u bytes dropped: it does not fit below the top of the list", n);
    }
}

// Room for n bytes at the cursor, without going past top (a cursor already past top has none).
bool hasRoom(const _GDLObj* list, unsigned int n)
{
    // Testing cursor <= top first keeps a cursor past top from turning the subtraction into a huge
    // size_t; with 8 bytes left, n = 8 fits and n = 9 does not.
    return list->cursor <= list->top && static_cast<size_t>(list->top - list->cursor) >= n;
}

// Reserves n bytes and hands back where they go, or null when the write is dropped.
unsigned char* take(unsigned int n)
{
    // Filling the list exactly to top is not an overflow, because hasRoom accepts top - cursor ==
    // n.
    if (gDlCurrentList && !hasRoom(gDlCurrentList, n)) dlOverflow();
    _GDLObj* list = gDlCurrentList; // the handler may have made another list current
    // The handler runs at most once per write, so room is checked again on whatever list is
    // current after it returns.
    if (!list || !hasRoom(list, n)) {
        reportDropped(n, list != nullptr);
        return nullptr;
    }
    // The cursor moves before the caller stores its bytes, so the returned span belongs to this
    // write alone.
    unsigned char* at = list->cursor;
    list->cursor += n;
    return at;
}

} // namespace

bool dlHasFailed()
{
    return gDlFailed;
}

void dlClearFailed()
{
    gDlFailed = false;
}

void dlReportNoCurrentList()
{
    kaReportError("No display list is current");
}

void dlReserve(unsigned int n)
{
    // Only the overflow hook runs here; whether there is now room is left to the writes that
    // follow.
    if (gDlCurrentList && !hasRoom(gDlCurrentList, n)) dlOverflow();
}

bool dlReservePacket(unsigned int n)
{
    if (gDlCurrentList && !hasRoom(gDlCurrentList, n)) dlOverflow();
    _GDLObj* list = gDlCurrentList; // the handler may have made another list current
    // Once this returns true, the packet's own writes find room and do not call the handler
    // mid-packet, as long as no other list becomes current in between.
    if (!list || !hasRoom(list, n)) {
        reportDropped(n, list != nullptr);
        return false;
    }
    return true;
}

void dlWriteRawU8(uint8_t value)
{
    _GDLObj* list = gDlCurrentList;
    // No handler call here, so a run of raw bytes after dlReserve is never split across two lists.
    if (!list || !hasRoom(list, 1)) {
        reportDropped(1, list != nullptr);
        return;
    }
    *list->cursor++ = value;
}

void dlWriteU8(uint8_t value)
{
    if (unsigned char* at = take(1)) at[0] = value;
}

void dlWriteU16(uint16_t value)
{
    if (unsigned char* at = take(2)) {
        // High byte first: 0x1234 goes out as 0x12, then 0x34.
        at[0] = static_cast<unsigned char>(value >> 8);
        at[1] = static_cast<unsigned char>(value);
    }
}

void dlWriteU32(uint32_t value)
{
    if (unsigned char* at = take(4)) {
        at[0] = static_cast<unsigned char>(value >> 24);
        at[1] = static_cast<unsigned char>(value >> 16);
        at[2] = static_cast<unsigned char>(value >> 8);
        at[3] = static_cast<unsigned char>(value);
    }
}

void dlWriteF32(float value)
{
    uint32_t bits;
    // memcpy takes the float's bits without breaking aliasing rules; 1.0f goes out as 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    dlWriteU32(bits);
}

void dlWriteVec3F32(float x, float y, float z)
{
    dlWriteF32(x);
    dlWriteF32(y);
    dlWriteF32(z);
}

void dlWriteVec2F32(float s, float t)
{
    dlWriteF32(s);
    dlWriteF32(t);
}

void dlWriteColorU32(uint32_t color)
{
    dlWriteU32(color);
}

void dlBeginPrimitive(uint8_t primitive, uint8_t vertexFormat, uint16_t vertexCount)
{
    // The code and the format index share one byte, so the index has to fit in the three low bits
    // the codes leave zero: TRIANGLES 0x90 with format 2 gives 0x92.
    dlWriteU8(static_cast<uint8_t>(primitive | vertexFormat));
    dlWriteU16(vertexCount);
}

void dlPutU32(uint32_t value)
{
    dlWriteU32(value);
}

void dlOverflow()
{
    if (gDlOverflowHandler) gDlOverflowHandler();
}

void dlPadTo32()
{
    _GDLObj* list = gDlCurrentList;
    if (!list) {
        dlReportNoCurrentList();
        return;
    }
    // Alignment is that of the cursor's address: an address ending in 0x47 has misalignment 7 and
    // needs 25 bytes.
    const unsigned int misalignment = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(list->cursor) & 31u);
    if (misalignment == 0) return;
    const unsigned int pad = 32u - misalignment;
    // With no room left, nothing is written and the whole pad is reported as short.
    const size_t room = list->cursor <= list->top ? static_cast<size_t>(list->top - list->cursor) : 0u;
    const unsigned int written = room < pad ? static_cast<unsigned int>(room) : pad;
    std::memset(list->cursor, 0, written);
    list->cursor += written;
    if (written < pad) {
        gDlFailed = true;
        kaReportError("Display list padding stopped at the top of the list, %u bytes short of the 32-byte boundary",
                      pad - written);
    }
}

} // namespace Gfx
} // namespace Vesk
