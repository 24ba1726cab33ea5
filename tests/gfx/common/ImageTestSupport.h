#ifndef TESTS_GFX_COMMON_IMAGETESTSUPPORT_H
#define TESTS_GFX_COMMON_IMAGETESTSUPPORT_H

// The fixture of the image tests: the library's classes registered (so the converters exist), fresh
// report sites, and helpers that make images and palettes and read their pixels.

#include "GfxTestClasses.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageConverter.h>

#include <basken/kaMemory.h>
#include <basken/kaSmartPointer.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Vesk {
namespace Gfx {

class ImageTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        dravik_arkRegister();
        kaImageUtils::_bFirstWarning = true;
    }
    void TearDown() override
    {
        kaImageUtils::_bFirstWarning = true;
        GfxTest::TearDown();
    }

    static kaSmartPointer<kaImage> makeImage()
    {
        kaSmartPointer<kaImage> image;
        image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        return image;
    }

    static kaSmartPointer<kaClut> makeClut()
    {
        kaSmartPointer<kaClut> clut;
        clut.adopt(kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        return clut;
    }

    // An image in the default order holding the given pixel bytes row by row (rows of width
    // pixels, packed in the vector; the image pads them to its own pitch).
    static kaSmartPointer<kaImage> makeFilled(KA_GFX_TEXTURE_FORMAT format, int width, int height,
                                              const std::vector<uint8_t>& packedRows)
    {
        kaSmartPointer<kaImage> image = makeImage();
        image->setWidth(width);
        image->setHeight(height);
        image->setPixelFormat(format);
        image->allocateImageMemory();
        image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
        const size_t rowBytes = height > 0 ? packedRows.size() / static_cast<size_t>(height) : 0;
        std::memset(image->getData(), 0xCD, static_cast<size_t>(image->getImageSize()));
        for (int y = 0; y < height; ++y) {
            std::memcpy(image->getData() + y * image->getBytesPerRow(), packedRows.data() + y * rowBytes, rowBytes);
        }
        return image;
    }

    // The pixel bytes of an image without its row padding.
    static std::vector<uint8_t> packedRows(const kaImage* image, size_t rowBytes)
    {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < image->getHeight(); ++y) {
            const uint8_t* row = image->getData() + y * image->getBytesPerRow();
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        return bytes;
    }
};

inline std::vector<uint8_t> le16(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

// The bytes of floats as they stand in memory (32-bit float pixels).
inline std::vector<uint8_t> floatBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float v : values) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

inline uint16_t read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace Gfx
} // namespace Vesk

#endif
