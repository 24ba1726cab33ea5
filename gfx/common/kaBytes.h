#ifndef GFX_COMMON_KABYTES_H
#define GFX_COMMON_KABYTES_H

// Little-endian 16- and 32-bit words read from and written to bytes at any alignment: pixels, palette entries,
// blocks and file headers. Every target this library builds for is little-endian, so a word is copied as it
// lies.

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {
namespace kaBytes {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word access assumes a little-endian target");

inline uint16_t load16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t load32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The low 16 bits of the value.
inline void store16(unsigned char* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

inline void store32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// The two bytes of a 16-bit word (the low 16 bits of the value) exchanged.
inline uint16_t swap16(uint32_t v)
{
    return static_cast<uint16_t>(((v >> 8) & 0xFF) | ((v & 0xFF) << 8));
}

} // namespace kaBytes
} // namespace Gfx
} // namespace Vesk

#endif
