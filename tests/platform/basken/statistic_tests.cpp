// Statistic records and the global statistic context.
#include <basken/kaArkCore.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStatisticContext.h>

#include <gtest/gtest.h>

using namespace Vesk;

TEST(Statistics, GroupsOfRecordsWithSwitches)
{
    kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, ArkCore_function()->getGlobalStatisticContext());

    static long long frames = 0, vertices = 0;
    kaSmartPointer<kaStatisticDataList> records(kaStatisticDataList::instantiateRefTracked(0x10000, "Gfx"));
    ASSERT_TRUE(records);
    ASSERT_TRUE(records->setCapacity(2));
    ASSERT_TRUE(records->setCount(2));
    kaStatisticData record;
    // A default-constructed record has statistic id -1.
    EXPECT_EQ(record.getStatisticId(), -1);
    record.reset();
    record.setWeight(1);
    record.setStatisticId(4);
    record.setValuePointer(&frames);
    // The first argument of setFlags sets FLAG_PER_FRAME, as the reads below show: record 1 has it
    // and record 0 does not.
    record.setFlags(false, false, true);
    // set copies the record into the list, so record can be changed and reused for the next entry.
    records->set(0, record);
    record.setStatisticId(0);
    record.setValuePointer(&vertices);
    record.setFlags(true, false, true);
    records->set(1, record);
    EXPECT_TRUE(records->get(1).getFlag(kaStatisticData::FLAG_PER_FRAME));
    EXPECT_FALSE(records->get(0).getFlag(kaStatisticData::FLAG_PER_FRAME));
    EXPECT_FALSE(records->get(0).getFlag(7));

    kaStatisticContext context;
    EXPECT_EQ(context.getInternalStatisticStateList(1), nullptr);
    EXPECT_FALSE(context.setStatisticGroup(nullptr, 1, 79));
    // setStatisticGroup puts the list in group 1 with 79 on/off switches and takes a reference to
    // the list; a null list is refused.
    ASSERT_TRUE(context.setStatisticGroup(records, 1, 79));
    EXPECT_EQ(records->getRefCount(), 2);
    EXPECT_EQ(context.getStatisticGroup(1), records.getRaw());
    kaBoolList* states = context.getInternalStatisticStateList(1);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->getCount(), 79);
    // The switches live in the group's bool list. Switches 0 and 4 start on, and setStatisticState
    // changes the entry that this pointer sees.
    const bool* vertexSwitch = &states->getArray()[0];
    EXPECT_TRUE(*vertexSwitch);
    context.setStatisticState(1, 0, false);
    EXPECT_FALSE(*vertexSwitch);
    EXPECT_FALSE(context.getStatisticState(1, 0));
    EXPECT_TRUE(context.getStatisticState(1, 4));

    // Values are read through the records' pointers when they are asked for, so these later
    // assignments are what getStatisticValue returns. Lookups use the statistic id, not the list
    // position: id 0 is record 1.
    frames = 12;
    vertices = 3000;
    long long value = 0;
    EXPECT_TRUE(context.getStatisticValue(1, 0, value));
    EXPECT_EQ(value, 3000);
    EXPECT_TRUE(context.getStatisticValue(1, 4, value));
    EXPECT_EQ(value, 12);
    // An id with no record in the group, or a group that was never set, gives false.
    EXPECT_FALSE(context.getStatisticValue(1, 9, value));
    EXPECT_FALSE(context.getStatisticValue(2, 0, value));

    // Removing the group releases the context's reference to the list.
    context.removeStatisticGroup(1);
    EXPECT_EQ(records->getRefCount(), 1);

    // A later time reading is not below an earlier one.
    const long long start = kaStatisticContext::getCurrentTime();
    EXPECT_GE(kaStatisticContext::getCurrentTime(), start);
    EXPECT_GT(kaStatisticContext::getTicksPerSecond(), 0);
}
