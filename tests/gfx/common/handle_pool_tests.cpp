// Handle pools: sizing, handing out and growth, record access.
#include "GfxTestClasses.h"

#include <cstring>
#include <set>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Exercises the record pool behind handle indices: how a requested capacity is rounded up, the
// order free indices come out, how a full pool grows and where growth stops. It also checks what
// element access does for indices not in use. Records are compared byte by byte against a zeroed
// one, and captured reports give the messages each step emits.
class HandlePoolTest : public GfxTest {};

bool isZero(const TestRecord* record)
{
    // memcmp covers every byte of the record, so any non-zero byte in a fresh record fails.
    static const TestRecord zero = {};
    return std::memcmp(record, &zero, sizeof(TestRecord)) == 0;
}

} // namespace

TEST_F(HandlePoolTest, SizingGivesAtLeastFourZeroedFreeRecordsHighestFirst)
{
    // 0 and 2 are raised to the minimum of four and 4 stays; each pass expects one detail report
    // with the resulting capacity.
    for (int asked : {0, 2, 4}) {
        SCOPED_TRACE(asked);
        kaTestResetProcessState();
        kaSmartPointer<kaGfxTestRecordPool> pool = makeTracked<kaGfxTestRecordPool>();
        kaReportCapture reports;
        EXPECT_TRUE(pool->setCapacity(asked));
        EXPECT_EQ(4, pool->getCapacity());
        ASSERT_EQ(1, reports.count());
        EXPECT_EQ(KA_REPORT_LEVEL_DETAIL, reports.getLevel(0));
        EXPECT_STREQ("kaGfxTestRecordPool inital capacity=4", reports.getText(0));
        // Indices come out highest first, 3 down to 0, each one allocated and zeroed, with no
        // further report.
        for (int expected = 3; expected >= 0; --expected) {
            const int index = pool->getFreeElement();
            EXPECT_EQ(expected, index);
            EXPECT_TRUE(pool->isIndexAllocated(index));
            ASSERT_NE(nullptr, pool->getElement(index));
            EXPECT_TRUE(isZero(pool->getElement(index)));
        }
        EXPECT_EQ(1, reports.count());
    }
    kaSmartPointer<kaGfxTestRecordPool> pool = makeTracked<kaGfxTestRecordPool>();
    pool->setCapacity(16);
    EXPECT_EQ(16, pool->getCapacity());
    EXPECT_EQ(15, pool->getFreeElement());
}

TEST_F(HandlePoolTest, AFullPoolGrowsAndHandsOutItsHighestNewIndex)
{
    kaSmartPointer<kaGfxTestRecordPool> pool = makeTracked<kaGfxTestRecordPool>();
    pool->setCapacity(4);
    // Indices come out 3, 2, 1, 0, so index 3 gets id 100 and index 0 gets 103, which is why the
    // later check reads 100 + (3 - i).
    for (int i = 0; i < 4; ++i) {
        TestRecord* record = pool->getElement(pool->getFreeElement());
        record->id = 100 + i;
        std::strcpy(record->label, "used");
    }
    kaReportCapture reports;
    // The fifth request finds no free index, so the pool doubles from 4 to 8 and hands out the
    // highest new index; the old records keep their contents.
    EXPECT_EQ(7, pool->getFreeElement());
    EXPECT_EQ(8, pool->getCapacity());
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_DETAIL, reports.getLevel(0));
    EXPECT_STREQ("kaGfxTestRecordPool expanded 4 -> 8", reports.getText(0));
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(isZero(pool->getElement(i))) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(100 + (3 - i), pool->getElement(i)->id) << i;
    EXPECT_EQ(6, pool->getFreeElement());

    // A freed index comes back next; its record is not cleared.
    pool->freeElement(1);
    EXPECT_FALSE(pool->isIndexAllocated(1));
    // The freed index 1 comes back ahead of 5 and 4, which are still free.
    EXPECT_EQ(1, pool->getFreeElement());
    EXPECT_EQ(102, pool->getElement(1)->id);
}

TEST_F(HandlePoolTest, GrowthDoublesSmallPoolsThenAddsBlocksUpToEverySixteenBitIndex)
{
    kaSmartPointer<kaGfxTestRecordPool> pool = makeTracked<kaGfxTestRecordPool>();
    pool->setCapacity(0);
    std::vector<int> capacities = {pool->getCapacity()};
    std::set<int> handed;
    kaReportCapture reports(KA_REPORT_ANSWER_CONTINUE);
    for (;;) {
        const int index = pool->getFreeElement();
        if (index < 0) break;
        ASSERT_TRUE(handed.insert(index).second) << "index " << index << " handed out twice";
        if (pool->getCapacity() != capacities.back()) capacities.push_back(pool->getCapacity());
    }
    // Doubling runs up to 2048; after that the checked steps add 1024 each.
    const std::vector<int> start = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072, 4096};
    ASSERT_GE(capacities.size(), start.size());
    EXPECT_EQ(start, std::vector<int>(capacities.begin(), capacities.begin() + start.size()));
    EXPECT_EQ(65536, capacities.back());
    // Every 16-bit index, 0 to 65535, is handed out exactly once.
    EXPECT_EQ(65536u, handed.size());
    EXPECT_EQ(0, *handed.begin());
    EXPECT_EQ(65535, *handed.rbegin());
    // The pool refused to grow past the last 16-bit index, with an error.
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_EQ(-1, pool->getFreeElement());
    EXPECT_EQ(65536, pool->getCapacity());
}

TEST_F(HandlePoolTest, RecordsOfIndicesNotInUseAreReported)
{
    kaSmartPointer<kaGfxTestRecordPool> pool = makeTracked<kaGfxTestRecordPool>();
    pool->setCapacity(4);
    const int index = pool->getFreeElement();
    TestRecord* record = pool->getElement(index);
    pool->freeElement(index);

    kaReportCapture reports;
    // A freed index: reported, the record still answered.
    EXPECT_EQ(record, pool->getElement(index));
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
    EXPECT_STREQ("Handle is not allocated (3)", reports.getText(0));
    // Outside the pool: reported, no address.
    for (int bad : {-1, 4, 0x10003}) {
        // 4 is one past the last index; 0x10003 carries a handle-type bit but is not reduced to
        // index 3, since the report shows the whole value, 65539.
        EXPECT_EQ(nullptr, pool->getElement(bad)) << bad;
    }
    EXPECT_EQ(4, reports.count());
    EXPECT_STREQ("Handle is not allocated (65539)", reports.getLastText());
}
