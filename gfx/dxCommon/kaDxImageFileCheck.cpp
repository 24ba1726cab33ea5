// kaDxImageFileCheck: BMP, JPEG and TIFF headers read and checked before FreeImage decodes a pixel.
#include "dxCommon/kaDxImageFileCheck.h"

#include <basken/kaFile.h>
#include <basken/kaReport.h>

#include <cstddef>
#include <cstring>

namespace Vesk {
namespace Gfx {
namespace kaDxImageFileCheck {

const unsigned int kBgraMasks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};

namespace {

const unsigned long long kMaxSide = 0xFFFF;
const unsigned long long kMostBytes = 0x7FFFFFFF;

// The most bytes of pixel data that one byte of a file can stand for, by compression.
const unsigned long long kRatioNone = 1;
const unsigned long long kRatioBmpRle = 128;   // a run of up to 255 pixels (a byte each) in two bytes
const unsigned long long kRatioPackBits = 64;  // a run of up to 128 bytes in two
const unsigned long long kRatioLzw = 2731;     // a 12-bit code stands for up to 4,096 bytes
const unsigned long long kRatioDeflate = 1032; // as for PNG files
// Huffman-coded JPEG data spends at least one bit on each 8 x 8 block of every component.
const unsigned long long kRatioJpeg = 2048;

const char* const kWho = "kaDxImage::platformLoadFreeImage";

// Puts the file's position back where the check found it.
class PositionKeeper {
public:
    explicit PositionKeeper(kaFile& file) : _file(file), _position(file.getPosition()) {}
    ~PositionKeeper() { _file.seek(_position, 0); }

private:
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;
    kaFile& _file;
    long _position;
};

// count bytes at offset; false when the file does not hold them.
bool readAt(kaFile& file, unsigned long long offset, void* buffer, size_t count)
{
    if (offset > 0x7FFFFFFFull) return false;
    if (!file.seek(static_cast<long>(offset), 0)) return false;
    return file.read(buffer, 1, count) == count;
}

unsigned long long fileSizeOf(kaFile& file)
{
    const long size = file.getFileSize();
    return size > 0 ? static_cast<unsigned long long>(size) : 0;
}

unsigned int le16(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8;
}

unsigned int le32(const unsigned char* p)
{
    return le16(p) | le16(p + 2) << 16;
}

// Sides of 1 to 65,535 pixels, and no more pixels than an engine image holds as RGBA 8888 (its size is an
// int).
bool checkSides(const char* name, long long width, long long height)
{
    if (width <= 0 || height <= 0 || static_cast<unsigned long long>(width) > kMaxSide ||
        static_cast<unsigned long long>(height) > kMaxSide ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4 > kMostBytes) {
        kaReportError("%s: image <%s> of %lld x %lld pixels cannot be loaded", kWho, name, width, height);
        return false;
    }
    return true;
}

// Sides already checked; bytes: the pixel data the decoder makes.
bool checkVolume(const char* name, unsigned long long width, unsigned long long height, unsigned long long bytes,
                 unsigned long long fileSize, unsigned long long ratio)
{
    if (bytes > fileSize * ratio) {
        kaReportError("%s: <%s> claims more pixels (%llu x %llu) than its %llu bytes can hold", kWho, name, width,
                      height, fileSize);
        return false;
    }
    return true;
}

bool unreadable(const char* kind, const char* name)
{
    kaReportError("%s: %s file <%s> has no header that can be read", kWho, kind, name);
    return false;
}

// --- BMP ---

bool isContiguous(unsigned int mask)
{
    if (!mask) return false;
    while (!(mask & 1)) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

// Red, green and blue present; every mask one run of bits, inside the pixel, none overlapping another.
bool masksAreReadable(const unsigned int masks[4], unsigned int bitsPerPixel)
{
    const unsigned long long inside = bitsPerPixel >= 32 ? 0xFFFFFFFFull : (1ull << bitsPerPixel) - 1;
    unsigned int seen = 0;
    for (int i = 0; i < 4; ++i) {
        if (!masks[i]) {
            if (i < 3) return false;
            continue;
        }
        if (!isContiguous(masks[i]) || (masks[i] & ~inside) || (masks[i] & seen)) return false;
        seen |= masks[i];
    }
    return true;
}

// --- JPEG ---

// The file read byte by byte from a position, through a small buffer.
class ByteReader {
public:
    explicit ByteReader(kaFile& file) : _file(file) {}
    bool next(unsigned char& byte)
    {
        if (_at == _valid) {
            _valid = _file.read(_buffer, 1, sizeof(_buffer));
            _at = 0;
            if (_valid == 0) return false;
        }
        byte = _buffer[_at++];
        return true;
    }
    bool skip(unsigned long long count)
    {
        const size_t buffered = _valid - _at;
        if (count <= buffered) {
            _at += static_cast<size_t>(count);
            return true;
        }
        count -= buffered;
        _at = _valid = 0;
        const long position = _file.getPosition();
        if (position < 0 || count > 0x7FFFFFFFull - static_cast<unsigned long long>(position)) return false;
        return _file.seek(static_cast<long>(count), 1);
    }

private:
    kaFile& _file;
    unsigned char _buffer[512];
    size_t _at = 0;
    size_t _valid = 0;
};

bool isFrameMarker(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// --- TIFF ---

class TiffReader {
public:
    TiffReader(kaFile& file, bool bigEndian, bool bigTiff) : _file(file), _bigEndian(bigEndian), _bigTiff(bigTiff) {}

    unsigned long long number(const unsigned char* p, size_t bytes) const
    {
        unsigned long long value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const size_t at = _bigEndian ? i : bytes - 1 - i;
            value = value << 8 | p[at];
        }
        return value;
    }
    size_t countBytes() const { return _bigTiff ? 8 : 2; }
    size_t entryBytes() const { return _bigTiff ? 20 : 12; }
    size_t valueBytes() const { return _bigTiff ? 8 : 4; }

    // The values of an entry (BYTE, SHORT, LONG or LONG8), at most `most` of them; false for another type,
    // another count or values outside the file.
    bool values(const unsigned char* entry, unsigned long long* out, size_t most, size_t& count) const
    {
        const unsigned int type = static_cast<unsigned int>(number(entry + 2, 2));
        const size_t size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : (type == 16 && _bigTiff) ? 8 : 0;
        const unsigned long long n = number(entry + 4, _bigTiff ? 8 : 4);
        if (!size || n == 0 || n > most) return false;
        count = static_cast<size_t>(n);
        unsigned char bytes[64];
        const unsigned char* field = entry + (_bigTiff ? 12 : 8);
        if (count * size <= valueBytes()) {
            std::memcpy(bytes, field, count * size);
        } else if (!readAt(_file, number(field, valueBytes()), bytes, count * size)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) out[i] = number(bytes + i * size, size);
        return true;
    }

private:
    kaFile& _file;
    bool _bigEndian;
    bool _bigTiff;
};

// The tags the check reads.
enum TiffField {
    kWidth,
    kHeight,
    kBitsPerSample,
    kCompression,
    kPhotometric,
    kSamplesPerPixel,
    kPlanarConfiguration,
    kTileWidth,
    kTileHeight,
    kSampleFormat,
    kTiffFieldCount
};

int tiffField(unsigned int tag)
{
    switch (tag) {
    case 256:
        return kWidth;
    case 257:
        return kHeight;
    case 258:
        return kBitsPerSample;
    case 259:
        return kCompression;
    case 262:
        return kPhotometric;
    case 277:
        return kSamplesPerPixel;
    case 284:
        return kPlanarConfiguration;
    case 322:
        return kTileWidth;
    case 323:
        return kTileHeight;
    case 339:
        return kSampleFormat;
    default:
        return -1;
    }
}

unsigned long long tiffRatio(unsigned long long compression)
{
    switch (compression) {
    case 1:
        return kRatioNone;
    case 5:
        return kRatioLzw;
    case 7:
        return kRatioJpeg;
    case 8:
    case 32946:
        return kRatioDeflate;
    case 32773:
        return kRatioPackBits;
    default:
        return 0; // a compression not read
    }
}

// The layouts that load into engine images: grey (with alpha), palette, RGB(A), CMYK and YCbCr of 8 bits
// a sample, and 4-bit palettes.
bool isLoadedLayout(unsigned long long photometric, unsigned long long samples, unsigned long long bits)
{
    switch (photometric) {
    case 0: // min-is-white
    case 1: // min-is-black
        return bits == 8 && (samples == 1 || samples == 2);
    case 2: // RGB
        return bits == 8 && (samples == 3 || samples == 4);
    case 3: // palette
        return (bits == 8 && (samples == 1 || samples == 2)) || (bits == 4 && samples == 1);
    case 5: // CMYK
        return bits == 8 && samples == 4;
    case 6: // YCbCr
        return bits == 8 && samples == 3;
    default:
        return false;
    }
}

} // namespace

bool checkBmp(kaFile& file, const char* name, kaDxBmpLayout& layout)
{
    PositionKeeper keeper(file);
    // The file header, the largest info header, and the masks behind a 40-byte one.
    unsigned char h[14 + 124];
    std::memset(h, 0, sizeof(h));
    size_t got = 0;
    if (file.seek(0, 0)) got = file.read(h, 1, sizeof(h));
    if (got < 18 || h[0] != 'B' || (h[1] != 'M' && h[1] != 'A')) return unreadable("BMP", name);
    const unsigned int infoSize = le32(h + 14);
    long long width = 0;
    long long height = 0;
    unsigned int bits = 0;
    unsigned int compression = 0;
    if (infoSize == 12) {
        if (got < 26) return unreadable("BMP", name);
        width = le16(h + 18);
        height = le16(h + 20);
        bits = le16(h + 24);
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
               infoSize == 124) {
        if (got < 54) return unreadable("BMP", name);
        width = static_cast<int>(le32(h + 18));
        height = static_cast<int>(le32(h + 22));
        bits = le16(h + 28);
        compression = le32(h + 30);
    } else {
        return unreadable("BMP", name);
    }
    if (height < 0) height = -height; // rows top first
    if (!checkSides(name, width, height)) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        kaReportError("%s: BMP file <%s> of %u bits per pixel cannot be loaded", kWho, name, bits);
        return false;
    }
    // Run-length data is decoded a byte a pixel first.
    const unsigned long long pitch = (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
    const bool runLength = infoSize != 12 && (compression == 1 || compression == 2);
    const unsigned long long pixels = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    const unsigned long long block = pitch * static_cast<unsigned long long>(height);
    if (!checkVolume(name, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                     runLength && pixels > block ? pixels : block, fileSizeOf(file),
                     runLength ? kRatioBmpRle : kRatioNone))
        return false;

    unsigned int masks[4] = {0, 0, 0, 0};
    if (bits == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x3E0;
        masks[2] = 0x1F;
    } else if (bits == 32) {
        std::memcpy(masks, kBgraMasks, sizeof(masks));
    }
    if ((bits == 16 || bits == 32) && infoSize != 12 && (compression == 3 || compression == 6)) {
        // The masks follow the first 40 bytes of the info header (inside the larger headers); alpha is
        // the fourth, declared by the compression or by a header from 56 bytes on (not the OS/2 one).
        const bool hasAlpha = compression == 6 || (infoSize >= 56 && infoSize != 64);
        if (got < 54 + (hasAlpha ? 16u : 12u)) return unreadable("BMP", name);
        for (int i = 0; i < 3; ++i) masks[i] = le32(h + 54 + 4 * i);
        masks[3] = hasAlpha ? le32(h + 66) : 0;
        if (!masksAreReadable(masks, bits)) {
            kaReportError("%s: BMP file <%s> has channel masks that cannot be read (red 0x%08x, green 0x%08x, "
                          "blue 0x%08x, alpha 0x%08x)",
                          kWho, name, masks[0], masks[1], masks[2], masks[3]);
            return false;
        }
    }
    layout.width = static_cast<unsigned int>(width);
    layout.height = static_cast<unsigned int>(height);
    layout.bitsPerPixel = bits;
    std::memcpy(layout.masks, masks, sizeof(masks));
    return true;
}

bool checkJpeg(kaFile& file, const char* name)
{
    PositionKeeper keeper(file);
    const unsigned long long fileSize = fileSizeOf(file);
    unsigned char start[2];
    if (!readAt(file, 0, start, 2) || start[0] != 0xFF || start[1] != 0xD8) return unreadable("JPEG", name);
    // The markers up to the frame header. As in the decoder, bytes between markers are passed over.
    ByteReader in(file);
    for (;;) {
        unsigned char marker = 0;
        do {
            if (!in.next(marker)) return unreadable("JPEG", name);
        } while (marker != 0xFF);
        do {
            if (!in.next(marker)) return unreadable("JPEG", name);
        } while (marker == 0xFF);
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return unreadable("JPEG", name);
        unsigned char field[6];
        if (!in.next(field[0]) || !in.next(field[1])) return unreadable("JPEG", name);
        const unsigned int length = static_cast<unsigned int>(field[0]) << 8 | field[1];
        if (length < 2) return unreadable("JPEG", name);
        if (!isFrameMarker(marker)) {
            if (!in.skip(length - 2)) return unreadable("JPEG", name);
            continue;
        }
        // Precision, height, width, component count.
        for (unsigned char& byte : field)
            if (!in.next(byte)) return unreadable("JPEG", name);
        const unsigned long long height = static_cast<unsigned long long>(field[1]) << 8 | field[2];
        const unsigned long long width = static_cast<unsigned long long>(field[3]) << 8 | field[4];
        const unsigned long long components = field[5];
        if (!checkSides(name, static_cast<long long>(width), static_cast<long long>(height))) return false;
        if (components == 0) return unreadable("JPEG", name);
        return checkVolume(name, width, height, width * height * components, fileSize, kRatioJpeg);
    }
}

bool checkTiff(kaFile& file, const char* name)
{
    PositionKeeper keeper(file);
    const unsigned long long fileSize = fileSizeOf(file);
    unsigned char head[16];
    if (!readAt(file, 0, head, 8)) return unreadable("TIFF", name);
    const bool bigEndian = head[0] == 'M' && head[1] == 'M';
    if (!bigEndian && !(head[0] == 'I' && head[1] == 'I')) return unreadable("TIFF", name);
    const unsigned int version = bigEndian ? (head[2] << 8 | head[3]) : le16(head + 2);
    if (version != 42 && version != 43) return unreadable("TIFF", name);
    const bool bigTiff = version == 43;
    if (bigTiff && !readAt(file, 0, head, 16)) return unreadable("TIFF", name);
    const TiffReader tiff(file, bigEndian, bigTiff);
    if (bigTiff && (tiff.number(head + 4, 2) != 8 || tiff.number(head + 6, 2) != 0)) return unreadable("TIFF", name);
    const unsigned long long directory = bigTiff ? tiff.number(head + 8, 8) : tiff.number(head + 4, 4);

    // The first directory: its entries must lie inside the file.
    unsigned char countField[8];
    if (directory < 8 || !readAt(file, directory, countField, tiff.countBytes())) return unreadable("TIFF", name);
    const unsigned long long entries = tiff.number(countField, tiff.countBytes());
    if (entries == 0 || entries > 0xFFFF || directory + tiff.countBytes() + entries * tiff.entryBytes() > fileSize)
        return unreadable("TIFF", name);
    unsigned long long fields[kTiffFieldCount] = {0, 0, 1, 1, 0, 1, 1, 0, 0, 1};
    bool present[kTiffFieldCount] = {};
    for (unsigned long long i = 0; i < entries; ++i) {
        unsigned char entry[20];
        if (!readAt(file, directory + tiff.countBytes() + i * tiff.entryBytes(), entry, tiff.entryBytes()))
            return unreadable("TIFF", name);
        const int field = tiffField(static_cast<unsigned int>(tiff.number(entry, 2)));
        if (field < 0 || present[field]) continue; // the first of a tag counts
        // Values per sample (bits per sample, sample format) must all be the same; the others are one value.
        const bool perSample = field == kBitsPerSample || field == kSampleFormat;
        unsigned long long values[8];
        size_t count = 0;
        if (!tiff.values(entry, values, perSample ? 8 : 1, count)) return unreadable("TIFF", name);
        for (size_t v = 1; v < count; ++v)
            if (values[v] != values[0]) return unreadable("TIFF", name);
        fields[field] = values[0];
        present[field] = true;
    }
    if (!present[kWidth] || !present[kHeight] || !present[kPhotometric]) return unreadable("TIFF", name);
    const unsigned long long width = fields[kWidth];
    const unsigned long long height = fields[kHeight];
    const unsigned long long mostSigned = 0x7FFFFFFFFFFFFFFFull;
    if (!checkSides(name, static_cast<long long>(width > mostSigned ? mostSigned : width),
                    static_cast<long long>(height > mostSigned ? mostSigned : height)))
        return false;
    const unsigned long long samples = fields[kSamplesPerPixel];
    const unsigned long long bits = fields[kBitsPerSample];
    const unsigned long long compression = fields[kCompression];
    const bool tiled = present[kTileWidth] || present[kTileHeight];
    const unsigned long long tileWidth = fields[kTileWidth];
    const unsigned long long tileHeight = fields[kTileHeight];
    const bool tilesFit =
        !tiled || (tileWidth >= 1 && tileWidth <= 0x10000 && tileHeight >= 1 && tileHeight <= 0x10000);
    if (!isLoadedLayout(fields[kPhotometric], samples, bits) || fields[kSampleFormat] != 1 ||
        (fields[kPlanarConfiguration] != 1 && fields[kPlanarConfiguration] != 2) || !tiffRatio(compression) ||
        !tilesFit) {
        kaReportError("%s: TIFF file <%s> of %llu samples of %llu bits (photometric %llu, compression %llu, sample "
                      "format %llu, planar configuration %llu) cannot be loaded",
                      kWho, name, samples, bits, fields[kPhotometric], compression, fields[kSampleFormat],
                      fields[kPlanarConfiguration]);
        return false;
    }
    // The decoder works through whole tiles.
    const unsigned long long across = tiled ? (width + tileWidth - 1) / tileWidth * tileWidth : width;
    const unsigned long long down = tiled ? (height + tileHeight - 1) / tileHeight * tileHeight : height;
    const unsigned long long bytes = (across * samples * bits + 7) / 8 * down;
    return checkVolume(name, width, height, bytes, fileSize, tiffRatio(compression));
}

} // namespace kaDxImageFileCheck
} // namespace Gfx
} // namespace Vesk
