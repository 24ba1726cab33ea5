// The block-compressed formats: compression and decompression through the texture-compression kit
// (error bounds on a photo-like and a flat image, exact decoding of hand-made blocks, sides that are not
// multiples of 4), the Direct3D and Xenon block swaps, and the kit's own descriptors.
#include "ImageTestSupport.h"

#include "dxCommon/kaDxImage.h"

#include <kaGfx/kaImageConverters.h>

#include <atiCompress/ATI_Compress.h>

#include <cstdlib>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Helpers that build block images from raw bytes and read results back as bytes or RGBA pixels.
class DxtTest : public ImageTest {
protected:
    // A failed convert2 is recorded as a test failure, but the target is still returned, so the
    // test can go on.
    static kaSmartPointer<kaImage> converted(const kaImage* source, KA_GFX_TEXTURE_FORMAT to)
    {
        kaSmartPointer<kaImage> target = makeImage();
        EXPECT_TRUE(target->convert2(to, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        return target;
    }

    // Default-order block data of the given sides.
    static kaSmartPointer<kaImage> blocksImage(KA_GFX_TEXTURE_FORMAT format, int width, int height,
                                               std::vector<uint8_t> data)
    {
        // Reads the bytes as width x height of the format. The order is then set to default, so
        // converters and swaps read the bytes as given.
        kaSmartPointer<kaImage> image = makeImage();
        image->loadBuffer(data.data(), format, width, height);
        image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
        return image;
    }

    // The first count bytes of the image data.
    static std::vector<uint8_t> bytes(const kaImage* image, size_t count)
    {
        return std::vector<uint8_t>(image->getData(), image->getData() + count);
    }

    // Reads four bytes at row y, using the image's row stride, and column 4x. It assumes four
    // bytes per pixel, as in RGBA 8888.
    static std::vector<uint8_t> pixel(const kaImage* image, int x, int y)
    {
        const uint8_t* p = image->getData() + y * image->getBytesPerRow() + 4 * x;
        return std::vector<uint8_t>(p, p + 4);
    }
};

// Smooth gradients with a little noise and an alpha ramp: a stand-in for a photograph.
std::vector<uint8_t> photoLike(int width, int height)
{
    // Red rises with x, green with y, and blue moves around 128 with x-y. Alpha ramps from 0 to
    // 255 along x+y. Width and height must exceed 1, since each divides by side minus 1.
    std::vector<uint8_t> rgba;
    unsigned int seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The fixed starting seed gives the same image on every call.
            seed = seed * 1103515245u + 12345u;
            // Noise in -4..4, added to red and blue and subtracted from green.
            const int noise = static_cast<int>((seed >> 16) % 9) - 4;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            rgba.push_back(clamp(x * 255 / (width - 1) + noise));
            rgba.push_back(clamp(y * 255 / (height - 1) - noise));
            rgba.push_back(clamp(128 + (x - y) * 2 + noise));
            rgba.push_back(clamp((x + y) * 255 / (width + height - 2)));
        }
    }
    return rgba;
}

// Mean and largest absolute difference of one channel over an image.
struct Error {
    double mean;
    int largest;
};

// Compares a.size()/4 pixels, so b must hold at least that many four-byte pixels.
Error compare(const std::vector<uint8_t>& a, const uint8_t* b, int channel)
{
    Error error = {0.0, 0};
    const size_t pixels = a.size() / 4;
    for (size_t i = 0; i < pixels; ++i) {
        const int d = std::abs(static_cast<int>(a[4 * i + channel]) - static_cast<int>(b[4 * i + channel]));
        error.mean += d;
        if (d > error.largest) error.largest = d;
    }
    error.mean /= static_cast<double>(pixels);
    return error;
}

} // namespace

TEST_F(DxtTest, CompressionAndDecompressionStayWithinTheirErrorBounds)
{
    const int side = 32;
    const std::vector<uint8_t> photo = photoLike(side, side);
    const std::vector<uint8_t> flat = [&] {
        std::vector<uint8_t> v;
        for (int i = 0; i < side * side; ++i) v.insert(v.end(), {200, 100, 50, 255});
        return v;
    }();
    // An alphaLargest of -1 marks DXT1. There alpha is made opaque and must come back exact, with
    // a largest error of 0.
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        int blockBytes;
        int alphaLargest; // largest alpha error of the photo-like image
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, -1},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 16, 9},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // DXT1 texels below alpha 128 become transparent black: its photograph is opaque.
        std::vector<uint8_t> picture = photo;
        if (c.alphaLargest < 0) {
            for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
        }
        kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, side, side, picture);
        kaSmartPointer<kaImage> blocks = converted(source, c.format);
        EXPECT_TRUE(blocks->isCompressed());
        // 32 x 32 is 8 x 8 blocks: 512 bytes for DXT1 and 1024 for DXT3 and DXT5.
        EXPECT_EQ(side / 4 * side / 4 * c.blockBytes, blocks->getImageSize());
        kaSmartPointer<kaImage> back = converted(blocks, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        ASSERT_EQ(side, back->getWidth());
        // The three colour channels share one bound for every format: mean at most 7, largest at
        // most 24.
        for (int channel = 0; channel < 3; ++channel) {
            const Error error = compare(picture, back->getData(), channel);
            EXPECT_LE(error.mean, 7.0) << "channel " << channel;
            EXPECT_LE(error.largest, 24) << "channel " << channel;
        }
        EXPECT_LE(compare(picture, back->getData(), 3).largest, c.alphaLargest < 0 ? 0 : c.alphaLargest);

        // A single colour must come back within 4 on every channel, alpha included.
        kaSmartPointer<kaImage> plain = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, side, side, flat);
        kaSmartPointer<kaImage> plainBack = converted(converted(plain, c.format), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_LE(compare(flat, plainBack->getData(), channel).largest, 4) << "channel " << channel;
        }
    }
}

TEST_F(DxtTest, HandMadeBlocksDecodeExactly)
{
    // Colours red (0xF800) and blue (0x001F); texels 0-3 take indices 0-3.
    const std::vector<uint8_t> fourColours = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    kaSmartPointer<kaImage> dxt1 =
        converted(blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4, fourColours), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}), pixel(dxt1, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 255}), pixel(dxt1, 1, 0));
    // Index 2 is two thirds red and one third blue, giving 170 and 85. Index 3 is the reverse.
    EXPECT_EQ(std::vector<uint8_t>({170, 0, 85, 255}), pixel(dxt1, 2, 0));
    EXPECT_EQ(std::vector<uint8_t>({85, 0, 170, 255}), pixel(dxt1, 3, 0));
    // Texel (3,3) decodes to colour 0, red, like every texel after the first four.
    EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}), pixel(dxt1, 3, 3));

    // Colour 0 <= colour 1: three colours and a transparent black.
    const std::vector<uint8_t> threeColours = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    kaSmartPointer<kaImage> three =
        converted(blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4, threeColours), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    // Index 2 is the midpoint of the two colours, giving 127. Index 3 is transparent black.
    EXPECT_EQ(std::vector<uint8_t>({127, 0, 127, 255}), pixel(three, 2, 0));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), pixel(three, 3, 0));

    // Explicit 4-bit alphas 15, 0, 8.
    std::vector<uint8_t> dxt3Block = {0x0F, 0x08, 0, 0, 0, 0, 0, 0};
    dxt3Block.insert(dxt3Block.end(), fourColours.begin(), fourColours.end());
    kaSmartPointer<kaImage> dxt3 =
        converted(blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 4, 4, dxt3Block), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}), pixel(dxt3, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 0}), pixel(dxt3, 1, 0));
    EXPECT_EQ(std::vector<uint8_t>({170, 0, 85, 136}), pixel(dxt3, 2, 0));

    // Interpolated alphas between 200 and 100: indices 0, 1, 2 give 200, 100, 185.
    std::vector<uint8_t> dxt5Block = {200, 100, 0x88, 0, 0, 0, 0, 0};
    dxt5Block.insert(dxt5Block.end(), fourColours.begin(), fourColours.end());
    kaSmartPointer<kaImage> dxt5 =
        converted(blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 4, 4, dxt5Block), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(200, pixel(dxt5, 0, 0)[3]);
    EXPECT_EQ(100, pixel(dxt5, 1, 0)[3]);
    EXPECT_EQ(185, pixel(dxt5, 2, 0)[3]);
    EXPECT_EQ(200, pixel(dxt5, 3, 3)[3]);
}

TEST_F(DxtTest, SidesThatAreNotMultiplesOfFour)
{
    const std::vector<uint8_t> photo = photoLike(6, 6);
    kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 6, photo);
    kaSmartPointer<kaImage> blocks = converted(source, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
    // Scaled to 8 x 8 first: four blocks, and the Direct3D header says so.
    EXPECT_EQ(8, blocks->getWidth());
    EXPECT_EQ(8, blocks->getHeight());
    EXPECT_EQ(32, blocks->getImageSize());
    // dynamicCast gives null when the image is not a kaDxImage, and the ASSERT then ends the test.
    kaDxImage* dx = kaDxImage::dynamicCast(blocks.getRaw());
    ASSERT_NE(nullptr, dx);
    // Both header words checked hold 8, the padded sides, not 6.
    EXPECT_EQ(8u, dx->getDDSHeader().words[2]);
    EXPECT_EQ(8u, dx->getDDSHeader().words[3]);
    kaSmartPointer<kaImage> back = converted(blocks, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(8, back->getWidth());

    // A single pixel is padded to one 4 x 4 block of 16 bytes. Its first pixel must come back
    // within 4 per channel.
    kaSmartPointer<kaImage> dot = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, {10, 200, 30, 255});
    kaSmartPointer<kaImage> one = converted(dot, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5);
    EXPECT_EQ(4, one->getWidth());
    EXPECT_EQ(16, one->getImageSize());
    kaSmartPointer<kaImage> dotBack = converted(one, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(dot->getData()[channel], dotBack->getData()[channel], 4);
    }

    // Straight to the codec: 64 x 32 gives 16 x 8 blocks.
    kaSmartPointer<kaImage> wide = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 64, 32, photoLike(64, 32));
    kaSmartPointer<kaImage> wideBlocks = converted(wide, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
    EXPECT_EQ(64, wideBlocks->getWidth());
    EXPECT_EQ(16 * 8 * 8, wideBlocks->getImageSize());

    // A 6 x 6 block image holds one block: its 4 x 4 pixels are decoded, the others stay 0.
    const std::vector<uint8_t> red = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    kaSmartPointer<kaImage> loaded =
        converted(blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 6, 6, red), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(6, loaded->getWidth());
    EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}), pixel(loaded, 3, 3));
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), pixel(loaded, 5, 5));

    // Two steps through RGBA 8888.
    kaSmartPointer<kaImage> rgb = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 4, 4, std::vector<uint8_t>(48, 9));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, converted(rgb, KA_GFX_TEXTURE_FORMAT_RGBA_DXT3)->getPixelFormat());
}

TEST_F(DxtTest, Direct3DAndXenonBlockSwaps)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> in, out;
    } const cases[] = {
        // Four colours, red and blue: exchanging the fields would reverse the mode, so the colours are
        // exchanged back and every index flips its low bit.
        {"four colours", {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}, {0x00, 0xF8, 0x1F, 0x00, 0xB1, 0x55, 0x55, 0x55}},
        // Equal colours: three colours before and after; indices untouched.
        {"equal colours", {0x34, 0x12, 0x34, 0x12, 0xE4, 0, 0, 0}, {0x22, 0xA2, 0x22, 0xA2, 0xE4, 0, 0, 0}},
        // Three colours turned four: indices 0 and 1 trade places, 2 and 3 stay.
        {"three colours", {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}, {0x1F, 0x00, 0x00, 0xF8, 0xE1, 0x55, 0x55, 0x55}},
    };
    // Applying swapComponentsDx a second time must restore the input bytes exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaSmartPointer<kaImage> image = blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4, c.in);
        kaImageConverterRgba_Dxt1::swapComponentsDx(image);
        EXPECT_EQ(c.out, bytes(image, 8));
        kaImageConverterRgba_Dxt1::swapComponentsDx(image);
        EXPECT_EQ(c.in, bytes(image, 8));
    }

    // DXT5: the colour block is bytes 8-15; the alpha bytes stay.
    std::vector<uint8_t> dxt5 = {1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12, 0x34, 0x12, 0xE4, 0, 0, 0};
    kaSmartPointer<kaImage> five = blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 4, 4, dxt5);
    kaImageConverterRgba_Dxt5::swapComponentsXenon(five);
    // Each pair of the first eight bytes is exchanged. The colour half is the Direct3D result for
    // the equal-colours case, 22 A2 22 A2 E4 00 00 00, with the bytes of every 16-bit word
    // exchanged.
    EXPECT_EQ(std::vector<uint8_t>({2, 1, 4, 3, 6, 5, 8, 7, 0xA2, 0x22, 0xA2, 0x22, 0, 0xE4, 0, 0}),
              std::vector<uint8_t>(five->getData(), five->getData() + 16));

    kaSmartPointer<kaImage> one =
        blocksImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4, {0x34, 0x12, 0x34, 0x12, 0xE4, 0, 0, 0});
    kaImageConverterRgba_Dxt1::swapComponentsXenon(one);
    EXPECT_EQ(std::vector<uint8_t>({0xA2, 0x22, 0xA2, 0x22, 0, 0xE4, 0, 0}), bytes(one, 8));

    // DXN: bytes of every word exchanged, nothing else.
    std::vector<uint8_t> dxn(16);
    for (int i = 0; i < 16; ++i) dxn[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    kaSmartPointer<kaImage> two = blocksImage(KA_GFX_TEXTURE_FORMAT_DXN, 4, 4, dxn);
    kaImageConverterRgba_Dxn::swapComponentsXenon(two);
    EXPECT_EQ(std::vector<uint8_t>({1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}),
              std::vector<uint8_t>(two->getData(), two->getData() + 16));
}

TEST_F(DxtTest, TheKitsDescriptorsAndOptions)
{
    uint8_t pixels[16 * 4] = {};
    // Fields in order: struct size, width, height, pitch, format, data size, data. 4 x 4 RGBA
    // needs 64 bytes.
    ATI_TC_Texture rgba = {sizeof(ATI_TC_Texture), 4, 4, 0, ATI_TC_FORMAT_RGBA_8888, 0, pixels};
    EXPECT_EQ(64u, ATI_TC_CalculateBufferSize(&rgba));
    ATI_TC_Texture blocks = {sizeof(ATI_TC_Texture), 6, 6, 0, ATI_TC_FORMAT_DXT1, 0, nullptr};
    // 6 x 6 rounds up to 2 x 2 blocks of 8 bytes, 32 in all. A dwSize that does not match the
    // struct gives 0.
    EXPECT_EQ(32u, ATI_TC_CalculateBufferSize(&blocks));
    blocks.dwSize = 28;
    EXPECT_EQ(0u, ATI_TC_CalculateBufferSize(&blocks));

    // One-bit alpha of DXT1 follows the threshold of the options; without options DXT1 is opaque.
    for (int i = 0; i < 16; ++i) {
        pixels[4 * i] = 200;
        pixels[4 * i + 3] = static_cast<uint8_t>(i < 8 ? 127 : 128);
    }
    rgba.dwDataSize = ATI_TC_CalculateBufferSize(&rgba);
    uint8_t block[8] = {};
    ATI_TC_Texture dxt1 = {sizeof(ATI_TC_Texture), 4, 4, 0, ATI_TC_FORMAT_DXT1, 8, block};
    ATI_TC_CompressOptions options = {};
    options.dwSize = sizeof(options);
    options.bDXT1UseAlpha = 1;
    options.nAlphaThreshold = 128;
    // With threshold 128, texel 0 (alpha 127) decodes to alpha 0 and texel 8 (alpha 128) to 255.
    // Without options, texel 0 decodes opaque.
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&rgba, &dxt1, &options, nullptr, 0, 0));
    uint8_t decoded[16 * 4] = {};
    ATI_TC_Texture out = {sizeof(ATI_TC_Texture), 4, 4, 0, ATI_TC_FORMAT_RGBA_8888, 64, decoded};
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&dxt1, &out, nullptr, nullptr, 0, 0));
    EXPECT_EQ(0, decoded[3]);
    EXPECT_EQ(255, decoded[4 * 8 + 3]);
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&rgba, &dxt1, nullptr, nullptr, 0, 0));
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&dxt1, &out, nullptr, nullptr, 0, 0));
    EXPECT_EQ(255, decoded[3]);

    // Refusals: data smaller than the surface, sides that differ.
    dxt1.dwDataSize = 4;
    EXPECT_EQ(ATI_TC_ERR_INVALID_DEST_TEXTURE, ATI_TC_ConvertTexture(&rgba, &dxt1, nullptr, nullptr, 0, 0));
    dxt1.dwDataSize = 8;
    out.dwWidth = 2;
    out.dwDataSize = ATI_TC_CalculateBufferSize(&out);
    EXPECT_EQ(ATI_TC_ERR_SIZE_MISMATCH, ATI_TC_ConvertTexture(&dxt1, &out, nullptr, nullptr, 0, 0));
}

TEST_F(DxtTest, TwoChannelDxnBlocksThroughTheKit)
{
    // 16 x 16 is 16 blocks of 16 bytes, which must equal the kit's own size.
    const int side = 16;
    const std::vector<uint8_t> photo = photoLike(side, side);
    std::vector<uint8_t> blocks(static_cast<size_t>(side / 4 * side / 4 * 16));
    ATI_TC_Texture from = {
        sizeof(ATI_TC_Texture), side, side, 0, ATI_TC_FORMAT_RGBA_8888, 0, const_cast<uint8_t*>(photo.data())};
    from.dwDataSize = ATI_TC_CalculateBufferSize(&from);
    ATI_TC_Texture dxn = {sizeof(ATI_TC_Texture), side, side, 0, ATI_TC_FORMAT_ATI2N, 0, blocks.data()};
    dxn.dwDataSize = ATI_TC_CalculateBufferSize(&dxn);
    EXPECT_EQ(blocks.size(), dxn.dwDataSize);
    ASSERT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&from, &dxn, nullptr, nullptr, 0, 0));
    std::vector<uint8_t> back(photo.size());
    ATI_TC_Texture to = {sizeof(ATI_TC_Texture), side, side, 0, ATI_TC_FORMAT_RGBA_8888, 0, back.data()};
    to.dwDataSize = ATI_TC_CalculateBufferSize(&to);
    ASSERT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&dxn, &to, nullptr, nullptr, 0, 0));
    // Only red and green are stored. They return within 6, and the first pixel decodes with blue 0
    // and alpha 255.
    for (int channel = 0; channel < 2; ++channel) EXPECT_LE(compare(photo, back.data(), channel).largest, 6);
    EXPECT_EQ(0, back[2]);
    EXPECT_EQ(255, back[3]);
}
