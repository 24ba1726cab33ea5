// Scripting binding benchmark: a script calls a bound engine method 1,000,000 times; the baseline is the
// same loop calling a plain Lua 5.1 C function (lua_CFunction, written with the interpreter's own stack
// functions, registered on the same state) that does the same work (goal: at most 2x). The same calls also
// beside that work done by a raw function written against tarrow's Lua 4.0-style interface (no goal stated).
// Then the script reads a reflected field 1,000,000 times against a plain function that answers it (no goal
// stated). Prints the time of each, its baseline and their ratio; checks that the plain functions are what
// the interpreter calls and that every call and read did its work.

#include "TarrowBenchCounter.h"
#include "TarrowBenchPlain.h"

#include <kaBenchReport.h>

#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Vesk;
using namespace Vesk::Lua;
using TarrowBench::kaBenchCounter;

namespace TarrowBench {

struct BenchReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() {}
};

KA_REFLECT_CLASS(BenchReflection, kaBenchCounter, KA_CONCRETE)
{
    KA_FIELD(total);
}

} // namespace TarrowBench

namespace {

// The bound method: add(int), generated-glue style (arguments from the buffer below the method).
int boundAdd(lua_State* L)
{
    kaLuaGlue::Value* args = static_cast<kaLuaGlue::Value*>(lua_touserdata(L, -2));
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    self->_total += static_cast<int&>(args[0]);
    return 0;
}

// The raw function written against the 4.0-style interface: rawAdd(counter, int), the same work.
int rawAdd(lua_State* L)
{
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    self->_total += static_cast<int>(lua_tonumber(L, 2));
    return 0;
}

const char* const kStrings[] = {"kaBenchCounter", "add"};
const unsigned int kMethods[] = {0u | (1u << 8) | (1u << 13) | (1u << 30), kaLuaGlue::kVoid, kaLuaGlue::kInt};

class BenchClass : public kaLuaGlue::Class {
public:
    BenchClass() : kaLuaGlue::Class("kaBenchCounter", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    void registerMethods() override
    {
        kaLuaGlue::Method::createMethods(this, boundAdd, boundAdd, kStrings, 1, kMethods);
    }
};

kaLuaGlue::Class* makeBenchClass()
{
    return new (0) BenchClass();
}

double secondsOf(kaLuaState* state, const char* script)
{
    const auto start = std::chrono::steady_clock::now();
    if (state->runString(script) != 0) return -1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// One figure against its baseline: both run in each round, back to back (the order alternating), so that
// a change in the machine's load touches both; the fastest round of each and the median of the rounds'
// ratios are printed.
struct Pair {
    const char* what;
    const char* baselineWhat;
    const char* script;
    const char* baselineScript;
    Bench::Goal goal; // of the median ratio
};

bool measure(Bench::Run& run, Bench::FigureTable& table, kaLuaState* state, const Pair& pair, int rounds)
{
    std::vector<double> figure, baseline, ratio;
    for (int round = 0; round < rounds; ++round) {
        const bool baselineFirst = round % 2 == 0;
        const double first = secondsOf(state, baselineFirst ? pair.baselineScript : pair.script);
        const double second = secondsOf(state, baselineFirst ? pair.script : pair.baselineScript);
        const double f = baselineFirst ? second : first;
        const double b = baselineFirst ? first : second;
        if (f < 0 || b <= 0) return false;
        figure.push_back(f);
        baseline.push_back(b);
        ratio.push_back(f / b);
    }
    const double bestFigure = *std::min_element(figure.begin(), figure.end());
    const double bestBaseline = *std::min_element(baseline.begin(), baseline.end());
    table.rowWithRatio(run, pair.what, bestFigure, pair.baselineWhat, bestBaseline, Bench::median(ratio), pair.goal);
    return true;
}

} // namespace

int main()
{
    Bench::Run run("tarrow_bench");
    kaBenchCounter::arkRegister();
    {
        kaLuaGlue::Registrar registrar(&makeBenchClass, kaLuaGlue::Registrar::kPass0);
        kaLuaGlue::initialize();
    }
    int status = 0;
    {
        kaSmartPointer<kaLuaState> state(kaLuaState::instantiateRefTracked(0x10000, nullptr, "bench"));
        lua_State* L = state->getLuaState();
        // The plain functions, registered as any C function is; the counter as a plain pointer for them.
        lua_register(L, "plainAdd", TarrowBench::plainAdd);
        lua_register(L, "plainTotal", TarrowBench::plainTotal);
        lua_register(L, "rawAdd", rawAdd);
        state->runString("counter = kaBenchCounter()");
        lua_getglobal(L, "counter");
        kaBenchCounter* counter = static_cast<kaBenchCounter*>(lua_touserdata(L, -1));
        kalua_pushpointer(L, counter);
        lua_setglobal(L, "counterPointer");
        lua_getglobal(L, "plainAdd");
        lua_getglobal(L, "plainTotal");
        lua_getglobal(L, "counterPointer");
        const bool plain = counter && TarrowBench::isPlainFunction(L, -3, TarrowBench::plainAdd) &&
            TarrowBench::isPlainFunction(L, -2, TarrowBench::plainTotal) && TarrowBench::plainPointer(L, -1) == counter;
        lua_settop(L, 0);

        const int rounds = 11;
        const char* const boundCalls = "local c = counter for i = 1, 1000000 do c:add(1) end";
        const Pair call = {"1,000,000 calls of a bound engine method", "a plain Lua 5.1 lua_CFunction", boundCalls,
                           "local c = counterPointer for i = 1, 1000000 do plainAdd(c, 1) end", Bench::atMost(2.0)};
        const Pair callRaw = {"the same calls", "a raw 4.0-interface function", boundCalls,
                              "local c = counter for i = 1, 1000000 do rawAdd(c, 1) end", Bench::noGoal()};
        const Pair field = {"1,000,000 reads of a reflected field", "a plain Lua 5.1 lua_CFunction",
                            "local c, s = counter, 0 for i = 1, 1000000 do s = s + c._total end check = s",
                            "local c, s = counterPointer, 0 for i = 1, 1000000 do s = s + plainTotal(c) end check = s",
                            Bench::noGoal()};
        Bench::FigureTable table(
            "tarrow: a script's loop beside the same loop through a native function doing the same "
            "work; times: the fastest of 11 rounds; ratio: the median of the rounds' ratios (each "
            "round runs both, back to back)");
        const bool ran = plain && measure(run, table, state.getRaw(), call, rounds) &&
            measure(run, table, state.getRaw(), callRaw, rounds) && measure(run, table, state.getRaw(), field, rounds);

        // Every call added 1: the bound method and the functions did the same work, and the field reads saw
        // the total.
        const double expected = 4.0 * rounds * 1000000;
        state->runString("total = counter._total");
        lua_getglobal(L, "total");
        const double total = lua_tonumber(L, -1);
        lua_getglobal(L, "check");
        const double check = lua_tonumber(L, -1);
        lua_settop(L, 0);
        if (!plain) std::printf("tarrow bench: failed (the plain functions are not called as they are)\n");
        if (!ran || total != expected || check != expected * 1000000) {
            std::printf("tarrow bench: failed (total %.0f, expected %.0f; field sum %.0f)\n", total, expected, check);
            status = 1;
        }
    }
    kaLuaGlue::shutdown();
    return run.finish(status == 0);
}
