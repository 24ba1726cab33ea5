#ifndef VESK_TESTS_KASCRIPTSEEDS_H
#define VESK_TESTS_KASCRIPTSEEDS_H

// The seeds of the script fuzzer: valid scripts over the binding's test glue (LuaTestClasses.h) and Lua's
// base, string, table, math and coroutine libraries, and the names the mutations swap in.

#include <vector>

namespace Vesk {
namespace ScriptFuzz {

struct ScriptSeed {
    const char* name;
    const char* text;
    bool needsGlobals; // uses the class of global functions (and no reflected type by its global name)
};

const std::vector<ScriptSeed>& scriptSeeds();

// Names of the binding (classes, fields, methods, enumeration values, its global functions) and of the
// libraries the seeds use, beside the names found in the seeds themselves.
const std::vector<const char*>& bindingNames();

// The probe a fresh state runs after an input, and the value it leaves in the global "probe".
extern const char* const kProbeScript;
const double kProbeResult = 547;

} // namespace ScriptFuzz
} // namespace Vesk

#endif
