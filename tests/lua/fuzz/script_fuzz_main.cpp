// script_fuzz: the Lua binding's script mutation fuzzer as a program (tools/dev fuzz scripts). Not a test of
// CTest: the normal tests run a short fixed-seed round of the same fuzzer (tarrow_tests).
//
//   script_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the number of damaged scripts (default 100,000). An input that takes more than a second is a
// failure (saved like one that leaks). A crash or a hang saves the input being run to
// FOLDER/script-fuzz-crash.bin (or -hang.bin) and ends the run with an error.
#include "kaScriptFuzz.h"

#include <LuaTestClasses.h>
#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

using namespace Vesk;

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments =
        FuzzHarness::begin({"script_fuzz", "script-fuzz", "running", &ScriptFuzz::currentInput, &ScriptFuzz::progress},
                           argc, argv, 100000);
    LuaTest::registerTestClasses();

    ScriptFuzz::Options options;
    options.seed = arguments.seed;
    options.inputs = arguments.inputs;
    options.saveFolder = arguments.saveFolder.c_str();
    const std::string scratch = arguments.saveFolder + "/script-fuzz-input.lua";
    options.scratchFile = scratch.c_str();
    options.progressEvery = 10000;
    options.slowSeconds = 1.0;

    ScriptFuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = ScriptFuzz::run(options); });

    std::printf("script_fuzz seed %llu, %.1f s\n", options.seed, seconds);
    std::printf("scripts %9lld inputs (%lld strings, %lld buffers, %lld files), 0 crashed, %lld leaks, %lld broken, "
                "%lld over 1 s (slowest %.3f s)\n",
                results.inputs, results.viaString, results.viaBuffer, results.viaFile, results.leaks, results.broken,
                results.slow, results.slowestSeconds);
    std::printf("ended: %lld ok, %lld run-time errors (%lld stopped by the line budget), %lld syntax errors, %lld out "
                "of memory, %lld error-handler errors; %lld binding messages, %lld test nodes made, %lld link "
                "cycles cut, %lld probes\n",
                results.ok, results.runErrors, results.stopped, results.syntaxErrors, results.memoryErrors,
                results.handlerErrors, results.reports, results.objectsMade, results.cyclesBroken, results.probes);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld passed, %lld failed\n", results.inputs - results.failures(), results.failures());
    std::fflush(stdout);
    return results.failures() == 0 && results.problems.empty() ? 0 : 1;
}
