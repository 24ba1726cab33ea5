// A short fixed-seed round of the object-file fuzzer over the Wii geometry classes (the long runs:
// tools/dev fuzz wii): every truncation of every seed and a few hundred mutants, none of which may crash,
// hang or leak.
#include "common/GfxTestClasses.h"

#include <kaWiiGeometryFuzz.h>

using namespace Vesk;

namespace {
class WiiGeometryFuzzTest : public Gfx::GfxTest {};
} // namespace

TEST_F(WiiGeometryFuzzTest, DamagedFilesOfTheWiiClassesAreRefusedOrDrawnSafely)
{
    {
        WiiFuzz::AbstractClassesAsWii wii;
        Fuzz::Options options;
        options.seed = 7;
        options.objectFileInputs = 600;
        options.everyTruncation = true;
        options.settingsInputs = 0;
        options.memoryFileInputs = 0;
        options.conversionInputs = 0;
        WiiFuzz::prepare(options);
        const Fuzz::Results results = Fuzz::run(options);
        for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
        EXPECT_EQ(0, results.failures());
        EXPECT_GT(results.objectFiles.accepted, 0);
        EXPECT_GT(results.objectFiles.refused, 0);
    }
}
