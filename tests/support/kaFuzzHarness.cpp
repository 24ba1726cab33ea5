/*
 * Sets up a fuzz program and watches it while it runs. `begin` stores the program's description
 * and its parsed command line in file-scope globals and installs a process-wide exception filter.
 * `runWatched` then runs the fuzzing loop on the calling thread while a second thread polls the
 * program's progress counter. On a crash or a hang, the input being run is fetched through the
 * program's `currentInput` callback and written to disk, and the process is ended with exit code 3
 * or 4. `begin` must be called before `runWatched`, because both the handler and the watchdog read
 * `gProgram` and `gArguments`.
 */
#include "kaFuzzHarness.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Vesk {
namespace FuzzHarness {

namespace {

Program gProgram = {};
Arguments gArguments;

void saveInput(const char* what)
{
    const char* kind = nullptr;
    const std::vector<unsigned char>& input = gProgram.currentInput(&kind);
    // The file name joins the save folder, the program's `files` prefix and the event; for
    // example, folder "out", prefix "core" and a crash give "out/core-crash.bin".
    const std::string path = gArguments.saveFolder + "/" + gProgram.files + "-" + what + ".bin";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    std::fprintf(stderr, "\n%s: %s while %s a %s input (%u bytes), saved to %s\n", gProgram.name, what, gProgram.doing,
                 kind, static_cast<unsigned int>(input.size()), path.c_str());
    std::fflush(stderr);
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* info)
{
    std::fprintf(stderr, "\nCRASH: exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 info->ExceptionRecord->ExceptionAddress);
    saveInput("crash");
    TerminateProcess(GetCurrentProcess(), 3);
    // `TerminateProcess` ends the process before this return is reached if it succeeds.
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

Arguments begin(const Program& program, int argc, char** argv, long long defaultInputs)
{
    gProgram = program;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
    gArguments.inputs = defaultInputs;
    // Arguments are read as name/value pairs. A final name with no value is ignored, an unknown
    // name skips the word after it, and a number that cannot be parsed reads as 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seed")) gArguments.seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--inputs")) gArguments.inputs = std::strtoll(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--save")) gArguments.saveFolder = argv[i + 1];
        else if (!std::strcmp(argv[i], "--hang")) gArguments.hangSeconds = std::atoi(argv[i + 1]);
    }
    return gArguments;
}

double runWatched(const std::function<void()>& run)
{
    // No input may take longer than the hang limit.
    std::atomic<bool> done(false);
    // The hang timer restarts whenever `progress()` changes, so a hang means the count stayed the
    // same for more than `hangSeconds`. Checking every 200 ms lets detection lag the limit by up
    // to that much.
    std::thread watchdog([&] {
        unsigned long long last = gProgram.progress();
        auto since = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const unsigned long long now = gProgram.progress();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(gArguments.hangSeconds)) {
                saveInput("hang");
                TerminateProcess(GetCurrentProcess(), 4);
            }
        }
    });

    const auto start = std::chrono::steady_clock::now();
    run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // `done` must be set before `join`, or the watchdog loop would never end and `join` would
    // block forever.
    done = true;
    watchdog.join();
    return seconds;
}

} // namespace FuzzHarness
} // namespace Vesk
