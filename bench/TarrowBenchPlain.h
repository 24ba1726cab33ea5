#ifndef BENCH_TARROWBENCHPLAIN_H
#define BENCH_TARROWBENCHPLAIN_H

// The baselines of tarrow_bench: plain Lua 5.1 C functions (lua_CFunction), written with the interpreter's
// own stack functions rather than tarrow's Lua 4.0-style interface, as a binding written for Lua 5.1 would
// be. They get the counter as a plain pointer (a light userdata).

struct lua_State;

namespace TarrowBench {

// plainAdd(counter, n): adds n to the counter's total.
int plainAdd(lua_State* L);
// plainTotal(counter): the counter's total.
int plainTotal(lua_State* L);
// Whether the value at index is fn itself as Lua 5.1 calls it (a C function, nothing between).
bool isPlainFunction(lua_State* L, int index, int (*fn)(lua_State*));
// The light userdata at index as Lua 5.1 gives it to a C function (null for any other value).
void* plainPointer(lua_State* L, int index);

} // namespace TarrowBench

#endif
