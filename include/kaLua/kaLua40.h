#ifndef KALUA_KALUA40_H
#define KALUA_KALUA40_H

// The interpreter interface of the scripting library: the tag-based C interface of Lua 4.0,
// offered over the Lua 5.1 interpreter that the library carries. Scripts are Lua 5.1 code;
// native code sees the 4.0 model:
//
//  - types: LUA_TUSERDATA 0, LUA_TNIL 1, LUA_TNUMBER 2, LUA_TSTRING 3, LUA_TTABLE 4,
//    LUA_TFUNCTION 5, LUA_TNONE -1 for an index outside the stack. Lua 5.1 booleans are numbers
//    here (true 1, false 0); light userdata and coroutines are userdata.
//  - tags: every value has one (the tag of nil is 1, ...). lua_newtag hands out tags in a fixed
//    sequence (the first is 6), so the same calls in the same order give every state the same tag
//    numbers. Userdata are unique per (pointer, tag): pushing the same pointer with the same tag
//    yields the same userdata; the tag LUA_ANYTAG (-1) takes an existing userdata of that pointer
//    with any tag, or makes one with the default tag 0. lua_settag retags the table or userdata
//    on top.
//  - tag methods (lua_settagmethod pops a function or nil): "gettable" and "settable" (for a
//    userdata every read and write, for a tagged table reads and writes of keys it does not
//    hold), "gc" (userdata; it runs when the last userdata of the pointer, whatever its tag, is
//    collected, so a pointer seen under several tags is given up once), "function" (calling a value that is not a
//    function), "add", "sub", "mul", "div", "pow", "concat" (operand 1, operand 2, event name), "unm" (operand, nil,
//    "unm"), "lt" (operand 1, operand 2, "lt"; a result of nil, false or 0 is false; both
//    operands must carry an "lt" method as in Lua 5.1), and on the tag of nil "getglobal"
//    (name, nil) and "setglobal" (name, nil, new value) for reads and writes of globals whose
//    value is nil.
//  - a native function pushed with n upvalues (lua_pushcclosure) sees its arguments from index
//    1, followed by its upvalues.
//  - references: lua_ref(L, 1) locks the value, lua_ref(L, 0) is weak (the value may be
//    collected; lua_getref then pushes nil and answers 0).
//  - running: lua_dostring, lua_dobuffer, lua_dofile and lua_call answer LUA_ERRRUN 1,
//    LUA_ERRFILE 2, LUA_ERRSYNTAX 3, LUA_ERRMEM 4, LUA_ERRERR 5 (0 success) and leave the
//    chunk's results on the stack; the message of a run-time or syntax error goes to the global
//    function _ERRORMESSAGE (which writes "error: <message>" to the standard error stream unless
//    a script replaces it).
//
// The functions live in namespace Vesk::Lua (they share their names with the Lua 5.1 functions
// linked into the library).

#include <kaLua/TarrowApi.h>

#include <cstddef>

struct lua_State;

namespace Vesk {

class kaMemoryPool;

namespace Lua {

typedef int (*lua_CFunction)(lua_State* L);
typedef double lua_Number;

constexpr int LUA_TNONE = -1;
constexpr int LUA_TUSERDATA = 0;
constexpr int LUA_TNIL = 1;
constexpr int LUA_TNUMBER = 2;
constexpr int LUA_TSTRING = 3;
constexpr int LUA_TTABLE = 4;
constexpr int LUA_TFUNCTION = 5;
// Tags 0 to 5 are those of the basic types; lua_newtag starts after them.
constexpr int LUA_NUMTAGS = 6;
constexpr int LUA_ANYTAG = -1;

constexpr int LUA_NOREF = -2;
constexpr int LUA_REFNIL = -1;
constexpr int LUA_MULTRET = -1;
constexpr int LUA_MINSTACK = 20;

constexpr int LUA_ERRRUN = 1;
constexpr int LUA_ERRFILE = 2;
constexpr int LUA_ERRSYNTAX = 3;
constexpr int LUA_ERRMEM = 4;
constexpr int LUA_ERRERR = 5;

// --- states ---
// A state whose memory comes from the pool (null: the engine's tracked allocation); only the state
// structure itself comes from the tracked allocation. stackSize 0 reserves 1024 slots, else
// stackSize + LUA_MINSTACK (the stack still grows when needed). Null when the state cannot be made.
TARROW_API lua_State* kalua_open(int stackSize, kaMemoryPool* pool);
TARROW_API lua_State* lua_open(int stackSize);
TARROW_API void lua_close(lua_State* L);
// The pool the state was opened with (null for none).
TARROW_API kaMemoryPool* kalua_getpool(lua_State* L);
// A block of the state's own memory (from its pool, or from the engine's tracked allocation for a state
// without one) for native data that a script owns, so that the state's memory limit holds for it. When
// none is left even after a full collection, the memory error is raised (the run ends with LUA_ERRMEM);
// outside a protected call it is reported and null is answered. kalua_freeblock gives the block back.
TARROW_API void* kalua_newblock(lua_State* L, size_t size);
TARROW_API void kalua_freeblock(lua_State* L, void* block);
// Raises the memory error (the run ends with LUA_ERRMEM): for native code that caught a memory failure in a
// protected call (lua_call answered LUA_ERRMEM) and gave back what it had made for the script. Outside a
// protected call it is reported as a failure of `entry`.
TARROW_API void kalua_memoryerror(lua_State* L, const char* entry);

// --- the standard libraries ---
TARROW_API void lua_baselibopen(lua_State* L); // also the table functions
TARROW_API void lua_strlibopen(lua_State* L);
TARROW_API void lua_mathlibopen(lua_State* L);
TARROW_API void lua_iolibopen(lua_State* L);

// --- stack ---
TARROW_API int lua_gettop(lua_State* L);
TARROW_API void lua_settop(lua_State* L, int index);
TARROW_API void lua_pushvalue(lua_State* L, int index);
TARROW_API void lua_remove(lua_State* L, int index);
TARROW_API void lua_insert(lua_State* L, int index);
TARROW_API int lua_stackspace(lua_State* L);
inline void lua_pop(lua_State* L, int n)
{
    Vesk::Lua::lua_settop(L, -n - 1);
}

// --- queries ---
TARROW_API int lua_type(lua_State* L, int index);
TARROW_API const char* lua_typename(lua_State* L, int type);
TARROW_API int lua_tag(lua_State* L, int index);
TARROW_API int lua_isnumber(lua_State* L, int index);
TARROW_API int lua_isstring(lua_State* L, int index);
TARROW_API int lua_iscfunction(lua_State* L, int index);
TARROW_API int lua_equal(lua_State* L, int index1, int index2);
TARROW_API int lua_lessthan(lua_State* L, int index1, int index2);
TARROW_API lua_Number lua_tonumber(lua_State* L, int index);
TARROW_API const char* lua_tostring(lua_State* L, int index);
TARROW_API size_t lua_strlen(lua_State* L, int index);
TARROW_API lua_CFunction lua_tocfunction(lua_State* L, int index);
TARROW_API void* lua_touserdata(lua_State* L, int index);
TARROW_API const void* lua_topointer(lua_State* L, int index);
// The number of elements of the table: its field "n" when that is a number, else its length.
TARROW_API int lua_getn(lua_State* L, int index);
inline int lua_isnil(lua_State* L, int index)
{
    return Vesk::Lua::lua_type(L, index) == LUA_TNIL;
}
inline int lua_istable(lua_State* L, int index)
{
    return Vesk::Lua::lua_type(L, index) == LUA_TTABLE;
}
inline int lua_isuserdata(lua_State* L, int index)
{
    return Vesk::Lua::lua_type(L, index) == LUA_TUSERDATA;
}
inline int lua_isfunction(lua_State* L, int index)
{
    return Vesk::Lua::lua_type(L, index) == LUA_TFUNCTION;
}
inline int lua_isnull(lua_State* L, int index)
{
    return Vesk::Lua::lua_type(L, index) == LUA_TNONE;
}

// --- push ---
TARROW_API void lua_pushnil(lua_State* L);
TARROW_API void lua_pushnumber(lua_State* L, lua_Number n);
TARROW_API void lua_pushlstring(lua_State* L, const char* s, size_t len);
TARROW_API void lua_pushstring(lua_State* L, const char* s); // null pushes nil
TARROW_API void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
TARROW_API void lua_pushusertag(lua_State* L, void* u, int tag);
inline void lua_pushuserdata(lua_State* L, void* u)
{
    Vesk::Lua::lua_pushusertag(L, u, 0);
}
inline void lua_pushcfunction(lua_State* L, lua_CFunction fn)
{
    Vesk::Lua::lua_pushcclosure(L, fn, 0);
}

// --- tables and globals ---
TARROW_API void lua_getglobal(lua_State* L, const char* name);
TARROW_API void lua_gettable(lua_State* L, int index);
TARROW_API void lua_rawget(lua_State* L, int index);
TARROW_API void lua_rawgeti(lua_State* L, int index, int n);
TARROW_API void lua_getglobals(lua_State* L);
TARROW_API void lua_newtable(lua_State* L);
TARROW_API void lua_setglobal(lua_State* L, const char* name);
TARROW_API void lua_settable(lua_State* L, int index);
TARROW_API void lua_rawset(lua_State* L, int index);
TARROW_API void lua_rawseti(lua_State* L, int index, int n);
TARROW_API int lua_next(lua_State* L, int index);
// Pops n values and pushes their concatenation (strings and numbers).
TARROW_API void lua_concat(lua_State* L, int n);
inline void lua_register(lua_State* L, const char* name, lua_CFunction fn)
{
    Vesk::Lua::lua_pushcfunction(L, fn);
    Vesk::Lua::lua_setglobal(L, name);
}

// --- references ---
TARROW_API int lua_ref(lua_State* L, int lock);
TARROW_API int lua_getref(lua_State* L, int ref);
TARROW_API void lua_unref(lua_State* L, int ref);

// --- tags ---
TARROW_API int lua_newtag(lua_State* L);
TARROW_API void lua_settag(lua_State* L, int tag);
TARROW_API void lua_settagmethod(lua_State* L, int tag, const char* event);
// Pushes the tag method of (tag, event), nil when none.
TARROW_API void lua_gettagmethod(lua_State* L, int tag, const char* event);

// --- running ---
TARROW_API int lua_call(lua_State* L, int nargs, int nresults);
TARROW_API void lua_rawcall(lua_State* L, int nargs, int nresults);
TARROW_API int lua_dostring(lua_State* L, const char* str);
TARROW_API int lua_dobuffer(lua_State* L, const char* buff, size_t size, const char* name);
// Reads the file through the engine's file object (kaFile) and runs it; the chunk name is the path.
TARROW_API int lua_dofile(lua_State* L, const char* filename);
// Raises a run-time error with the message (null: no message); does not return.
TARROW_API void lua_error(lua_State* L, const char* message);

// --- the debug interface: the functions running ---
constexpr int LUA_IDSIZE = 60;
struct lua_Debug {
    const char* event;
    int currentline;            // (l) the line running, -1 when unknown
    const char* name;           // (n) the name the function was called by, null when unknown
    const char* namewhat;       // (n) "global", "local", "method", "field" or ""
    int nups;                   // (u) upvalues of the function
    int linedefined;            // (S)
    const char* what;           // (S) "Lua", "C" or "main"
    const char* source;         // (S)
    char short_src[LUA_IDSIZE]; // (S)
    int _level;                 // private: the level lua_getstack found
};
// Fills the private part for the function running at the level (0 the current one); 0 when there is no
// such level.
TARROW_API int lua_getstack(lua_State* L, int level, lua_Debug* ar);
// Fills the fields that the letters of what ask for ("n", "S", "l", "u") for the function lua_getstack found.
TARROW_API int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
// Hooks: the call hook runs when a function is entered (event "call") and when it returns ("return"), the
// line hook when a script function starts a new line or jumps back (event "line", currentline set); the
// lua_Debug they get stands for the function running (lua_getinfo fills it). While a hook runs no hook
// runs; lua_error from a hook ends the run as an error of the script at that point. A hook applies to the
// state and to the coroutines its scripts create afterwards. Each setter answers the hook it replaces;
// null removes the hook.
typedef void (*lua_Hook)(lua_State* L, lua_Debug* ar);
TARROW_API lua_Hook lua_setcallhook(lua_State* L, lua_Hook func);
TARROW_API lua_Hook lua_setlinehook(lua_State* L, lua_Hook func);

// --- what the binding needs beyond the 4.0 interface ---
// How many userdata of the pointer are alive in the state (any tag).
TARROW_API int kalua_userdatacount(lua_State* L, void* u);
// lua_touserdata and lua_tag in one.
TARROW_API void* kalua_touserdatatag(lua_State* L, int index, int* tag);
// Pushes a plain pointer: a userdata of tag 0 whose lua_touserdata is u, made without the uniqueness
// lookup (two pushes of one pointer are not the same value). For descriptors and argument buffers that
// native functions receive.
TARROW_API void kalua_pushpointer(lua_State* L, void* u);
// Remembered reads: from now on, reading the key at keyIndex from the userdata at index gives the value
// on top (left there) without running the "gettable" method of its tag, until the userdata is retagged
// or a method of its tag is set. For values that the method gives for that key and userdata every time
// (the methods of its class). A userdata starts remembering after some 60 such offers, so that userdata
// read a few times only do not pay for the tables it keeps; the method must be a native function with at
// most four upvalues (no read is remembered otherwise).
TARROW_API void kalua_rememberread(lua_State* L, int index, int keyIndex);
// Makes room on the stack for space more values (the stack grows as needed); 0 when it cannot.
TARROW_API int kalua_checkstack(lua_State* L, int space);

} // namespace Lua
} // namespace Vesk

#endif
