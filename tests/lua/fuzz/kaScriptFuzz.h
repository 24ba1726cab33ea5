#ifndef VESK_TESTS_KASCRIPTFUZZ_H
#define VESK_TESTS_KASCRIPTFUZZ_H

// The script mutation fuzzer of the Lua binding: damaged scripts run through kaLuaState's entries, in one
// process, over the binding's test glue (LuaTestClasses.h, which the program links).
//
// Seeds (kaScriptSeeds.h): valid scripts that use the binding and Lua's libraries. Mutants change one to
// three places: token-level (names swapped for other names of the seeds and the binding, numbers replaced by
// extremes, NaN, infinities and huge values, strings by empty, escaped, long or named ones, tokens dropped,
// repeated, moved or inserted, operators and keywords swapped, an expression or block nested up to tens of
// thousands of levels, a statement repeated, a name or string made very long) or byte-level (cut short, bytes
// flipped, inserted, dropped or copied, two seeds spliced).
//
// Each input runs in a new kaLuaState through runString, runBuffer (with a chunk name of its own) or runFile
// (written to the scratch file first). The state's pool may grow by poolHeadroom bytes only, and a line hook
// ends the script with an error once it has run lineBudget lines or scriptSeconds. Library functions whose
// time grows with what the script gives them, beyond the hook's reach in native code, refuse such arguments in
// these states (pattern matching on subjects over 4 KB, table.insert and table.remove at far positions,
// string.rep over 10 million times). Afterwards:
//  - the state's pool holds no block once the state has closed, and the core's pools, interned texts and the
//    binding's own memory are back where they were;
//  - every engine object the script made is gone (link cycles among test nodes are broken first, as their
//    owner would break them);
//  - no failed check was reported, and the binding's class descriptors are as they were;
//  - a fresh state runs a probe script and gets the probe's result (the host can go on using the library);
//  - the input took no longer than slowSeconds (when set).
// Any of these failing is saved (saveFolder/script-fuzz-<n>-<problem>.lua). A crash or a hang ends the process;
// run installs nothing for them: the program saves the input being run (currentInput) from its crash handler
// and its watchdog (progress).
//
// run initializes the binding with the test glue itself (the objects' glue; the last quarter of the inputs
// also with the class of global functions) and shuts it down at the end; the reflected test classes must be
// registered (LuaTest::registerTestClasses). kaLuaState's error handler and the core's report handler are
// replaced for the run and put back afterwards.

#include <cstddef>
#include <string>
#include <vector>

namespace Vesk {
namespace ScriptFuzz {

typedef std::vector<unsigned char> Bytes;

struct Options {
    unsigned long long seed = 1;
    long long inputs = 1000;
    const char* saveFolder = nullptr;                  // where failing inputs are saved (null: not saved)
    const char* scratchFile = "script-fuzz-input.lua"; // what runFile reads
    long long progressEvery = 0;                       // progress lines on stdout (0: none)
    double slowSeconds = 0;                            // an input that takes longer is a failure (0: no limit)
    size_t poolHeadroom = 1024 * 1024;                 // bytes the state's pool may grow while the script runs
    long long lineBudget = 100000;                     // lines a script may run
    double scriptSeconds = 0.25;                       // time a script may run
    int probeEvery = 1;                                // a fresh state runs the probe after every n-th input
};

struct Results {
    long long inputs = 0;
    long long viaString = 0, viaBuffer = 0, viaFile = 0;
    // How the runs ended: status 0, run-time errors, syntax errors, exhausted memory, error-handler errors.
    long long ok = 0, runErrors = 0, syntaxErrors = 0, memoryErrors = 0, handlerErrors = 0;
    long long stopped = 0;      // runs the line hook ended
    long long reports = 0;      // messages of the scripting library
    long long objectsMade = 0;  // engine objects (test nodes) the scripts made
    long long cyclesBroken = 0; // links cut to free nodes kept alive by link cycles
    long long probes = 0;       // follow-up probes run
    long long leaks = 0;        // blocks, texts or engine objects left behind
    long long broken = 0;       // failed checks reported, or a probe that failed
    long long slow = 0;         // inputs over the slow limit
    double slowestSeconds = 0;
    std::vector<std::string> problems; // the first few, described
    long long failures() const { return leaks + broken + slow; }
};

// Runs every seed once as it is first: a seed that does not end with status 0 is a problem (counted broken).
Results run(const Options& options);

// The input being run and its kind ("string", "buffer", "file"); for crash handlers.
const Bytes& currentInput(const char** kind);
// Grows with every input run; for watchdogs.
unsigned long long progress();

} // namespace ScriptFuzz
} // namespace Vesk

#endif
