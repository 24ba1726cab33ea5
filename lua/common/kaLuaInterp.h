#ifndef TARROW_KALUAINTERP_H
#define TARROW_KALUAINTERP_H

// Private to the interpreter units (kaLua40.cpp, kaLuaCore.cpp): the Lua 5.1 headers, with the names
// they share with the 4.0-style interface taken out of the preprocessor's way, and the per-state
// data of the 4.0 layer. Calls into Lua 5.1 are written ::lua_xxx, calls of the 4.0 layer Lua::lua_xxx
// (both unqualified would be ambiguous).

#include <lua.hpp>

#include <cstddef>

namespace Vesk {
namespace Lua {
namespace L51 {
constexpr int TNONE = LUA_TNONE;
constexpr int TNIL = LUA_TNIL;
constexpr int TBOOLEAN = LUA_TBOOLEAN;
constexpr int TLIGHTUSERDATA = LUA_TLIGHTUSERDATA;
constexpr int TNUMBER = LUA_TNUMBER;
constexpr int TSTRING = LUA_TSTRING;
constexpr int TTABLE = LUA_TTABLE;
constexpr int TFUNCTION = LUA_TFUNCTION;
constexpr int TUSERDATA = LUA_TUSERDATA;
constexpr int TTHREAD = LUA_TTHREAD;
constexpr int ERRRUN = LUA_ERRRUN;
constexpr int ERRSYNTAX = LUA_ERRSYNTAX;
constexpr int ERRMEM = LUA_ERRMEM;
constexpr int ERRERR = LUA_ERRERR;
constexpr int MULTRET = LUA_MULTRET;
} // namespace L51
} // namespace Lua
} // namespace Vesk

#undef LUA_TNONE
#undef LUA_TNIL
#undef LUA_TBOOLEAN
#undef LUA_TLIGHTUSERDATA
#undef LUA_TNUMBER
#undef LUA_TSTRING
#undef LUA_TTABLE
#undef LUA_TFUNCTION
#undef LUA_TUSERDATA
#undef LUA_TTHREAD
#undef LUA_ERRRUN
#undef LUA_ERRFILE
#undef LUA_ERRSYNTAX
#undef LUA_ERRMEM
#undef LUA_ERRERR
#undef LUA_MULTRET
#undef LUA_MINSTACK
#undef LUA_IDSIZE
#undef LUA_NOREF
#undef LUA_REFNIL
#undef lua_pop
#undef lua_newtable
#undef lua_register
#undef lua_pushcfunction
#undef lua_strlen
#undef lua_isfunction
#undef lua_istable
#undef lua_isnil
#undef lua_isnone
#undef lua_isuserdata
#undef lua_tostring
#undef lua_open
#undef lua_setglobal
#undef lua_getglobal
#undef lua_ref
#undef lua_unref
#undef lua_getref
#undef lua_getn
#undef luaL_reg
#undef luaL_putchar
#undef luaL_addsize
#undef LUAL_BUFFERSIZE

#include <kaLua/kaLua40.h>

#include <initializer_list>

namespace Vesk {
namespace Lua {

struct GuardedStep;

// What the 4.0 layer keeps per state; it is the state's allocator data (lua_getallocf).
struct StateExtra {
    kaMemoryPool* pool;
    void* stateBlock;   // the block of the state structure (tracked global allocation)
    int protectedCalls; // protected calls of the layer running (errors raised now are caught)
    int refuseNext;     // the allocator refuses its next request (see raiseMemoryError)
    GuardedStep* step;  // the guarded step running (runGuarded)
    int stepRef;        // registry: the native function that runs guarded steps
    int lastTag;        // the last tag handed out
    int tagsRef;        // registry: tag -> metatable
    int cacheRef;       // registry: pointer -> family of userdata (weak values)
    int weakMetaRef;    // registry: { __mode = "v" }
    int weakRefsRef;    // registry: the values of weak references (weak values)
    int ltRef;          // registry: the one "__lt" function shared by every tag
    int globalsMetaRef; // registry: the metatable of the globals table
    lua_Hook callHook;  // the host's hooks (lua_setcallhook, lua_setlinehook)
    lua_Hook lineHook;
};

StateExtra* stateExtra(lua_State* L);

// The 4.0 status of a Lua 5.1 status.
int toStatus(int status);

// ::lua_pcall, counted as a protected call of the layer.
int protectedCall(lua_State* L, int nargs, int nresults);

// Errors never end the process. An entry of the interface that can raise an error (it allocates, or it
// runs tag methods) runs as it is while a protected call is running, since the error then ends that
// call; called from the host, outside any, it runs inside one of its own, and an error ends in a report
// naming the entry and the status. The operation sees, from index 1, copies of the values at `indices`
// followed by the `consumed` values taken off the top (in the first case it sees the stack as it is and
// the indices as given); it leaves `results` values (LUA_MULTRET: as many as it leaves), which take the
// consumed ones' place on the caller's stack; after a failure they are nils (none for LUA_MULTRET).
// Answers the 4.0 status.
struct GuardedStep {
    void (*run)(void* operation, lua_State* L, const int* at);
    void* operation;
    int copies;
};
int runGuarded(lua_State* L, const char* entry, std::initializer_list<int> indices, int consumed, int results,
               GuardedStep& step);

template <class Operation>
inline int guarded(lua_State* L, const char* entry, std::initializer_list<int> indices, int consumed, int results,
                   Operation operation)
{
    if (stateExtra(L)->protectedCalls > 0) {
        operation(L, indices.begin());
        return 0;
    }
    GuardedStep step{[](void* o, lua_State* state, const int* at) { (*static_cast<Operation*>(o))(state, at); },
                     &operation, static_cast<int>(indices.size())};
    return runGuarded(L, entry, indices, consumed, results, step);
}

// Raises the interpreter's memory error (status LUA_ERRMEM): the allocator refuses its next request, and
// the interpreter raises the error for it as for every refused request. Outside a protected call it
// reports instead and returns.
void raiseMemoryError(lua_State* L, const char* entry);

// A tagged userdata is a box { pointer, tag } (one per (pointer, tag)).
constexpr unsigned int kBoxMagic = 0x6b615544u;
struct UserBox {
    void* pointer;
    int tag;
    unsigned int magic;
    int dead;  // set when its collection starts
    int reads; // reads its tag's "gettable" method offered to remember (kalua_rememberread); -1 once it does
};

// The box of a full userdata (its Lua 5.1 type already known to be userdata), or null.
inline UserBox* boxOf(lua_State* L, int index)
{
    if (::lua_objlen(L, index) != sizeof(UserBox)) return nullptr;
    UserBox* box = static_cast<UserBox*>(::lua_touserdata(L, index));
    return box->magic == kBoxMagic ? box : nullptr;
}

// The binding's own closures (kaLuaGlueFastPath.cpp): a bound method's (upvalues: the 4.0 function,
// the method) and a reflected class's "gettable" tag method (the 4.0 function, the class, its member
// cache). The 4.0 function comes first, as in every native closure, so that lua_tocfunction answers it.
int methodTrampoline(lua_State* L);
int memberTrampoline(lua_State* L);
// Sets up the 4.0 layer in a new state (run protected).
int openLayer(lua_State* L);

} // namespace Lua
} // namespace Vesk

#endif
