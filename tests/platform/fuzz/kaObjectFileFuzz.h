#ifndef VESK_TESTS_KAOBJECTFILEFUZZ_H
#define VESK_TESTS_KAOBJECTFILEFUZZ_H

// The object-file side of the mutation fuzzers, shared by the core's fuzzer and the fuzzers of the
// libraries above it: the random numbers, the mutators, seeds written with the object-file writer,
// and the round that reads every input as a program would, uses what it gave, releases it and
// checks that the memory pools are back where they were.
//
// Mutants: byte flips, bytes and 32-bit values overwritten with 0, -1, huge and negative values,
// truncations, ranges dropped or duplicated, and structure-aware mutants of the records (objects
// and fields duplicated, dropped or spliced from other seeds, class and field names swapped,
// counts, block headers, references and roots changed).

#include "kaFuzzObjectFile.h"

#include <functional>
#include <string>
#include <vector>

namespace Vesk {
class kaObject;
namespace Fuzz {

// xorshift64*
struct Rng {
    unsigned long long state;
    explicit Rng(unsigned long long seed) : state(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
    unsigned long long next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    unsigned int below(unsigned int n) { return n ? static_cast<unsigned int>(next() % n) : 0; }
    bool chance(unsigned int percent) { return below(100) < percent; }
};

struct Counts {
    long long inputs = 0;
    long long accepted = 0;
    long long refused = 0;
    long long leaks = 0;
    long long mismatches = 0;
};

// A 32-bit value worth trying where a count, size or reference was.
uint32_t interestingValue(Rng& rng);
// One byte-level mutation.
void mutateBytes(Bytes& bytes, Rng& rng);

struct Seed {
    std::string name;
    Bytes bytes;
    ObjectFileModel model;
};

// Writes the roots with the object-file writer (and releases them); false when they cannot be
// written or read back as records.
bool makeSeed(const char* name, const std::vector<kaObject*>& roots, Seed& out);
// The names of the registered classes (for class swaps), those the filter takes when one is given.
std::vector<std::string> registeredClassNames(const std::function<bool(const char*)>& filter = nullptr);
// A mutant of the seed: byte mutations of the file, or record mutations (splicing from the others).
Bytes mutant(const Seed& seed, const std::vector<Seed>& seeds, const std::vector<std::string>& classNames, Rng& rng);

// The objects the roots reach through counting references (the ones that cannot dangle).
std::vector<kaObject*> reachable(const std::vector<kaObject*>& roots, size_t limit);
// Releases the roots (and nulls them); cycles of counting references among the objects they reach
// are broken first, as their owner would break them (the fields of the objects on a cycle give up
// what they hold).
void releaseRoots(std::vector<kaObject*>& roots);

// Blocks and bytes of every memory pool, and the interned texts.
struct MemoryLevel {
    long blocks = 0;
    long long bytes = 0;
    size_t texts = 0;
    bool operator==(const MemoryLevel& other) const
    {
        return blocks == other.blocks && bytes == other.bytes && texts == other.texts;
    }
};
MemoryLevel measureMemory();

// A round of object files: every truncation of every seed (when asked), then random mutants. Each
// input is read as a program would: most reads hand out every root, some fewer or none, some go
// into a pool that runs dry. Every object the roots of an accepted file reach is used, then the
// roots (a quarter of them are also written and read again), and everything is released; then the
// memory must be back where it was before the input (more blocks, bytes or texts, again when the
// input is run a second time with the same choices: a leak).
struct ObjectFileRound {
    const std::vector<Seed>* seeds = nullptr;
    long long inputs = 0; // random mutants
    bool everyTruncation = true;
    // The inputs in all (-1: none given): at most half of them truncations (evenly picked over every
    // truncation of every seed), the rest random mutants; `inputs` and `everyTruncation` are then not read.
    long long total = -1;
    // The class names structure-aware mutants may swap in (null: every registered class).
    std::function<bool(const char* className)> classNameFilter;
    // Uses one object an accepted file gave (each reachable object once).
    std::function<void(kaObject* object, Rng& rng)> useObject;
    // Uses the roots of an accepted file after its objects (optional).
    std::function<void(const std::vector<kaObject*>& roots, Rng& rng)> useRoots;
    // Told each input before it is read (optional; for crash handlers and progress).
    std::function<void(const Bytes& input)> starting;
    // Told each leak: the input and what was left behind.
    std::function<void(const Bytes& input, const std::string& what)> leak;
};
void runObjectFiles(const ObjectFileRound& round, Rng& rng, Counts& counts);
// One input as the round runs it (its seeds and counts of inputs are not used); for replaying an input.
void runObjectFile(const ObjectFileRound& round, const Bytes& input, Rng& rng, Counts& counts);

} // namespace Fuzz
} // namespace Vesk

#endif
