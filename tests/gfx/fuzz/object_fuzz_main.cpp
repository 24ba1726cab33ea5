// object_fuzz: the graphics library's object-file mutation fuzzer as a program (tools/dev fuzz
// objects). Not a test of CTest: the normal tests run a short fixed-seed round of the same fuzzer
// (dravik_tests).
//
//   object_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS] [--replay FILE]
//
// --inputs is the number of inputs run in all (default 300,000): truncations of the seeds (at most half),
// then random mutants.
// The arrays are drawn and the images made textures on a Direct3D 9 device of a hidden window when
// one can be made. A crash or a hang saves the input being run to FOLDER/object-fuzz-crash.bin (or
// -hang.bin) and ends the run with an error. --replay runs one saved input instead (64 times, with the
// random choices of as many seeds), for a debugger.
#include "kaObjectFuzz.h"

#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaSmartPointer.h>

#include <kaFuzzHarness.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments =
        FuzzHarness::begin({"object_fuzz", "object-fuzz", "reading", &ObjectFuzz::currentInput, &ObjectFuzz::progress},
                           argc, argv, 300000);

    // A context on a hidden window, when the machine has a device.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeskObjectFuzz";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("VeskObjectFuzz", "object fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 160, 120, nullptr, nullptr,
                                wc.hInstance, nullptr);
    dravik_arkRegister();
    kaSmartPointer<kaVisualContext> context;
    context.adopt(kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "object fuzz", __FILE__, __LINE__));
    kaRenderDestinationFormat format = {
        KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 160, 120, -1, -1, -1, -1, 1.0f};
    if (context && window) {
        context->createRenderDestination(&format);
        context->setNativeWindowHandle(window);
        if (context->open() != 0) context = nullptr;
    } else {
        context = nullptr;
    }

    ObjectFuzz::Bytes replay;
    bool replaying = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--replay") != 0) continue;
        replaying = true;
        if (std::FILE* file = std::fopen(argv[i + 1], "rb")) {
            unsigned char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
                replay.insert(replay.end(), chunk, chunk + got);
            std::fclose(file);
        }
    }

    ObjectFuzz::Options options;
    if (replaying) options.replay = &replay;
    options.seed = arguments.seed;
    options.total = arguments.inputs;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 25000;
    options.context = context.getRaw();

    ObjectFuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = ObjectFuzz::run(options); });

    const Fuzz::Counts& c = results.files;
    std::printf("object_fuzz seed %llu, %.1f s, %s\n", arguments.seed, seconds,
                context ? "with a Direct3D 9 device" : "without a device");
    std::printf("%lld inputs, %lld accepted, %lld refused, 0 crashed, 0 hangs, %lld leaks, %lld broken, %lld draws and "
                "uploads\n",
                c.inputs, c.accepted, c.refused, c.leaks, results.broken, results.drawn);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld passed, %lld failed\n", results.inputs() - results.failures(), results.failures());
    std::fflush(stdout);
    context = nullptr;
    if (window) DestroyWindow(window);
    return results.failures() == 0 ? 0 : 1;
}
