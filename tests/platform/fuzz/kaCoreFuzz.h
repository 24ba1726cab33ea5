#ifndef VESK_TESTS_KACOREFUZZ_H
#define VESK_TESTS_KACOREFUZZ_H

// The core's mutation fuzzer: damaged object files, settings texts, memory-file operation sequences
// and setting conversions, run in one process.
//
// Object files: seed graphs (core classes, the fuzzer's own kaFuzzRecord, and what the caller adds
// with addSeed) are written with the object-file writer and run through the object-file round of
// kaObjectFileFuzz.h: every truncation of every seed, then random mutants. Each accepted file's
// objects are used (list, table and pool operations, copies, comparisons, a rewrite and a second
// read), reference cycles among them are broken as their owner would, and everything is released;
// then the blocks and bytes of every memory pool and the interned texts must be back where they were
// before the input (else a leak is counted and the input saved).
// Settings texts are loaded and read with every typed getter; setting conversions are checked
// against a model of the documented grammar; memory-file sequences against a model of a file.
// A crash or a hang ends the process; run installs nothing for them: the executable saves the
// input being run (currentInput) from its crash handler and its watchdog (progress).

#include "kaObjectFileFuzz.h"

#include <functional>
#include <string>
#include <vector>

namespace Vesk {
class kaObject;
class kaRegistry;
namespace Fuzz {

struct Options {
    unsigned long long seed = 1;
    long long objectFileInputs = 1000; // random mutants (the truncations come on top when asked for)
    bool everyTruncation = true;
    long long settingsInputs = 100;
    long long memoryFileInputs = 100;
    long long conversionInputs = 1000;
    // Folder where inputs that leak or disagree with a model are saved (null: not saved).
    const char* saveFolder = nullptr;
    // Progress lines on stdout every that many inputs (0: none).
    long long progressEvery = 0;
    // Run on the registry of every settings input (for readers of other libraries that read settings
    // sections into objects); its leaks count with the input's.
    std::function<void(kaRegistry& registry)> sectionReader;
};

struct Results {
    Counts objectFiles, settings, memoryFiles, conversions;
    std::vector<std::string> problems; // the first few, described
    long long inputs() const { return objectFiles.inputs + settings.inputs + memoryFiles.inputs + conversions.inputs; }
    long long failures() const
    {
        return objectFiles.leaks + objectFiles.mismatches + settings.leaks + settings.mismatches + memoryFiles.leaks +
            memoryFiles.mismatches + conversions.mismatches;
    }
};

// A seed graph of another library (built, written and released once, before the run).
void addSeed(const char* name, const std::function<kaObject*()>& build);

Results run(const Options& options);

// The input being run and its kind ("object file", "settings", ...); for crash handlers.
const Bytes& currentInput(const char** kind);
// Grows with every input run; for watchdogs.
unsigned long long progress();

} // namespace Fuzz
} // namespace Vesk

#endif
