// image_fuzz: the image-file mutation fuzzer as a program (tools/dev fuzz images). Not a test of
// CTest: the normal tests run a short fixed-seed round of the same fuzzer (dravik_tests).
//
//   image_fuzz.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// --inputs is the number of random mutants per format (TGA, PNG, DDS, and BMP, JPEG and TIFF through
// FreeImage; default 100,000), after every truncation of every seed. An input that takes more than a
// second is a failure (saved like one that leaks). A crash or a hang saves the input being run to
// FOLDER/image-fuzz-crash.bin (or -hang.bin) and ends the run with an error.
#include "kaImageFuzz.h"

#include <kaFuzzHarness.h>

#include <cstdio>
#include <string>

using namespace Vesk;

int main(int argc, char** argv)
{
    const FuzzHarness::Arguments arguments = FuzzHarness::begin(
        {"image_fuzz", "image-fuzz", "reading", &ImageFuzz::currentInput, &ImageFuzz::progress}, argc, argv, 100000);
    const unsigned long long seed = arguments.seed;

    ImageFuzz::Options options;
    options.seed = seed;
    options.inputsPerFormat = arguments.inputs;
    options.everyTruncation = true;
    options.saveFolder = arguments.saveFolder.c_str();
    options.progressEvery = 25000;
    options.slowSeconds = 1.0;

    ImageFuzz::Results results;
    const double seconds = FuzzHarness::runWatched([&] { results = ImageFuzz::run(options); });

    auto line = [](const char* name, const ImageFuzz::Counts& c) {
        std::printf("%-4s %9lld inputs, %9lld accepted, %9lld refused, 0 crashed, %lld leaks (%lld bytes), %lld "
                    "broken, %lld over 1 s (slowest %.3f s)\n",
                    name, c.inputs, c.accepted, c.refused, c.leaks, c.leakedBytes, c.broken, c.slow, c.slowestSeconds);
    };
    std::printf("image_fuzz seed %llu, %.1f s\n", seed, seconds);
    line("tga", results.tga);
    line("png", results.png);
    line("dds", results.dds);
    line("bmp", results.bmp);
    line("jpeg", results.jpeg);
    line("tiff", results.tiff);
    for (const std::string& problem : results.problems) std::printf("  problem: %s\n", problem.c_str());
    std::printf("%lld passed, %lld failed\n", results.inputs() - results.failures(), results.failures());
    std::fflush(stdout);
    return results.failures() == 0 ? 0 : 1;
}
