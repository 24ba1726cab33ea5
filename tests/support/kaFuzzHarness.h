#ifndef VESK_TESTS_KAFUZZHARNESS_H
#define VESK_TESTS_KAFUZZHARNESS_H

// The program side of the mutation fuzzers (core_fuzz, image_fuzz, ...; library vesk_fuzz_harness): the
// arguments, a crash handler and a hang watchdog.
//
//   <program>.exe [--seed N] [--inputs N] [--save FOLDER] [--hang SECONDS]
//
// A crash saves the input being run to FOLDER/<files>-crash.bin and ends the process with 3; an input
// that runs longer than the hang limit (default 60 s) saves it to FOLDER/<files>-hang.bin and ends
// the process with 4. Either prints "<name>: crash while <doing> a <kind> input (N bytes), saved to
// <path>" to the standard error stream.
//
// --inputs N is the exact number of inputs the program runs (the kinds of tools/dev fuzz share a total
// out among their programs, tools/fuzz-kinds.sh), and the program's summary ends with the line
// "N passed, M failed" over them, which tools/dev fuzz adds up.

#include <functional>
#include <string>
#include <vector>

namespace Vesk {
namespace FuzzHarness {

struct Program {
    const char* name;  // the program's name in its messages
    const char* files; // the start of the saved inputs' file names
    const char* doing; // what the program does with an input ("reading", "running")
    // The fuzzer's input being run (with its kind) and its count of inputs run.
    const std::vector<unsigned char>& (*currentInput)(const char** kind);
    unsigned long long (*progress)();
};

struct Arguments {
    unsigned long long seed = 1;
    long long inputs = 0;
    std::string saveFolder = ".";
    int hangSeconds = 60;
};

// Sets the process's error mode, installs the crash handler and reads the arguments (inputs
// defaults to defaultInputs).
Arguments begin(const Program& program, int argc, char** argv, long long defaultInputs);

// Runs the fuzzer under the hang watchdog; answers the run's time in seconds.
double runWatched(const std::function<void()>& run);

} // namespace FuzzHarness
} // namespace Vesk

#endif
