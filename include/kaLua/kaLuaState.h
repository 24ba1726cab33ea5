#ifndef KALUA_KALUASTATE_H
#define KALUA_KALUASTATE_H

// kaLuaState: a script state of the engine. Each instance owns one interpreter state and a private
// arena memory pool from which the interpreter allocates everything; instantiating it opens the
// interpreter, the base, string, math and io libraries and binds every engine class (kaLuaGlue), so
// reflected classes are reachable from the first line of script. Scripts are Lua 5.1 code.
//
// runString, runFile and runBuffer answer the status (0 success, 1 "LUA_ERRRUN", 2 "LUA_ERRFILE",
// 3 "LUA_ERRSYNTAX", 4 "LUA_ERRMEM", 5 "LUA_ERRERR") and report a failure through reportError.
//
// Process-wide services of the scripting library: reportError (to a replaceable handler, else to
// the core's error report), the multithread switch, and the current state per thread.

#include <kaLua/TarrowApi.h>
#include <kaLua/kaLuaGlue.h>

#include <basken/kaLibrary.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSemaphore.h>
#include <basken/kaSmartPointer.h>

struct lua_State;

namespace Vesk {
namespace Lua {

class TARROW_API kaLuaState : public kaNamedObject {
    KA_DECLARE_CLASS(kaLuaState, kaNamedObject)
    KA_DECLARE_FIELD(kaRawRefMetaField, luaState)
    KA_DECLARE_FIELD(kaObjectRefMetaField, memPool)

public:
    typedef void (*ErrorHandler)(const char* message, void* userData);

    kaLuaState();

    void userInstantiate(bool full) override;
    void userRelease() override;

    virtual int runString(const char* text);
    virtual int runFile(const char* path);
    virtual int runBuffer(const char* buffer, unsigned int size, const char* name);

    lua_State* getLuaState() const { return _luaState; }
    kaMemoryPool* getMemPool() const { return _memPool; }
    // The registry id this state was given at instantiation.
    int getRegistryId() const { return _ownRegistryId; }

    static void reportError(const char* format, ...) KA_PRINTF_FORMAT(1, 2);
    static void setErrorHandler(ErrorHandler handler, void* userData);
    static ErrorHandler getErrorHandler(void** userData = nullptr);

    static void setMultithread(bool multithread) { _Multithread = multithread; }
    static bool getMultithread() { return _Multithread; }
    static void setThreadLuaState(kaLuaState* state);
    static kaLuaState* getThreadLuaState();

    static const char* const errorTypes[6];
    static ErrorHandler _ErrorHandler;
    static void* _ErrorHandlerData;
    static bool _Multithread;
    static kaLuaState* _CurrentState;
    static int _RegistryId;
    static int _NextRegistryId;
    static kaSemaphore* _RegistrySemaphore;

protected:
    lua_State* _luaState;
    kaMemoryPool* _memPool;

private:
    int finishRun(int top, int status);
    int _ownRegistryId;
};

} // namespace Lua
} // namespace Vesk

// Library entry points.
extern "C" TARROW_API void _tarrow_Init();
extern "C" TARROW_API void tarrow_arkRegister();
extern "C" TARROW_API void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);

#endif
