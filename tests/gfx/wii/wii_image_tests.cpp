// The Wii image, its conversion table and the Wii texture-asset classes.
#include "common/GfxTestClasses.h"

#include "wii/kaWiiAssetTexture.h"
#include "wii/kaWiiImage.h"
#include "wii/kaWiiImageConvert.h"

#include <kaTestSupport.h>

#include <basken/kaMetaObject.h>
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

} // namespace
