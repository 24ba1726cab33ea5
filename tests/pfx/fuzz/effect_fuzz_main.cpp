// effect_fuzz: the compiled effect container's mutation fuzzer as a program (run by tools/dev fuzz images
// after image_fuzz). Not a test of CTest: the normal tests run a short fixed-seed round of the same fuzzer
// (sollune_tests). It needs a display for its Direct3D 9 device.
//
//   effect_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the number of inputs (default 100,000), shared out among damaged containers, programs with
// random constant tables and programs with changed token streams (2 to 1 to 1). An input that takes more than a second
// is a failure (saved like one that leaks). A crash or a hang saves the input being run to
// FOLDER/effect-fuzz-crash.bin (or -hang.bin) and ends the run with an error.
#include "PfxEffectFuzz.h"

#include <D3D9TestDevice.h>
#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const Vesk::FuzzHarness::Arguments arguments = Vesk::FuzzHarness::begin(
        {"effect_fuzz", "effect-fuzz", "reading", &PfxFuzz::currentInput, &PfxFuzz::progress}, argc, argv, 100000);
    VeskTest::D3D9TestDevice device;
    if (!device.device()) {
        std::fprintf(stderr, "effect_fuzz: no Direct3D 9 device (is there a display?)\n");
        return 2;
    }
    PfxFuzz::Options options;
    options.seed = arguments.seed;
    options.inputs = arguments.inputs;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 25000;
    options.slowSeconds = 1.0;

    PfxFuzz::Results results;
    const double seconds = Vesk::FuzzHarness::runWatched([&] { results = PfxFuzz::run(options, device.device()); });

    std::printf("effect_fuzz seed %llu, %.1f s\n", options.seed, seconds);
    std::printf("tfxo %9lld inputs, %9lld accepted, %9lld refused, 0 crashed, %lld leaks, %lld over 1 s (slowest "
                "%.3f s); %lld techniques applied, %lld passes begun\n",
                results.inputs, results.accepted, results.refused, results.leaks, results.slow, results.slowestSeconds,
                results.programsApplied, results.passesBegun);
    for (int kind = 0; kind < PfxFuzz::KINDS; ++kind) {
        const PfxFuzz::KindResults& ofKind = results.kinds[kind];
        std::printf("  %-16s %9lld inputs, %9lld accepted, %9lld passes begun\n",
                    PfxFuzz::kindName(static_cast<PfxFuzz::Kind>(kind)), ofKind.inputs, ofKind.accepted,
                    ofKind.passesBegun);
    }
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld passed, %lld failed\n", results.inputs - results.failures(), results.failures());
    std::fflush(stdout);
    return results.failures() == 0 && results.problems.empty() ? 0 : 1;
}
