// Scripting binding benchmark: a script calls a bound engine method 1,000,000 times; the baseline is
// the same loop calling a raw native function (lua_CFunction) that does the same work. Prints the time
// of each and their ratio (bound / raw).

#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaMetaField.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (state->runString(script) != 0) return -1;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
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
        state->runString("counter = kaBenchCounter()");

        const double bound = secondsOf(state.getRaw(), "local c = counter for i = 1, 1000000 do c:add(1) end");
        const double raw = secondsOf(state.getRaw(), "local c = counter for i = 1, 1000000 do rawAdd(c, 1) end");
        state->runString("total = counter._total");
        lua_getglobal(L, "total");
        const double total = lua_tonumber(L, -1);
        lua_settop(L, 0);
        if (bound < 0 || raw <= 0 || total != 6000000) {
            std::printf("tarrow bench: failed (total %.0f)\n", total);
            status = 1;
        } else {
            std::printf("tarrow: 1,000,000 calls of a bound engine method: %.3f s\n", bound);
            std::printf("tarrow: 1,000,000 calls of a raw lua_CFunction:    %.3f s\n", raw);
            std::printf("tarrow: bound method / raw function = %.2fx (goal <= 2x)\n", bound / raw);
        }
    }
    kaLuaGlue::shutdown();
    return status;
}
