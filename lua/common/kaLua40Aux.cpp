// The auxiliary library of the Lua 4.0 interface, over Lua 5.1's.

#include "kaLuaInterp.h"

#include <kaLua/kaLua40Aux.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Lua {

void luaL_openlib(lua_State* L, const luaL_reg* l, int n)
{
    for (int i = 0; i < n; ++i) {
        ::lua_pushcclosure(L, l[i].func, 0);
        ::lua_setfield(L, LUA_GLOBALSINDEX, l[i].name);
    }
}

void luaL_argerror(lua_State* L, int numarg, const char* extramsg)
{
    ::luaL_argerror(L, numarg, extramsg);
}

namespace {

void typeError(lua_State* L, int narg, int expected)
{
    char message[80];
    std::snprintf(message, sizeof(message), "%s expected, got %s", Lua::lua_typename(L, expected),
                  Lua::lua_typename(L, Lua::lua_type(L, narg)));
    ::luaL_argerror(L, narg, message);
}

} // namespace

const char* luaL_check_lstr(lua_State* L, int numArg, size_t* len)
{
    const char* s = ::lua_tolstring(L, numArg, len);
    if (!s) typeError(L, numArg, LUA_TSTRING);
    return s;
}

const char* luaL_opt_lstr(lua_State* L, int numArg, const char* def, size_t* len)
{
    if (::lua_type(L, numArg) <= L51::TNIL) {
        if (len) *len = def ? std::strlen(def) : 0;
        return def;
    }
    return luaL_check_lstr(L, numArg, len);
}

double luaL_check_number(lua_State* L, int numArg)
{
    if (!Lua::lua_isnumber(L, numArg)) typeError(L, numArg, LUA_TNUMBER);
    return Lua::lua_tonumber(L, numArg);
}

double luaL_opt_number(lua_State* L, int numArg, double def)
{
    if (::lua_type(L, numArg) <= L51::TNIL) return def;
    return luaL_check_number(L, numArg);
}

void luaL_checkstack(lua_State* L, int space, const char* msg)
{
    ::luaL_checkstack(L, space, msg);
}

void luaL_checktype(lua_State* L, int narg, int t)
{
    if (Lua::lua_type(L, narg) != t) typeError(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg)
{
    if (::lua_type(L, narg) == L51::TNONE) ::luaL_argerror(L, narg, "value expected");
}

void luaL_verror(lua_State* L, const char* fmt, ...)
{
    char message[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    Lua::lua_error(L, message);
}

int luaL_findstring(const char* name, const char* const list[])
{
    for (int i = 0; list[i]; ++i)
        if (std::strcmp(list[i], name) == 0) return i;
    return -1;
}

// --- buffers ---

namespace {

void flush(luaL_Buffer* B)
{
    const size_t length = static_cast<size_t>(B->p - B->buffer);
    if (length == 0) return;
    ::lua_pushlstring(B->L, B->buffer, length);
    B->p = B->buffer;
    ++B->level;
    // Keeps the pieces on the stack few.
    if (B->level > LUA_MINSTACK / 2) {
        ::lua_concat(B->L, B->level);
        B->level = 1;
    }
}

} // namespace

void luaL_buffinit(lua_State* L, luaL_Buffer* B)
{
    B->L = L;
    B->p = B->buffer;
    B->level = 0;
}

char* luaL_prepbuffer(luaL_Buffer* B)
{
    flush(B);
    return B->buffer;
}

void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l)
{
    while (l > 0) {
        size_t room = static_cast<size_t>(B->buffer + LUAL_BUFFERSIZE - B->p);
        if (room == 0) {
            flush(B);
            room = LUAL_BUFFERSIZE;
        }
        const size_t n = l < room ? l : room;
        std::memcpy(B->p, s, n);
        B->p += n;
        s += n;
        l -= n;
    }
}

void luaL_addstring(luaL_Buffer* B, const char* s)
{
    luaL_addlstring(B, s, std::strlen(s));
}

void luaL_addvalue(luaL_Buffer* B)
{
    lua_State* L = B->L;
    size_t length = 0;
    const char* s = ::lua_tolstring(L, -1, &length);
    if (length <= static_cast<size_t>(B->buffer + LUAL_BUFFERSIZE - B->p)) {
        std::memcpy(B->p, s, length);
        B->p += length;
        ::lua_settop(L, -2);
        return;
    }
    // Too long for the buffer: flush, then the value itself becomes a piece.
    const size_t pending = static_cast<size_t>(B->p - B->buffer);
    if (pending > 0) {
        ::lua_pushlstring(L, B->buffer, pending);
        ::lua_insert(L, -2);
        ++B->level;
        B->p = B->buffer;
    }
    ++B->level;
}

void luaL_pushresult(luaL_Buffer* B)
{
    flush(B);
    if (B->level == 0) ::lua_pushlstring(B->L, "", 0);
    else if (B->level > 1) ::lua_concat(B->L, B->level);
    B->level = 1;
}

} // namespace Lua
} // namespace Vesk
