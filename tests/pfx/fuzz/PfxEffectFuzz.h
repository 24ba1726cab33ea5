// The compiled effect container's mutation fuzzer: damaged containers through the effect runtime, in one
// process, on a real Direct3D 9 device.
//
// Seeds: the container embedded in the library (every technique and program of the post effects), and a
// small container written by the generator's writer with vertex and pixel programs of shader models 1, 2
// and 3. Three kinds of input (shared out 2 to 1 to 1):
// - damaged containers (one in `embeddedShare` from the embedded container, the others from the small one),
//   damaged in one to three places: the header's numbers and program format name, the text (bytes,
//   technique references, counts), the program records (offsets, sizes, names), the programs' token streams
//   (version tokens, opcodes and lengths, comments, parameter, predicate and address tokens, bit flips), or
//   cut short;
// - constant tables: one program of the small container with a new constant table of random constants and
//   types (classes, rows, columns, elements, structures, members and nesting, shared and self-holding
//   types; half of the constants named after a global parameter of a type drawn for it, so that every
//   pairing of a constant with a parameter is met; PfxProgramMutation.h), sometimes with fields of its
//   records damaged, and the container written anew, sometimes with its global parameters declared
//   otherwise;
// - token streams: one program of the small container with its token stream changed in its structure
//   (comments and their lengths, end tokens, instruction lengths, tokens added, removed or repeated).
// Each input is placed right before a page that cannot be read, and every block the library allocates (the
// global parameters' values among them, which D3DX reads when a pass uploads them) ends at such a page too
// (GuardedAllocator), so that a read past the end of either crashes the run instead of passing unnoticed.
// Each input is read by CTinyEffect::Create (in place or copied). An accepted effect is used as a game
// would: the techniques whose programs were damaged and two others are applied (their shaders created on
// the device, their constant tables read) and begun, a parameter is set, and the effect is released.
// Afterwards the library's tracked blocks and the device's reference count must be back where they were
// (else a leak is counted and the input saved), and an input that takes longer than the slow limit (when
// one is set) is a failure too.
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

namespace PfxFuzz {

typedef std::vector<unsigned char> Bytes;

struct Options {
    unsigned long long seed = 1;
    long long inputs = 1000;          // shared out among the kinds of input: 2 to 1 to 1
    int embeddedShare = 4;            // one damaged container in this many from the embedded container
    const char* saveFolder = nullptr; // where failing inputs are saved (null: not saved)
    long long progressEvery = 0;      // progress lines on stdout (0: none)
    double slowSeconds = 0;           // an input that takes longer is a failure (0: no limit)
};

// The kinds of input: damaged containers (either seed), then programs of the small container written anew
// with random constant tables, and with token streams changed in their structure.
enum Kind { DAMAGED, CONSTANT_TABLES, TOKEN_STREAMS, KINDS };

struct KindResults {
    long long inputs = 0;
    long long accepted = 0;
    long long passesBegun = 0;
};

struct Results {
    KindResults kinds[KINDS];
    long long inputs = 0;
    long long accepted = 0;
    long long refused = 0;
    long long programsApplied = 0; // techniques whose shaders were made on the device
    long long passesBegun = 0;
    long long leaks = 0;
    long long slow = 0;
    double slowestSeconds = 0;
    std::vector<std::string> problems; // the first few, described
    long long failures() const { return leaks + slow; }
};

// Runs on the device (which must outlive the run). The library's debug output and assertion handler are
// replaced for the run (lines and assertions are counted, not printed) and put back afterwards.
Results run(const Options& options, IDirect3DDevice9* device);

// The kind's name ("damaged", "constant-tables", "token-streams").
const char* kindName(Kind kind);

// The input being run and its kind; for crash handlers.
const Bytes& currentInput(const char** kind);
// Grows with every input run; for watchdogs.
unsigned long long progress();

} // namespace PfxFuzz
