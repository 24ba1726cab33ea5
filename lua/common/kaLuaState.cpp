// kaLuaState: script states, the error report of the scripting library, the current state per thread,
// and the library's entry points.

#include <kaLua/kaLuaState.h>

#include "kaLuaGlueInternal.h"

#include <basken/kaLibrary.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <basken/kaThread.h>

#include <cstdarg>
#include <cstdio>
#include <new>

namespace Vesk {
namespace Lua {

KA_REFLECT_CLASS(kaLuaReflection, kaLuaState, KA_CONCRETE)
{
    KA_FIELD(luaState);
    KA_FIELD(memPool)->setMetaObject(kaMemoryPool::getClassTypeLazy())->setRefCounted(true);
    KA_DEPENDS_ON(kaMemoryPool);
}

// Indexed by status: statusName answers entry status for 0 to 5 and "UNKNOWN" for anything else,
// so 4 gives "LUA_ERRMEM".
const char* const kaLuaState::errorTypes[6] = {"NONE",          "LUA_ERRRUN", "LUA_ERRFILE",
                                               "LUA_ERRSYNTAX", "LUA_ERRMEM", "LUA_ERRERR"};
kaLuaState::ErrorHandler kaLuaState::_ErrorHandler = nullptr;
void* kaLuaState::_ErrorHandlerData = nullptr;
// While false, the current state is the single global _CurrentState; while true, it is the value
// of the calling thread's registry entry under _RegistryId.
bool kaLuaState::_Multithread = false;
kaLuaState* kaLuaState::_CurrentState = nullptr;
// _RegistryId is the id that lookups use; each full instantiation sets it to the new state's id.
// _NextRegistryId is only ever increased here, so ids handed out here are not repeated.
int kaLuaState::_RegistryId = 0;
int kaLuaState::_NextRegistryId = 0;
kaSemaphore* kaLuaState::_RegistrySemaphore = nullptr;

namespace {

const char* const kStateSource = "common/kaLuaState";

// The current state of one thread and registry id (general heap).
struct ThreadStateEntry : public Hashed<ThreadStateEntry, 4> {
    ThreadStateEntry(kaThread* t, int i, kaLuaState* v)
        : Hashed<ThreadStateEntry, 4>(keyOf(t, i)), thread(t), id(i), value(v)
    {}
    // Different (thread, id) pairs can share a key because the address hash is XORed with the id,
    // so findEntry compares both fields.
    static unsigned int keyOf(kaThread* t, int i) { return hashAddress(t) ^ static_cast<unsigned int>(i); }
    kaThread* thread;
    int id;
    kaLuaState* value;
};

ThreadStateEntry* findEntry(kaThread* thread, int id)
{
    for (ThreadStateEntry::KeyIterator it(ThreadStateEntry::keyOf(thread, id)); it.current(); it.advance())
        if (it.current()->thread == thread && it.current()->id == id) return it.current();
    return nullptr;
}

const char* statusName(int status)
{
    return (status >= 0 && status < 6) ? kaLuaState::errorTypes[status] : "UNKNOWN";
}

// Answers the new id, or -1 when the semaphore cannot be made. Each added entry accounts for one
// reference of the semaphore: the first comes with its creation and later ones come from ref().
// registryRemove releases one reference per deleted entry.
int registryAdd(kaLuaState* state)
{
    if (!kaLuaState::_RegistrySemaphore) {
        kaLuaState::_RegistrySemaphore =
            kaSemaphore::instantiateFromPoolTracked(nullptr, kLuaTrackingTag, nullptr, nullptr, kStateSource, __LINE__);
        if (!kaLuaState::_RegistrySemaphore) return -1;
        kaLuaState::_RegistrySemaphore->create();
    } else {
        kaLuaState::_RegistrySemaphore->ref();
    }
    kaSemaphore* semaphore = kaLuaState::_RegistrySemaphore;
    semaphore->take(true);
    const int id = kaLuaState::_NextRegistryId++;
    // The entry records the calling thread, so in multithread mode only that thread finds this
    // state through findEntry.
    new ThreadStateEntry(kaThread::getCallingThread(), id, state);
    semaphore->give();
    return id;
}

void registryRemove(int id)
{
    kaSemaphore* semaphore = kaLuaState::_RegistrySemaphore;
    if (!semaphore) return;
    semaphore->ref();
    semaphore->take(true);
    {
        // The iterator advances before the entry is deleted, so it never stands on a freed entry.
        // Every entry with the id is removed.
        ThreadStateEntry::Iterator it;
        while (ThreadStateEntry* entry = it.current()) {
            it.advance();
            if (entry->id != id) continue;
            delete entry;
            semaphore->release();
        }
    }
    semaphore->give();
    // The extra reference taken above keeps the semaphore alive through the loop. Example with one
    // registered state: 1 plus the extra reference is 2, and deleting the entry brings it to 1.
    // The semaphore is then destroyed, and the final release takes the count to 0.
    if (semaphore->getRefCount() == 1) {
        semaphore->destroy();
        kaLuaState::_RegistrySemaphore = nullptr;
    }
    semaphore->release();
}

// Run through lua_call, so an error raised while opening the libraries or the binding ends that
// call instead of the process. It leaves no results.
int openLibraries(lua_State* L)
{
    lua_baselibopen(L);
    lua_strlibopen(L);
    lua_mathlibopen(L);
    lua_iolibopen(L);
    kaLuaGlue::initializeLuaState(L);
    return 0;
}

} // namespace

kaLuaState::kaLuaState() : _luaState(nullptr), _memPool(nullptr), _ownRegistryId(-1) {}

void kaLuaState::userInstantiate(bool full)
{
    kaNamedObject::userInstantiate(full);
    // Only a full instantiation creates the pool and the interpreter. After a failure below,
    // _luaState stays null and every run method answers LUA_ERRRUN.
    if (!full) return;
    kaArenaMemoryPool* pool = kaArenaMemoryPool::instantiateFromPoolTracked(nullptr, kLuaTrackingTag, nullptr, nullptr,
                                                                            kStateSource, __LINE__);
    if (!pool) {
        reportError("kaLuaState: cannot create the memory pool of the state");
        return;
    }
    _memPool = pool;
    pool->activate();
    _luaState = kalua_open(0, pool);
    if (!_luaState) {
        reportError("kaLuaState: cannot open the interpreter");
        return;
    }
    // In single-thread mode the new state becomes the current one. In multithread mode,
    // registryAdd makes the calling thread's entry with this state as its value.
    if (!_Multithread) setThreadLuaState(this);
    _ownRegistryId = registryAdd(this);
    _RegistryId = _ownRegistryId;
    // The libraries and the binding are set up inside a protected call: exhausted memory there ends
    // with a report instead of ending the process.
    lua_pushcfunction(_luaState, &openLibraries);
    const int status = lua_call(_luaState, 0, 0);
    if (status != 0) reportError("kaLuaState: cannot set up the interpreter - reason %s", statusName(status));
    lua_settop(_luaState, 0);
}

void kaLuaState::userRelease()
{
    if (_luaState) {
        lua_close(_luaState);
        _luaState = nullptr;
    }
    // The interpreter is closed before the registry entries are removed. _CurrentState is cleared
    // only if it still points here, and _RegistryId keeps its value.
    if (_ownRegistryId >= 0) registryRemove(_ownRegistryId);
    _ownRegistryId = -1;
    if (_CurrentState == this) _CurrentState = nullptr;
    kaNamedObject::userRelease();
}

// Restores the saved top whatever the status, so a run leaves the stack at the height it had
// before.
int kaLuaState::finishRun(int top, int status)
{
    // The chunk's results are not kept.
    if (_luaState) lua_settop(_luaState, top);
    return status;
}

int kaLuaState::runString(const char* text)
{
    if (!_luaState) return LUA_ERRRUN;
    const int top = lua_gettop(_luaState);
    const int status = finishRun(top, lua_dostring(_luaState, text ? text : ""));
    if (status != 0) reportError("kaLuaState::runString() failed - reason %s", statusName(status));
    return status;
}

int kaLuaState::runFile(const char* path)
{
    if (!_luaState) return LUA_ERRRUN;
    const int top = lua_gettop(_luaState);
    const int status = finishRun(top, lua_dofile(_luaState, path));
    if (status != 0) reportError("kaLuaState::runFile(%s) failed - reason %s", path ? path : "", statusName(status));
    return status;
}

int kaLuaState::runBuffer(const char* buffer, unsigned int size, const char* name)
{
    if (!_luaState) return LUA_ERRRUN;
    const int top = lua_gettop(_luaState);
    // A null buffer runs as an empty one of size 0, whatever size says.
    const int status = finishRun(top, lua_dobuffer(_luaState, buffer ? buffer : "", buffer ? size : 0, name));
    if (status != 0) reportError("kaLuaState::runBuffer(%s) failed - reason %s", name ? name : "", statusName(status));
    return status;
}

void kaLuaState::reportError(const char* format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates longer messages to 4095 characters plus the terminator.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // A set handler replaces the default report entirely.
    if (_ErrorHandler) {
        _ErrorHandler(message, _ErrorHandlerData);
        return;
    }
    // The message goes through "%s", so percent signs in the formatted text are not read as a
    // format again.
    kaReportError("%s", message);
}

void kaLuaState::setErrorHandler(ErrorHandler handler, void* userData)
{
    _ErrorHandler = handler;
    _ErrorHandlerData = userData;
}

kaLuaState::ErrorHandler kaLuaState::getErrorHandler(void** userData)
{
    if (userData) *userData = _ErrorHandlerData;
    return _ErrorHandler;
}

void kaLuaState::setThreadLuaState(kaLuaState* state)
{
    if (!_Multithread) {
        _CurrentState = state;
        return;
    }
    // In multithread mode nothing changes when there is no semaphore, or no entry for the calling
    // thread and _RegistryId.
    if (!_RegistrySemaphore) return;
    _RegistrySemaphore->take(true);
    if (ThreadStateEntry* entry = findEntry(kaThread::getCallingThread(), _RegistryId)) entry->value = state;
    _RegistrySemaphore->give();
}

kaLuaState* kaLuaState::getThreadLuaState()
{
    if (!_Multithread) return _CurrentState;
    // Answers null in the same cases.
    if (!_RegistrySemaphore) return nullptr;
    _RegistrySemaphore->take(true);
    ThreadStateEntry* entry = findEntry(kaThread::getCallingThread(), _RegistryId);
    kaLuaState* state = entry ? entry->value : nullptr;
    _RegistrySemaphore->give();
    return state;
}

} // namespace Lua
} // namespace Vesk

namespace {
bool s_tarrowInitialized = false;
}

extern "C" void _tarrow_Init()
{
    s_tarrowInitialized = true;
}

extern "C" void tarrow_arkRegister()
{
    Vesk::Lua::kaLuaGlue::arkRegister();
    Vesk::Lua::kaLuaState::arkRegister();
}

extern "C" void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out)
{
    Vesk::kaLibrary* library = Vesk::kaLibrary::instantiateFromPoolTracked(
        Vesk::kaGetMemoryPool(Vesk::KA_MEMORY_POOL_METADATA), 0x10000, nullptr, nullptr, "common/kaLuaState", __LINE__);
    // On failure, out is left as it was.
    if (!library) return;
    library->setRegisterFunction(&tarrow_arkRegister);
    out = library;
    library->release();
}
