#ifndef VESK_TESTS_KACOREFUZZ_H
#define VESK_TESTS_KACOREFUZZ_H

// The core's mutation fuzzer: damaged object files, settings texts, memory-file operation sequences
// and setting conversions, run in one process.
//
// Object files: seed graphs (core classes, the fuzzer's own kaFuzzRecord, and what the caller adds
// with addSeed) are written with the object-file writer and run through the object-file round of
// kaObjectFileFuzz.h: every truncation of every seed (within a total of inputs, an even pick of them),
// then random mutants. Each accepted file's
// objects are used (list, table and pool operations, copies, comparisons, a rewrite and a second
// read), reference cycles among them are broken as their owner would, and everything is released;
// then the blocks and bytes of every memory pool and the interned texts must be back where they were
// before the input (else a leak is counted and the input saved).
// Settings texts are loaded and read with every typed getter; setting conversions are checked
// against a model of the documented grammar; memory-file sequences against a model of a file. Every
// kind of input is checked for leaks as object files are (a conversion in a registry of its own).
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
    // When 0 or more: exactly this many inputs in all, and the counts above are not used. Each kind takes
    // its share (kinds() below); of the object files' share the truncations of the seeds take at most
    // half, evenly spaced over all their lengths when there are more, and random mutants the rest.
    long long inputs = -1;
    // Folder where inputs that leak or disagree with a model are saved (null: not saved).
    const char* saveFolder = nullptr;
    // Progress lines on stdout every that many inputs (0: none).
    long long progressEvery = 0;
    // Run on the registry of every settings input (for readers of other libraries that read settings
    // sections into objects); its leaks count with the input's.
    std::function<void(kaRegistry& registry)> sectionReader;
    // Run on the objects of every accepted object file after the core's own use of them (for the
    // classes of other libraries: draw what was read, ...); its leaks count with the input's.
    std::function<void(const std::vector<kaObject*>& objects)> objectUser;
    // The class names structure-aware mutants may swap in (null: every registered class), for a run that
    // aims at some classes only.
    std::function<bool(const char* className)> classNameFilter;
};

struct Results;

// The kinds of input: the name in summaries, the counts, the option of its number of inputs and its
// weight in a total of inputs (Options::inputs). A new kind is one row of Results::kinds (and its round).
struct Kind {
    const char* name;
    Counts Results::*counts;
    long long Options::*inputs;
    long long weight;
};

struct Results {
    Counts objectFiles, settings, memoryFiles, conversions;
    std::vector<std::string> problems; // the first few, described
    static const std::vector<Kind>& kinds();
    // Totals over every kind.
    long long inputs() const;
    long long leaks() const;
    long long mismatches() const;
    long long failures() const { return leaks() + mismatches(); }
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
