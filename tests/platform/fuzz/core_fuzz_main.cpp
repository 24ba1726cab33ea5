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

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace Vesk;

namespace {

std::string gFolder = ".";

void saveInput(const char* what)
{
    const char* kind = nullptr;
    const Fuzz::Bytes& input = Fuzz::currentInput(&kind);
    const std::string path = gFolder + "/core-fuzz-" + what + ".bin";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    std::fprintf(stderr, "\ncore_fuzz: %s while running a %s input (%u bytes), saved to %s\n", what, kind,
                 static_cast<unsigned int>(input.size()), path.c_str());
    std::fflush(stderr);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info)
{
    std::fprintf(stderr, "\nCRASH: exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 info->ExceptionRecord->ExceptionAddress);
    saveInput("crash");
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
    unsigned long long seed = 1;
    long long inputs = 500000;
    int hangSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--inputs")) inputs = std::strtoll(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--save")) gFolder = argv[i + 1];
        else if (!std::strcmp(argv[i], "--hang")) hangSeconds = std::atoi(argv[i + 1]);
    }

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
    options.saveFolder = gFolder.c_str();
    options.progressEvery = 50000;

    // A watchdog: no input may take longer than the hang limit.
    std::atomic<bool> done(false);
    std::thread watchdog([&] {
        unsigned long long last = Fuzz::progress();
        auto since = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const unsigned long long now = Fuzz::progress();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(hangSeconds)) {
                saveInput("hang");
                TerminateProcess(GetCurrentProcess(), 4);
            }
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const Fuzz::Results results = Fuzz::run(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    watchdog.join();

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
