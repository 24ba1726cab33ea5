#ifndef GFX_WII_KAWIISIMPLEPOOL_H
#define GFX_WII_KAWIISIMPLEPOOL_H

// Scratch memory of the Wii context's CPU vertex blending.
//
// kaWiiSimplePool: one block from the core's system pool (32-byte aligned, its size raised to a multiple
// of 32), carved out front to back in pieces of a multiple of 4 bytes and taken back all at once by reset.
// A request is served only while it leaves room behind it (used + size < capacity): a request for the
// exact remaining space, or for more, answers null with a warning.
//
// wiiDoublePool: two such pools, one current. Data of a frame is carved out of the current pool; flip
// makes the other pool current and empties it, so the data a display list of the previous frame still
// refers to is not overwritten while the next frame is built.
//
//   wiiDoublePool pools;                 // no blocks
//   pools.init(256000, false);           // two blocks of 256000 bytes, pool A current
//   void* positions = pools.allocate(n * 12);
//   pools.flip();                        // between frames
//   pools.release();                     // the blocks back to the system pool
//
// Plain records (no constructor of their own): a zero-filled record is an empty pool or pair.

#include <kaGfx/DravikApi.h>

namespace Vesk {
namespace Gfx {

struct DRAVIK_API kaWiiSimplePool {
    bool _arena;                 // the flag given to init (both settings allocate from the system pool)
    unsigned char* _base;        // the block, null when none
    unsigned char* _end;         // _base + _capacity
    unsigned char* _cursor;      // next free byte
    unsigned int _capacity;      // block size in bytes, 0 without a block
    unsigned int _used;          // bytes handed out since the last reset
    unsigned int _requested;     // bytes asked for since the last reset, refused requests included
    unsigned int _peakRequested; // highest _requested so far (never reset)
    unsigned int _peakUsed;      // highest _used so far (never reset)

    // All fields zero.
    void construct();
    // Releases the block, then takes a new one of size bytes raised to a multiple of 32 (capacity 0 when
    // the system pool cannot give it).
    void init(unsigned int size, bool arena);
    // The block back to the system pool; base, end, cursor, capacity and used become 0.
    void release();
    // Everything handed out is free again.
    void reset();
    // size raised to a multiple of 4 bytes from the cursor, or null (with a warning) when it does not
    // leave room behind it; a size of the whole pool or more is also reported as an error.
    void* allocate(unsigned int size);
};

struct DRAVIK_API wiiDoublePool {
    kaWiiSimplePool _poolA;
    kaWiiSimplePool _poolB;
    kaWiiSimplePool* _current; // null until init

    void construct();
    // Both pools with the same size and flag; pool A current.
    void init(unsigned int size, bool arena);
    void release();
    // From the current pool (null, with a warning, before init).
    void* allocate(unsigned int size);
    // The other pool becomes current and is emptied.
    void flip();
};

} // namespace Gfx
} // namespace Vesk

#endif
