// The static pools of hardware texture-coordinate generators, texture matrices, texture maps and lights.
#include "wii/HardwareSlotPool.h"

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// The four pools are static, so they are emptied before and after each test so that used counts
// and slot maps do not leak from one test into another.
void resetPools()
{
    Wii::texCoordGenPool.reset();
    Wii::textureMatrixPool.reset();
    Wii::texturePool.reset();
    Wii::lightPool.reset();
}

// Process state is reset on both sides of the pool reset, so reports and state from one test
// cannot reach the next.
class WiiHardwareSlotPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        resetPools();
    }
    void TearDown() override
    {
        resetPools();
        kaTestResetProcessState();
    }
};

} // namespace

// Allocating user slots 0, 1, 2 and so on returns pool indices in the same order. getHardwareId
// maps each index through the pool's table: texture matrices step by 3 from 30, and lights are
// successive powers of two.
TEST_F(WiiHardwareSlotPoolTest, PoolsHandOutTheirIdsInOrderUntilFull)
{
    struct PoolCase {
        Wii::HardwareSlotPool* pool;
        const char* name;
        std::vector<int> ids;
    };
    const PoolCase cases[] = {
        {&Wii::texCoordGenPool, "gx Texture Generation Coords", {0, 1, 2, 3, 4, 5, 6, 7}},
        {&Wii::textureMatrixPool, "gx Texture Matrices", {30, 33, 36, 39, 42, 45, 48, 51, 54, 57}},
        {&Wii::texturePool, "gx Textures", {0, 1, 2, 3, 4, 5, 6, 7}},
        {&Wii::lightPool, "gx Lights", {1, 2, 4, 8, 16, 32, 64, 128}},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        std::vector<int> ids;
        for (size_t i = 0; i < c.ids.size(); ++i) {
            const int index = c.pool->allocateHardwareSlot(static_cast<unsigned int>(i));
            EXPECT_EQ(static_cast<int>(i), index);
            ids.push_back(c.pool->getHardwareId(index));
        }
        EXPECT_EQ(c.ids, ids);
        EXPECT_EQ(0, reports.count());

        // One allocation past capacity returns -1 and reports one error naming the pool. The used
        // count stays at capacity.
        EXPECT_EQ(-1, c.pool->allocateHardwareSlot(0)); // one more than the hardware has
        ASSERT_EQ(1, reports.count());
        EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
        EXPECT_EQ("Configuration used too many " + std::string(c.name) + " resources", reports.getText(0));
        EXPECT_EQ(static_cast<int>(c.ids.size()), c.pool->getUsedCount());

        c.pool->reset(); // a new state build starts from the first id again
        EXPECT_EQ(0, c.pool->getUsedCount());
        // After reset the first allocation gets index 0 again, whatever user slot asks for it.
        EXPECT_EQ(0, c.pool->allocateHardwareSlot(5));
        EXPECT_EQ(c.ids[0], c.pool->getHardwareId(0));
    }
}

TEST_F(WiiHardwareSlotPoolTest, TheFourthTextureMatrixIs39AndTheEighthLight128)
{
    // The fourth matrix is index 3, so its id is 30 + 3 × 3 = 39.
    for (unsigned int stage = 0; stage < 4; ++stage) Wii::textureMatrixPool.allocateHardwareSlot(stage);
    EXPECT_EQ(39, Wii::textureMatrixPool.getHardwareId(3));

    EXPECT_EQ(1, Wii::lightPool.getHardwareId(Wii::lightPool.allocateHardwareSlot(0)));
    signed char index = -1;
    // index keeps the last returned index, 7, and the eighth light's id is 1 << 7 = 128.
    for (unsigned int light = 1; light < 8; ++light) index = Wii::lightPool.allocateHardwareSlot(light);
    EXPECT_EQ(128, Wii::lightPool.getHardwareId(index));
}

// The slot map records, at the position of each user slot, the pool index handed to it. User slots
// need not be consecutive.
TEST_F(WiiHardwareSlotPoolTest, EachUserSlotRemembersItsIndex)
{
    uint8_t slotMap[Wii::HardwareSlotPool::SLOT_MAP_SIZE] = {};
    const uint8_t ids[] = {10, 20, 30};
    Wii::HardwareSlotPool pool(slotMap, ids, "test", 3);

    EXPECT_EQ(0, pool.allocateHardwareSlot(5));
    EXPECT_EQ(1, pool.allocateHardwareSlot(2));
    EXPECT_EQ(2, pool.allocateHardwareSlot(19)); // an indirect stage's own coordinate (16 + stage)
    uint8_t expected[Wii::HardwareSlotPool::SLOT_MAP_SIZE] = {};
    expected[5] = 0;
    expected[2] = 1;
    expected[19] = 2;
    EXPECT_EQ(std::vector<uint8_t>(expected, expected + sizeof expected),
              std::vector<uint8_t>(slotMap, slotMap + sizeof slotMap));
}

TEST_F(WiiHardwareSlotPoolTest, RequestsOutsideTheTablesAreRefused)
{
    // The map is one byte longer than SLOT_MAP_SIZE, and the id table has a fourth entry past
    // count 3. A stray write or read at either place would show in the checks below.
    uint8_t slotMap[Wii::HardwareSlotPool::SLOT_MAP_SIZE + 1] = {};
    const uint8_t ids[] = {10, 20, 30, 0xEE};
    Wii::HardwareSlotPool pool(slotMap, ids, "test", 3);
    kaReportCapture reports;

    // User slot SLOT_MAP_SIZE (32, according to the report) is refused: nothing is counted and the
    // extra map byte stays 0. The last valid slot, 31, is accepted.
    EXPECT_EQ(-1, pool.allocateHardwareSlot(Wii::HardwareSlotPool::SLOT_MAP_SIZE));
    EXPECT_EQ(0, pool.getUsedCount());
    EXPECT_EQ(0, slotMap[Wii::HardwareSlotPool::SLOT_MAP_SIZE]);
    EXPECT_EQ(0, pool.allocateHardwareSlot(Wii::HardwareSlotPool::SLOT_MAP_SIZE - 1));

    EXPECT_EQ(-1, pool.getHardwareId(-1)); // what a failed allocation returned
    // Index 3 equals the count, so it is refused even though the table has a byte there.
    EXPECT_EQ(-1, pool.getHardwareId(3));
    EXPECT_EQ(30, pool.getHardwareId(2));

    ASSERT_EQ(3, reports.count());
    EXPECT_STREQ("Hardware slot requested for user slot 32 of test resources (at most 31)", reports.getText(0));
    EXPECT_STREQ("Hardware slot -1 is not one of the 3 test resources", reports.getText(1));
    EXPECT_STREQ("Hardware slot 3 is not one of the 3 test resources", reports.getText(2));
}
