// Scripting binding benchmark: a script calls a bound engine method 1,000,000 times; the baseline is
// the same loop calling a raw native function (lua_CFunction) that does the same work. Then the script
// reads a reflected field 1,000,000 times against a raw function that answers it. Prints the time of
// each, its baseline and their ratio; checks that every call and read did its work.

#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaMetaField.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Vesk;
using namespace Vesk::Lua;

namespace {

struct BenchReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() {}
};

class kaBenchCounter : public kaNamedObject {
    KA_DECLARE_CLASS(kaBenchCounter, kaNamedObject)
    KA_DECLARE_FIELD(kaIntMetaField, total)
public:
    kaBenchCounter() : _total(0) {}
    int _total;
};

KA_REFLECT_CLASS(BenchReflection, kaBenchCounter, KA_CONCRETE)
{
    KA_FIELD(total);
}

// The bound method: add(int), generated-glue style (arguments from the buffer below the method).
int boundAdd(lua_State* L)
{
    kaLuaGlue::Value* args = static_cast<kaLuaGlue::Value*>(lua_touserdata(L, -2));
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    self->_total += static_cast<int&>(args[0]);
    return 0;
}

// The raw function: rawAdd(counter, int), the same work.
int rawAdd(lua_State* L)
{
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    self->_total += static_cast<int>(lua_tonumber(L, 2));
    return 0;
}

// rawTotal(counter): the field's value.
int rawTotal(lua_State* L)
{
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    lua_pushnumber(L, self->_total);
    return 1;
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One figure against its baseline: both run in each round, back to back (the order alternating), so that
// a change in the machine's load touches both; the fastest round of each and the median of the rounds'
// ratios are printed.
struct Pair {
    const char* what;
    const char* baselineWhat;
    const char* script;
    const char* baselineScript;
};

bool measure(kaLuaState* state, const Pair& pair, int rounds)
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
    std::printf("tarrow: %s: %.3f s; baseline, %s: %.3f s; ratio %.2fx (median of %d rounds %.2fx)\n", pair.what,
                bestFigure, pair.baselineWhat, bestBaseline, bestFigure / bestBaseline, rounds, median(ratio));
    return true;
}

} // namespace

int main()
{
    kaBenchCounter::arkRegister();
    {
        kaLuaGlue::Registrar registrar(&makeBenchClass, kaLuaGlue::Registrar::kPass0);
        kaLuaGlue::initialize();
    }
    int status = 0;
    {
        kaSmartPointer<kaLuaState> state(kaLuaState::instantiateRefTracked(0x10000, nullptr, "bench"));
        lua_State* L = state->getLuaState();
        lua_pushcfunction(L, rawAdd);
        lua_setglobal(L, "rawAdd");
        lua_pushcfunction(L, rawTotal);
        lua_setglobal(L, "rawTotal");
        state->runString("counter = kaBenchCounter()");

        const int rounds = 11;
        const Pair call = {"1,000,000 calls of a bound engine method (goal <= 2x)", "a raw lua_CFunction",
                           "local c = counter for i = 1, 1000000 do c:add(1) end",
                           "local c = counter for i = 1, 1000000 do rawAdd(c, 1) end"};
        const Pair field = {"1,000,000 reads of a reflected field", "a raw lua_CFunction",
                            "local c, s = counter, 0 for i = 1, 1000000 do s = s + c._total end check = s",
                            "local c, s = counter, 0 for i = 1, 1000000 do s = s + rawTotal(c) end check = s"};
        const bool ran = measure(state.getRaw(), call, rounds) && measure(state.getRaw(), field, rounds);

        // Every call added 1: the bound method and the raw function did the same work, and the field reads
        // saw the total.
        const double expected = 2.0 * rounds * 1000000;
        state->runString("total = counter._total");
        lua_getglobal(L, "total");
        const double total = lua_tonumber(L, -1);
        lua_getglobal(L, "check");
        const double check = lua_tonumber(L, -1);
        lua_settop(L, 0);
        if (!ran || total != expected || check != expected * 1000000) {
            std::printf("tarrow bench: failed (total %.0f, expected %.0f; field sum %.0f)\n", total, expected, check);
            status = 1;
        }
    }
    kaLuaGlue::shutdown();
    return status;
}
