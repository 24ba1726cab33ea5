// wii_fuzz: the core's object-file mutation fuzzer over the Wii geometry classes, as a program (tools/dev
// fuzz wii). Not a test of CTest: the normal tests run a short fixed-seed round of the same fuzzer
// (dravik_tests).
//
//   wii_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the number of inputs run in all (default 20,000): truncations of the seeds (at most half),
// then random mutants. Every accepted file's arrays are drawn, edited and converted; a crash or a hang saves
// the input being run to FOLDER/wii-fuzz-crash.bin (or -hang.bin) and ends the run with an error, an input
// that leaks is saved too. The output ends with "N passed, M failed" over the inputs.
#include "kaWiiGeometryFuzz.h"

#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

using namespace Vesk;

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments = FuzzHarness::begin(
        {"wii_fuzz", "wii-fuzz", "running", &Fuzz::currentInput, &Fuzz::progress}, argc, argv, 20000);

    WiiFuzz::AbstractClassesAsWii wii;
    Fuzz::Options options;
    options.seed = arguments.seed;
    options.inputs = arguments.inputs; // all of them object files: the other kinds are off
    options.settingsInputs = 0;
    options.memoryFileInputs = 0;
    options.conversionInputs = 0;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 5000;
    WiiFuzz::prepare(options);

    Fuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = Fuzz::run(options); });
    const Fuzz::Counts& c = results.objectFiles;
    std::printf("wii_fuzz seed %llu, %.1f s\n", arguments.seed, seconds);
    std::printf("object files %9lld inputs, %9lld accepted, %9lld refused, %lld leaks, %lld mismatches\n", c.inputs,
                c.accepted, c.refused, c.leaks, c.mismatches);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld inputs, 0 crashes, 0 hangs, %lld leaks\n", results.inputs(), c.leaks);
    std::printf("%lld passed, %lld failed\n", results.inputs() - results.failures(), results.failures());
    std::fflush(stdout);
    return results.failures() == 0 ? 0 : 1;
}
