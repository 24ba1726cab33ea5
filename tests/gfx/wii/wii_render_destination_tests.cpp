// Render destinations of the Wii context: the destination table, the viewport, clears and the one packet
// a clear writes, the copy settings and the copies into textures and into memory.
#include "WiiContextFixture.h"

#include "wii/texture.h"

#include <kaGfx/kaImage.h>

#include <basken/kaMetaField.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// What the readback function was asked for, and the tiles it delivers.
struct Readback {
    // Each call of deliverTiles adds one, so a test can check that a copy reached the readback
    // exactly once, or not at all when it was refused.
    int calls = 0;
    int width = 0;
    int height = 0;
    int copyFormat = 0;
    unsigned int size = 0;
    // The bytes deliverTiles copies into the caller's buffer. When there are fewer of them than
    // the requested size, only these are copied and the rest of the buffer keeps what it held.
    std::vector<unsigned char> tiles;
};
// The hook is a plain function with no state of its own, so what it saw is kept here. SetUp resets
// it, and so do the cases that count calls.
Readback gReadback;

// Records the width, height, copy format and buffer size of the latest request, then fills the
// buffer from gReadback.tiles. The context and the three leading ints are not looked at.
void deliverTiles(kaWiiVisualContext*, int, int, int, int width, int height, int copyFormat, unsigned char* buffer,
                  unsigned int size)
{
    ++gReadback.calls;
    gReadback.width = width;
    gReadback.height = height;
    gReadback.copyFormat = copyFormat;
    gReadback.size = size;
    // Copies the smaller of the prepared tile bytes and size. An empty tiles vector copies
    // nothing, and a longer one is cut to size bytes.
    std::memcpy(buffer, gReadback.tiles.data(), gReadback.tiles.size() < size ? gReadback.tiles.size() : size);
}

class WiiRenderDestinationTest : public WiiContextTest {
protected:
    void SetUp() override
    {
        WiiContextTest::SetUp();
        // Resetting before the hook is installed keeps counts and tiles from an earlier test out
        // of this one.
        gReadback = Readback();
        // The hook is set through the class rather than on one context, so it also serves the
        // contexts createDestination makes later in a test.
        kaWiiVisualContext::setReadbackFunction(&deliverTiles);
    }

    // Each copy gets a fresh image, so each case sees the format and size that its copy gave the
    // image, not those left by an earlier case.
    kaSmartPointer<kaImage> newImage()
    {
        kaSmartPointer<kaImage> image;
        image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
        return image;
    }

    // Reads the packed clear colour straight from the context's k_clearColorPack field. This lets
    // a test check the stored word apart from what getClearColor returns.
    unsigned int clearColorPack() const { return kaWiiVisualContext::getk_clearColorPack()->get(context()); }
};

// Buffer bits passed to clearRenderDestination, alone or ORed together.
const unsigned int kColor = KA_GFX_RENDER_BUFFER_BITS_COLOR;
const unsigned int kDepth = KA_GFX_RENDER_BUFFER_BITS_DEPTH;

} // namespace

TEST_F(WiiRenderDestinationTest, HandlesAreTableIndicesAndTheTableGrows)
{
    kaReportCapture reports;
    // The last free index first: a table of 4 gives 3, 2, 1, 0, then grows by 4.
    const int expected[] = {3, 2, 1, 0, 7};
    // Creating a destination also makes it current, so each new handle is checked against
    // getCurrentRenderDestination too.
    for (int handle : expected) {
        EXPECT_EQ(handle, createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0, 64, 32));
        EXPECT_EQ(handle, context()->getCurrentRenderDestination());
    }
    // The fifth creation finds the table of 4 full and doubles it, exactly once. The next handle
    // is the new table's last index, 7.
    EXPECT_EQ(1, reports.countContaining("gfx internal list [KA_GFX_VC_RD_ARRAY_SIZE] expanded 4 -> 8"));
    EXPECT_EQ(KA_GFX_RENDERDESTINATION_TEXTURE, context()->getRenderDestinationType(7));
    int width = 0, height = 0;
    context()->getRenderDestinationSize(7, width, height);
    EXPECT_EQ(64, width);
    EXPECT_EQ(32, height);
    // A texture destination reports a pixel aspect of exactly 1.
    EXPECT_EQ(1.0f, context()->getPixelAspectRatio(7));
    // The call reports success, yet the size read back afterwards is still 64 wide.
    EXPECT_TRUE(context()->setRenderDestinationSize(7, 1, 1));
    context()->getRenderDestinationSize(7, width, height);
    EXPECT_EQ(64, width);

    // Handles outside the table or free are reported; nothing is read.
    reports.clear();
    // 99 lies beyond the table of 8, and -5 is negative; its report prints the two's complement
    // 0xfffffffb. Index 5 lies inside the table but was never handed out, since the creations used
    // 3, 2, 1, 0 and 7. Each query returns 0.
    EXPECT_EQ(0, context()->getColorBitsPerPixel(99));
    EXPECT_EQ(0, context()->getDepthBitsPerPixel(-5));
    EXPECT_EQ(0, context()->getAlphaBitsPerPixel(5));
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x00000063"));
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0xfffffffb"));
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x00000005"));
}

TEST_F(WiiRenderDestinationTest, ComingBackFromATextureDestinationAppliesTheStoredViewportAgain)
{
    ASSERT_EQ(0, openContext());
    // The handle that openContext made current, the visible destination the later steps return to.
    const int visible = context()->getCurrentRenderDestination();
    const int texture = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 24, 8, 128, 128);
    const int other = createDestination(KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL);
    const unsigned int scissor = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_SCISSOR;
    // The scissor follows the viewport: applying the viewport marks it.
    context()->setScissoringState(false);
    context()->setRenderDestination(texture);
    flush();
    context()->setRenderDestination(visible);
    // Returning from the texture destination to the visible one leaves exactly the scissor bit
    // marked.
    EXPECT_EQ(scissor, context()->getNeedsValidate());
    flush();
    context()->setRenderDestination(other);
    // Switching between two visual destinations applies no viewport and marks nothing.
    EXPECT_EQ(0u, context()->getNeedsValidate());
    int x, y, width, height;
    float nearZ, farZ;
    // The stored viewport is the full 640 x 480 with depth range 0 to 1.
    context()->getViewport(x, y, width, height, nearZ, farZ);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    EXPECT_EQ(0.0f, nearZ);
    EXPECT_EQ(1.0f, farZ);

    kaReportCapture reports;
    // 42 is 0x2a. The switch is refused with a report and the current destination stays as it was.
    context()->setRenderDestination(42);
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x0000002a"));
    EXPECT_EQ(other, context()->getCurrentRenderDestination());
}

TEST_F(WiiRenderDestinationTest, AClearWritesOneDepthModeLoadAndMarksDepthAndBlend)
{
    ASSERT_EQ(0, openContext());
    // Flushing and clearing first leaves in the list only what the clear itself writes.
    flush();
    clearList();
    // Compare on with "always" (7 in bits 1-3), depth update (bit 4) only when the depth is cleared.
    struct ClearCase {
        unsigned int buffers;
        const char* bytes;
    };
    const ClearCase cases[] = {
        {kColor, "61 40 00 00 0F"}, {kDepth, "61 40 00 00 1F"}, {kColor | kDepth, "61 40 00 00 1F"}};
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.buffers);
        clearList();
        context()->clearRenderDestination(c.buffers);
        EXPECT_TRUE(sameLoads(written(), c.bytes));
        // Each clear leaves mode bits 0 and 1 marked, so the next mode update writes those groups
        // again over what the clear loaded.
        EXPECT_EQ(3u, context()->getNeedsValidate());
    }
    // Every one of the three clears is counted.
    EXPECT_EQ(3, kaWiiVisualContext::getClearCount());
}

TEST_F(WiiRenderDestinationTest, AutoClearSkipsAClearOfWhatWasClearedSinceTheLastDraw)
{
    // Auto clear is switched on before the context opens.
    context()->setAutoClearEnable(true);
    ASSERT_EQ(0, openContext());
    kaReportCapture reports;
    context()->clearRenderDestination(kColor);
    // The repeated colour clear is skipped, so a single depth mode load is all that was written.
    context()->clearRenderDestination(kColor);
    EXPECT_TRUE(sameLoads(written(), "61 40 00 00 0F"));
    // Another colour is cleared again; so is the depth, not cleared so far.
    clearList();
    context()->setClearColor(kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(kColor);
    context()->clearRenderDestination(kDepth);
    EXPECT_TRUE(sameLoads(written(), "61 40 00 00 0F  61 40 00 00 1F"));
    // A draw in between starts over.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    clearList();
    context()->clearRenderDestination(kColor);
    EXPECT_TRUE(sameLoads(written(), "61 40 00 00 0F"));
    // Clears that were skipped are not counted: 1 from the first pair, 2 after the colour change
    // and 1 after the draw make 4.
    EXPECT_EQ(4, kaWiiVisualContext::getClearCount());
}

TEST_F(WiiRenderDestinationTest, ClearColourChannelsKeepTheLowEightBitsOfTimes255)
{
    // 1.5 x 255 = 382.5 -> 382 -> 126; 0.5 -> 127; -0.5 -> -127 -> 0x81.
    context()->setClearColor(kaVec4f(1.5f, 0.5f, -0.5f, 1.0f));
    // The packed word holds red in the low byte, then green and blue, with alpha 1.0 x 255 = 0xFF
    // on top.
    EXPECT_EQ(0xFF817F7Eu, clearColorPack());
    kaVec4f colour;
    context()->getClearColor(colour);
    // The vector keeps the value as given; only the packed form is cut to eight bits.
    EXPECT_EQ(1.5f, colour.x);
    // The packed form: the engine's colour packing of the stored vector.
    context()->setClearColor(0x80FF0000u);
    EXPECT_EQ(0x80FF0000u, clearColorPack());
    EXPECT_EQ(0x80FF0000u, context()->getClearColor());
    context()->getClearColor(colour);
    // 0x80FF0000 has 0xFF in bits 16-23, the blue byte, so z reads back as 1.0.
    EXPECT_EQ(1.0f, colour.z);
}

TEST_F(WiiRenderDestinationTest, DisplayCopyGammaIsOneOfThreeValues)
{
    struct GammaCase {
        float gamma;
        float kept;
        int warnings;
    };
    // Any other value, such as 1.8 or 0, is kept as 1.0 with one warning.
    const GammaCase cases[] = {{1.7f, 1.7f, 0}, {2.2f, 2.2f, 0}, {1.0f, 1.0f, 0}, {1.8f, 1.0f, 1}, {0.0f, 1.0f, 1}};
    for (const GammaCase& c : cases) {
        SCOPED_TRACE(c.gamma);
        kaReportCapture reports;
        context()->setDisplayCopyGamma_WII(c.gamma);
        EXPECT_EQ(c.kept, context()->getDisplayCopyGamma_WII());
        EXPECT_EQ(c.warnings, reports.countContaining("Wii supports only 1.0, 1.7, 2.2."));
    }
}

TEST_F(WiiRenderDestinationTest, ACopyToMemoryReadsTheDestinationsFormatInWholeTiles)
{
    struct FormatCase {
        int colorBits;
        int alphaBits;
        int width;
        KA_GFX_TEXTURE_FORMAT format;
        int copyFormat;
        int alignedWidth;
        int bytesPerPixel;
    };
    // 16 colour bits without alpha: RGB 565, copy format 4, 4 x 4 tiles; no colour bits: A 8 in 8 x 4 tiles
    // (width 10 -> 16); 24 bits: RGBA 8888, copy format 6.
    const FormatCase cases[] = {{16, 0, 8, KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 8, 2},
                                {0, 8, 10, KA_GFX_TEXTURE_FORMAT_A_8, 39, 16, 1},
                                {24, 8, 6, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 8, 4},
                                {16, 8, 4, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, 5, 4, 2}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.colorBits);
        gReadback = Readback();
        // The case's colour and alpha bits alone pick the readback format.
        const int destination = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, c.colorBits, c.alphaBits);
        kaSmartPointer<kaImage> image = newImage();
        ASSERT_TRUE(context()->copyRenderDestinationToMemory(destination, image, 0, 0, c.width, 4));
        EXPECT_EQ(1, gReadback.calls);
        EXPECT_EQ(c.copyFormat, gReadback.copyFormat);
        // The buffer is the tile-aligned width times 4 rows times the bytes per pixel. For A 8
        // that is 16 x 4 x 1 = 64, and for RGBA 8888 it is 8 x 4 x 4 = 128.
        EXPECT_EQ(static_cast<unsigned int>(c.alignedWidth * 4 * c.bytesPerPixel), gReadback.size);
        EXPECT_EQ(c.format, image->getPixelFormat());
        // The image takes on the readback format and the aligned width, not the requested one.
        EXPECT_EQ(c.alignedWidth, image->getWidth());
        EXPECT_EQ(4, image->getHeight());
    }
    // The copies write nothing into the display list.
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiRenderDestinationTest, TheReadbackIsUntiledIntoRows)
{
    // An 8 x 4 A 8 destination is one 8 x 4 tile: bytes in row order within the tile.
    const int alphaOnly = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 0, 8);
    gReadback.tiles.resize(32);
    // Each byte holds its own position, so any reordering would show in the image.
    for (int i = 0; i < 32; ++i) gReadback.tiles[i] = static_cast<unsigned char>(i);
    kaSmartPointer<kaImage> image = newImage();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(alphaOnly, image, 0, 0, 8, 4));
    ASSERT_NE(nullptr, image->getData());
    // A single tile's rows already lie in image order, so byte i lands at i.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(i, image->getData()[i]) << i;

    // RGB 565, 8 x 4: two 4 x 4 tiles of 16-bit words, side by side.
    const int rgb = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0);
    gReadback.tiles.assign(64, 0);
    std::vector<uint16_t> words(32);
    for (int tile = 0; tile < 2; ++tile) {
        // The high byte of each word names its tile and the low byte its place in the tile.
        for (int i = 0; i < 16; ++i) words[tile * 16 + i] = static_cast<uint16_t>(0x100 * tile + i);
    }
    std::memcpy(gReadback.tiles.data(), words.data(), 64);
    image = newImage();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(rgb, image, 0, 0, 8, 4));
    const uint16_t* pixels = reinterpret_cast<const uint16_t*>(image->getData());
    // Pixel (x, y): tile x / 4, word (y x 4 + x % 4) of it, in the GPU's component order; the image holds
    // it in this platform's order, red and blue exchanged.
    auto platformOrder = [](unsigned int word) { return (word & 31u) << 11 | (word & 0x7E0u) | word >> 11; };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // At x = 5, y = 2 the word is tile 1, index 2 x 4 + 1 = 9, so 0x109. In platform order
            // that is 9 << 11 | 0x100 = 0x4900.
            EXPECT_EQ(platformOrder(0x100 * (x / 4) + y * 4 + x % 4), pixels[y * 8 + x]) << x << ", " << y;
        }
    }
    // Once converted, the image no longer claims the GPU component order.
    EXPECT_NE(KA_GFX_IMAGE_ORDER_GAMECUBE, image->getComponentOrder());
}

TEST_F(WiiRenderDestinationTest, TheImageHoldsWholeTilesOfTheReadbackFormat)
{
    const int rgb = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0);
    // An image of the copy's size but of a one-byte format: given memory of the readback format first.
    kaSmartPointer<kaImage> image = newImage();
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_A_8);
    image->setWidth(8);
    image->setHeight(4);
    image->allocateImageMemory();
    // 8 x 4 pixels of one byte each.
    ASSERT_EQ(32, image->getImageSize());
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(rgb, image, 0, 0, 8, 4));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_565_16, image->getPixelFormat());
    // The memory is sized again for RGB 565: 8 x 4 x 2 = 64.
    EXPECT_EQ(64, image->getImageSize());
    // A height that is not whole tiles is read as whole tiles.
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(rgb, image, 0, 0, 5, 3));
    EXPECT_EQ(8, image->getWidth());
    EXPECT_EQ(4, image->getHeight());
    EXPECT_EQ(64u, gReadback.size);
}

TEST_F(WiiRenderDestinationTest, ThirtyTwoBitTilesComeInTwoHalves)
{
    {
        kaReportCapture reports;
        // A width of 6 is not a whole number of 4-wide tiles. The assertion is reported and untile
        // returns false before touching either pointer.
        EXPECT_FALSE(Wii::untile(nullptr, nullptr, 6, 4, 32, 4, 4));
        EXPECT_EQ(1, reports.countContaining("'(width & (tileWidth-1)) == 0'"));
    }
    // One 4 x 4 tile: 16 words of the upper halves, then 16 of the lower halves.
    uint16_t tile[32];
    for (int i = 0; i < 16; ++i) {
        tile[i] = static_cast<uint16_t>(0xA000 + i);
        tile[16 + i] = static_cast<uint16_t>(0x0B00 + i);
    }
    uint32_t pixels[16] = {};
    ASSERT_TRUE(Wii::untile(reinterpret_cast<const unsigned char*>(tile), reinterpret_cast<unsigned char*>(pixels), 4,
                            4, 32, 4, 4));
    // Pixel i joins the upper half word i with the lower half word 16 + i. Pixel 0, for example,
    // is 0xA0000B00.
    for (int i = 0; i < 16; ++i) EXPECT_EQ((0xA000u + i) << 16 | (0x0B00u + i), pixels[i]) << i;
}

TEST_F(WiiRenderDestinationTest, ACopyToMemoryRefusesWhatItCannotRead)
{
    const int destination = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0);
    kaSmartPointer<kaImage> image = newImage();
    kaReportCapture reports;
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(destination, nullptr, 0, 0, 4, 4));
    EXPECT_EQ(1, reports.countContaining("Invalid destination image"));
    // 77 is 0x4d.
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(77, image, 0, 0, 4, 4));
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x0000004d"));
    // A copy format of other bits than the readback format's.
    EXPECT_FALSE(context()->copyRenderDestinationToMemory_WII(destination, image, 0, 0, 4, 4, 6));
    EXPECT_EQ(1, reports.countContaining("invalid texture bpp and copy bpp."));
    EXPECT_EQ(0, gReadback.calls);
    // Format 5, the 16-bit copy format of the RGBA 5553 case, is accepted and reads back once.
    EXPECT_TRUE(context()->copyRenderDestinationToMemory_WII(destination, image, 0, 0, 4, 4, 5));
    EXPECT_EQ(1, gReadback.calls);
    // An empty region.
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(destination, image, 0, 0, 0, 4));
    EXPECT_EQ(1, reports.countContaining("Readback of 0 x 4 pixels refused: the region is empty"));
}

TEST_F(WiiRenderDestinationTest, ACopyToATextureMatchesItsSizeOrTwiceIt)
{
    const int destination = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0);
    const int texture = context()->createTexture(32, 32, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_BUFFER,
                                                 KA_GFX_TEXTURE_MODE_NONE, 0);
    ASSERT_LE(0, texture);
    struct CopyCase {
        int width;
        int height;
        bool accepted;
    };
    // Sides up to 32 fit the texture, as do sides that halve, rounding down, to 32 (64 and 65). 33
    // neither fits nor halves to 32, and 66 halves to 33.
    const CopyCase cases[] = {{32, 32, true},  {16, 20, true},  {64, 64, true}, {65, 65, true},
                              {33, 32, false}, {32, 33, false}, {64, 66, false}};
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        kaReportCapture reports;
        EXPECT_EQ(c.accepted,
                  context()->copyRenderDestinationToTexture(destination, texture, 0, 0, c.width, c.height, 0, 0));
        const std::string message = "copyRenderDestinationToTexture texture size (32, 32) must be the same or greater "
                                    "size than the source size (" +
            std::to_string(c.width) + ", " + std::to_string(c.height) + ") or scaled by (.5, .5).";
        // A refused copy reports its own size in the message exactly once; an accepted one reports
        // nothing.
        EXPECT_EQ(c.accepted ? 0 : 1, reports.countContaining(message.c_str()));
    }
    // The copy writes nothing into the display list.
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiRenderDestinationTest, CopiesToTexturesRefuseBadHandlesAndArguments)
{
    const int destination = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 16, 0);
    const int colour = context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_BUFFER,
                                                KA_GFX_TEXTURE_MODE_NONE, 0);
    // Depth read back as intensity: the L 8 row, depth copy format 17 (8 bits).
    const int depth = context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_SOURCE_BUFFER,
                                               KA_GFX_TEXTURE_MODE_NONE, 0);
    // The depth refusals below report this format as 14.
    const int compressed = context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1,
                                                    KA_GFX_TEXTURE_SOURCE_BUFFER, KA_GFX_TEXTURE_MODE_NONE, 0);
    struct RefusedCase {
        const char* name;
        std::function<bool()> copy;
        const char* report;
    };
    kaWiiVisualContext* c = context();
    const RefusedCase cases[] = {
        {"negative texture", [&] { return c->copyRenderDestinationToTexture(destination, -1, 0, 0, 16, 16, 0, 0); },
         "copyRenderDestinationToTexture was given an invalid texture handle (-1)"},
        {"no texture", [&] { return c->copyRenderDestinationToTexture(destination, 300, 0, 0, 16, 16, 0, 0); },
         "Invalid handle: 0x0000012c"},
        {"no destination", [&] { return c->copyRenderDestinationToTexture(9, colour, 0, 0, 16, 16, 0, 0); },
         "Invalid handle: 0x00000009"},
        {"destination x", [&] { return c->copyRenderDestinationToTexture(destination, colour, 0, 0, 16, 16, 1, 0); },
         "copyRenderDestinationToTexture destX (1) must be 0"},
        {"destination y", [&] { return c->copyRenderDestinationToTexture(destination, colour, 0, 0, 16, 16, 0, 2); },
         "copyRenderDestinationToTexture destY (2) must be 0"},
        {"copy bits", [&] { return c->copyRenderDestinationToTexture_WII(destination, colour, 0, 0, 16, 16, 0, 0, 6); },
         "invalid texture bpp and copy bpp."},
        {"depth of negative texture",
         [&] { return c->copyRenderDestinationDepthToTexture(destination, -2, 0, 0, 16, 16, 0, 0); },
         "copyRenderDestinationDepthToTexture was given an invalid texture handle (-2)"},
        {"depth of a format without readback",
         [&] { return c->copyRenderDestinationDepthToTexture(destination, compressed, 0, 0, 16, 16, 0, 0); },
         "Given image format (14) not supported for readback of depth."},
        {"depth copy bits",
         [&] { return c->copyRenderDestinationDepthToTexture_WII(destination, depth, 0, 0, 16, 16, 0, 0, 6); },
         "invalid texture bpp and copy bpp."},
    };
    for (const RefusedCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        kaReportCapture reports;
        EXPECT_FALSE(rc.copy());
        EXPECT_EQ(1, reports.countContaining(rc.report));
    }
    // The same calls succeed with matching copy formats, so the refusals above come from the
    // arguments and not from the destination or the textures.
    EXPECT_TRUE(c->copyRenderDestinationToTexture_WII(destination, colour, 0, 0, 16, 16, 0, 0, 5));
    EXPECT_TRUE(c->copyRenderDestinationDepthToTexture_WII(destination, depth, 0, 0, 16, 16, 0, 0, 1));
}

TEST_F(WiiRenderDestinationTest, ADepthCopyToMemoryFitsTheImage)
{
    const int destination = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE, 24, 0);
    kaSmartPointer<kaImage> image = newImage();
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_Z_16);
    image->setWidth(8);
    image->setHeight(4);
    kaReportCapture reports;
    // A 10 x 6 region is larger than the 8 x 4 Z 16 image, so both sides are cut to the image's
    // size, each with its own report.
    EXPECT_TRUE(context()->copyRenderDestinationDepthToMemory_WII(destination, image, 0, 0, 10, 6, 0, 0, -1));
    EXPECT_EQ(1, reports.countContaining("limiting copy width to image's width (8)"));
    EXPECT_EQ(1, reports.countContaining("limiting copy height to image's height (4)"));
    ASSERT_NE(nullptr, image->getData());
    // The data the copy allocates starts on a 32-byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image->getData()) & 31u);

    reports.clear();
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
    // DXT1 has no depth readback, so the copy is refused with the format's number.
    EXPECT_FALSE(context()->copyRenderDestinationDepthToMemory_WII(destination, image, 0, 0, 4, 4, 0, 0, -1));
    EXPECT_EQ(1, reports.countContaining("Given image format (14) not supported for readback of depth."));
    EXPECT_FALSE(context()->copyRenderDestinationDepthToMemory_WII(destination, nullptr, 0, 0, 4, 4, 0, 0, -1));
    // A null image trips the assertion that names 'dest'.
    EXPECT_EQ(1, reports.countContaining("'dest'"));
}
