// The Direct3D conversion table (run functions, packing functions, the DXT size check and decoder), the
// palette-index runs, the unpacked-format estimate and the file-name and text-file helpers.
#include "ImageTestSupport.h"

#include <basken/kaFile.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringObj.h>

#include <cstdio>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Tests the image conversion table for DX component order, with static palette helpers and file
// helpers. The fixture creates one table per test. Its run helper looks up a conversion for a 4 by
// 4 image and applies it to a buffer prefilled with 0xEE, so a function that writes nothing leaves
// the fill visible. Single-pixel cases check exact bit arithmetic. Later tests cover round trips,
// block-compression size rules and decoding, unpacked-format estimates, file-name and text-file
// parsing, and long runs matched against pixel-by-pixel results.
class ConvertTableTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        // ASSERT in SetUp ends the test before its body runs if creation failed.
        _table.adopt(kaImageConvert::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        ASSERT_TRUE(_table);
    }
    void TearDown() override
    {
        _table = nullptr;
        ImageTest::TearDown();
    }

    // count goes to the function unchanged, so a negative value reaches it; context is the
    // function's extra argument, an alpha byte or a palette in the tests below.
    std::vector<uint8_t> run(KA_GFX_TEXTURE_FORMAT from, KA_GFX_TEXTURE_FORMAT to, const std::vector<uint8_t>& in,
                             int count, size_t outBytes, void* context = nullptr)
    {
        // The 4 by 4 size matters only for block-compressed targets, which check it.
        kaImageRunFunction function = _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, from, to, 4, 4);
        EXPECT_NE(nullptr, function);
        std::vector<uint8_t> out(outBytes, 0xEE);
        // A missing function is already a failure above, and the untouched 0xEE buffer makes the
        // comparison fail too.
        if (function) function(out.data(), in.data(), count, context);
        return out;
    }

    kaSmartPointer<kaImageConvert> _table;
};

} // namespace

TEST_F(ConvertTableTest, CreatingTheTableGivesTheDirect3DOne)
{
    EXPECT_STREQ("kaDxImageConvert", _table->getMeta()->getName());
}

TEST_F(ConvertTableTest, RunFunctionsOfTheDirect3DLayouts)
{
    const KA_GFX_TEXTURE_FORMAT RGBA = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, RGB = KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    // Byte 0 of a 32-bit pixel goes to the low five bits and byte 2 to bits 10 to 14: in the first
    // case 0x08>>3 = 1, 0x10>>3 = 2, 0xF8>>3 = 31, and alpha 0x80 sets the top bit.
    struct Case {
        const char* name;
        // Widening from 5551 repeats the top bits into the low ones, (v << 3) | (v >> 2), so 31
        // gives 255 and 1 gives 8; 565 to 888 also gives 255 from 0xFFFF, while 565 to 8888 only
        // shifts, giving 0xF8 and 0xFC.
        KA_GFX_TEXTURE_FORMAT from, to;
        // LA44 0xA5 splits into 0x55 and 0xAA, each nibble doubled, and the reverse keeps top
        // nibbles; tiled 565 writes 0xF861 high byte first; alpha 224 takes the opaque RGB5A3 form
        // and 223 the translucent one.
        std::vector<uint8_t> in, out;
    } const cases[] = {
        {"8888->5551",
         RGBA,
         KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
         {0x08, 0x10, 0xF8, 0x80},
         le16({0x8000 | (31 << 10) | (2 << 5) | 1})},
        {"8888->4444", RGBA, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, {0x12, 0x34, 0x56, 0x78}, le16({0x7531})},
        {"8888->565",
         RGBA,
         KA_GFX_TEXTURE_FORMAT_RGB_565_16,
         {0x08, 0x0C, 0xF8, 0x00},
         le16({(31 << 11) | (3 << 5) | 1})},
        {"8888->L8 weighted", RGBA, KA_GFX_TEXTURE_FORMAT_L_8, {100, 50, 200, 9}, {82}},
        {"8888->LA88", RGBA, KA_GFX_TEXTURE_FORMAT_LA_88_16, {255, 255, 255, 7}, {255, 7}},
        {"8888->888", RGBA, RGB, {1, 2, 3, 4}, {1, 2, 3}},
        {"8888->RGB5A3 opaque",
         RGBA,
         KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE,
         {255, 255, 255, 224},
         {0xFF, 0xFF}},
        {"8888->RGB5A3 translucent", RGBA, KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, {0, 0, 0, 223}, {0x70, 0x00}},
        {"8888->tiled LA88", RGBA, KA_GFX_TEXTURE_FORMAT_TILED_LA_88_16_GAMECUBE, {255, 255, 255, 7}, {7, 255}},
        {"8888->tiled LA44", RGBA, KA_GFX_TEXTURE_FORMAT_TILED_LA_44_8_GAMECUBE, {255, 255, 255, 0x7F}, {0x7F}},
        {"5551->8888 replicated",
         KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
         RGBA,
         le16({0x8000 | (1 << 10) | 31}),
         {255, 0, 8, 255}},
        {"4444->8888", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, RGBA, le16({0x1234}), {0x44, 0x33, 0x22, 0x11}},
        {"565->888 replicated", KA_GFX_TEXTURE_FORMAT_RGB_565_16, RGB, le16({0xFFFF}), {255, 255, 255}},
        {"565->8888 shifted", KA_GFX_TEXTURE_FORMAT_RGB_565_16, RGBA, le16({0xFFFF}), {0xF8, 0xFC, 0xF8, 255}},
        {"L8->8888", KA_GFX_TEXTURE_FORMAT_L_8, RGBA, {9}, {9, 9, 9, 255}},
        {"L8->LA88", KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_FORMAT_LA_88_16, {9}, {9, 255}},
        {"A8->8888", KA_GFX_TEXTURE_FORMAT_A_8, RGBA, {9}, {255, 255, 255, 9}},
        {"A8->LA88", KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_TEXTURE_FORMAT_LA_88_16, {9}, {0, 9}},
        {"LA44->LA88", KA_GFX_TEXTURE_FORMAT_LA_44_8, KA_GFX_TEXTURE_FORMAT_LA_88_16, {0xA5}, {0x55, 0xAA}},
        {"LA88->LA44", KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_LA_44_8, {0x5F, 0xA0}, {0xA5}},
        {"LA88->8888", KA_GFX_TEXTURE_FORMAT_LA_88_16, RGBA, {5, 6}, {5, 5, 5, 6}},
        {"888->8888 opaque", RGB, RGBA, {1, 2, 3}, {1, 2, 3, 255}},
        {"888->5551 opaque",
         RGB,
         KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
         {8, 16, 248},
         le16({0x8000 | (31 << 10) | (2 << 5) | 1})},
        {"888->565", RGB, KA_GFX_TEXTURE_FORMAT_RGB_565_16, {8, 12, 248}, le16({(31 << 11) | (3 << 5) | 1})},
        {"888->tiled 565", RGB, KA_GFX_TEXTURE_FORMAT_TILED_RGB_565_16_GAMECUBE, {8, 12, 248}, {0xF8, 0x61}},
        {"888->tiled L8", RGB, KA_GFX_TEXTURE_FORMAT_TILED_L_8_GAMECUBE, {100, 50, 200}, {82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The L8 cases give 82 from 100, 50 and 200, a weighted sum and not their mean of about
        // 117.
        EXPECT_EQ(c.out, run(c.from, c.to, c.in, 1, c.out.size()));
    }
    // For 888 sources the context points at an alpha byte: 77 becomes the fourth byte, and the
    // 5551 result has its top bit clear, unlike the opaque case without a context.
    unsigned char alpha = 77;
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 77}), run(RGB, RGBA, {1, 2, 3}, 1, 4, &alpha));
    EXPECT_EQ(le16({(31 << 10) | (2 << 5) | 1}),
              run(RGB, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, {8, 16, 248}, 1, 2, &alpha));
    // No 565 to L8 entry exists, so the lookup gives null.
    EXPECT_EQ(nullptr,
              _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGB_565_16,
                                            KA_GFX_TEXTURE_FORMAT_L_8, 4, 4));

    kaReportCapture reports;
    // A negative count is reported and nothing is written, so all four bytes keep the 0xEE fill.
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE), run(RGBA, KA_GFX_TEXTURE_FORMAT_L_8, {1, 2, 3, 4}, -1, 4));
    EXPECT_STREQ("nSample -1 is < 0", reports.getLastText());
}

TEST_F(ConvertTableTest, PaletteRunsClampIndicesToThePalette)
{
    kaSmartPointer<kaClut> clut = makeClut();
    // Two palette entries of four bytes: entry 0 is 10, 20, 30, 255 and entry 1 is 0xF8, 0x08,
    // 0x80, 0x00.
    const std::vector<uint8_t> entries = {10, 20, 30, 255, 0xF8, 0x08, 0x80, 0x00};
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, const_cast<uint8_t*>(entries.data()));
    // Bytes 0 and 2 of each entry change places on the way out, and index 200, past both entries,
    // is clamped to entry 1.
    EXPECT_EQ((std::vector<uint8_t>{30, 20, 10, 255, 0x80, 0x08, 0xF8, 0, 0x80, 0x08, 0xF8, 0}),
              run(KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, {0, 1, 200}, 3, 12, clut.getRaw()));
    EXPECT_EQ(le16({(31 << 10) | (1 << 5) | 16}),
              run(KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, {1}, 1, 2, clut.getRaw()));
    // Entry 0 in 4444: alpha 255 gives F, then 10>>4 = 0, 20>>4 = 1, 30>>4 = 1, so 0xF011.
    EXPECT_EQ(le16({0xF011}),
              run(KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, {0}, 1, 2, clut.getRaw()));
    // The byte 0x10 holds two 4-bit indices, low nibble first: entry 0 (1, 2, 3 after shifting by
    // 3, opaque) and then entry 1.
    EXPECT_EQ(le16({0x8000 | (1 << 10) | (2 << 5) | 3, (31 << 10) | (1 << 5) | 16}),
              run(KA_GFX_TEXTURE_FORMAT_X_4, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, {0x10}, 2, 4, clut.getRaw()));

    kaReportCapture reports;
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE),
              run(KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, {0}, 1, 4));
    EXPECT_STREQ("pClut (0) has to be not null", reports.getLastText());
    // After reloading in a 24-bit format the palette no longer serves this run, which again leaves
    // the output untouched.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 2, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xEE),
              run(KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, {0}, 1, 4, clut.getRaw()));
    EXPECT_STREQ("clut format (5) not supported for this operation", reports.getLastText());
}

TEST_F(ConvertTableTest, IndexPackingAndCopies)
{
    uint8_t packed[2] = {0xEE, 0xEE};
    const uint8_t indices[] = {1, 2, 3};
    // The first index goes in the low nibble: 1 and 2 give 0x21.
    kaImageConvert::pal_8_To_pal_4(packed, indices, 3, nullptr);
    EXPECT_EQ(0x21, packed[0]);
    EXPECT_EQ(0x30, packed[1]);
    uint8_t unpacked[3] = {0, 0, 0};
    kaImageConvert::pal_4_To_pal_8(unpacked, packed, 3, nullptr);
    EXPECT_EQ(0, std::memcmp(indices, unpacked, 3));

    // Widening in place, from the end.
    uint8_t inPlace[4] = {0x21, 0x43, 0, 0};
    // Going forward, index 2 would overwrite byte 1 (0x43) before it is read; from the end every
    // source byte is read before it is overwritten.
    kaImageConvert::pal_4_To_pal_8(inPlace, inPlace, 4, nullptr);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(inPlace, inPlace + 4));

    kaReportCapture reports;
    const uint8_t big[] = {0x1F, 0x20};
    // The same bad input twice gives one report, for the first bad index 0x1F only, and the
    // first-warning flag is cleared afterwards.
    kaImageConvert::pal_8_To_pal_4(packed, big, 2, nullptr);
    kaImageConvert::pal_8_To_pal_4(packed, big, 2, nullptr);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("index (1f) is greater than 0xF (0)", reports.getText(0));
    EXPECT_FALSE(kaImageUtils::_bFirstWarning);

    uint8_t copy[3] = {0, 0, 0};
    const uint8_t nibbles[] = {0x21, 0x03};
    // Three 4-bit samples fill two bytes, so copy[2] stays 0.
    kaImageConvert::copy_4_to_4(copy, nibbles, 3, nullptr);
    EXPECT_EQ(0x21, copy[0]);
    EXPECT_EQ(0x03, copy[1]);
    EXPECT_EQ(0, copy[2]);
    kaImageConvert::copy_8_to_8(copy, indices, 3, nullptr);
    EXPECT_EQ(0, std::memcmp(indices, copy, 3));
    kaImageConvert::alpha_8_To_luminance_8(copy, nibbles, -2, nullptr);
    EXPECT_STREQ("nSample -2 is < 0", reports.getLastText());
}

TEST_F(ConvertTableTest, PackingFunctionsUnpackAndRepackARowUnchanged)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        std::vector<uint8_t> row;
        // Three samples once unpacked: 2 bytes each for LA44, 4 for 5551 and 4444, 3 for 565 and 1
        // for 4-bit indices.
        size_t unpackedBytes;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, {0xA5, 0x0F, 0xF0}, 6},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, le16({0x8001, 0x7FFE, 0x1234}), 12},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, le16({0x1234, 0xFEDC, 0x0000}), 12},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, le16({0xF81F, 0x07E0, 0x1234}), 9},
        {KA_GFX_TEXTURE_FORMAT_X_4, {0x21, 0x30}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        kaImageRunFunction unpack = _table->getPackingFunction(KA_GFX_IMAGE_ORDER_DX, c.format, true);
        // The repacking function comes from another component order with the unpack flag off, and
        // the round trip must still give back the exact row.
        kaImageRunFunction pack = _table->getPackingFunction(KA_GFX_IMAGE_ORDER_PSX2, c.format, false);
        ASSERT_NE(nullptr, unpack);
        ASSERT_NE(nullptr, pack);
        std::vector<uint8_t> wide(c.unpackedBytes), back(c.row.size());
        unpack(wide.data(), c.row.data(), 3, nullptr);
        pack(back.data(), wide.data(), 3, nullptr);
        EXPECT_EQ(c.row, back);
    }
    EXPECT_EQ(nullptr, _table->getPackingFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGB_332_8, true));
    EXPECT_EQ(nullptr, _table->getPackingFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, false));
}

TEST_F(ConvertTableTest, DxtEntriesCheckTheSizeAndDecodeBlocks)
{
    kaReportCapture reports;
    EXPECT_EQ(nullptr,
              _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                            KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 6, 8));
    // 6 is not a multiple of 4, so the lookup fails with two reports; 5 by 4 fails the same way.
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("Cannot convert image of size (6, 8) to format DXT1.", reports.getText(0));
    EXPECT_STREQ("Both x-size and y-size must be multiple of 4", reports.getText(1));
    EXPECT_EQ(nullptr,
              _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                            KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 5, 4));
    EXPECT_STREQ("Cannot convert image of size (5, 4) to format DXT3.", reports.getText(2));
    // 2 by 2 passes the size check, and the lookup gives the same function as 8 by 8: an entry
    // that only reports when called.
    kaImageRunFunction placeholder = _table->getConversionFunction(
        KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 2, 2);
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ(placeholder,
              _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                            KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8));
    placeholder(nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ("This function should never be called!", reports.getLastText());

    // Colour 0 = colour 1 = white: indices 0 to 2 white, 3 transparent black.
    const uint8_t block[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4};
    // 0xE4 is 11 10 01 00 in binary, so each row's four pixels take indices 0, 1, 2, 3 from the
    // low bits upward.
    kaImageRunFunction decode = _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGB_DXT1,
                                                              KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4);
    ASSERT_NE(nullptr, decode);
    uint32_t pixels[16];
    // The count packs the width into the low 16 bits and the height into the high 16 bits.
    decode(reinterpret_cast<unsigned char*>(pixels), block, 4 | (4 << 16), nullptr);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(0xFFFFFFFFu, pixels[y * 4 + 0]);
        EXPECT_EQ(0xFFFFFFFFu, pixels[y * 4 + 1]);
        EXPECT_EQ(0xFFFFFFFFu, pixels[y * 4 + 2]);
        EXPECT_EQ(0u, pixels[y * 4 + 3]);
    }
    // Four colours: red and blue with their thirds between.
    const uint8_t mixed[] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    // Read low byte first, colour 0 is 0xF800 and colour 1 is 0x001F; colour 0 being greater
    // selects four colours, and only row 0 has 0xE4, giving red, blue, then 0xAA and 0x55 mixes.
    decode(reinterpret_cast<unsigned char*>(pixels), mixed, 4 | (4 << 16), nullptr);
    EXPECT_EQ(0xFFFF0000u, pixels[0]);
    EXPECT_EQ(0xFF0000FFu, pixels[1]);
    EXPECT_EQ(0xFFAA0055u, pixels[2]);
    EXPECT_EQ(0xFF5500AAu, pixels[3]);

    uint8_t copied[8] = {};
    kaImageRunFunction copy = _table->getConversionFunction(KA_GFX_IMAGE_ORDER_DX, KA_GFX_TEXTURE_FORMAT_RGB_DXT1,
                                                            KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, 4);
    // Both DXT1 formats share the 8-byte block layout, so the entry copies the block unchanged.
    copy(copied, block, 4 | (4 << 16), nullptr);
    EXPECT_EQ(0, std::memcmp(block, copied, 8));
}

TEST_F(ConvertTableTest, UnpackedFormats)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT from, to;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, KA_GFX_TEXTURE_FORMAT_LA_88_16},
        {KA_GFX_TEXTURE_FORMAT_RGB_332_8, KA_GFX_TEXTURE_FORMAT_RGB_888_24},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGB_888_24},
        {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5553_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {KA_GFX_TEXTURE_FORMAT_X_4, KA_GFX_TEXTURE_FORMAT_X_8},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2, KA_GFX_TEXTURE_FORMAT_X_8},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2, KA_GFX_TEXTURE_FORMAT_X_8},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_FORMAT_INVALID},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP, KA_GFX_TEXTURE_FORMAT_INVALID},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_X_8},
    };
    kaReportCapture reports;
    // A compressed format and a tiled palette format give INVALID, formats already unpacked map to
    // themselves, and none of the estimates emits a report.
    for (const Case& c : cases) EXPECT_EQ(c.to, kaImageConvert::estimateUnpackedFormat(c.from)) << c.from;
    EXPECT_EQ(0, reports.count());

    // unpack(): a packed image becomes its unpacked counterpart, in the platform order.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 1, 1, le16({0x1234}));
    image->unpack();
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
    // 0x1234 becomes 0x22, 0x33, 0x44, 0x11: the nibble doubling of the direct run, with bytes 0
    // and 2 exchanged.
    EXPECT_EQ((std::vector<uint8_t>{0x22, 0x33, 0x44, 0x11}), packedRows(image, 4));
    kaSmartPointer<kaImage> plain = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1, {5});
    plain->unpack();
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, plain->getPixelFormat());
    kaSmartPointer<kaImage> la = makeFilled(KA_GFX_TEXTURE_FORMAT_LA_44_8, 1, 1, {0xA5});
    la->unpack();
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_LA_88_16, la->getPixelFormat());
}

TEST_F(ConvertTableTest, FileNameHelpers)
{
    // The extension starts at the last dot anywhere in the string, even one before a path
    // separator.
    EXPECT_STREQ(".b/c", kaImageUtils::getExt("a.b/c"));
    EXPECT_STREQ(".png", kaImageUtils::getExt("dir\\file.png"));
    EXPECT_EQ(nullptr, kaImageUtils::getExt("noext"));
    EXPECT_EQ(nullptr, kaImageUtils::getExt(nullptr));
    EXPECT_STREQ("tga", kaImageUtils::getExtNoDot("x.tga"));
    EXPECT_EQ(nullptr, kaImageUtils::getExtNoDot("noext"));
    // The file name follows the last slash or backslash; a path without either is returned whole.
    EXPECT_STREQ("file.png", kaImageUtils::getFileName("dir\\file.png"));
    EXPECT_STREQ("file.png", kaImageUtils::getFileName("a/b\\c/file.png"));
    EXPECT_STREQ("plain", kaImageUtils::getFileName("plain"));
}

TEST_F(ConvertTableTest, TextFilesGiveTheirMeaningfulLines)
{
    // Written in the current directory and removed at the end of the test.
    const char* path = "dravik_text_lines.txt";
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("  # a comment\n\n   first  \nEND\nsecond\n", f);
    std::fclose(f);

    kaSmartPointer<kaFile> file;
    file.adopt(kaFile::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    ASSERT_TRUE(file->open(path, "rb"));
    kaSmartPointer<kaStringObjList> lines;
    lines.adopt(kaStringObjList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    // Only "first" is kept: the comment and empty lines are skipped, the spaces trimmed, and
    // reading stops at END before "second"; the result is the number of lines kept.
    EXPECT_EQ(1, kaImageUtils::parseTextFile(file, lines));
    ASSERT_EQ(1, lines->getCount());
    EXPECT_STREQ("first", lines->get(0)->getText());
    file->close();

    kaReportCapture reports;
    kaImageUtils::describe(lines);
    EXPECT_STREQ("first", reports.getLastText());
    // The file is closed by now, so parsing fails with a report and returns 0.
    EXPECT_EQ(0, kaImageUtils::parseTextFile(file, lines));
    EXPECT_STREQ("textFile is probably not open", reports.getLastText());
    EXPECT_EQ(0, kaImageUtils::parseTextFile(nullptr, lines));
    EXPECT_STREQ("textFile (0) is NULL", reports.getLastText());
    std::remove(path);
}

TEST_F(ConvertTableTest, WholeRunsFollowTheSameRulesAsSinglePixels)
{
    // Whole groups (eight or sixteen pixels) and a rest, against the rule applied pixel by pixel: 37 random
    // 32-bit pixels; every 16-bit word and every byte value for the widening runs.
    std::vector<uint8_t> random(4 * 37), words(2 * 65536), values(256);
    unsigned int seed = 7;
    // A fixed seed gives the same pixels on every run; each byte takes bits 16 to 23 of one linear
    // congruential step.
    for (uint8_t& b : random) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
    // Word k is stored low byte first: for k = 0x1234, bytes 0x2468 and 0x2469 get 0x34 and 0x12,
    // so every 16-bit value appears once.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(i % 2 ? i >> 9 : i >> 1);
    const KA_GFX_TEXTURE_FORMAT RGBA = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    struct Case {
        KA_GFX_TEXTURE_FORMAT from, to;
        const std::vector<uint8_t>& in;
        size_t inBytes, outBytes;
    } const cases[] = {
        {RGBA, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, random, 4, 2},
        {RGBA, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, random, 4, 2},
        {RGBA, KA_GFX_TEXTURE_FORMAT_RGB_565_16, random, 4, 2},
        {RGBA, KA_GFX_TEXTURE_FORMAT_L_8, random, 4, 1},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, RGBA, words, 2, 4},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, RGBA, words, 2, 4},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, RGBA, words, 2, 4},
        {KA_GFX_TEXTURE_FORMAT_L_8, RGBA, values, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // 37 pixels are two groups of sixteen or four of eight, plus a rest of five.
        const size_t count = c.in.size() / c.inBytes;
        const std::vector<uint8_t> whole = run(c.from, c.to, c.in, static_cast<int>(count), count * c.outBytes);
        for (size_t i = 0; i < count; ++i) {
            const std::vector<uint8_t> one(c.in.begin() + i * c.inBytes, c.in.begin() + (i + 1) * c.inBytes);
            // Each pixel run on its own must match its slice of the whole run; ASSERT stops at the
            // first mismatch and names its index.
            const std::vector<uint8_t> single = run(c.from, c.to, one, 1, c.outBytes);
            ASSERT_EQ(single,
                      std::vector<uint8_t>(whole.begin() + i * c.outBytes, whole.begin() + (i + 1) * c.outBytes))
                << i;
        }
    }
}
