#ifndef VESK_TESTS_KAIMAGEFUZZ_H
#define VESK_TESTS_KAIMAGEFUZZ_H

// The image-file mutation fuzzer: damaged TGA, PNG and DDS files through the readers, and damaged BMP,
// JPEG and TIFF files through the Direct3D image's FreeImage loading, in one process.
//
// Seeds are small valid files of every kind each reader takes (TGA: every image type and depth, plain
// and run-length, both origins, colour maps of 16, 24 and 32 bits; PNG from libpng's own writer:
// every colour type and bit depth, palettes with transparency, significant bits; DDS: the
// uncompressed layouts and the block formats; BMP, JPEG and TIFF from FreeImage's own writers, see
// kaFreeImageFuzzSeeds.h). Every truncation of every seed is read first, then random mutants: bit
// flips, bytes and 16/32-bit words overwritten with 0, -1, large and small values, ranges copied,
// dropped or duplicated; for PNG the same inside one chunk with its checksum mended, and for BMP, JPEG
// and TIFF often inside the header (headers, markers, the first directory), so that the damage reaches
// the decoder. Each input is loaded from memory into a fresh image (through its reader, or through
// kaImage::load, which hands BMP, JPEG and TIFF files to FreeImage); an accepted image must be
// consistent (its size, rows, palette indices and pixel block agree), and after the image is released
// the memory pools must hold the blocks and bytes they held before the input (else a leak is counted
// and the input saved). An input that takes longer than the slow limit (when one is set) is counted
// and saved too.

#include <string>
#include <vector>

namespace Vesk {
namespace ImageFuzz {

typedef std::vector<unsigned char> Bytes;

struct Options {
    unsigned long long seed = 1;
    long long inputsPerFormat = 1000; // random mutants per format (the truncations come on top)
    bool everyTruncation = true;
    const char* saveFolder = nullptr; // where inputs that leak or break a rule are saved (null: not saved)
    long long progressEvery = 0;      // progress lines on stdout (0: none)
    // BMP, JPEG and TIFF: random mutants per format (-1: inputsPerFormat) and the step between the
    // lengths of the truncations (1: every truncation; only when everyTruncation is set).
    long long freeImageInputsPerFormat = -1;
    size_t freeImageTruncationStep = 1;
    double slowSeconds = 0; // an input that takes longer is a failure (0: no limit)
};

struct Counts {
    long long inputs = 0;
    long long accepted = 0;
    long long refused = 0;
    long long leaks = 0;
    long long leakedBytes = 0;
    long long broken = 0; // accepted images that break a rule
    long long slow = 0;   // inputs over the slow limit
    double slowestSeconds = 0;
    long long failures() const { return leaks + broken + slow; }
};

struct Results {
    Counts tga, png, dds, bmp, jpeg, tiff;
    std::vector<std::string> problems; // the first few, described
    long long inputs() const { return tga.inputs + png.inputs + dds.inputs + bmp.inputs + jpeg.inputs + tiff.inputs; }
    long long failures() const
    {
        return tga.failures() + png.failures() + dds.failures() + bmp.failures() + jpeg.failures() + tiff.failures();
    }
};

// Registers the graphics library's classes and runs. The caller's report handler is replaced for
// the run (reports are counted, not printed) and put back afterwards.
Results run(const Options& options);

// The input being run and its format; for crash handlers.
const Bytes& currentInput(const char** format);
// Grows with every input run; for watchdogs.
unsigned long long progress();

} // namespace ImageFuzz
} // namespace Vesk

#endif
