// Seeds of the image-file fuzzer written by FreeImage's writers (see kaFreeImageFuzzSeeds.h).
#include "kaFreeImageFuzzSeeds.h"

#include <FreeImage.h>
#include <kaFuzzRandom.h>

#include <cstring>

namespace Vesk {
namespace ImageFuzz {

namespace {

using FuzzHarness::Random;

// A bitmap of random pixels; palette images get a random palette (or a grey ramp).
FIBITMAP* bitmap(int width, int height, int bpp, Random& random, bool grey = false, unsigned int red = 0,
                 unsigned int green = 0, unsigned int blue = 0)
{
    // The three masks matter only for 16-bit bitmaps, where they pick the 5-5-5 or 5-6-5 layout. A
    // failed allocation returns null, and saved() turns that into an empty seed.
    FIBITMAP* dib = FreeImage_Allocate(width, height, bpp, red, green, blue);
    if (!dib) return nullptr;
    // Only palette depths have a palette. The grey level spreads the entries evenly over 0 to 255:
    // with 16 entries, entry 1 gets 17 and entry 15 gets 255. A single entry gets 0 rather than
    // dividing by zero.
    if (RGBQUAD* palette = FreeImage_GetPalette(dib)) {
        const unsigned int entries = FreeImage_GetColorsUsed(dib);
        for (unsigned int i = 0; i < entries; ++i) {
            const BYTE level = static_cast<BYTE>(entries > 1 ? i * 255 / (entries - 1) : 0);
            palette[i] =
                grey ? RGBQUAD{level, level, level, 0} : RGBQUAD{random.byte(), random.byte(), random.byte(), 0};
        }
    }
    // This is the byte count of one scan line's pixels. For 13 pixels at 1 bit that is 2 bytes.
    // Only those bytes are randomised. The palette is drawn before the pixels, so a given seed
    // always yields the same files.
    const unsigned int lineBytes = FreeImage_GetLine(dib);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, y);
        for (unsigned int i = 0; i < lineBytes; ++i) line[i] = random.byte();
    }
    return dib;
}

// Takes ownership of dib and unloads it on every path. A null bitmap or a failed save gives an
// empty result, which add() drops.
Bytes saved(FREE_IMAGE_FORMAT format, FIBITMAP* dib, int flags)
{
    Bytes out;
    if (!dib) return out;
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (memory && FreeImage_SaveToMemory(format, dib, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The acquired pointer belongs to the memory stream, so the bytes are copied out before
        // FreeImage_CloseMemory frees them.
        if (FreeImage_AcquireMemory(memory, &data, &size) && data) out.assign(data, data + size);
    }
    if (memory) FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return out;
}

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12.
void put16(Bytes& out, unsigned int value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(Bytes& out, unsigned int value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A BMP file whose info header (56, 108 or 124 bytes) declares bit fields and its own four channel masks.
Bytes declaredMasks(int width, int height, int bpp, unsigned int infoSize, const unsigned int masks[4], Random& random)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 32 bits give (96 + 31) / 32 * 4 = 12
    // bytes, and 5 pixels at 16 bits give (80 + 31) / 32 * 4 = 12 bytes.
    const unsigned int pitch = (static_cast<unsigned int>(width) * static_cast<unsigned int>(bpp) + 31) / 32 * 4;
    const unsigned int pixels = pitch * static_cast<unsigned int>(height);
    Bytes out = {'B', 'M'};
    put32(out, 14 + infoSize + pixels);
    put32(out, 0);
    // The pixel data starts right after the two headers, because these files carry no palette.
    put32(out, 14 + infoSize);
    put32(out, infoSize);
    put32(out, static_cast<unsigned int>(width));
    put32(out, static_cast<unsigned int>(height));
    put16(out, 1);
    put16(out, static_cast<unsigned int>(bpp));
    // The next two words are the image size in bytes and then 2835 pixels per metre on each axis.
    // After those come zero colours used and zero important.
    put32(out, 3); // bit fields
    put32(out, pixels);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The four masks fill bytes 40 to 55 of the info header, which is exactly a 56-byte header.
    // The resize pads 108- and 124-byte headers with zeros.
    for (int i = 0; i < 4; ++i) put32(out, masks[i]);
    out.resize(14 + infoSize, 0);
    for (unsigned int i = 0; i < pixels; ++i) out.push_back(random.byte());
    return out;
}

// Returns 0 instead of reading past the end, so headerRange gets zero offsets from truncated
// files. le32 gets a zero high half when only two bytes remain.
unsigned int le16(const Bytes& file, size_t at)
{
    return at + 1 < file.size() ? static_cast<unsigned int>(file[at] | file[at + 1] << 8) : 0;
}

unsigned int le32(const Bytes& file, size_t at)
{
    return le16(file, at) | le16(file, at + 2) << 16;
}

} // namespace

FreeImageSeeds makeFreeImageSeeds(unsigned long long seed)
{
    Random random(seed);
    FreeImageSeeds s;
    // Seeds whose bitmap or save failed come back empty and are left out. A format's list can
    // therefore be shorter than the calls below.
    auto add = [](std::vector<Bytes>& to, Bytes file) {
        if (!file.empty()) to.push_back(std::move(file));
    };

    add(s.bmp, saved(FIF_BMP, bitmap(13, 5, 1, random), BMP_DEFAULT));
    add(s.bmp, saved(FIF_BMP, bitmap(7, 4, 4, random), BMP_DEFAULT));
    add(s.bmp, saved(FIF_BMP, bitmap(6, 3, 4, random, true), BMP_DEFAULT));
    add(s.bmp, saved(FIF_BMP, bitmap(9, 4, 8, random), BMP_DEFAULT));
    {
        // Runs worth coding: rows of a few values.
        FIBITMAP* dib = bitmap(24, 6, 8, random);
        // Row y starts with 12 + y bytes of value y * 3, giving runs of 12 to 17 equal indices
        // ahead of random bytes, so the run-length coder has something to code.
        if (dib) {
            for (int y = 0; y < 6; ++y) std::memset(FreeImage_GetScanLine(dib, y), y * 3, 12 + y);
        }
        add(s.bmp, saved(FIF_BMP, dib, BMP_SAVE_RLE));
    }
    add(s.bmp,
        saved(FIF_BMP, bitmap(5, 3, 16, random, false, FI16_555_RED_MASK, FI16_555_GREEN_MASK, FI16_555_BLUE_MASK),
              BMP_DEFAULT));
    add(s.bmp,
        saved(FIF_BMP, bitmap(5, 3, 16, random, false, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK),
              BMP_DEFAULT));
    add(s.bmp, saved(FIF_BMP, bitmap(5, 4, 24, random), BMP_DEFAULT));
    add(s.bmp, saved(FIF_BMP, bitmap(4, 3, 32, random), BMP_DEFAULT));
    // Masks are in red, green, blue, alpha order, matching where declaredMasks writes them.
    const unsigned int rgbaHigh[4] = {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    const unsigned int argb4444[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // No alpha mask; the 56-byte header holds exactly these four words.
    const unsigned int rgb101010[4] = {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0};
    add(s.bmp, declaredMasks(3, 2, 32, 124, rgbaHigh, random));
    add(s.bmp, declaredMasks(5, 2, 16, 108, argb4444, random));
    add(s.bmp, declaredMasks(2, 3, 32, 56, rgb101010, random));

    // The odd 17 by 9 size leaves the last blocks partly outside the image under every
    // subsampling.
    const int subsamplings[] = {JPEG_SUBSAMPLING_420, JPEG_SUBSAMPLING_422, JPEG_SUBSAMPLING_444, JPEG_SUBSAMPLING_411};
    for (int subsampling : subsamplings) add(s.jpeg, saved(FIF_JPEG, bitmap(17, 9, 24, random), subsampling));
    add(s.jpeg, saved(FIF_JPEG, bitmap(16, 16, 24, random), JPEG_QUALITYBAD | JPEG_BASELINE));
    add(s.jpeg, saved(FIF_JPEG, bitmap(16, 8, 24, random), JPEG_PROGRESSIVE | JPEG_QUALITYNORMAL));
    add(s.jpeg, saved(FIF_JPEG, bitmap(9, 9, 24, random), JPEG_OPTIMIZE | JPEG_QUALITYSUPERB));
    add(s.jpeg, saved(FIF_JPEG, bitmap(8, 8, 8, random, true), JPEG_QUALITYGOOD));
    add(s.jpeg, saved(FIF_JPEG, bitmap(12, 5, 8, random, true), JPEG_PROGRESSIVE));

    // Each compression is written twice, once as 24-bit RGB and once as 8-bit grey.
    const int compressions[] = {TIFF_NONE, TIFF_LZW, TIFF_DEFLATE, TIFF_ADOBE_DEFLATE, TIFF_PACKBITS};
    for (int compression : compressions) {
        add(s.tiff, saved(FIF_TIFF, bitmap(5, 3, 24, random), compression));
        add(s.tiff, saved(FIF_TIFF, bitmap(4, 3, 8, random, true), compression));
    }
    add(s.tiff, saved(FIF_TIFF, bitmap(4, 4, 8, random), TIFF_NONE));
    add(s.tiff, saved(FIF_TIFF, bitmap(6, 2, 4, random), TIFF_LZW));
    add(s.tiff, saved(FIF_TIFF, bitmap(3, 3, 32, random), TIFF_DEFLATE));
    add(s.tiff, saved(FIF_TIFF, bitmap(3, 2, 32, random), TIFF_CMYK | TIFF_NONE));
    add(s.tiff, saved(FIF_TIFF, bitmap(16, 8, 24, random), TIFF_JPEG));
    // The grey ramp gives the 1-bit bitmap a black and white palette of 0 and 255.
    add(s.tiff, saved(FIF_TIFF, bitmap(16, 4, 1, random, true), TIFF_CCITTFAX4));
    return s;
}

// On return from <= to <= file.size(), and a header that cannot be found leaves 0, 0.
void headerRange(const Bytes& file, HeaderKind kind, size_t& from, size_t& to)
{
    from = to = 0;
    switch (kind) {
    case HeaderKind::Bmp:
        // The word at offset 10 is the pixel data offset, so the range spans file header, info
        // header and any palette. For a 124-byte info header with no palette it is 14 + 124 = 138.
        // Files shorter than 14 bytes are taken whole.
        to = file.size() >= 14 ? le32(file, 10) : file.size();
        break;
    case HeaderKind::Jpeg:
        // Scans from just after the two-byte start marker for the first FF DA, even inside a
        // segment's data. The range ends after that marker, and with no match it stays empty.
        for (size_t at = 2; at + 1 < file.size(); ++at) {
            if (file[at] == 0xFF && file[at + 1] == 0xDA) {
                to = at + 2;
                break;
            }
        }
        break;
    case HeaderKind::Tiff:
        // Only files starting with 'I' are read, with offsets taken little-endian; others give an
        // empty range. Byte 4 holds the first directory's offset, followed by a 2-byte entry count
        // and 12 bytes per entry. A directory at 8 with 15 entries gives 8 + 2 + 180 = 190.
        if (file.size() >= 8 && file[0] == 'I') {
            from = le32(file, 4);
            to = from + 2 + 12 * static_cast<size_t>(le16(file, from));
        }
        break;
    }
    // Clamping keeps garbage offsets in mutated files inside the file.
    if (to > file.size()) to = file.size();
    if (from > to) from = to;
}

} // namespace ImageFuzz
} // namespace Vesk
