// The plain Lua 5.1 functions of tarrow_bench. The interpreter's functions used here come from the same
// Lua 5.1 library that tarrow carries, linked into the benchmark, and run on tarrow's state: each only
// reads or writes stack slots (no allocation, no collection, no table), so this second copy of the code
// never touches what only tarrow's copy may manage.

#include "TarrowBenchPlain.h"

#include "TarrowBenchCounter.h"

#include <lua.hpp>

namespace TarrowBench {

int plainAdd(lua_State* L)
{
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    self->_total += static_cast<int>(lua_tonumber(L, 2));
    return 0;
}

int plainTotal(lua_State* L)
{
    kaBenchCounter* self = static_cast<kaBenchCounter*>(lua_touserdata(L, 1));
    lua_pushnumber(L, self->_total);
    return 1;
}

bool isPlainFunction(lua_State* L, int index, int (*fn)(lua_State*))
{
    return lua_tocfunction(L, index) == fn;
}

void* plainPointer(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

} // namespace TarrowBench
