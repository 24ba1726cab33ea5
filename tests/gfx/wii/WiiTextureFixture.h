#ifndef TESTS_GFX_WII_WIITEXTUREFIXTURE_H
#define TESTS_GFX_WII_WIITEXTUREFIXTURE_H

// A Wii context with helpers for textures: images already in the Wii's channel order (so that the
// upload reads exactly the bytes given), palettes, the record of a handle, and an untiler written from
// the tile layout (tiles of 8 x 8 texels at 4 bits, 8 x 4 at 8 bits, 4 x 4 at 16 and 32 bits, tiles
// row by row, texels row by row inside a tile; a 32-bit tile holds the high 16-bit halves of its 16
// texels, then their low halves, each half as the host stores a 16-bit value).

#include "WiiContextFixture.h"

#include "wii/texture.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace WiiTest {

class WiiTextureTest : public WiiContextTest {
protected:
    // An image of the format whose rows are the packed bytes given, in the Wii's channel order.
    Vesk::kaSmartPointer<Vesk::Gfx::kaImage> makeImage(Vesk::Gfx::KA_GFX_TEXTURE_FORMAT format, int width, int height,
                                                       const std::vector<uint8_t>& packed)
    {
        Vesk::kaSmartPointer<Vesk::Gfx::kaImage> image;
        image.adopt(Vesk::Gfx::kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        image->setWidth(width);
        image->setHeight(height);
        image->setPixelFormat(format);
        image->allocateImageMemory();
        image->setComponentOrder(Vesk::Gfx::KA_GFX_IMAGE_ORDER_GAMECUBE);
        const size_t rowBytes = packed.size() / static_cast<size_t>(height);
        for (int y = 0; y < height; ++y)
            std::memcpy(image->getData() + y * image->getBytesPerRow(), packed.data() + y * rowBytes, rowBytes);
        return image;
    }

    static std::vector<uint8_t> pattern(size_t n, unsigned int seed = 7)
    {
        std::vector<uint8_t> bytes(n);
        unsigned int x = seed;
        for (uint8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        return bytes;
    }

    Vesk::kaSmartPointer<Vesk::Gfx::kaClut> makeClut(const std::vector<uint8_t>& rgba)
    {
        Vesk::kaSmartPointer<Vesk::Gfx::kaClut> clut;
        clut.adopt(Vesk::Gfx::kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        std::vector<uint8_t> copy = rgba;
        clut->loadBuffer(Vesk::Gfx::KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(rgba.size() / 4),
                         copy.data());
        return clut;
    }

    Vesk::Gfx::Wii::Texture* record(int handle) const { return context()->getTextureRecord(handle); }

    const uint8_t* memory(int handle) const { return static_cast<const uint8_t*>(record(handle)->_pInternalData); }

    // The texels of a tiled level (width and height whole tiles) back in rows, packed.
    static std::vector<uint8_t> untile(const uint8_t* tiled, int width, int height, int bits)
    {
        const int tileWidth = bits <= 8 ? 8 : 4;
        const int tileHeight = bits == 4 ? 8 : 4;
        const size_t rowBytes = static_cast<size_t>(width) * bits / 8;
        const size_t tileRow = static_cast<size_t>(tileWidth) * bits / 8;
        const size_t tileBytes = tileRow * tileHeight;
        std::vector<uint8_t> rows(rowBytes * height);
        size_t tile = 0;
        for (int ty = 0; ty < height / tileHeight; ++ty) {
            for (int tx = 0; tx < width / tileWidth; ++tx, ++tile) {
                const uint8_t* in = tiled + tile * tileBytes;
                for (int r = 0; r < tileHeight; ++r) {
                    uint8_t* out = rows.data() + (ty * tileHeight + r) * rowBytes + tx * tileRow;
                    if (bits != 32) {
                        std::memcpy(out, in + r * tileRow, tileRow);
                        continue;
                    }
                    for (int c = 0; c < 4; ++c) {
                        uint16_t high;
                        uint16_t low;
                        std::memcpy(&high, in + 2 * (r * 4 + c), 2);
                        std::memcpy(&low, in + tileBytes / 2 + 2 * (r * 4 + c), 2);
                        const uint32_t texel = (static_cast<uint32_t>(high) << 16) | low;
                        std::memcpy(out + 4 * c, &texel, 4);
                    }
                }
            }
        }
        return rows;
    }
};

} // namespace WiiTest

#endif
