// A short fixed-seed round of the effect container's mutation fuzzer (tools/dev fuzz images runs the long
// one): damaged containers, programs with random constant tables and programs with changed token streams,
// read in place right before an unreadable page and used on the device, the library's blocks each ending at
// one too, neither crash nor leak.
#include "TfxTestEffect.h"

#include <PfxEffectFuzz.h>

using PfxTest::EffectTest;

namespace {

class PfxEffectFuzzRound : public EffectTest {};

} // namespace

TEST_F(PfxEffectFuzzRound, ShortRoundNeitherCrashesNorLeaks)
{
    PfxFuzz::Options options;
    options.seed = 7;
    options.inputs = 400;
    const PfxFuzz::Results results = PfxFuzz::run(options, D3DDevice());
    for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(0, results.failures());
    EXPECT_GT(results.accepted, 0);
    EXPECT_GT(results.refused, 0);
    EXPECT_GT(results.programsApplied, 0);
    EXPECT_GT(results.passesBegun, 0);
    for (const PfxFuzz::KindResults& kind : results.kinds) {
        EXPECT_GT(kind.inputs, 0);
        EXPECT_GT(kind.accepted, 0);
        EXPECT_GT(kind.passesBegun, 0) << "accepted programs of each kind were used in passes";
        EXPECT_LT(kind.accepted, kind.inputs) << "and some of each kind were refused";
    }
}
