// Reference-counted interfaces of the post-effects library.
#include "PfxInterface.h"
#include "PfxTestCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using PfxTest::Capture;
using namespace PPFX;

namespace {

// An interface that fronts an implementation object and detaches it when destroyed, as derived
// interfaces do.
class CTestInterface : public IPfxInterface {
public:
    explicit CTestInterface(int* destructions) : m_pDestructions(destructions) {}
    // The counter outlives the object, so the test sees the destructor run even after Release has
    // freed it.
    ~CTestInterface() override
    {
        ++*m_pDestructions;
        // The base destructor asserts when the instance slot is still set, so this destructor
        // detaches it first.
        m_pInstance = nullptr;
    }

private:
    int* m_pDestructions;
};

class CCountingAllocator : public CPfxMemoryAllocator {
public:
    void* AllocMemory(size_t size, const char*, int) override
    {
        ++allocs;
        return std::malloc(size);
    }
    void FreeMemory(void* block) override
    {
        ++frees;
        std::free(block);
    }
    int allocs = 0;
    int frees = 0;
};

bool IsLive(const void* block)
{
    // Scans the tracked list for the block; PFX_NEW returns the object's start, so the header's
    // user pointer matches it.
    for (const PFX_MEMORYHEADER* h = gMemAllocList.m_pOlder; h; h = h->m_pOlder) {
        if (h + 1 == block) return true;
    }
    return false;
}

TEST(PfxInterface, CountsReferencesAndDestroysAtZero)
{
    Capture capture;
    const int32_t outstanding = gCurrentMemAllocCount;
    int destructions = 0;
    CTestInterface* object = PFX_NEW("CTestInterface") CTestInterface(&destructions);
    ASSERT_NE(object, nullptr);
    IPfxAbstractInterface* root = object;

    // A new interface holds one reference, and IsAvailable is 0 while its instance slot is null.
    EXPECT_EQ(root->GetRefCount(), 1u);
    EXPECT_EQ(object->IsAvailable(), 0);
    EXPECT_EQ(root->AddRef(), 2u);
    EXPECT_EQ(root->GetRefCount(), 2u);
    EXPECT_EQ(root->Release(), 1u);
    EXPECT_EQ(destructions, 0);
    EXPECT_TRUE(IsLive(object));

    // The last Release runs the destructor and frees the block through the tracked allocator, so
    // the count of outstanding blocks returns to where it started.
    EXPECT_EQ(root->Release(), 0u);
    EXPECT_EQ(destructions, 1);
    EXPECT_FALSE(IsLive(object));
    EXPECT_EQ(gCurrentMemAllocCount, outstanding);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxInterface, IsAvailableFollowsTheInstanceSlot)
{
    Capture capture;
    int destructions = 0;
    CTestInterface* object = PFX_NEW(nullptr) CTestInterface(&destructions);
    ASSERT_NE(object, nullptr);
    int implementation = 0;
    *object->GetInstance() = &implementation;
    // GetInstance gives the slot's address; IsAvailable reads 1 as soon as anything is stored
    // there.
    EXPECT_EQ(object->IsAvailable(), 1);
    EXPECT_EQ(*object->GetInstance(), &implementation);
    *object->GetInstance() = nullptr;
    EXPECT_EQ(object->IsAvailable(), 0);
    *object->GetInstance() = &implementation; // detached by the derived destructor
    // Release to zero runs CTestInterface's destructor, which clears the slot, so no assertion
    // fires.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxInterface, DestroyingWithReferencesOrInstanceIsReported)
{
    Capture capture;
    IPfxInterface* object = PFX_NEW(nullptr) IPfxInterface();
    ASSERT_NE(object, nullptr);
    int implementation = 0;
    *object->GetInstance() = &implementation; // the base does not detach it
    PFX_DELETE(object);                       // still one reference
    // PFX_DELETE bypasses the count: one assertion for the reference still held and one for the
    // instance still set.
    ASSERT_EQ(Capture::asserts().size(), 2u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"!m_uiRefCount");
    EXPECT_EQ(Capture::asserts()[1].condition, L"!m_pInstance");
    EXPECT_TRUE(Capture::lines().empty()); // runtime assertions only

    Capture::clear();
    IPfxInterface* plain = PFX_NEW(nullptr) IPfxInterface();
    ASSERT_NE(plain, nullptr);
    // Released to zero with no instance set, the base raises nothing.
    EXPECT_EQ(plain->Release(), 0u);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxInterface, ReleaseFreesThroughTheCurrentAllocator)
{
    ASSERT_EQ(gCurrentMemAllocCount, 0);
    CCountingAllocator counting;
    ASSERT_EQ(SetMemoryAllocator(&counting), S_OK);
    IPfxInterface* object = PFX_NEW(nullptr) IPfxInterface();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(counting.allocs, 1);
    object->AddRef();
    // Back to one reference, nothing is freed yet; only the last Release frees, through the
    // allocator current at that moment.
    object->Release();
    EXPECT_EQ(counting.frees, 0);
    object->Release();
    EXPECT_EQ(counting.frees, 1);
    // The object is gone, so nothing is outstanding and the built-in allocator can come back.
    EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
}

} // namespace
