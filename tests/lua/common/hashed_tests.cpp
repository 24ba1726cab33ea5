// The binding's intrusive hash tables: the string hash, growth and shrinking, iterators.

#include <kaLua/kaLuaHashed.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Vesk;
using namespace Vesk::Lua;

namespace {

// Every Item joins one static table shared by all Items, keyed by its constructor argument. The
// starting table has 16 buckets (power 4).
struct Item : public Hashed<Item, 4> {
    explicit Item(unsigned int key) : Hashed<Item, 4>(key) {}
};
using Table = Hashed<Item, 4>;

// The hash multiplies by 37 and adds each byte as a signed char, so "\xE9" gives -23. The third
// argument is the seed: length 1 with seed 5 gives 5*37+97.
TEST(HashString, SumsSignedBytesTimes37FromTheSeed)
{
    EXPECT_EQ(0, hashString(""));
    EXPECT_EQ(97, hashString("a"));
    EXPECT_EQ(97 * 37 + 98, hashString("ab"));
    EXPECT_EQ(-23, hashString("\xE9"));
    EXPECT_EQ(5 * 37 + 97, hashString("ab", 1, 5));
    // Wraps at 32 bits.
    const char* longText = "abcdefghijklmnopqrstuvwxyz";
    unsigned int h = 0;
    for (const char* p = longText; *p; ++p) h = h * 37u + static_cast<unsigned int>(*p);
    EXPECT_EQ(static_cast<int>(h), hashString(longText));
}

TEST(Hashed, GrowsBeforeInsertionShrinksAfterRemovalNeverBelowItsStart)
{
    std::vector<std::unique_ptr<Item>> items;
    // The 7919 multiplier spreads the keys across buckets.
    for (unsigned int i = 0; i < 17; ++i) items.emplace_back(new Item(i * 7919u));
    // Growth happens before an insert that would exceed the size: 17 items still fit in 16
    // buckets, and the 18th doubles the table to 32.
    EXPECT_EQ(16u, Table::_Size); // 17 elements in 16 buckets
    items.emplace_back(new Item(99));
    EXPECT_EQ(32u, Table::_Size);
    EXPECT_EQ(5u, Table::_Pow);
    while (items.size() > 15) items.pop_back();
    EXPECT_EQ(16u, Table::_Size);
    while (items.size() > 7) items.pop_back();
    EXPECT_EQ(16u, Table::_Size);
    EXPECT_EQ(4u, Table::_Pow);
    // Every element is still found after the moves.
    for (const auto& item : items) {
        bool found = false;
        for (Table::KeyIterator it(item->getHashKey()); it.current(); it.advance()) found |= it.current() == item.get();
        EXPECT_TRUE(found);
    }
    // Removing the last element frees the array, and the next insert recreates it at the starting
    // size.
    items.clear();
    EXPECT_EQ(nullptr, Table::_Table);
    EXPECT_EQ(0u, Table::_Count);
    Item again(1);
    EXPECT_NE(nullptr, Table::_Table);
    EXPECT_EQ(16u, Table::_Size);
}

TEST(Hashed, EqualKeysShareAChainNewestFirst)
{
    // Equal keys are both kept in one chain, newest first.
    Item first(42);
    Item second(42);
    Table::KeyIterator it(42);
    EXPECT_EQ(&second, it.current());
    it.advance();
    EXPECT_EQ(&first, it.current());
}

TEST(Hashed, DeletingWhileIteratingKeepsTheArrayUntilTheIteratorGoes)
{
    std::vector<Item*> items;
    for (unsigned int i = 0; i < 40; ++i) items.push_back(new Item(i));
    // 40 items grow the table to 64 buckets.
    EXPECT_EQ(64u, Table::_Size);
    {
        Table::Iterator it;
        int seen = 0;
        while (Item* item = it.current()) {
            // The iterator advances before the delete so that it never holds the freed item.
            it.advance();
            delete item;
            ++seen;
        }
        EXPECT_EQ(40, seen);
        EXPECT_EQ(0u, Table::_Count);
        EXPECT_NE(nullptr, Table::_Table);
        EXPECT_EQ(64u, Table::_Size);
    }
    // The array is released, and the size reset, only once the iterator is gone.
    EXPECT_EQ(nullptr, Table::_Table);
    EXPECT_EQ(16u, Table::_Size);
}

TEST(Hashed, InsertingWhileIteratingIsAUsageError)
{
    kaTestResetProcessState();
    Item first(1);
    // Constructing an Item while an Iterator is alive must raise exactly one report. The process
    // state is reset on both sides of the test.
    kaReportCapture reports;
    {
        Table::Iterator it;
        Item second(2);
        EXPECT_EQ(1, reports.count());
    }
    kaTestResetProcessState();
}

} // namespace
