#ifndef KALUA_KALUA40AUX_H
#define KALUA_KALUA40AUX_H

// The auxiliary library of the Lua 4.0 interface (kaLua40.h): argument checks for native functions
// that scripts call, library registration and string buffers. Argument errors raise a Lua error with
// the interpreter's "bad argument" message (the binding itself never raises one).

#include <kaLua/kaLua40.h>

#include <cstddef>

namespace Vesk {
namespace Lua {

struct luaL_reg {
    const char* name;
    lua_CFunction func;
};

// Registers the n functions as globals.
TARROW_API void luaL_openlib(lua_State* L, const luaL_reg* l, int n);
TARROW_API void luaL_argerror(lua_State* L, int numarg, const char* extramsg);
TARROW_API const char* luaL_check_lstr(lua_State* L, int numArg, size_t* len);
TARROW_API const char* luaL_opt_lstr(lua_State* L, int numArg, const char* def, size_t* len);
TARROW_API double luaL_check_number(lua_State* L, int numArg);
TARROW_API double luaL_opt_number(lua_State* L, int numArg, double def);
TARROW_API void luaL_checkstack(lua_State* L, int space, const char* msg);
TARROW_API void luaL_checktype(lua_State* L, int narg, int t);
TARROW_API void luaL_checkany(lua_State* L, int narg);
TARROW_API void luaL_verror(lua_State* L, const char* fmt, ...);
// The index of name in the null-terminated list, or -1.
TARROW_API int luaL_findstring(const char* name, const char* const list[]);

inline void luaL_arg_check(lua_State* L, bool cond, int numarg, const char* extramsg)
{
    if (!cond) Vesk::Lua::luaL_argerror(L, numarg, extramsg);
}
inline const char* luaL_check_string(lua_State* L, int n)
{
    return Vesk::Lua::luaL_check_lstr(L, n, nullptr);
}
inline const char* luaL_opt_string(lua_State* L, int n, const char* d)
{
    return Vesk::Lua::luaL_opt_lstr(L, n, d, nullptr);
}
inline int luaL_check_int(lua_State* L, int n)
{
    return static_cast<int>(Vesk::Lua::luaL_check_number(L, n));
}
inline long luaL_check_long(lua_State* L, int n)
{
    return static_cast<long>(Vesk::Lua::luaL_check_number(L, n));
}
inline int luaL_opt_int(lua_State* L, int n, int d)
{
    return static_cast<int>(Vesk::Lua::luaL_opt_number(L, n, d));
}
inline long luaL_opt_long(lua_State* L, int n, long d)
{
    return static_cast<long>(Vesk::Lua::luaL_opt_number(L, n, d));
}

// String buffers: text gathered in pieces, pushed as one string by luaL_pushresult.
constexpr int LUAL_BUFFERSIZE = 512;
struct luaL_Buffer {
    char* p;   // the next free position in buffer
    int level; // pieces already pushed on the stack
    lua_State* L;
    char buffer[LUAL_BUFFERSIZE];
};

TARROW_API void luaL_buffinit(lua_State* L, luaL_Buffer* B);
TARROW_API char* luaL_prepbuffer(luaL_Buffer* B);
TARROW_API void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
TARROW_API void luaL_addstring(luaL_Buffer* B, const char* s);
// Adds the value on top of the stack (popped).
TARROW_API void luaL_addvalue(luaL_Buffer* B);
TARROW_API void luaL_pushresult(luaL_Buffer* B);
inline void luaL_putchar(luaL_Buffer* B, char c)
{
    if (B->p >= B->buffer + LUAL_BUFFERSIZE) Vesk::Lua::luaL_prepbuffer(B);
    *B->p++ = c;
}
inline void luaL_addsize(luaL_Buffer* B, size_t n)
{
    B->p += n;
}

} // namespace Lua
} // namespace Vesk

#endif
