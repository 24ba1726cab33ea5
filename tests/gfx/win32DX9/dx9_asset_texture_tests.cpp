// Asset textures on a real device: the texture manager's 1 x 1 placeholder and the release of an
// asset's Direct3D resources, textures made from image lists (levels, sizes, video-memory estimate), a
// palette bundle with its mip levels handed to the native texture creation, and the out-of-memory
// path that asks for native memory and lets a later load succeed.
#include "win32DX/Dx9ContextFixture.h"

#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "dxCommon/kaDxCommonTextureLoaderImage.h"
#include "dxCommon/kaDxCommonTextureLoaderTxb.h"
#include "dxCommon/kaDxTextureHelper.h"
#include "win32DX9/kaDx9AssetTexture.h"
#include "win32DX9/kaDx9TextureManager.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <basken/kaAsset.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemoryFile.h>

#include <kaGfx/kaTextureLoaderTxb.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

typedef kaDxCommonAssetLoaderHelper Helper;

struct ManagerAccess : kaDx9TextureManager {
    using kaDx9TextureManager::allocateDefaultCatchAllPlaceholderResources;
    using kaDx9TextureManager::deallocateResources;
};

kaSmartPointer<kaImage> solidImage(int width, int height, DWORD color)
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    image->setWidth(width);
    image->setHeight(height);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->allocateImageMemory();
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) std::memcpy(image->getData() + y * image->getBytesPerRow() + 4 * x, &color, 4);
    }
    return image;
}

kaSmartPointer<kaImageList> listOf(const std::vector<kaSmartPointer<kaImage>>& images)
{
    kaSmartPointer<kaImageList> list;
    list.adopt(kaImageList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    for (const kaSmartPointer<kaImage>& image : images) list->append(image);
    return list;
}

kaSmartPointer<kaDx9AssetTexture> newAsset(const char* fileName)
{
    kaSmartPointer<kaDx9AssetTexture> asset;
    asset.adopt(static_cast<kaDx9AssetTexture*>(
        kaAssetTexture::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
    asset->setFileName(fileName);
    return asset;
}

// The first pixel of a level of the asset's 2-D texture.
DWORD firstPixel(kaDx9AssetTexture* asset, unsigned int level)
{
    D3DLOCKED_RECT rect;
    if (!asset->getDxTexture() || FAILED(asset->getDxTexture()->LockRect(level, &rect, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    DWORD p;
    std::memcpy(&p, rect.pBits, 4);
    asset->getDxTexture()->UnlockRect(level);
    return p;
}

// A bundle of 4 x 4 palette indices with one mip level; the palette maps index i to red i, green 0x40,
// blue 255 - i.
std::vector<uint8_t> paletteBundle()
{
    std::vector<uint8_t> bytes;
    auto put32 = [&bytes](unsigned int v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(0x54584220u);
    put32(0);
    put32(KA_GFX_TEXTURE_FORMAT_X_8);
    put32(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    put32(KA_GFX_TEXTURE_USAGE_DEFAULT);
    put32(4 | (4 << 16));
    put32(2);
    bytes.resize(32, 0);
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {static_cast<uint8_t>(i), 0x40, static_cast<uint8_t>(255 - i), 0xFF};
        bytes.insert(bytes.end(), entry, entry + 4);
    }
    for (int i = 0; i < 16; ++i) bytes.push_back(7);
    for (int i = 0; i < 4; ++i) bytes.push_back(200); // 2 x 2, rows padded to 4 bytes
    for (int i = 0; i < 4; ++i) bytes.push_back(0);
    return bytes;
}

class Dx9AssetTextureTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        dravik_arkRegister(); // the image converters of the uploads
        ASSERT_TRUE(opens());
    }
    long long allocated() { return kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED); }
};

} // namespace

// A new asset starts with default usage, no palette (-1), unknown formats and no valid texture,
// and the loader helper reports this fixture's context as its visual context.
TEST_F(Dx9AssetTextureTest, NewAssetTexturesAndTheirValidity)
{
    kaSmartPointer<kaDx9AssetTexture> asset = newAsset("a.png");
    EXPECT_EQ(KA_GFX_TEXTURE_USAGE_DEFAULT, asset->getType());
    EXPECT_EQ(-1, asset->getPaletteId());
    EXPECT_EQ(D3DFMT_UNKNOWN, asset->getDxFormat());
    EXPECT_EQ(D3DFMT_UNKNOWN, asset->getD3dFormatOfInputIfKnown());
    EXPECT_FALSE(asset->dxTextureIsValid());
    EXPECT_EQ(context(), Helper::getVisualContext());

    // A cube map with only a 2-D texture, and the usages that are never created, are not valid.
    ASSERT_EQ(Helper::kSuccess, Helper::createNativeTextureFromImage(asset, listOf({solidImage(4, 4, 0xFF112233)})));
    // After one 4 x 4 image the default usage is valid; each other usage checked below then
    // reports invalid although the same 2-D texture is still held.
    EXPECT_TRUE(asset->dxTextureIsValid());
    for (KA_GFX_TEXTURE_USAGE usage :
         {KA_GFX_TEXTURE_USAGE_CUBEMAP, KA_GFX_TEXTURE_USAGE_ARRAY, KA_GFX_TEXTURE_USAGE_VOLUME}) {
        asset->setType(usage);
        EXPECT_FALSE(asset->dxTextureIsValid()) << usage;
    }
    // The default usage is restored so the reset below runs on a valid 2-D asset.
    asset->setType(KA_GFX_TEXTURE_USAGE_DEFAULT);
    // Resetting the fields forgets only the formats.
    asset->setNumMipMaps(3);
    asset->userResetFields(false);
    EXPECT_EQ(D3DFMT_UNKNOWN, asset->getDxFormat());
    EXPECT_EQ(3u, asset->getNumMipMaps());
    // The image count of 1 from the earlier upload also survives the reset.
    EXPECT_EQ(1u, asset->getNumImages());
}

// The placeholder is made and released through the manager's protected members, reached with
// ManagerAccess.
TEST_F(Dx9AssetTextureTest, PlaceholderAndReleaseOfTheResources)
{
    kaSmartPointer<kaTextureManager> manager;
    manager.adopt(kaTextureManager::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    // The factory has to yield a Direct3D 9 manager, since the static_cast to ManagerAccess below
    // relies on that dynamic type; ManagerAccess adds no data, only using-declarations.
    ASSERT_NE(nullptr, kaDx9TextureManager::dynamicCast(manager.getRaw()));
    manager->setVisualContext(context());
    ManagerAccess* access = static_cast<ManagerAccess*>(static_cast<kaTextureManager*>(manager.getRaw()));

    // Allocation statistics are global to the context, so each check compares against this
    // snapshot rather than an absolute value.
    const long long before = allocated();
    kaSmartPointer<kaDx9AssetTexture> asset = newAsset("missing.png");
    asset->getLogicalNameUsageList();
    (access->*(&ManagerAccess::allocateDefaultCatchAllPlaceholderResources))(asset);
    ASSERT_NE(nullptr, asset->getDxTexture());
    EXPECT_EQ(1, asset->getWidth());
    EXPECT_EQ(1, asset->getHeight());
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_LOADED, asset->getState());
    EXPECT_EQ(1u, asset->getDxTexture()->GetLevelCount());
    // The placeholder pixel is opaque white, read back from level 0.
    EXPECT_EQ(0xFFFFFFFFu, firstPixel(asset, 0));
    // The statistic grows by exactly the video memory recorded on the asset.
    EXPECT_EQ(before + asset->getVideoMemorySize(), allocated());

    // Releasing: the texture goes, its memory is taken off, the state goes back to released.
    asset->setPaletteId(-1);
    (access->*(&ManagerAccess::deallocateResources))(asset);
    EXPECT_EQ(nullptr, asset->getDxTexture());
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_RELEASED, asset->getState());
    EXPECT_EQ(before, allocated());
    // Again without a texture: only the state changes; a buffer source goes back to not bound.
    asset->setSource(KA_GFX_TEXTURE_SOURCE_BUFFER);
    (access->*(&ManagerAccess::deallocateResources))(asset);
    // With no texture left, the statistic stays at the snapshot and only the state moves, here to
    // not bound because the source is a buffer.
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_NOT_BOUND, asset->getState());
    EXPECT_EQ(before, allocated());
}

TEST_F(Dx9AssetTextureTest, ImageListsBecomeTexturesOfTheirLevels)
{
    // Nine images from 256 x 256 down to 1 x 1: nine levels, each uploaded from its image.
    std::vector<kaSmartPointer<kaImage>> images;
    // Each level halves the side, 256, 128 down to 1, and stores its level number in the low byte
    // so every level's first pixel is distinct.
    for (int level = 0; level < 9; ++level)
        images.push_back(solidImage(256 >> level, 256 >> level, 0xFF000000u | level));
    kaSmartPointer<kaDx9AssetTexture> asset = newAsset("levels.txb");
    const long long before = allocated();
    ASSERT_EQ(Helper::kSuccess, Helper::createNativeTextureFromImage(asset, listOf(images)));
    EXPECT_EQ(1u, asset->getNumImages());
    // Nine images give one base level plus eight mip maps.
    EXPECT_EQ(8u, asset->getNumMipMaps());
    ASSERT_NE(nullptr, asset->getDxTexture());
    EXPECT_EQ(9u, asset->getDxTexture()->GetLevelCount());
    EXPECT_EQ(D3DFMT_A8R8G8B8, asset->getDxFormat());
    // Each level's first pixel matches its own image, showing the levels were not resampled from
    // level 0.
    for (unsigned int level = 0; level < 9; ++level) EXPECT_EQ(0xFF000000u | level, firstPixel(asset, level)) << level;
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_LOADED, asset->getState());
    EXPECT_EQ(static_cast<int>(Helper::estimateTextureVideoMemorySize(asset)), asset->getVideoMemorySize());
    EXPECT_EQ(before + asset->getVideoMemorySize(), allocated());
    // The asset size comes from the first image's native-size estimate, which exceeds the raw 256
    // x 256 x 4 = 262144 bytes.
    EXPECT_EQ(Helper::estimateImageNativeDataSize(images[0]), asset->getAssetSize());
    EXPECT_GT(asset->getAssetSize(), 256u * 256u * 4u);

    // The estimate: level 0, then a sixteenth of the term before per mip level.
    kaSmartPointer<kaDx9AssetTexture> sized = newAsset("sized");
    sized->setWidth(256);
    sized->setHeight(256);
    sized->setFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    sized->setNumMipMaps(2);
    // 256 x 256 x 4 = 262144 for level 0, 262144 / 16 = 16384 for mip 1, 16384 / 16 = 1024 for mip
    // 2.
    EXPECT_EQ(262144u + 16384u + 1024u, Helper::estimateTextureVideoMemorySize(sized));
    sized->setType(KA_GFX_TEXTURE_USAGE_CUBEMAP);
    // A cube map counts the same three terms once per face, six times.
    EXPECT_EQ(6u * (262144u + 16384u + 1024u), Helper::estimateTextureVideoMemorySize(sized));

    // Forced square before the device's requirements are checked.
    context()->getTextureHelper()->setForceSquareTextures(true);
    kaSmartPointer<kaDx9AssetTexture> square = newAsset("square");
    kaReportCapture reports;
    ASSERT_EQ(Helper::kSuccess,
              Helper::createNativeTextureFromImage(square, listOf({solidImage(100, 60, 0xFF00FF00)})));
    EXPECT_EQ(100, square->getWidth());
    EXPECT_EQ(100, square->getHeight());
    // The 100 x 60 image is stretched to its larger side, 100 x 100, and the change is reported
    // once.
    EXPECT_EQ(1, reports.countContaining("Forcing texture with dimensions 100x60 to be square."));
    // Assets still holding textures give them back when they go.
    asset = nullptr;
    square = nullptr;
    // Both assets were made after the snapshot, so dropping both brings the statistic back to it.
    EXPECT_EQ(before, allocated());
}

TEST_F(Dx9AssetTextureTest, APaletteBundleWithItsLevelsAndItsUsage)
{
    const std::vector<uint8_t> bytes = paletteBundle();
    kaSmartPointer<kaImageList> images;
    KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_INVALID;
    // readTxb fills both the image list and the usage from the bundle bytes.
    ASSERT_TRUE(kaDxCommonTextureLoaderTxb::readTxb(bytes.data(), bytes.size(), "p.txb", images, usage));
    ASSERT_EQ(2, images->getCount());

    kaSmartPointer<kaDx9AssetTexture> asset = newAsset("p.txb");
    asset->setType(KA_GFX_TEXTURE_USAGE_CUBEMAP); // the bundle's usage replaces it
    kaSmartPointer<kaAssetRequest> request;
    request.adopt(kaAssetRequest::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    // A nonzero request size is preset so the test shows a successful creation resets it to 0.
    request->setNativeMemorySize(12345);
    EXPECT_EQ(kaAssetRequest::kFinished,
              kaDxCommonTextureLoaderImage::createNativeTexture(asset, request, images, usage));
    EXPECT_EQ(0u, request->getNativeMemorySize());
    EXPECT_EQ(KA_GFX_TEXTURE_USAGE_DEFAULT, asset->getType());
    // Two images give one mip map beyond the base level, and two texture levels.
    EXPECT_EQ(1u, asset->getNumMipMaps());
    ASSERT_NE(nullptr, asset->getDxTexture());
    EXPECT_EQ(2u, asset->getDxTexture()->GetLevelCount());
    // The device's format choice decides the branch: palette textures keep the palette, otherwise
    // the indices are expanded.
    if (asset->getDxFormat() == D3DFMT_P8) {
        EXPECT_GT(asset->getPaletteId(), 0);
        EXPECT_EQ(256, asset->getPaletteEntryCount());
        // Entry 7 has red 7, as paletteBundle fills entry i with red i.
        EXPECT_EQ(7, asset->getPalette()[7].peRed);
    } else {
        // Without palette textures the indices become their colours.
        EXPECT_EQ(D3DFMT_A8R8G8B8, asset->getDxFormat());
        // Index 7 expands to red 07, green 40 and blue 255 - 7 = F8, giving 0xFF0740F8 in
        // A8R8G8B8.
        EXPECT_EQ(0xFF0740F8u, firstPixel(asset, 0));
        // The second level's first index is 200: red C8, green 40, blue 255 - 200 = 55 = 0x37.
        EXPECT_EQ(0xFFC84037u, firstPixel(asset, 1));
    }
}

TEST_F(Dx9AssetTextureTest, OutOfVideoMemoryAsksForNativeMemoryAndALaterLoadSucceeds)
{
    // Both images share one colour so the later check on level 1 does not depend on which image
    // feeds which level.
    std::vector<kaSmartPointer<kaImage>> images = {solidImage(8, 8, 0xFF445566), solidImage(4, 4, 0xFF445566)};
    kaSmartPointer<kaImageList> list = listOf(images);
    kaSmartPointer<kaDx9AssetTexture> asset = newAsset("big.txb");
    kaSmartPointer<kaAssetRequest> request;
    request.adopt(kaAssetRequest::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));

    // The seam makes every CreateTexture call fail with out-of-video-memory until it is cleared.
    seam().inject("IDirect3DDevice9::CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    {
        // The capture keeps the expected failure reports of the loader out of the test output.
        kaReportCapture reports;
        EXPECT_EQ(
            kaAssetRequest::kOutOfMemory,
            kaDxCommonTextureLoaderImage::createNativeTexture(asset, request, list, KA_GFX_TEXTURE_USAGE_DEFAULT));
    }
    // Every image of the list is counted.
    EXPECT_EQ(static_cast<size_t>(Helper::estimateImageNativeDataSize(images[0]) +
                                  Helper::estimateImageNativeDataSize(images[1])),
              request->getNativeMemorySize());
    // On this failure the asset is left released and holds no texture.
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_RELEASED, asset->getState());
    EXPECT_EQ(nullptr, asset->getDxTexture());

    // Clearing the seam before the retry lets CreateTexture reach the device again.
    seam().clear("IDirect3DDevice9::CreateTexture");
    TextureFormat description;
    computeTextureFormatFromPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &description);
    // The retry goes straight to loadTexture with a format description derived from the images'
    // pixel format, on the same asset and list.
    EXPECT_EQ(Helper::kSuccess, Helper::loadTexture(asset, list, description));
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_LOADED, asset->getState());
    EXPECT_EQ(0xFF445566u, firstPixel(asset, 1));
}

TEST_F(Dx9AssetTextureTest, TheManagerLoadsABundleFromAFileIntoATexture)
{
    const std::vector<uint8_t> bytes = paletteBundle();
    // The memory scheduler's archive lets the bundle be served as a file without touching the
    // disk.
    kaMemoryArchive* archive =
        static_cast<kaMemoryArchive*>(kaFileContext::getInstance()->getScheduler("memory")->getArchive());
    archive->setFile("scene/p.txb", bytes.data(), bytes.size());
    // The context is made current before the manager is made, as the manager below is never given
    // a context explicitly.
    context()->makeCurrent();
    kaSmartPointer<kaTextureManager> manager;
    manager.adopt(kaTextureManager::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    kaSmartPointer<kaTextureLoader> loader;
    loader.adopt(kaTextureLoaderTxb::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    // The loader is registered for the txb extension, matching the path loaded below.
    ASSERT_TRUE(manager->registerLoader(loader, "txb"));
    manager->activate();
    kaAsset* asset = manager->load("palette", "scene/p.txb", "memory");
    ASSERT_NE(nullptr, asset);
    // After update the asset is expected to be fully loaded, as the assertions below require.
    manager->update();
    kaDx9AssetTexture* texture = kaDx9AssetTexture::dynamicCast(asset);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(KA_ASSET_STATE_LOADED, asset->getAssetState());
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_LOADED, texture->getState());
    ASSERT_NE(nullptr, texture->getDxTexture());
    EXPECT_EQ(2u, texture->getDxTexture()->GetLevelCount());
    // The width is the bundle's 4 x 4 base level.
    EXPECT_EQ(4, texture->getWidth());
    manager->deactivate();
    // The file is removed so later tests do not find it in the shared archive.
    archive->removeFile("scene/p.txb");
}

TEST_F(Dx9AssetTextureTest, ReleasingAnAssetRefreshesTheStagesThatShowIt)
{
    // The context is reopened with the texture manager enabled, so the context owns a manager that
    // setTexture can resolve names through.
    releaseContext();
    _settings.set("enableTextureManager", 1);
    ASSERT_TRUE(opens());
    kaTextureManager* manager = context()->getTextureManager();
    ASSERT_NE(nullptr, manager);
    const std::vector<uint8_t> bytes = paletteBundle();
    kaMemoryArchive* archive =
        static_cast<kaMemoryArchive*>(kaFileContext::getInstance()->getScheduler("memory")->getArchive());
    archive->setFile("scene/shown.txb", bytes.data(), bytes.size());
    kaSmartPointer<kaTextureLoader> loader;
    loader.adopt(kaTextureLoaderTxb::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    ASSERT_TRUE(manager->registerLoader(loader, "txb"));
    kaDx9AssetTexture* asset = kaDx9AssetTexture::dynamicCast(manager->load("shown", "scene/shown.txb", "memory"));
    ASSERT_NE(nullptr, asset);
    manager->update();
    ASSERT_NE(nullptr, asset->getDxTexture());

    const kaStringRef name("shown");
    context()->setTextureStageState(1, true);
    {
        kaReportCapture reports; // the per-texture filter and wrap warnings of asset textures
        context()->setTexture(name, name.getHash(), 1);
    }
    // Binding the asset to a stage marks it active.
    EXPECT_EQ(KA_GFX_TEXTURE_STATE_ACTIVE, asset->getState());
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to the returned texture, hence the Release that follows.
    device()->GetTexture(1, &bound);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(asset->getDxTexture()), bound);
    if (bound) bound->Release();

    // Released by the manager: the stage showing it lets go of the freed texture.
    ManagerAccess* access = static_cast<ManagerAccess*>(static_cast<kaTextureManager*>(manager));
    {
        kaReportCapture reports;
        (access->*(&ManagerAccess::deallocateResources))(asset);
    }
    EXPECT_EQ(nullptr, asset->getDxTexture());
    // A non-null marker is preset so a null result proves GetTexture overwrote it and the stage
    // was actually cleared.
    bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device()->GetTexture(1, &bound);
    EXPECT_EQ(nullptr, bound);
    if (bound) bound->Release();
    archive->removeFile("scene/shown.txb");
}
