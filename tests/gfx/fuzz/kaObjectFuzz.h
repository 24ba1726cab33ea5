#ifndef VESK_TESTS_KAOBJECTFUZZ_H
#define VESK_TESTS_KAOBJECTFUZZ_H

// The object-file mutation fuzzer of the graphics library: damaged object files holding its
// reflected classes, read and used as a game would, in one process.
//
// Seeds are written with the object-file writer: images of every pixel family (RGBA, RGB, 16-bit,
// luminance and alpha, palette images with their palettes, block-compressed, an image in preserved
// order, one without pixels), palettes, image lists and image infos, index arrays of the three widths,
// prim-length arrays, classic vertex arrays (also read as first-generation arrays), second-generation
// arrays with their vertex data and streams, sprite arrays and shader descriptions. They go through
// the core's object-file round (kaObjectFileFuzz.h, the core fuzzer's mutators): every truncation of
// every seed, then random mutants. Every object an accepted file gives is used: images converted to
// RGBA 8888 and back, copied, their pixels and palette indices read, written into a texture bundle
// and read back from it; palettes copied and read; arrays read element by element, copied and
// reconfigured; and with a visual context, textures made from the images and the arrays drawn.
// Accepted images and palettes must agree with their pixel blocks. After everything is released the
// memory pools (blocks and bytes) and the interned texts must be back where they were.

#include <kaObjectFileFuzz.h>

#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {
class kaVisualContext;
}
namespace ObjectFuzz {

typedef std::vector<unsigned char> Bytes;

struct Options {
    unsigned long long seed = 1;
    long long inputs = 1000; // random mutants (the truncations come on top when asked for)
    bool everyTruncation = true;
    long long total = -1;             // the inputs in all, truncations included (-1: inputs and everyTruncation decide)
    const char* saveFolder = nullptr; // where inputs that leak or break a rule are saved (null: not saved)
    long long progressEvery = 0;      // progress lines on stdout (0: none)
    // An opened context: textures are made from the images and the arrays drawn (null: no device).
    Gfx::kaVisualContext* context = nullptr;
    // An input to run instead of the round (a saved one), 64 times with the random choices of
    // different seeds; null: the round.
    const Bytes* replay = nullptr;
};

struct Results {
    Fuzz::Counts files;
    long long broken = 0;              // accepted objects that disagree with their memory
    long long drawn = 0;               // draws and texture uploads made
    std::vector<std::string> problems; // the first few, described
    long long inputs() const { return files.inputs; }
    long long failures() const { return files.leaks + files.mismatches + broken; }
};

// Registers the graphics library's classes and runs. The caller's report handler is replaced for
// the run (reports are counted, not printed) and put back afterwards.
Results run(const Options& options);

// The input being run; for crash handlers.
const Bytes& currentInput(const char** kind);
// Grows with every input run; for watchdogs.
unsigned long long progress();

} // namespace ObjectFuzz
} // namespace Vesk

#endif
