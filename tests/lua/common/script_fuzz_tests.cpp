// A short fixed-seed round of the script fuzzer (tools/dev fuzz scripts runs the long one): damaged scripts run
// through every entry of kaLuaState neither crash nor leave anything behind, and a fresh state works after each.
#include "LuaTestSupport.h"

#include <kaScriptFuzz.h>

using namespace Vesk;

TEST(ScriptFuzzRound, ShortRoundNeitherCrashesNorLeaks)
{
    kaTestResetProcessState();
    LuaTest::registerTestClasses();
    ScriptFuzz::Options options;
    options.seed = 20260114;
    options.inputs = 250;
    options.scratchFile = "tarrow_script_fuzz.lua";
    const ScriptFuzz::Results results = ScriptFuzz::run(options);
    for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
    EXPECT_EQ(0, results.failures());
    EXPECT_EQ(250, results.inputs);
    EXPECT_EQ(250, results.probes);
    EXPECT_GT(results.viaString, 0);
    EXPECT_GT(results.viaBuffer, 0);
    EXPECT_GT(results.viaFile, 0);
    EXPECT_GT(results.ok, 0);
    EXPECT_GT(results.runErrors, 0);
    EXPECT_GT(results.syntaxErrors, 0);
    EXPECT_GT(results.objectsMade, 0);
    kaTestResetProcessState();
}
