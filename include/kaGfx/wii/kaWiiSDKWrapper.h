#ifndef KAGFX_WII_KAWIISDKWRAPPER_H
#define KAGFX_WII_KAWIISDKWRAPPER_H

// The door to the Wii display list.
//
// Everything the Wii back end sends to the Wii GPU is appended, most significant byte first, to one
// current display list: a buffer that the caller owns, described by a _GDLObj record. The caller fills
// the record and makes it current; the library never allocates, frees, resets or selects a list itself.
//
//   alignas(32) static unsigned char buffer[4096];
//   _GDLObj list = {buffer, sizeof buffer, buffer, buffer + sizeof buffer};
//   kaWiiSDKWrapper::GDSetCurrent(&list);
//   ... draw through the Wii visual context ...
//   kaWiiSDKWrapper::GDPadCurr32();
//   send(kaWiiSDKWrapper::GDGetCurrStart(), kaWiiSDKWrapper::GDGetCurrOffset());
//
// A write that does not fit below `top` first calls the overflow handler, which may make room (move the
// cursor, or make another list current). When there is no handler, or it made no room, the write is
// dropped and reported, and the list is marked failed (GDGetCurrFailed) until a list is made current
// again: no byte is ever stored at or past `top`. Writes while no list is current are dropped and
// reported too. `top` should lie on a 32-byte boundary so that padding never falls short.
//
// GDSetCurrent refuses (reports, and leaves no list current) a record whose start is null or not on a
// 32-byte boundary, or whose cursor does not lie between start and top.
//
// The class is an engine class (registered, no fields); its operations are static.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaObject.h>

namespace Vesk {
namespace Gfx {

// A display list: the caller's buffer and the write position in it.
struct _GDLObj {
    unsigned char* start;  // first byte of the buffer
    unsigned int length;   // the buffer's size in bytes (for the caller; the writers test against top)
    unsigned char* cursor; // next byte to write
    unsigned char* top;    // one past the last byte that may be written
};

// Called when a write does not fit below top; no arguments, no result.
typedef void (*kaWiiDisplayListOverflowHandler)();

class DRAVIK_API kaWiiSDKWrapper : public kaObject {
    KA_DECLARE_CLASS(kaWiiSDKWrapper, Vesk::kaObject)

public:
    // Makes the list current for every later display-list write (null is accepted: no current list).
    static void GDSetCurrent(_GDLObj* list);
    // True once a write was dropped since the current list was made current.
    static bool GDGetCurrFailed();
    // `start` of the current list (null, with an error, when no list is current).
    static unsigned char* GDGetCurrStart();
    // `cursor` - `start` of the current list in bytes (0, with an error, when no list is current).
    static unsigned int GDGetCurrOffset();
    // Pads the current list with zero bytes up to the next 32-byte boundary of the cursor.
    static void GDPadCurr32();
    // Installs the overflow handler (null: none) and returns the previous one. Nothing in the library
    // installs one; the owner of the lists does.
    static kaWiiDisplayListOverflowHandler GDSetOverflowHandler(kaWiiDisplayListOverflowHandler handler);
};

} // namespace Gfx
} // namespace Vesk

#endif
