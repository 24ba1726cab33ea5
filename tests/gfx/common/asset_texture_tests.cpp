// Asset textures and the texture manager base.
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include "win32DX9/kaDx9AssetTexture.h"
#include "win32DX9/kaDx9TextureManager.h"

#include <kaGfx/kaAssetTexture.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaTextureManager.h>

#include <basken/kaMetaObject.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class AssetTextureTest : public GfxTest {};

// Reaches the manager's protected operations.
struct ManagerAccess : kaTextureManager {
    using kaTextureManager::allocateDefaultCatchAllPlaceholderResources;
    using kaTextureManager::instantiateDefaultImage;
};

kaSmartPointer<kaTextureManager> makeManager()
{
    kaSmartPointer<kaTextureManager> manager;
    manager.adopt(kaTextureManager::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    return manager;
}

} // namespace

TEST_F(AssetTextureTest, NewAssetTextureIsADirect3D9OneAtTheDefaults)
{
    // Asking the abstract asset texture class for an instance yields the Direct3D 9 subclass.
    kaSmartPointer<kaAssetTexture> texture;
    texture.adopt(kaAssetTexture::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    ASSERT_NE(nullptr, texture.getRaw());
    EXPECT_EQ(kaDx9AssetTexture::getClassMeta(), texture->getMeta());
    EXPECT_TRUE(kaAssetTexture::getClassMeta()->isAbstract());
    EXPECT_EQ(0, texture->getWidth());
    EXPECT_EQ(0, texture->getHeight());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, texture->getFormat());
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_NOT_DEFINED, texture->getState());
    EXPECT_EQ(KA_GFX_TEXTURE_SOURCE_IMAGE, texture->getSource());
    EXPECT_EQ(KA_GFX_TEXTURE_MODE_NONE, texture->getMode());
    EXPECT_EQ(KA_GFX_TEXTURE_FILTER_LINEAR, texture->getMinificationFilter());
    EXPECT_EQ(KA_GFX_TEXTURE_FILTER_LINEAR, texture->getMagnificationFilter());
    EXPECT_EQ(KA_GFX_TEXTURE_WRAP_REPEAT, texture->getWrapU());
    EXPECT_EQ(KA_GFX_TEXTURE_WRAP_REPEAT, texture->getWrapV());
    EXPECT_EQ(0, texture->getRedBits() + texture->getGreenBits() + texture->getBlueBits() + texture->getAlphaBits());
    // The asset texture type adds 14 meta fields to those of kaAsset.
    EXPECT_EQ(14, kaAssetTexture::getClassMeta()->getMetaFieldCount() - kaAsset::getClassMeta()->getMetaFieldCount());
}

// toUnsignedShort keeps the low 16 bits, so 70000 - 65536 = 4464 and -1 becomes 65535. Each value
// that does not fit posts one check failure, and the signed and unsigned overloads each have their
// own check.
TEST_F(AssetTextureTest, SizesKeepTheLowSixteenBitsAndReportWhatDoesNotFit)
{
    kaReportCapture reports;
    EXPECT_EQ(640, kaAssetTexture::toUnsignedShort(640));
    EXPECT_EQ(65535, kaAssetTexture::toUnsignedShort(65535u));
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(4464, kaAssetTexture::toUnsignedShort(70000));
    EXPECT_STREQ("In file kaAssetTexture.kao on line 25 the condition "
                 "'static_cast<kaInt>((static_cast<kaUnsignedShort>(anInt))) == anInt' failed.",
                 reports.getText(0));
    EXPECT_EQ(4464, kaAssetTexture::toUnsignedShort(70000u));
    EXPECT_STREQ("In file kaAssetTexture.kao on line 31 the condition "
                 "'static_cast<kaUnsignedInt>((static_cast<kaUnsignedShort>(anInt))) == anInt' failed.",
                 reports.getText(1));
    EXPECT_EQ(65535, kaAssetTexture::toUnsignedShort(-1));
    EXPECT_EQ(3, reports.count());
}

TEST_F(AssetTextureTest, ManagerIsTheDirect3D9OneBoundToTheCurrentContextWhileActive)
{
    kaSmartPointer<kaTextureManager> manager = makeManager();
    ASSERT_NE(nullptr, manager.getRaw());
    EXPECT_EQ(kaDx9TextureManager::getClassMeta(), manager->getMeta());
    EXPECT_EQ(nullptr, manager->getVisualContext());
    // The manager's visual context field holds no reference count.
    EXPECT_FALSE(kaTextureManager::getk_visualContext()->isRefCounted());

    kaSmartPointer<kaGfxTestVisualContext> context;
    context.adopt(kaGfxTestVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // A context that exists when the manager is activated becomes the manager's context, and
    // deactivating clears it again.
    EXPECT_TRUE(manager->activate());
    EXPECT_EQ(context.getRaw(), manager->getVisualContext());
    EXPECT_TRUE(manager->isActive());
    EXPECT_TRUE(manager->deactivate());
    EXPECT_EQ(nullptr, manager->getVisualContext());
    EXPECT_FALSE(manager->isActive());
    manager->setVisualContext(context);
    EXPECT_EQ(context.getRaw(), manager->getVisualContext());
    manager->setVisualContext(nullptr);
}

TEST_F(AssetTextureTest, DefaultImagesHoldTheColourWordInEveryPixel)
{
    kaSmartPointer<kaTextureManager> manager = makeManager();
    kaTextureManager* access = manager.getRaw();
    // Each member pointer is applied to the base object with ->*. The image it returns already
    // carries one reference, held here by the smart pointer.
    kaSmartPointer<kaImage> single = (access->*(&ManagerAccess::instantiateDefaultImage))(1, 1, 0xFFFFFFFFu);
    ASSERT_NE(nullptr, single.getRaw());
    EXPECT_EQ(1, single->getRefCount());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, single->getPixelFormat());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, single->getComponentOrder());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_IMAGEOBJECT), single->getMemoryPool());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(255, single->getData()[i]) << i;

    // The colour word 0xFF0000FF fills every pixel with the bytes 255, 0, 0, 255, so a 2 by 2
    // image has 16 bytes.
    kaSmartPointer<kaImage> square = (access->*(&ManagerAccess::instantiateDefaultImage))(2, 2, 0xFF0000FFu);
    ASSERT_EQ(2, square->getWidth());
    const unsigned char pixel[4] = {255, 0, 0, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixel[i % 4], square->getData()[i]) << i;

    kaReportCapture reports;
    (access->*(&ManagerAccess::allocateDefaultCatchAllPlaceholderResources))(nullptr);
    EXPECT_EQ(1, reports.countContaining("Failed to create native default catchall placeholder."));
}
