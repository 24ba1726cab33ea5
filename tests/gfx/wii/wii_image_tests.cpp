// The Wii image, its conversion table and the Wii texture-asset classes; Wii images written to object
// files and read again in every format they can hold in the Wii order.
#include "common/GfxTestClasses.h"

#include "wii/kaWiiAssetTexture.h"
#include "wii/kaWiiImage.h"
#include "wii/kaWiiImageConvert.h"

#include <kaFuzzObjectFile.h>
#include <kaTestSupport.h>

#include <kaGfx/kaImageConverter.h>

#include <basken/kaMetaEnum.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class WiiImageTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        dravik_arkRegister();
    }

    static kaSmartPointer<kaWiiImage> makeImage(KA_GFX_TEXTURE_FORMAT format, int width, int height)
    {
        kaSmartPointer<kaWiiImage> image;
        image.adopt(kaWiiImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        image->setWidth(width);
        image->setHeight(height);
        image->setPixelFormat(format);
        image->allocateImageMemory();
        return image;
    }
};

// While alive, reading an object file makes Wii images of the images it holds, as a Wii build of the
// library does.
class ImagesReadAsWiiImages {
public:
    ImagesReadAsWiiImages() : _saved(kaImage::getClassMetaSafe()->getAbstractProxy())
    {
        kaImage::getClassMetaSafe()->setAbstractProxy(kaWiiImage::getClassMetaSafe());
    }
    ~ImagesReadAsWiiImages() { kaImage::getClassMetaSafe()->setAbstractProxy(_saved); }
    ImagesReadAsWiiImages(const ImagesReadAsWiiImages&) = delete;
    ImagesReadAsWiiImages& operator=(const ImagesReadAsWiiImages&) = delete;

private:
    kaMetaObject* _saved;
};

std::vector<uint8_t> imageFileOf(kaObject* image)
{
    kaObjectFileWriter writer;
    EXPECT_TRUE(writer.writeObjects(&image, 1));
    return std::vector<uint8_t>(writer.getData(), writer.getData() + writer.getSize());
}

kaSmartPointer<kaImage> imageReadFrom(const std::vector<uint8_t>& file)
{
    kaObject* read = nullptr;
    kaSmartPointer<kaImage> image;
    if (kaObjectFile::readBuffer(file.data(), file.size(), &read, 1) == 1) {
        image = kaImage::dynamicCast(read);
        kaObject::release(read);
    }
    return image;
}

std::vector<uint8_t> imageBytes(const kaImage* image)
{
    return std::vector<uint8_t>(image->getData(), image->getData() + image->getImageSize());
}

// The pixel bytes the file holds: the payload of the image record's pixel block after its presence,
// count and element size.
std::vector<uint8_t> filePixelBytes(const std::vector<uint8_t>& file)
{
    Fuzz::ObjectFileModel model;
    EXPECT_TRUE(Fuzz::ObjectFileModel::parse(file.data(), file.size(), model));
    for (const Fuzz::FileObject& object : model.objects) {
        if (model.strings[object.className] != "kaImage") continue;
        for (const Fuzz::FileField& field : object.fields) {
            if (model.strings[field.name].find("pImage") == std::string::npos || field.payload.size() < 12) continue;
            return std::vector<uint8_t>(field.payload.begin() + 12, field.payload.end());
        }
    }
    ADD_FAILURE() << "no pixel block in the file";
    return {};
}

TEST_F(WiiImageTest, TheClassesRegisterWithTheirParentsAndProxies)
{
    struct Case {
        kaMetaObject* meta;
        const char* name;
        kaMetaObject* parent;
        kaMetaObject* writeProxy;
    } cases[] = {
        {kaWiiImage::getClassMeta(), "kaWiiImage", kaMemoryImage::getClassMeta(), kaImage::getClassMeta()},
        {kaWiiImageConvert::getClassMeta(), "kaWiiImageConvert", kaImageConvert::getClassMeta(),
         kaImageConvert::getClassMeta()},
        {kaWiiAssetTexture::getClassMeta(), "kaWiiAssetTexture", kaAssetTexture::getClassMeta(), nullptr},
        {kaWiiTextureManager::getClassMeta(), "kaWiiTextureManager", kaTextureManager::getClassMeta(), nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.meta) << c.name;
        EXPECT_STREQ(c.name, c.meta->getName());
        EXPECT_EQ(c.parent, c.meta->getParent()) << c.name;
        if (c.writeProxy) {
            EXPECT_EQ(c.writeProxy, c.meta->getWriteProxy()) << c.name;
        }
    }
    // The abstract image still stands for the Direct3D 9 one.
    EXPECT_STREQ("kaDx9Image", kaImage::getClassMeta()->getAbstractProxy()->getName());
}

TEST_F(WiiImageTest, TheBlockSwapTableReversesTheTwoBitFields)
{
    const uint8_t* table = kaWiiImage::getBlockSwapTable();
    EXPECT_EQ(64, table[1]);
    EXPECT_EQ(16, table[4]);
    EXPECT_EQ(0x1B, table[0xE4]); // 11 10 01 00 -> 00 01 10 11
    EXPECT_EQ(0xFF, table[0xFF]);
}

TEST_F(WiiImageTest, DxtBlocksTakeTheWiiLayoutAndBack)
{
    kaSmartPointer<kaWiiImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    ASSERT_GE(image->getImageSize(), 32);
    for (int i = 0; i < 32; ++i) image->getData()[i] = static_cast<uint8_t>(0x10 + i);
    const std::vector<uint8_t> before(image->getData(), image->getData() + image->getImageSize());
    image->endianSwapDXT();
    // Unit 0: the two colours byte-swapped (10 11 12 13 -> 11 10 13 12), the index bytes reversed in
    // 2-bit fields (14 = 00 01 01 00 -> 00 01 01 00 = 14; 15 = 00 01 01 01 -> 01 01 01 00 = 54).
    const uint8_t unit0[8] = {0x11, 0x10, 0x13, 0x12, 0x14, 0x54, 0x94, 0xD4};
    EXPECT_EQ(0, std::memcmp(unit0, image->getData(), 8));
    // The fourth unit is swapped too.
    EXPECT_EQ(0x29, image->getData()[24]);
    EXPECT_EQ(0x28, image->getData()[25]);
    const kaWiiDDSHeader& header = image->getDDSHeader();
    EXPECT_EQ(124u, header.words[0]);
    EXPECT_EQ(0x81007u, header.words[1]);
    EXPECT_EQ(8u, header.words[2]);
    EXPECT_EQ(8u, header.words[3]);
    EXPECT_EQ(32u, header.words[4]);
    EXPECT_EQ(1u, header.words[6]);
    EXPECT_EQ(32u, header.words[18]);
    EXPECT_EQ(4u, header.words[19]);
    EXPECT_EQ(0, std::memcmp(&header.words[20], "DXT1", 4));
    EXPECT_TRUE(image->isCompressed());
    // The step is its own inverse.
    image->endianSwapDXT();
    EXPECT_EQ(before, std::vector<uint8_t>(image->getData(), image->getData() + image->getImageSize()));
}

TEST_F(WiiImageTest, LuminanceAndAlphaBecomePaletteIndicesAsTheyAre)
{
    kaSmartPointer<kaWiiImage> source = makeImage(KA_GFX_TEXTURE_FORMAT_A_8, 8, 4);
    for (int i = 0; i < source->getImageSize(); ++i) source->getData()[i] = static_cast<uint8_t>(3 * i + 1);
    kaSmartPointer<kaWiiImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1);
    ASSERT_TRUE(image->platformConvert(KA_GFX_TEXTURE_FORMAT_X_8, source));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_8, image->getPixelFormat());
    EXPECT_EQ(8u, image->getBitsIndex());
    EXPECT_EQ(0u, image->getBitsAlpha());
    ASSERT_EQ(source->getImageSize(), image->getImageSize());
    EXPECT_EQ(0, std::memcmp(source->getData(), image->getData(), static_cast<size_t>(image->getImageSize())));

    // An image holding its own pixels converts in place.
    kaSmartPointer<kaWiiImage> luminance = makeImage(KA_GFX_TEXTURE_FORMAT_L_8, 8, 4);
    luminance->getData()[5] = 0xA5;
    ASSERT_TRUE(luminance->platformConvert(KA_GFX_TEXTURE_FORMAT_X_8, luminance));
    EXPECT_EQ(0xA5, luminance->getData()[5]);
    EXPECT_EQ(0u, luminance->getBitsLuminance());

    // Everything else is left to the generic conversion.
    kaSmartPointer<kaWiiImage> wide = makeImage(KA_GFX_TEXTURE_FORMAT_LA_88_16, 8, 4);
    EXPECT_FALSE(image->platformConvert(KA_GFX_TEXTURE_FORMAT_X_8, wide));
    EXPECT_FALSE(image->platformConvert(KA_GFX_TEXTURE_FORMAT_X_4, source));
}

TEST_F(WiiImageTest, TheConversionTableOnlyPacksPaletteIndices)
{
    kaSmartPointer<kaWiiImageConvert> table;
    table.adopt(kaWiiImageConvert::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    EXPECT_EQ(&kaImageConvert::pal_4_To_pal_8,
              table->getPackingFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_TEXTURE_FORMAT_X_4, true));
    EXPECT_EQ(&kaImageConvert::pal_8_To_pal_4,
              table->getPackingFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_TEXTURE_FORMAT_X_4, false));
    EXPECT_EQ(nullptr, table->getPackingFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_TEXTURE_FORMAT_LA_44_8, true));
    for (KA_GFX_TEXTURE_FORMAT to :
         {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_X_8}) {
        EXPECT_EQ(
            nullptr,
            table->getConversionFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_TEXTURE_FORMAT_RGB_888_24, to, 8, 8));
    }
}

// Every format a Wii image can be put in the Wii order (those the library has a converter for): a file of
// default-order pixels read as a Wii image, written twice and read back. The write turns the pixels back
// into the default order and the image into the Wii order after it, so nothing the image holds changes,
// the file holds what was read, and the image read back is the one written. DXT blocks keep the Wii
// layout the read gave them, so their file holds the blocks read in that layout, and the write leaves them
// alone; a read runs the layout step on every block, so an image read back from such a file is compared
// by its channel order only (the file's and the swap's).
TEST_F(WiiImageTest, AWrittenWiiImageKeepsItsPixelsInEveryFormat)
{
    struct Row {
        KA_GFX_TEXTURE_FORMAT format;
        bool dxtBlocks;
    };
    const Row rows[] = {
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, false},
        {KA_GFX_TEXTURE_FORMAT_L_8, false},
        {KA_GFX_TEXTURE_FORMAT_A_8, false},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, false},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, false},
        {KA_GFX_TEXTURE_FORMAT_X_8, false},
        {KA_GFX_TEXTURE_FORMAT_X_4, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_128F, false},
        {KA_GFX_TEXTURE_FORMAT_DXN, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, true},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, true},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, true},
    };
    ImagesReadAsWiiImages wiiImages;
    kaImageConverterHelper* helper = kaImage::getImageConverterHelper();
    ASSERT_NE(nullptr, helper);
    for (const Row& row : rows) {
        const char* name = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(row.format);
        SCOPED_TRACE(name ? name : "?");
        kaReportCapture reports;
        // The file read: 8 x 8 pixels of varied bytes in the default order.
        kaSmartPointer<kaImage> source;
        source.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        source->setWidth(8);
        source->setHeight(8);
        source->setPixelFormat(row.format);
        source->allocateImageMemory();
        source->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
        ASSERT_GT(source->getImageSize(), 0);
        uint32_t seed = 0x2545F491u + static_cast<uint32_t>(row.format);
        for (int i = 0; i < source->getImageSize(); ++i) {
            seed = seed * 1103515245u + 12345u;
            source->getData()[i] = static_cast<uint8_t>(seed >> 16);
        }
        const std::vector<uint8_t> stored = imageBytes(source);
        // What a write of the image read gives back to the file: the pixels read, DXT blocks in the Wii layout.
        kaSmartPointer<kaWiiImage> expected = makeImage(row.format, 8, 8);
        ASSERT_EQ(stored.size(), static_cast<size_t>(expected->getImageSize()));
        std::memcpy(expected->getData(), stored.data(), stored.size());
        if (row.dxtBlocks) expected->endianSwapDXT();
        const std::vector<uint8_t> written = imageBytes(expected);

        kaSmartPointer<kaImage> image = imageReadFrom(imageFileOf(source));
        ASSERT_TRUE(image && image->isOfExactType(kaWiiImage::getClassMeta()));
        ASSERT_EQ(KA_GFX_IMAGE_ORDER_GAMECUBE, image->getComponentOrder());
        const std::vector<uint8_t> concrete = imageBytes(image);

        // The channel swap out of the Wii order and into it again.
        helper->swapComponents(KA_GFX_IMAGE_ORDER_GAMECUBE, image);
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, image->getComponentOrder());
        EXPECT_EQ(written, imageBytes(image));
        helper->swapComponents(KA_GFX_IMAGE_ORDER_GAMECUBE, image);
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_GAMECUBE, image->getComponentOrder());
        EXPECT_EQ(concrete, imageBytes(image));

        const std::vector<uint8_t> file = imageFileOf(image);
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_GAMECUBE, image->getComponentOrder());
        EXPECT_EQ(written, filePixelBytes(file));
        kaSmartPointer<kaImage> back = imageReadFrom(file);
        ASSERT_TRUE(back && back->isOfExactType(kaWiiImage::getClassMeta()));
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_GAMECUBE, back->getComponentOrder());
        EXPECT_EQ(concrete, imageBytes(image)) << "the write changed the image";
        EXPECT_EQ(file, imageFileOf(image)) << "a second write gave another file";
        if (!row.dxtBlocks) {
            EXPECT_EQ(concrete, imageBytes(back)) << "the image read back differs";
        }
        EXPECT_EQ(0, reports.count()) << reports.getLastText();
    }
}

} // namespace
