// Palettes: strides, building, resizing, copying, alpha range, ".act" files and the listing.
#include "ImageTestSupport.h"

#include <cstdio>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Adds nothing to ImageTest. The named fixture lets these tests share its setup.
class ClutTest : public ImageTest {};

// Reads the whole file one byte at a time. A file that cannot be opened yields an empty vector,
// which later checks use to show that no file was written.
std::vector<uint8_t> readFile(const char* path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// The ASSERT_NE returns from this void helper only, not from the calling test, so a test goes on
// even if the file could not be created.
void writeFile(const char* path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Entry i is (i, 2i, 3i, alpha), so entry 10 is (10, 20, 30, alpha). The casts keep each byte
// exact only while 3i stays below 256, that is for counts up to 86.
std::vector<uint8_t> rgbaEntries(int count, uint8_t alpha)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.insert(bytes.end(),
                     {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), alpha});
    }
    return bytes;
}

} // namespace

// For 10 entries the size is 10 times the stride. X_8 and X_4 are reported yet still get stride 1.
// DXT1 is not recognized, and both its size and its stride come back as -2.
TEST_F(ClutTest, StrideTable)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        int stride;
        const char* report;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_L_8, 1, nullptr},
        {KA_GFX_TEXTURE_FORMAT_A_8, 1, nullptr},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, 1, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGB_332_8, 1, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, 1, nullptr},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, 2, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 2, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 2, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, nullptr},
        {KA_GFX_TEXTURE_FORMAT_X_8, 1, "Cluts cannot have format KA_GFX_TEXTURE_FORMAT_X_8"},
        {KA_GFX_TEXTURE_FORMAT_X_4, 1, "Cluts cannot have format KA_GFX_TEXTURE_FORMAT_X_4"},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, -2, "estimateImageSizeAndStride::unrecognized image format (14)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        kaReportCapture reports;
        int size = 0, stride = 0;
        // A negative stride marks the row whose size is also -2. Otherwise, for example,
        // RGB_888_24 expects 10 * 3 = 30.
        const int expectedSize = c.stride < 0 ? -2 : 10 * c.stride;
        EXPECT_EQ(expectedSize, kaClut::estimateClutSizeAndStride(c.format, 10, size, stride));
        EXPECT_EQ(expectedSize, size);
        EXPECT_EQ(c.stride, stride);
        // Rows with no expected report compare the last captured text with the empty string.
        EXPECT_STREQ(c.report ? c.report : "", reports.getLastText());
    }
}

TEST_F(ClutTest, BuildingFromMemoryAndEntries)
{
    kaSmartPointer<kaClut> clut = makeClut();
    // A fresh palette has no format, and -1 for stride and size. It starts dirty and not
    // alpha-scaled.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_INVALID, clut->getPixelFormat());
    EXPECT_EQ(-1, clut->getStride());
    EXPECT_EQ(-1, clut->getSize());
    EXPECT_TRUE(clut->getClutDirty());
    EXPECT_FALSE(clut->getIsAlphaScaled());

    // Null data still allocates the block: 16 entries * 4 bytes = 64 zeroed bytes, starting on a
    // 128-byte boundary.
    EXPECT_TRUE(clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16, nullptr));
    EXPECT_EQ(4, clut->getStride());
    EXPECT_EQ(64, clut->getSize());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(0, clut->getData()[i]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(clut->getData()) % 128);

    const uint8_t entries[] = {1, 2, 3, 4, 5, 6};
    // RGB_565 has stride 2, so entry 2 starts at byte 4. Indices outside 0..2 give null.
    EXPECT_TRUE(clut->load(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 3, const_cast<uint8_t*>(entries)));
    EXPECT_EQ(0, std::memcmp(entries, static_cast<const kaClut*>(clut.getRaw())->getData(), 6));
    EXPECT_EQ(clut->getData() + 4, clut->getEntry(2));
    EXPECT_EQ(nullptr, clut->getEntry(3));
    EXPECT_EQ(nullptr, clut->getEntry(-1));

    kaReportCapture reports;
    // X_8 is reported but still accepted, with stride 1, so 4 entries take 4 bytes.
    EXPECT_TRUE(clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_X_8, 4, const_cast<uint8_t*>(entries)));
    EXPECT_STREQ("Cluts cannot have format KA_GFX_TEXTURE_FORMAT_X_8", reports.getLastText());
    EXPECT_EQ(1, clut->getStride());
    EXPECT_EQ(4, clut->getSize());

    reports.clear();
    // An unrecognized format fails and leaves the palette with no entries.
    EXPECT_FALSE(clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 4, const_cast<uint8_t*>(entries)));
    EXPECT_STREQ("Unrecognized clut format (14)", reports.getLastText());
    EXPECT_EQ(0, clut->getNumEntries());
    EXPECT_EQ(nullptr, clut->getEntry(0));
}

TEST_F(ClutTest, LoadingFromItsOwnBlock)
{
    kaSmartPointer<kaClut> clut = makeClut();
    const std::vector<uint8_t> entries = rgbaEntries(16, 255);
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16, const_cast<uint8_t*>(entries.data()));

    // Same format: a resize that keeps the entries.
    EXPECT_TRUE(clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 32, clut->getData()));
    EXPECT_EQ(32, clut->getNumEntries());
    EXPECT_EQ(128, clut->getSize());
    EXPECT_EQ(0, std::memcmp(entries.data(), clut->getData(), 64));

    // Another format: reported, and the entries are taken from the old block before it goes.
    kaReportCapture reports;
    // The new format has stride 3, and 8 entries take 24 bytes. Those bytes are the first 24 bytes
    // of the old RGBA block, copied raw rather than converted entry by entry.
    EXPECT_TRUE(clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 8, clut->getData()));
    EXPECT_EQ(1, reports.countContaining("cannot change the existing format of the clut"));
    EXPECT_EQ(1, reports.countContaining("invalid argument <"));
    EXPECT_EQ(3, clut->getStride());
    EXPECT_EQ(24, clut->getSize());
    EXPECT_EQ(0, std::memcmp(entries.data(), clut->getData(), 24));
}

TEST_F(ClutTest, ResizeAndCopy)
{
    kaSmartPointer<kaClut> clut = makeClut();
    const std::vector<uint8_t> entries = rgbaEntries(4, 200);
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, const_cast<uint8_t*>(entries.data()));
    kaReportCapture reports;
    // Both 0 and -3 leave the entries and size untouched. Only the text of the first report is
    // checked.
    for (int bad : {0, -3}) {
        clut->resize(bad);
        EXPECT_EQ(4, clut->getNumEntries());
        EXPECT_EQ(16, clut->getSize());
        EXPECT_EQ(0, std::memcmp(entries.data(), clut->getData(), 16));
    }
    EXPECT_STREQ("newNumEntries (0) has to be greater than zero", reports.getText(0));
    // Shrinking to 2 entries keeps the first 8 bytes.
    clut->resize(2);
    EXPECT_EQ(2, clut->getNumEntries());
    EXPECT_EQ(8, clut->getSize());
    EXPECT_EQ(0, std::memcmp(entries.data(), clut->getData(), 8));

    clut->setIsAlphaScaled(true);
    clut->setClutDirty(false);
    kaSmartPointer<kaClut> copy = makeClut();
    // A deep copy takes the entry count, stride and alpha-scaled flag, and gets a block of its
    // own.
    EXPECT_TRUE(copy->copy(clut, true));
    EXPECT_EQ(2, copy->getNumEntries());
    EXPECT_EQ(4, copy->getStride());
    EXPECT_TRUE(copy->getIsAlphaScaled());
    EXPECT_NE(static_cast<const kaClut*>(clut.getRaw())->getData(),
              static_cast<const kaClut*>(copy.getRaw())->getData());
    EXPECT_EQ(0, std::memcmp(entries.data(), static_cast<const kaClut*>(copy.getRaw())->getData(), 8));

    kaSmartPointer<kaClut> shallow = makeClut();
    // A shallow copy takes the counts and size but no data pointer. Copying onto itself succeeds,
    // and a null source fails with a report.
    EXPECT_TRUE(shallow->copy(clut, false));
    EXPECT_EQ(2, shallow->getNumEntries());
    EXPECT_EQ(8, shallow->getSize());
    EXPECT_EQ(nullptr, static_cast<const kaClut*>(shallow.getRaw())->getData());
    EXPECT_TRUE(shallow->copy(shallow, true));
    EXPECT_FALSE(shallow->copy(nullptr, true));
    EXPECT_STREQ("src(0) should not be NULL", reports.getLastText());
}

TEST_F(ClutTest, AlphaRange)
{
    kaSmartPointer<kaClut> clut = makeClut();
    std::vector<uint8_t> entries = {0, 0, 0, 255, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 254};
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, entries.data());
    // The call returns true even though nothing was scaled, and the alpha stays 255.
    EXPECT_TRUE(clut->unScaleAlpha()); // not scaled: nothing changes
    EXPECT_EQ(255, clut->getData()[3]);
    EXPECT_TRUE(clut->scaleAlpha());
    EXPECT_TRUE(clut->scaleAlpha()); // scaled once only
    const uint8_t* data = static_cast<const kaClut*>(clut.getRaw())->getData();
    // The values match halving rounded up: (255 + 1) / 2 = 128, (64 + 1) / 2 = 32, (1 + 1) / 2 = 1
    // and (254 + 1) / 2 = 127. The second scaleAlpha call left them as they were.
    EXPECT_EQ(128, data[3]);
    EXPECT_EQ(32, data[7]);
    EXPECT_EQ(1, data[11]);
    EXPECT_EQ(127, data[15]);
    EXPECT_TRUE(clut->getIsAlphaScaled());
    EXPECT_TRUE(clut->hasAlpha());
    EXPECT_TRUE(clut->unScaleAlpha());
    // Opaque stays opaque over the round trip.
    EXPECT_EQ(255, data[3]);
    // Unscaling doubles the values: 32 gives 64, 1 gives 2 and 127 gives 254, while 128 comes back
    // as 255 rather than 256.
    EXPECT_EQ(64, data[7]);
    EXPECT_EQ(2, data[11]);
    EXPECT_EQ(254, data[15]);

    // Both entries hold 128, which counts as opaque in the scaled range, so hasAlpha is false.
    // Lowering one entry to 127 makes hasAlpha true.
    std::vector<uint8_t> opaque = {9, 9, 9, 128, 9, 9, 9, 128};
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, opaque.data());
    clut->setIsAlphaScaled(true);
    EXPECT_FALSE(clut->hasAlpha());
    clut->getData()[7] = 127;
    EXPECT_TRUE(clut->hasAlpha());
    // An alpha of 200 (c8 in the report) is past the scaled range. It is reported, yet
    // unScaleAlpha still returns true and leaves the first-warning flag cleared.
    clut->getData()[7] = 200;
    kaReportCapture reports;
    EXPECT_TRUE(clut->unScaleAlpha());
    EXPECT_STREQ("alpha (c8) not in range (0)", reports.getLastText());
    EXPECT_FALSE(kaImageUtils::_bFirstWarning);

    // RGB_888 has no alpha, so scaleAlpha fails. The scaled flag set earlier survives both this
    // load and the failed call.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 2, nullptr);
    EXPECT_FALSE(clut->scaleAlpha());
    EXPECT_TRUE(clut->getIsAlphaScaled());
    EXPECT_FALSE(clut->hasAlpha());
    // For L_8, unScaleAlpha fails with a report and clears the scaled flag anyway.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_L_8, 2, nullptr);
    reports.clear();
    EXPECT_FALSE(clut->unScaleAlpha());
    EXPECT_FALSE(clut->getIsAlphaScaled());
    EXPECT_STREQ("clut format (0) is not supported", reports.getLastText());
}

TEST_F(ClutTest, ActFileRoundTrip)
{
    const char* path = "dravik_clut_16.act";
    kaSmartPointer<kaClut> clut = makeClut();
    const std::vector<uint8_t> entries = rgbaEntries(16, 7);
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16, const_cast<uint8_t*>(entries.data()));
    EXPECT_TRUE(clut->saveAsACT(path));
    const std::vector<uint8_t> file = readFile(path);
    // 768 bytes hold 256 RGB triples, and the alpha of the entries is not written. Bytes past the
    // 16 entries that were saved are zero.
    ASSERT_EQ(768u, file.size());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(i, file[3 * i]);
        EXPECT_EQ(2 * i, file[3 * i + 1]);
        EXPECT_EQ(3 * i, file[3 * i + 2]);
    }
    // ASSERT stops at the first nonzero byte instead of failing once for each of 720 bytes.
    for (size_t i = 48; i < 768; ++i) ASSERT_EQ(0, file[i]) << i;

    kaSmartPointer<kaClut> back = makeClut();
    // Reading back always gives 256 RGBA entries with alpha 255. Entry 10's blue is 3 * 10 = 30.
    EXPECT_TRUE(back->load(path));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, back->getPixelFormat());
    EXPECT_EQ(256, back->getNumEntries());
    EXPECT_EQ(4, back->getStride());
    EXPECT_EQ(1024, back->getSize());
    EXPECT_EQ(30, back->getEntry(10)[2]);
    EXPECT_EQ(255, back->getEntry(10)[3]);
    for (int i = 16; i < 256; ++i) {
        const uint8_t* e = back->getEntry(i);
        ASSERT_TRUE(e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 255) << i;
    }
    std::remove(path);
}

TEST_F(ClutTest, ActFilesOfOtherLengthsAndFailures)
{
    // Byte 767 is the blue of entry 255 (255 * 3 + 2). The 772-byte file carries 4 more bytes past
    // it, which change nothing, since it reads the same as the 768-byte one. The upper-case
    // extension is accepted.
    std::vector<uint8_t> bytes(772, 0x11);
    bytes[767] = 0x22;
    writeFile("dravik_clut_772.act", bytes);
    bytes.resize(768);
    writeFile("dravik_clut_768.ACT", bytes);
    bytes.resize(30);
    writeFile("dravik_clut_short.act", bytes);

    kaSmartPointer<kaClut> a = makeClut();
    kaSmartPointer<kaClut> b = makeClut();
    EXPECT_TRUE(a->load("dravik_clut_772.act"));
    EXPECT_TRUE(b->load("dravik_clut_768.ACT"));
    ASSERT_EQ(1024, a->getSize());
    EXPECT_EQ(0,
              std::memcmp(static_cast<const kaClut*>(a.getRaw())->getData(),
                          static_cast<const kaClut*>(b.getRaw())->getData(), 1024));
    EXPECT_EQ(0x22, a->getEntry(255)[2]);

    // A short file: the entries it does not cover are black and opaque.
    EXPECT_TRUE(a->load("dravik_clut_short.act"));
    EXPECT_EQ(256, a->getNumEntries());
    EXPECT_EQ(0x11, a->getEntry(9)[2]);
    const uint8_t* last = a->getEntry(10);
    EXPECT_TRUE(last[0] == 0 && last[1] == 0 && last[2] == 0 && last[3] == 255);

    kaReportCapture reports;
    // A file that cannot be opened is reported and leaves the palette empty.
    EXPECT_FALSE(a->load("dravik_clut_missing.act"));
    EXPECT_STREQ("Could not open file <dravik_clut_missing.act>.", reports.getLastText());
    EXPECT_EQ(0, a->getNumEntries());
    EXPECT_EQ(nullptr, a->getEntry(0));
    reports.clear();
    // Names without the .act extension fail without any report.
    EXPECT_FALSE(a->load("palette.pal"));
    EXPECT_FALSE(a->load("palette"));
    EXPECT_EQ(0, reports.count());

    // A palette that does not meet the file's needs writes nothing.
    kaSmartPointer<kaClut> rgb = makeClut();
    rgb->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 4, nullptr);
    // An RGB palette cannot be saved. Palette b has the right format but a .bin name, and for
    // neither call is a file created.
    EXPECT_FALSE(rgb->saveAsACT("dravik_clut_rgb.act"));
    EXPECT_EQ(1, reports.countContaining("_fmt (5) is not RGBA_32"));
    EXPECT_TRUE(readFile("dravik_clut_rgb.act").empty());
    EXPECT_FALSE(b->saveAsACT("dravik_clut.bin"));
    EXPECT_EQ(1, reports.countContaining("expecting a act <dravik_clut.bin> file"));
    EXPECT_TRUE(readFile("dravik_clut.bin").empty());

    // Only the files written here are removed. The two failed saves left nothing to remove.
    for (const char* path : {"dravik_clut_772.act", "dravik_clut_768.ACT", "dravik_clut_short.act"}) std::remove(path);
}

TEST_F(ClutTest, ListingStopsAtTheEndOfTheBlock)
{
    kaSmartPointer<kaClut> clut = makeClut();
    const uint8_t entries[] = {0xA1, 0xA2, 0xA3};
    // L_8 has stride 1, so the block is 3 bytes.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_L_8, 3, const_cast<uint8_t*>(entries));
    kaReportCapture reports;
    clut->describe();
    // Each listed entry shows four bytes from its start and gives 0 for bytes past the block. The
    // header line "\t aeiou(n)" comes before entries 0 and 2.
    ASSERT_EQ(5, reports.count());
    EXPECT_STREQ("\t aeiou(0)", reports.getText(0));
    EXPECT_STREQ("[0 R(a1) G(a2) B(a3) A(0)]", reports.getText(1));
    EXPECT_STREQ("[1 R(a2) G(a3) B(0) A(0)]", reports.getText(2));
    EXPECT_STREQ("\t aeiou(2)", reports.getText(3));
    EXPECT_STREQ("[2 R(a3) G(0) B(0) A(0)]", reports.getText(4));
}
