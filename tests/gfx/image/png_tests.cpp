// The PNG reader and writer: colour types and bit depths, the significant-bits rule, palettes and
// transparency, the read cache, and save round trips. Fixtures come from libpng's own writer.
#include "ImageFileTestSupport.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaPngLoader.h>

#include <basken/kaMemoryPool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace Vesk {
namespace Gfx {
namespace {

// Registers the default types. TearDown sets the read cache back to 0 and deletes the disk files
// that saveAndLoad wrote.
class PngTest : public ImageFileTest {
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        kaImage::useDefaultFileTypes();
    }
    void TearDown() override
    {
        kaPngLoader::setFileCacheSize(0);
        // Each recorded name is removed whether or not a file was written; a failed std::remove is
        // ignored.
        for (const std::string& name : _diskFiles) std::remove(name.c_str());
        ImageFileTest::TearDown();
    }

    // Returns a null pointer on refusal, so tests can assert on the result directly.
    kaSmartPointer<kaImage> load(const Bytes& file, const char* name = "p.png")
    {
        addFile(name, file);
        kaSmartPointer<kaImage> image = makeImage();
        if (!image->load(name)) return kaSmartPointer<kaImage>();
        return image;
    }

    // Saves through kaImage::save to the disk target, then reads the file back from disk.
    kaSmartPointer<kaImage> saveAndLoad(kaImage* image, const char* name)
    {
        // Clearing the proxy makes kaFile open real disk files for both the save and the reload;
        // the earlier proxy is put back afterwards.
        kaMetaObject* proxy = kaFile::getClassMeta()->getAbstractProxy();
        kaFile::getClassMeta()->setAbstractProxy(nullptr);
        // The name is recorded before saving, so TearDown removes even a partly written file.
        _diskFiles.push_back(name);
        kaSmartPointer<kaImage> again;
        if (image->save("disk", name)) {
            again = makeImage();
            // The result stays null when either the save or the reload fails.
            if (!again->load(name)) again = nullptr;
        }
        kaFile::getClassMeta()->setAbstractProxy(proxy);
        return again;
    }

    std::vector<std::string> _diskFiles;
};

// Builds a spec with default palette, transparency and sBIT settings; the rows are moved in.
PngSpec spec(int width, int height, int bitDepth, int colourType, std::vector<Bytes> rows)
{
    PngSpec s;
    s.width = width;
    s.height = height;
    s.bitDepth = bitDepth;
    s.colourType = colourType;
    s.rows = std::move(rows);
    return s;
}

TEST_F(PngTest, ColourTypesAndDepthsLoadBottomRowFirstInThePlatformOrder)
{
    struct Case {
        const char* name;
        PngSpec file;
        KA_GFX_TEXTURE_FORMAT format;
        size_t rowBytes;
        Bytes memory; // bottom row first
    } cases[] = {
        {"grey 8", spec(2, 2, 8, PNG_COLOR_TYPE_GRAY, {{1, 2}, {3, 4}}), KA_GFX_TEXTURE_FORMAT_L_8, 2, {3, 4, 1, 2}},
        {"grey 1", spec(3, 1, 1, PNG_COLOR_TYPE_GRAY, {{0xA0}}), KA_GFX_TEXTURE_FORMAT_L_8, 3, {255, 0, 255}},
        {"grey 16", spec(1, 1, 16, PNG_COLOR_TYPE_GRAY, {{0x12, 0x34}}), KA_GFX_TEXTURE_FORMAT_L_8, 1, {0x12}},
        {"grey alpha", spec(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{5, 6}}), KA_GFX_TEXTURE_FORMAT_LA_88_16, 2, {5, 6}},
        {"rgb",
         spec(3, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}),
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         9,
         {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"rgba 16",
         spec(1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {{1, 0, 2, 0, 3, 0, 4, 0}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         4,
         {3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        kaSmartPointer<kaImage> image = load(encodePng(c.file));
        ASSERT_TRUE(image);
        EXPECT_EQ(0, reports.count());
        EXPECT_EQ(c.format, image->getPixelFormat());
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
        EXPECT_EQ(c.memory, rowsOf(image, c.rowBytes));
        EXPECT_STREQ("p.png", image->getName());
        EXPECT_TRUE(image->getLocalImage());
    }
}

TEST_F(PngTest, SignificantBitsPickPackedFormats)
{
    struct Case {
        int colourType;
        int sBit[5];
        KA_GFX_TEXTURE_FORMAT format;
        const char* notice;
    } cases[] = {
        {PNG_COLOR_TYPE_RGB, {5, 6, 5, 0, 0}, KA_GFX_TEXTURE_FORMAT_RGB_565_16, nullptr},
        {PNG_COLOR_TYPE_RGB, {8, 8, 8, 0, 0}, KA_GFX_TEXTURE_FORMAT_RGB_888_24, nullptr},
        {PNG_COLOR_TYPE_RGB, {6, 6, 6, 0, 0}, KA_GFX_TEXTURE_FORMAT_RGB_888_24, "unable to convert to proper sig bits"},
        {PNG_COLOR_TYPE_RGB_ALPHA, {4, 4, 4, 0, 4}, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, nullptr},
        {PNG_COLOR_TYPE_RGB_ALPHA, {5, 5, 5, 0, 1}, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, nullptr},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {0, 0, 0, 4, 4}, KA_GFX_TEXTURE_FORMAT_LA_44_8, nullptr},
        {PNG_COLOR_TYPE_GRAY, {0, 0, 0, 4, 0}, KA_GFX_TEXTURE_FORMAT_L_8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Samples per pixel for the colour type; the last branch is grey plus alpha.
        const int channels = c.colourType == PNG_COLOR_TYPE_RGB ? 3
            : c.colourType == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
            : c.colourType == PNG_COLOR_TYPE_GRAY               ? 1
                                                                : 2;
        // A 2 x 1 image with every sample 0xFF; only the sBIT chunk changes between cases.
        PngSpec s = spec(2, 1, 8, c.colourType, {Bytes(static_cast<size_t>(2 * channels), 0xFF)});
        std::copy(c.sBit, c.sBit + 5, s.sBit);
        kaReportCapture reports;
        kaSmartPointer<kaImage> image = load(encodePng(s));
        ASSERT_TRUE(image);
        EXPECT_EQ(c.format, image->getPixelFormat());
        // With a notice, exactly one report must contain it; without one, there must be no report
        // at all.
        EXPECT_EQ(c.notice ? 1 : 0, c.notice ? reports.countContaining(c.notice) : reports.count());
    }
}

TEST_F(PngTest, PalettesOfSixteenOrFewerEntriesLoadAsX4WithTransparency)
{
    // 17 entries, entry i being (i, i + 1, i + 2).
    std::vector<png_color> palette;
    for (int i = 0; i < 17; ++i) {
        palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(i + 1), static_cast<png_byte>(i + 2)});
    }
    // 8-bit indices, 16 entries, 2 transparency entries: X_4, the rest opaque.
    PngSpec s = spec(4, 1, 8, PNG_COLOR_TYPE_PALETTE, {{1, 15, 2, 0}});
    s.palette.assign(palette.begin(), palette.begin() + 16);
    // tRNS gives entry 0 alpha 0 and entry 1 alpha 128; entries without a tRNS value load with
    // alpha 255.
    s.transparency = {0, 128};
    kaSmartPointer<kaImage> image = load(encodePng(s));
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_4, image->getPixelFormat());
    EXPECT_EQ(16, image->getClut()->getNumEntries());
    // X_4 puts the first pixel of each pair in the low nibble: 1 and 15 give 0xF1, 2 and 0 give
    // 0x02.
    EXPECT_EQ((Bytes{0xF1, 0x02}), rowsOf(image, 2));
    EXPECT_EQ((Bytes{1, 2, 3, 128}), Bytes(image->getClut()->getEntry(1), image->getClut()->getEntry(1) + 4));
    EXPECT_EQ((Bytes{2, 3, 4, 255}), Bytes(image->getClut()->getEntry(2), image->getClut()->getEntry(2) + 4));

    // 17 entries: X_8.
    s.palette = palette;
    s.rows = {{16, 0, 3, 1}};
    image = load(encodePng(s), "p17.png");
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_8, image->getPixelFormat());
    EXPECT_EQ(17, image->getClut()->getNumEntries());
    EXPECT_EQ((Bytes{16, 0, 3, 1}), rowsOf(image, 4));

    // 4-bit indices.
    s = spec(2, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0x3A}});
    s.palette.assign(palette.begin(), palette.begin() + 11);
    image = load(encodePng(s), "p4.png");
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_4, image->getPixelFormat());
    EXPECT_EQ(11, image->getClut()->getNumEntries());
    EXPECT_EQ((Bytes{0xA3}), rowsOf(image, 1));
}

TEST_F(PngTest, TransparentColourBecomesAnAlphaChannel)
{
    PngSpec grey = spec(2, 1, 8, PNG_COLOR_TYPE_GRAY, {{7, 9}});
    // Pixels equal to 7 get alpha 0; the others get 255.
    grey.transparentGray = 7;
    kaSmartPointer<kaImage> image = load(encodePng(grey));
    ASSERT_TRUE(image);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_LA_88_16, image->getPixelFormat());
    EXPECT_EQ((Bytes{7, 0, 9, 255}), rowsOf(image, 4));

    PngSpec rgb = spec(1, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3}});
    rgb.transparentRgb[0] = 1;
    rgb.transparentRgb[1] = 2;
    rgb.transparentRgb[2] = 3;
    rgb.sBit[0] = rgb.sBit[1] = rgb.sBit[2] = 8;
    kaReportCapture reports;
    image = load(encodePng(rgb), "rgb.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    // B G R then alpha 0, since the pixel matches the transparent colour.
    EXPECT_EQ((Bytes{3, 2, 1, 0}), rowsOf(image, 4));
}

TEST_F(PngTest, ReadCacheGivesTheSameImageAsDirectReads)
{
    std::vector<Bytes> rows;
    // 64 x 64 RGBA rows of 256 bytes, with values that change along each row and from row to row.
    for (int y = 0; y < 64; ++y) {
        Bytes row;
        for (int x = 0; x < 64 * 4; ++x) row.push_back(static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3)));
        rows.push_back(row);
    }
    const Bytes file = encodePng(spec(64, 64, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows));
    kaSmartPointer<kaImage> direct = load(file);
    ASSERT_TRUE(direct);
    // The three sizes are passed as kilobytes; each must decode the same pixels as the direct
    // read.
    for (int kilobytes : {1, 4, 64}) {
        kaPngLoader::setFileCacheSize(kilobytes);
        kaSmartPointer<kaImage> cached = load(file, "cached.png");
        ASSERT_TRUE(cached) << kilobytes;
        EXPECT_EQ(rowsOf(direct, 256), rowsOf(cached, 256)) << kilobytes;
        // The cache does not hide a truncation.
        kaReportCapture reports;
        // Dropping the last 40 bytes must still be refused while the cache is in use.
        EXPECT_FALSE(load(Bytes(file.begin(), file.end() - 40), "short.png")) << kilobytes;
    }
}

TEST_F(PngTest, InterlacedFilesAndOtherBytesAreRefused)
{
    PngSpec s = spec(2, 2, 8, PNG_COLOR_TYPE_GRAY, {{1, 2}, {3, 4}});
    s.interlace = PNG_INTERLACE_ADAM7;
    kaReportCapture reports;
    EXPECT_FALSE(load(encodePng(s)));
    EXPECT_EQ(1, reports.countContaining("cannot read interlaced png file (p.png)"));
    // 3 bytes is shorter than the 8-byte signature; the second file is plain text. Each gives
    // "missing png header".
    EXPECT_FALSE(load(Bytes{0x89, 'P', 'N'}, "tiny.png"));
    EXPECT_FALSE(load(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "text.png"));
    EXPECT_EQ(2, reports.countContaining("missing png header"));
}

// libpng's own blocks come from the memory pool of the loader that reads the file, and are all given back.
TEST_F(PngTest, LibpngBlocksComeFromTheLoadersPool)
{
    kaSmartPointer<kaMemoryPool> pool(kaMemoryPool::instantiateRefTracked(0x10000, nullptr));
    ASSERT_NE(nullptr, pool.getRaw());
    kaSmartPointer<kaPngLoader> loader;
    loader.adopt(kaPngLoader::instantiateFromPoolTracked(pool, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    ASSERT_TRUE(loader);
    addFile("pool.png", encodePng(spec(2, 2, 8, PNG_COLOR_TYPE_GRAY, {{1, 2}, {3, 4}})));
    kaSmartPointer<kaImage> image = makeImage();
    // Block count before the load. It must match afterwards, so every libpng block is given back.
    const int blocksBefore = pool->getBlockCount();
    int libpngBlocks = 0;
    {
        kaAllocationCapture records;
        ASSERT_TRUE(loader->load("pool.png", image));
        for (int i = 0; i < records.count(); ++i) {
            const kaAllocationRecord* record = records.get(i);
            // Only allocations tagged "kaPngLoader" count as libpng's.
            if (record->kind != kaAllocationRecord::ALLOCATE || !record->description ||
                std::string(record->description) != "kaPngLoader")
                continue;
            EXPECT_EQ(pool.getRaw(), record->pool);
            ++libpngBlocks;
        }
    }
    EXPECT_GT(libpngBlocks, 0);
    EXPECT_EQ(blocksBefore, pool->getBlockCount());
    EXPECT_EQ((Bytes{3, 4, 1, 2}), rowsOf(image, 2));
}

TEST_F(PngTest, SavedImagesReadBackInTheirFormat)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        int width;
        Bytes pixels; // default order, one row
        size_t rowBytes;
    } cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, {1, 2, 3, 4}, 4},
        {KA_GFX_TEXTURE_FORMAT_L_8, 3, {10, 20, 30}, 3},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, 1, {10, 20}, 2},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 2, {0x12, 0x34, 0x56, 0x78}, 4},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 1, {0x34, 0x12}, 2},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 1, {0x34, 0x92}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        Bytes twoRows = c.pixels;
        // The second row is the first XOR 0x5A, so the rows differ and a swap would show.
        for (uint8_t b : c.pixels) twoRows.push_back(static_cast<uint8_t>(b ^ 0x5A));
        kaSmartPointer<kaImage> image = makeFilled(c.format, c.width, 2, twoRows);
        image->makeConcrete(kaImage::getClassMeta());
        // Every case writes the same file name, overwriting the one before.
        kaSmartPointer<kaImage> again = saveAndLoad(image, "dravik_png_roundtrip.png");
        ASSERT_TRUE(again);
        EXPECT_EQ(c.format, again->getPixelFormat());
        EXPECT_EQ(rowsOf(image, c.rowBytes), rowsOf(again, c.rowBytes));
    }
}

// An image decompressed from DXT keeps its compressed flag, which the PNG writer refuses; clearing the
// flag makes the same pixels saveable.
TEST_F(PngTest, ADecompressedDxtImageSavesOnceItsCompressedFlagIsCleared)
{
    Bytes pixels;
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), {static_cast<uint8_t>(i * 4), 0x80, 0x20, 0xFF});
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, pixels);
    // After the round trip through DXT1 the image holds RGBA pixels, but its compressed flag stays
    // set.
    ASSERT_TRUE(image->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_IMAGE_ORDER_DEFAULT));
    ASSERT_TRUE(image->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT));
    EXPECT_TRUE(image->getCompressed());
    {
        kaReportCapture reports;
        EXPECT_FALSE(saveAndLoad(image, "dravik_png_from_dxt.png"));
        EXPECT_EQ(1, reports.countContaining("uninterpreted image cannot be saved as png"));
    }
    image->setCompressed(false);
    kaSmartPointer<kaImage> again = saveAndLoad(image, "dravik_png_from_dxt.png");
    ASSERT_TRUE(again);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, again->getPixelFormat());
    ASSERT_TRUE(again->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT)); // read in DX order
    EXPECT_EQ(rowsOf(image, 8 * 4), rowsOf(again, 8 * 4));
}

TEST_F(PngTest, PaletteImagesSaveTheirTransparencyUpToTheLastTransparentEntry)
{
    // 4 pixels, 1 2 5 0, two to a byte with the first in the low nibble.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 4, 1, {0x21, 0x05});
    kaSmartPointer<kaClut> clut = makeClut();
    Bytes entries;
    for (int i = 0; i < 8; ++i) {
        // Entries 2 and 5 are not opaque, so the transparency written runs up to entry 5.
        const uint8_t alpha = i == 5 ? 7 : i == 2 ? 100 : 255;
        entries.insert(entries.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 3, alpha});
    }
    ASSERT_TRUE(clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, entries.data()));
    image->setClut(clut);
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    kaSmartPointer<kaImage> again = saveAndLoad(image, "dravik_png_palette.png");
    ASSERT_TRUE(again && again->getClut());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_4, again->getPixelFormat());
    EXPECT_EQ((Bytes{0x21, 0x05}), rowsOf(again, 2));
    // All 8 RGBA entries (32 bytes) come back with their alpha.
    EXPECT_EQ(entries, Bytes(again->getClut()->getData(), again->getClut()->getData() + 32));

    // An uninterpreted format has no PNG form.
    image = makeFilled(KA_GFX_TEXTURE_FORMAT_A_8, 1, 1, {1});
    kaReportCapture reports;
    EXPECT_FALSE(saveAndLoad(image, "dravik_png_a8.png"));
    // The report text is matched as the writer gives it, double space included.
    EXPECT_EQ(1, reports.countContaining("not supported  for save as png"));
}

} // namespace
} // namespace Gfx
} // namespace Vesk
