// Statistics of the Wii context: the counters registered with the core's statistic context, per-frame
// values between snapshots, capabilities and the handle tables.
#include "WiiContextFixture.h"

#include <basken/kaArkCore.h>
#include <basken/kaStatisticContext.h>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiStatisticTest = WiiContextTest;

// Returns a reference into the context's counter storage, so a test can set a counter and read it
// back through either the context or the statistic context.
long long& counter(KA_GFX_STATISTIC statistic)
{
    return *kaWiiVisualContext::getStatisticCounter(statistic);
}

} // namespace

TEST_F(WiiStatisticTest, SixteenCountersAreRegisteredInTheirOrder)
{
    kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext();
    ASSERT_NE(nullptr, global);
    // These are the records of group 1 in the core's global statistic context.
    const kaStatisticDataList* records = global->getStatisticGroup(1);
    ASSERT_NE(nullptr, records);
    struct RecordCase {
        KA_GFX_STATISTIC statistic;
        bool perFrame;
        bool isTime;
    };
    // The cases are in registration order. Frame count is the only one not per frame, and the last
    // two are the only times.
    const RecordCase cases[] = {{KA_GFX_STATISTIC_FRAME_COUNT, false, false},
                                {KA_GFX_STATISTIC_TEXTURE_ALLOCATED, true, false},
                                {KA_GFX_STATISTIC_VERTEX_COUNT, true, false},
                                {KA_GFX_STATISTIC_TRIANGLE_COUNT, true, false},
                                {KA_GFX_STATISTIC_TEXTURE_COUNT, true, false},
                                {KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT, true, false},
                                {KA_GFX_STATISTIC_RENDERLISTED_TRIANGLE_COUNT, true, false},
                                {KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT, true, false},
                                {KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT, true, false},
                                {KA_GFX_STATISTIC_DXT1_TEXTURE_COUNT, true, false},
                                {KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT, true, false},
                                {KA_GFX_STATISTIC_DRAW_CALL_COUNT, true, false},
                                {KA_GFX_STATISTIC_STATE_VALIDATE_COUNT, true, false},
                                {KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT, true, false},
                                {KA_GFX_STATISTIC_REMAIN_TIME, true, true},
                                {KA_GFX_STATISTIC_DRAWING_TIME, true, true}};
    ASSERT_EQ(16, records->getCount());
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const kaStatisticData record = records->get(i);
        EXPECT_EQ(cases[i].statistic, record.getStatisticId());
        // Each record points at the very counter the context keeps, so a write through counter()
        // reaches getStatisticValue of the global context.
        EXPECT_EQ(kaWiiVisualContext::getStatisticCounter(cases[i].statistic), record.getValuePointer());
        EXPECT_EQ(1, record.getWeight());
        EXPECT_EQ(cases[i].perFrame, record.getFlag(kaStatisticData::FLAG_PER_FRAME));
        EXPECT_EQ(cases[i].isTime, record.getFlag(kaStatisticData::FLAG_TIME));
    }
    // A counter reaches the statistic context.
    counter(KA_GFX_STATISTIC_VERTEX_COUNT) = 12;
    long long value = 0;
    ASSERT_TRUE(global->getStatisticValue(1, KA_GFX_STATISTIC_VERTEX_COUNT, value));
    EXPECT_EQ(12, value);
}

TEST_F(WiiStatisticTest, ValuesArePerFrameBetweenTheLastTwoSnapshots)
{
    // Before any snapshot there is no value, and the context answers -1.
    EXPECT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_TRIANGLE_COUNT));
    // This is the first snapshot. The counters are raised after it, and the second snapshot closes
    // the interval.
    ASSERT_TRUE(context()->getStatistic());
    counter(KA_GFX_STATISTIC_FRAME_COUNT) += 4;
    counter(KA_GFX_STATISTIC_TRIANGLE_COUNT) += 10;
    counter(KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT) += 6;
    counter(KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT) += 2;
    context()->getStatistic();
    // Frame count answers its raw difference, 4, and the others are divided by it. Triangles give
    // 10 / 4 = 2.5, indexed vertices 6 / 4 = 1.5 and blended vertices 2 / 4 = 0.5, while the
    // unchanged vertex count gives 0.
    EXPECT_EQ(4.0f, context()->getStatisticValue(KA_GFX_STATISTIC_FRAME_COUNT));
    EXPECT_EQ(2.5f, context()->getStatisticValue(KA_GFX_STATISTIC_TRIANGLE_COUNT));
    EXPECT_EQ(1.5f, context()->getStatisticValue(KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT));
    EXPECT_EQ(0.5f, context()->getStatisticValue(KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT));
    EXPECT_EQ(0.0f, context()->getStatisticValue(KA_GFX_STATISTIC_VERTEX_COUNT));
    // Statistics the context does not answer.
    EXPECT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_VSYNC_COUNT));
    // These two are registered counters, yet getStatisticValue still answers -1 for them.
    EXPECT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_STATE_VALIDATE_COUNT));
    EXPECT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT));
    // A snapshot without a frame between: no average.
    context()->getStatistic();
    // No frames were counted between the last two snapshots, so there is nothing to divide by and
    // the answer is -1.
    EXPECT_EQ(-1.0f, context()->getStatisticValue(KA_GFX_STATISTIC_TRIANGLE_COUNT));
}

TEST_F(WiiStatisticTest, TextureMemoryIsTheCountersValue)
{
    counter(KA_GFX_STATISTIC_FRAME_COUNT) += 1;
    context()->getStatistic();
    kaReportCapture reports;
    // With no texture allocated, the query answers 0 and reports once.
    EXPECT_EQ(0.0f, context()->getStatisticValue(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
    EXPECT_EQ(1, reports.countContaining("Invalid statistic pointer"));
    // 16 x 16 texels of 32 bits; deleting the texture takes them off again.
    const int texture = context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                 KA_GFX_TEXTURE_SOURCE_BUFFER, KA_GFX_TEXTURE_MODE_NONE, 0);
    // 16 x 16 texels of 4 bytes give 1024. That is the counter's value itself, not a per-frame
    // average, and it needs no new snapshot.
    EXPECT_EQ(1024.0f, context()->getStatisticValue(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
    context()->deleteTexture(texture);
    EXPECT_EQ(0, counter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
}

TEST_F(WiiStatisticTest, CapabilitiesAndTheDeprecatedQueries)
{
    // Only these ids report a capability; every other id below the maximum answers false.
    const int answered[] = {0, 1, 2, 3, 4, 28, 47, 48, 49, 50, 51, 52, 53, 54};
    for (int id = 0; id < KA_GFX_STATISTIC_MAX_COUNT; ++id) {
        bool expected = false;
        for (int a : answered) expected = expected || a == id;
        EXPECT_EQ(expected, context()->getStatisticCapability(static_cast<KA_GFX_STATISTIC>(id))) << id;
    }
    kaReportCapture reports;
    EXPECT_TRUE(context()->getStatistic(KA_GFX_STATISTIC_VERTEX_COUNT));
    EXPECT_FALSE(context()->getStatistic(KA_GFX_STATISTIC_VSYNC_COUNT));
    // The deprecated query reports on each call, twice here, and answers true only for a statistic
    // the context counts. setStatistic answers false.
    EXPECT_EQ(2, reports.countContaining("kaVisualContext::getStatistic(KA_GFX_STATISTIC) is being deprecated."));
    EXPECT_FALSE(context()->setStatistic(KA_GFX_STATISTIC_VERTEX_COUNT, true));
}

TEST_F(WiiStatisticTest, HandleStatisticsGiveTheThreeTableSizes)
{
    unsigned int lights = 99;
    // Null outputs are skipped, so only the second one, the light table size, is written.
    context()->getHandleStatistics(nullptr, &lights, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(8u, lights);
    unsigned int values[8];
    for (unsigned int& value : values) value = 99;
    context()->getHandleStatistics(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                                   &values[7]);
    // The first three outputs are the table sizes 4, 8 and 64. The other five are set to 0,
    // overwriting the 99 placed in them.
    EXPECT_EQ(4u, values[0]);
    EXPECT_EQ(8u, values[1]);
    EXPECT_EQ(64u, values[2]);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(0u, values[i]) << i;
}
