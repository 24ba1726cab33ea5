// kaTgaLoader: the TGA reader (colour-mapped, true-colour and grey images, plain and run-length encoded).
#include <kaGfx/kaTgaLoader.h>

#include "common/kaBytes.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// Reflection metadata: the three scratch buffers are typed as byte blocks from the Temporary pool,
// and the file field is registered as not reference-counted, since cleanup releases it explicitly.
KA_GFX_REFLECT_CLASS(kaTgaLoader, KA_CONCRETE)
{
    KA_FIELD(file)->setRefCounted(false);
    KA_FIELD(palette)->setMemType(kaUnsignedCharMetaField::getMetaField())->setPool("Temporary");
    KA_FIELD(tempMap)->setMemType(kaUnsignedCharMetaField::getMetaField())->setPool("Temporary");
    KA_FIELD(tempRow)->setMemType(kaUnsignedCharMetaField::getMetaField())->setPool("Temporary");
    KA_FIELD(bCount)->setDefault(0);
    KA_FIELD(bType)->setDefault(0);
    KA_FIELD(psize)->setDefault(0);
    KA_FIELD(nextChar)->setDefault(0);
    KA_FIELD(limitChar)->setDefault(0);
    KA_FIELD(sbpr)->setDefault(0);
    KA_DEPENDS_ON(kaImage);
}

namespace {

// The fixed TGA header is 18 bytes; the image ID field, the colour map and the pixels follow it in
// that order.
const int kHeaderSize = 18;
// Size of the chunk read from the file at a time when decoding run-length data; it becomes _sbpr
// for those images.
const int kRunLengthBufferSize = 1024;

// Header offsets.
enum {
    kIdLength = 0,
    kColourMapType = 1,
    kImageType = 2,
    // The 16-bit fields (map first index, map length, width, height) are little-endian and read
    // with load16; header bytes 8 to 11 are not read.
    kMapFirst = 3,
    kMapLength = 5,
    kMapEntryBits = 7,
    kWidth = 12,
    kHeight = 14,
    kPixelDepth = 16,
    kDescriptor = 17
};

// Bit 5 of the descriptor byte: set when the first stored row is the top row of the picture.
const unsigned char kTopLeftOrigin = 0x20;

using kaBytes::load16;

// Allocates a 128-byte-aligned block from the temporary pool; a size of zero or less gives
// nullptr, so callers treat it like an allocation failure.
unsigned char* allocateTemporary(long long size, const char* description, int line)
{
    if (size <= 0) return nullptr;
    return static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(size), 128, kaMemoryPoolTemporary_function(), 16, "Gfx", description, __FILE__, line, 0));
}

// Null blocks are ignored, so cleanup can pass buffers that were never allocated.
void freeTracked(void* block, int line)
{
    if (block) kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, line, 0);
}

// 5-bit channel to 8 bits: T[i] = i * 255 / 31, rounded down.
unsigned char expand5(unsigned int value)
{
    // Example: 16 gives 16 * 255 / 31 = 131 and 31 gives 255; only the low five bits are used, so
    // callers can pass a shifted word without masking it.
    return static_cast<unsigned char>((value & 31u) * 255u / 31u);
}

// Codes from getFileTypeCode whose pixels are palette indices: 1 and 2 plain, 7 and 8 run-length.
bool isColourMapped(int code)
{
    return code == 1 || code == 2 || code == 7 || code == 8;
}

bool isRunLength(int code)
{
    // Codes 7 to 12 come from the run-length image types 9, 10 and 11.
    return code >= 7 && code <= 12;
}

} // namespace

// All state starts empty; load sets it up and cleanup returns the buffers and packet counters to
// this state.
kaTgaLoader::kaTgaLoader()
    : _file(nullptr), _palette(nullptr), _tempMap(nullptr), _tempRow(nullptr), _bCount(0), _bType(0), _psize(0),
      _nextChar(0), _limitChar(0), _sbpr(0), _endOfData(false), _pixelsLeft(0)
{}

void kaTgaLoader::userRelease()
{
    // The file must already be closed here, which every return of load does through cleanup;
    // cleanup then frees any scratch buffer left.
    KA_CHECK(_file == NULL);
    cleanup(false);
    kaImageLoader::userRelease();
}

// Maps a header image type and bytes per pixel to a code 1..12, or 0 when the pair is not handled:
// 1-2 colour-mapped with 1- or 2-byte indices, 3-5 true colour of 2-4 bytes, 6 grey, and 7-12 the
// run-length counterparts. Example: type 10 with 4 bytes gives 4 + 7 = 11.
int kaTgaLoader::getFileTypeCode(int imageType, int bytesPerPixel)
{
    switch (imageType) {
    case 1:
        return bytesPerPixel == 1 ? 1 : bytesPerPixel == 2 ? 2 : 0;
    case 2:
        return bytesPerPixel >= 2 && bytesPerPixel <= 4 ? bytesPerPixel + 1 : 0;
    case 3:
        return bytesPerPixel == 1 ? 6 : 0;
    case 9:
        return bytesPerPixel == 1 ? 7 : bytesPerPixel == 2 ? 8 : 0;
    case 10:
        return bytesPerPixel >= 2 && bytesPerPixel <= 4 ? bytesPerPixel + 7 : 0;
    case 11:
        return bytesPerPixel == 1 ? 12 : 0;
    default:
        return 0;
    }
}

void kaTgaLoader::estimateImageFormat(int code, int width, KA_GFX_TEXTURE_FORMAT& format, int& sourceBytesPerRow,
                                      KA_GFX_IMAGE_ORDER& order, bool& runLength)
{
    static const KA_GFX_TEXTURE_FORMAT formats[12] = {
        KA_GFX_TEXTURE_FORMAT_X_8,        KA_GFX_TEXTURE_FORMAT_X_8,          KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
        KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_L_8,
        KA_GFX_TEXTURE_FORMAT_X_8,        KA_GFX_TEXTURE_FORMAT_X_8,          KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
        KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_L_8};
    // Codes 2 and 8 take 2 file bytes per index although their pixels are stored as 8-bit indices.
    static const int pixelBytes[12] = {1, 2, 2, 3, 4, 1, 1, 2, 2, 3, 4, 1};
    if (code < 1 || code > 12) {
        format = static_cast<KA_GFX_TEXTURE_FORMAT>(-1);
        sourceBytesPerRow = -1;
        order = static_cast<KA_GFX_IMAGE_ORDER>(-1);
        runLength = false;
        return;
    }
    format = formats[code - 1];
    runLength = isRunLength(code);
    sourceBytesPerRow = runLength ? kRunLengthBufferSize : pixelBytes[code - 1] * width;
    order = KA_GFX_IMAGE_ORDER_DEFAULT;
}

// Returns its argument so load can end with return cleanup(...); every pointer is nulled after
// freeing, so repeated calls free nothing twice.
bool kaTgaLoader::cleanup(bool result)
{
    if (_file) {
        _file->close();
        kaObject::release(_file);
        _file = nullptr;
    }
    freeTracked(_palette, __LINE__);
    _palette = nullptr;
    freeTracked(_tempMap, __LINE__);
    _tempMap = nullptr;
    freeTracked(_tempRow, __LINE__);
    _tempRow = nullptr;
    _bCount = 0;
    _bType = 0;
    return result;
}

bool kaTgaLoader::readBytes(void* buffer, long count)
{
    // A zero or negative count reads nothing and succeeds; otherwise only a full read counts as
    // success.
    if (count <= 0) return true;
    return _file->read(buffer, 1, static_cast<size_t>(count)) == static_cast<size_t>(count);
}

// --- run-length data ---

bool kaTgaLoader::fillBuffer()
{
    if (!isBufEmpty()) kaReportError("buffer is not empty");
    if (!_file) {
        kaReportError("_file (%x) is NULL", 0);
        return false;
    }
    // Reads up to _sbpr bytes; a short read near the end of the file is accepted and _limitChar
    // records how many bytes are valid, while zero bytes means the data is exhausted.
    const size_t got = _file->read(_tempRow, 1, static_cast<size_t>(_sbpr));
    if (got == 0) return false;
    _limitChar = static_cast<int>(got);
    _nextChar = 0;
    return true;
}

unsigned char kaTgaLoader::getNextChar()
{
    // Refills only once every buffered byte has been consumed.
    if (isBufEmpty() && !fillBuffer()) {
        // Past the end of the data: the pixel is not in the file.
        _endOfData = true;
        // The returned byte is a placeholder; callers check _endOfData after each pixel.
        return 0xFF;
    }
    return _tempRow[_nextChar++];
}

// A header byte with bit 7 set starts a repeat packet of (c & 0x7F) + 1 pixels whose value is read
// once and left in pixel for later calls; otherwise a raw packet of c + 1 pixels, each read in
// turn. Example: 0x83 reads one value, then the next three calls only count _bCount down from 3 to
// 1. pixel must be the same buffer across calls.
void kaTgaLoader::cGetPixel(unsigned char* pixel)
{
    if (!_file) kaReportError("_file (%x) is non zero", 0);
    // _bCount holds the pixels left in the current packet including this one; once it drops below
    // 1 a new header byte is read.
    --_bCount;
    if (_bCount < 1) {
        const unsigned char c = getNextChar();
        if (c & 0x80) {
            _bCount = (c & 0x7F) + 1;
            _bType = 1;
            for (int i = 0; i < _psize; ++i) pixel[i] = getNextChar();
        } else {
            _bCount = c + 1;
            _bType = 0;
        }
        // A packet may run on across rows, but not past the last pixel of the image.
        if (_bCount > _pixelsLeft) _endOfData = true;
        // The packet check above runs before this pixel is counted, so a packet covering exactly
        // the remaining pixels passes: with 4 left, a count of 4 is accepted.
        if (_bType == 1) {
            --_pixelsLeft;
            return;
        }
    }
    --_pixelsLeft;
    if (_bType == 0) {
        for (int i = 0; i < _psize; ++i) pixel[i] = getNextChar();
    }
}

// --- rows ---

bool kaTgaLoader::invertAlphaBits(unsigned char* pixel, int count, bool& noticed)
{
    // Pixels are little-endian 16-bit, so bit 7 of the second byte is the alpha bit; it is flipped
    // so a file 0 becomes 1 in memory. The notice is given once per image, on the first set bit
    // seen before flipping.
    for (int i = 0; i < count; ++i, pixel += 2) {
        if ((pixel[1] & 0x80) && !noticed) {
            noticed = true;
            kaReportNotice("overlay bit is here 1 for this 16 bit pixel format, unusual");
        }
        pixel[1] ^= 0x80;
    }
    return true;
}

bool kaTgaLoader::readPlainRows(unsigned char* pixels, int code, int width, int height, int bytesPerRow)
{
    bool noticed = false;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        // Code 2 rows go through _tempRow, which holds 2 * width bytes, and are narrowed to one
        // byte per pixel; other codes are read straight into the destination row.
        if (code == 2) {
            if (!readBytes(_tempRow, _sbpr)) return false;
            for (int x = 0; x < width; ++x) {
                // A 16-bit index above the 8-bit range cannot be kept: it is out of the palette's range.
                if (_tempRow[2 * x + 1] != 0) {
                    kaReportError("kaTgaLoader::load: palette index (%u) out of range", load16(_tempRow + 2 * x));
                    return false;
                }
                row[x] = _tempRow[2 * x];
            }
        } else {
            // Reads the file's _sbpr bytes into the row; the rest up to bytesPerRow keeps the zero
            // padding set in load.
            if (!readBytes(row, _sbpr)) return false;
            if (code == 3) invertAlphaBits(row, width, noticed);
        }
    }
    return true;
}

bool kaTgaLoader::readRunLengthRows(unsigned char* pixels, int code, int width, int height, int bytesPerRow)
{
    bool noticed = false;
    // Kept outside the loops because a repeat packet leaves its value here for the following calls
    // to cGetPixel.
    unsigned char pixel[4] = {0, 0, 0, 0};
    for (int y = 0; y < height; ++y) {
        unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        for (int x = 0; x < width; ++x) {
            cGetPixel(pixel);
            // _endOfData is set by a read past the file's end or by a packet longer than the
            // pixels left.
            if (_endOfData) return false;
            switch (code) {
            // 2-byte indices must have a zero high byte to fit the 8-bit destination.
            case 8:
                if (pixel[1] != 0) {
                    kaReportError("kaTgaLoader::load: palette index (%u) out of range", load16(pixel));
                    return false;
                }
                row[x] = pixel[0];
                break;
            case 7:
            case 12:
                row[x] = pixel[0];
                break;
            // 16-bit true colour gets the same alpha-bit flip as plain rows.
            case 9:
                row[2 * x] = pixel[0];
                row[2 * x + 1] = pixel[1];
                invertAlphaBits(row + 2 * x, 1, noticed);
                break;
            // 24- and 32-bit pixels (codes 10 and 11) are copied as stored, _psize bytes each.
            default:
                std::memcpy(row + static_cast<size_t>(x) * static_cast<size_t>(_psize), pixel,
                            static_cast<size_t>(_psize));
                break;
            }
        }
    }
    return true;
}

// --- load ---

bool kaTgaLoader::load(const char* fileName, kaImage* image)
{
    if (!image || !fileName) {
        kaReportError("kaTgaLoader::load: no image or no file name");
        return false;
    }
    // A second load on the same loader first drops the file and buffers of the previous one.
    if (_file) cleanup(false);
    _file = kaFile::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaTgaLoader::_file", __FILE__, __LINE__, 0);
    // Empties the run-length buffer and clears the end flag so decoding starts fresh.
    _nextChar = _limitChar = 0;
    _endOfData = false;
    if (!_file || !_file->open(fileName, "rb")) {
        kaReportNotice("kaTgaLoader::load: Could not open file <%s>.", fileName);
        return cleanup(false);
    }
    const long long fileSize = _file->getFileSize();

    unsigned char header[kHeaderSize];
    if (!readBytes(header, kHeaderSize)) {
        kaReportError("kaTgaLoader::load: file <%s> is too short for a TGA header", fileName);
        return cleanup(false);
    }
    int depth = header[kPixelDepth];
    // 15-bit pixels are stored in two bytes, so they are handled as 16-bit.
    if (depth == 15) depth = 16;
    _psize = depth / 8;
    const bool topLeft = (header[kDescriptor] & kTopLeftOrigin) != 0;
    const int code = getFileTypeCode(header[kImageType], _psize);
    // Unsupported type and depth pairs fail without a report.
    if (code == 0) return cleanup(false);
    _bCount = 0;
    _bType = 0;

    const int width = static_cast<int>(load16(header + kWidth));
    const int height = static_cast<int>(load16(header + kHeight));
    if (width == 0 || height == 0) {
        kaReportError("kaTgaLoader::load: image <%s> has no pixels (%d x %d)", fileName, width, height);
        return cleanup(false);
    }

    // The colour map or pixels start after the header and the image ID field, whose length is
    // header byte 0.
    long long position = kHeaderSize + header[kIdLength];
    if (position > fileSize || !_file->seek(static_cast<long>(position), 0)) {
        kaReportError("kaTgaLoader::load: file <%s> is truncated", fileName);
        return cleanup(false);
    }

    // Colour map.
    const unsigned int mapFirst = load16(header + kMapFirst);
    const unsigned int mapLength = load16(header + kMapLength);
    const int mapEntryBits = header[kMapEntryBits];
    // A map is used only when the map type byte is set and its length is non-zero; true-colour
    // files may carry one, which is skipped.
    const bool hasMap = header[kColourMapType] != 0 && mapLength > 0;
    kaSmartPointer<kaClut> clut;
    unsigned int paletteEntries = 0;
    if (hasMap) {
        // Mapped images use whole bytes per entry (2, 3 or 4); for other images the size is
        // rounded up only to know how far to skip.
        const int entryBytes = isColourMapped(code) ? mapEntryBits / 8 : (mapEntryBits + 7) / 8;
        if (isColourMapped(code) && (entryBytes < 2 || entryBytes > 4)) {
            kaReportError("mapentsize (%d) not matchving estimation", entryBytes);
            return cleanup(false);
        }
        // Checked against the file size before any buffer is allocated or read.
        const long long mapBytes = static_cast<long long>(mapLength) * entryBytes;
        if (position + mapBytes > fileSize) {
            kaReportError("kaTgaLoader::load: file <%s> is truncated", fileName);
            return cleanup(false);
        }
        if (isColourMapped(code)) {
            // The map's entries have the indices mapFirst..mapFirst + mapLength - 1; 8-bit indices reach
            // the first 256 of them.
            paletteEntries = mapFirst + mapLength;
            // Example: mapFirst 10 with mapLength 300 gives 310 entries, cut to 256 since stored
            // indices are single bytes.
            if (paletteEntries > 256) paletteEntries = 256;
            _tempMap = allocateTemporary(mapBytes, "kaTgaLoader::_tempMap", __LINE__);
            // Sized for all mapFirst + mapLength entries at 4 bytes (RGBA) each, though only
            // paletteEntries of them go to the clut.
            _palette =
                allocateTemporary(static_cast<long long>(mapFirst + mapLength) * 4, "kaTgaLoader::_palette", __LINE__);
            if (!_tempMap || !_palette) {
                kaReportError("kaTgaLoader::load: no memory for the colour map of <%s>", fileName);
                return cleanup(false);
            }
            if (!readBytes(_tempMap, static_cast<long>(mapBytes))) {
                kaReportError("kaTgaLoader::load: file <%s> is truncated", fileName);
                return cleanup(false);
            }
            if (entryBytes == 4) kaReportNotice("unusual tga palette with potential alpha channel");
            // Entries below mapFirst are not in the file; they are filled with opaque black, and
            // indices that reach them are rejected later.
            for (unsigned int i = 0; i < mapFirst; ++i) {
                unsigned char* out = _palette + 4 * i;
                out[0] = out[1] = out[2] = 0;
                out[3] = 255;
            }
            for (unsigned int i = 0; i < mapLength; ++i) {
                const unsigned char* in = _tempMap + static_cast<size_t>(i) * static_cast<size_t>(entryBytes);
                unsigned char* out = _palette + 4 * (static_cast<size_t>(mapFirst) + i);
                // 2-byte entries pack 5-bit red, green and blue in bits 10-14, 5-9 and 0-4; e.g.
                // 0x7C00 gives red 255, green 0, blue 0. The top bit is ignored and alpha is
                // opaque.
                if (entryBytes == 2) {
                    const unsigned int w = load16(in);
                    out[0] = expand5(w >> 10);
                    out[1] = expand5(w >> 5);
                    out[2] = expand5(w);
                    out[3] = 255;
                } else {
                    // 3- and 4-byte entries are stored blue, green, red (and alpha) and are
                    // reordered to RGBA.
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = entryBytes == 4 ? in[3] : 255;
                }
            }
            freeTracked(_tempMap, __LINE__);
            _tempMap = nullptr;
            clut.adopt(kaClut::instantiateFromPoolTracked(kaMemoryPoolClut_function(), 16, "Gfx", "kaTgaLoader::load",
                                                          __FILE__, __LINE__, 0));
            // A failed clut creation or load is reported but does not stop the load.
            if (!clut || !clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, paletteEntries, _palette)) {
                kaReportError("clut not loaded");
            }
        } else if (!_file->seek(static_cast<long>(position + mapBytes), 0)) {
            kaReportError("kaTgaLoader::load: file <%s> is truncated", fileName);
            return cleanup(false);
        }
        // position now marks the first byte of pixel data.
        position += mapBytes;
    } else if (isColourMapped(code)) {
        // A mapped code without a map has nothing to resolve its indices with.
        kaReportError("kaTgaLoader::load: colour-mapped image <%s> has no colour map", fileName);
        return cleanup(false);
    }

    // Format and sizes.
    KA_GFX_TEXTURE_FORMAT format;
    KA_GFX_IMAGE_ORDER order;
    bool runLength = false;
    // For run-length codes _sbpr becomes the chunk size used by fillBuffer; otherwise it is the
    // file's bytes per row.
    estimateImageFormat(code, width, format, _sbpr, order, runLength);
    if (_sbpr <= 0) kaReportError("srcBpr (%d) should be positive", _sbpr);
    if (runLength && _sbpr != kRunLengthBufferSize) kaReportError("_sbpr (%d) not matching estimation", _sbpr);
    if (format < 0) {
        kaReportError("estimated image format (%d) from ftype (%d) is not valid", static_cast<int>(format), code);
        return cleanup(false);
    }
    // The pixel data must be in the file: uncompressed rows in full, run-length packets (at most 128
    // pixels each) at least one header byte and one pixel per packet.
    const long long pixelCount = static_cast<long long>(width) * height;
    const long long dataBytes = fileSize - position;
    // Example: a run-length 300 x 2 image of 3-byte pixels needs (600 + 127) / 128 = 5 packets of
    // 1 + 3 bytes, 20 bytes; a plain 100 x 50 image of code 4 needs 300 * 50 = 15000 bytes.
    const long long needed =
        runLength ? (pixelCount + 127) / 128 * (1 + _psize) : static_cast<long long>(_sbpr) * height;
    if (needed > dataBytes) {
        kaReportError("kaTgaLoader::load: file <%s> is truncated (%lld bytes of pixels needed, %lld there)", fileName,
                      needed, dataBytes);
        return cleanup(false);
    }
    // For code 2 it receives the 2-byte index rows; for run-length codes it is the chunk buffer
    // read by getNextChar.
    _tempRow = allocateTemporary(_sbpr, "kaTgaLoader::_tempRow", __LINE__);
    if (!_tempRow) {
        kaReportError("tempRow (%x) is NULL", 0);
        return cleanup(false);
    }
    int imageSize = 0;
    unsigned int components = 0;
    int bytesPerRow = 0;
    // Gives the output layout for the chosen format: imageSize bytes in all and bytesPerRow per
    // row, which can exceed width * components.
    kaImage::estimateImageSize(format, static_cast<unsigned int>(width), static_cast<unsigned int>(height), imageSize,
                               components, bytesPerRow);
    if (imageSize <= 0 || bytesPerRow <= 0) return cleanup(false);
    if (!runLength && _sbpr > bytesPerRow && code != 2)
        kaReportError("igbpr (%d) doesnt matches estimation", bytesPerRow);
    // Allocated from the image's pool, because on success the image keeps this block.
    unsigned char* pixels = static_cast<unsigned char*>(
        kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(imageSize), 128, image->getMemoryPool(), 16, "Gfx",
                                                 "kaTgaLoader::load", __FILE__, __LINE__, 0));
    if (!pixels) {
        kaReportError("kaTgaLoader::load: no memory for the %d x %d pixels of <%s>", width, height, fileName);
        return cleanup(false);
    }
    // Rows are written whole; the padding past each row is cleared.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    // Padding is cleared up front, since the row readers write only width pixels per row.
    if (rowBytes < static_cast<size_t>(bytesPerRow)) {
        for (int y = 0; y < height; ++y) {
            std::memset(pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow) + rowBytes, 0,
                        static_cast<size_t>(bytesPerRow) - rowBytes);
        }
    }

    // Pixels, first file row into the first memory row.
    _pixelsLeft = pixelCount;
    const bool read = runLength ? readRunLengthRows(pixels, code, width, height, bytesPerRow)
                                : readPlainRows(pixels, code, width, height, bytesPerRow);
    bool valid = read;
    if (!read) {
        kaReportError("kaTgaLoader::load: pixel data of <%s> is damaged or truncated", fileName);
    } else if (isColourMapped(code)) {
        // Every index must fall in mapFirst..paletteEntries - 1, the entries that came from the
        // file and fit the clut; e.g. with mapFirst 10 and 20 entries, index 5 or 30 fails.
        for (int y = 0; valid && y < height; ++y) {
            const unsigned char* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
            for (int x = 0; x < width; ++x) {
                if (row[x] < mapFirst || row[x] >= paletteEntries) {
                    kaReportError("kaTgaLoader::load: palette index (%u) out of range", row[x]);
                    valid = false;
                    break;
                }
            }
        }
    }
    // The pixel block is not yet owned by the image, so it is freed here.
    if (!valid) {
        freeTracked(pixels, __LINE__);
        return cleanup(false);
    }

    // Bottom row first in memory.
    if (topLeft && height > 1) {
        unsigned char* swap = allocateTemporary(bytesPerRow, "kaTgaLoader::load", __LINE__);
        if (!swap) {
            freeTracked(pixels, __LINE__);
            return cleanup(false);
        }
        for (int i = 0; i < height / 2; ++i) {
            unsigned char* a = pixels + static_cast<size_t>(i) * static_cast<size_t>(bytesPerRow);
            unsigned char* b = pixels + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(bytesPerRow);
            std::memcpy(swap, a, static_cast<size_t>(bytesPerRow));
            std::memcpy(a, b, static_cast<size_t>(bytesPerRow));
            std::memcpy(b, swap, static_cast<size_t>(bytesPerRow));
        }
        freeTracked(swap, __LINE__);
    }

    // The image takes the pixels.
    if (image->getLocalImage() && image->getData()) freeTracked(image->getData(), __LINE__);
    image->setLocalImage(true);
    image->setData(pixels);
    image->loadBuffer(pixels, format, width, height);
    // The clut is attached only for indexed formats; otherwise the image's clut is set to null.
    image->setClut(clut && kaImage::isIndexed(format) ? clut.getRaw() : nullptr);
    // Closes the file and frees the scratch buffers; the pixel block now belongs to the image.
    return cleanup(true);
}

} // namespace Gfx
} // namespace Vesk
