// The vertex-blend scratch pools of the Wii context: one block carved front to back, and the pair that
// is flipped between frames.
#include "common/GfxTestClasses.h"

#include "wii/kaWiiSimplePool.h"

#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Each test gets one single pool and one pair. SetUp constructs them and TearDown releases them,
// so no block outlives a test even when an assertion ends it early.
class WiiScratchPoolTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        _pool.construct();
        _pair.construct();
    }
    void TearDown() override
    {
        _pool.release();
        _pair.release();
        GfxTest::TearDown();
    }

    kaWiiSimplePool _pool;
    wiiDoublePool _pair;
};

} // namespace

TEST_F(WiiScratchPoolTest, TheBlockIsRoundedToThirtyTwoBytesAndAligned)
{
    // Each case is a requested size and its expected capacity. 100 rounds up to 128 and 33 to 64,
    // while 32 and 256000 are already multiples of 32 and stay as they are.
    const unsigned int cases[][2] = {{256000, 256000}, {100, 128}, {32, 32}, {33, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        // Each pass inits the same pool again, and the checks below expect a fresh block with the
        // cursor at its base every time.
        _pool.init(c[0], false);
        EXPECT_EQ(c[1], _pool._capacity);
        // The low five bits of the base are zero, so the block starts on a 32-byte boundary.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(_pool._base) & 31u);
        EXPECT_EQ(_pool._base + c[1], _pool._end);
        EXPECT_EQ(_pool._base, _pool._cursor);
    }
}

TEST_F(WiiScratchPoolTest, PiecesAreMultiplesOfFourAndTheLastByteIsNeverHandedOut)
{
    _pool.init(32, false);
    unsigned char* base = _pool._base;
    // A piece of 5 bytes takes 8, so the next piece starts at base + 8. The 4-byte piece stays 4,
    // which leaves 12 used.
    EXPECT_EQ(base, _pool.allocate(5));
    EXPECT_EQ(base + 8, _pool.allocate(4));
    EXPECT_EQ(12u, _pool._used);

    // Exactly the remaining 20 bytes: refused, but counted as requested.
    kaReportCapture reports;
    // 12 used plus 20 asked reaches exactly 32, the whole capacity, and is refused because the
    // last byte is kept back. The 20 still counts toward _requested: 12 + 20 = 32.
    EXPECT_EQ(nullptr, _pool.allocate(20));
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ(" Not enough space in vertex blend pool for this allocation. (32/32) It will be broken draw.",
                 reports.getText(0));
    EXPECT_EQ(12u, _pool._used);
    EXPECT_EQ(32u, _pool._requested);
    // 15 rounds up to 16, and 12 + 16 = 28 stays below 32, so the piece fits and raises the peak
    // to 28.
    EXPECT_EQ(base + 12, _pool.allocate(15));
    EXPECT_EQ(28u, _pool._peakUsed);

    // A request of the whole pool or more is an error besides.
    reports.clear();
    // reset empties _used but keeps the peaks. _peakRequested stays 48, the 32 + 16 reached before
    // the reset, because the refused 32 afterwards only brings _requested to 32.
    _pool.reset();
    EXPECT_EQ(nullptr, _pool.allocate(32));
    EXPECT_EQ(1, reports.countContaining("Allocation request larger than entire vertex blend pool"));
    EXPECT_EQ(1, reports.countContaining("Not enough space"));
    EXPECT_EQ(0u, _pool._used);
    EXPECT_EQ(28u, _pool._peakUsed);
    EXPECT_EQ(48u, _pool._peakRequested);
}

TEST_F(WiiScratchPoolTest, FlipsAlternateThePoolsAndEmptyTheOneMadeCurrent)
{
    _pair.init(64, false);
    // init makes pool A the current one.
    ASSERT_EQ(&_pair._poolA, _pair._current);
    unsigned char* a = static_cast<unsigned char*>(_pair.allocate(16));
    EXPECT_EQ(_pair._poolA._base, a);
    _pair.flip();
    EXPECT_EQ(&_pair._poolB, _pair._current);
    EXPECT_EQ(_pair._poolB._base, _pair.allocate(8));
    // Data of the previous frame stays while the next one is built.
    EXPECT_EQ(16u, _pair._poolA._used);
    // A kept its 16 bytes through the first flip. The second flip empties A as it becomes current
    // again, while B keeps its 8.
    _pair.flip();
    EXPECT_EQ(&_pair._poolA, _pair._current);
    EXPECT_EQ(_pair._poolA._base, _pair._poolA._cursor);
    EXPECT_EQ(0u, _pair._poolA._used);
    EXPECT_EQ(8u, _pair._poolB._used);
}

TEST_F(WiiScratchPoolTest, ReleasedPoolsHoldNoBlockAndAnswerNothing)
{
    kaMemoryPool* system = kaGetMemoryPool(KA_MEMORY_POOL_SYSTEM);
    const int blocks = system->getBlockCount();
    _pair.init(1000, false);
    // init takes one system block per pool, two in all, and release gives both back.
    EXPECT_EQ(blocks + 2, system->getBlockCount());
    _pair.release();
    EXPECT_EQ(blocks, system->getBlockCount());
    EXPECT_EQ(nullptr, _pair._poolA._base);
    EXPECT_EQ(0u, _pair._poolB._capacity);
    kaReportCapture reports;
    // A released pair has capacity 0, so it answers nothing and reports the lack of space.
    EXPECT_EQ(nullptr, _pair.allocate(4));
    EXPECT_EQ(1, reports.countContaining("Not enough space in vertex blend pool"));

    // A pair never initialised answers nothing either.
    wiiDoublePool empty;
    // A pair that was constructed but never given a size also hands out nothing.
    empty.construct();
    EXPECT_EQ(nullptr, empty.allocate(4));
}
