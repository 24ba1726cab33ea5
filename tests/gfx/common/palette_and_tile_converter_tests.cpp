// The palette-index converters (expansion, luminance, repacks, the PlayStation 2 swizzle and the palette
// swaps), the console tiles (GameCube, PSP, the DXT1 regrouping, RGB5A3) and the Morton layout.
#include "ImageTestSupport.h"

#include <kaGfx/kaImageConverters.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class PaletteTileTest : public ImageTest {
protected:
    // Entries are four RGBA 8888 bytes each, so the entry count is size / 4: eight bytes give two
    // entries.
    static kaSmartPointer<kaClut> palette(const std::vector<uint8_t>& entries)
    {
        kaSmartPointer<kaClut> clut = makeClut();
        clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(entries.size() / 4),
                         const_cast<uint8_t*>(entries.data()));
        return clut;
    }

    // Converts in the default order; answers the target.
    static kaSmartPointer<kaImage> converted(const kaImage* source, KA_GFX_TEXTURE_FORMAT to)
    {
        // The EXPECT_TRUE checks convert2's result inside the helper. The target is returned
        // either way.
        kaSmartPointer<kaImage> target = makeImage();
        EXPECT_TRUE(target->convert2(to, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        return target;
    }

    // Copies the first count bytes of the image data, so callers pass the size the format should
    // produce.
    static std::vector<uint8_t> bytesOf(const kaImage* image, size_t count)
    {
        return std::vector<uint8_t>(image->getData(), image->getData() + count);
    }

    // An X_8 image whose index at (x, y) is a fixed mix of its coordinates.
    static kaSmartPointer<kaImage> indexPattern(int width, int height, int mask)
    {
        // The index is (x * 7 + y * 13) & mask: pixel (1, 1) gives 20, or 4 under mask 15.
        // Neighbouring pixels differ, so a misplaced index shows up.
        std::vector<uint8_t> rows;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) rows.push_back(static_cast<uint8_t>((x * 7 + y * 13) & mask));
        }
        return makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, width, height, rows);
    }

    // Entry i is (i, 255 - i, i / 2, 255), so each index has its own colour and any misplaced
    // index changes the RGBA output.
    static std::vector<uint8_t> grey256()
    {
        std::vector<uint8_t> entries;
        for (int i = 0; i < 256; ++i)
            entries.insert(entries.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255});
        return entries;
    }
};

} // namespace

TEST_F(PaletteTileTest, IndicesExpandThroughThePalette)
{
    kaSmartPointer<kaClut> clut = palette({10, 11, 12, 13, 20, 21, 22, 23});
    kaSmartPointer<kaImage> eight = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 3, 1, {1, 0, 200});
    eight->setClut(clut);
    // An index beyond the palette takes its last entry.
    EXPECT_EQ(std::vector<uint8_t>({20, 21, 22, 23, 10, 11, 12, 13, 20, 21, 22, 23}),
              bytesOf(converted(eight, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), 12));

    // Three 4-bit pixels from the bytes 0x10 and 0x01 read as indices 0, 1, 1. The low nibble is
    // the earlier pixel.
    kaSmartPointer<kaImage> four = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 3, 1, {0x10, 0x01});
    four->setClut(clut);
    EXPECT_EQ(std::vector<uint8_t>({10, 11, 12, 13, 20, 21, 22, 23, 20, 21, 22, 23}),
              bytesOf(converted(four, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), 12));

    // This image has no palette. convert2 is called directly so its result is not checked, only
    // the report it files.
    kaSmartPointer<kaImage> bare = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 1, 1, {0});
    kaReportCapture reports;
    kaSmartPointer<kaImage> target = makeImage();
    target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, bare);
    EXPECT_EQ(1, reports.countContaining("pClut (0) has to be not null"));
}

TEST_F(PaletteTileTest, LuminanceWeighsThePaletteColours)
{
    // The entries are pure red, green and blue, then white with alpha 0. Alpha plays no part in
    // the grey output.
    kaSmartPointer<kaClut> clut = palette({255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 0});
    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 4, 1, {0, 1, 2, 3});
    indices->setClut(clut);
    kaSmartPointer<kaImage> grey = converted(indices, KA_GFX_TEXTURE_FORMAT_L_8);
    // The weights are the usual luma ones: 255 * 0.299 gives 76, * 0.587 gives 150, * 0.114 gives
    // 29. The grey result carries no palette.
    EXPECT_EQ(std::vector<uint8_t>({76, 150, 29, 255}), bytesOf(grey, 4));
    EXPECT_EQ(nullptr, grey->getClut());
}

TEST_F(PaletteTileTest, IndexRepacksAndTheGameCubeNibbleSwap)
{
    kaSmartPointer<kaClut> clut = palette(std::vector<uint8_t>(16 * 4, 1));
    kaSmartPointer<kaImage> eight = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 2, 1, {0x12, 0x34});
    eight->setClut(clut);
    // Each index keeps its low nibble (2 and 4), and the pair packs low-first into 0x42. The
    // palette passes on to the result.
    kaSmartPointer<kaImage> four = converted(eight, KA_GFX_TEXTURE_FORMAT_X_4);
    EXPECT_EQ(0x42, four->getData()[0]);
    ASSERT_NE(nullptr, four->getClut());

    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 2, 1, {0xAB});
    packed->setClut(clut);
    // Unpacking 0xAB gives the low nibble 0x0B first, then 0x0A.
    EXPECT_EQ(std::vector<uint8_t>({0x0B, 0x0A}), bytesOf(converted(packed, KA_GFX_TEXTURE_FORMAT_X_8), 2));

    // Rows are repacked one by one: a width of 10 has rows of 12 and of 8 bytes.
    std::vector<uint8_t> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(static_cast<uint8_t>(i % 16));
    kaSmartPointer<kaImage> wide = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 10, 2, rows);
    wide->setClut(clut);
    kaSmartPointer<kaImage> narrow = converted(wide, KA_GFX_TEXTURE_FORMAT_X_4);
    // Row 0 packs indices 0-9 into 0x10 through 0x98. Row 1 (indices 10-15, then 0-3) packs into
    // 0xBA, 0xDC, 0xFE, 0x10, 0x32, starting on a fresh byte.
    EXPECT_EQ(std::vector<uint8_t>({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x10, 0x32}),
              packedRows(narrow, 5));
    EXPECT_EQ(rows, packedRows(converted(narrow, KA_GFX_TEXTURE_FORMAT_X_8), 10));

    // The GameCube swap exchanges the two nibbles of each byte, so 0xAB becomes 0xBA.
    kaImageConverterX_4::swapComponentsGAMECUBE(packed);
    EXPECT_EQ(0xBA, packed->getData()[0]);
}

TEST_F(PaletteTileTest, PlayStation2SwizzlePlacesIndicesByBlockAndColumn)
{
    kaSmartPointer<kaImage> indices = indexPattern(32, 32, 255);
    kaSmartPointer<kaClut> clut = palette(grey256());
    indices->setClut(clut);
    kaSmartPointer<kaImage> swizzled = converted(indices, KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2);
    ASSERT_NE(nullptr, swizzled->getClut());
    // Reads the linear source by row pitch, so any row padding is skipped.
    auto at = [&](int x, int y) { return indices->getData()[y * indices->getBytesPerRow() + x]; };
    // 16 rows of 64 bytes: the first bytes come from columns 0, 4, 8, 12 (rows 0 and 2) and 1; row 1 of
    // the output starts with pixel (0, 1).
    const uint8_t* out = swizzled->getData();
    EXPECT_EQ(at(0, 0), out[0]);
    EXPECT_EQ(at(4, 2), out[1]);
    EXPECT_EQ(at(8, 0), out[2]);
    EXPECT_EQ(at(12, 2), out[3]);
    EXPECT_EQ(at(1, 0), out[4]);
    EXPECT_EQ(at(0, 1), out[64]);
    // Undone on the way to RGBA: the same colours as the linear indices give.
    EXPECT_EQ(bytesOf(converted(indices, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), 32 * 32 * 4),
              bytesOf(converted(swizzled, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), 32 * 32 * 4));

    // A width of 100 is not a power of two, so the swizzle reports an error.
    kaSmartPointer<kaImage> odd = indexPattern(100, 64, 255);
    odd->setClut(clut);
    kaReportCapture reports;
    converted(odd, KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2);
    EXPECT_EQ(1, reports.countContaining("Error : width is not 2^n"));
}

TEST_F(PaletteTileTest, FourBitSwizzleRoundTripsOnePageAndSeveral)
{
    const std::vector<uint8_t> entries = grey256();
    // Only the first 16 entries (64 bytes) are kept, matching the 4-bit indices that mask 15
    // produces.
    kaSmartPointer<kaClut> clut = palette(std::vector<uint8_t>(entries.begin(), entries.begin() + 64));
    const int sides[][2] = {{128, 32}, {64, 256}, {256, 32}};
    // The swizzled bytes are judged only by the colours they decode to, for each of the three
    // sizes.
    for (const auto& side : sides) {
        SCOPED_TRACE(testing::Message() << side[0] << " x " << side[1]);
        kaSmartPointer<kaImage> indices = indexPattern(side[0], side[1], 15);
        indices->setClut(clut);
        kaSmartPointer<kaImage> four = converted(indices, KA_GFX_TEXTURE_FORMAT_X_4);
        kaSmartPointer<kaImage> swizzled = converted(four, KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2);
        // Two pixels share a byte, so for example 128 x 32 gives 2048 bytes.
        EXPECT_EQ(side[0] * side[1] / 2, swizzled->getImageSize());
        const size_t rgbaBytes = static_cast<size_t>(side[0]) * side[1] * 4;
        EXPECT_EQ(bytesOf(converted(four, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), rgbaBytes),
                  bytesOf(converted(swizzled, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32), rgbaBytes));
    }
}

TEST_F(PaletteTileTest, PlayStation2OrderHalvesThePalettesAlpha)
{
    kaSmartPointer<kaClut> clut = palette({1, 2, 3, 255, 1, 2, 3, 1});
    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 1, 1, {0});
    indices->setClut(clut);
    // Switching to the PlayStation 2 order rewrites the palette's alpha: 255 becomes 128 and 1
    // stays 1.
    kaImage::getImageConverterHelper()->swapComponents(KA_GFX_IMAGE_ORDER_PSX2, indices);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_PSX2, indices->getComponentOrder());
    EXPECT_EQ(128, clut->getData()[3]);
    EXPECT_EQ(1, clut->getData()[7]);
    // A second call with the same order switches back to the default. Alpha 128 returns to 255,
    // but 1 comes back as 2.
    kaImage::getImageConverterHelper()->swapComponents(KA_GFX_IMAGE_ORDER_PSX2, indices);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, indices->getComponentOrder());
    EXPECT_EQ(255, clut->getData()[3]);
    EXPECT_EQ(2, clut->getData()[7]);
}

TEST_F(PaletteTileTest, GameCubeTilesAndTheirInverse)
{
    // 8-bit pixels: 8 x 4 tiles; the second tile holds columns 8-15 of rows 0-3.
    std::vector<uint8_t> rows(16 * 8);
    // Each pixel's value is y * 16 + x. Tile 1's first row is therefore 8-15, its second row
    // starts at 24, and tile 2 starts at row 4, column 0, which holds 64.
    for (int i = 0; i < 16 * 8; ++i) rows[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    kaSmartPointer<kaImage> grey = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 16, 8, rows);
    // The buffer is prefilled with 0xEE so that any byte left unwritten stands out.
    std::vector<uint8_t> tiled(128, 0xEE);
    EXPECT_TRUE(kaImage::makeTiledFormat(grey, tiled.data()));
    EXPECT_EQ(std::vector<uint8_t>({8, 9, 10, 11, 12, 13, 14, 15, 24}), std::vector<uint8_t>(&tiled[32], &tiled[41]));
    EXPECT_EQ(64, tiled[64]);
    kaSmartPointer<kaImage> tiledImage = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 16, 8, tiled);
    std::vector<uint8_t> back(128, 0);
    EXPECT_TRUE(kaImage::makeUntiledFormat(tiledImage, back.data()));
    EXPECT_EQ(rows, back);

    // 32-bit tile: 32 bytes of high halves (blue, alpha), then 32 of low halves (red, green).
    std::vector<uint8_t> rgba;
    // Pixel i has the bytes i, 16 + i, 32 + i, 48 + i. Each of its four components is thus
    // traceable to one half of the tile.
    for (int i = 0; i < 16; ++i)
        rgba.insert(rgba.end(), {uint8_t(i), uint8_t(16 + i), uint8_t(32 + i), uint8_t(48 + i)});
    kaSmartPointer<kaImage> colour = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, rgba);
    std::vector<uint8_t> tile(64, 0);
    EXPECT_TRUE(kaImage::makeTiledFormat(colour, tile.data()));
    EXPECT_EQ(std::vector<uint8_t>({32, 48, 33, 49}), std::vector<uint8_t>(tile.begin(), tile.begin() + 4));
    EXPECT_EQ(std::vector<uint8_t>({0, 16, 1, 17}), std::vector<uint8_t>(tile.begin() + 32, tile.begin() + 36));
    kaSmartPointer<kaImage> tiledColour = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, tile);
    std::vector<uint8_t> linear(64, 0);
    EXPECT_TRUE(kaImage::makeUntiledFormat(tiledColour, linear.data()));
    EXPECT_EQ(rgba, linear);
}

TEST_F(PaletteTileTest, ImagesSmallerThanATileOrNotWholeTiles)
{
    // This 4 x 2 image is smaller than a tile on both sides; it is copied unchanged and the call
    // succeeds.
    kaSmartPointer<kaImage> small = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> out(8, 0);
    EXPECT_TRUE(kaImage::makeTiledFormat(small, out.data()));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}), out);

    // This 16 x 2 image is wide enough for a tile but not tall enough. It gets a warning, a false
    // result, and no write.
    kaSmartPointer<kaImage> flat = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 16, 2, std::vector<uint8_t>(32, 1));
    std::vector<uint8_t> untouched(32, 0xEE);
    kaReportCapture reports;
    EXPECT_FALSE(kaImage::makeTiledFormat(flat, untouched.data()));
    EXPECT_STREQ("We are trying to tile a destination image that is not wide or tall enough for one tile. Please "
                 "resize it to a tile (8,4)",
                 reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(reports.count() - 1));
    EXPECT_EQ(std::vector<uint8_t>(32, 0xEE), untouched);

    // Partial tiles and the PlayStation 2 layouts (no tiles) write nothing.
    kaSmartPointer<kaImage> partial = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 12, 4, std::vector<uint8_t>(48, 1));
    EXPECT_FALSE(kaImage::makeTiledFormat(partial, untouched.data()));
    // The PlayStation 2 swizzled format has no tiles, so both directions refuse and write nothing.
    kaSmartPointer<kaImage> swizzled =
        makeFilled(KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2, 16, 2, std::vector<uint8_t>(32, 1));
    EXPECT_FALSE(kaImage::makeTiledFormat(swizzled, untouched.data()));
    EXPECT_FALSE(kaImage::makeUntiledFormat(swizzled, untouched.data()));
    EXPECT_EQ(std::vector<uint8_t>(32, 0xEE), untouched);
}

TEST_F(PaletteTileTest, PspTilesRoundTripThroughTheConverters)
{
    kaSmartPointer<kaClut> clut = palette(grey256());
    kaSmartPointer<kaImage> indices = indexPattern(32, 16, 15);
    indices->setClut(clut);
    kaSmartPointer<kaImage> tiled = converted(indices, KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP);
    ASSERT_NE(nullptr, tiled->getClut());
    // 16 x 8 tiles of 128 bytes: tile 1 starts with row 0, column 16.
    EXPECT_EQ(indices->getData()[16], tiled->getData()[128]);
    EXPECT_EQ(indices->getData()[32], tiled->getData()[16]);
    EXPECT_EQ(packedRows(indices, 32), packedRows(converted(tiled, KA_GFX_TEXTURE_FORMAT_X_8), 32));

    // 4-bit pixels: 32 x 8 tiles (16 bytes a row).
    kaSmartPointer<kaImage> four = converted(indices, KA_GFX_TEXTURE_FORMAT_X_4);
    kaSmartPointer<kaImage> tiledFour = converted(four, KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP);
    EXPECT_EQ(four->getData()[four->getBytesPerRow()], tiledFour->getData()[16]);
    EXPECT_EQ(packedRows(four, 16), packedRows(converted(tiledFour, KA_GFX_TEXTURE_FORMAT_X_4), 16));
}

TEST_F(PaletteTileTest, DxtBlocksAreRegroupedInPairsOfRowsAndColumns)
{
    std::vector<uint8_t> blocks;
    // Four 8-byte DXT1 blocks, each filled with its own number. An 8 x 8 image is 2 x 2 blocks of
    // 4 x 4 pixels.
    for (int b = 0; b < 4; ++b) blocks.insert(blocks.end(), 8, static_cast<uint8_t>(b));
    kaSmartPointer<kaImage> image = makeImage();
    image->loadBuffer(blocks.data(), KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    ASSERT_TRUE(image->isCompressed());
    std::vector<uint8_t> grouped(32, 0);
    EXPECT_TRUE(kaImage::makeTiledFormat(image, grouped.data()));
    // Linear blocks 0 1 / 2 3 are already (0,0), (1,0), (0,1), (1,1).
    EXPECT_EQ(blocks, grouped);

    std::vector<uint8_t> row;
    for (int b = 0; b < 8; ++b) row.insert(row.end(), 8, static_cast<uint8_t>(b));
    // A 16 x 8 image has linear block rows 0-3 and 4-7. Grouping by 2 x 2 gives 0 1 4 5, then 2 3
    // 6 7.
    image->loadBuffer(row.data(), KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 16, 8);
    std::vector<uint8_t> wide(64, 0);
    EXPECT_TRUE(kaImage::makeTiledFormat(image, wide.data()));
    const uint8_t order[] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(order[i], wide[static_cast<size_t>(8 * i)]);
    kaSmartPointer<kaImage> groupedImage = makeImage();
    groupedImage->loadBuffer(wide.data(), KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 16, 8);
    std::vector<uint8_t> back(64, 0);
    EXPECT_TRUE(kaImage::makeUntiledFormat(groupedImage, back.data()));
    EXPECT_EQ(row, back);
}

TEST_F(PaletteTileTest, Rgb5a3WordsInGameCubeTiles)
{
    kaSmartPointer<kaImage> rgba = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, std::vector<uint8_t>(64, 0));
    // Alpha 224 gives the opaque form with bit 15 set, 0xFFFF for white. Alpha 223 gives the
    // translucent form, 0x7000 for black.
    const uint8_t first[] = {255, 255, 255, 224, 0, 0, 0, 223};
    std::memcpy(rgba->getData(), first, 8);
    kaSmartPointer<kaImage> tiles = converted(rgba, KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE);
    EXPECT_EQ(0xFFFF, read16(tiles->getData()));
    EXPECT_EQ(0x7000, read16(tiles->getData() + 2));

    // The GameCube order exchanges red and blue, then the bytes.
    const uint16_t words[] = {0x8001, 0x0102};
    std::memcpy(tiles->getData(), words, 4);
    // For 0x8001 (opaque, blue 1), exchanging red and blue gives 0x8400, and exchanging the bytes
    // gives 0x0084. For translucent 0x0102 (red 1, blue 2), the exchange gives 0x0201 and the byte
    // swap gives 0x0102 again.
    kaImageConverterTileRgba_5553_16_GAMECUBE::swapComponentsGAMECUBE(tiles);
    EXPECT_EQ(0x0084, read16(tiles->getData()));
    EXPECT_EQ(0x0102, read16(tiles->getData() + 2));

    // Back out of the GameCube order the bytes are exchanged first: whether a word is opaque is read from
    // its bit 15 as it stands in the default order. Both words come back as they were: the opaque one whose
    // stored form has bit 15 clear, and the translucent 0x0180, stored as 0x8100.
    const uint16_t stored[] = {0x0084, 0x8100};
    std::memcpy(tiles->getData(), stored, 4);
    // Marking the tiles as GameCube order makes the same call convert back out of it.
    tiles->setComponentOrder(KA_GFX_IMAGE_ORDER_GAMECUBE);
    kaImageConverterTileRgba_5553_16_GAMECUBE::swapComponentsGAMECUBE(tiles);
    EXPECT_EQ(0x8001, read16(tiles->getData()));
    EXPECT_EQ(0x0180, read16(tiles->getData() + 2));
}

TEST_F(PaletteTileTest, MortonLayout)
{
    std::vector<uint8_t> grid(16);
    // As a 4 x 4 image, each element's value is y * 4 + x.
    for (int i = 0; i < 16; ++i) grid[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    kaSmartPointer<kaImage> square = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 4, 4, grid);
    std::vector<uint8_t> out(16, 0);
    EXPECT_TRUE(kaImage::makeSwizzledFormat(square, out.data()));
    EXPECT_EQ(1, out[1]); // (1, 0)
    EXPECT_EQ(4, out[2]); // (0, 1)
    EXPECT_EQ(5, out[3]); // (1, 1)
    EXPECT_EQ(2, out[4]); // (2, 0)

    // 8 x 2: four 2 x 2 squares side by side; square 1 starts at source element 2, destination element 4.
    kaSmartPointer<kaImage> strip = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 8, 2, grid);
    EXPECT_TRUE(kaImage::makeSwizzledFormat(strip, out.data()));
    EXPECT_EQ(std::vector<uint8_t>({2, 3, 10, 11}), std::vector<uint8_t>(out.begin() + 4, out.begin() + 8));
    // 2 x 8: stacked squares.
    uint8_t tall[16];
    // As 2 x 8, square 1 covers rows 2-3, which hold 4, 5, 6, 7.
    kaImage::copyLinearToSwizzled(tall, grid.data(), 2, 8, 1);
    EXPECT_EQ(std::vector<uint8_t>({4, 5, 6, 7}), std::vector<uint8_t>(tall + 4, tall + 8));

    kaReportCapture reports;
    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4, grid);
    // An index format is refused with a report naming its format value, and so is a null image.
    EXPECT_FALSE(kaImage::makeSwizzledFormat(indices, out.data()));
    EXPECT_STREQ("65536 is not supported format.", reports.getLastText());
    EXPECT_FALSE(kaImage::makeSwizzledFormat(nullptr, out.data()));
    EXPECT_STREQ("image is NULL.", reports.getLastText());
    // Sides that are not powers of two would leave the squares: nothing is written.
    std::vector<uint8_t> untouched(24, 0xEE);
    // The 24-byte buffer is larger than the 9 elements a 3 x 3 image has, so any write at all
    // would show.
    kaImage::copyLinearToSwizzled(untouched.data(), grid.data(), 3, 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(24, 0xEE), untouched);
}
