// Pixel conversion benchmark: a 2048 x 2048 RGBA 8888 image to RGB 565, RGBA 4444, RGBA 5551 and L 8 and
// back, each beside memcpy of the same source bytes. Prints, per conversion, the throughput as a ratio
// to memcpy (memcpy time / conversion time; goal >= 0.5x) for:
//   step   one step of the converter framework (kaImageConverterHelper::convert, the pixel work of
//          kaImage::convert2 for a direct conversion), where the framework has a path;
//   image  the whole kaImage::convert2 (work copy, palette, order), where the framework has a path;
//   table  the Direct3D conversion table's run function, row by row.
// Best of several runs each.
// Then block compression: a 1024 x 1024 photo-like RGBA 8888 image compressed to DXT1 and DXT5 and
// decompressed again, one step of the converter framework each, in megapixels per second.
//
// Image files: a 2048 x 2048 RGBA PNG and TGA loaded from memory (kaMemoryFile) through kaPngLoader and
// kaTgaLoader, beside a bare libpng decode of the same PNG bytes (ratio = load time / bare decode time;
// goal <= 1.1x) and memcpy of the TGA bytes.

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

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kSide = 2048;
const int kRuns = 7;

double bestOf(const std::function<void()>& work, int runs = kRuns)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

kaSmartPointer<kaImage> newImage()
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    return image;
}

// A default-order image of the format with pseudo-random pixels.
kaSmartPointer<kaImage> filledImage(KA_GFX_TEXTURE_FORMAT format)
{
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(kSide);
    image->setHeight(kSide);
    image->setPixelFormat(format);
    image->allocateImageMemory();
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    unsigned int seed = 12345;
    for (int i = 0; i < image->getImageSize(); ++i) {
        seed = seed * 1103515245u + 12345u;
        image->getData()[i] = static_cast<unsigned char>(seed >> 16);
    }
    return image;
}

// Smooth gradients with a little noise (a stand-in for a photograph), default order.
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
            const int noise = static_cast<int>((seed >> 16) % 9) - 4;
            auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[4 * x + 0] = clamp(x * 255 / side + noise);
            row[4 * x + 1] = clamp(y * 255 / side - noise);
            row[4 * x + 2] = clamp(128 + ((x ^ y) & 63) + noise);
            row[4 * x + 3] = clamp((x + y) * 255 / (2 * side));
        }
    }
    return image;
}

struct Pair {
    const char* name;
    KA_GFX_TEXTURE_FORMAT from, to;
};

// --- image files ---

typedef std::vector<unsigned char> Bytes;

void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushPng(png_structp) {}

// An RGBA picture with smooth gradients and some noise (compresses like a texture).
Bytes picture()
{
    Bytes pixels(static_cast<size_t>(kSide) * kSide * 4);
    unsigned int seed = 777;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
            p[0] = static_cast<unsigned char>(x / 8 + ((seed >> 16) & 7));
            p[1] = static_cast<unsigned char>(y / 8);
            p[2] = static_cast<unsigned char>((x + y) / 16);
            p[3] = static_cast<unsigned char>(255 - ((seed >> 20) & 3));
        }
    }
    return pixels;
}

Bytes encodePng(const Bytes& pixels)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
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

struct MemoryReader {
    const Bytes* bytes;
    size_t position;
};

void readMemory(png_structp png, png_bytep data, png_size_t length)
{
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &reader, &readMemory);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Into new memory (not cleared), as a load into a new image.
    out.reset();
    size = rowBytes * kSide;
    out.reset(new unsigned char[size]);
    for (int y = 0; y < kSide; ++y) png_read_row(png, &out[rowBytes * static_cast<size_t>(kSide - 1 - y)], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

bool benchImageFiles()
{
    const Bytes pixels = picture();
    const Bytes png = encodePng(pixels);
    const unsigned char header[18] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8, 32, 0};
    Bytes tga(sizeof(header) + pixels.size());
    std::memcpy(tga.data(), header, sizeof(header));
    std::memcpy(tga.data() + sizeof(header), pixels.data(), pixels.size());
    kaMemoryFile::setMemoryFile("bench.png", png.data(), png.size());
    kaMemoryFile::setMemoryFile("bench.tga", tga.data(), tga.size());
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
    const double bare = bestOf([&] { bareDecode(png, decoded, decodedSize); });
    const double pngTime = bestOf([&] { ok &= pngLoader->load("bench.png", image); });
    ok &= decodedSize == static_cast<size_t>(image->getImageSize()) &&
        std::memcmp(decoded.get(), image->getData(), decodedSize) == 0;
    Bytes copy(tga.size());
    const double copyTime = bestOf([&] { std::memcpy(copy.data(), tga.data(), tga.size()); });
    const double tgaTime = bestOf([&] { ok &= tgaLoader->load("bench.tga", image); });

    std::printf("\nimage files: %d x %d RGBA from memory (PNG %u bytes, TGA %u bytes)\n", kSide, kSide,
                static_cast<unsigned int>(png.size()), static_cast<unsigned int>(tga.size()));
    std::printf("%-24s %8.2fms\n", "bare libpng decode", bare * 1000.0);
    std::printf("%-24s %8.2fms  %.2fx bare libpng (goal <= 1.1x)\n", "kaPngLoader::load", pngTime * 1000.0,
                pngTime / bare);
    std::printf("%-24s %8.2fms\n", "memcpy of the TGA bytes", copyTime * 1000.0);
    std::printf("%-24s %8.2fms  %.2fx memcpy\n", "kaTgaLoader::load", tgaTime * 1000.0, tgaTime / copyTime);

    kaFile::getClassMeta()->setAbstractProxy(proxy);
    kaMemoryFile::removeMemoryFile("bench.png");
    kaMemoryFile::removeMemoryFile("bench.tga");
    if (!ok) std::printf("dravik bench: an image file did not load as decoded\n");
    return ok;
}

} // namespace

int main()
{
    dravik_arkRegister();
    kaImageConverterHelper* helper = kaImage::getImageConverterHelper();
    kaSmartPointer<kaImageConvert> table;
    table.adopt(kaImageConvert::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    if (!helper || !table) {
        std::printf("dravik bench: the converters are not there\n");
        return 1;
    }

    const Pair pairs[] = {
        {"RGBA 8888 -> RGB 565  ", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGB_565_16},
        {"RGBA 8888 -> RGBA 4444", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16},
        {"RGBA 8888 -> RGBA 5551", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16},
        {"RGBA 8888 -> L 8      ", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_L_8},
        {"RGB 565 -> RGBA 8888  ", KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"RGBA 4444 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"RGBA 5551 -> RGBA 8888", KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {"L 8 -> RGBA 8888      ", KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
    };

    std::printf("dravik: %d x %d pixels; ratio = memcpy time / conversion time (goal >= 0.5x)\n", kSide, kSide);
    std::printf("%-24s %10s %8s %8s %8s\n", "conversion", "memcpy", "step", "image", "table");
    bool failed = false;
    for (const Pair& pair : pairs) {
        kaSmartPointer<kaImage> source = filledImage(pair.from);
        const size_t bytes = static_cast<size_t>(source->getImageSize());
        std::vector<unsigned char> copy(bytes);
        const double memcpyTime = bestOf([&] { std::memcpy(copy.data(), source->getData(), bytes); });

        char step[16] = "no path", image[16] = "no path", run[16] = "none";
        kaImageConverter* from = helper->getConverter(pair.from);
        kaImageConverter* to = helper->getConverter(pair.to);
        if (from && to && from->canConvert(pair.to)) {
            kaSmartPointer<kaImage> target = newImage();
            const double stepTime = bestOf([&] { helper->convert(from, to, source, target); });
            std::snprintf(step, sizeof(step), "%.2fx", memcpyTime / stepTime);
            const double imageTime =
                bestOf([&] { failed |= !target->convert2(pair.to, KA_GFX_IMAGE_ORDER_DEFAULT, source); });
            std::snprintf(image, sizeof(image), "%.2fx", memcpyTime / imageTime);
        }
        kaImageRunFunction function =
            table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, pair.from, pair.to, kSide, kSide);
        if (function) {
            kaSmartPointer<kaImage> target = newImage();
            target->setWidth(kSide);
            target->setHeight(kSide);
            target->setPixelFormat(pair.to);
            target->allocateImageMemory();
            const int fromPitch = source->getBytesPerRow();
            const int toPitch = target->getBytesPerRow();
            unsigned char alpha = 255;
            const double tableTime = bestOf([&] {
                for (int y = 0; y < kSide; ++y) {
                    function(target->getData() + static_cast<size_t>(y) * toPitch,
                             source->getData() + static_cast<size_t>(y) * fromPitch, kSide, &alpha);
                }
            });
            std::snprintf(run, sizeof(run), "%.2fx", memcpyTime / tableTime);
        }
        std::printf("%-24s %8.2fms %8s %8s %8s\n", pair.name, memcpyTime * 1000.0, step, image, run);
    }

    const int blockSide = 1024;
    const double megapixels = blockSide * blockSide / 1.0e6;
    std::printf("\ndravik: block compression of %d x %d pixels (megapixels per second, best of 3)\n", blockSide,
                blockSide);
    std::printf("%-8s %12s %12s\n", "format", "compress", "decompress");
    kaSmartPointer<kaImage> photo = photoImage(blockSide);
    kaImageConverter* rgba = helper->getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    const Pair blockFormats[] = {
        {"DXT1", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1},
        {"DXT5", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5},
    };
    for (const Pair& pair : blockFormats) {
        kaImageConverter* blocks = helper->getConverter(pair.to);
        if (!rgba || !blocks) {
            failed = true;
            continue;
        }
        kaSmartPointer<kaImage> compressed = newImage();
        kaSmartPointer<kaImage> decompressed = newImage();
        const double compressTime = bestOf([&] { helper->convert(rgba, blocks, photo, compressed); }, 3);
        const double decompressTime = bestOf([&] { helper->convert(blocks, rgba, compressed, decompressed); }, 3);
        failed |=
            compressed->getImageSize() != blockSide * blockSide / (pair.to == KA_GFX_TEXTURE_FORMAT_RGBA_DXT1 ? 2 : 1);
        std::printf("%-8s %12.2f %12.2f\n", pair.name, megapixels / compressTime, megapixels / decompressTime);
    }
    if (failed) std::printf("dravik bench: a conversion failed\n");
    failed |= !benchImageFiles();
    return failed ? 1 : 0;
}
