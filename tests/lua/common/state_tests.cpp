// kaLuaState: running strings, files and buffers, the error report, the current state per thread and
// the state's own memory pool.

#include "LuaTestSupport.h"

#include <kaLua/kaLuaHashed.h>

#include <basken/kaLibrary.h>
#include <basken/kaMemoryPool.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace Vesk;
using namespace Vesk::Lua;
using namespace LuaTest;

namespace {

// Each test starts from a reset process with the glue initialized. TearDown restores the error
// handler and single-thread mode before shutting the glue down, so a setting one test changes does
// not reach the next.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        kaLuaGlue::initialize();
    }
    void TearDown() override
    {
        kaLuaState::setErrorHandler(nullptr, nullptr);
        kaLuaState::setMultithread(false);
        kaLuaGlue::shutdown();
        kaTestResetProcessState();
    }
    // Each call makes a separate ref-tracked state, and the smart pointer releases it when the
    // test drops it.
    static kaSmartPointer<kaLuaState> newState()
    {
        return kaSmartPointer<kaLuaState>(kaLuaState::instantiateRefTracked(0x10000, nullptr, "test"));
    }
};

TEST_F(StateTest, RunsReportTheirFailuresAndReturnTheStatus)
{
    kaSmartPointer<kaLuaState> state = newState();
    ASSERT_NE(nullptr, state->getLuaState());
    MessageCapture capture;
    // An empty chunk runs with status 0.
    EXPECT_EQ(0, state->runString(""));
    EXPECT_EQ(0, state->runString("x = 1 return 1, 2, 3"));
    // runString leaves the stack as it found it, so the chunk's three return values are dropped.
    EXPECT_EQ(0, lua_gettop(state->getLuaState())); // results are not kept
    EXPECT_EQ(0, capture.count());

    // _ERRORMESSAGE gets the interpreter's message before the report.
    ASSERT_EQ(0, state->runString("function _ERRORMESSAGE(m) lastError = m end"));
    // Each failing run returns the interpreter's status and sends one report. The report text
    // names the entry, plus the file name for runFile or the chunk name for runBuffer.
    EXPECT_EQ(LUA_ERRSYNTAX, state->runString("x = = 1"));
    EXPECT_EQ("kaLuaState::runString() failed - reason LUA_ERRSYNTAX", capture.last());
    EXPECT_EQ(LUA_ERRRUN, state->runString("error('bad')"));
    EXPECT_EQ("kaLuaState::runString() failed - reason LUA_ERRRUN", capture.last());
    EXPECT_EQ(LUA_ERRFILE, state->runFile("no/such/file.lua"));
    EXPECT_EQ("kaLuaState::runFile(no/such/file.lua) failed - reason LUA_ERRFILE", capture.last());
    const char buffer[] = "y = 2 +";
    EXPECT_EQ(LUA_ERRSYNTAX, state->runBuffer(buffer, sizeof(buffer) - 1, "chunk"));
    EXPECT_EQ("kaLuaState::runBuffer(chunk) failed - reason LUA_ERRSYNTAX", capture.last());
    // Four failures give exactly four reports, since the successful runs before them reported
    // nothing.
    EXPECT_EQ(4, capture.count());

    // The state stays usable.
    const char good[] = "y = 2 + 3";
    EXPECT_EQ(0, state->runBuffer(good, sizeof(good) - 1, "chunk"));
    // This covers runFile's success path. z reads the y set by the buffer run above, so z = 5 * 2
    // = 10.
    std::FILE* file = std::fopen("tarrow_state.lua", "wb");
    ASSERT_NE(nullptr, file);
    std::fputs("z = y * 2", file);
    std::fclose(file);
    EXPECT_EQ(0, state->runFile("tarrow_state.lua"));
    std::remove("tarrow_state.lua");
    lua_getglobal(state->getLuaState(), "z");
    EXPECT_EQ(10, lua_tonumber(state->getLuaState(), -1));
    // Empties the stack so later checks start from a known top.
    lua_settop(state->getLuaState(), 0);
}

TEST_F(StateTest, ExhaustedStateMemoryEndsTheRunWithTheMemoryStatus)
{
    kaSmartPointer<kaLuaState> state = newState();
    MessageCapture capture;
    kaMemoryPool* pool = state->getMemPool();
    // The limit is current use plus 8 KB, which is far too little for 100000 tables, so an
    // allocation fails partway through the run.
    pool->setLimit(pool->getBytesInUse() + 8192);
    EXPECT_EQ(LUA_ERRMEM, state->runString("t = {} for i = 1, 100000 do t[i] = {} end"));
    EXPECT_EQ("kaLuaState::runString() failed - reason LUA_ERRMEM", capture.last());
    // setLimit(0) lifts the limit, and the same state then runs normally.
    pool->setLimit(0);
    EXPECT_EQ(0, state->runString("t = nil x = 1"));
}

// A script filled the pool and keeps what it made. The host goes on: reading an undefined global runs the
// binding's "getglobal" method, which cannot allocate; the read reports and gives nil, the next run ends
// with the memory status, and the process lives to see the state work again.
TEST_F(StateTest, AfterARunThatExhaustedThePoolTheHostsCallsReportAndTheProcessGoesOn)
{
    kaSmartPointer<kaLuaState> state = newState();
    lua_State* L = state->getLuaState();
    MessageCapture capture;
    kaMemoryPool* pool = state->getMemPool();
    // The 64 KB headroom runs out long before a million tables exist.
    pool->setLimit(pool->getBytesInUse() + 64 * 1024);
    EXPECT_EQ(LUA_ERRMEM, state->runString("keep = {} for i = 1, 1000000 do keep[i] = {} end"));
    pool->setLimit(0);
    // With the limit off, collection frees the failed run's garbage, while keep stays reachable.
    ASSERT_EQ(0, state->runString("collectgarbage()"));
    // The limit now equals current use, so any further allocation fails.
    pool->setLimit(pool->getBytesInUse());
    // Clears earlier messages so the count below sees only the lua_getglobal report.
    capture.messages.clear();

    // One value, nil, is still pushed, and exactly one report is made.
    lua_getglobal(L, "undefinedName");
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_EQ(LUA_TNIL, lua_type(L, -1));
    lua_settop(L, 0);
    ASSERT_EQ(1, capture.count());
    // find returning 0 means the report starts with this text. More text may follow it.
    EXPECT_EQ(0u, capture.last().find("lua_getglobal() failed - reason LUA_ERRMEM")) << capture.last();
    EXPECT_EQ(LUA_ERRMEM, state->runString("x = 1"));
    EXPECT_EQ("kaLuaState::runString() failed - reason LUA_ERRMEM", capture.last());

    // Lifting the limit and dropping keep lets the same state run again.
    pool->setLimit(0);
    EXPECT_EQ(0, state->runString("keep = nil collectgarbage() x = 1"));
    lua_getglobal(L, "x");
    EXPECT_EQ(1, lua_tonumber(L, -1));
    lua_settop(L, 0);
}

TEST_F(StateTest, ItsMemoryComesFromItsPoolAndGoesWithIt)
{
    kaMemoryPool* global = kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT);
    const int before = global->getBlockCount();
    {
        kaSmartPointer<kaLuaState> state = newState();
        kaMemoryPool* pool = state->getMemPool();
        const int poolBlocks = pool->getBlockCount();
        // A fresh state already holds more than 50 blocks in its own pool.
        EXPECT_GT(poolBlocks, 50);
        const int globalBlocks = global->getBlockCount();
        EXPECT_EQ(0, state->runString("t = {} for i = 1, 1000 do t[i] = {i} end"));
        // A thousand tables each holding a value add at least 900 blocks to the state's pool, and
        // the default pool's count does not move.
        EXPECT_GT(pool->getBlockCount(), poolBlocks + 900);
        EXPECT_EQ(globalBlocks, global->getBlockCount());
    }
    // Destroying the state returns the default pool to its starting count.
    EXPECT_EQ(before, global->getBlockCount());
}

TEST_F(StateTest, ReportErrorGoesToTheHandlerCutTo4095Characters)
{
    // data only gives got a non-null starting value, so the test can see getErrorHandler overwrite
    // it.
    int data = 0;
    struct Received {
        static void handler(const char* message, void* userData) { *static_cast<std::string*>(userData) = message; }
    };
    std::string received;
    kaLuaState::setErrorHandler(&Received::handler, &received);
    void* got = &data;
    EXPECT_EQ(&Received::handler, kaLuaState::getErrorHandler(&got));
    EXPECT_EQ(&received, got);
    // A null user-data pointer is accepted, and only the handler is returned.
    EXPECT_EQ(&Received::handler, kaLuaState::getErrorHandler(nullptr));

    const std::string longText(5000, 'a');
    kaLuaState::reportError("%s", longText.c_str());
    // The 5000-character text arrives cut to 4095 characters.
    EXPECT_EQ(4095u, received.size());
    kaLuaState::reportError("value %d", 12);
    EXPECT_EQ("value 12", received);
}

TEST_F(StateTest, WithoutHandlerTheCoreReportsAndAnswerTwoSilences)
{
    kaSmartPointer<kaLuaState> state = newState();
    // The capture answers each report with silence.
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    EXPECT_EQ(LUA_ERRSYNTAX, state->runString("x = = 1"));
    EXPECT_EQ(1, reports.countContaining("kaLuaState::runString() failed - reason LUA_ERRSYNTAX"));
    EXPECT_EQ(LUA_ERRRUN, state->runString("error('again')"));
    // The silence answer to the first report keeps the second failure from reaching the capture,
    // so the count stays at 1.
    EXPECT_EQ(1, reports.count());
}

TEST_F(StateTest, SingleThreadModeKeepsOneCurrentState)
{
    kaSmartPointer<kaLuaState> a = newState();
    kaSmartPointer<kaLuaState> b = newState();
    // Creating a state makes it current, so the newest one, b, is current.
    EXPECT_EQ(b.getRaw(), kaLuaState::getThreadLuaState());
    kaLuaState::setThreadLuaState(a.getRaw());
    EXPECT_EQ(a.getRaw(), kaLuaState::getThreadLuaState());
    a = nullptr;
    // Releasing a state clears it as the current state.
    EXPECT_EQ(nullptr, kaLuaState::getThreadLuaState()); // a released state is not current any more
}

TEST_F(StateTest, MultithreadModeKeepsTheCurrentStatePerThread)
{
    // Must be set before the states are made. TearDown sets it back to false.
    kaLuaState::setMultithread(true);
    kaSmartPointer<kaLuaState> a = newState();
    kaSmartPointer<kaLuaState> b = newState();
    EXPECT_EQ(b.getRaw(), kaLuaState::getThreadLuaState());
    kaLuaState* seenElsewhere = b.getRaw();
    std::thread other([&] {
        kaLuaState::setThreadLuaState(a.getRaw());
        seenElsewhere = kaLuaState::getThreadLuaState();
    });
    other.join();
    EXPECT_EQ(nullptr, seenElsewhere);
    // The other thread's setThreadLuaState leaves the main thread's current state unchanged.
    EXPECT_EQ(b.getRaw(), kaLuaState::getThreadLuaState());
    kaLuaState::setThreadLuaState(a.getRaw());
    EXPECT_EQ(a.getRaw(), kaLuaState::getThreadLuaState());
}

TEST_F(StateTest, TheRegistrySemaphoreLivesAsLongAsRegistryEntries)
{
    // No semaphore exists before any state does.
    EXPECT_EQ(nullptr, kaLuaState::_RegistrySemaphore);
    kaSmartPointer<kaLuaState> a = newState();
    kaSemaphore* first = kaLuaState::_RegistrySemaphore;
    ASSERT_NE(nullptr, first);
    kaSmartPointer<kaLuaState> b = newState();
    // A second state shares the same semaphore.
    EXPECT_EQ(first, kaLuaState::_RegistrySemaphore);
    // Releasing the older state removes its own entry only.
    a = nullptr;
    EXPECT_NE(nullptr, kaLuaState::_RegistrySemaphore);
    b = nullptr;
    // Releasing the last state frees the semaphore, and the next state makes a new one.
    EXPECT_EQ(nullptr, kaLuaState::_RegistrySemaphore);
    kaSmartPointer<kaLuaState> c = newState();
    EXPECT_NE(nullptr, kaLuaState::_RegistrySemaphore);
}

TEST_F(StateTest, ReflectionOfTheStateAndTheLibraryEntry)
{
    kaSmartPointer<kaLuaState> state = newState();
    kaMetaObject* meta = kaLuaState::getClassType();
    ASSERT_NE(nullptr, meta);
    // The state's meta object reports kaNamedObject as its parent class.
    EXPECT_STREQ("kaNamedObject", meta->getParent()->getName());
    ASSERT_NE(nullptr, kaLuaState::getk_luaState());
    ASSERT_NE(nullptr, kaLuaState::getk_memPool());
    // The reflected fields give back the same pointers as the direct getters.
    EXPECT_EQ(static_cast<void*>(state->getLuaState()), kaLuaState::getk_luaState()->get(state.getRaw()));
    EXPECT_EQ(static_cast<kaObject*>(state->getMemPool()), kaLuaState::getk_memPool()->get(state.getRaw()));
    EXPECT_EQ(1, state->getMemPool()->getRefCount()); // the state's own reference

    kaSmartPointer<kaLibrary> library;
    // createLibraryObject fills the library, whose register function must be tarrow_arkRegister.
    createLibraryObject(library);
    ASSERT_NE(nullptr, library.getRaw());
    EXPECT_EQ(&tarrow_arkRegister, library->getRegisterFunction());
}

} // namespace
