// The engine's changes to the interpreter: states opened with an engine memory pool, the allocator
// routed through that pool or the engine's tracked allocation, and script files read through the
// engine's file object. Also the running entries and library openers of the 4.0-style interface.

#include "kaLuaInterp.h"

#include <kaLua/kaLuaState.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaSmartPointer.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

const unsigned int kTag = 0x10000;
const char* const kMemSource = "lua-4.0.1/src/lmem";
const char* const kFileSource = "lua-4.0.1/src/lvelmora";

// Requests of this size or more are refused (the run ends with the memory status).
const size_t kTooBig = 0xFFFFFFFFu - 2;

// The interpreter's allocator. The state structure itself (the first block a state asks for) always
// comes from the tracked global allocation; everything else from the state's pool when it has one.
void* allocate(void* ud, void* block, size_t, size_t size)
{
    StateExtra* extra = static_cast<StateExtra*>(ud);
    if (size >= kTooBig) return nullptr;
    const bool stateStructure = !extra->stateBlock || block == extra->stateBlock;
    if (extra->refuseNext && size > 0 && !stateStructure) {
        extra->refuseNext = 0;
        return nullptr;
    }
    if (extra->pool && !stateStructure) {
        if (size == 0) {
            extra->pool->freeTracked(block, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
            return nullptr;
        }
        if (!block) return extra->pool->allocateTracked(size, 0, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
        return extra->pool->reallocateTracked(block, size, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
    }
    if (size == 0) {
        kaMemory::kaFreeTracked(block, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
        if (block == extra->stateBlock) extra->stateBlock = nullptr;
        return nullptr;
    }
    if (!block) {
        void* result = kaMemory::kaMallocTracked(size, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
        if (!extra->stateBlock) extra->stateBlock = result;
        return result;
    }
    void* result = kaMemory::kaReallocTracked(block, size, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
    if (result && block == extra->stateBlock) extra->stateBlock = result;
    return result;
}

int errorMessage(lua_State* L)
{
    const char* message = ::lua_type(L, 1) == L51::TSTRING ? ::lua_tolstring(L, 1, nullptr) : "(no message)";
    std::fprintf(stderr, "error: %s\n", message);
    std::fflush(stderr);
    return 0;
}

int openState(lua_State* L)
{
    const int requested = *static_cast<int*>(::lua_touserdata(L, 1));
    ::lua_settop(L, 0);
    ::lua_checkstack(L, requested == 0 ? 1024 : requested + LUA_MINSTACK);
    openLayer(L);
    ::lua_pushcclosure(L, errorMessage, 0);
    ::lua_setfield(L, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
    return 0;
}

// After a failed run: hands the message on top to _ERRORMESSAGE (run-time and syntax errors only),
// pops it and answers the 4.0 status.
int finishFailedRun(lua_State* L, int status)
{
    if (status != L51::ERRRUN && status != L51::ERRSYNTAX) {
        ::lua_settop(L, -2);
        return toStatus(status);
    }
    guarded(L, "_ERRORMESSAGE", {}, 1, 0, [](lua_State* S, const int*) {
        ::lua_getfield(S, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
        if (::lua_type(S, -1) == L51::TFUNCTION) {
            ::lua_pushvalue(S, -2);
            if (protectedCall(S, 1, 0) != 0) ::lua_settop(S, -2);
        } else {
            ::lua_settop(S, -2);
        }
        ::lua_settop(S, -2);
    });
    return toStatus(status);
}

void openLibrary(lua_State* L, const char* entry, lua_CFunction opener)
{
    guarded(L, entry, {}, 0, 0, [opener](lua_State* S, const int*) {
        ::lua_pushcclosure(S, opener, 0);
        ::lua_call(S, 0, 0);
    });
}

} // namespace

int toStatus(int status)
{
    // By Lua 5.1 status: 0, LUA_YIELD, LUA_ERRRUN, LUA_ERRSYNTAX, LUA_ERRMEM, LUA_ERRERR.
    static const int kStatuses[] = {0, LUA_ERRRUN, LUA_ERRRUN, LUA_ERRSYNTAX, LUA_ERRMEM, LUA_ERRERR};
    return (status >= 0 && status < 6) ? kStatuses[status] : LUA_ERRRUN;
}

int protectedCall(lua_State* L, int nargs, int nresults)
{
    StateExtra* extra = stateExtra(L);
    ++extra->protectedCalls;
    const int status = ::lua_pcall(L, nargs, nresults, 0);
    --extra->protectedCalls;
    return status;
}

void raiseMemoryError(lua_State* L, const char* entry)
{
    StateExtra* extra = stateExtra(L);
    if (extra->protectedCalls == 0) {
        kaLuaState::reportError("%s() failed - reason %s", entry, kaLuaState::errorTypes[LUA_ERRMEM]);
        return;
    }
    extra->refuseNext = 1;
    ::lua_newuserdata(L, 0);
    // Not reached: the refused request raised the error.
    extra->refuseNext = 0;
    ::lua_settop(L, -2);
}

StateExtra* stateExtra(lua_State* L)
{
    void* ud = nullptr;
    ::lua_getallocf(L, &ud);
    return static_cast<StateExtra*>(ud);
}

lua_State* kalua_open(int stackSize, kaMemoryPool* pool)
{
    StateExtra* extra = static_cast<StateExtra*>(
        kaMemory::kaMallocTracked(sizeof(StateExtra), kTag, nullptr, nullptr, kMemSource, __LINE__, 0));
    if (!extra) return nullptr;
    std::memset(extra, 0, sizeof(StateExtra));
    extra->pool = pool;
    lua_State* L = ::lua_newstate(allocate, extra);
    if (!L) {
        kaMemory::kaFreeTracked(extra, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
        return nullptr;
    }
    // Nothing is collected while the state is being opened.
    ::lua_gc(L, LUA_GCSTOP, 0);
    ++extra->protectedCalls;
    const int status = ::lua_cpcall(L, openState, &stackSize);
    --extra->protectedCalls;
    if (status != 0) {
        ::lua_close(L);
        kaMemory::kaFreeTracked(extra, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
        return nullptr;
    }
    ::lua_gc(L, LUA_GCRESTART, 0);
    return L;
}

lua_State* lua_open(int stackSize)
{
    return kalua_open(stackSize, nullptr);
}

void lua_close(lua_State* L)
{
    if (!L) return;
    StateExtra* extra = stateExtra(L);
    // Closing runs the collection methods of every userdata inside a protected call of its own.
    ++extra->protectedCalls;
    ::lua_close(L);
    kaMemory::kaFreeTracked(extra, kTag, nullptr, nullptr, kMemSource, __LINE__, 0);
}

kaMemoryPool* kalua_getpool(lua_State* L)
{
    return stateExtra(L)->pool;
}

void* kalua_newblock(lua_State* L, size_t size)
{
    StateExtra* extra = stateExtra(L);
    if (size == 0) size = 1;
    void* block = allocate(extra, nullptr, 0, size);
    if (!block) {
        // Blocks of collected values may be waiting for the collector.
        guarded(L, "kalua_newblock", {}, 0, 0, [](lua_State* S, const int*) { ::lua_gc(S, LUA_GCCOLLECT, 0); });
        block = allocate(extra, nullptr, 0, size);
    }
    if (!block) raiseMemoryError(L, "kalua_newblock");
    return block;
}

void kalua_freeblock(lua_State* L, void* block)
{
    if (block) allocate(stateExtra(L), block, 0, 0);
}

void kalua_memoryerror(lua_State* L, const char* entry)
{
    raiseMemoryError(L, entry ? entry : "kalua_memoryerror");
}

void lua_baselibopen(lua_State* L)
{
    openLibrary(L, "lua_baselibopen", luaopen_base);
    openLibrary(L, "lua_baselibopen", luaopen_table);
}

void lua_strlibopen(lua_State* L)
{
    openLibrary(L, "lua_strlibopen", luaopen_string);
}
void lua_mathlibopen(lua_State* L)
{
    openLibrary(L, "lua_mathlibopen", luaopen_math);
}
void lua_iolibopen(lua_State* L)
{
    openLibrary(L, "lua_iolibopen", luaopen_io);
}

int lua_call(lua_State* L, int nargs, int nresults)
{
    const int status = protectedCall(L, nargs, nresults);
    return status == 0 ? 0 : finishFailedRun(L, status);
}

// Errors go to the protected call running; called from the host, the call is protected itself.
void lua_rawcall(lua_State* L, int nargs, int nresults)
{
    guarded(L, "lua_rawcall", {}, nargs + 1, nresults,
            [nargs, nresults](lua_State* S, const int*) { ::lua_call(S, nargs, nresults); });
}

int lua_dobuffer(lua_State* L, const char* buff, size_t size, const char* name)
{
    // The parser runs protected.
    StateExtra* extra = stateExtra(L);
    ++extra->protectedCalls;
    int status = ::luaL_loadbuffer(L, buff, size, name ? name : "?");
    --extra->protectedCalls;
    if (status == 0) status = protectedCall(L, 0, L51::MULTRET);
    return status == 0 ? 0 : finishFailedRun(L, status);
}

int lua_dostring(lua_State* L, const char* str)
{
    if (!str) return LUA_ERRRUN;
    return lua_dobuffer(L, str, std::strlen(str), str);
}

int lua_dofile(lua_State* L, const char* filename)
{
    if (!filename) return LUA_ERRFILE;
    kaSmartPointer<kaFile> file(kaFile::instantiateRefTracked(kTag, nullptr, nullptr, kFileSource, __LINE__, 0));
    if (!file.getRaw() || !file->open(filename, "rb")) return LUA_ERRFILE;
    file->seek(0, 2);
    const long size = file->getPosition();
    if (size < 0) {
        file->close();
        return LUA_ERRFILE;
    }
    // An empty file runs as an empty chunk.
    if (size == 0) {
        file->close();
        return lua_dobuffer(L, "", 0, filename);
    }
    StateExtra* extra = stateExtra(L);
    char* buffer = static_cast<char*>(allocate(extra, nullptr, 0, static_cast<size_t>(size)));
    if (!buffer) {
        file->close();
        return LUA_ERRMEM;
    }
    file->seek(0, 0);
    const size_t got = file->read(buffer, 1, static_cast<size_t>(size));
    file->close();
    const int status = lua_dobuffer(L, buffer, got, filename);
    allocate(extra, buffer, static_cast<size_t>(size), 0);
    return status;
}

} // namespace Lua
} // namespace Vesk
