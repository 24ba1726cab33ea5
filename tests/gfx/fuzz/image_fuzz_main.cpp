// image_fuzz: the image-file mutation fuzzer as a program (tools/dev fuzz images). Not a test of
// CTest: the normal tests run a short fixed-seed round of the same fuzzer (dravik_tests).
//
//   image_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the number of random mutants per format (TGA, PNG, DDS; default 100,000), after every
// truncation of every seed. A crash or a hang saves the input being run to
// FOLDER/image-fuzz-crash.bin (or -hang.bin) and ends the run with an error.
#include "kaImageFuzz.h"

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
    const char* format = nullptr;
    const ImageFuzz::Bytes& input = ImageFuzz::currentInput(&format);
    const std::string path = gFolder + "/image-fuzz-" + what + ".bin";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    std::fprintf(stderr, "\nimage_fuzz: %s while reading a %s input (%u bytes), saved to %s\n", what, format,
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
    long long inputs = 100000;
    int hangSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--inputs")) inputs = std::strtoll(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--save")) gFolder = argv[i + 1];
        else if (!std::strcmp(argv[i], "--hang")) hangSeconds = std::atoi(argv[i + 1]);
    }

    ImageFuzz::Options options;
    options.seed = seed;
    options.inputsPerFormat = inputs;
    options.everyTruncation = true;
    options.saveFolder = gFolder.c_str();
    options.progressEvery = 25000;

    // A watchdog: no input may take longer than the hang limit.
    std::atomic<bool> done(false);
    std::thread watchdog([&] {
        unsigned long long last = ImageFuzz::progress();
        auto since = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const unsigned long long now = ImageFuzz::progress();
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
    const ImageFuzz::Results results = ImageFuzz::run(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    watchdog.join();

    auto line = [](const char* name, const ImageFuzz::Counts& c) {
        std::printf(
            "%-4s %9lld inputs, %9lld accepted, %9lld refused, 0 crashed, %lld leaks (%lld bytes), %lld broken\n", name,
            c.inputs, c.accepted, c.refused, c.leaks, c.leakedBytes, c.broken);
    };
    std::printf("image_fuzz seed %llu, %.1f s\n", seed, seconds);
    line("tga", results.tga);
    line("png", results.png);
    line("dds", results.dds);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld passed, %lld failed\n", results.inputs() - results.failures(), results.failures());
    std::fflush(stdout);
    return results.failures() == 0 ? 0 : 1;
}
