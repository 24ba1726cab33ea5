// The asset manager: loaders by extension, requests through their states, lookups and unloading.
#include <basken/kaAssetManager.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;

namespace {

// Each kaTestLoader callback appends its name here, so the test can compare the exact order in
// which the manager drives a request; it is cleared just before activation.
std::vector<std::string> gSteps;

// Reads the whole file through the file context and accepts contents that start with "OK";
// contents starting with "BIG" ask for native memory first.
class kaTestLoader : public kaAssetLoader {
    KA_DECLARE_CLASS(kaTestLoader, kaAssetLoader)

public:
    // Reads the whole file in one go and hands the descriptor and buffer to the request, so
    // closeAssetRequest can release them whatever state the request ends in. A file the context
    // cannot open fails the request at once.
    kaAssetRequest::State openAssetRequest(kaAssetRequest* request) override
    {
        gSteps.push_back("open");
        kaFileContext* files = kaFileContext::getInstance();
        kaFileDescriptor* descriptor = files->open(request->getTarget(), request->getFileName(), 0);
        if (!descriptor) return kaAssetRequest::kFailed;
        const size_t size = static_cast<size_t>(descriptor->getFileSize());
        kaMemoryPool* pool = kaMemoryPoolTemporary_function();
        // One byte more than the file so a terminating zero fits; putFile stores texts without
        // one, and postProcess compares their start with strncmp.
        void* buffer = kaMemory::kaMallocFromPoolTracked(size + 1, pool, 0x10000, nullptr);
        // The buffer is given to the descriptor with the file size only, and the read asks for
        // that many bytes, leaving the extra byte for the terminator.
        files->setBuffer(descriptor, buffer, size);
        files->read(descriptor, size, 0);
        static_cast<char*>(buffer)[size] = '\0';
        request->setFileDescriptor(descriptor);
        request->setFileReadBuffer(buffer, size, pool);
        return kaAssetRequest::kFileRead;
    }
    // In the expected steps this runs after every open, and again after a kOutOfMemory answer,
    // each time before postProcess.
    kaAssetRequest::State handleMemoryAvailable(kaAssetRequest*) override
    {
        gSteps.push_back("memory");
        return kaAssetRequest::kMemoryAvailable;
    }
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override
    {
        gSteps.push_back("post");
        const char* text = static_cast<const char*>(request->getFileReadBuffer());
        // Asks for 4096 bytes of native memory only while none is set. On the retry the size is
        // 4096, so the second pass goes on and the retry happens once: for "BIG texture" the steps
        // are post, memory, post.
        if (std::strncmp(text, "BIG", 3) == 0 && request->getNativeMemorySize() == 0) {
            request->setNativeMemorySize(4096);
            return kaAssetRequest::kOutOfMemory;
        }
        if (std::strncmp(text, "OK", 2) != 0 && std::strncmp(text, "BIG", 3) != 0) return kaAssetRequest::kFailed;
        // The asset size is the file length, e.g. 10 for "OK texture".
        asset->setAssetSize(static_cast<unsigned int>(request->getFileReadBufferSize()));
        return kaAssetRequest::kFinished;
    }
    kaAssetRequest::State closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request) override
    {
        // The state arrives as its number; the test expects 5 after a request that loads and 7
        // after the one that fails.
        gSteps.push_back("close " + std::to_string(state));
        if (request->getFileDescriptor()) {
            kaFileContext::getInstance()->close(request->getFileDescriptor());
            // Clearing the descriptor and the buffer leaves the request without references to
            // things already closed or freed.
            request->setFileDescriptor(nullptr);
        }
        kaMemory::kaFreeTracked(request->getFileReadBuffer(), 0x10000, nullptr);
        request->setFileReadBuffer(nullptr, 0, nullptr);
        return kaAssetRequest::kNone;
    }
};

// Records the two resource hooks by file name, so the test can see which assets got a placeholder
// and which had their resources released.
class kaTestManager : public kaAssetManager {
    KA_DECLARE_CLASS(kaTestManager, kaAssetManager)

public:
    std::vector<std::string> calls;

protected:
    void allocateDefaultCatchAllPlaceholderResources(kaAsset* asset) override
    {
        calls.push_back("placeholder " + std::string(asset->getFileName().getText()));
    }
    void deallocateResources(kaAsset* asset) override
    {
        calls.push_back("deallocate " + std::string(asset->getFileName().getText()));
    }
};

KA_REFLECT_CLASS(kaCoreReflection, kaTestLoader, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaTestManager, KA_CONCRETE) {}

// Stores the text in the archive behind the "memory" scheduler with strlen as its length, so no
// terminating zero is stored.
void putFile(const char* name, const char* text)
{
    kaMemoryArchive* memory =
        kaMemoryArchive::dynamicCast(kaFileContext::getInstance()->getScheduler("memory")->getArchive());
    memory->setFile(name, text, std::strlen(text));
}

} // namespace

TEST(Assets, RequestsRunThroughTheLoaderOfTheirExtension)
{
    putFile("assets/good.tst", "OK texture");
    putFile("assets/bad.tst", "garbage");
    putFile("assets/big.tst", "BIG texture");
    kaSmartPointer<kaTestManager> manager(kaTestManager::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaAssetPagerFifo> pager(kaAssetPagerFifo::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaTestLoader> loader(kaTestLoader::instantiateRefTracked(0x10000, nullptr));
    manager->configureAssetPager(pager);
    manager->configureExpectedLogicalNameCount(5000);
    manager->configureExpectedAssetCount(1000);
    manager->setUnloadPerUpdateCount(10);
    EXPECT_EQ(manager->getExpectedAssetCount(), 1000);
    EXPECT_TRUE(loader->registerToAssetManager(manager, "tst"));
    // The extension matches regardless of case: "TST" finds the loader registered for "tst".
    EXPECT_EQ(manager->getLoaderForFile("x/y.TST"), loader.getRaw());
    EXPECT_EQ(manager->getLoaderForFile("x/y.tga"), nullptr);

    // Loading only queues a request with the pager; the asset stays in the requested state until
    // an active manager updates.
    kaAsset* good = manager->load("good", "assets/good.tst", "memory");
    kaAsset* bad = manager->load("bad", "assets/bad.tst", "memory");
    kaAsset* big = manager->load("big", "assets/big.tst", "memory");
    ASSERT_TRUE(good && bad && big);
    // The second load with the name "good" returns the same asset and queues nothing, so three
    // requests stay pending.
    EXPECT_EQ(manager->load("good", "assets/other.tst", "memory"), good); // known name: the same asset
    EXPECT_EQ(good->getAssetState(), KA_ASSET_STATE_REQUESTED);
    EXPECT_EQ(pager->getPendingCount(), 3);
    EXPECT_EQ(manager->update(), 0); // an inactive manager serves nothing

    gSteps.clear();
    ASSERT_TRUE(manager->activate());
    // One update serves all three pending requests. Traced: good opens, posts and closes with 5;
    // bad fails in post and closes with 7; big first answers kOutOfMemory, gets memory, posts
    // again and closes with 5.
    EXPECT_EQ(manager->update(), 3);
    EXPECT_EQ(gSteps,
              (std::vector<std::string>{"open", "memory", "post", "close 5", "open", "memory", "post", "close 7",
                                        "open", "memory", "post", "memory", "post", "close 5"}));
    EXPECT_EQ(good->getAssetState(), KA_ASSET_STATE_LOADED);
    EXPECT_EQ(good->getAssetSize(), 10u);
    EXPECT_EQ(bad->getAssetState(), KA_ASSET_STATE_FAILED);
    EXPECT_EQ(big->getAssetState(), KA_ASSET_STATE_LOADED);
    // Only the failed asset gets the placeholder resources.
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"placeholder assets/bad.tst"}));

    // Lookups by logical name and hash.
    const kaStringRef name("good");
    EXPECT_EQ(manager->lookupAsset(name, name.getHash()), good);
    EXPECT_EQ(manager->lookupAsset(name), good);
    // The right name with a wrong hash finds nothing, so the hash passed must belong to the name.
    EXPECT_EQ(manager->lookupAsset(name, name.getHash() + 1), nullptr);
    EXPECT_EQ(manager->lookupAsset(kaStringRef("missing")), nullptr);
    // Loading "good" twice left a single entry in its usage list.
    ASSERT_EQ(good->getLogicalNameUsageList()->getCount(), 1);
    EXPECT_STREQ(good->getLogicalNameUsageList()->get(0).getText(), "good");
    EXPECT_EQ(manager->getAssetCount(), 3);

    // Unloading keeps the asset; removing forgets it.
    manager->calls.clear();
    // Unloading releases the resources but keeps the asset counted and findable; the count below
    // drops to 2 only because big is removed.
    manager->unload(good);
    EXPECT_EQ(good->getAssetState(), KA_ASSET_STATE_UNLOADED);
    // Holding a reference keeps big alive past remove, so the test can check that the manager
    // dropped its own reference and its link from the asset.
    kaSmartPointer<kaAsset> kept(big);
    manager->remove(big);
    EXPECT_EQ(manager->getAssetCount(), 2);
    EXPECT_EQ(manager->lookupAsset(kaStringRef("big")), nullptr);
    EXPECT_EQ(kept->getAssetManager(), nullptr);
    EXPECT_EQ(kept->getRefCount(), 1);
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"deallocate assets/good.tst", "deallocate assets/big.tst"}));

    // A file without a loader fails and gets the placeholder.
    manager->calls.clear();
    manager->load("nothing", "assets/none.xyz", "memory");
    // Created before the update so the warning for the missing loader is caught.
    kaReportCapture reports;
    EXPECT_EQ(manager->update(), 1);
    EXPECT_EQ(reports.count(KA_REPORT_LEVEL_WARNING), 1);
    EXPECT_EQ(manager->calls, (std::vector<std::string>{"placeholder assets/none.xyz"}));

    loader->unregisterFromAssetManager(manager);
    EXPECT_EQ(manager->getLoaderForFile("a.tst"), nullptr);
    EXPECT_TRUE(manager->deactivate());
    // Cleared so the deallocations during the manager's release are not compared.
    manager->calls.clear();
    manager = nullptr; // the release deallocates every asset
}

TEST(Assets, RequestCarriesItsFileAndBuffer)
{
    kaSmartPointer<kaAssetRequest> request(kaAssetRequest::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->getState(), kaAssetRequest::kNone);
    request->setFileName("a.tga");
    request->setTarget("disk");
    request->setNativeMemorySize(64);
    char buffer[4];
    request->setFileReadBuffer(buffer, sizeof(buffer), kaMemoryPoolTemporary_function());
    EXPECT_STREQ(request->getFileName().getText(), "a.tga");
    EXPECT_STREQ(request->getTarget().getText(), "disk");
    EXPECT_EQ(request->getFileReadBuffer(), buffer);
    EXPECT_EQ(request->getFileReadBufferPool(), static_cast<kaMemoryPool*>(kaMemoryPoolTemporary_function()));
    EXPECT_EQ(request->getNativeMemorySize(), 64u);
    // A descriptor left open is closed with the request.
    putFile("assets/left-open.tst", "x");
    request->setFileDescriptor(kaFileContext::getInstance()->open("memory", "assets/left-open.tst", 0));
    ASSERT_NE(request->getFileDescriptor(), nullptr);
    request = nullptr;
}
