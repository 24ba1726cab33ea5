// Object files of images, palettes, index arrays and prim-length arrays whose sizes disagree with the
// memory they hold are refused with a report, and nothing read from a refused file stays behind; a
// short fixed-seed round of the object-file fuzzer (tools/dev fuzz objects runs the long one).
#include "ImageTestSupport.h"
#include "ObjectFileEdit.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>

#include <kaObjectFuzz.h>
#include <kaTestMemoryCheck.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class DamagedObjectFileTest : public ImageTest {
protected:
    // An image of the format with pixels counting up, in the platform order.
    static kaSmartPointer<kaImage> counted(KA_GFX_TEXTURE_FORMAT format, int width, int height)
    {
        kaSmartPointer<kaImage> image = makeImage();
        image->loadBuffer(nullptr, format, width, height);
        for (int i = 0; i < image->getImageSize(); ++i) image->getData()[i] = static_cast<unsigned char>(i + 1);
        return image;
    }

    static kaSmartPointer<kaClut> palette(int entries)
    {
        kaSmartPointer<kaClut> clut = makeClut();
        clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(entries), nullptr);
        for (int i = 0; i < clut->getSize(); ++i) clut->getData()[i] = static_cast<unsigned char>(i);
        return clut;
    }

    // The records refused with a report naming the reason, and every tracked block back.
    static void expectRefused(const Fuzz::ObjectFileModel& model, const char* reason, const std::string& what)
    {
        kaReportCapture reports;
        kaSmartPointer<kaObject> root;
        const long blocks = kaTestLiveTrackedBlocks();
        EXPECT_EQ(-1, readRecords(model, root)) << what;
        EXPECT_EQ(nullptr, root.getRaw()) << what;
        EXPECT_EQ(1, reports.countContaining(reason)) << what;
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << what;
    }

    static Fuzz::Bytes value(int v) { return Fuzz::intPayload(v); }
};

} // namespace

// The swap into the platform order works in place over the sizes the file gives: a width raised from
// 5 to 65541 by one byte, a size or pitch past the block, rows the block does not hold, are refused
// before anything is swapped.
TEST_F(DamagedObjectFileTest, ImageSizesBeyondThePixelBlockAreRefused)
{
    kaSmartPointer<kaImage> rgba = counted(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, 3); // pitch 20, 60 bytes
    kaSmartPointer<kaImage> rgb = counted(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2);    // pitch 12, 24 bytes
    const char* const beyond = "an image whose sizes its pixel block cannot hold";
    const char* const wide = "an image wider or higher than 65535 pixels";
    const struct {
        kaImage* image;
        const char* field;
        int value;
        const char* reason;
    } cases[] = {
        {rgba.getRaw(), "_px", 65541, wide},         {rgba.getRaw(), "_py", 70000, wide},
        {rgba.getRaw(), "_imageSize", 61, beyond},   {rgba.getRaw(), "_imageSize", -1, beyond},
        {rgba.getRaw(), "_bytesPerRow", 24, beyond}, {rgb.getRaw(), "_px", 5, beyond},
        {rgb.getRaw(), "_bytesPerRow", 8, beyond},   {rgb.getRaw(), "_py", 3, beyond},
    };
    for (const auto& c : cases) {
        Fuzz::ObjectFileModel model = recordsOf({c.image});
        setField(model, "kaImage", c.field, value(c.value));
        expectRefused(model, c.reason, std::string(c.field) + " " + std::to_string(c.value));
    }
    // The same sizes in preserved order (no swap) are refused all the same; the files as written read.
    rgba->setOrderPreservation(kImageOrderPreserved);
    Fuzz::ObjectFileModel preserved = recordsOf({rgba.getRaw()});
    kaSmartPointer<kaObject> root;
    EXPECT_EQ(1, readRecords(preserved, root));
    setField(preserved, "kaImage", "_bytesPerRow", value(24));
    expectRefused(preserved, beyond, "preserved order");
    EXPECT_EQ(1, readRecords(recordsOf({rgb.getRaw()}), root));
    ASSERT_NE(nullptr, kaImage::dynamicCast(root.getRaw()));
    EXPECT_EQ(0, std::memcmp(rgb->getData(), kaImage::dynamicCast(root.getRaw())->getData(), 24));
}

// A raised height made the image size larger than the block the file gave (or, from a file of a few
// hundred bytes, re-strided rows that were never there into a block of hundreds of megabytes): the
// rows the file describes must lie in its block, with or without a stored pitch.
TEST_F(DamagedObjectFileTest, ARaisedHeightIsRefused)
{
    kaSmartPointer<kaImage> image = counted(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 2); // pitch 16, 32 bytes
    for (int pitch : {16, -1}) {
        for (int height : {3, 60000}) {
            Fuzz::ObjectFileModel model = recordsOf({image.getRaw()});
            setField(model, "kaImage", "_py", value(height));
            setField(model, "kaImage", "_bytesPerRow", value(pitch));
            expectRefused(model, "an image whose sizes its pixel block cannot hold",
                          "pitch " + std::to_string(pitch) + ", height " + std::to_string(height));
        }
    }
}

// Block-compressed pixels have no pixel rows to re-stride: read without a stored pitch (or with a smaller
// one), they keep their blocks as written (the rows were copied at the block-row pitch, past the end of
// the new block, and the pixels came back as the first few bytes and whatever followed them).
TEST_F(DamagedObjectFileTest, BlockCompressedPixelsKeepTheirBlocks)
{
    for (KA_GFX_TEXTURE_FORMAT format : {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5}) {
        kaSmartPointer<kaImage> image = counted(format, 8, 8);
        const int size = image->getImageSize();
        for (int pitch : {-1, 4}) {
            Fuzz::ObjectFileModel model = recordsOf({image.getRaw()});
            setField(model, "kaImage", "_bytesPerRow", value(pitch));
            kaSmartPointer<kaObject> root;
            ASSERT_EQ(1, readRecords(model, root)) << format << " " << pitch;
            const kaImage* read = kaImage::dynamicCast(root.getRaw());
            ASSERT_NE(nullptr, read);
            ASSERT_EQ(size, read->getImageSize());
            EXPECT_EQ(0, std::memcmp(image->getData(), read->getData(), static_cast<size_t>(size)))
                << format << " " << pitch;
        }
    }
}

// Pixels of a format with no layout of their own: the file's size (1 byte) is all the library knows of
// them, while its pitch addresses two rows of 12 bytes in the block of 24. A deep copy holds every byte
// the source's sizes address (it took the size only, and the copy's second row lay past its block).
TEST_F(DamagedObjectFileTest, CopiesOfPixelsWithoutALayoutHoldTheirRows)
{
    kaSmartPointer<kaImage> rgb = counted(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2); // pitch 12, 24 bytes
    Fuzz::ObjectFileModel model = recordsOf({rgb.getRaw()});
    setField(model, "kaImage", "_pfmt", value(KA_GFX_TEXTURE_FORMAT_UNINTERPRETED));
    setField(model, "kaImage", "_imageSize", value(1));
    kaReportCapture reports; // the format is unknown to the size estimate
    kaSmartPointer<kaObject> root;
    ASSERT_EQ(1, readRecords(model, root));
    const kaImage* read = kaImage::dynamicCast(root.getRaw());
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(12, read->getBytesPerRow());
    ASSERT_EQ(2, read->getHeight());
    for (bool deep : {true, false}) {
        kaSmartPointer<kaImage> copy = makeImage();
        ASSERT_TRUE(copy->copy(read, deep));
        if (!deep) {
            EXPECT_EQ(nullptr, copy->getData());
            continue;
        }
        ASSERT_NE(nullptr, copy->getData());
        EXPECT_GE(kaMemory::getBlockSize(copy->getData()), 24u);
        EXPECT_EQ(0, std::memcmp(read->getData(), copy->getData(), 24));
        const unsigned char* last = copy->getPixel(2, 1);
        ASSERT_NE(nullptr, last);
        EXPECT_EQ(read->getData()[12], *last);
    }
}

// A palette copies (and the converters read) the size it gives: it must agree with its entries and
// its block; an image whose palette does not is refused with it.
TEST_F(DamagedObjectFileTest, PalettesThatDisagreeWithTheirBlockAreRefused)
{
    kaSmartPointer<kaClut> clut = palette(16); // stride 4, 64 bytes
    const struct {
        const char* field;
        int value;
    } cases[] = {{"_clutSize", 1024}, {"_clutSize", 60}, {"_numEntries", 256}, {"_stride", 1}, {"_fmt", 999}};
    for (const auto& c : cases) {
        Fuzz::ObjectFileModel model = recordsOf({clut.getRaw()});
        setField(model, "kaClut", c.field, value(c.value));
        expectRefused(model, "a palette whose size its entry block cannot hold",
                      std::string(c.field) + " " + std::to_string(c.value));
    }
    // Entries and size raised together past the block.
    Fuzz::ObjectFileModel raised = recordsOf({clut.getRaw()});
    setField(raised, "kaClut", "_numEntries", value(256));
    setField(raised, "kaClut", "_clutSize", value(1024));
    expectRefused(raised, "a palette whose size its entry block cannot hold", "entries and size");

    kaSmartPointer<kaImage> indexed = counted(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4);
    indexed->setClut(clut);
    Fuzz::ObjectFileModel withImage = recordsOf({indexed.getRaw()});
    setField(withImage, "kaClut", "_clutSize", value(1024));
    expectRefused(withImage, "a palette whose size its entry block cannot hold", "palette of an image");

    // As written, the palette reads and copies its 64 bytes.
    kaSmartPointer<kaObject> root;
    ASSERT_EQ(1, readRecords(recordsOf({clut.getRaw()}), root));
    kaSmartPointer<kaClut> copy = makeClut();
    ASSERT_TRUE(copy->copy(kaClut::dynamicCast(root.getRaw()), true));
    EXPECT_EQ(64, copy->getSize());
    EXPECT_EQ(0, std::memcmp(clut->getData(), copy->getData(), 64));
}

// A file cannot make an image borrow the pixels the reader gave it: they would never be freed.
TEST_F(DamagedObjectFileTest, ImagesOwnThePixelsReadForThem)
{
    kaSmartPointer<kaImage> image = counted(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    Fuzz::ObjectFileModel model = recordsOf({image.getRaw()});
    setField(model, "kaImage", "_localImage", Fuzz::Bytes{0});
    const long blocks = kaTestLiveTrackedBlocks();
    {
        kaSmartPointer<kaObject> root;
        ASSERT_EQ(1, readRecords(model, root));
        kaImage* read = kaImage::dynamicCast(root.getRaw());
        ASSERT_NE(nullptr, read);
        EXPECT_TRUE(read->getLocalImage());
        EXPECT_EQ(0, std::memcmp(image->getData(), read->getData(), 16));
    }
    EXPECT_EQ(blocks, kaTestLiveTrackedBlocks());
}

// A file refused after an image's pixels were read (here by its palette) frees them: the image, which
// would free them itself, goes as if empty.
TEST_F(DamagedObjectFileTest, RefusedFilesFreeThePixelsAlreadyRead)
{
    kaSmartPointer<kaImage> indexed = counted(KA_GFX_TEXTURE_FORMAT_X_8, 8, 8);
    indexed->setClut(palette(16));
    Fuzz::ObjectFileModel model = recordsOf({indexed.getRaw()});
    setField(model, "kaClut", "_stride", value(3));
    expectRefused(model, "a palette whose size its entry block cannot hold", "palette after the pixels");
    // Cut anywhere after the pixels: refused, nothing left.
    const Fuzz::Bytes whole = recordsOf({indexed.getRaw()}).serialize();
    for (size_t length = whole.size() / 2; length < whole.size(); ++length) {
        kaReportCapture reports;
        const long blocks = kaTestLiveTrackedBlocks();
        kaObject* read = nullptr;
        EXPECT_EQ(-1, kaObjectFile::readBuffer(whole.data(), length, &read, 1)) << length;
        EXPECT_EQ(1, reports.countContaining("Object file refused")) << length;
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << length;
    }
}

// A file may name any class, also one whose objects make tables of their own (the image converters and
// their info): refused, it leaves none of them behind, and it cannot put its own objects in their place.
TEST_F(DamagedObjectFileTest, RefusedFilesNamingConvertersLeaveNothingBehind)
{
    kaSmartPointer<kaImage> first = counted(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    kaSmartPointer<kaImage> second = counted(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    for (const char* className : {"kaImageConverterX_4", "kaImageConverterInfo"}) {
        Fuzz::ObjectFileModel model = recordsOf({first.getRaw(), second.getRaw()});
        model.objects[1].className = model.text(className);
        // The converter's tables named as fields, pointing at the first image.
        for (const char* table : {"_converterEnums", "_functions", "_swapComponentsMap", "_converters"}) {
            model.objects[1].fields.push_back(Fuzz::FileField{model.text(table), Fuzz::refPayload(1)});
        }
        kaSmartPointer<kaObject> root;
        {
            kaReportCapture reports;
            const long blocks = kaTestLiveTrackedBlocks();
            ASSERT_EQ(1, readRecords(model, root)) << className;
            root = nullptr;
            EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << className;
        }
        setField(model, "kaImage", "_imageSize", value(61));
        expectRefused(model, "an image whose sizes its pixel block cannot hold", className);
    }
}

TEST_F(DamagedObjectFileTest, IndexAndPrimLengthArraysShorterThanTheirCountsAreRefused)
{
    kaSmartPointer<kaIndexArray> indices(kaIndexArray::instantiateRefTracked(16, "Gfx"));
    indices->configure(6, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr);
    const struct {
        const char* field;
        int value;
    } indexCases[] = {{"_numIndices", 7}, {"_numIndices", 0x40000000}, {"_dataSize", KA_GFX_INDEX_SIZE_32_BIT}};
    for (const auto& c : indexCases) {
        Fuzz::ObjectFileModel model = recordsOf({indices.getRaw()});
        setField(model, "kaIndexArray", c.field, value(c.value));
        expectRefused(model, "an index array whose indices its block cannot hold",
                      std::string(c.field) + " " + std::to_string(c.value));
    }
    kaSmartPointer<kaObject> root;
    EXPECT_EQ(1, readRecords(recordsOf({indices.getRaw()}), root));

    kaSmartPointer<kaPrimLengthArray> lengths(kaPrimLengthArray::instantiateRefTracked(16, "Gfx"));
    lengths->configure(3, 32, nullptr);
    Fuzz::ObjectFileModel model = recordsOf({lengths.getRaw()});
    const std::string className = model.strings[model.objects[0].className];
    setField(model, className.c_str(), "_numStrips", value(15));
    expectRefused(model, "a prim-length array whose lengths its block cannot hold", "strips");
    EXPECT_EQ(1, readRecords(recordsOf({lengths.getRaw()}), root));
}

// A short fixed-seed round of the object-file fuzzer, without a device.
TEST_F(DamagedObjectFileTest, ShortFuzzRoundFindsNoFault)
{
    ObjectFuzz::Options options;
    options.seed = 20261215;
    options.inputs = 2000;
    options.everyTruncation = false;
    const ObjectFuzz::Results results = ObjectFuzz::run(options);
    EXPECT_EQ(2000, results.inputs());
    EXPECT_GT(results.files.accepted, 0);
    EXPECT_GT(results.files.refused, 0);
    EXPECT_EQ(0, results.failures());
    for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
}
