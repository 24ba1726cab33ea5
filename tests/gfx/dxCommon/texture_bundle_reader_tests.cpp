// The Direct3D bundle reader: bundles built by hand, the reports it reads past, and a table of damaged
// bundles, each refused with its reason, without reading past the end and without leaving anything.
#include "common/ImageTestSupport.h"

#include "dxCommon/kaDxCommonTextureLoaderTxb.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaTextureLoaderTxb.h>

#include <kaTestMemoryCheck.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {
namespace {

// Byte buffer in which each test builds a bundle.
typedef std::vector<uint8_t> Bytes;

// The defaults make a valid palette bundle: a 4 x 4 image of 8-bit indices followed by one more
// level, with an RGBA 8888 palette and the default usage.
struct Header {
    unsigned int magic = 0x54584220u;
    unsigned int version = 0;
    int format = KA_GFX_TEXTURE_FORMAT_X_8;
    int clutFormat = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    int usage = KA_GFX_TEXTURE_USAGE_DEFAULT;
    unsigned int width = 4;
    unsigned int height = 4;
    unsigned int count = 2;
};

// Appends a value as four little-endian bytes, lowest first, so 0x01020304 is written as 04 03 02
// 01.
void put32(Bytes& out, unsigned int value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The header, then payload bytes counting up (by default a palette of 1024 bytes and images of 16 and 8
// bytes: rows are padded to 4 bytes).
Bytes bundle(const Header& h, size_t payload = 1024 + 16 + 8)
{
    Bytes out;
    put32(out, h.magic);
    put32(out, h.version);
    put32(out, static_cast<unsigned int>(h.format));
    put32(out, static_cast<unsigned int>(h.clutFormat));
    put32(out, static_cast<unsigned int>(h.usage));
    // Width and height are stored as 16-bit little-endian values, and the count as a single byte.
    // Values above 65535 lose their high bits, and 255 is the largest count a bundle can hold.
    out.push_back(static_cast<uint8_t>(h.width));
    out.push_back(static_cast<uint8_t>(h.width >> 8));
    out.push_back(static_cast<uint8_t>(h.height));
    out.push_back(static_cast<uint8_t>(h.height >> 8));
    out.push_back(static_cast<uint8_t>(h.count));
    // The header fields fill 25 bytes, and zeros pad the header to 32, so the payload always
    // begins at offset 32. The tests rely on that offset.
    out.resize(32, 0);
    // Payload byte i is i * 7 truncated to 8 bits (byte 37 is 259, which becomes 3), so a copy
    // taken from the wrong offset fails the memcmp checks.
    for (size_t i = 0; i < payload; ++i) out.push_back(static_cast<uint8_t>(i * 7));
    return out;
}

class TextureBundleReaderTest : public ImageTest {
protected:
    // An empty bundle still allocates one byte, but the reader receives a null pointer and a
    // length of zero.
    static bool read(const Bytes& bytes, kaSmartPointer<kaImageList>& images, KA_GFX_TEXTURE_USAGE& usage)
    {
        // A copy of exactly the bundle's length, so that a read past its end leaves the block.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        // The name "bad.txb" is the one the damage reports quote, and the refusal test checks for
        // it.
        return kaDxCommonTextureLoaderTxb::readTxb(bytes.empty() ? nullptr : exact.get(), bytes.size(), "bad.txb",
                                                   images, usage);
    }
};

TEST_F(TextureBundleReaderTest, APaletteBundleGivesItsLevelsSharingOnePalette)
{
    const Bytes bytes = bundle(Header());
    kaSmartPointer<kaImageList> images;
    KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_INVALID;
    kaReportCapture reports;
    ASSERT_TRUE(read(bytes, images, usage));
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(KA_GFX_TEXTURE_USAGE_DEFAULT, usage);
    ASSERT_EQ(2, images->getCount());
    const kaClut* clut = images->get(0)->getClut();
    ASSERT_NE(nullptr, clut);
    EXPECT_EQ(clut, images->get(1)->getClut());
    EXPECT_EQ(256, clut->getNumEntries());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, clut->getPixelFormat());
    // The palette is 256 entries of 4 bytes each, taken from the first 1024 payload bytes.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 32, clut->getData(), 1024));
    EXPECT_EQ(2, images->get(1)->getWidth());
    // The second level, 2 x 2 with rows padded to 4 bytes, is 8 bytes long. It starts after the 16
    // bytes of the 4 x 4 first level.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 32 + 1024 + 16, images->get(1)->getData(), 8));
    // The list is expected to live in the temporary memory pool.
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY), images->getMemoryPool());
}

TEST_F(TextureBundleReaderTest, WrongMagicNewerVersionAndOtherUsagesAreReportedAndReadAsMipLevels)
{
    Header h;
    h.magic = 0x12345678u;
    h.version = 3;
    h.usage = KA_GFX_TEXTURE_USAGE_CUBEMAP;
    kaSmartPointer<kaImageList> images;
    KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_DEFAULT;
    kaReportCapture reports;
    ASSERT_TRUE(read(bundle(h), images, usage));
    // All three problems are reported, in header order (magic, version, usage), and the bundle is
    // still accepted.
    ASSERT_EQ(3, reports.count());
    EXPECT_STREQ("Magic numbers of TXB file do not match! Check to ensure \t\t\t  that the file is not corrupt.",
                 reports.getText(0));
    EXPECT_STREQ("TXB version mismatch. Version (3) is newer than the \t\t\t  loader's current registered version (0).",
                 reports.getText(1));
    EXPECT_STREQ("Invalid usage pattern for this parser. Found 1, expect 0.", reports.getText(2));
    // The usage is handed back as the header stores it, not replaced by the default.
    EXPECT_EQ(KA_GFX_TEXTURE_USAGE_CUBEMAP, usage);
    EXPECT_EQ(2, images->getCount());

    // Seven levels of a 64 x 64 RGBA texture.
    Header chain;
    chain.format = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    // A direct-colour bundle is accepted with an invalid palette format. Only indexed bundles are
    // refused for an unknown palette format.
    chain.clutFormat = KA_GFX_TEXTURE_FORMAT_INVALID;
    chain.width = chain.height = 64;
    chain.count = 7;
    size_t payload = 0;
    // Each level halves both sides, giving 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 = 21844 bytes.
    for (int level = 0; level < 7; ++level) payload += 4u * (64u >> level) * (64u >> level);
    // The list from the first read is reused, and the second read replaces it.
    ASSERT_TRUE(read(bundle(chain, payload), images, usage));
    ASSERT_EQ(7, images->getCount());
    for (int level = 0; level < 7; ++level) EXPECT_EQ(64 >> level, images->get(level)->getWidth());
    EXPECT_EQ(nullptr, images->get(0)->getClut());
}

TEST_F(TextureBundleReaderTest, DamagedBundlesAreRefusedWithTheirReason)
{
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* reason;
    };
    // Builds a default header, applies the case's change, and appends the given number of payload
    // bytes.
    auto with = [](std::function<void(Header&)> change, size_t payload = 1024 + 16 + 8) {
        return [change, payload]() {
            Header h;
            change(h);
            return bundle(h, payload);
        };
    };
    // Truncates a default bundle to the given length, within the header or the payload.
    auto cut = [](size_t length) {
        return [length]() {
            Bytes b = bundle(Header());
            b.resize(length);
            return b;
        };
    };
    const Case cases[] = {
        {"empty", cut(0), "shorter than its header"},
        {"half a header", cut(20), "shorter than its header"},
        {"no width", with([](Header& h) { h.width = 0; }), "the first image has no size"},
        {"no height", with([](Header& h) { h.height = 0; }), "the first image has no size"},
        {"no images", with([](Header& h) { h.count = 0; }), "it holds no images"},
        {"unknown format", with([](Header& h) { h.format = 0x7777; }), "unknown pixel format"},
        {"uninterpreted format", with([](Header& h) { h.format = KA_GFX_TEXTURE_FORMAT_UNINTERPRETED; }),
         "unknown pixel format"},
        {"no palette format", with([](Header& h) { h.clutFormat = -1; }), "unknown palette format"},
        {"indexed palette", with([](Header& h) { h.clutFormat = KA_GFX_TEXTURE_FORMAT_X_8; }),
         "unknown palette format"},
        {"block palette", with([](Header& h) { h.clutFormat = KA_GFX_TEXTURE_FORMAT_RGBA_DXT1; }),
         "unknown palette format"},
        {"header only", cut(32), "the palette runs past its end"},
        {"cut in the palette", cut(32 + 1000), "the palette runs past its end"},
        {"cut before the images", cut(32 + 1024), "an image runs past its end"},
        {"cut in the last image", cut(32 + 1024 + 16 + 7), "an image runs past its end"},
        {"too many images", with([](Header& h) { h.count = 255; }), "an image runs past its end"},
        {"huge image", with([](Header& h) { h.width = h.height = 65535; }), "an image is too large"},
        {"large image",
         with(
             [](Header& h) {
                 // At 16384 x 16384 x 4 bytes, the image fits the 16-bit sides but not the 64
                 // payload bytes. It is refused as running past the end, whereas 65535 x 65535 is
                 // refused as too large.
                 h.format = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
                 h.width = h.height = 16384;
             },
             64),
         "an image runs past its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count of live tracked blocks is compared after the read, to show that a refusal
        // frees everything it allocated.
        const long blocks = kaTestLiveTrackedBlocks();
        kaSmartPointer<kaImageList> images;
        // Left unset, since a refused read is only checked for its result, list and reports.
        KA_GFX_TEXTURE_USAGE usage;
        kaReportCapture reports;
        EXPECT_FALSE(read(c.make(), images, usage));
        EXPECT_EQ(nullptr, images.getRaw());
        // Exactly one report must carry the full reason. When the check fails, the last report is
        // printed to show what was said instead.
        EXPECT_EQ(1, reports.countContaining((std::string("Damaged TXB file \"bad.txb\": ") + c.reason + ".").c_str()))
            << (reports.count() ? reports.getLastText() : "");
        EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(reports.count() - 1));
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks());
    }
}

TEST_F(TextureBundleReaderTest, EveryShortenedBundleIsRefused)
{
    const Bytes whole = bundle(Header());
    kaReportCapture reports(KA_REPORT_ANSWER_CONTINUE);
    for (size_t length = 0; length < whole.size(); ++length) {
        // Every prefix shorter than the whole bundle (lengths 0 to 1079) is tried.
        Bytes shorter(whole.begin(), whole.begin() + static_cast<long>(length));
        kaSmartPointer<kaImageList> images;
        KA_GFX_TEXTURE_USAGE usage;
        EXPECT_FALSE(read(shorter, images, usage)) << length;
    }
    kaSmartPointer<kaImageList> images;
    KA_GFX_TEXTURE_USAGE usage;
    // The untruncated bundle is accepted, so each refusal above comes from the length alone.
    EXPECT_TRUE(read(whole, images, usage));
}

} // namespace
} // namespace Gfx
} // namespace Vesk
