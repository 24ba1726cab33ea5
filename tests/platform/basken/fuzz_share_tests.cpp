// How the fuzzers spend an exact number of inputs (kaFuzzShare.h).
#include <kaFuzzShare.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Vesk {
namespace FuzzHarness {
namespace {

TEST(FuzzShareTest, ATotalIsSharedOutByWeightAndAddsUpExactly)
{
    // shareOut splits the total in proportion to the weights, with parts that add up to it
    // exactly: the leftover of 11 over two equal weights goes to the first, 20000 over weights
    // summing to 50 gives 400 per unit, zero weights get nothing and a negative total gives zeros.
    struct Case {
        long long total;
        std::vector<long long> weights, parts;
    } const cases[] = {
        {0, {1, 1}, {0, 0}},
        {10, {1, 1}, {5, 5}},
        {11, {1, 1}, {6, 5}},
        {5, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0}},
        {600000, {1, 1, 1, 1, 1, 1}, {100000, 100000, 100000, 100000, 100000, 100000}},
        {20000, {42, 1, 2, 5}, {16800, 400, 800, 2000}},
        {3, {0, 1, 0, 1}, {0, 2, 0, 1}},
        {-4, {1}, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.parts, shareOut(c.total, c.weights)) << c.total;
}

// EvenPick takes min(count, budget) of the indices 0 to count-1, none for a negative budget,
// starting at 0 and evenly spaced: 3 of 10 are 0, 3 and 6; indices outside that range are never
// picked.
TEST(FuzzShareTest, APickHoldsItsBudgetEvenlySpacedFromTheFirst)
{
    struct Case {
        long long count, budget, picked;
        const char* pattern; // which of the first candidates are picked
    } const cases[] = {
        {10, 10, 10, "xxxxxxxxxx"},
        {10, 25, 10, "xxxxxxxxxx"},
        {10, 5, 5, "x.x.x.x.x."},
        {10, 3, 3, "x..x..x..."},
        {10, 1, 1, "x........."},
        {10, 0, 0, ".........."},
        {0, 4, 0, ""},
        {10, -2, 0, ".........."},
    };
    for (const Case& c : cases) {
        const EvenPick pick(c.count, c.budget);
        EXPECT_EQ(c.picked, pick.picked());
        std::string pattern;
        long long picked = 0;
        for (long long i = 0; i < c.count; ++i) {
            pattern += pick.picks(i) ? 'x' : '.';
            picked += pick.picks(i);
        }
        EXPECT_EQ(c.pattern, pattern) << c.count << " " << c.budget;
        EXPECT_EQ(c.picked, picked);
        EXPECT_FALSE(pick.picks(c.count));
        EXPECT_FALSE(pick.picks(-1));
    }
    // A long list: the gaps between picks differ by one at most.
    const EvenPick pick(6516, 1260);
    long long last = -1, shortest = 1 << 30, longest = 0, picked = 0;
    for (long long i = 0; i < 6516; ++i) {
        if (!pick.picks(i)) continue;
        ++picked;
        if (last >= 0) {
            shortest = std::min(shortest, i - last);
            longest = std::max(longest, i - last);
        }
        last = i;
    }
    EXPECT_EQ(1260, picked);
    EXPECT_LE(longest - shortest, 1);
}

} // namespace
} // namespace FuzzHarness
} // namespace Vesk
