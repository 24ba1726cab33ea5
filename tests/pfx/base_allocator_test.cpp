// Tracked allocation of the post-effects library (laid out by hand: the tests name their own lines).
#include "PfxMemoryAllocator.h"
#include "PfxTestCapture.h"
// clang-format off
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

using PfxTest::Capture;
using namespace PPFX;

namespace {

// Replacement allocator that records its raw traffic and can be told to fail.
class CRecordingAllocator : public CPfxMemoryAllocator {
public:
    void* AllocMemory(size_t size, const char* file, int line) override
    {
        // Recorded before the failure check, so a refused request still shows its size, file and
        // line; the size is the raw request, which already includes the header (the test of the
        // replacement allocator checks 10 + sizeof(PFX_MEMORYHEADER)).
        allocSizes.push_back(size);
        lastFile = file;
        lastLine = line;
        if (fail)
            return nullptr;
        // Only blocks that were really obtained go into `allocated`, so after every block is freed
        // `freed` can be compared to it element by element.
        void* block = std::malloc(size);
        allocated.push_back(block);
        return block;
    }
    void FreeMemory(void* block) override
    {
        freed.push_back(block);
        std::free(block);
    }

    // When set, AllocMemory returns null and obtains nothing, which lets a test watch the tracked
    // layer react to a failed raw allocation.
    bool fail = false;
    std::vector<size_t> allocSizes;
    std::vector<void*> allocated;
    std::vector<void*> freed;
    const char* lastFile = nullptr;
    int lastLine = 0;
};

// Every test starts and must end with no tracked block outstanding and the built-in allocator in place.
class PfxAllocator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A block left over by an earlier test would throw every count and list check off, so each
        // test refuses to start unless the counters are zero and the list head links to nothing
        // older.
        ASSERT_EQ(gCurrentMemAllocCount, 0);
        ASSERT_EQ(gCurrentMemAllocSize, 0);
        ASSERT_EQ(gMemAllocList.m_pOlder, nullptr);
        ASSERT_EQ(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
    }
    void TearDown() override
    {
        EXPECT_EQ(gCurrentMemAllocCount, 0);
        EXPECT_EQ(gCurrentMemAllocSize, 0);
        EXPECT_EQ(gMemAllocList.m_pOlder, nullptr);
        // Restores the built-in allocator even when a test stopped early with a replacement
        // installed; the swap only succeeds because nothing is outstanding by then.
        SetMemoryAllocator(nullptr);
    }

    // The tracked header sits directly in front of the block handed out, so stepping back one
    // header from the user pointer reaches it; the user pointer is the raw block plus
    // sizeof(PFX_MEMORYHEADER).
    static PFX_MEMORYHEADER* HeaderOf(void* block) { return static_cast<PFX_MEMORYHEADER*>(block) - 1; }

    // Live blocks from the newest to the oldest, checking the links both ways.
    static std::vector<void*> LiveBlocks()
    {
        std::vector<void*> blocks;
        // gMemAllocList is the list's head node: its m_pOlder is the newest block, and that
        // block's m_pNewer must point back at the head, then each next block back at the one
        // before.
        const PFX_MEMORYHEADER* newer = &gMemAllocList;
        for (PFX_MEMORYHEADER* h = gMemAllocList.m_pOlder; h; h = h->m_pOlder) {
            EXPECT_EQ(h->m_pNewer, newer);
            newer = h;
            // h + 1 turns the header into the pointer the caller received, so the result compares
            // directly with Alloc's return values.
            blocks.push_back(h + 1);
        }
        return blocks;
    }
};

// Filled by CollectDumpLine, the output function handed to DumpMemoryInfo; each test clears it
// before dumping.
std::vector<std::string> s_dumpLines;
void CollectDumpLine(const char* line)
{
    s_dumpLines.push_back(line);
}

std::string LeakLine(const char* file, int line, uint32_t serial, const char* name, const void* block, int size)
{
    char text[256];
    // Builds a leak line in the dump's format; the address goes through uint64_t and is printed
    // with at least 16 zero-padded hex digits, and the serial as a signed int.
    std::snprintf(text, sizeof(text), "%s(%d) : {%d} %s 0x%016" PRIx64 ", %d bytes long.\n", file, line,
                  static_cast<int>(serial), name, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)), size);
    return text;
}

TEST_F(PfxAllocator, AllocFillsHeaderAndCounters)
{
    // The header takes the serial current at allocation, and the counter then moves on by one;
    // Free leaves it unchanged.
    const uint32_t serial = gMemAllocSerial;
    // Earlier tests may already have raised the peak above 100, so the expected peak is the larger
    // of the old value and this block.
    const int32_t peak = gMaxMemAllocSize;
    void* block = gpCurrentMemoryAllocator->Alloc(100, "some/file.cpp", 77, "thing");
    ASSERT_NE(block, nullptr);
    // A 16-byte aligned user pointer means the header keeps that alignment for whatever follows
    // it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);

    const PFX_MEMORYHEADER* header = HeaderOf(block);
    EXPECT_STREQ(header->m_pszFile, "some/file.cpp");
    EXPECT_EQ(header->m_iLine, 77);
    EXPECT_STREQ(header->m_pszName, "thing");
    EXPECT_EQ(header->m_uiSize, 100u);
    EXPECT_EQ(header->m_uiSerial, serial);
    EXPECT_EQ(gMemAllocSerial, serial + 1);
    EXPECT_EQ(gCurrentMemAllocCount, 1);
    EXPECT_EQ(gCurrentMemAllocSize, 100);
    EXPECT_EQ(gMaxMemAllocSize, peak > 100 ? peak : 100);
    EXPECT_EQ(LiveBlocks(), std::vector<void*>{block});

    gpCurrentMemoryAllocator->Free(block);
    EXPECT_EQ(gMemAllocSerial, serial + 1);
}

TEST_F(PfxAllocator, ListKeepsNewestFirstThroughUnlinks)
{
    CPfxMemoryAllocator* a = gpCurrentMemoryAllocator;
    void* b1 = a->Alloc(1, __FILE__, __LINE__, nullptr);
    void* b2 = a->Alloc(2, __FILE__, __LINE__, nullptr);
    void* b3 = a->Alloc(3, __FILE__, __LINE__, nullptr);
    void* b4 = a->Alloc(4, __FILE__, __LINE__, nullptr);
    // Each Alloc links its block at the head, so the list reads newest first.
    EXPECT_EQ(LiveBlocks(), (std::vector<void*>{b4, b3, b2, b1}));
    EXPECT_EQ(HeaderOf(b2)->m_uiSerial + 1, HeaderOf(b3)->m_uiSerial);

    a->Free(b3); // middle
    EXPECT_EQ(LiveBlocks(), (std::vector<void*>{b4, b2, b1}));
    a->Free(b1); // oldest
    EXPECT_EQ(LiveBlocks(), (std::vector<void*>{b4, b2}));
    a->Free(b4); // newest
    EXPECT_EQ(LiveBlocks(), (std::vector<void*>{b2}));
    EXPECT_EQ(gCurrentMemAllocCount, 1);
    EXPECT_EQ(gCurrentMemAllocSize, 2);
    // A new block goes to the head whatever was unlinked before, here in front of the older b2.
    void* b5 = a->Alloc(5, __FILE__, __LINE__, nullptr);
    EXPECT_EQ(LiveBlocks(), (std::vector<void*>{b5, b2}));
    a->Free(b2);
    a->Free(b5);
    EXPECT_EQ(LiveBlocks(), std::vector<void*>{});
}

TEST_F(PfxAllocator, ReplacementAllocatorSeesHeaderAndRawBlocks)
{
    CRecordingAllocator recorder;
    ASSERT_EQ(SetMemoryAllocator(&recorder), S_OK);
    EXPECT_EQ(gpCurrentMemoryAllocator, &recorder);

    // Alloc on the replacement adds the header to the size and passes the file and line through to
    // its AllocMemory.
    void* block = recorder.Alloc(10, "raw.cpp", 5, nullptr);
    ASSERT_EQ(recorder.allocSizes.size(), 1u);
    EXPECT_EQ(recorder.allocSizes[0], 10 + sizeof(PFX_MEMORYHEADER));
    EXPECT_STREQ(recorder.lastFile, "raw.cpp");
    EXPECT_EQ(recorder.lastLine, 5);
    EXPECT_EQ(block, static_cast<char*>(recorder.allocated[0]) + sizeof(PFX_MEMORYHEADER));

    recorder.Free(block);
    EXPECT_EQ(recorder.freed, recorder.allocated);

    // Freeing null changes nothing and reaches no raw free.
    const int32_t count = gCurrentMemAllocCount;
    recorder.Free(nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, count);
    EXPECT_EQ(recorder.freed.size(), 1u);
}

struct Counted {
    Counted() { ++constructed; }
    static int constructed;
};
int Counted::constructed = 0;

TEST_F(PfxAllocator, FailedAllocationCountsOnlyItsSerial)
{
    CRecordingAllocator failing;
    failing.fail = true;
    ASSERT_EQ(SetMemoryAllocator(&failing), S_OK);
    const uint32_t serial = gMemAllocSerial;
    // A refused raw allocation still consumes a serial but leaves the count and the size
    // untouched.
    EXPECT_EQ(failing.Alloc(64, __FILE__, __LINE__, "x"), nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, 0);
    EXPECT_EQ(gCurrentMemAllocSize, 0);
    EXPECT_EQ(gMemAllocSerial, serial + 1);

    // The tracked new yields null and constructs nothing; the arrays too.
    Counted::constructed = 0;
    // With the allocation failing, the tracked new gives null and the constructor never runs;
    // Counted::constructed stays 0.
    Counted* object = PFX_NEW("Counted") Counted();
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(PFX_NEW_ARRAY(Counted, 3), nullptr);
    EXPECT_EQ(Counted::constructed, 0);
    EXPECT_EQ(gCurrentMemAllocCount, 0);

    // Nothing is outstanding, so the allocator can still be swapped back.
    EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
}

TEST_F(PfxAllocator, SetMemoryAllocatorOnlyWithNothingOutstanding)
{
    // Capture collects the library's log lines and assertions while it lives.
    Capture capture;
    CRecordingAllocator recorder;
    EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
    EXPECT_EQ(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
    EXPECT_EQ(SetMemoryAllocator(&recorder), S_OK);
    EXPECT_EQ(gpCurrentMemoryAllocator, &recorder);
    EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
    EXPECT_EQ(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
    // Swaps with nothing outstanding log nothing.
    EXPECT_TRUE(Capture::lines().empty());

    void* block = gpCurrentMemoryAllocator->Alloc(8, __FILE__, __LINE__, nullptr);
    // With one block outstanding the swap is refused with E_FAIL and the current allocator stays;
    // the error is logged as a prefix line ending with the source file, line, a stamp and the
    // error tag, then the message, then the failed assertion (the third line is not checked).
    EXPECT_EQ(SetMemoryAllocator(&recorder), E_FAIL);
    EXPECT_EQ(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
    ASSERT_EQ(Capture::lines().size(), 4u);
    EXPECT_TRUE(std::regex_match(Capture::lines()[0],
                                 std::regex(".*PfxMemoryAllocator\\.cpp\\([0-9]+\\) : [A-Z][a-z]{2} [ 1-3][0-9] "
                                            "[0-9]{4} PPFX ERROR: ")))
        << Capture::lines()[0];
    EXPECT_EQ(Capture::lines()[1], "SetMemoryAllocator(): Call when any pfx interface is not instantiated yet.\n");
    EXPECT_EQ(Capture::lines()[3], "PFX_ASSERT(!gCurrentMemAllocCount) failed.\n");
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"!gCurrentMemAllocCount");

    gpCurrentMemoryAllocator->Free(block);
    // Once the block is freed the same swap succeeds; TearDown puts the built-in allocator back.
    EXPECT_EQ(SetMemoryAllocator(&recorder), S_OK);
}

TEST_F(PfxAllocator, AllocationTrapWarnsAndStillAllocates)
{
    Capture capture;
    // gMemAllocSerial is the serial of the next block, so the trap is the second of the two
    // allocations below.
    const uint32_t trapped = gMemAllocSerial + 1;
    gMemAllocBreakSerial = trapped;
    void* before = gpCurrentMemoryAllocator->Alloc(4, __FILE__, __LINE__, nullptr);
    EXPECT_TRUE(Capture::lines().empty());
    void* hit = gpCurrentMemoryAllocator->Alloc(4, __FILE__, __LINE__, nullptr);
    // The trap is cleared right away so later allocations, including those of later tests, do not
    // set it off.
    gMemAllocBreakSerial = 0xFFFFFFFFu;

    // The trap only reports: the block is still handed out with the trapped serial, after a
    // warning and a failed PFX_ASSERT(false).
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(HeaderOf(hit)->m_uiSerial, trapped);
    ASSERT_EQ(Capture::lines().size(), 4u);
    EXPECT_NE(Capture::lines()[0].find(" PPFX WARNING: "), std::string::npos);
    EXPECT_EQ(Capture::lines()[1], "CPfxMemoryAllocator::Alloc(): The memory allocation trap. (indicated "
                                   "SetMemoryAllocationBreak(" + std::to_string(trapped) + "))\n");
    EXPECT_NE(Capture::lines()[2].find(" PPFX ERROR: "), std::string::npos);
    EXPECT_EQ(Capture::lines()[3], "PFX_ASSERT(false) failed.\n");
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"false");

    gpCurrentMemoryAllocator->Free(before);
    gpCurrentMemoryAllocator->Free(hit);
}

TEST_F(PfxAllocator, DumpWithoutLeaks)
{
    // The peak is reset so the dump's maximum line reads 0 bytes.
    gMaxMemAllocSize = 0; // as in a fresh library
    s_dumpLines.clear();
    gpCurrentMemoryAllocator->DumpMemoryInfo(CollectDumpLine);
    const std::vector<std::string> expected = {
        "-----------------------------------\n",
        "PPFX: Dumping memory usage info.\n",
        "PPFX: Max simultaneously allocated memory: 0 bytes (0.00 KB / 0.00 MB).\n",
        "PPFX: Did not detect any memory leaks.\n",
        "-----------------------------------\n",
    };
    EXPECT_EQ(s_dumpLines, expected);

    // Without an output function the lines go to the debug log.
    Capture capture;
    // Null output function: the same five lines go to the debug log, where Capture sees them.
    gpCurrentMemoryAllocator->DumpMemoryInfo(nullptr);
    EXPECT_EQ(Capture::lines(), expected);
}

TEST_F(PfxAllocator, DumpListsLeaksNewestFirst)
{
    // With the peak reset, the maximum becomes 10 + 20 + 30 = 60 bytes, reached before b20 is
    // freed; 60 / 1024 prints as 0.06 KB and 0.00 MB.
    gMaxMemAllocSize = 0;
    CPfxMemoryAllocator* a = gpCurrentMemoryAllocator;
    // The line is taken on the same source line as the Alloc so that __LINE__ matches the header.
    const int line10 = __LINE__; void* b10 = a->Alloc(10, __FILE__, __LINE__, "ten");
    void* b20 = a->Alloc(20, __FILE__, __LINE__, "twenty");
    const int line30 = __LINE__; void* b30 = a->Alloc(30, __FILE__, __LINE__, nullptr);
    a->Free(b20);

    s_dumpLines.clear();
    // Leaks are listed newest first: b30 before b10, the freed b20 absent, and a null name printed
    // as an empty string.
    a->DumpMemoryInfo(CollectDumpLine);
    const std::vector<std::string> expected = {
        "-----------------------------------\n",
        "PPFX: Dumping memory usage info.\n",
        "PPFX: Max simultaneously allocated memory: 60 bytes (0.06 KB / 0.00 MB).\n",
        "PPFX: Detected memory leaks...\n",
        LeakLine(__FILE__, line30, HeaderOf(b30)->m_uiSerial, "", b30, 30),
        LeakLine(__FILE__, line10, HeaderOf(b10)->m_uiSerial, "ten", b10, 10),
        "-----------------------------------\n",
    };
    EXPECT_EQ(s_dumpLines, expected);
    // The whole 64-bit address is printed.
    EXPECT_NE(s_dumpLines[4].find(" 0x"), std::string::npos);
    // " 0x" is 3 characters, so a gap of 3 + 16 means the address was printed with 16 hex digits.
    EXPECT_EQ(s_dumpLines[4].find(", 30 bytes long.") - s_dumpLines[4].find(" 0x"), 3u + 16u);

    a->Free(b10);
    a->Free(b30);
}

TEST_F(PfxAllocator, DumpLinesAreCutTo255Characters)
{
    const std::string longFile(400, 'f');
    void* block = gpCurrentMemoryAllocator->Alloc(1, longFile.c_str(), 1, nullptr);
    s_dumpLines.clear();
    gpCurrentMemoryAllocator->DumpMemoryInfo(CollectDumpLine);
    // Five framing lines plus one leak line.
    ASSERT_EQ(s_dumpLines.size(), 6u);
    // The leak line starts with the 400-character file name, so the 255-character cut leaves
    // nothing but 'f's, dropping the rest of the line and its newline.
    EXPECT_EQ(s_dumpLines[4], std::string(255, 'f'));
    gpCurrentMemoryAllocator->Free(block);
}

// ---- counted arrays and object creation ----

struct Tracer {
    static std::vector<int>& events()
    {
        // The constructor pushes its id and the destructor pushes -1 - id, so the destruction of
        // id 0 reads -1 and can never be taken for a construction.
        static std::vector<int> s_events;
        return s_events;
    }
    // The id is the number of events so far, so after a clear the ids run 0, 1, 2 in construction
    // order.
    Tracer() : id(static_cast<int>(events().size())) { events().push_back(id); }
    ~Tracer() { events().push_back(-1 - id); }
    int id;
    char pad[28];
};
// The fixed size makes the array's tracked size exact: a 4-byte count plus 3 * 32 = 100 bytes.
static_assert(sizeof(Tracer) == 32, "32-byte element");

TEST_F(PfxAllocator, CountedArraysKeepTheirCountInFront)
{
    // Byte arrays: count word + elements.
    char* bytes = PFX_NEW_ARRAY(char, 10);
    ASSERT_NE(bytes, nullptr);
    // For char elements the count is a uint32_t right before the first element, and the tracked
    // size is 4 + 10 = 14.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(bytes - 4), 10u);
    EXPECT_EQ(gCurrentMemAllocSize, 14);
    // The tracked block starts at the count word, not at the elements, and an array carries no
    // name.
    EXPECT_EQ(HeaderOf(bytes - 4)->m_pszName, nullptr);
    PFX_DELETE_ARRAY(bytes);

    // No elements: a block holding only the count.
    uint32_t* none = PFX_NEW_ARRAY(uint32_t, 0);
    // A zero count still gives a non-null block of 4 bytes holding the 0.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, 1);
    EXPECT_EQ(gCurrentMemAllocSize, 4);
    EXPECT_EQ(*(none - 1), 0u);
    PFX_DELETE_ARRAY(none);
    EXPECT_EQ(gCurrentMemAllocCount, 0);

    // Pointer elements stay aligned on 64-bit builds: the count takes a whole pointer-sized slot.
    void** pointers = PFX_NEW_ARRAY(void*, 3);
    ASSERT_NE(pointers, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers) % alignof(void*), 0u);
    // The count slot here is alignof(void*) wide; with 8-byte pointers that is 8 + 3 * 8 = 32
    // tracked bytes.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(pointers) - alignof(void*)), 3u);
    EXPECT_EQ(gCurrentMemAllocSize, static_cast<int32_t>(alignof(void*) + 3 * sizeof(void*)));
    PFX_DELETE_ARRAY(pointers);
}

TEST_F(PfxAllocator, CountedArrayElementsAreConstructedInOrderAndDestroyedBackwards)
{
    Tracer::events().clear();
    Tracer* records = PFX_NEW_ARRAY(Tracer, 3);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(Tracer::events(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(records[2].id, 2);
    EXPECT_EQ(gCurrentMemAllocSize, 4 + 3 * 32);
    PFX_DELETE_ARRAY(records);
    // Elements are destroyed last to first: -3, -2, -1 are ids 2, 1, 0.
    EXPECT_EQ(Tracer::events(), (std::vector<int>{0, 1, 2, -3, -2, -1}));

    PFX_COUNTEDARRAY<Tracer> counted;
    // A default counted array is empty: no elements and no array.
    EXPECT_EQ(counted.m_uiCount, 0u);
    EXPECT_EQ(counted.m_pArray, nullptr);
}

TEST_F(PfxAllocator, NullArraysAndObjectsAreIgnored)
{
    CRecordingAllocator recorder;
    PfxDeleteArray(static_cast<char*>(nullptr), &recorder);
    PFX_DeleteArray(static_cast<Tracer*>(nullptr), &recorder);
    PFX_Delete(static_cast<Tracer*>(nullptr), &recorder);
    EXPECT_EQ(gCurrentMemAllocCount, 0);
    // Null arrays and objects reach no free on the allocator passed in.
    EXPECT_TRUE(recorder.freed.empty());
}

struct Plain {
    int a, b;
};
struct SecondBase {
    virtual ~SecondBase() {}
    int second = 2;
};
struct FirstBase {
    virtual ~FirstBase() {}
    int first = 1;
};
// With two polymorphic bases, the SecondBase part sits at an offset from the start of the object,
// so deleting through it must find the real start of the block.
struct Derived : FirstBase, SecondBase {
    explicit Derived(bool* destroyed) : m_destroyed(destroyed) {}
    ~Derived() override { *m_destroyed = true; }
    bool* m_destroyed;
};

TEST_F(PfxAllocator, ObjectsAreCreatedNamedAndDeleted)
{
    const int line = __LINE__; Plain* plain = PFX_NEW("Plain record") Plain{3, 4};
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->b, 4);
    EXPECT_STREQ(HeaderOf(plain)->m_pszName, "Plain record");
    EXPECT_STREQ(HeaderOf(plain)->m_pszFile, __FILE__);
    EXPECT_EQ(HeaderOf(plain)->m_iLine, line);
    // A single object is tracked with exactly sizeof(Plain) bytes, with no count word in front.
    EXPECT_EQ(HeaderOf(plain)->m_uiSize, sizeof(Plain));
    PFX_DELETE(plain);

    // Deleting through a base that does not start the object still frees the whole block.
    bool destroyed = false;
    Derived* derived = PFX_NEW(nullptr) Derived(&destroyed);
    ASSERT_NE(derived, nullptr);
    SecondBase* base = derived;
    ASSERT_NE(static_cast<void*>(base), static_cast<void*>(derived));
    PFX_DELETE(base);
    EXPECT_TRUE(destroyed);
    // The virtual destructor ran Derived's, and a zero count shows that the whole block, not an
    // address inside it, was freed.
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

struct Throwing {
    Throwing() { throw 1; }
};

TEST_F(PfxAllocator, PlacementDeleteReportsAndFreesNothing)
{
    Capture capture;
    bool caught = false;
    try {
        // When the constructor throws, the matching placement delete runs: it raises a runtime
        // assertion with condition 0, logs no line and frees nothing, so the block stays counted.
        Throwing* object = PFX_NEW("Throwing") Throwing();
        (void)object;
    } catch (int) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(Capture::lines().empty());
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"0");
    ASSERT_EQ(gCurrentMemAllocCount, 1);
    // The newest header is gMemAllocList.m_pOlder, and + 1 gives the user pointer, freed here so
    // TearDown finds nothing outstanding.
    gpCurrentMemoryAllocator->Free(gMemAllocList.m_pOlder + 1);
}

} // namespace
