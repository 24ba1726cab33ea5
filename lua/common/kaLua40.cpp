// The Lua 4.0 stack, tag and reference interface over Lua 5.1.
//
// Tags: each tag has one metatable (registry table tagsRef, created on first use) holding the tag
// at [1]; tagged tables carry that metatable, userdata carry it and their tag in their box.
// Tag methods become the metatable's events; "lt" is kept at [2] behind one shared "__lt" function
// (Lua 5.1 calls an "__lt" only when both operands carry the same one).
// Userdata: a box { pointer, tag } per (pointer, tag). The registry table cacheRef (weak values)
// maps a pointer to its family, a weak-valued table tag -> userdata that every userdata of the
// pointer holds as its environment, so the family lives as long as one of them does.

#include "kaLuaInterp.h"

#include <kaLua/kaLuaState.h>

#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

// Key of a family's mark that its pointer was given up (tags are not negative).
const int kGivenUpKey = -1;

UserBox* toBox(lua_State* L, int index)
{
    return ::lua_type(L, index) == L51::TUSERDATA ? boxOf(L, index) : nullptr;
}

void pushRegistry(lua_State* L, int ref)
{
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

// Pushes the metatable of a tag, made on first use.
void pushTagMetatable(lua_State* L, int tag)
{
    StateExtra* extra = stateExtra(L);
    pushRegistry(L, extra->tagsRef);
    ::lua_rawgeti(L, -1, tag);
    if (::lua_type(L, -1) != L51::TTABLE) {
        ::lua_settop(L, -2);
        ::lua_createtable(L, 2, 4);
        ::lua_pushinteger(L, tag);
        ::lua_rawseti(L, -2, 1);
        // Scripts can neither read a tag's metatable nor put it on their own tables (tags belong to
        // native code, as in Lua 4.0).
        ::lua_pushboolean(L, 0);
        ::lua_setfield(L, -2, "__metatable");
        ::lua_pushvalue(L, -1);
        ::lua_rawseti(L, -3, tag);
    }
    ::lua_remove(L, -2);
}

// The tag recorded in a metatable at index, or -1.
int metatableTag(lua_State* L, int index)
{
    if (!::lua_getmetatable(L, index)) return -1;
    ::lua_rawgeti(L, -1, 1);
    const int tag = ::lua_type(L, -1) == L51::TNUMBER ? static_cast<int>(::lua_tointeger(L, -1)) : -1;
    ::lua_settop(L, -3);
    return tag;
}

// Arithmetic and concatenation events: (a, b) -> handler(a, b, event).
int arithEvent(lua_State* L)
{
    ::lua_settop(L, 2);
    ::lua_pushvalue(L, lua_upvalueindex(2));
    ::lua_pushvalue(L, lua_upvalueindex(1));
    ::lua_insert(L, 1);
    ::lua_call(L, 3, 1);
    return 1;
}

bool isLiveBox(lua_State* L, int index);

// Live userdata in the family of the userdata at index.
int liveInFamily(lua_State* L, int index)
{
    int count = 0;
    ::lua_getfenv(L, index);
    if (::lua_type(L, -1) == L51::TTABLE) {
        ::lua_pushnil(L);
        while (::lua_next(L, -2)) {
            if (isLiveBox(L, -1)) ++count;
            ::lua_settop(L, -2);
        }
    }
    ::lua_settop(L, -2);
    return count;
}

// Collection: the box is marked dead (kalua_userdatacount no longer counts it); the handler runs when
// no other userdata of the pointer is alive, so an object seen under several tags is given up once.
int gcEvent(lua_State* L)
{
    if (UserBox* box = toBox(L, 1)) {
        box->dead = 1;
        // Userdata collected in one cycle all find the others gone: the family remembers that its
        // pointer was given up.
        ::lua_getfenv(L, 1);
        if (::lua_type(L, -1) == L51::TTABLE) {
            ::lua_rawgeti(L, -1, kGivenUpKey);
            const bool givenUp = ::lua_toboolean(L, -1) != 0;
            ::lua_settop(L, -2);
            if (givenUp || liveInFamily(L, 1) > 0) return 0;
            ::lua_pushboolean(L, 1);
            ::lua_rawseti(L, -2, kGivenUpKey);
        }
        ::lua_settop(L, -2);
    }
    ::lua_settop(L, 1);
    ::lua_pushvalue(L, lua_upvalueindex(1));
    ::lua_insert(L, 1);
    ::lua_call(L, 1, 0);
    return 0;
}

bool isLiveBox(lua_State* L, int index)
{
    UserBox* box = toBox(L, index);
    return box && !box->dead;
}

// Unary minus: Lua 5.1 passes (a, a); the handler gets (a, nil, "unm").
int unmEvent(lua_State* L)
{
    ::lua_settop(L, 1);
    ::lua_pushnil(L);
    ::lua_pushstring(L, "unm");
    ::lua_pushvalue(L, lua_upvalueindex(1));
    ::lua_insert(L, 1);
    ::lua_call(L, 3, 1);
    return 1;
}

// The shared "__lt": the handler of the first operand that has one, with (a, b, "lt").
int ltEvent(lua_State* L)
{
    ::lua_settop(L, 2);
    for (int operand = 1; operand <= 2; ++operand) {
        if (!::lua_getmetatable(L, operand)) continue;
        ::lua_rawgeti(L, -1, 2);
        ::lua_remove(L, -2);
        if (::lua_type(L, -1) != L51::TFUNCTION) {
            ::lua_settop(L, 2);
            continue;
        }
        ::lua_pushvalue(L, 1);
        ::lua_pushvalue(L, 2);
        ::lua_pushstring(L, "lt");
        ::lua_call(L, 3, 1);
        const bool result =
            ::lua_toboolean(L, -1) && !(::lua_type(L, -1) == L51::TNUMBER && ::lua_tonumber(L, -1) == 0);
        ::lua_pushboolean(L, result);
        return 1;
    }
    return ::luaL_error(L, "attempt to compare two values without an \"lt\" tag method");
}

// Globals whose value is nil: (globals, name) -> handler(name, nil).
int getglobalEvent(lua_State* L)
{
    ::lua_settop(L, 2);
    ::lua_pushvalue(L, lua_upvalueindex(1));
    ::lua_pushvalue(L, 2);
    ::lua_pushnil(L);
    ::lua_call(L, 2, 1);
    return 1;
}

// (globals, name, value) -> handler(name, nil, value).
int setglobalEvent(lua_State* L)
{
    ::lua_settop(L, 3);
    ::lua_pushvalue(L, lua_upvalueindex(1));
    ::lua_pushvalue(L, 2);
    ::lua_pushnil(L);
    ::lua_pushvalue(L, 3);
    ::lua_call(L, 3, 0);
    return 0;
}

// A native function with upvalues: its upvalues follow its arguments. One upvalue (the binding's
// closures) takes the short way.
int closureTrampoline1(lua_State* L)
{
    lua_CFunction fn = reinterpret_cast<lua_CFunction>(::lua_touserdata(L, lua_upvalueindex(1)));
    ::lua_pushvalue(L, lua_upvalueindex(2));
    return fn(L);
}

int closureTrampoline(lua_State* L)
{
    lua_CFunction fn = reinterpret_cast<lua_CFunction>(::lua_touserdata(L, lua_upvalueindex(1)));
    const int n = static_cast<int>(::lua_tointeger(L, lua_upvalueindex(2)));
    ::luaL_checkstack(L, n, "too many upvalues");
    for (int i = 1; i <= n; ++i) ::lua_pushvalue(L, lua_upvalueindex(2 + i));
    return fn(L);
}

struct EventName {
    const char* event;
    const char* metaName;
};
const EventName kEvents[] = {{"gettable", "__index"}, {"settable", "__newindex"}, {"gc", "__gc"},
                             {"function", "__call"},  {"add", "__add"},           {"sub", "__sub"},
                             {"mul", "__mul"},        {"div", "__div"},           {"pow", "__pow"},
                             {"concat", "__concat"},  {"unm", "__unm"},           {"lt", "__lt"}};

const char* metaNameOf(const char* event)
{
    for (const EventName& e : kEvents)
        if (std::strcmp(e.event, event) == 0) return e.metaName;
    return nullptr;
}

bool isArithEvent(const char* event)
{
    return std::strcmp(event, "add") == 0 || std::strcmp(event, "sub") == 0 || std::strcmp(event, "mul") == 0 ||
        std::strcmp(event, "div") == 0 || std::strcmp(event, "pow") == 0 || std::strcmp(event, "concat") == 0;
}

// --- remembered reads ---
// A userdata that remembers reads gets a metatable of its own: a copy of its tag's events whose "__index"
// is a table of the remembered values (also kept at [3]). A key that table does not hold goes on to the table's
// metatable, the tag's miss table, whose "__index" runs the tag's "gettable" function with the userdata
// (the table holds it under the miss table as key): the miss trampoline carries that function's upvalues
// first, then the function and the miss table, and calls the function directly. The tag's metatable keeps
// its miss table and whether a userdata of the tag remembers reads: setting a method of the tag then walks
// the userdata cache and gives those userdata the tag's metatable back.

const int kMissTableKey = 3;   // in the tag's metatable
const int kRememberingKey = 4; // in the tag's metatable: true once a userdata of the tag remembers
const int kValuesKey = 3;      // in a userdata's own metatable: its remembered values
// Making a userdata's two tables costs about what 60 reads that need no native call save.
const int kRememberAfter = 64;
const int kMaxMissUpvalues = 4;

template <int N>
int missTrampoline(lua_State* L)
{
    // (remembered values, key)
    ::lua_pushvalue(L, lua_upvalueindex(N + 2));
    ::lua_rawget(L, 1);
    ::lua_replace(L, 1);
    lua_CFunction fn = reinterpret_cast<lua_CFunction>(::lua_touserdata(L, lua_upvalueindex(N + 1)));
    return fn(L);
}
const lua_CFunction kMissTrampolines[kMaxMissUpvalues + 1] = {missTrampoline<0>, missTrampoline<1>, missTrampoline<2>,
                                                              missTrampoline<3>, missTrampoline<4>};

// Pushes the miss table of the tag whose metatable is at mt (absolute), made on first use; nil when the
// tag's "gettable" function is not a native one that the trampoline can call.
void pushMissTable(lua_State* L, int mt)
{
    ::lua_rawgeti(L, mt, kMissTableKey);
    if (::lua_type(L, -1) == L51::TTABLE) return;
    ::lua_settop(L, -2);
    ::lua_getfield(L, mt, "__index"); // gettable
    lua_CFunction fn = ::lua_tocfunction(L, -1);
    int upvalues = 0;
    while (fn && upvalues <= kMaxMissUpvalues && ::lua_getupvalue(L, -1, upvalues + 1)) {
        ::lua_settop(L, -2);
        ++upvalues;
    }
    if (!fn || upvalues > kMaxMissUpvalues) {
        ::lua_settop(L, -2);
        ::lua_pushnil(L);
        return;
    }
    ::lua_createtable(L, 0, 1); // gettable miss
    for (int i = 1; i <= upvalues; ++i) ::lua_getupvalue(L, -1 - i, i);
    ::lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    ::lua_pushvalue(L, -2 - upvalues);
    ::lua_pushcclosure(L, kMissTrampolines[upvalues], upvalues + 2);
    ::lua_setfield(L, -2, "__index");
    ::lua_pushvalue(L, -1);
    ::lua_rawseti(L, mt, kMissTableKey);
    ::lua_remove(L, -2);
}

// Gives the metatable of its tag back to every userdata of the tag that remembers reads (the tag's
// methods are about to change); the tag's metatable is on top.
void forgetReads(lua_State* L, int tag)
{
    const int mt = ::lua_gettop(L);
    ::lua_rawgeti(L, mt, kRememberingKey);
    const bool remembering = ::lua_toboolean(L, -1) != 0;
    ::lua_settop(L, mt);
    if (!remembering) return;
    // The userdata of the tag are in the userdata cache: pointer -> family (tag -> userdata).
    pushRegistry(L, stateExtra(L)->cacheRef);
    ::lua_pushnil(L);
    while (::lua_next(L, -2)) {
        if (::lua_type(L, -1) == L51::TTABLE) {
            ::lua_rawgeti(L, -1, tag);
            UserBox* box = toBox(L, -1);
            if (box && box->reads < 0) {
                box->reads = 0;
                ::lua_pushvalue(L, mt);
                ::lua_setmetatable(L, -2);
            }
        }
        ::lua_settop(L, mt + 2);
    }
    ::lua_settop(L, mt);
    ::lua_pushnil(L);
    ::lua_rawseti(L, mt, kRememberingKey);
    ::lua_pushnil(L);
    ::lua_rawseti(L, mt, kMissTableKey);
}

// Whether the key at index of a tag's metatable goes into the metatable of a userdata that remembers reads:
// the events but "__index", and the "lt" function at [2].
bool isCopiedEvent(lua_State* L, int index)
{
    if (::lua_type(L, index) == L51::TNUMBER) return ::lua_tointeger(L, index) == 2;
    return ::lua_type(L, index) == L51::TSTRING && std::strncmp(::lua_tolstring(L, index, nullptr), "__", 2) == 0 &&
        std::strcmp(::lua_tolstring(L, index, nullptr), "__index") != 0;
}

// (index and keyIndex absolute, the value on top; a userdata that remembers, or has been offered enough)
void rememberRead(lua_State* L, int index, int keyIndex)
{
    UserBox* box = toBox(L, index);
    if (!box || box->dead) return;
    const int top = ::lua_gettop(L);
    if (box->reads < 0) { // remembering already
        ::lua_getmetatable(L, index);
        ::lua_rawgeti(L, -1, kValuesKey);
        ::lua_pushvalue(L, keyIndex);
        ::lua_pushvalue(L, top);
        ::lua_rawset(L, -3);
        ::lua_settop(L, top);
        return;
    }
    pushTagMetatable(L, box->tag); // mt
    const int mt = top + 1;
    pushMissTable(L, mt); // mt miss
    if (::lua_type(L, -1) != L51::TTABLE) {
        box->reads = 0;
        ::lua_settop(L, top);
        return;
    }
    ::lua_createtable(L, 0, 2); // mt miss values
    ::lua_pushvalue(L, -2);
    ::lua_pushvalue(L, index);
    ::lua_rawset(L, -3);
    ::lua_pushvalue(L, keyIndex);
    ::lua_pushvalue(L, top);
    ::lua_rawset(L, -3);
    ::lua_pushvalue(L, -2);
    ::lua_setmetatable(L, -2);
    // Its own metatable: "__index" the values, the other events of the tag (and the "lt" function at [2]), the
    // values at [3]. "__index", read at every method call, goes in first into a table made large enough for
    // all of them: it keeps the slot its name hashes to, so that a read finds it without walking past the
    // events whose names hash to the same slot.
    int events = 0;
    ::lua_pushnil(L);
    while (::lua_next(L, mt)) {
        ::lua_settop(L, -2);
        if (isCopiedEvent(L, -1)) ++events;
    }
    ::lua_createtable(L, 0, events + 2); // mt miss values own
    ::lua_pushvalue(L, -2);
    ::lua_setfield(L, -2, "__index");
    ::lua_pushnil(L);
    while (::lua_next(L, mt)) {
        if (isCopiedEvent(L, -2)) {
            ::lua_pushvalue(L, -2);
            ::lua_insert(L, -2);
            ::lua_rawset(L, -4);
        } else {
            ::lua_settop(L, -2);
        }
    }
    ::lua_pushvalue(L, -2);
    ::lua_rawseti(L, -2, kValuesKey);
    ::lua_setmetatable(L, index);
    box->reads = -1;
    ::lua_pushboolean(L, 1);
    ::lua_rawseti(L, mt, kRememberingKey);
    ::lua_settop(L, top);
}

// Runs the guarded step of runGuarded: (copies..., consumed values...) -> the step's results.
int runStep(lua_State* L)
{
    GuardedStep* step = stateExtra(L)->step;
    static const int at[] = {1, 2, 3};
    step->run(step->operation, L, at);
    return ::lua_gettop(L) - step->copies;
}

} // namespace

int runGuarded(lua_State* L, const char* entry, std::initializer_list<int> indices, int consumed, int results,
               GuardedStep& step)
{
    StateExtra* extra = stateExtra(L);
    const int top = ::lua_gettop(L);
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, extra->stepRef);
    for (int index : indices) ::lua_pushvalue(L, index < 0 ? top + index + 1 : index);
    const int moved = 1 + step.copies;
    for (int i = 0; i < moved; ++i) ::lua_insert(L, -(consumed + moved));
    GuardedStep* previous = extra->step;
    extra->step = &step;
    // The host's hooks see scripts, not the calls that carry its own entries.
    const ::lua_Hook hook = ::lua_gethook(L);
    const int hookMask = ::lua_gethookmask(L);
    if (hook) ::lua_sethook(L, nullptr, 0, 0);
    const int status = protectedCall(L, step.copies + consumed, results);
    if (hook) ::lua_sethook(L, hook, hookMask, 0);
    extra->step = previous;
    if (status == 0) return 0;
    const char* message = ::lua_type(L, -1) == L51::TSTRING ? ::lua_tolstring(L, -1, nullptr) : nullptr;
    const int failure = toStatus(status);
    kaLuaState::reportError("%s() failed - reason %s%s%s", entry, kaLuaState::errorTypes[failure], message ? ": " : "",
                            message ? message : "");
    ::lua_settop(L, -2);
    for (int i = 0; i < results; ++i) ::lua_pushnil(L);
    return failure;
}

int openLayer(lua_State* L)
{
    StateExtra* extra = stateExtra(L);
    ::lua_createtable(L, 16, 0);
    extra->tagsRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_createtable(L, 0, 1);
    ::lua_pushstring(L, "v");
    ::lua_setfield(L, -2, "__mode");
    ::lua_pushvalue(L, -1);
    extra->weakMetaRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_createtable(L, 0, 0); // the userdata cache
    ::lua_pushvalue(L, -2);
    ::lua_setmetatable(L, -2);
    extra->cacheRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_createtable(L, 0, 0); // weak references
    ::lua_pushvalue(L, -2);
    ::lua_setmetatable(L, -2);
    extra->weakRefsRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_settop(L, -2);
    ::lua_pushcclosure(L, ltEvent, 0);
    extra->ltRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_createtable(L, 0, 0);
    ::lua_pushvalue(L, -1);
    ::lua_setmetatable(L, LUA_GLOBALSINDEX);
    extra->globalsMetaRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    ::lua_pushcclosure(L, runStep, 0);
    extra->stepRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
    extra->lastTag = LUA_NUMTAGS - 1;
    return 0;
}

// --- stack ---

int lua_gettop(lua_State* L)
{
    return ::lua_gettop(L);
}
void lua_settop(lua_State* L, int index)
{
    ::lua_settop(L, index);
}
void lua_pushvalue(lua_State* L, int index)
{
    ::lua_pushvalue(L, index);
}
void lua_remove(lua_State* L, int index)
{
    ::lua_remove(L, index);
}
void lua_insert(lua_State* L, int index)
{
    ::lua_insert(L, index);
}
int lua_stackspace(lua_State* L)
{
    return kalua_checkstack(L, LUA_MINSTACK) ? LUA_MINSTACK : 0;
}

// --- queries ---

int lua_type(lua_State* L, int index)
{
    switch (::lua_type(L, index)) {
    case L51::TNIL:
        return LUA_TNIL;
    case L51::TBOOLEAN:
    case L51::TNUMBER:
        return LUA_TNUMBER;
    case L51::TSTRING:
        return LUA_TSTRING;
    case L51::TTABLE:
        return LUA_TTABLE;
    case L51::TFUNCTION:
        return LUA_TFUNCTION;
    case L51::TLIGHTUSERDATA:
    case L51::TUSERDATA:
    case L51::TTHREAD:
        return LUA_TUSERDATA;
    default:
        return LUA_TNONE;
    }
}

const char* lua_typename(lua_State*, int type)
{
    static const char* const names[] = {"userdata", "nil", "number", "string", "table", "function"};
    return (type >= 0 && type < LUA_NUMTAGS) ? names[type] : "no value";
}

int lua_tag(lua_State* L, int index)
{
    const int type = ::lua_type(L, index);
    if (type == L51::TUSERDATA) {
        UserBox* box = boxOf(L, index);
        return box ? box->tag : LUA_TUSERDATA;
    }
    if (type == L51::TTABLE) {
        const int tag = metatableTag(L, index);
        return tag >= 0 ? tag : LUA_TTABLE;
    }
    return Lua::lua_type(L, index);
}

int lua_isnumber(lua_State* L, int index)
{
    return ::lua_type(L, index) == L51::TBOOLEAN || ::lua_isnumber(L, index);
}

int lua_isstring(lua_State* L, int index)
{
    return ::lua_isstring(L, index);
}

int lua_iscfunction(lua_State* L, int index)
{
    return ::lua_iscfunction(L, index);
}

// Comparisons run the operands' "lt" (and scripts' "__eq") methods; an index outside the stack compares
// false.
int lua_equal(lua_State* L, int index1, int index2)
{
    int result = 0;
    if (::lua_type(L, index1) == L51::TNONE || ::lua_type(L, index2) == L51::TNONE) return 0;
    guarded(L, "lua_equal", {index1, index2}, 0, 0,
            [&result](lua_State* S, const int* at) { result = ::lua_equal(S, at[0], at[1]); });
    return result;
}

int lua_lessthan(lua_State* L, int index1, int index2)
{
    int result = 0;
    if (::lua_type(L, index1) == L51::TNONE || ::lua_type(L, index2) == L51::TNONE) return 0;
    guarded(L, "lua_lessthan", {index1, index2}, 0, 0,
            [&result](lua_State* S, const int* at) { result = ::lua_lessthan(S, at[0], at[1]); });
    return result;
}

lua_Number lua_tonumber(lua_State* L, int index)
{
    if (::lua_type(L, index) == L51::TBOOLEAN) return ::lua_toboolean(L, index) ? 1.0 : 0.0;
    return ::lua_tonumber(L, index);
}

// A number is turned into a string in its stack slot, which makes a new string.
const char* lua_tostring(lua_State* L, int index)
{
    if (::lua_type(L, index) != L51::TNUMBER || stateExtra(L)->protectedCalls > 0)
        return ::lua_tolstring(L, index, nullptr);
    if (index < 0) index = ::lua_gettop(L) + index + 1;
    const int status = guarded(L, "lua_tostring", {index}, 0, 1, [](lua_State* S, const int* at) {
        ::lua_tolstring(S, at[0], nullptr);
        ::lua_pushvalue(S, at[0]);
    });
    if (status != 0) {
        ::lua_settop(L, -2);
        return nullptr;
    }
    ::lua_replace(L, index);
    return ::lua_tolstring(L, index, nullptr);
}

size_t lua_strlen(lua_State* L, int index)
{
    size_t length = 0;
    if (Lua::lua_tostring(L, index)) ::lua_tolstring(L, index, &length);
    return length;
}

lua_CFunction lua_tocfunction(lua_State* L, int index)
{
    lua_CFunction fn = ::lua_tocfunction(L, index);
    if (fn != closureTrampoline && fn != closureTrampoline1 && fn != methodTrampoline && fn != memberTrampoline)
        return fn;
    ::lua_getupvalue(L, index, 1);
    fn = reinterpret_cast<lua_CFunction>(::lua_touserdata(L, -1));
    ::lua_settop(L, -2);
    return fn;
}

void* lua_touserdata(lua_State* L, int index)
{
    // Null for anything but userdata; a light userdata has no length, so only a box has the box's.
    void* block = ::lua_touserdata(L, index);
    if (!block || ::lua_objlen(L, index) != sizeof(UserBox)) return block;
    const UserBox* box = static_cast<const UserBox*>(block);
    return box->magic == kBoxMagic ? box->pointer : block;
}

void* kalua_touserdatatag(lua_State* L, int index, int* tag)
{
    const int type = ::lua_type(L, index);
    if (type == L51::TUSERDATA) {
        UserBox* box = boxOf(L, index);
        *tag = box ? box->tag : LUA_TUSERDATA;
        return box ? box->pointer : ::lua_touserdata(L, index);
    }
    *tag = Lua::lua_tag(L, index);
    return type == L51::TLIGHTUSERDATA ? ::lua_touserdata(L, index) : nullptr;
}

const void* lua_topointer(lua_State* L, int index)
{
    return ::lua_topointer(L, index);
}

int lua_getn(lua_State* L, int index)
{
    if (::lua_type(L, index) != L51::TTABLE) return 0;
    int n = 0;
    guarded(L, "lua_getn", {index}, 0, 0, [&n](lua_State* S, const int* at) {
        ::lua_getfield(S, at[0], "n");
        if (::lua_type(S, -1) == L51::TNUMBER) n = static_cast<int>(::lua_tointeger(S, -1));
        else n = static_cast<int>(::lua_objlen(S, at[0]));
        ::lua_settop(S, -2);
    });
    return n;
}

// --- push ---

void lua_pushnil(lua_State* L)
{
    ::lua_pushnil(L);
}
void lua_pushnumber(lua_State* L, lua_Number n)
{
    ::lua_pushnumber(L, n);
}
void lua_pushlstring(lua_State* L, const char* s, size_t len)
{
    guarded(L, "lua_pushlstring", {}, 0, 1, [s, len](lua_State* S, const int*) { ::lua_pushlstring(S, s, len); });
}
void lua_pushstring(lua_State* L, const char* s)
{
    guarded(L, "lua_pushstring", {}, 0, 1, [s](lua_State* S, const int*) { ::lua_pushstring(S, s); });
}

namespace {

void pushClosure(lua_State* L, lua_CFunction fn, int n)
{
    if (n <= 0) {
        ::lua_pushcclosure(L, fn, 0);
        return;
    }
    // Upvalues of the trampoline: the function, the count (unless one), then the values.
    ::lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    ::lua_insert(L, -n - 1);
    if (n == 1) {
        ::lua_pushcclosure(L, closureTrampoline1, 2);
        return;
    }
    ::lua_pushinteger(L, n);
    ::lua_insert(L, -n - 1);
    ::lua_pushcclosure(L, closureTrampoline, n + 2);
}

void pushUserTag(lua_State* L, void* u, int tag)
{
    StateExtra* extra = stateExtra(L);
    ::luaL_checkstack(L, 6, "stack overflow");
    pushRegistry(L, extra->cacheRef); // cache
    ::lua_pushlightuserdata(L, u);
    ::lua_rawget(L, -2); // cache family?
    bool family = ::lua_type(L, -1) == L51::TTABLE;
    if (family) {
        // A family whose pointer was given up is not reused: the address may hold a new object.
        ::lua_rawgeti(L, -1, kGivenUpKey);
        family = !::lua_toboolean(L, -1);
        ::lua_settop(L, -2);
    }
    if (family) {
        if (tag == LUA_ANYTAG) {
            ::lua_pushnil(L);
            while (::lua_next(L, -2)) { // cache family key ud
                if (isLiveBox(L, -1)) {
                    ::lua_replace(L, -4);
                    ::lua_settop(L, -3);
                    return;
                }
                ::lua_settop(L, -2);
            }
        } else {
            ::lua_rawgeti(L, -1, tag);
            if (isLiveBox(L, -1)) {
                ::lua_replace(L, -3);
                ::lua_settop(L, -2);
                return;
            }
            ::lua_settop(L, -2);
        }
    } else {
        ::lua_settop(L, -2);
        ::lua_createtable(L, 0, 2); // cache family
        // The mark that the pointer was given up has its slot from the start: the collection method sets
        // it without allocating, so it works while the pool is exhausted too.
        ::lua_pushboolean(L, 0);
        ::lua_rawseti(L, -2, kGivenUpKey);
        pushRegistry(L, extra->weakMetaRef);
        ::lua_setmetatable(L, -2);
        ::lua_pushlightuserdata(L, u);
        ::lua_pushvalue(L, -2);
        ::lua_rawset(L, -4);
    }
    if (tag == LUA_ANYTAG) tag = LUA_TUSERDATA;
    UserBox* box = static_cast<UserBox*>(::lua_newuserdata(L, sizeof(UserBox))); // cache family ud
    box->pointer = u;
    box->tag = tag;
    box->magic = kBoxMagic;
    box->dead = 0;
    box->reads = 0;
    pushTagMetatable(L, tag);
    ::lua_setmetatable(L, -2);
    ::lua_pushvalue(L, -2);
    ::lua_setfenv(L, -2);
    ::lua_pushvalue(L, -1);
    ::lua_rawseti(L, -3, tag);
    ::lua_replace(L, -3);
    ::lua_settop(L, -2);
}

} // namespace

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n)
{
    if (n < 0) n = 0;
    guarded(L, "lua_pushcclosure", {}, n, 1, [fn, n](lua_State* S, const int*) { pushClosure(S, fn, n); });
}

void lua_pushusertag(lua_State* L, void* u, int tag)
{
    guarded(L, "lua_pushusertag", {}, 0, 1, [u, tag](lua_State* S, const int*) { pushUserTag(S, u, tag); });
}

// --- tables and globals ---

void lua_getglobal(lua_State* L, const char* name)
{
    guarded(L, "lua_getglobal", {}, 0, 1,
            [name](lua_State* S, const int*) { ::lua_getfield(S, LUA_GLOBALSINDEX, name); });
}
void lua_gettable(lua_State* L, int index)
{
    guarded(L, "lua_gettable", {index}, 1, 1, [](lua_State* S, const int* at) { ::lua_gettable(S, at[0]); });
}
void lua_rawget(lua_State* L, int index)
{
    ::lua_rawget(L, index);
}
void lua_rawgeti(lua_State* L, int index, int n)
{
    ::lua_rawgeti(L, index, n);
}
void lua_getglobals(lua_State* L)
{
    ::lua_pushvalue(L, LUA_GLOBALSINDEX);
}
void lua_newtable(lua_State* L)
{
    guarded(L, "lua_newtable", {}, 0, 1, [](lua_State* S, const int*) { ::lua_createtable(S, 0, 0); });
}
void lua_setglobal(lua_State* L, const char* name)
{
    guarded(L, "lua_setglobal", {}, 1, 0,
            [name](lua_State* S, const int*) { ::lua_setfield(S, LUA_GLOBALSINDEX, name); });
}
void lua_settable(lua_State* L, int index)
{
    guarded(L, "lua_settable", {index}, 2, 0, [](lua_State* S, const int* at) { ::lua_settable(S, at[0]); });
}
void lua_rawset(lua_State* L, int index)
{
    guarded(L, "lua_rawset", {index}, 2, 0, [](lua_State* S, const int* at) { ::lua_rawset(S, at[0]); });
}
void lua_rawseti(lua_State* L, int index, int n)
{
    guarded(L, "lua_rawseti", {index}, 1, 0, [n](lua_State* S, const int* at) { ::lua_rawseti(S, at[0], n); });
}
int lua_next(lua_State* L, int index)
{
    int more = 0;
    guarded(L, "lua_next", {index}, 1, L51::MULTRET,
            [&more](lua_State* S, const int* at) { more = ::lua_next(S, at[0]); });
    return more;
}

// --- references ---
// Locked references are registry references; weak ones are numbered from kWeakRefBase in a table of
// weak values.

namespace {
const int kWeakRefBase = 0x40000000;
}

namespace {

// Pushes the table that holds a reference (the registry, or the table of weak references) and answers
// the reference's slot in it.
int pushRefTable(lua_State* L, int ref)
{
    if (ref >= kWeakRefBase) {
        pushRegistry(L, stateExtra(L)->weakRefsRef);
        return ref - kWeakRefBase;
    }
    ::lua_pushvalue(L, LUA_REGISTRYINDEX);
    return ref;
}

int makeRef(lua_State* L, int lock)
{
    if (::lua_type(L, -1) == L51::TNIL) {
        ::lua_settop(L, -2);
        return LUA_REFNIL;
    }
    if (lock) return ::luaL_ref(L, LUA_REGISTRYINDEX);
    pushRegistry(L, stateExtra(L)->weakRefsRef); // value weak
    ::lua_insert(L, -2);
    const int ref = ::luaL_ref(L, -2);
    ::lua_settop(L, -2);
    return kWeakRefBase + ref;
}

} // namespace

int lua_ref(lua_State* L, int lock)
{
    int ref = LUA_NOREF;
    guarded(L, "lua_ref", {}, 1, 0, [&ref, lock](lua_State* S, const int*) { ref = makeRef(S, lock); });
    return ref;
}

int lua_getref(lua_State* L, int ref)
{
    if (ref == LUA_REFNIL) {
        ::lua_pushnil(L);
        return 1;
    }
    if (ref < 0) {
        ::lua_pushnil(L);
        return 0;
    }
    ::lua_rawgeti(L, -1, pushRefTable(L, ref));
    ::lua_remove(L, -2);
    if (::lua_type(L, -1) == L51::TNIL) {
        ::lua_settop(L, -2);
        ::lua_pushnil(L);
        return 0;
    }
    return 1;
}

void lua_unref(lua_State* L, int ref)
{
    if (ref < 0) return;
    guarded(L, "lua_unref", {}, 0, 0, [ref](lua_State* S, const int*) {
        ::luaL_unref(S, -1, pushRefTable(S, ref));
        ::lua_settop(S, -2);
    });
}

// --- tags ---

int lua_newtag(lua_State* L)
{
    return ++stateExtra(L)->lastTag;
}

namespace {

// Retags the value on top.
void retagTop(lua_State* L, int tag)
{
    if (::lua_type(L, -1) == L51::TTABLE) {
        pushTagMetatable(L, tag);
        ::lua_setmetatable(L, -2);
        return;
    }
    UserBox* box = toBox(L, -1);
    if (!box || box->tag == tag) return;
    ::lua_getfenv(L, -1); // ud family
    if (::lua_type(L, -1) == L51::TTABLE) {
        ::lua_rawgeti(L, -1, box->tag);
        if (::lua_rawequal(L, -1, -3)) {
            ::lua_pushnil(L);
            ::lua_rawseti(L, -3, box->tag);
        }
        ::lua_settop(L, -2);
        ::lua_pushvalue(L, -2);
        ::lua_rawseti(L, -2, tag);
    }
    ::lua_settop(L, -2);
    box->tag = tag;
    box->reads = 0; // remembered reads were its old tag's
    pushTagMetatable(L, tag);
    ::lua_setmetatable(L, -2);
}

} // namespace

void lua_settag(lua_State* L, int tag)
{
    if (tag < 0) return;
    guarded(L, "lua_settag", {-1}, 0, 0, [tag](lua_State* S, const int*) { retagTop(S, tag); });
}

namespace {

// Sets the function (or nil) on top as the tag method and pops it.
void setTagMethod(lua_State* L, int tag, const char* event)
{
    StateExtra* extra = stateExtra(L);
    const bool remove = ::lua_type(L, -1) != L51::TFUNCTION;
    const bool getglobal = std::strcmp(event, "getglobal") == 0;
    if (getglobal || std::strcmp(event, "setglobal") == 0) {
        if (tag != LUA_TNIL) {
            ::lua_settop(L, -2);
            return;
        }
        pushRegistry(L, extra->globalsMetaRef); // fn gmt
        ::lua_pushstring(L, getglobal ? "__index" : "__newindex");
        if (remove) {
            ::lua_pushnil(L);
        } else {
            ::lua_pushvalue(L, -3);
            ::lua_pushcclosure(L, getglobal ? getglobalEvent : setglobalEvent, 1);
        }
        ::lua_rawset(L, -3);
        ::lua_settop(L, -3);
        return;
    }
    const char* metaName = metaNameOf(event);
    if (!metaName || tag < 0) {
        ::lua_settop(L, -2);
        return;
    }
    pushTagMetatable(L, tag); // fn mt
    forgetReads(L, tag);
    if (std::strcmp(event, "lt") == 0) {
        ::lua_pushvalue(L, -2);
        if (remove) {
            ::lua_settop(L, -2);
            ::lua_pushnil(L);
        }
        ::lua_rawseti(L, -2, 2);
        ::lua_pushstring(L, metaName);
        if (remove) ::lua_pushnil(L);
        else pushRegistry(L, extra->ltRef);
        ::lua_rawset(L, -3);
        ::lua_settop(L, -3);
        return;
    }
    // The 4.0 function itself is kept at [event] so that lua_gettagmethod answers it.
    ::lua_pushstring(L, event);
    if (remove) ::lua_pushnil(L);
    else ::lua_pushvalue(L, -3);
    ::lua_rawset(L, -3);
    ::lua_pushstring(L, metaName);
    if (remove) {
        ::lua_pushnil(L);
    } else if (isArithEvent(event)) {
        ::lua_pushvalue(L, -3);
        ::lua_pushstring(L, event);
        ::lua_pushcclosure(L, arithEvent, 2);
    } else if (std::strcmp(event, "unm") == 0) {
        ::lua_pushvalue(L, -3);
        ::lua_pushcclosure(L, unmEvent, 1);
    } else if (std::strcmp(event, "gc") == 0) {
        ::lua_pushvalue(L, -3);
        ::lua_pushcclosure(L, gcEvent, 1);
    } else {
        ::lua_pushvalue(L, -3);
    }
    ::lua_rawset(L, -3);
    ::lua_settop(L, -3);
}

} // namespace

void lua_settagmethod(lua_State* L, int tag, const char* event)
{
    guarded(L, "lua_settagmethod", {}, 1, 0, [tag, event](lua_State* S, const int*) { setTagMethod(S, tag, event); });
}

namespace {

void getTagMethod(lua_State* L, int tag, const char* event)
{
    StateExtra* extra = stateExtra(L);
    if (std::strcmp(event, "getglobal") == 0 || std::strcmp(event, "setglobal") == 0) {
        pushRegistry(L, extra->globalsMetaRef);
        ::lua_getfield(L, -1, event[0] == 'g' ? "__index" : "__newindex");
        if (::lua_type(L, -1) == L51::TFUNCTION) {
            ::lua_getupvalue(L, -1, 1);
            ::lua_replace(L, -3);
            ::lua_settop(L, -2);
        } else {
            ::lua_replace(L, -2);
        }
        return;
    }
    if (tag < 0 || !metaNameOf(event)) {
        ::lua_pushnil(L);
        return;
    }
    pushTagMetatable(L, tag);
    if (std::strcmp(event, "lt") == 0) ::lua_rawgeti(L, -1, 2);
    else ::lua_getfield(L, -1, event);
    ::lua_remove(L, -2);
}

} // namespace

void lua_gettagmethod(lua_State* L, int tag, const char* event)
{
    guarded(L, "lua_gettagmethod", {}, 0, 1, [tag, event](lua_State* S, const int*) { getTagMethod(S, tag, event); });
}

void kalua_pushpointer(lua_State* L, void* u)
{
    ::lua_pushlightuserdata(L, u);
}

void kalua_rememberread(lua_State* L, int index, int keyIndex)
{
    // Counting the offers made to a userdata that does not remember yet asks nothing of the interpreter.
    void* block = ::lua_touserdata(L, index);
    if (!block || ::lua_objlen(L, index) != sizeof(UserBox)) return;
    UserBox* box = static_cast<UserBox*>(block);
    if (box->magic != kBoxMagic || box->dead) return;
    if (box->reads >= 0 && ++box->reads < kRememberAfter) return;
    const int top = ::lua_gettop(L);
    if (index < 0) index = top + index + 1;
    if (keyIndex < 0) keyIndex = top + keyIndex + 1;
    guarded(L, "kalua_rememberread", {index, keyIndex, -1}, 0, 0,
            [](lua_State* S, const int* at) { rememberRead(S, at[0], at[1]); });
}

int kalua_userdatacount(lua_State* L, void* u)
{
    StateExtra* extra = stateExtra(L);
    pushRegistry(L, extra->cacheRef);
    ::lua_pushlightuserdata(L, u);
    ::lua_rawget(L, -2);
    int count = 0;
    if (::lua_type(L, -1) == L51::TTABLE) {
        ::lua_pushnil(L);
        while (::lua_next(L, -2)) {
            if (isLiveBox(L, -1)) ++count;
            ::lua_settop(L, -2);
        }
    }
    ::lua_settop(L, -3);
    return count;
}

void lua_concat(lua_State* L, int n)
{
    if (n < 0) n = 0;
    guarded(L, "lua_concat", {}, n, 1, [n](lua_State* S, const int*) { ::lua_concat(S, n); });
}

int kalua_checkstack(lua_State* L, int space)
{
    if (stateExtra(L)->protectedCalls == 0) {
        // Called from the host, the stack grows inside a protected call (the room made above the guarded
        // step lies above the caller's top as well); the direct call below then only records the room.
        int room = 0;
        guarded(L, "kalua_checkstack", {}, 0, 0,
                [&room, space](lua_State* S, const int*) { room = ::lua_checkstack(S, space + 2); });
        if (!room) return 0;
    }
    return ::lua_checkstack(L, space);
}

// --- debug interface ---

int lua_getstack(lua_State* L, int level, lua_Debug* ar)
{
    ::lua_Debug found;
    if (!::lua_getstack(L, level, &found)) return 0;
    ar->_level = level;
    return 1;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar)
{
    static_assert(sizeof(::lua_Debug::short_src) == sizeof(lua_Debug::short_src), "the two source names differ");
    ::lua_Debug found = {};
    if (!::lua_getstack(L, ar->_level, &found) || !::lua_getinfo(L, what, &found)) return 0;
    if (std::strchr(what, 'S')) {
        ar->what = found.what;
        ar->source = found.source;
        ar->linedefined = found.linedefined;
        std::memcpy(ar->short_src, found.short_src, sizeof(ar->short_src));
        ar->short_src[sizeof(ar->short_src) - 1] = 0;
    }
    if (std::strchr(what, 'l')) ar->currentline = found.currentline;
    if (std::strchr(what, 'u')) ar->nups = found.nups;
    if (std::strchr(what, 'n')) {
        ar->name = found.name;
        ar->namewhat = found.namewhat;
    }
    return 1;
}

namespace {

// Lua 5.1 has one hook function per thread, for every event the mask selects: it hands each event on to
// the host's hook of its kind.
void dispatchHook(lua_State* L, ::lua_Debug* event)
{
    StateExtra* extra = stateExtra(L);
    lua_Debug ar = {};
    ar._level = 0;
    ar.currentline = -1;
    lua_Hook hook = nullptr;
    if (event->event == LUA_HOOKLINE) {
        ar.event = "line";
        ar.currentline = event->currentline;
        hook = extra->lineHook;
    } else {
        ar.event = event->event == LUA_HOOKCALL ? "call" : "return";
        hook = extra->callHook;
    }
    if (hook) hook(L, &ar);
}

lua_Hook setHook(lua_State* L, lua_Hook StateExtra::*which, lua_Hook func)
{
    StateExtra* extra = stateExtra(L);
    const lua_Hook previous = extra->*which;
    extra->*which = func;
    const int mask = (extra->callHook ? LUA_MASKCALL | LUA_MASKRET : 0) | (extra->lineHook ? LUA_MASKLINE : 0);
    ::lua_sethook(L, mask ? dispatchHook : nullptr, mask, 0);
    return previous;
}

} // namespace

lua_Hook lua_setcallhook(lua_State* L, lua_Hook func)
{
    return setHook(L, &StateExtra::callHook, func);
}

lua_Hook lua_setlinehook(lua_State* L, lua_Hook func)
{
    return setHook(L, &StateExtra::lineHook, func);
}

void lua_error(lua_State* L, const char* message)
{
    // No protected call would catch the error: it is reported instead.
    if (stateExtra(L)->protectedCalls == 0) {
        kaLuaState::reportError("lua_error() failed - reason %s: %s", kaLuaState::errorTypes[LUA_ERRRUN],
                                message ? message : "(no message)");
        return;
    }
    if (message) ::lua_pushstring(L, message);
    else ::lua_pushnil(L);
    ::lua_error(L);
}

} // namespace Lua
} // namespace Vesk
