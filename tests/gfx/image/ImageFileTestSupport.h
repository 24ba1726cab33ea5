/*
 * Test support for the image readers and writers: it serves file bytes from memory, reads back
 * what the writers put in the "memory" target, and builds fixture files without the engine's own
 * writers. ImageFileTest swaps kaFile's abstract proxy for kaMemoryFile in SetUp and puts the
 * earlier proxy back in TearDown, where it also drops every name added with addFile, so addFile
 * only works between the two. tgaFile and ddsFile write plain header structs field by field,
 * little-endian. encodePng drives libpng's writer through a callback that appends to a byte
 * vector, so fixtures never touch the disk.
 */
#ifndef TESTS_GFX_IMAGE_IMAGEFILETESTSUPPORT_H
#define TESTS_GFX_IMAGE_IMAGEFILETESTSUPPORT_H

// The fixture of the image-file tests: files served from memory (kaMemoryFile is the proxy of kaFile
// for the test), the memory target of the file context for written files, and encoders of their own
// for fixtures (TGA and DDS bytes laid out by hand, PNG through libpng's writer), so that the readers
// are checked against files our writers did not make.

#include "common/ImageTestSupport.h"

#include <kaGfx/kaImage.h>

#include <basken/kaFile.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMetaObject.h>

#include <png.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {

typedef std::vector<uint8_t> Bytes;

class ImageFileTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // Keeps whatever proxy was installed before, so TearDown restores it instead of clearing
        // it.
        _previousProxy = kaFile::getClassMeta()->getAbstractProxy();
        kaFile::getClassMeta()->setAbstractProxy(kaMemoryFile::getClassMetaSafe());
    }
    void TearDown() override
    {
        kaFile::getClassMeta()->setAbstractProxy(_previousProxy);
        // Each name registered through addFile is withdrawn before clear() releases the bytes kept
        // under those names.
        for (auto& entry : _files) kaMemoryFile::removeMemoryFile(entry.first.c_str());
        _files.clear();
        ImageTest::TearDown();
    }

    // Serves the bytes under the name until the test ends.
    void addFile(const std::string& name, const Bytes& bytes)
    {
        // The map holds a copy of the bytes for the rest of the test; adding the same name again
        // replaces its bytes.
        _files[name] = bytes;
        // Points at the stored copy, not at the caller's argument, which may not outlive the call.
        const Bytes& kept = _files[name];
        // An empty file is registered with a null pointer and size 0 rather than with the data of
        // an empty vector.
        kaMemoryFile::setMemoryFile(name.c_str(), kept.empty() ? nullptr : kept.data(), kept.size());
    }

    // The bytes of a file written to the memory target ("memory"), empty when there is none.
    static Bytes writtenFile(const char* name)
    {
        // There may be no "memory" scheduler, or it may have no archive; either case gives empty
        // bytes below.
        kaFileScheduler* scheduler = kaFileContext::getInstance()->getScheduler("memory");
        kaMemoryArchive* archive = scheduler ? static_cast<kaMemoryArchive*>(scheduler->getArchive()) : nullptr;
        const void* data = nullptr;
        size_t size = 0;
        // A missing archive, or a name never written, returns empty bytes, which callers cannot
        // tell apart from a file written empty.
        if (!archive || !archive->getFile(name, data, size)) return Bytes();
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        Bytes copy(bytes, bytes + size);
        // The file is removed after it is copied, so each written file can be read once; a second
        // call for the same name returns empty bytes.
        archive->removeFile(name);
        return copy;
    }

    // Rows of the image from its first memory row on, without padding.
    static Bytes rowsOf(const kaImage* image, size_t rowBytes) { return packedRows(image, rowBytes); }

private:
    // The proxy in place before SetUp ran; null until then.
    kaMetaObject* _previousProxy = nullptr;
    std::map<std::string, Bytes> _files;
};

// --- TGA bytes by hand ---

struct TgaHeader {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    // By default the header describes an uncompressed true-colour image (TGA type 2) with 24 bits
    // per pixel; tests change the fields they need.
    uint8_t imageType = 2;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
};

// Writes the low byte first and keeps only the low 16 bits, so 0x1234 becomes the bytes 34 12.
inline void putLe16(Bytes& out, unsigned int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Writes the low half and then the high half, giving four little-endian bytes: 0x11223344 becomes
// 44 33 22 11.
inline void putLe32(Bytes& out, unsigned int value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

// Writes the 18-byte TGA header and then the id, map and pixel bytes. idLength and mapLength are
// written as given, not taken from the vectors' sizes, so a test can make them disagree with the
// data.
inline Bytes tgaFile(const TgaHeader& h, const Bytes& id, const Bytes& map, const Bytes& pixels)
{
    Bytes out;
    out.push_back(h.idLength);
    out.push_back(h.mapType);
    out.push_back(h.imageType);
    putLe16(out, h.mapFirst);
    putLe16(out, h.mapLength);
    out.push_back(h.mapBits);
    // The x and y origin of the image are always written as zero.
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, h.width);
    putLe16(out, h.height);
    out.push_back(h.depth);
    out.push_back(h.descriptor);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// --- DDS bytes by hand ---

struct DdsHeader {
    // The 124 bytes after the 4-byte magic, as 31 words; words[0] holds that size.
    unsigned int words[31] = {};
};

inline DdsHeader ddsHeader(unsigned int width, unsigned int height, unsigned int pixelFlags, const char* fourCC,
                           unsigned int bits = 0, unsigned int red = 0, unsigned int green = 0, unsigned int blue = 0,
                           unsigned int alpha = 0)
{
    DdsHeader h;
    h.words[0] = 124;
    // Caps, height, width and pixel-format flags, as the DDS header requires.
    h.words[1] = 0x1 | 0x2 | 0x4 | 0x1000;
    // Height comes before width in the DDS header.
    h.words[2] = height;
    h.words[3] = width;
    // Size of the pixel-format struct that starts at words[18].
    h.words[18] = 32;
    h.words[19] = pixelFlags;
    // Packs the four characters with the first one in the lowest byte. A non-null fourCC must have
    // at least four characters.
    if (fourCC) {
        h.words[20] = static_cast<unsigned int>(static_cast<uint8_t>(fourCC[0])) |
            (static_cast<unsigned int>(static_cast<uint8_t>(fourCC[1])) << 8) |
            (static_cast<unsigned int>(static_cast<uint8_t>(fourCC[2])) << 16) |
            (static_cast<unsigned int>(static_cast<uint8_t>(fourCC[3])) << 24);
    }
    h.words[21] = bits;
    h.words[22] = red;
    h.words[23] = green;
    h.words[24] = blue;
    h.words[25] = alpha;
    // Caps word marking a plain texture.
    h.words[27] = 0x1000;
    return h;
}

// With swapped set, both the magic and every word are byte-reversed, so the file reads like a
// big-endian DDS.
inline Bytes ddsFile(const DdsHeader& h, const Bytes& data, bool swapped = false)
{
    const char* magic = swapped ? " SDD" : "DDS ";
    Bytes out(magic, magic + 4);
    for (unsigned int word : h.words) {
        if (swapped) {
            // Reverses the four bytes, for example 124 (0x0000007C) becomes 0x7C000000.
            word = ((word & 0xFF) << 24) | ((word & 0xFF00) << 8) | ((word >> 8) & 0xFF00) | (word >> 24);
        }
        putLe32(out, word);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// --- PNG through libpng's own writer ---

struct PngSpec {
    // The defaults are a 1 x 1 image, RGB, 8 bits per sample, not interlaced.
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    int interlace = PNG_INTERLACE_NONE;
    // Rows as libpng takes them (top row first, samples in file order, packed).
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    Bytes transparency;       // tRNS of a palette image
    int transparentGray = -1; // tRNS of a grey image
    // Only the red entry is checked to decide whether an RGB transparent colour is written; -1
    // means none.
    int transparentRgb[3] = {-1, -1, -1};
    int sBit[5] = {0, 0, 0, 0, 0}; // red, green, blue, grey, alpha; all 0: no chunk
};

// libpng's write callback: appends each block to the vector passed as the io pointer to
// png_set_write_fn.
inline void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing to flush: the bytes are already in memory.
inline void pngFlush(png_structp) {}

inline Bytes encodePng(const PngSpec& spec)
{
    Bytes out;
    // With no error callbacks given, libpng reports errors by jumping back to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On any libpng error the write structs are freed and empty bytes are returned, so a bad spec
    // shows up as an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, &pngAppend, &pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A PLTE chunk is written only when palette entries are given.
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, const_cast<png_colorp>(spec.palette.data()), static_cast<int>(spec.palette.size()));
    }
    if (!spec.transparency.empty()) {
        png_set_tRNS(png, info, const_cast<png_bytep>(spec.transparency.data()),
                     static_cast<int>(spec.transparency.size()), nullptr);
    }
    // One tRNS call carries both the grey and the RGB transparent colour; unset fields are written
    // as 0.
    if (spec.transparentGray >= 0 || spec.transparentRgb[0] >= 0) {
        png_color_16 colour = {};
        colour.gray = static_cast<png_uint_16>(spec.transparentGray >= 0 ? spec.transparentGray : 0);
        colour.red = static_cast<png_uint_16>(spec.transparentRgb[0] >= 0 ? spec.transparentRgb[0] : 0);
        colour.green = static_cast<png_uint_16>(spec.transparentRgb[1] >= 0 ? spec.transparentRgb[1] : 0);
        colour.blue = static_cast<png_uint_16>(spec.transparentRgb[2] >= 0 ? spec.transparentRgb[2] : 0);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // The sBIT chunk is written only if at least one entry is nonzero.
    if (spec.sBit[0] || spec.sBit[1] || spec.sBit[2] || spec.sBit[3] || spec.sBit[4]) {
        png_color_8 bits;
        bits.red = static_cast<png_byte>(spec.sBit[0]);
        bits.green = static_cast<png_byte>(spec.sBit[1]);
        bits.blue = static_cast<png_byte>(spec.sBit[2]);
        bits.gray = static_cast<png_byte>(spec.sBit[3]);
        bits.alpha = static_cast<png_byte>(spec.sBit[4]);
        png_set_sBIT(png, info, &bits);
    }
    png_write_info(png, info);
    // When interlaced, png_set_interlace_handling returns the number of passes (7 for Adam7), and
    // libpng takes every full row again on each pass.
    const int passes = spec.interlace == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        // spec.rows is expected to hold one packed row per image row; the count is not checked
        // against height here.
        for (const Bytes& row : spec.rows) png_write_row(png, const_cast<png_bytep>(row.data()));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace Gfx
} // namespace Vesk

#endif
