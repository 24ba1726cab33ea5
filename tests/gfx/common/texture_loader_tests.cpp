// Texture loaders: the classes they are instantiated as, the staging image, the states of a request
// through open, wait, post-processing and close with the read buffer's owner at each state, and whole
// loads through a texture manager.
#include "image/ImageFileTestSupport.h"

#include "dxCommon/kaDxCommonTextureLoaderImage.h"
#include "dxCommon/kaDxCommonTextureLoaderTxb.h"

#include <kaGfx/kaAssetTexture.h>
#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTextureLoader.h>
#include <kaGfx/kaTextureLoaderTxb.h>
#include <kaGfx/kaTextureManager.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaAsset.h>
#include <basken/kaAssetManager.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemoryPool.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {
namespace {

// Reaches the shared open step with a pool of the test's choice.
struct LoaderAccess : kaTextureLoader {
    using kaTextureLoader::openAssetRequestDefault;
};

// An archive whose files open and then cannot be read.
class UnreadableArchive : public kaArchive {
public:
    struct Backend : kaFileDescriptor::Backend {
        long long getSize() const override { return 64; }
        bool read(void*, size_t, long long) override { return false; }
        bool write(const void*, size_t, long long) override { return false; }
    };
    bool openFile(kaFileDescriptor* descriptor, const char*, int mode) override
    {
        if (mode != 0) return false;
        descriptor->setBackend(new Backend);
        return true;
    }
};

// Fixture for the texture loader tests. Files stored through storeFile are recorded so TearDown
// can remove them from the shared memory archive, because that archive outlives each test.
class TextureLoaderTest : public ImageFileTest {
protected:
    void TearDown() override
    {
        // Removes the stored files before the base TearDown runs, so a later test cannot read a
        // file left behind by this one.
        for (const std::string& name : _stored) memoryArchive()->removeFile(name.c_str());
        ImageFileTest::TearDown();
    }

    static kaMemoryArchive* memoryArchive()
    {
        // Casts the "memory" scheduler's archive to kaMemoryArchive, which setFile and removeFile
        // need. The asset requests reach the same files through this target.
        return static_cast<kaMemoryArchive*>(kaFileContext::getInstance()->getScheduler("memory")->getArchive());
    }
    // A file of the file context's "memory" target, where the asset requests read.
    void storeFile(const char* name, const Bytes& bytes)
    {
        memoryArchive()->setFile(name, bytes.data(), bytes.size());
        _stored.push_back(name);
    }

    static kaSmartPointer<kaAssetRequest> makeRequest(const char* fileName, const char* target = "memory")
    {
        kaSmartPointer<kaAssetRequest> request;
        // The request comes from the default pool (nullptr). adopt takes over the reference from
        // instantiateFromPoolTracked without adding one.
        request.adopt(kaAssetRequest::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
        request->setFileName(fileName);
        request->setTarget(target);
        return request;
    }

    template <class T>
    static kaSmartPointer<T> make(kaMemoryPool* pool = nullptr)
    {
        kaSmartPointer<T> object;
        // Builds any pooled class through its instantiateFromPoolTracked. A null pool lets the
        // class pick its own pool. The result can be a subclass of T, as the first test checks.
        object.adopt(T::instantiateFromPoolTracked(pool, 16, "Gfx", "test"));
        return object;
    }

    // Encodes a one-row 8-bit grey PNG of the given width, with every pixel set to value. For
    // example, greyPng(42, 3) gives three pixels of 42.
    static Bytes greyPng(uint8_t value, int width = 1)
    {
        PngSpec s;
        s.colourType = PNG_COLOR_TYPE_GRAY;
        s.width = width;
        s.rows = {Bytes(static_cast<size_t>(width), value)};
        return encodePng(s);
    }

    // A bundle of one 2 x 2 RGBA image.
    static Bytes smallBundle()
    {
        // The header is written as five little-endian 32-bit words followed by two 16-bit sizes
        // (width 2, height 2), which is 24 bytes. It is zero-padded to 32 bytes with byte 24 set
        // to 1. Then 16 pixel bytes follow, one per channel of the 2 x 2 RGBA image.
        Bytes out;
        // The same magic number that kaTextureLoaderTxb::getMagicNumber returns in the first test.
        putLe32(out, 0x54584220u);
        putLe32(out, 0);
        putLe32(out, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        putLe32(out, static_cast<unsigned int>(KA_GFX_TEXTURE_FORMAT_INVALID));
        putLe32(out, KA_GFX_TEXTURE_USAGE_DEFAULT);
        putLe16(out, 2);
        putLe16(out, 2);
        out.resize(32, 0);
        out[24] = 1;
        for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(i));
        return out;
    }

    static std::string bufferText(const kaAssetRequest* request)
    {
        const char* bytes = static_cast<const char*>(request->getFileReadBuffer());
        // A request without a read buffer gives an empty string, so comparisons fail cleanly
        // instead of dereferencing null.
        return bytes ? std::string(bytes, request->getFileReadBufferSize()) : std::string();
    }

private:
    std::vector<std::string> _stored;
};

// Instantiating the abstract kaTextureLoader or kaTextureLoaderImage yields a
// kaDxCommonTextureLoaderImage. kaTextureLoaderTxb yields kaDxCommonTextureLoaderTxb. The PNG and
// TGA loaders come back as themselves, each with its own image reader.
TEST_F(TextureLoaderTest, AbstractLoadersAreTheDirect3DOnesAndThePngAndTgaLoadersPickTheirReaders)
{
    kaSmartPointer<kaTextureLoader> generic = make<kaTextureLoader>();
    kaSmartPointer<kaTextureLoaderImage> image = make<kaTextureLoaderImage>();
    kaSmartPointer<kaTextureLoaderTxb> txb = make<kaTextureLoaderTxb>();
    kaSmartPointer<kaTextureLoaderPng> png = make<kaTextureLoaderPng>();
    kaSmartPointer<kaTextureLoaderTga> tga = make<kaTextureLoaderTga>();
    ASSERT_TRUE(generic && image && txb && png && tga);
    EXPECT_EQ(kaDxCommonTextureLoaderImage::getClassMeta(), generic->getMeta());
    EXPECT_EQ(kaDxCommonTextureLoaderImage::getClassMeta(), image->getMeta());
    EXPECT_EQ(kaDxCommonTextureLoaderTxb::getClassMeta(), txb->getMeta());
    EXPECT_EQ(kaTextureLoaderPng::getClassMeta(), png->getMeta());
    EXPECT_EQ(kaTextureLoaderTga::getClassMeta(), tga->getMeta());
    for (kaMetaObject* meta :
         {kaTextureLoader::getClassMeta(), kaTextureLoaderImage::getClassMeta(), kaTextureLoaderTxb::getClassMeta()}) {
        EXPECT_TRUE(meta->isAbstract()) << meta->getName();
    }
    ASSERT_NE(nullptr, png->getImageLoader().getRaw());
    EXPECT_EQ(kaPngLoader::getClassMeta(), png->getImageLoader()->getMeta());
    // The PNG reader lives in the static pool, not in the loader's pool.
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_STATIC), png->getImageLoader()->getMemoryPool());
    ASSERT_NE(nullptr, tga->getImageLoader().getRaw());
    EXPECT_EQ(kaTgaLoader::getClassMeta(), tga->getImageLoader()->getMeta());
    // The generic image loader has no image-file reader of its own (kaImageLoader is abstract).
    EXPECT_EQ(nullptr, image->getImageLoader().getRaw());
    // The reflected field only declares the abstract kaImageLoader type; each subclass decides
    // what it actually holds.
    const kaMetaField* field = kaTextureLoaderImage::getClassMeta()->getMetaField("_imageLoader");
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(kaImageLoader::getClassMeta(), static_cast<const kaObjectRefMetaField*>(field)->getMetaObject());
    // These are the values smallBundle writes into its first two header words.
    EXPECT_EQ(0x54584220u, kaTextureLoaderTxb::getMagicNumber());
    EXPECT_EQ(0u, kaTextureLoaderTxb::getVersionNumber());
}

// The staging image and its one-entry list are created on the first arkRegister. Repeated
// registration keeps the same objects, and userUnregister drops them from the class.
TEST_F(TextureLoaderTest, TheStagingImageIsMadeOnceAndGoesWithTheClass)
{
    kaTextureLoaderImage::arkRegister();
    kaSmartPointer<kaImage> staging = kaTextureLoaderImage::getStagingImage();
    kaSmartPointer<kaImageList> list = kaTextureLoaderImage::getStagingImageList();
    ASSERT_NE(nullptr, staging.getRaw());
    ASSERT_NE(nullptr, list.getRaw());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_STATIC), staging->getMemoryPool());
    EXPECT_EQ(1, list->getCount());
    EXPECT_EQ(staging.getRaw(), list->get(0));

    kaTextureLoaderImage::arkRegister();
    kaTextureLoaderImage::userRegister();
    // A second arkRegister and a userRegister neither replace the staging image nor add it to the
    // list again.
    EXPECT_EQ(staging.getRaw(), kaTextureLoaderImage::getStagingImage().getRaw());
    EXPECT_EQ(list.getRaw(), kaTextureLoaderImage::getStagingImageList().getRaw());
    EXPECT_EQ(1, list->getCount());

    // Held by the class, the list and this test.
    EXPECT_EQ(3, staging->getRefCount());
    // userUnregister releases the class's reference, and the getters then return null. Releasing
    // the test's list reference then leaves only the local smart pointer: 3 - 1 - 1 = 1.
    kaTextureLoaderImage::userUnregister();
    EXPECT_EQ(nullptr, kaTextureLoaderImage::getStagingImage().getRaw());
    EXPECT_EQ(nullptr, kaTextureLoaderImage::getStagingImageList().getRaw());
    list = nullptr;
    EXPECT_EQ(1, staging->getRefCount());
}

// Opens the same file once per close state. Only the terminal states (finished, cancelled, failed)
// free the read buffer on close. The other states keep it in the request, and a later kFinished
// close frees it.
TEST_F(TextureLoaderTest, OpenLeavesBufferPoolAndFileInTheRequestAndOnlyAnEndedRequestLosesTheBuffer)
{
    const Bytes bytes = greyPng(42);
    storeFile("a.png", bytes);
    kaSmartPointer<kaMemoryPool> pool = make<kaMemoryPool>();
    kaSmartPointer<kaTextureLoaderPng> loader = make<kaTextureLoaderPng>(pool);
    struct Case {
        kaAssetRequest::State closeState;
        bool frees;
    };
    // The four states before an end keep the buffer; the three end states free it.
    const Case cases[] = {
        {kaAssetRequest::kNone, false},     {kaAssetRequest::kOutOfMemory, false},
        {kaAssetRequest::kFileRead, false}, {kaAssetRequest::kMemoryAvailable, false},
        {kaAssetRequest::kFinished, true},  {kaAssetRequest::kCancelled, true},
        {kaAssetRequest::kFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.closeState));
        // The block count is taken fresh on each pass, so every case must leave the pool as it
        // found it.
        const int blocks = pool->getBlockCount();
        kaSmartPointer<kaAssetRequest> request = makeRequest("a.png");
        ASSERT_EQ(kaAssetRequest::kFileRead, loader->openAssetRequest(request));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), bufferText(request));
        EXPECT_EQ(pool.getRaw(), request->getFileReadBufferPool());
        EXPECT_NE(nullptr, request->getFileDescriptor());
        // The whole file is read into one block of the loader's pool, so the count grows by
        // exactly one.
        EXPECT_EQ(blocks + 1, pool->getBlockCount());
        // With the bytes already read, handleMemoryAvailable reports kMemoryAvailable without
        // changing the buffer.
        EXPECT_EQ(kaAssetRequest::kMemoryAvailable, loader->handleMemoryAvailable(request));

        const void* buffer = request->getFileReadBuffer();
        EXPECT_EQ(kaAssetRequest::kNone, loader->closeAssetRequest(c.closeState, request));
        // The file descriptor is released on every close, whatever the state.
        EXPECT_EQ(nullptr, request->getFileDescriptor());
        if (c.frees) {
            EXPECT_EQ(blocks, pool->getBlockCount());
            EXPECT_EQ(nullptr, request->getFileReadBuffer());
            // Closing again frees nothing twice.
            EXPECT_EQ(kaAssetRequest::kNone, loader->closeAssetRequest(c.closeState, request));
            EXPECT_EQ(blocks, pool->getBlockCount());
        } else {
            EXPECT_EQ(buffer, request->getFileReadBuffer());
            EXPECT_EQ(blocks + 1, pool->getBlockCount());
            // Frees the kept buffer so the next case starts from the same block count.
            loader->closeAssetRequest(kaAssetRequest::kFinished, request);
            EXPECT_EQ(blocks, pool->getBlockCount());
        }
    }
}

// Covers three failure paths of the shared open step: a file that does not exist, a file too big
// for the pool, and a file that opens but cannot be read. Each one returns kFailed and leaves no
// buffer or descriptor in the request.
TEST_F(TextureLoaderTest, FilesThatCannotBeOpenedHeldOrReadFailAndLeaveNothingInTheRequest)
{
    kaSmartPointer<kaTextureLoaderTga> loader = make<kaTextureLoaderTga>();
    kaReportCapture reports;
    kaSmartPointer<kaAssetRequest> missing = makeRequest("missing.tga");
    EXPECT_EQ(kaAssetRequest::kFailed, loader->openAssetRequest(missing));
    // A missing file is reported as a warning that names the file, and no buffer is allocated.
    EXPECT_STREQ("kaFileDescriptor returned NULL from open request on file \"missing.tga\"", reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(0));
    EXPECT_EQ(nullptr, missing->getFileReadBuffer());
    EXPECT_EQ(kaAssetRequest::kNone, loader->closeAssetRequest(kaAssetRequest::kFailed, missing));

    // A pool that cannot hold the file.
    storeFile("big.tga", Bytes(4096, 7));
    kaSmartPointer<kaMemoryPool> small = make<kaMemoryPool>();
    // A 1024-byte limit against a 4096-byte file makes the buffer allocation fail.
    small->setLimit(1024);
    kaSmartPointer<kaAssetRequest> big = makeRequest("big.tga");
    unsigned int size = 99;
    kaTextureLoader* access = loader.getRaw();
    // Calls the protected openAssetRequestDefault through LoaderAccess's public using-declaration,
    // passing a pool chosen by the test. size is an out parameter.
    EXPECT_EQ(kaAssetRequest::kFailed, (access->*(&LoaderAccess::openAssetRequestDefault))(big, small, size));
    // The size is written even though the open fails: it is the file's 4096 bytes, replacing the
    // 99 set beforehand.
    EXPECT_EQ(4096u, size);
    EXPECT_STREQ("File \"big.tga\" in target \"memory\" could not be found!", reports.getLastText());
    EXPECT_EQ(nullptr, big->getFileReadBuffer());
    EXPECT_EQ(nullptr, big->getFileDescriptor());
    // The failed allocation leaves the small pool without blocks.
    EXPECT_EQ(0, small->getBlockCount());

    // A file that opens but cannot be read.
    UnreadableArchive* archive = new UnreadableArchive;
    kaFileContext::getInstance()->addTarget("unreadable", archive);
    archive->release(); // the file context holds it
    kaSmartPointer<kaAssetRequest> unreadable = makeRequest("x.tga", "unreadable");
    EXPECT_EQ(kaAssetRequest::kFailed, (access->*(&LoaderAccess::openAssetRequestDefault))(unreadable, small, size));
    // The target is removed before the checks so the archive does not outlive the test. The
    // archive's size of 64 comes from Backend::getSize.
    kaFileContext::getInstance()->removeTarget("unreadable");
    EXPECT_EQ(64u, size);
    EXPECT_STREQ("File \"x.tga\" in target \"unreadable\" could not be read!", reports.getLastText());
    EXPECT_EQ(nullptr, unreadable->getFileReadBuffer());
    EXPECT_EQ(nullptr, unreadable->getFileDescriptor());
    EXPECT_EQ(0, small->getBlockCount());
}

// The bundle loader reads into the temporary pool instead of a pool of its own.
// handleMemoryAvailable opens a request that has no buffer yet, and leaves an already read buffer
// as it is.
TEST_F(TextureLoaderTest, BundleLoaderReadsIntoTheTemporaryPoolAndReopensOnlyARequestWithoutItsBuffer)
{
    storeFile("t.txb", smallBundle());
    kaSmartPointer<kaTextureLoaderTxb> loader = make<kaTextureLoaderTxb>();
    kaMemoryPool* temporary = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
    const int blocks = temporary->getBlockCount();
    kaSmartPointer<kaAssetRequest> request = makeRequest("t.txb");
    ASSERT_EQ(kaAssetRequest::kFileRead, loader->openAssetRequest(request));
    EXPECT_EQ(temporary, request->getFileReadBufferPool());
    const void* buffer = request->getFileReadBuffer();
    EXPECT_EQ(kaAssetRequest::kMemoryAvailable, loader->handleMemoryAvailable(request));
    // An already filled request keeps the same buffer; it is not read a second time.
    EXPECT_EQ(buffer, request->getFileReadBuffer());
    EXPECT_EQ(blocks + 1, temporary->getBlockCount());

    kaSmartPointer<kaAssetRequest> unopened = makeRequest("t.txb");
    // An unopened request is opened here: its buffer receives the whole bundle and a descriptor is
    // kept.
    EXPECT_EQ(kaAssetRequest::kMemoryAvailable, loader->handleMemoryAvailable(unopened));
    EXPECT_EQ(smallBundle().size(), unopened->getFileReadBufferSize());
    EXPECT_NE(nullptr, unopened->getFileDescriptor());
    kaReportCapture reports;
    kaSmartPointer<kaAssetRequest> missing = makeRequest("none.txb");
    // A missing file makes this path fail as well.
    EXPECT_EQ(kaAssetRequest::kFailed, loader->handleMemoryAvailable(missing));

    loader->closeAssetRequest(kaAssetRequest::kFinished, request);
    loader->closeAssetRequest(kaAssetRequest::kCancelled, unopened);
    // Closing both requests with end states returns the temporary pool to its starting block
    // count.
    EXPECT_EQ(blocks, temporary->getBlockCount());
}

TEST_F(TextureLoaderTest, BundlePostProcessingReportsMissingArgumentsAndHandsTheImagesOn)
{
    storeFile("t.txb", smallBundle());
    kaSmartPointer<kaTextureLoaderTxb> loader = make<kaTextureLoaderTxb>();
    kaSmartPointer<kaAssetRequest> request = makeRequest("t.txb");
    ASSERT_EQ(kaAssetRequest::kFileRead, loader->openAssetRequest(request));
    kaReportCapture reports;
    // With neither argument, both the missing asset and the missing request are reported, in that
    // order.
    EXPECT_EQ(kaAssetRequest::kFailed, loader->postProcess(nullptr, nullptr));
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("Invalid asset texture. Parameter asset cannot be NULL.", reports.getText(0));
    EXPECT_STREQ("Parameter assetRequest cannot be NULL. Check to see that the memory has been allocated correctly.",
                 reports.getText(1));
    reports.clear();
    // With only the asset missing, the same message shows up twice.
    EXPECT_EQ(kaAssetRequest::kFailed, loader->postProcess(nullptr, request));
    // The loader's report and the asset-texture helper's, which refuses to make a texture for no asset.
    EXPECT_EQ(2, reports.countContaining("Parameter asset cannot be NULL."));
    loader->closeAssetRequest(kaAssetRequest::kFailed, request);
}

// The PNG decodes into the shared staging image even though no texture can be made. A second
// postProcess on the same request reuses that image instead of decoding again.
TEST_F(TextureLoaderTest, ImagePostProcessingDecodesIntoTheStagingImageOnceAndServesItFromMemory)
{
    storeFile("a.png", greyPng(42, 3));
    kaSmartPointer<kaTextureLoaderPng> loader = make<kaTextureLoaderPng>();
    kaSmartPointer<kaAsset> asset = make<kaAssetTexture>();
    kaSmartPointer<kaAssetRequest> request = makeRequest("a.png");
    ASSERT_EQ(kaAssetRequest::kFileRead, loader->openAssetRequest(request));
    // Recorded so the check below can confirm that post-processing leaves kaFile's abstract proxy
    // as it found it.
    kaMetaObject* proxyBefore = kaFile::getClassMeta()->getAbstractProxy();

    kaReportCapture reports;
    // Without a visual context there is no device to make the texture on: the images are ready, the
    // texture is not.
    EXPECT_EQ(kaAssetRequest::kFailed, loader->postProcess(asset, request));
    EXPECT_EQ(1, reports.countContaining("a valid DirectX format could not be found."));
    EXPECT_STREQ("kaDxCommonAssetLoaderHelper::loadTexture failed to load texture \"\".", reports.getLastText());
    kaSmartPointer<kaImage> staging = kaTextureLoaderImage::getStagingImage();
    EXPECT_STREQ("a.png", staging->getName());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, staging->getPixelFormat());
    EXPECT_EQ(3, staging->getWidth());
    // Three 8-bit luminance pixels of 42; index 2 is the last one.
    EXPECT_EQ(42, staging->getData()[2]);
    EXPECT_EQ(proxyBefore, kaFile::getClassMeta()->getAbstractProxy());

    // Served again (after waiting for native memory): the staging image is not decoded again, even
    // when the bytes are gone.
    std::memset(request->getFileReadBuffer(), 0, request->getFileReadBufferSize());
    staging->getData()[0] = 99;
    reports.clear();
    EXPECT_EQ(kaAssetRequest::kFailed, loader->postProcess(asset, request));
    EXPECT_EQ(1, reports.countContaining("failed to load texture"));
    EXPECT_EQ(99, staging->getData()[0]);
    loader->closeAssetRequest(kaAssetRequest::kFailed, request);
}

// Bytes that are not a PNG fail with an info-level report and leave the staging image without
// data. A loader without a reader, and the base postProcess, also fail.
TEST_F(TextureLoaderTest, BytesThatDoNotDecodeAndLoadersWithoutAReaderFailThePostProcessing)
{
    storeFile("bad.png", Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    kaSmartPointer<kaTextureLoaderPng> png = make<kaTextureLoaderPng>();
    kaSmartPointer<kaAssetRequest> request = makeRequest("bad.png");
    ASSERT_EQ(kaAssetRequest::kFileRead, png->openAssetRequest(request));
    kaReportCapture reports;
    EXPECT_EQ(kaAssetRequest::kFailed, png->postProcess(nullptr, request));
    EXPECT_EQ(1, reports.countContaining("\"bad.png\" failed to load (from memory)."));
    EXPECT_STREQ("kaDx9AssetLoader failed to load kaImage \"bad.png\". Loading interrupted.", reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_INFO, reports.getLevel(reports.count() - 1));
    // A failed decode leaves the staging image with no pixel data.
    EXPECT_EQ(nullptr, kaTextureLoaderImage::getStagingImage()->getData());
    png->closeAssetRequest(kaAssetRequest::kFailed, request);

    // The generic image loader has no reader; the base image loader post-processes nothing.
    kaSmartPointer<kaTextureLoaderImage> generic = make<kaTextureLoaderImage>();
    // The request was closed with kFailed above, which freed its buffer, so the generic loader
    // reads the file again here.
    ASSERT_EQ(kaAssetRequest::kFileRead, generic->openAssetRequest(request));
    reports.clear();
    EXPECT_EQ(kaAssetRequest::kFailed, generic->postProcess(nullptr, request));
    EXPECT_EQ(1, reports.countContaining("No image loader to decode \"bad.png\" with."));
    kaTextureLoaderImage* base = generic.getRaw();
    // The qualified call skips the DxCommon override and runs kaTextureLoaderImage's own
    // postProcess.
    EXPECT_EQ(kaAssetRequest::kFailed, base->kaTextureLoaderImage::postProcess(nullptr, request));
    generic->closeAssetRequest(kaAssetRequest::kFailed, request);
}

// Registers a PNG loader with its own pool and the bundle loader, then runs three loads through
// one update. Each asset fails only at texture creation or on bad data, and every pool ends where
// it started.
TEST_F(TextureLoaderTest, ATextureManagerRunsWholeRequestsAndFreesEveryBuffer)
{
    storeFile("wood.png", greyPng(42));
    storeFile("bundle.txb", smallBundle());
    Bytes damaged = smallBundle();
    // 32 header bytes plus 8 of the 16 pixel bytes, so the image data ends early.
    damaged.resize(40);
    storeFile("damaged.txb", damaged);
    // The PNG loader's own pool, checked at the end alongside the temporary pool the bundle loader
    // uses.
    kaSmartPointer<kaMemoryPool> pngPool = make<kaMemoryPool>();
    kaSmartPointer<kaTextureManager> manager = make<kaTextureManager>();
    kaSmartPointer<kaTextureLoader> png = make<kaTextureLoaderPng>(pngPool);
    kaSmartPointer<kaTextureLoader> txb = make<kaTextureLoaderTxb>();
    ASSERT_TRUE(manager->registerLoader(png, "png"));
    ASSERT_TRUE(manager->registerLoader(txb, "txb"));
    manager->activate();
    kaMemoryPool* temporary = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
    const int temporaryBlocks = temporary->getBlockCount();
    const int pngBlocks = pngPool->getBlockCount();

    kaReportCapture reports;
    kaAsset* wood = manager->load("wood", "wood.png", "memory");
    kaAsset* bundle = manager->load("bundle", "bundle.txb", "memory");
    kaAsset* broken = manager->load("broken", "damaged.txb", "memory");
    // One update completes all three requests.
    EXPECT_EQ(3, manager->update());
    // No visual context: the images are read, no texture is made of them, nor of the placeholder that
    // stands in for them.
    EXPECT_EQ(2, reports.countContaining("failed to load texture \"wood.png\"."));
    EXPECT_EQ(2, reports.countContaining("failed to load texture \"bundle.txb\"."));
    EXPECT_EQ(1, reports.countContaining("Damaged TXB file \"damaged.txb\": an image runs past its end."));
    for (kaAsset* asset : {wood, bundle, broken}) EXPECT_EQ(KA_ASSET_STATE_FAILED, asset->getAssetState());
    // The staging image keeps the pixels of the PNG, the only image loader run in this test.
    EXPECT_EQ(42, kaTextureLoaderImage::getStagingImage()->getData()[0]);
    // Every read buffer and every image made from a bundle is gone again.
    EXPECT_EQ(temporaryBlocks, temporary->getBlockCount());
    EXPECT_EQ(pngBlocks, pngPool->getBlockCount());
    manager->deactivate();
}

} // namespace
} // namespace Gfx
} // namespace Vesk
