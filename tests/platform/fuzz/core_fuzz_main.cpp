// core_fuzz: the core's mutation fuzzer as a program (tools/dev fuzz core). Not a test of CTest: the
// normal tests run a short fixed-seed round of the same fuzzer (basken_tests).
//
//   core_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the total to aim at; it is shared out among the input kinds (object files take most).
// A crash or a hang saves the input being run to FOLDER/core-fuzz-crash.bin (or -hang.bin) and ends
// the run with an error. The summary ends with a line "N passed, M failed" over the inputs.
#include "kaCoreFuzz.h"

#include <basken/kaMetaObject.h>
#include <corvale/kaBox.h>
#include <corvale/kaMathReflection.h>
#include <corvale/kaSphere.h>
#include <hollin/kaHollinReflection.h>
#include <hollin/kaMatrixStack.h>
#include <hollin/kaMultiList.h>

#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

using namespace Vesk;

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments = FuzzHarness::begin(
        {"core_fuzz", "core-fuzz", "running", &Fuzz::currentInput, &Fuzz::progress}, argc, argv, 500000);
    const unsigned long long seed = arguments.seed;
    const long long inputs = arguments.inputs;

    // The math and utilities libraries' classes take part (class names swapped into files reach them).
    Math::kaArkRegisterForKABFiles();
    hollin_arkRegister();
    Fuzz::addSeed("box", [] { return static_cast<kaObject*>(kaBox::_instantiateFromPool(nullptr)); });
    Fuzz::addSeed("sphere", [] { return static_cast<kaObject*>(kaSphere::_instantiateFromPool(nullptr)); });
    Fuzz::addSeed("matrix stack", [] {
        kaMatrixStack* stack = kaMatrixStack::_instantiateFromPool(nullptr);
        stack->push();
        stack->push();
        return static_cast<kaObject*>(stack);
    });
    Fuzz::addSeed("multi list", [] { return static_cast<kaObject*>(kaMultiList::_instantiateFromPool(nullptr)); });

    Fuzz::Options options;
    options.seed = seed;
    options.conversionInputs = inputs / 10;
    options.settingsInputs = inputs / 50;
    options.memoryFileInputs = inputs / 25;
    options.objectFileInputs = inputs - options.conversionInputs - options.settingsInputs - options.memoryFileInputs;
    options.everyTruncation = true;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 50000;

    Fuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = Fuzz::run(options); });

    auto line = [](const char* name, const Fuzz::Counts& c) {
        std::printf("%-14s %9lld inputs, %9lld accepted, %9lld refused, %lld leaks, %lld mismatches\n", name, c.inputs,
                    c.accepted, c.refused, c.leaks, c.mismatches);
    };
    std::printf("core_fuzz seed %llu, %.1f s\n", seed, seconds);
    line("object files", results.objectFiles);
    line("settings", results.settings);
    line("memory files", results.memoryFiles);
    line("conversions", results.conversions);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld inputs, 0 crashes, 0 hangs, %lld leaks, %lld mismatches\n", results.inputs(),
                results.objectFiles.leaks + results.settings.leaks + results.memoryFiles.leaks,
                results.objectFiles.mismatches + results.settings.mismatches + results.memoryFiles.mismatches +
                    results.conversions.mismatches);
    std::fflush(stdout);
    return results.failures() == 0 ? 0 : 1;
}
