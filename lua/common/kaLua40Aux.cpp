// The auxiliary library of the Lua 4.0 interface, written over that interface alone (kaLua40.h).

#include <kaLua/kaLua40Aux.h>

#include <basken/BaskenApi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

// Gives the 4.0-style auxiliary calls (library registration, argument checks, error raising and a
// string buffer) on top of the state interface. Failed checks go through typeError and
// luaL_argerror into raiseAtCaller, which formats a message and hands it to lua_error. The buffer
// gathers bytes in B->buffer and turns them into string pieces on the Lua stack, counted by
// B->level. luaL_buffinit comes first, and luaL_pushresult leaves one string in place of the
// pieces.
const size_t kMessageSize = 4096;

// Raises a run-time error with the formatted message, prefixed with the place of the script that called
// the native function ("chunk:line: ") when that is known.
void raiseAtCaller(lua_State* L, const char* format, ...) KA_PRINTF_FORMAT(2, 3);
void raiseAtCaller(lua_State* L, const char* format, ...)
{
    char message[kMessageSize];
    size_t length = 0;
    lua_Debug ar;
    // Level 1 is the script function that called the running native function, so the prefix looks
    // like "main.lua:12: ". It is added only when a line is known.
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
        length = static_cast<size_t>(std::snprintf(message, sizeof(message), "%s:%d: ", ar.short_src, ar.currentline));
    // snprintf reports the length it wanted to write. A truncated or failed prefix, which casts to
    // a huge size, is dropped, and the message then starts at the beginning of the buffer.
    if (length >= sizeof(message)) length = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message + length, sizeof(message) - length, format, args);
    va_end(args);
    lua_error(L, message);
}

void typeError(lua_State* L, int narg, int expected)
{
    char message[80];
    std::snprintf(message, sizeof(message), "%s expected, got %s", lua_typename(L, expected),
                  lua_typename(L, lua_type(L, narg)));
    luaL_argerror(L, narg, message);
}

bool isNoneOrNil(lua_State* L, int narg)
{
    const int type = lua_type(L, narg);
    return type == LUA_TNONE || type == LUA_TNIL;
}

} // namespace

void luaL_openlib(lua_State* L, const luaL_reg* l, int n)
{
    for (int i = 0; i < n; ++i) lua_register(L, l[i].name, l[i].func);
}

void luaL_argerror(lua_State* L, int numarg, const char* extramsg)
{
    lua_Debug ar;
    // Level 0 is the running native function. Without it, the message cannot name the function.
    if (!lua_getstack(L, 0, &ar)) {
        raiseAtCaller(L, "bad argument #%d (%s)", numarg, extramsg);
        return;
    }
    lua_getinfo(L, "n", &ar);
    // A method called as obj:name() does not count its receiver.
    if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0) {
        // For obj:f(x), stack argument 2 is x and is reported as #1. Stack argument 1 is the
        // receiver, which is reported as bad self.
        --numarg;
        if (numarg == 0) {
            raiseAtCaller(L, "calling '%s' on bad self (%s)", ar.name ? ar.name : "?", extramsg);
            return;
        }
    }
    raiseAtCaller(L, "bad argument #%d to '%s' (%s)", numarg, ar.name ? ar.name : "?", extramsg);
}

const char* luaL_check_lstr(lua_State* L, int numArg, size_t* len)
{
    const char* s = lua_tostring(L, numArg);
    if (!s) {
        typeError(L, numArg, LUA_TSTRING);
        // If the error call comes back, the caller gets a null string and a length of zero.
        if (len) *len = 0;
        return nullptr;
    }
    if (len) *len = lua_strlen(L, numArg);
    return s;
}

const char* luaL_opt_lstr(lua_State* L, int numArg, const char* def, size_t* len)
{
    if (isNoneOrNil(L, numArg)) {
        // A null default gives a length of zero.
        if (len) *len = def ? std::strlen(def) : 0;
        return def;
    }
    return luaL_check_lstr(L, numArg, len);
}

double luaL_check_number(lua_State* L, int numArg)
{
    if (!lua_isnumber(L, numArg)) typeError(L, numArg, LUA_TNUMBER);
    return lua_tonumber(L, numArg);
}

double luaL_opt_number(lua_State* L, int numArg, double def)
{
    if (isNoneOrNil(L, numArg)) return def;
    return luaL_check_number(L, numArg);
}

void luaL_checkstack(lua_State* L, int space, const char* msg)
{
    if (!kalua_checkstack(L, space)) raiseAtCaller(L, "stack overflow (%s)", msg);
}

void luaL_checktype(lua_State* L, int narg, int t)
{
    if (lua_type(L, narg) != t) typeError(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg)
{
    if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

void luaL_verror(lua_State* L, const char* fmt, ...)
{
    char message[kMessageSize];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    lua_error(L, message);
}

int luaL_findstring(const char* name, const char* const list[])
{
    // The list must end with a null pointer. The answer is the index of the first match, or -1
    // when nothing matches.
    for (int i = 0; list[i]; ++i)
        if (std::strcmp(list[i], name) == 0) return i;
    return -1;
}

// --- buffers ---

namespace {

size_t pending(const luaL_Buffer* B)
{
    return static_cast<size_t>(B->p - B->buffer);
}

void flush(luaL_Buffer* B)
{
    // An empty buffer pushes nothing, so level counts only real pieces.
    if (pending(B) == 0) return;
    lua_pushlstring(B->L, B->buffer, pending(B));
    B->p = B->buffer;
    ++B->level;
    // Keeps the pieces on the stack few.
    if (B->level > LUA_MINSTACK / 2) {
        lua_concat(B->L, B->level);
        B->level = 1;
    }
}

} // namespace

// This must come before any other buffer call. Level counts the pieces this buffer has pushed onto
// the stack.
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
        // Bytes are copied in chunks no larger than the free room. A full buffer is flushed first,
        // so a long string becomes several pieces.
        size_t room = LUAL_BUFFERSIZE - pending(B);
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
    const char* s = lua_tostring(L, -1);
    const size_t length = s ? lua_strlen(L, -1) : 0;
    // A value that fits is copied into the buffer and popped from the stack.
    if (length <= LUAL_BUFFERSIZE - pending(B)) {
        if (length > 0) std::memcpy(B->p, s, length);
        B->p += length;
        lua_settop(L, -2);
        return;
    }
    // Too long for the buffer: what is pending goes first, then the value itself becomes a piece.
    if (pending(B) > 0) {
        lua_pushlstring(L, B->buffer, pending(B));
        // The pending piece is moved below the value so the pieces stay in order. The value itself
        // stays on the stack as the next piece.
        lua_insert(L, -2);
        ++B->level;
        B->p = B->buffer;
    }
    ++B->level;
}

void luaL_pushresult(luaL_Buffer* B)
{
    flush(B);
    // With no pieces, an empty string is pushed, so exactly one string is always left on the
    // stack.
    if (B->level == 0) lua_pushlstring(B->L, "", 0);
    else if (B->level > 1) lua_concat(B->L, B->level);
    B->level = 1;
}

} // namespace Lua
} // namespace Vesk
