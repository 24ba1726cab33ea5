// dravik benchmark. Every figure is printed beside its baseline, measured in the same run, and their ratio; the
// benchmark checks every result it times (a wrong fast path fails it).
//
// Pixel conversions of a 2048 x 2048 image between RGBA 8888 and RGB 565, RGBA 4444, RGBA 5551 and L 8 (both
// ways). The baseline of each is its memory limit: an SSE2 loop that reads the source bytes and writes the
// destination bytes with no work. Ratio = limit time / conversion time (goal >= 0.7x) for:
//   step   one step of the converter framework (kaImageConverterHelper::convert, the pixel work of
//          kaImage::convert2 for a direct conversion), where the framework has a path;
//   image  the whole kaImage::convert2, which first copies the source into a work image: its limit is that
//          of the copy plus that of the conversion;
//   table  the Direct3D conversion table's run function, row by row.
// Every output is compared with the format's rule computed pixel by pixel. Best of several runs each.
//
// Block compression of a 1024 x 1024 photo-like image (opaque for DXT1) in megapixels per second against
// libsquish's range fit called directly on one thread, with the root-mean-square error per colour channel of
// each path's blocks as decoded (goal for DXT1: at most 2.11, and at least 35 megapixels per second for DXT1
// and 17 for DXT5); every path's blocks decode to the same bytes through libsquish and through the kit, and
// the kit gives the same bytes on one thread as on several. Block decompression against libsquish's
// DecompressImage of the same blocks (goal >= 1.0x), the same bytes checked.
//
// Image files: a 2048 x 2048 RGBA PNG and TGA loaded from memory (kaMemoryFile) through kaPngLoader and
// kaTgaLoader, beside a bare libpng decode of the same PNG bytes (ratio = load time / bare decode time;
// goal <= 1.1x) and memcpy of the TGA bytes.

#include <kaBenchReport.h>

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageConverter.h>

#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>

#include <atiCompress/ATI_Compress.h>

#include <png.h>
#include <squish.h>

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Side length of every conversion and image-file image: one RGBA 8888 image of 2048 x 2048 is 2048
// * 2048 * 4 = 16,777,216 bytes, and one of 16 bits per pixel is half that.
const int kSide = 2048;
// Default count of timed runs. Block compression passes 3 instead, and block decompression passes
// 5.
const int kRuns = 11;

// Only supplies kRuns as the default, so every call in this file that gives no count times 11
// runs.
double bestOf(const std::function<void()>& work, int runs = kRuns)
{
    return Bench::bestOf(work, runs);
}

// An empty image from the pool, adopted by the smart pointer. Callers either size and allocate it
// themselves or hand it to a converter to fill.
kaSmartPointer<kaImage> newImage()
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    return image;
}

// A default-order image of the format with pseudo-random pixels.
kaSmartPointer<kaImage> filledImage(KA_GFX_TEXTURE_FORMAT format)
{
    // The pixels are written as raw bytes, so the same code serves every format; for L 8 each byte
    // is one pixel, for RGBA 8888 four bytes are one pixel.
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(kSide);
    image->setHeight(kSide);
    image->setPixelFormat(format);
    image->allocateImageMemory();
    // Default order matters to the checks: expected() reads byte 0 as red, byte 1 as green and so
    // on.
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    // A fixed seed gives the same source bytes on every run and every pair, so a failure can be
    // reproduced.
    unsigned int seed = 12345;
    for (int i = 0; i < image->getImageSize(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the generator's state; its lowest bits repeat with short periods.
        image->getData()[i] = static_cast<unsigned char>(seed >> 16);
    }
    return image;
}

// Smooth gradients with a little noise (a stand-in for a photograph) and a noisy alpha ramp, default order.
kaSmartPointer<kaImage> photoImage(int side)
{
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(side);
    image->setHeight(side);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->allocateImageMemory();
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    unsigned int seed = 12345;
    for (int y = 0; y < side; ++y) {
        unsigned char* row = image->getData() + static_cast<size_t>(y) * image->getBytesPerRow();
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            // (seed >> 16) % 9 is 0..8, so the noise is -4..4.
            const int noise = static_cast<int>((seed >> 16) % 9) - 4;
            // Clamps to 0..255, because the noise can push the ramps' ends below 0 or above 255.
            auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
            // Red ramps across the row; at side 1024, x = 512 gives 512 * 255 / 1024 = 127 before
            // noise.
            row[4 * x + 0] = clamp(x * 255 / side + noise);
            row[4 * x + 1] = clamp(y * 255 / side - noise);
            // Blue is 128 plus a 0..63 pattern from x ^ y, which gives the blocks some texture
            // besides the smooth ramps.
            row[4 * x + 2] = clamp(128 + ((x ^ y) & 63) + noise);
            // A diagonal alpha ramp with doubled noise; at side 1024 the far corner gives 2046 *
            // 255 / 2048 = 254 before noise.
            row[4 * x + 3] = clamp((x + y) * 255 / (2 * side) + 2 * noise);
        }
    }
    return image;
}

// One conversion under test. The name labels table rows and failure lines, and from/to select both
// the converters and the rule in expected().
struct Pair {
    const char* name;
    KA_GFX_TEXTURE_FORMAT from, to;
};

// --- image files ---

typedef std::vector<unsigned char> Bytes;

// libpng's write callback: the io pointer is the Bytes given to png_set_write_fn, and each chunk
// is appended, so the vector ends up holding the whole file.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing to flush, since the output is already in memory.
void flushPng(png_structp) {}

// An RGBA picture with smooth gradients and some noise (compresses like a texture).
Bytes picture()
{
    // 2048 * 2048 * 4 = 16,777,216 bytes, in rows of 8192.
    Bytes pixels(static_cast<size_t>(kSide) * kSide * 4);
    unsigned int seed = 777;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
            // Red steps every 8 columns, plus 0..7 of noise from bits 16 to 18.
            p[0] = static_cast<unsigned char>(x / 8 + ((seed >> 16) & 7));
            p[1] = static_cast<unsigned char>(y / 8);
            p[2] = static_cast<unsigned char>((x + y) / 16);
            // Alpha is 252..255, from bits 20 and 21 of the state.
            p[3] = static_cast<unsigned char>(255 - ((seed >> 20) & 3));
        }
    }
    return pixels;
}

// Encodes the pixels as an 8-bit RGBA, non-interlaced PNG, writing rows top to bottom from the
// buffer.
Bytes encodePng(const Bytes& pixels)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Sends libpng's output into `out` through appendPng rather than into a stdio file.
    png_set_write_fn(png, &out, &appendPng, &flushPng);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * kSide * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Source and read cursor for readMemory; the cursor only moves forward.
struct MemoryReader {
    const Bytes* bytes;
    size_t position;
};

void readMemory(png_structp png, png_bytep data, png_size_t length)
{
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return; it jumps back to the setjmp in bareDecode, so no bytes past the
    // end are copied.
    if (reader->position + length > reader->bytes->size()) png_error(png, "end of data");
    std::memcpy(data, reader->bytes->data() + reader->position, length);
    reader->position += length;
}

// libpng alone: the same transformation (BGR) and rows into one block.
void bareDecode(const Bytes& file, std::unique_ptr<unsigned char[]>& out, size_t& size)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {&file, 0};
    // On any libpng error, control comes back here. The structures are destroyed and the function
    // returns, leaving out and size as they stood at that moment.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &reader, &readMemory);
    png_read_info(png, info);
    // Reduces 16-bit channels to 8. This file's PNG is 8-bit, so here it changes nothing.
    png_set_strip_16(png);
    // Swaps to BGR order. The comparison in benchImageFiles expects this layout in kaPngLoader's
    // image.
    png_set_bgr(png);
    png_read_update_info(png, info);
    // Read after png_read_update_info so that it reflects the transformations; for 2048 RGBA
    // pixels it is 8192.
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Into new memory (not cleared), as a load into a new image.
    out.reset();
    size = rowBytes * kSide;
    out.reset(new unsigned char[size]);
    // Rows are stored bottom-up: PNG row 0 lands at offset 8192 * 2047. The result is a vertically
    // flipped image, laid out as the loader's image is compared.
    for (int y = 0; y < kSide; ++y) png_read_row(png, &out[rowBytes * static_cast<size_t>(kSide - 1 - y)], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

bool benchImageFiles(Bench::Run& run)
{
    // The same pixels feed both files, so the PNG and TGA loads cover the same picture.
    const Bytes pixels = picture();
    const Bytes png = encodePng(pixels);
    // An 18-byte header. Width and height are each written low byte first, so 2048 gives 0 then 8.
    const unsigned char header[18] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8, 32, 0};
    // The header followed directly by the raw pixel bytes.
    Bytes tga(sizeof(header) + pixels.size());
    std::memcpy(tga.data(), header, sizeof(header));
    std::memcpy(tga.data() + sizeof(header), pixels.data(), pixels.size());
    // Registers the bytes under the names the loaders open below; they are removed again at the
    // end.
    kaMemoryFile::setMemoryFile("bench.png", png.data(), png.size());
    kaMemoryFile::setMemoryFile("bench.tga", tga.data(), tga.size());
    // Saves kaFile's current abstract proxy and points it at kaMemoryFile, so a file opened by
    // name resolves to the registered memory. The saved proxy is restored before returning.
    kaMetaObject* proxy = kaFile::getClassMeta()->getAbstractProxy();
    kaFile::getClassMeta()->setAbstractProxy(kaMemoryFile::getClassMetaSafe());

    bool ok = true;
    kaSmartPointer<kaPngLoader> pngLoader;
    pngLoader.adopt(kaPngLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    kaSmartPointer<kaTgaLoader> tgaLoader;
    tgaLoader.adopt(kaTgaLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    kaSmartPointer<kaImage> image = newImage();
    std::unique_ptr<unsigned char[]> decoded;
    size_t decodedSize = 0;
    // Timed first, so that `decoded` holds the last run's output when it is compared below.
    const double bare = bestOf([&] { bareDecode(png, decoded, decodedSize); });
    // Every run's result is and-ed in, so one failed load in any run fails the benchmark.
    const double pngTime = bestOf([&] { ok &= pngLoader->load("bench.png", image); });
    // The loader's image must match the bare decode in size and in every byte, which covers the
    // BGR order and the bottom-up rows.
    ok &= decodedSize == static_cast<size_t>(image->getImageSize()) &&
        std::memcmp(decoded.get(), image->getData(), decodedSize) == 0;
    Bytes copy(tga.size());
    // Baseline for the TGA load: a bare copy of the same number of bytes.
    const double copyTime = bestOf([&] { std::memcpy(copy.data(), tga.data(), tga.size()); });
    // Loads into the same image, replacing the PNG's pixels. For the TGA only the return value is
    // checked.
    const double tgaTime = bestOf([&] { ok &= tgaLoader->load("bench.tga", image); });

    const std::string title = Bench::format(
        "\ndravik: image files, %d x %d RGBA loaded from memory (PNG %u bytes, TGA %u bytes); best of %d", kSide, kSide,
        static_cast<unsigned int>(png.size()), static_cast<unsigned int>(tga.size()), kRuns);
    Bench::FigureTable table(title.c_str());
    // Goal: load time at most 1.1 times the bare decode; for example, 21 ms against 20 ms is 1.05x
    // and is met.
    table.row(run, "kaPngLoader::load", pngTime, "bare libpng decode", bare, Bench::atMost(1.1));
    table.row(run, "kaTgaLoader::load", tgaTime, "memcpy of the TGA bytes", copyTime, Bench::noGoal());

    // The proxy is restored before the names are removed, while both are still in place.
    kaFile::getClassMeta()->setAbstractProxy(proxy);
    kaMemoryFile::removeMemoryFile("bench.png");
    kaMemoryFile::removeMemoryFile("bench.tga");
    if (!ok) std::printf("dravik bench: an image file did not load as decoded\n");
    return ok;
}

// --- pixel conversions ---

// The memory limit of a conversion: SSE2 loads of the source bytes and stores of the destination bytes, no work
// (narrowing: the loads of one destination vector or-ed together; widening: one load stored several times).
void moveOnly(unsigned char* to, size_t toBytes, const unsigned char* from, size_t fromBytes)
{
    const __m128i* in = reinterpret_cast<const __m128i*>(from);
    __m128i* out = reinterpret_cast<__m128i*>(to);
    // Narrowing: per = fromBytes / toBytes. RGBA 8888 to RGB 565 is 16 MiB to 8 MiB, so per = 2
    // and each stored vector is two loads or-ed together. The or makes every stored vector depend
    // on all its loads, so every source byte is read.
    if (fromBytes >= toBytes) {
        const size_t per = fromBytes / toBytes;
        // Writes toBytes / 16 vectors; 8 MiB gives 524,288. Every size in this file is a multiple
        // of 16, so no tail is left.
        for (size_t o = 0; o < toBytes / 16; ++o, in += per) {
            __m128i v = _mm_loadu_si128(in);
            for (size_t k = 1; k < per; ++k) v = _mm_or_si128(v, _mm_loadu_si128(in + k));
            _mm_storeu_si128(out + o, v);
        }
    } else {
        // Widening: L 8 to RGBA 8888 is 4 MiB to 16 MiB, so per = 4 and each loaded vector is
        // stored 4 times.
        const size_t per = toBytes / fromBytes;
        for (size_t i = 0; i < fromBytes / 16; ++i, out += per) {
            const __m128i v = _mm_loadu_si128(in + i);
            for (size_t k = 0; k < per; ++k) _mm_storeu_si128(out + k, v);
        }
    }
}

inline uint32_t word(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    // Copies 1, 2 or 4 bytes into a zeroed word, with no alignment needed. On x86 the first byte
    // becomes the lowest.
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

// The single-precision luminance of bytes 0, 1, 2, each product and sum rounded to float.
unsigned char luminanceOf(const unsigned char* p)
{
    // The volatile stores force each product to be rounded to a float on its own, so nothing is
    // kept in wider precision or fused with the sums.
    volatile float a = p[0] * 0.299f;
    volatile float b = p[1] * 0.587f;
    volatile float c = p[2] * 0.114f;
    float sum = a + b;
    sum = sum + c;
    // Adding 0.5 and then truncating rounds to nearest. For (200, 100, 50): 59.8 + 58.7 + 5.7 =
    // 124.2, then 124.7, so 124.
    sum = sum + 0.5f;
    return static_cast<unsigned char>(sum);
}

uint32_t replicate(uint32_t v, int bits)
{
    // Widens a field of 4 to 8 bits to 8 bits by repeating its top bits below it. For 5 bits, 31
    // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// The rule of a conversion for one pixel (the destination's bytes as a little-endian word); `table` selects the
// Direct3D table's rule where it differs from the framework's.
uint32_t expected(const Pair& pair, bool table, const unsigned char* p)
{
    typedef KA_GFX_TEXTURE_FORMAT F;
    // The source pixel as a little-endian word of its byte size: 4 for RGBA 8888, 1 for L 8, 2 for
    // the 16-bit formats.
    const uint32_t v = word(p,
                            pair.from == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 ? 4
                                : pair.from == KA_GFX_TEXTURE_FORMAT_L_8    ? 1
                                                                            : 2);
    const F to = pair.to;
    if (pair.from == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        const uint32_t r = p[0], g = p[1], b = p[2], a = p[3];
        // Red goes in bits 0-4, green in 5-10 and blue in 11-15. For (255, 128, 0): 31 | (32 << 5)
        // = 0x041F.
        if (to == KA_GFX_TEXTURE_FORMAT_RGB_565_16) return ((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3);
        if (to == KA_GFX_TEXTURE_FORMAT_RGBA_4444_16)
            return ((a >> 4) << 12) | ((b >> 4) << 8) | ((g >> 4) << 4) | (r >> 4);
        if (to == KA_GFX_TEXTURE_FORMAT_RGBA_5551_16)
            return ((a >> 7) << 15) | ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
        // Here the two rules differ: the framework keeps byte 0 (red), while the table computes
        // the rounded luminance.
        return table ? luminanceOf(p) : r; // L 8
    }
    if (pair.from == KA_GFX_TEXTURE_FORMAT_RGB_565_16) {
        // Each field is shifted to the top of its byte with zeros below it, and alpha is 255.
        // 0xFFFF gives 0xFFF8FCF8.
        return 0xFF000000u | ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x001F) << 3);
    }
    if (pair.from == KA_GFX_TEXTURE_FORMAT_RGBA_4444_16) {
        // Spreads each nibble into its own byte; multiplying by 17 then repeats it (0xF gives
        // 0xFF, 0x8 gives 0x88). No byte carries, since each is at most 15 before the multiply.
        return ((v & 0xF) | ((v & 0xF0) << 4) | ((v & 0xF00) << 8) | ((v & 0xF000) << 12)) * 17;
    }
    if (pair.from == KA_GFX_TEXTURE_FORMAT_RGBA_5551_16) {
        // The top bit selects alpha 255 or 0.
        uint32_t out = (v >> 15) ? 0xFF000000u : 0;
        for (int field = 0; field < 3; ++field) {
            const uint32_t c = (v >> (5 * field)) & 0x1F;
            // The table replicates bits, while the framework scales and truncates. For c = 16 the
            // framework gives 16 / 31 * 255 = 131.6, so 131, and the table gives 132.
            out |= (table ? replicate(c, 5) : static_cast<uint32_t>(c / 31.0 * 255.0)) << (8 * field);
        }
        return out;
    }
    // The grey byte goes into all three colour bytes, with alpha 255; 0x40 gives 0xFF404040.
    return 0xFF000000u | (v * 0x010101u); // L 8 to RGBA 8888
}

// True when every pixel of the output follows the rule.
bool followsRule(const Pair& pair, bool table, const kaImage* source, const unsigned char* out, int outPitch)
{
    // Bytes per pixel from pitch / width; for example 8192 / 2048 = 4 for RGBA 8888 and 4096 /
    // 2048 = 2 for the 16-bit formats.
    const int fromBytes = source->getBytesPerRow() / kSide;
    const int toBytes = outPitch / kSide;
    for (int y = 0; y < kSide; ++y) {
        const unsigned char* from = source->getData() + static_cast<size_t>(y) * source->getBytesPerRow();
        const unsigned char* to = out + static_cast<size_t>(y) * outPitch;
        for (int x = 0; x < kSide; ++x) {
            // Stops at the first pixel that differs from the rule and prints its coordinates.
            if (word(to + x * toBytes, toBytes) != expected(pair, table, from + x * fromBytes)) {
                std::printf("dravik bench: %s (%s) differs from its rule at pixel (%d, %d)\n", pair.name,
                            table ? "table" : "framework", x, y);
                return false;
            }
        }
    }
    return true;
}

// Every conversion path at least this share of its memory limit.
const Bench::Goal kConversionGoal = Bench::atLeast(0.7);

// "<time>ms <ratio>x" of a path against its limit, and MISSED where the ratio misses the goal.
std::string figure(Bench::Run& run, const std::string& what, double time, double limit)
{
    // Ratio = limit / time. With a limit of 4 ms, 5 ms gives 0.80x, which is met, and 6 ms gives
    // 0.67x, which is MISSED.
    const std::string mark = run.judge(what, kConversionGoal, limit / time);
    return Bench::format("%7.2fms %5.2fx%s", time * 1000.0, limit / time, mark == "MISSED" ? " MISSED" : "");
}

bool benchConversions(Bench::Run& bench)
{
    kaImageConverterHelper* helper = kaImage::getImageConverterHelper();
    kaSmartPointer<kaImageConvert> table;
    table.adopt(kaImageConvert::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    // Without both converters no path can be timed, so the benchmark fails before printing the
    // table.
    if (!helper || !table) {
        std::printf("dravik bench: the converters are not there\n");
        return false;
    }
    const Pair pairs[] = {
        {"RGBA 8888 -> RGB 565", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGB_565_16},
        {"RGBA 8888 -> RGBA 4444", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16},
        {"RGBA 8888 -> RGBA 5551", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16},
        {"RGBA 8888 -> L 8", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_L_8},
        {"RGB 565 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"RGBA 4444 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"RGBA 5551 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"L 8 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
    };

    std::printf("dravik: pixel conversions of %d x %d pixels, each path beside its memory limit; best of %d\n", kSide,
                kSide, kRuns);
    const Bench::Table conversions(
        {{"conversion", -24}, {"limit", 9}, {"step", -22}, {"limit", 9}, {"image", -22}, {"table", -22}, {"goal", -8}},
        "limit: the memory limit (SSE2 loads of the source bytes and stores of the destination bytes, no work); step: "
        "one step of the converter framework (the pixel work of kaImage::convert2); image: the whole "
        "kaImage::convert2 (its limit: a copy of the source plus the conversion's limit); table: the Direct3D "
        "conversion table's run function, row by row; each path's time and ratio = limit time / path time, MISSED "
        "where the ratio misses the row's goal; no path / none: the framework / the table has no path for the pair");
    conversions.printHeader();
    bool ok = true;
    // Each pair gets a fresh source and target, so no pair's output feeds another.
    for (const Pair& pair : pairs) {
        kaSmartPointer<kaImage> source = filledImage(pair.from);
        kaSmartPointer<kaImage> target = newImage();
        target->setWidth(kSide);
        target->setHeight(kSide);
        target->setPixelFormat(pair.to);
        target->allocateImageMemory();
        const size_t fromBytes = static_cast<size_t>(source->getImageSize());
        const size_t toBytes = static_cast<size_t>(target->getImageSize());
        std::vector<unsigned char> copy(fromBytes);
        // The limit writes into the target's memory; the table path later overwrites it.
        const double limit = bestOf([&] { moveOnly(target->getData(), toBytes, source->getData(), fromBytes); });
        // A same-size copy (per = 1) as the limit of convert2's first step, which copies the
        // source into a work image.
        const double copyLimit = bestOf([&] { moveOnly(copy.data(), fromBytes, source->getData(), fromBytes); });
        // convert2 does both the copy and the conversion, so its limit is the sum of the two.
        const double imageLimit = limit + copyLimit;

        std::string step = "no path", image = "no path", run = "none", imageLimitText;
        kaImageConverter* from = helper->getConverter(pair.from);
        kaImageConverter* to = helper->getConverter(pair.to);
        // The framework is timed only when both formats have converters and the source's converter
        // accepts the destination; otherwise step and image stay "no path".
        if (from && to && from->canConvert(pair.to)) {
            kaSmartPointer<kaImage> stepped = newImage();
            const double stepTime = bestOf([&] { helper->convert(from, to, source, stepped); });
            // Checked after timing, on the last run's output.
            ok &= followsRule(pair, false, source, stepped->getData(), stepped->getBytesPerRow());
            step = figure(bench, std::string(pair.name) + " step", stepTime, limit);
            kaSmartPointer<kaImage> whole = newImage();
            const double imageTime =
                bestOf([&] { ok &= whole->convert2(pair.to, KA_GFX_IMAGE_ORDER_DEFAULT, source); });
            ok &= followsRule(pair, false, source, whole->getData(), whole->getBytesPerRow());
            image = figure(bench, std::string(pair.name) + " image", imageTime, imageLimit);
            imageLimitText = Bench::format("%7.2fms", imageLimit * 1000.0);
        }
        // The table is asked for the Direct3D component order at full image size. A null function
        // leaves the column as "none".
        kaImageRunFunction function =
            table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, pair.from, pair.to, kSide, kSide);
        if (function) {
            const int fromPitch = source->getBytesPerRow();
            const int toPitch = target->getBytesPerRow();
            unsigned char alpha = 255;
            const double tableTime = bestOf([&] {
                // Called once per row with the row's destination and source pointers and the
                // width; the whole image is one timed run.
                for (int y = 0; y < kSide; ++y) {
                    function(target->getData() + static_cast<size_t>(y) * toPitch,
                             source->getData() + static_cast<size_t>(y) * fromPitch, kSide, &alpha);
                }
            });
            // Checked with the table's rules (luminance and bit replication), not the framework's.
            ok &= followsRule(pair, true, source, target->getData(), toPitch);
            run = figure(bench, std::string(pair.name) + " table", tableTime, limit);
        }
        conversions.printRow({pair.name, Bench::format("%7.2fms", limit * 1000.0), step, imageLimitText, image, run,
                              Bench::goalText(kConversionGoal)});
    }
    return ok;
}

// --- block compression ---

struct Rms {
    // Root-mean-square error of red, green, blue and alpha on their own.
    double channel[4];
    double colour; // over red, green and blue together
};

Rms rmsError(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sums[4] = {};
    // The data is interleaved RGBA, so i % 4 picks the channel. The caller passes two buffers of
    // the same size.
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sums[i % 4] += d * d;
    }
    const double pixels = static_cast<double>(a.size() / 4);
    Rms rms;
    for (int c = 0; c < 4; ++c) rms.channel[c] = std::sqrt(sums[c] / pixels);
    // The three colour sums are pooled over 3 * pixels rather than averaging three RMS values;
    // sums of 300, 0 and 0 over 100 pixels give sqrt(1) = 1.
    rms.colour = std::sqrt((sums[0] + sums[1] + sums[2]) / (3.0 * pixels));
    return rms;
}

ATI_TC_Texture surface(int side, ATI_TC_FORMAT format, unsigned char* data)
{
    ATI_TC_Texture texture = {
        sizeof(ATI_TC_Texture), static_cast<ATI_TC_DWORD>(side), static_cast<ATI_TC_DWORD>(side), 0, format, 0, data};
    // The buffer size is filled in after the other fields are set, since the kit's calculation
    // reads them.
    texture.dwDataSize = ATI_TC_CalculateBufferSize(&texture);
    return texture;
}

// The kit's compression of pixels into blocks with the given quality and thread bound (as the graphics library
// asks: DXT1 texels below alpha 128 transparent).
bool kitCompress(std::vector<unsigned char>& pixels, int side, ATI_TC_FORMAT format, ATI_TC_DWORD quality,
                 ATI_TC_DWORD threads, std::vector<unsigned char>& blocks)
{
    ATI_TC_Texture from = surface(side, ATI_TC_FORMAT_RGBA_8888, pixels.data());
    ATI_TC_Texture to = surface(side, format, blocks.data());
    ATI_TC_CompressOptions options = {};
    options.dwSize = sizeof(options);
    options.dwQuality = quality;
    options.dwThreads = threads;
    // Lets DXT1 blocks carry transparency, with texels below 128 alpha treated as transparent, as
    // the comment above says the graphics library asks.
    options.bDXT1UseAlpha = 1;
    options.nAlphaThreshold = 128;
    return ATI_TC_ConvertTexture(&from, &to, &options, nullptr, 0, 0) == ATI_TC_OK;
}

bool benchBlocks(Bench::Run& run)
{
    kaImageConverterHelper* helper = kaImage::getImageConverterHelper();
    // Null when the helper or its RGBA converter is missing; ok then starts false and the format
    // loop ends at once.
    kaImageConverter* rgba = helper ? helper->getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) : nullptr;
    const int side = 1024;
    // 1024 * 1024 / 1e6 = 1.048576 megapixels. For example, a 30 ms run gives 34.95 MP/s.
    const double megapixels = side * side / 1.0e6;
    // hardware_concurrency may return 0, so at least one processor is assumed.
    const unsigned int processors = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\ndravik: block compression of %d x %d photo-like pixels and decompression of the blocks; best of 3 "
                "(decompression: of 5); %u processors\n",
                side, side, processors);
    const Bench::Table table({{"format", -6},
                              {"path", -38},
                              {"MP/s", 9},
                              {"baseline", 9},
                              {"ratio", 7},
                              {"RMS", 6},
                              {"R", 6},
                              {"G", 6},
                              {"B", 6},
                              {"A", 6},
                              {"goal", -26},
                              {"", -6}},
                             "MP/s: megapixels per second; baseline: libsquish's range fit called directly on one "
                             "thread, in MP/s (decompression: libsquish's DecompressImage of the same blocks); ratio = "
                             "MP/s / baseline; RMS: root-mean-square error per colour channel over R, G and B, then "
                             "of R, G, B and alpha alone, of the blocks as decoded; the goal, and MISSED where missed "
                             "(no goal stated: blank)");
    table.printHeader();
    bool ok = rgba != nullptr;
    struct Format {
        const char* name;
        KA_GFX_TEXTURE_FORMAT format;
        ATI_TC_FORMAT kit;
        int squishFlags;
        double goal; // megapixels per second
        double rmsGoal;
    } const formats[] = {
        {"DXT1", KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, ATI_TC_FORMAT_DXT1, squish::kDxt1, 35.0, 2.11},
        {"DXT5", KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, ATI_TC_FORMAT_DXT5, squish::kDxt5, 17.0, 0.0},
    };
    for (const Format& f : formats) {
        // Stops at the first failed format, leaving its later formats unmeasured.
        if (!ok) break;
        kaSmartPointer<kaImage> photo = photoImage(side);
        if (f.kit == ATI_TC_FORMAT_DXT1) {
            // DXT1 is measured on an opaque image: every fourth byte, alpha, is set to 255.
            for (int i = 3; i < photo->getImageSize(); i += 4) photo->getData()[i] = 255;
        }
        // A copy of the photo is the input of the kit and libsquish paths and the reference for
        // every RMS.
        std::vector<unsigned char> pixels(photo->getData(), photo->getData() + photo->getImageSize());
        // DXT1 stores 8 bytes per 4 x 4 block and DXT5 16: 65,536 blocks give 524,288 and
        // 1,048,576 bytes.
        const size_t blockBytes = static_cast<size_t>(squish::GetStorageRequirements(side, side, f.squishFlags));
        std::vector<unsigned char> decoded(pixels.size()), viaSquish(pixels.size());

        // Baseline.
        std::vector<unsigned char> baselineBlocks(blockBytes);
        const double baseline = bestOf(
            [&] {
                squish::CompressImage(pixels.data(), side, side, baselineBlocks.data(),
                                      f.squishFlags | squish::kColourRangeFit);
            },
            3);
        // The baseline's RMS comes from libsquish decoding its own blocks.
        squish::DecompressImage(viaSquish.data(), side, side, baselineBlocks.data(), f.squishFlags);
        const Rms baselineRms = rmsError(pixels, viaSquish);

        struct Path {
            const char* name;
            ATI_TC_DWORD quality;
            ATI_TC_DWORD threads; // 0: as many as the kit chooses
            bool framework;
        } const paths[] = {
            {"fast, one thread (kit)", ATI_TC_QUALITY_FAST, 1, false},
            {"fast, one per processor (kit)", ATI_TC_QUALITY_FAST, processors, false},
            {"fast, default (converter step)", ATI_TC_QUALITY_FAST, 0, true},
            {"high quality, one thread (kit)", ATI_TC_QUALITY_HIGH, 1, false},
            {"high quality, one per processor (kit)", ATI_TC_QUALITY_HIGH, processors, false},
        };
        auto row = [&](const char* name, double time, const Rms& rms, const std::string& goal,
                       const std::string& mark) {
            table.printRow({f.name, name, Bench::format("%.2f", megapixels / time),
                            Bench::format("%.2f", megapixels / baseline), Bench::format("%.2fx", baseline / time),
                            Bench::format("%.3f", rms.colour), Bench::format("%.3f", rms.channel[0]),
                            Bench::format("%.3f", rms.channel[1]), Bench::format("%.3f", rms.channel[2]),
                            Bench::format("%.3f", rms.channel[3]), goal, mark});
        };
        // The baseline row's ratio is 1.00x by construction, and it has no goal.
        row("libsquish range fit, one thread", baseline, baselineRms, "", "");
        std::vector<unsigned char> oneThread;
        for (const Path& path : paths) {
            std::vector<unsigned char> blocks(blockBytes);
            double time = 0.0;
            if (path.framework) {
                kaImageConverter* to = helper->getConverter(f.format);
                kaSmartPointer<kaImage> compressed = newImage();
                time = bestOf([&] { helper->convert(rgba, to, photo, compressed); }, 3);
                // The converter's output must be exactly one block image; otherwise the path loop
                // ends, and so does the format loop.
                ok &= compressed->getImageSize() == static_cast<int>(blockBytes);
                if (!ok) break;
                std::memcpy(blocks.data(), compressed->getData(), blockBytes);
            } else {
                // Every timed run's success is and-ed in; the blocks are those of the last run.
                time = bestOf([&] { ok &= kitCompress(pixels, side, f.kit, path.quality, path.threads, blocks); }, 3);
            }
            // The same bytes on one thread as on several.
            if (path.quality == ATI_TC_QUALITY_FAST && path.threads == 1) oneThread = blocks;
            if (path.quality == ATI_TC_QUALITY_FAST && path.threads != 1 && !oneThread.empty() && blocks != oneThread) {
                std::printf("dravik bench: %s blocks differ between one thread and several\n", f.name);
                ok = false;
            }
            // The one-thread high-quality path is not kept, so the per-processor path is compared
            // with a fresh one-thread compression.
            if (path.quality == ATI_TC_QUALITY_HIGH && path.threads != 1) {
                std::vector<unsigned char> single(blockBytes);
                ok &= kitCompress(pixels, side, f.kit, path.quality, 1, single);
                if (single != blocks) {
                    std::printf("dravik bench: %s high-quality blocks differ between threads\n", f.name);
                    ok = false;
                }
            }
            // Decoded by the kit and by libsquish: the same pixels.
            ATI_TC_Texture from = surface(side, f.kit, blocks.data());
            ATI_TC_Texture to = surface(side, ATI_TC_FORMAT_RGBA_8888, decoded.data());
            // Null options: a plain decode of the blocks to RGBA 8888.
            ok &= ATI_TC_ConvertTexture(&from, &to, nullptr, nullptr, 0, 0) == ATI_TC_OK;
            squish::DecompressImage(viaSquish.data(), side, side, blocks.data(), f.squishFlags);
            if (decoded != viaSquish) {
                std::printf("dravik bench: %s %s blocks decode differently through libsquish\n", f.name, path.name);
                ok = false;
            }
            // RMS of the kit's decode against the original pixels; the check above has already
            // required libsquish's decode to be identical.
            const Rms rms = rmsError(pixels, decoded);
            std::string goal, mark;
            // Only the converter-step path is judged; the kit rows are figures alone.
            if (path.framework) {
                // The default path's speed and, where one is stated, its error.
                const Bench::Goal speed = Bench::atLeast(f.goal, " MP/s");
                const std::string what = std::string(f.name) + " " + path.name;
                const bool slow = run.judge(what + " (speed)", speed, megapixels / time) == "MISSED";
                goal = Bench::goalText(speed);
                bool rough = false;
                if (f.rmsGoal > 0.0) {
                    const Bench::Goal error = Bench::atMost(f.rmsGoal, "");
                    rough = run.judge(what + " (RMS)", error, rms.colour) == "MISSED";
                    goal += ", RMS " + Bench::goalText(error);
                }
                // Names which goals were missed, or "met".
                mark = slow && rough ? "MISSED (speed, RMS)" : slow ? "MISSED (speed)" : rough ? "MISSED (RMS)" : "met";
                // An RMS miss fails the benchmark; a speed miss is only recorded through judge.
                // DXT5 has rmsGoal 0, so it has no error goal.
                if (rough) ok = false;
            }
            row(path.name, time, rms, goal, mark);
        }

        // Decompression of the default path's blocks: the converter step against libsquish's DecompressImage.
        kaImageConverter* blocksConverter = helper->getConverter(f.format);
        kaSmartPointer<kaImage> compressed = newImage();
        kaSmartPointer<kaImage> back = newImage();
        // Compressed once, untimed, with the converter step; both decoders below read these same
        // blocks.
        helper->convert(rgba, blocksConverter, photo, compressed);
        std::vector<unsigned char> squishPixels(pixels.size());
        const double squishTime = bestOf(
            [&] { squish::DecompressImage(squishPixels.data(), side, side, compressed->getData(), f.squishFlags); }, 5);
        const double stepTime = bestOf([&] { helper->convert(blocksConverter, rgba, compressed, back); }, 5);
        // The step's output must match libsquish's decode in size and in every byte.
        if (back->getImageSize() != static_cast<int>(pixels.size()) ||
            std::memcmp(back->getData(), squishPixels.data(), pixels.size()) != 0) {
            std::printf("dravik bench: %s decompression differs from libsquish's\n", f.name);
            ok = false;
        }
        const Bench::Goal decompression = Bench::atLeast(1.0);
        const std::string mark =
            run.judge(std::string(f.name) + " decompression", decompression, squishTime / stepTime);
        table.printRow({f.name, "decompression (converter step)", Bench::format("%.2f", megapixels / stepTime),
                        Bench::format("%.2f", megapixels / squishTime), Bench::format("%.2fx", squishTime / stepTime),
                        "", "", "", "", "", Bench::goalText(decompression), mark});
    }
    if (!ok) std::printf("dravik bench: a block conversion failed\n");
    return ok;
}

} // namespace

int main()
{
    Bench::Run run("dravik_bench");
    // Registers the library before any image or converter is made.
    dravik_arkRegister();
    // Each later bench runs whatever the earlier ones returned, because &= always evaluates its
    // right side; the order is conversions, blocks, image files.
    bool ok = benchConversions(run);
    ok &= benchBlocks(run);
    ok &= benchImageFiles(run);
    // The run's verdict from the checks and the recorded goals is what main returns.
    return run.finish(ok);
}
