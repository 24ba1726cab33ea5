// The image-file mutation fuzzer (see kaImageFuzz.h).
#include "kaImageFuzz.h"

#include "kaFreeImageFuzzSeeds.h"

#include <kaFuzzRandom.h>

#include <kaGfx/kaClut.h>
#include <kaGfx/kaDdsLoader.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

namespace Vesk {
namespace ImageFuzz {

using namespace Gfx;

namespace {

// Holds a copy of the input being loaded, with its format name, for currentInput. gProgress counts
// inputs across all formats and is read through progress().
Bytes gCurrent;
const char* gCurrentFormat = "none";
unsigned long long gProgress = 0;

using FuzzHarness::Random;

// --- seeds ---

void le16(Bytes& out, unsigned int v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void le32(Bytes& out, unsigned int v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// Builds a TGA by hand: an 18-byte header, a 2-byte id field ("id", hence the first byte 2), the
// colour map, then raw or run-length pixel data.
Bytes tga(int type, int depth, int width, int height, int mapBits, int mapLength, bool topLeft, Random& random)
{
    Bytes out = {2, static_cast<unsigned char>(mapLength ? 1 : 0), static_cast<unsigned char>(type)};
    le16(out, 0);
    le16(out, static_cast<unsigned int>(mapLength));
    out.push_back(static_cast<unsigned char>(mapBits));
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<unsigned int>(width));
    le16(out, static_cast<unsigned int>(height));
    out.push_back(static_cast<unsigned char>(depth));
    // Bit 5 of the descriptor marks a top-left origin; the alpha bits stay zero.
    out.push_back(topLeft ? 0x20 : 0);
    out.push_back('i');
    out.push_back('d');
    // mapLength entries of whole bytes each: 7 entries of 24 bits take 21 bytes.
    for (int i = 0; i < mapLength * ((mapBits + 7) / 8); ++i) out.push_back(static_cast<unsigned char>(random.next()));
    // 15-bit pixels take 2 bytes. Types 1 and 9 are colour mapped; their first byte is an index
    // below mapLength and any second byte is 0, so every index names a map entry.
    const int pixelBytes = (depth == 15 ? 16 : depth) / 8;
    const bool mapped = (type & 7) == 1;
    const int pixels = width * height;
    auto pixel = [&](Bytes& to) {
        for (int b = 0; b < pixelBytes; ++b) {
            to.push_back(mapped
                             ? (b == 0 ? static_cast<unsigned char>(random.below(static_cast<size_t>(mapLength))) : 0)
                             : static_cast<unsigned char>(random.next()));
        }
    };
    // Types 8 and above are run-length coded.
    if (type < 8) {
        for (int i = 0; i < pixels; ++i) pixel(out);
    } else {
        for (int done = 0; done < pixels;) {
            // A packet covers 1 to 128 pixels and never more than remain. With 15 left, below(15)
            // gives 0 to 14, so n is 1 to 15.
            const int n =
                1 + static_cast<int>(random.below(pixels - done < 128 ? static_cast<size_t>(pixels - done) : 128));
            if (random.below(2)) {
                // A run packet is 0x80 | (n - 1) followed by one pixel; a raw packet is n - 1
                // followed by n pixels.
                out.push_back(static_cast<unsigned char>(0x80 | (n - 1)));
                pixel(out);
            } else {
                out.push_back(static_cast<unsigned char>(n - 1));
                for (int i = 0; i < n; ++i) pixel(out);
            }
            done += n;
        }
    }
    return out;
}

// libpng write callback that appends to the Bytes passed as the io pointer.
void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlush(png_structp) {}

Bytes png(int width, int height, int bitDepth, int colourType, int paletteSize, bool transparency, const int* sBit,
          Random& random)
{
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng jumps back here on any error while writing, and the seed comes back empty.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return Bytes();
    }
    png_set_write_fn(p, &out, &pngAppend, &pngFlush);
    png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // All 256 colours and alphas are drawn whatever the colour type, so every call uses the same
    // amount of the random stream before the rows.
    png_color palette[256];
    unsigned char alphas[256];
    for (int i = 0; i < 256; ++i) {
        palette[i].red = static_cast<png_byte>(random.next());
        palette[i].green = static_cast<png_byte>(random.next());
        palette[i].blue = static_cast<png_byte>(random.next());
        alphas[i] = static_cast<unsigned char>(random.next());
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(p, info, palette, paletteSize);
        // With 16 entries, 16 / 2 + 1 = 9 alphas are given; entries past the tRNS list count as
        // opaque.
        if (transparency) png_set_tRNS(p, info, alphas, paletteSize / 2 + 1, nullptr);
    } else if (transparency && !(colourType & PNG_COLOR_MASK_ALPHA)) {
        // Grey and RGB images without an alpha channel get one transparent colour value, 1.
        png_color_16 colour = {};
        colour.gray = colour.red = colour.green = colour.blue = 1;
        png_set_tRNS(p, info, nullptr, 0, &colour);
    }
    if (sBit) {
        // The array goes red, green, blue, grey, alpha, in png_color_8's field order; b44 sets
        // grey and alpha to 4 bits.
        png_color_8 bits = {static_cast<png_byte>(sBit[0]), static_cast<png_byte>(sBit[1]),
                            static_cast<png_byte>(sBit[2]), static_cast<png_byte>(sBit[3]),
                            static_cast<png_byte>(sBit[4])};
        png_set_sBIT(p, info, &bits);
    }
    png_write_info(p, info);
    const size_t rowBytes = png_get_rowbytes(p, info);
    Bytes row(rowBytes);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            row[i] = static_cast<unsigned char>(random.next());
            // 8-bit palette rows hold random indices below paletteSize. Rows under 8 bits are
            // zeroed afterwards, so every pixel uses entry 0.
            if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth == 8) {
                row[i] = static_cast<unsigned char>(random.below(static_cast<size_t>(paletteSize)));
            }
        }
        if (colourType == PNG_COLOR_TYPE_PALETTE && bitDepth < 8) std::memset(row.data(), 0, rowBytes);
        png_write_row(p, row.data());
    }
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

// Writes the magic and a 124-byte header of 31 little-endian words: header flags caps, height,
// width, pixel format and mip count, a mip count of 3, the 32-byte pixel format with its flags,
// fourCC, bit count and masks, then the random data.
Bytes dds(unsigned int width, unsigned int height, unsigned int flags, const char* fourCC, unsigned int bits,
          const unsigned int masks[4], size_t dataBytes, Random& random)
{
    Bytes out = {'D', 'D', 'S', ' '};
    unsigned int words[31] = {};
    words[0] = 124;
    words[1] = 0x1007 | 0x20000;
    words[2] = height;
    words[3] = width;
    words[6] = 3;
    words[18] = 32;
    words[19] = flags;
    if (fourCC) std::memcpy(&words[20], fourCC, 4);
    words[21] = bits;
    // A null mask table writes zero masks, as the fourCC seeds need.
    for (int i = 0; i < 4; ++i) words[22 + i] = masks ? masks[i] : 0;
    for (unsigned int w : words) le32(out, w);
    for (size_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<unsigned char>(random.next()));
    return out;
}

struct Seeds {
    std::vector<Bytes> tga, png, dds;
};

Seeds makeSeeds(Random& random)
{
    Seeds s;
    // The pairs are {type, depth}. Each makes a 5 by 3 bottom-left file without a map and a 3 by 4
    // top-left file with a 2-entry 24-bit map.
    const int colourTypes[][2] = {{2, 16}, {2, 15}, {2, 24}, {2, 32}, {3, 8}, {10, 16}, {10, 24}, {10, 32}, {11, 8}};
    for (const auto& t : colourTypes) {
        s.tga.push_back(tga(t[0], t[1], 5, 3, 0, 0, false, random));
        s.tga.push_back(tga(t[0], t[1], 3, 4, 24, 2, true, random));
    }
    // The triples are {type, index depth, map entry bits}, each with a 7-entry map; the run-length
    // ones are top-left.
    const int mapped[][3] = {{1, 8, 24}, {1, 16, 16}, {1, 8, 32}, {9, 8, 24}, {9, 16, 32}, {9, 8, 16}};
    for (const auto& t : mapped) s.tga.push_back(tga(t[0], t[1], 6, 3, t[2], 7, t[0] == 9, random));
    // 360 pixels need at least three packets, since each is capped at 128.
    s.tga.push_back(tga(10, 32, 40, 9, 0, 0, false, random));

    const int noBits[5] = {0, 0, 0, 0, 0};
    const int b565[5] = {5, 6, 5, 0, 0};
    const int b4444[5] = {4, 4, 4, 0, 4};
    const int b5551[5] = {5, 5, 5, 0, 1};
    const int b44[5] = {0, 0, 0, 4, 4};
    (void)noBits;
    // Only the 8-bit grey seed carries a transparent colour.
    for (int depth : {1, 2, 4, 8, 16})
        s.png.push_back(png(5, 3, depth, PNG_COLOR_TYPE_GRAY, 0, depth == 8, nullptr, random));
    for (int depth : {1, 2, 4, 8}) {
        // Palettes of 2, 4, 16 and 16 entries for depths 1, 2, 4 and 8.
        s.png.push_back(png(5, 3, depth, PNG_COLOR_TYPE_PALETTE, 1 << (depth < 4 ? depth : 4), true, nullptr, random));
    }
    s.png.push_back(png(7, 2, 8, PNG_COLOR_TYPE_PALETTE, 40, true, nullptr, random));
    s.png.push_back(png(3, 3, 8, PNG_COLOR_TYPE_RGB, 0, true, b565, random));
    s.png.push_back(png(3, 3, 16, PNG_COLOR_TYPE_RGB, 0, false, nullptr, random));
    s.png.push_back(png(3, 3, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 0, false, b44, random));
    s.png.push_back(png(3, 3, 16, PNG_COLOR_TYPE_GRAY_ALPHA, 0, false, nullptr, random));
    s.png.push_back(png(4, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, false, b4444, random));
    s.png.push_back(png(4, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, false, b5551, random));
    s.png.push_back(png(33, 17, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, false, nullptr, random));

    // Masks are in red, green, blue, alpha order, written to header words 22 to 25.
    const unsigned int argb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    const unsigned int rgb565[4] = {0xF800, 0x7E0, 0x1F, 0};
    const unsigned int a1[4] = {0x7C00, 0x3E0, 0x1F, 0x8000};
    const unsigned int a4[4] = {0xF00, 0xF0, 0xF, 0xF000};
    const unsigned int a8[4] = {0, 0, 0, 0xFF};
    const unsigned int l8[4] = {0xFF, 0, 0, 0};
    // Data covers the top level exactly: width * height * bytes per pixel, here 5 * 3 * 4.
    s.dds.push_back(dds(5, 3, 0x41, nullptr, 32, argb, 5 * 3 * 4, random));
    s.dds.push_back(dds(5, 3, 0x40, nullptr, 24, argb, 5 * 3 * 3, random));
    s.dds.push_back(dds(5, 3, 0x40, nullptr, 16, rgb565, 5 * 3 * 2, random));
    s.dds.push_back(dds(5, 3, 0x41, nullptr, 16, a1, 5 * 3 * 2, random));
    s.dds.push_back(dds(5, 3, 0x41, nullptr, 16, a4, 5 * 3 * 2, random));
    s.dds.push_back(dds(5, 3, 0x2, nullptr, 8, a8, 5 * 3, random));
    s.dds.push_back(dds(5, 3, 0x20000, nullptr, 8, l8, 5 * 3, random));
    // Block-coded data is 8 bytes per 4 by 4 block for DXT1 and 16 for the others. 8 by 8 is 4
    // blocks, 8 by 4 is 2 and 6 by 8 rounds up to 4.
    s.dds.push_back(dds(8, 8, 0x4, "DXT1", 0, nullptr, 4 * 8, random));
    s.dds.push_back(dds(8, 4, 0x4, "DXT3", 0, nullptr, 2 * 16, random));
    s.dds.push_back(dds(6, 8, 0x4, "DXT5", 0, nullptr, 4 * 16, random));
    s.dds.push_back(dds(2, 2, 0x4, "DXT1", 0, nullptr, 8, random));
    s.dds.push_back(dds(8, 8, 0x4, "ATI2", 0, nullptr, 4 * 16, random));
    return s;
}

// --- mutations ---

// The chunks of a PNG file: offsets of their length fields.
std::vector<size_t> pngChunks(const Bytes& file)
{
    std::vector<size_t> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const size_t length = (static_cast<size_t>(file[at]) << 24) | (static_cast<size_t>(file[at + 1]) << 16) |
            (static_cast<size_t>(file[at + 2]) << 8) | file[at + 3];
        if (length > file.size() - at - 12) break;
        chunks.push_back(at);
        at += 12 + length;
    }
    return chunks;
}

// The CRC covers the type and data, length + 4 bytes, and is stored big-endian after the data.
// Nothing is written when the length field now reaches past the file.
void mendChunkCrc(Bytes& file, size_t at)
{
    const size_t length = (static_cast<size_t>(file[at]) << 24) | (static_cast<size_t>(file[at + 1]) << 16) |
        (static_cast<size_t>(file[at + 2]) << 8) | file[at + 3];
    if (at + 12 + length > file.size()) return;
    const uLong crc = crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

// Makes 1 to 4 edits in [from, to). Two fifths flip a bit or set a random byte; three fifths write
// a boundary value as 2 or 4 bytes in either byte order.
void mutateRange(Bytes& file, size_t from, size_t to, Random& random)
{
    if (to <= from) return;
    static const unsigned int values[] = {0,        0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu,
                                          0x10000u, 1,           0x8000u,     0x7F};
    const size_t count = 1 + random.below(4);
    for (size_t n = 0; n < count; ++n) {
        const size_t at = from + random.below(to - from);
        switch (random.below(5)) {
        case 0:
            file[at] ^= static_cast<unsigned char>(1u << random.below(8));
            break;
        case 1:
            file[at] = static_cast<unsigned char>(random.next());
            break;
        default: {
            const unsigned int value = values[random.below(sizeof(values) / sizeof(values[0]))];
            const size_t width = random.below(2) ? 4 : 2;
            const bool bigEndian = random.below(2) != 0;
            // Cut off at the range end, so a field started near it is written only partly and
            // nothing outside changes. 0x10000 as 4 big-endian bytes is 00 01 00 00.
            for (size_t i = 0; i < width && at + i < to; ++i) {
                const size_t shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
                file[at + i] = static_cast<unsigned char>(value >> shift);
            }
            break;
        }
        }
    }
}

// How a format's inputs are damaged besides the generic mutations.
enum class Focus { None, PngChunk, Bmp, Jpeg, Tiff };

// kind picks the damage. For BMP, JPEG and TIFF, 0 to 3 hit the header, and PNG uses 0 to 3 for
// one chunk. Either falls through to the generic cases when nothing is found. Of those, 0 to 6
// mutate anywhere, 7 truncates, 8 copies a range and 9 drops one.
Bytes mutate(const Bytes& seed, Focus focus, Random& random)
{
    Bytes file = seed;
    if (file.empty()) return file;
    const size_t kind = random.below(10);
    if ((focus == Focus::Bmp || focus == Focus::Jpeg || focus == Focus::Tiff) && kind < 4) {
        // Damage inside the header, where sizes, layouts and offsets lie.
        size_t from = 0, to = 0;
        headerRange(file,
                    focus == Focus::Bmp        ? HeaderKind::Bmp
                        : focus == Focus::Jpeg ? HeaderKind::Jpeg
                                               : HeaderKind::Tiff,
                    from, to);
        if (to > from) {
            mutateRange(file, from, to, random);
            return file;
        }
    }
    const bool isPng = focus == Focus::PngChunk;
    if (isPng && kind < 4) {
        // Damage inside one chunk and mend its checksum, so that the decoder sees it.
        const std::vector<size_t> chunks = pngChunks(file);
        if (!chunks.empty()) {
            // The data is damaged every time, and the length field one time in eight. Mending then
            // skips the CRC when the new length overruns the file.
            const size_t at = chunks[random.below(chunks.size())];
            const size_t length = (static_cast<size_t>(file[at]) << 24) | (static_cast<size_t>(file[at + 1]) << 16) |
                (static_cast<size_t>(file[at + 2]) << 8) | file[at + 3];
            // A chunk with no data, such as an empty IEND, gives an empty range and is left
            // unchanged.
            mutateRange(file, at + 8, at + 8 + length, random);
            if (random.below(8) == 0) mutateRange(file, at, at + 4, random);
            mendChunkCrc(file, at);
            return file;
        }
    }
    if (kind < 7) {
        mutateRange(file, 0, file.size(), random);
    } else if (kind == 7) {
        // Always shorter than the seed, down to empty.
        file.resize(random.below(file.size()));
    } else if (kind == 8) {
        // A range copied over another place.
        const size_t from = random.below(file.size());
        // The length stays within the file. Until now file equals seed, so the resize brings back
        // the seed's length and drops the bytes pushed past it.
        const size_t length = 1 + random.below(file.size() - from);
        const size_t to = random.below(file.size());
        Bytes piece(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(from + length));
        file.insert(file.begin() + static_cast<long>(to), piece.begin(), piece.end());
        if (random.below(2)) file.resize(seed.size());
    } else {
        // A range dropped.
        const size_t from = random.below(file.size());
        const size_t length = 1 + random.below(file.size() - from);
        file.erase(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(from + length));
    }
    return file;
}

// --- running one input ---

struct PoolState {
    long long blocks = 0;
    long long bytes = 0;
};

// The set counts a pool shared by several ids only once, and the metadata pool is left out.
// Comparing snapshots taken around one load reveals blocks the load left behind.
PoolState poolState()
{
    std::set<kaMemoryPool*> pools;
    kaMemoryPool* metaData = kaMemoryPoolMetaData_function();
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id) {
        kaMemoryPool* pool = kaGetMemoryPool(static_cast<kaMemoryPoolId>(id));
        if (pool && pool != metaData) pools.insert(pool);
    }
    PoolState state;
    for (kaMemoryPool* pool : pools) {
        state.blocks += pool->getBlockCount();
        state.bytes += static_cast<long long>(pool->getBytesInUse());
    }
    return state;
}

long long gReports = 0;

// Installed for the whole run: counts reports and answers continue, so loaders' reports never stop
// the fuzzer.
int countReport(KA_REPORT_LEVEL, const char*, void*)
{
    ++gReports;
    return KA_REPORT_ANSWER_CONTINUE;
}

// Rules an accepted image keeps; empty when it keeps them.
std::string brokenRule(const kaImage* image)
{
    // Checks run in order and the first failure is named. A DXN image may have no pixel memory,
    // and the row check multiplies in long long so the product cannot overflow int.
    if (image->getWidth() <= 0 || image->getHeight() <= 0) return "accepted without pixels";
    if (image->getComponentOrder() != KA_GFX_IMAGE_ORDER_DX) return "not in the platform order";
    const unsigned char* data = image->getData();
    if (!data) return image->getPixelFormat() == KA_GFX_TEXTURE_FORMAT_DXN ? std::string() : "no pixel memory";
    if (image->getImageSize() < 0 || kaMemory::getBlockSize(data) < static_cast<size_t>(image->getImageSize())) {
        return "image size beyond its pixel block";
    }
    if (!image->isCompressed() &&
        static_cast<long long>(image->getBytesPerRow()) * image->getHeight() > image->getImageSize()) {
        return "rows beyond the image size";
    }
    if (kaImage::isIndexed(image->getPixelFormat())) {
        if (!image->getClut()) return "palette image without a palette";
        if (!image->validateIndicesForClut()) return "palette index out of range";
    }
    return std::string();
}

const char* kFileName = "fuzz-input";

// How one format's inputs are read: through a reader, or (no reader) through kaImage::load under a file
// name that hands them to FreeImage.
struct Reading {
    // A null loader makes runInput call kaImage::load with fileName, whose extension picks the
    // reader.
    const char* format;
    kaImageLoader* loader;
    const char* fileName;
    Focus focus;
};

// The input is registered as a memory file under fileName, with an empty input given as null data.
// Pools are sampled before the file's removal and after the image's scope closes, so only what the
// load keeps counts.
void runInput(const Bytes& input, const Reading& reading, Counts& counts, Results& results, const Options& options)
{
    const char* format = reading.format;
    gCurrent = input;
    gCurrentFormat = format;
    ++gProgress;
    ++counts.inputs;
    kaMemoryFile::setMemoryFile(reading.fileName, input.empty() ? nullptr : input.data(), input.size());
    const PoolState before = poolState();
    std::string problem;
    const auto start = std::chrono::steady_clock::now();
    {
        kaSmartPointer<kaImage> image;
        image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__, 0));
        const bool loaded =
            reading.loader ? reading.loader->load(reading.fileName, image) : image->load(reading.fileName);
        if (loaded) {
            ++counts.accepted;
            problem = brokenRule(image);
            if (!problem.empty()) ++counts.broken;
        } else {
            ++counts.refused;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > counts.slowestSeconds) counts.slowestSeconds = seconds;
    // A limit of zero or less turns the slow check off. A leak is checked last and replaces a slow
    // or broken-rule message.
    if (options.slowSeconds > 0 && seconds > options.slowSeconds) {
        ++counts.slow;
        problem = "took " + std::to_string(seconds) + " s";
    }
    const PoolState after = poolState();
    kaMemoryFile::removeMemoryFile(reading.fileName);
    if (after.blocks != before.blocks || after.bytes != before.bytes) {
        ++counts.leaks;
        counts.leakedBytes += after.bytes - before.bytes;
        problem = "leak of " + std::to_string(after.bytes - before.bytes) + " bytes";
    }
    if (problem.empty()) return;
    // Names are format and running count, such as png-42. The list keeps only the first 20
    // problems overall, but every problem's input is saved when a folder is given.
    const std::string name = std::string(format) + "-" + std::to_string(counts.inputs);
    if (results.problems.size() < 20) results.problems.push_back(name + ": " + problem);
    if (options.saveFolder) {
        const std::string path = std::string(options.saveFolder) + "/image-fuzz-" + name + ".bin";
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
            std::fclose(file);
        }
    }
}

// Runs every seed as is, then with everyTruncation each prefix at truncationStep, then the
// mutants. A quarter of the mutants are mutated twice.
void runFormat(const std::vector<Bytes>& seeds, const Reading& reading, long long mutants, size_t truncationStep,
               Counts& counts, Results& results, const Options& options, Random& random)
{
    if (seeds.empty()) {
        results.problems.push_back(std::string(reading.format) + ": no seeds");
        ++counts.broken;
        return;
    }
    for (const Bytes& seed : seeds) runInput(seed, reading, counts, results, options);
    if (options.everyTruncation) {
        for (const Bytes& seed : seeds) {
            // Lengths 0, step, 2 * step and so on below the size: size 10 and step 4 give 0, 4 and
            // 8.
            for (size_t length = 0; length < seed.size(); length += truncationStep) {
                runInput(Bytes(seed.begin(), seed.begin() + static_cast<long>(length)), reading, counts, results,
                         options);
            }
        }
    }
    for (long long i = 0; i < mutants; ++i) {
        const Bytes& seed = seeds[random.below(seeds.size())];
        Bytes input = mutate(seed, reading.focus, random);
        if (random.below(4) == 0) input = mutate(input, reading.focus, random);
        runInput(input, reading, counts, results, options);
        if (options.progressEvery > 0 && (i + 1) % options.progressEvery == 0) {
            std::printf("%s: %lld mutants\n", reading.format, i + 1);
            std::fflush(stdout);
        }
    }
}

} // namespace

// format may be null. After run returns, the input is empty and the format is "none".
const Bytes& currentInput(const char** format)
{
    if (format) *format = gCurrentFormat;
    return gCurrent;
}

unsigned long long progress()
{
    return gProgress;
}

// Loads by file name are sent to registered memory buffers through kaFile's abstract proxy, and
// reports go to countReport. Both are restored at the end, after the scope releases the loaders
// and seeds.
Results run(const Options& options)
{
    Results results;
    dravik_arkRegister();
    void* previousData = nullptr;
    kaReportHandler previous = kaGetReportHandler(&previousData);
    kaSetReportHandler(&countReport, nullptr);
    kaMetaObject* previousProxy = kaFile::getClassMeta()->getAbstractProxy();
    kaFile::getClassMeta()->setAbstractProxy(kaMemoryFile::getClassMetaSafe());
    Random random(options.seed);
    {
        const Seeds seeds = makeSeeds(random);
        kaSmartPointer<kaTgaLoader> tgaLoader;
        tgaLoader.adopt(kaTgaLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__, 0));
        kaSmartPointer<kaPngLoader> pngLoader;
        pngLoader.adopt(kaPngLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__, 0));
        kaSmartPointer<kaDdsLoader> ddsLoader;
        ddsLoader.adopt(kaDdsLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__, 0));
        const long long mutants = options.inputsPerFormat;
        runFormat(seeds.tga, {"tga", tgaLoader, kFileName, Focus::None}, mutants, 1, results.tga, results, options,
                  random);
        runFormat(seeds.png, {"png", pngLoader, kFileName, Focus::PngChunk}, mutants, 1, results.png, results, options,
                  random);
        runFormat(seeds.dds, {"dds", ddsLoader, kFileName, Focus::None}, mutants, 1, results.dds, results, options,
                  random);

        // Files no reader takes by extension load through FreeImage. A first load by name makes the
        // process-wide file-type map, which is not an input's block.
        {
            kaSmartPointer<kaImage> image;
            image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "fuzz", __FILE__, __LINE__, 0));
            if (image) image->load("fuzz-no-such-file.bmp");
        }
        // These seeds come from their own generator seeded with options.seed, but their mutations
        // keep drawing from the shared random.
        const FreeImageSeeds freeImage = makeFreeImageSeeds(options.seed);
        // A negative FreeImage count falls back to inputsPerFormat, and a zero truncation step
        // means 1.
        const long long freeImageMutants =
            options.freeImageInputsPerFormat >= 0 ? options.freeImageInputsPerFormat : options.inputsPerFormat;
        const size_t step = options.freeImageTruncationStep ? options.freeImageTruncationStep : 1;
        runFormat(freeImage.bmp, {"bmp", nullptr, "fuzz-input.bmp", Focus::Bmp}, freeImageMutants, step, results.bmp,
                  results, options, random);
        runFormat(freeImage.jpeg, {"jpeg", nullptr, "fuzz-input.jpg", Focus::Jpeg}, freeImageMutants, step,
                  results.jpeg, results, options, random);
        runFormat(freeImage.tiff, {"tiff", nullptr, "fuzz-input.tif", Focus::Tiff}, freeImageMutants, step,
                  results.tiff, results, options, random);
    }
    kaFile::getClassMeta()->setAbstractProxy(previousProxy);
    kaSetReportHandler(previous, previousData);
    // Cleared so currentInput no longer reports an input after the run.
    gCurrent.clear();
    gCurrentFormat = "none";
    return results;
}

} // namespace ImageFuzz
} // namespace Vesk
