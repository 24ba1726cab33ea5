// Wii texture benchmark: the upload of a 1024 x 1024 RGBA 8888 image into the Wii's tiled layout, and of
// a 1024 x 1024 DXT1 image (its blocks first put in the Wii's layout by the image's endian swap, then
// regrouped), each beside memcpy of the same bytes in the same run (ratios), best of several uploads.
// Checks its own results: sampled texels and blocks are found where the tile layout puts them, and nothing
// is reported.
#include <kaBenchReport.h>

#include "WiiBenchSupport.h"

#include "wii/kaWiiImage.h"
#include "wii/texture.h"

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;
using WiiBench::bestOf;

namespace {

const int kSide = 1024;
const int kRuns = 10;

void fill(unsigned char* bytes, size_t n)
{
    unsigned int x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(x >> 16);
    }
}

// RGBA texel (x, y) in 4 x 4 tiles: its high 16-bit half (as the host stores it) at 2k of the tile, its
// low half 32 bytes on.
bool rgbaTexelInPlace(const unsigned char* image, const unsigned char* tiled, int x, int y)
{
    uint32_t texel;
    std::memcpy(&texel, image + (static_cast<size_t>(y) * kSide + x) * 4, 4);
    const size_t tile = static_cast<size_t>(y / 4) * (kSide / 4) + x / 4;
    const size_t k = static_cast<size_t>(y % 4) * 4 + x % 4;
    uint16_t high;
    uint16_t low;
    std::memcpy(&high, tiled + tile * 64 + 2 * k, 2);
    std::memcpy(&low, tiled + tile * 64 + 32 + 2 * k, 2);
    return high == static_cast<uint16_t>(texel >> 16) && low == static_cast<uint16_t>(texel);
}

// DXT1 block (bx, by) in 2 x 2 groups of blocks, the groups row by row.
bool blockInPlace(const unsigned char* image, const unsigned char* tiled, int bx, int by)
{
    const int across = kSide / 4;
    const size_t group = static_cast<size_t>(by / 2) * (across / 2) + bx / 2;
    const size_t at = group * 32 + static_cast<size_t>((by % 2) * 2 + bx % 2) * 8;
    return std::memcmp(image + (static_cast<size_t>(by) * across + bx) * 8, tiled + at, 8) == 0;
}

kaSmartPointer<kaWiiImage> makeImage(KA_GFX_TEXTURE_FORMAT format)
{
    kaSmartPointer<kaWiiImage> image;
    image.adopt(kaWiiImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__, 0));
    image->setWidth(kSide);
    image->setHeight(kSide);
    image->setPixelFormat(format);
    image->allocateImageMemory();
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_GAMECUBE);
    fill(image->getData(), static_cast<size_t>(image->getImageSize()));
    return image;
}

} // namespace

int main()
{
    Bench::Run run("wii_texture_bench");
    WiiBench::Setup setup(1u << 16);
    if (!setup.open("wii texture")) return run.finish(false);
    kaWiiVisualContext* context = setup.context.getRaw();
    WiiBench::reports() = 0;
    bool correct = true;

    Bench::FigureTable table("wii texture: uploads of 1024 x 1024 images into the tiled layout beside memcpy of "
                             "the same bytes; best of 10");

    // RGBA 8888: 4 MiB.
    {
        kaSmartPointer<kaWiiImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        const int handle =
            context->createTexture(kSide, kSide, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        const double upload = bestOf(
            [&] {
                context->setTextureSource(handle, image);
                context->loadTexture(handle);
            },
            kRuns);
        const Wii::Texture* texture = context->getTextureRecord(handle);
        const unsigned char* tiled = texture ? static_cast<const unsigned char*>(texture->_pInternalData) : nullptr;
        correct = correct && tiled;
        for (int i = 0; tiled && i < 1000; ++i)
            correct = correct && rgbaTexelInPlace(image->getData(), tiled, (i * 37) % kSide, (i * 101) % kSide);
        const size_t bytes = static_cast<size_t>(image->getImageSize());
        std::vector<unsigned char> copy(bytes);
        const double memcpyTime = bestOf([&] { std::memcpy(copy.data(), image->getData(), bytes); }, kRuns);
        table.row(run, "RGBA 8888 upload (4 MiB)", upload, "memcpy of the same bytes", memcpyTime, Bench::noGoal());
        context->deleteTexture(handle);
    }

    // DXT1 with the endian swap: 512 KiB.
    {
        kaSmartPointer<kaWiiImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
        const int handle =
            context->createTexture(kSide, kSide, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        const double upload = bestOf(
            [&] {
                image->endianSwapDXT();
                context->setTextureSource(handle, image);
                context->loadTexture(handle);
            },
            kRuns);
        const Wii::Texture* texture = context->getTextureRecord(handle);
        const unsigned char* tiled = texture ? static_cast<const unsigned char*>(texture->_pInternalData) : nullptr;
        correct = correct && tiled && texture->_hwFormat == 14;
        for (int i = 0; tiled && i < 1000; ++i)
            correct = correct && blockInPlace(image->getData(), tiled, (i * 37) % (kSide / 4), (i * 101) % (kSide / 4));
        const size_t bytes = static_cast<size_t>(image->getImageSize());
        std::vector<unsigned char> copy(bytes);
        const double memcpyTime = bestOf([&] { std::memcpy(copy.data(), image->getData(), bytes); }, kRuns);
        table.row(run, "DXT1 endian swap and upload (512 KiB)", upload, "memcpy of the same bytes", memcpyTime,
                  Bench::noGoal());
        context->deleteTexture(handle);
    }

    const bool failed = !correct || setup.failed();
    if (failed) std::printf("wii texture: texels or blocks out of place, or something was reported\n");
    return run.finish(!failed);
}
