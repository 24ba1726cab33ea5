// The image model: defaults, parameters, pixel memory, loading from memory, object files (channel
// order and re-striding), conversion through the framework, palette checks, alpha range, pixel access,
// differences and the middle-row dump.
#include "ImageTestSupport.h"

#include "win32DX9/kaDx9Image.h"

#include <basken/kaMemory.h>
#include <basken/kaObjectFile.h>

#include <kaTestMemoryCheck.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class ImageModelTest : public ImageTest {
protected:
    // Writes the image to an object file image in memory and reads it back.
    static kaSmartPointer<kaImage> roundTrip(kaImage* image)
    {
        kaObjectFileWriter writer;
        kaObject* root = image;
        // The helper returns a value, so gtest's ASSERT macros cannot be used in it; EXPECT lets a
        // failed write or read fall through and return an empty pointer, which the caller's
        // ASSERT_TRUE then catches.
        EXPECT_TRUE(writer.writeObjects(&root, 1));
        kaObjectFileReader reader;
        kaObject* read = nullptr;
        // Reads at most one object from the writer's buffer; a count other than one is a failure,
        // and read stays null if nothing came back.
        EXPECT_EQ(1, reader.readObjects(writer.getData(), writer.getSize(), &read, 1, nullptr));
        // dynamicCast gives null when the object read is not an image; result holds the object
        // before the reader's own reference is released below.
        kaSmartPointer<kaImage> result(kaImage::dynamicCast(read));
        kaObject::release(read);
        return result;
    }
};

} // namespace

TEST_F(ImageModelTest, ANewImageIsADirect3DImageWithTheFieldDefaults)
{
    kaSmartPointer<kaImage> image = makeImage();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isOfExactType(kaDx9Image::getClassMeta()));
    EXPECT_EQ(image.getRaw(), kaImage::dynamicCast(image.getRaw()));
    // A fresh image has no size yet: image size -2, row pitch -1, zero width, and neither pixel
    // nor palette memory, while the local-memory flag is already set.
    EXPECT_EQ(-2, image->getImageSize());
    EXPECT_EQ(-1, image->getBytesPerRow());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, image->getComponentOrder());
    EXPECT_EQ(kImageOrderDefault, image->getOrderPreservation());
    EXPECT_TRUE(image->getLocalImage());
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_EQ(nullptr, image->getClut());
    EXPECT_EQ(0, image->getWidth());

    // Both dimensions keep only their low 16 bits: 70000 - 65536 = 4464 for the width, and -1
    // becomes 65535 for the height.
    image->setWidth(70000);
    image->setHeight(-1);
    EXPECT_EQ(4464, image->getWidth());
    EXPECT_EQ(65535, image->getHeight());
}

TEST_F(ImageModelTest, LoadCopiesDefaultOrderPixelsAndMakesThemConcrete)
{
    // Two rows of three RGB pixels: 9 data bytes a row, padded with zeros to a 12-byte row.
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    kaSmartPointer<kaImage> image = makeImage();
    image->load(const_cast<uint8_t*>(rows), KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2);
    EXPECT_EQ(3, image->getNumComponents());
    // 9 data bytes a row give a 12-byte pitch, so 2 rows take 24 bytes.
    EXPECT_EQ(12, image->getBytesPerRow());
    EXPECT_EQ(24, image->getImageSize());
    EXPECT_TRUE(image->getLocalImage());
    EXPECT_FALSE(image->isCompressed());
    // load swaps the pixels into the Direct3D order, so the image no longer reports the default
    // order it was given in.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
    // Pixel memory starts on a 128-byte boundary.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image->getData()) % 128);
    // The Direct3D order: blue first in every pixel of every row (padding untouched).
    const uint8_t expected[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, image->getData(), 24));
}

TEST_F(ImageModelTest, LoadBufferTakesPlatformOrderPixelsAsTheyAre)
{
    // 32 bytes numbered 0..31, treated as DXT1 blocks.
    uint8_t blocks[32];
    for (int i = 0; i < 32; ++i) blocks[i] = static_cast<uint8_t>(i);
    kaSmartPointer<kaImage> image = makeImage();
    image->loadBuffer(blocks, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    // DXT1 stores each 4x4 block in 8 bytes: an 8x8 image is 2 blocks across (16-byte rows of
    // blocks) and 2 block rows, 32 bytes in all.
    EXPECT_EQ(32, image->getImageSize());
    EXPECT_EQ(16, image->getBytesPerRow());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
    EXPECT_TRUE(image->isCompressed());
    // A compressed format reports one bit for each channel.
    EXPECT_EQ(1u, image->getBitsRed());
    EXPECT_EQ(1u, image->getBitsGreen());
    EXPECT_EQ(1u, image->getBitsBlue());
    EXPECT_EQ(1u, image->getBitsAlpha());
    // No swap is applied even though the order reads DX: loadBuffer takes the bytes as the
    // platform order already.
    EXPECT_EQ(0, std::memcmp(blocks, image->getData(), 32));

    // The image's own pointer is adopted, not copied.
    unsigned char* own = image->getData();
    // The flag is cleared first so the test can see that loadBuffer sets it again when it keeps
    // the image's own pointer.
    image->setLocalImage(false);
    // From here on every allocation is counted, so adopting the pointer must allocate nothing.
    kaAllocationCapture allocations;
    image->loadBuffer(own, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    EXPECT_EQ(own, image->getData());
    EXPECT_TRUE(image->getLocalImage());
    EXPECT_EQ(0, allocations.count());
}

TEST_F(ImageModelTest, DeprecatedLoadWarnsOnceAndKeepsTheGivenOrder)
{
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kaSmartPointer<kaImage> image = makeImage();
    kaReportCapture reports;
    // The same deprecated call twice: the warning must appear only on the first.
    image->load(pixels, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_PSX2, 2, 1);
    image->load(pixels, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_PSX2, 2, 1);
    EXPECT_EQ(1, reports.countContaining("this fn is deprecated, use the overloaded load  or loadBuffer instead 0"));
    // The explicit PSX2 order is kept and the bytes are copied without a swap.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_PSX2, image->getComponentOrder());
    EXPECT_EQ(0, std::memcmp(pixels, image->getData(), 8));
}

TEST_F(ImageModelTest, SetDataAdoptsTheCallersBufferWithItsSize)
{
    // 100 bytes of 0x5A owned by the vector, which outlives the image.
    std::vector<uint8_t> buffer(100, 0x5A);
    {
        kaSmartPointer<kaImage> image = makeImage();
        image->setWidth(4);
        image->setHeight(4);
        // Memory is allocated first so setData has an owned block to replace with the caller's
        // buffer.
        image->allocateImageMemory();
        image->setData(buffer.data(), 100);
        // The size is taken as given (100, not 4x4x4 = 64), while the pitch stays 16 from 4 pixels
        // of the default 4-byte format.
        EXPECT_EQ(100, image->getImageSize());
        EXPECT_EQ(16, image->getBytesPerRow());
        // The image marks the buffer as not its own, so releasing the image must not free it.
        EXPECT_FALSE(image->getLocalImage());
        EXPECT_EQ(buffer.data(), image->getData());
    }
    // Released with the image: the buffer is the caller's and stays as it was.
    for (uint8_t b : buffer) ASSERT_EQ(0x5A, b);
}

TEST_F(ImageModelTest, AllocationOfAnUnknownSizeTakesNothing)
{
    kaSmartPointer<kaImage> image = makeImage();
    image->setWidth(4);
    image->setHeight(4);
    // An uninterpreted format with a negative size leaves allocateImageMemory nothing to derive:
    // it reports and returns without allocating.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_UNINTERPRETED);
    image->setImageSize(-5);
    kaReportCapture reports;
    kaAllocationCapture allocations;
    image->allocateImageMemory();
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_EQ(1, reports.countContaining("_imageSize (-5) is not zero"));
    EXPECT_EQ(0, allocations.count());

    // A format that cannot be guessed: reported; the derived parameters stay.
    image->setNumComponents(7);
    // With the default 4-byte format a 2x2 image allocates 2 x 2 x 4 = 16 bytes.
    kaSmartPointer<kaImage> other = makeImage();
    other->setWidth(2);
    other->setHeight(2);
    other->allocateImageMemory();
    EXPECT_EQ(16, other->getImageSize());
}

TEST_F(ImageModelTest, SetClutOnAFormatWithoutPaletteIsReportedButKept)
{
    kaSmartPointer<kaImage> image = makeImage();
    kaSmartPointer<kaClut> clut = makeClut();
    kaReportCapture reports;
    // The default format has no palette: setClut reports this but still stores the palette.
    image->setClut(clut);
    EXPECT_STREQ("image format (7) is not indexed", reports.getLastText());
    EXPECT_EQ(clut.getRaw(), image->getClut());
    // Two references: the test's pointer and the image's.
    EXPECT_EQ(2, clut->getRefCount());
    // X_8 is indexed, so clearing the palette here raises no report and gives back the image's
    // reference.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_X_8);
    reports.clear();
    image->setClut(nullptr);
    EXPECT_EQ(1, clut->getRefCount());
    EXPECT_EQ(0, reports.count());
}

TEST_F(ImageModelTest, ObjectFilesHoldTheDefaultOrderAndMemoryThePlatformOrder)
{
    const uint8_t rgba[] = {10, 20, 30, 40, 50, 60, 70, 80};
    kaSmartPointer<kaImage> image = makeImage();
    // load swaps the pixels into the Direct3D order: 10, 20, 30, 40 becomes 30, 20, 10, 40 in
    // memory.
    image->load(const_cast<uint8_t*>(rgba), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1);
    image->setName("picture.tga");
    ASSERT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());

    kaSmartPointer<kaImage> back = roundTrip(image);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isOfExactType(kaDx9Image::getClassMeta()));
    EXPECT_STREQ("picture.tga", back->getName());
    // The reader gets the Direct3D order back, with the same bytes as the writer's memory.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, back->getComponentOrder());
    EXPECT_EQ(0, std::memcmp(image->getData(), back->getData(), 8));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(back->getData()) % 128);
    // The writer's image is restored after the write.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
    // The first byte is 30 again after writing, so whatever order the file holds, the writer's
    // memory ends in the Direct3D order.
    EXPECT_EQ(30, image->getData()[0]);

    // Preserved order: the bytes travel as they are.
    image->setOrderPreservation(kImageOrderPreserved);
    kaSmartPointer<kaImage> preserved = roundTrip(image);
    EXPECT_EQ(0, std::memcmp(image->getData(), preserved->getData(), 8));
}

TEST_F(ImageModelTest, UnpaddedRowsOfOldFilesAreRestridedOnReading)
{
    kaSmartPointer<kaImage> image = makeImage();
    // Null data: sets the format and the 3x2 dimensions, giving the 12-byte pitch the reader pads
    // to.
    image->loadBuffer(nullptr, KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2);
    // Preserved order keeps the bytes unswapped, so the restride can be checked with plain values.
    image->setOrderPreservation(kImageOrderPreserved);
    // An image as older files hold it: rows of 9 bytes, one after the other.
    unsigned char* packed = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        18, 128, kaMemoryPoolImage_function(), 16, "Gfx", "test", __FILE__, __LINE__, 0));
    for (int i = 0; i < 18; ++i) packed[i] = static_cast<unsigned char>(i + 1);
    // The image takes the 18-byte pool block as its own, then pitch and size are forced to the
    // packed 9-byte rows.
    image->setData(packed, 18);
    image->setLocalImage(true);
    image->setBytesPerRow(9);
    image->setImageSize(18);

    kaSmartPointer<kaImage> back = roundTrip(image);
    ASSERT_TRUE(back);
    // The reader pads each 9-byte row to 12: 2 rows give 24 bytes.
    EXPECT_EQ(12, back->getBytesPerRow());
    EXPECT_EQ(24, back->getImageSize());
    EXPECT_TRUE(back->getLocalImage());
    // Row 0 holds 1..9 at offset 0 and row 1 holds 10..18 at offset 12; the 3 bytes between are
    // padding.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(i + 1, back->getData()[i]);
        EXPECT_EQ(i + 10, back->getData()[12 + i]);
    }

    // No pitch and no height: nothing to divide by, nothing to move.
    image->setBytesPerRow(-1);
    image->setHeight(0);
    kaReportCapture reports;
    kaSmartPointer<kaImage> empty = roundTrip(image);
    ASSERT_TRUE(empty);
    EXPECT_EQ(0, empty->getImageSize());
}

TEST_F(ImageModelTest, CopyIsDeepOrShallow)
{
    const uint8_t indices[] = {0, 1, 2, 3};
    kaSmartPointer<kaImage> source = makeImage();
    source->loadBuffer(const_cast<uint8_t*>(indices), KA_GFX_TEXTURE_FORMAT_X_8, 4, 1);
    kaSmartPointer<kaClut> clut = makeClut();
    // Four RGBA entries with no data given.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, nullptr);
    source->setClut(clut);

    kaSmartPointer<kaImage> deep = makeImage();
    // A deep copy has its own pixel buffer with the same indices, and its own palette with the
    // same entry count.
    EXPECT_TRUE(deep->copy(source, true));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_8, deep->getPixelFormat());
    EXPECT_NE(source->getData(), deep->getData());
    EXPECT_EQ(0, std::memcmp(indices, deep->getData(), 4));
    ASSERT_NE(nullptr, deep->getClut());
    EXPECT_NE(source->getClut(), deep->getClut());
    EXPECT_EQ(4, deep->getClut()->getNumEntries());

    kaSmartPointer<kaImage> shallow = makeImage();
    // A shallow copy takes the parameters (size 4) but neither the pixel pointer nor the palette.
    EXPECT_TRUE(shallow->copy(source, false));
    EXPECT_EQ(4, shallow->getImageSize());
    EXPECT_EQ(nullptr, shallow->getData());
    EXPECT_EQ(nullptr, shallow->getClut());
}

// Object copies (createCopy), deep or shallow, have pixels and palette entries of their own: released
// before the source they leave its pixels alone (a shallow copy freed the source's pixels with its own,
// and the source then freed them again). A borrowed pool block is copied and the copy owns the copy; a
// caller's buffer no pool gave out is shared and freed by neither.
TEST_F(ImageModelTest, ObjectCopiesOwnTheirPixels)
{
    const uint8_t rgba[] = {10, 20, 30, 40, 50, 60, 70, 80};
    kaSmartPointer<kaImage> source =
        makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, std::vector<uint8_t>(rgba, rgba + 8));
    kaSmartPointer<kaClut> clut = makeClut();
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, const_cast<uint8_t*>(rgba));
    uint8_t callerPixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kaSmartPointer<kaImage> borrowing = makeImage();
    borrowing->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    borrowing->setWidth(2);
    borrowing->setHeight(1);
    borrowing->setData(callerPixels, 8);
    // Baseline of live tracked blocks: each pass must come back to it once all three copies are
    // released.
    const long blocks = kaTestLiveTrackedBlocks();
    // Both kinds of copy; streaming deep into each check labels a failure with its pass.
    for (bool deep : {false, true}) {
        {
            kaSmartPointer<kaObject> copy;
            // adopt takes createCopy's reference without adding one, so leaving the scope releases
            // the copy.
            copy.adopt(source->createCopy(deep, nullptr));
            kaImage* image = kaImage::dynamicCast(copy.getRaw());
            ASSERT_NE(nullptr, image) << deep;
            EXPECT_NE(source->getData(), image->getData()) << deep;
            EXPECT_TRUE(image->getLocalImage()) << deep;
            EXPECT_EQ(0, std::memcmp(rgba, image->getData(), 8)) << deep;

            kaSmartPointer<kaObject> clutCopy;
            clutCopy.adopt(clut->createCopy(deep, nullptr));
            const kaClut* entries = kaClut::dynamicCast(clutCopy.getRaw());
            ASSERT_NE(nullptr, entries) << deep;
            // The palette copy has its own entry buffer as well.
            EXPECT_NE(static_cast<const kaClut*>(clut.getRaw())->getData(), entries->getData()) << deep;
            EXPECT_EQ(0, std::memcmp(rgba, entries->getData(), 8)) << deep;

            kaSmartPointer<kaObject> borrowed;
            borrowed.adopt(borrowing->createCopy(deep, nullptr));
            kaImage* shared = kaImage::dynamicCast(borrowed.getRaw());
            ASSERT_NE(nullptr, shared) << deep;
            // The caller's stack buffer is shared and not marked local, so neither image frees it.
            EXPECT_EQ(callerPixels, shared->getData()) << deep;
            EXPECT_FALSE(shared->getLocalImage()) << deep;
        }
        // After the copies are gone the source pixels and palette entries still hold the original
        // bytes.
        EXPECT_EQ(0, std::memcmp(rgba, source->getData(), 8)) << deep;
        EXPECT_EQ(0, std::memcmp(rgba, static_cast<const kaClut*>(clut.getRaw())->getData(), 8)) << deep;
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << deep;
    }
    // Pixels of a pool lent to an image: the copy owns the copy it took of them.
    void* lent = kaMemory::kaMallocTracked(8, 16, "Gfx");
    std::memcpy(lent, rgba, 8);
    borrowing->setData(lent, 8);
    {
        kaSmartPointer<kaObject> copy;
        copy.adopt(borrowing->createCopy(true, nullptr));
        kaImage* image = kaImage::dynamicCast(copy.getRaw());
        ASSERT_NE(nullptr, image);
        EXPECT_NE(lent, image->getData());
        EXPECT_TRUE(image->getLocalImage());
    }
    // The one extra live block is the lent block itself: the deep copy's own block was freed with
    // it.
    EXPECT_EQ(blocks + 1, kaTestLiveTrackedBlocks());
    // The image is pointed back at the stack buffer before the lent block is freed.
    borrowing->setData(callerPixels, 8);
    kaMemory::kaFreeTracked(lent, 16, "Gfx");
}

TEST_F(ImageModelTest, Convert2OfTheSameFormatCopiesAndSwapsToTheAskedOrder)
{
    const uint8_t rgba[] = {10, 20, 30, 40, 50, 60, 70, 80};
    kaSmartPointer<kaImage> source =
        makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, std::vector<uint8_t>(rgba, rgba + 8));
    kaSmartPointer<kaImage> target = makeImage();
    // Same format and order: a separate buffer with identical bytes.
    EXPECT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, target->getComponentOrder());
    EXPECT_NE(source->getData(), target->getData());
    EXPECT_EQ(0, std::memcmp(rgba, target->getData(), 8));

    EXPECT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DX, source));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, target->getComponentOrder());
    // The Direct3D order swaps the first and third byte of each pixel: 10, 20, 30, 40 becomes 30,
    // 20, 10, 40.
    const uint8_t dx[] = {30, 20, 10, 40, 70, 60, 50, 80};
    EXPECT_EQ(0, std::memcmp(dx, target->getData(), 8));

    // A source in another order is brought to the default order first; the source stays as it was.
    EXPECT_TRUE(source->convert2(KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_ORDER_DEFAULT, target));
    const uint8_t rgb[] = {10, 20, 30, 50, 60, 70};
    EXPECT_EQ(0, std::memcmp(rgb, source->getData(), 6));
    EXPECT_EQ(0, std::memcmp(dx, target->getData(), 8));

    // convert() asks for the platform order.
    EXPECT_TRUE(target->convert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, nullptr));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, target->getComponentOrder());
}

TEST_F(ImageModelTest, CanConvertAsksThePlatformTable)
{
    kaSmartPointer<kaImage> image = makeImage();
    image->loadBuffer(nullptr, KA_GFX_TEXTURE_FORMAT_X_8, 4, 4);
    kaSmartPointer<kaClut> clut = makeClut();
    // 17 palette entries: one more than a 4-bit index can address.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 17, nullptr);
    image->setClut(clut);
    EXPECT_TRUE(image->canConvert(KA_GFX_TEXTURE_FORMAT_X_8));
    EXPECT_TRUE(image->canConvert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32));
    // X_4 indices reach 16 entries, so 17 refuses it and a resize to 16 allows it.
    EXPECT_FALSE(image->canConvert(KA_GFX_TEXTURE_FORMAT_X_4));
    clut->resize(16);
    EXPECT_TRUE(image->canConvert(KA_GFX_TEXTURE_FORMAT_X_4));
    // No conversion from the indexed format to DXT5 is offered.
    EXPECT_FALSE(image->canConvert(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5));

    // An order value outside the known ones is reported but does not by itself refuse the
    // conversion.
    image->setComponentOrder(static_cast<KA_GFX_IMAGE_ORDER>(3));
    kaReportCapture reports;
    EXPECT_TRUE(image->canConvert(KA_GFX_TEXTURE_FORMAT_X_8));
    EXPECT_STREQ("_order (3)  is invalid", reports.getLastText());
}

TEST_F(ImageModelTest, PaletteIndexValidation)
{
    kaSmartPointer<kaClut> clut = makeClut();
    // Two entries, so only indices 0 and 1 are valid.
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, nullptr);

    // X_4 of width 3: two bytes a row, the low nibble of the second byte lies outside the image.
    kaSmartPointer<kaImage> nibbles = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 3, 2, {0x01, 0x1F, 0x10, 0x0F});
    nibbles->setClut(clut);
    EXPECT_TRUE(nibbles->validateIndicesForClut());
    // The first byte of the second row becomes 0x2F: its high nibble, 2, is the third pixel's
    // index and exceeds the two entries.
    nibbles->getData()[nibbles->getBytesPerRow() + 1] = 0x2F;
    EXPECT_FALSE(nibbles->validateIndicesForClut());

    kaSmartPointer<kaImage> bytes = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 3, 2, {0, 1, 1, 1, 0, 0});
    bytes->setClut(clut);
    EXPECT_TRUE(bytes->validateIndicesForClut());
    // Three one-byte indices a row leave byte 3 as padding, which the check skips.
    bytes->getData()[3] = 9; // padding: not an index
    EXPECT_TRUE(bytes->validateIndicesForClut());
    // Index 2 in the second row is out of range for two entries, and becomes valid once the
    // palette holds 256.
    bytes->getData()[bytes->getBytesPerRow() + 2] = 2;
    EXPECT_FALSE(bytes->validateIndicesForClut());
    clut->resize(256);
    EXPECT_TRUE(bytes->validateIndicesForClut());

    // L_8 has no palette, so any value passes.
    kaSmartPointer<kaImage> plain = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 2, 1, {200, 200});
    EXPECT_TRUE(plain->validateIndicesForClut());
}

TEST_F(ImageModelTest, GetPixelAddressesWholePixelsAndRefusesBadAccess)
{
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2, std::vector<uint8_t>(18, 1));
    // Pixel (2, 1) of RGB888 with 12-byte rows lies at 12 + 2 x 3 = 18.
    EXPECT_EQ(image->getData() + 12 + 6, image->getPixel(2, 1));
    kaSmartPointer<kaImage> floats = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_128F, 2, 2, std::vector<uint8_t>(64, 0));
    // 16 bytes a float pixel and 32-byte rows: pixel (1, 1) at 32 + 16.
    EXPECT_EQ(floats->getData() + 32 + 16, floats->getPixel(1, 1));
    kaSmartPointer<kaImage> half = makeFilled(KA_GFX_TEXTURE_FORMAT_R16F, 3, 1, std::vector<uint8_t>(6, 0));
    // Two bytes a half-float pixel: pixel (2, 0) at 4.
    EXPECT_EQ(half->getData() + 4, half->getPixel(2, 0));

    kaReportCapture reports;
    // x must be below the width; a negative x is refused too.
    EXPECT_EQ(nullptr, image->getPixel(3, 0));
    EXPECT_STREQ("kaImage::getPixel x(3) >= width(3) or y(0) >= height(2", reports.getLastText());
    EXPECT_EQ(nullptr, image->getPixel(-1, 0));
    // The pitch 8 disagrees with the estimate of 3 pixels x 3 bytes = 9, so every access is
    // refused.
    image->setBytesPerRow(8);
    EXPECT_EQ(nullptr, image->getPixel(0, 0));
    EXPECT_STREQ("bpr (8) not matching estimation (9)", reports.getLastText());
    // Packed formats such as 565 have no whole-byte pixels to address.
    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 2, 1, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(nullptr, packed->getPixel(0, 0));
    EXPECT_STREQ("getPixel works only if the image format (10) is an unpacked format", reports.getLastText());
}

TEST_F(ImageModelTest, AlphaScaling)
{
    // Four RGBA pixels with alphas 64, 127, 128 and 129.
    uint8_t pixels[] = {0, 0, 0, 64, 0, 0, 0, 127, 0, 0, 0, 128, 0, 0, 0, 129};
    kaReportCapture reports;
    // unScaleAlpha doubles each alpha: 64 to 128 and 127 to 254, while 128 gives 255; 129 is out
    // of range and raises the one report.
    kaImage::unScaleAlpha(pixels, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(128, pixels[3]);
    EXPECT_EQ(254, pixels[7]);
    EXPECT_EQ(255, pixels[11]);
    EXPECT_EQ(252, pixels[15]);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("alpha (81) not in range (0)", reports.getText(0));
    // A second pass over the unscaled values adds no report.
    kaImage::unScaleAlpha(pixels, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(1, reports.count());

    uint8_t opaque[] = {1, 2, 3, 255, 4, 5, 6, 1};
    // scaleAlpha takes 255 to 128 and leaves 1 as 1; unscaling brings 128 back to 255.
    kaImage::scaleAlpha(opaque, 2, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(128, opaque[3]);
    EXPECT_EQ(1, opaque[7]);
    kaImage::unScaleAlpha(opaque, 2, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    EXPECT_EQ(255, opaque[3]);
    // With 3-byte RGB pixels nothing is changed: byte 3 stays 255.
    kaImage::scaleAlpha(opaque, 2, KA_GFX_TEXTURE_FORMAT_RGB_888_24);
    EXPECT_EQ(255, opaque[3]);

    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, {9, 9, 9, 200});
    reports.clear();
    // An image in the Direct3D order is reported as not rgba, yet the call succeeds and halves the
    // alpha from 200 to 100.
    EXPECT_TRUE(image->scaleAlpha());
    EXPECT_STREQ("image order (100) is not rgba", reports.getLastText());
    EXPECT_EQ(100, image->getData()[3]);
    // L_8 has no alpha: success without a report.
    kaSmartPointer<kaImage> grey = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1, {9});
    reports.clear();
    EXPECT_TRUE(grey->scaleAlpha());
    EXPECT_EQ(0, reports.count());

    // An indexed image in the PSX2 order scales its palette instead: the call returns false but
    // the palette is marked as alpha-scaled.
    kaSmartPointer<kaImage> indexed = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 1, 1, {0});
    indexed->setComponentOrder(KA_GFX_IMAGE_ORDER_PSX2);
    kaSmartPointer<kaClut> clut = makeClut();
    clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 1, nullptr);
    indexed->setClut(clut);
    EXPECT_FALSE(indexed->scaleAlpha());
    EXPECT_TRUE(clut->getIsAlphaScaled());
}

TEST_F(ImageModelTest, DiffMarksBytesByTheirAbsoluteDifference)
{
    const std::vector<uint8_t> a = {0, 10, 200, 255, 7, 7, 7, 7};
    kaSmartPointer<kaImage> first = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, a);
    kaSmartPointer<kaImage> same = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, a);
    // Identical images give no differing byte, and diff overwrites the first image with its marks,
    // all zero here.
    EXPECT_EQ(0, first->diff(same, 0));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, first->getData()[i]);

    kaSmartPointer<kaImage> left = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, a);
    kaSmartPointer<kaImage> right = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, {200, 15, 0, 0, 7, 8, 7, 7});
    // 200 apart counts as 200 (not as a signed byte's 56).
    EXPECT_EQ(3, left->diff(right, 100));
    const uint8_t marks[] = {255, 0, 255, 255, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(marks, left->getData(), 8));
}

TEST_F(ImageModelTest, MiddleRowDump)
{
    // LA88, 2x2: the dump prints the second row (0xA, 0xB, 0xC, 0xD), one report per pixel in
    // lowercase hex, after a header and a newline.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_LA_88_16, 2, 2, {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD});
    image->setName("lum");
    kaReportCapture reports;
    image->describeMiddleRow();
    ASSERT_EQ(4, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(0));
    EXPECT_STREQ("describing middle row of image (lum) of format(3)", reports.getText(0));
    EXPECT_STREQ("\n", reports.getText(1));
    EXPECT_STREQ("\rL[a]A[b]", reports.getText(2));
    EXPECT_STREQ("\rL[c]A[d]", reports.getText(3));

    reports.clear();
    kaSmartPointer<kaImage> empty = makeImage();
    empty->describeMiddleRow();
    // An image without dimensions is reported instead of dumped.
    EXPECT_STREQ("_py(0) or _px(0) is zero", reports.getLastText());
    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 1, 1, {0, 0});
    // Packed formats are refused.
    packed->describeMiddleRow();
    EXPECT_STREQ("use this routine only for unpacked images", reports.getLastText());
}

TEST_F(ImageModelTest, RegisteringAnyImageClassFirstGivesDirect3DImagesAndTables)
{
    typedef void (*Register)();
    // Each pass starts the registration from a different class; whichever comes first, images come
    // out as kaDx9Image, the Direct3D image class also resolves to kaDx9Image, and the conversion
    // table is kaDxImageConvert, with no error reported.
    for (Register start : {&kaImage::arkRegister, &kaMemoryImage::arkRegister, &kaDxImage::arkRegister,
                           &kaDx9Image::arkRegister, &kaImageConvert::arkRegister}) {
        kaTestRegistryScope scope;
        kaReportCapture reports;
        start();
        kaSmartPointer<kaImage> image = makeImage();
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->isOfExactType(kaDx9Image::getClassMeta()));
        kaSmartPointer<kaDxImage> dx;
        // adopt keeps the reference from the tracked instantiation without adding another.
        dx.adopt(kaDxImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        ASSERT_TRUE(dx);
        EXPECT_TRUE(dx->isOfExactType(kaDx9Image::getClassMeta()));
        kaSmartPointer<kaImageConvert> table;
        table.adopt(kaImageConvert::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        ASSERT_TRUE(table);
        EXPECT_STREQ("kaDxImageConvert", table->getMeta()->getName());
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR)) << reports.getLastText();
    }
}
