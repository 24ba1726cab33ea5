// The interpreter interface: states with and without an engine pool, running text, buffers and files,
// and the 4.0-style tags, userdata, tag methods and references over Lua 5.1.

#include "LuaTestSupport.h"

#include <kaLua/kaLua40.h>
#include <kaLua/kaLua40Aux.h>

#include <basken/kaMemoryPool.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Lua;

namespace {

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override
    {
        if (L) lua_close(L);
        kaTestResetProcessState();
    }
    lua_State* L = nullptr;
};

kaArenaMemoryPool* newArena()
{
    kaArenaMemoryPool* pool = kaArenaMemoryPool::instantiateFromPoolTracked(nullptr, 0x10000, nullptr);
    pool->activate();
    return pool;
}

double globalNumber(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_settop(L, -2);
    return value;
}

std::string globalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "(nil)";
    lua_settop(L, -2);
    return value;
}

void writeFile(const char* path, const char* text)
{
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(nullptr, file);
    std::fputs(text, file);
    std::fclose(file);
}

// Keeps the message that _ERRORMESSAGE receives in the global "lastError".
const char* const kCaptureErrors = "function _ERRORMESSAGE(m) lastError = m end";

TEST_F(InterpTest, PooledStateTakesAllItsMemoryFromThePoolButTheStateStructure)
{
    kaArenaMemoryPool* pool = newArena();
    kaMemoryPool* global = kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT);
    const int globalBefore = global->getBlockCount();
    L = kalua_open(0, pool);
    ASSERT_NE(nullptr, L);
    EXPECT_EQ(pool, kalua_getpool(L));
    lua_baselibopen(L);
    lua_strlibopen(L);
    EXPECT_EQ(0, lua_dostring(L, "t = {} for i = 1, 2000 do t[i] = string.rep('x', i % 50) end n = #t"));
    EXPECT_EQ(2000, globalNumber(L, "n"));
    // The state structure and the layer's own record come from the global allocation, nothing else.
    EXPECT_EQ(globalBefore + 2, global->getBlockCount());
    EXPECT_GT(pool->getBlockCount(), 100);
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(0, pool->getBlockCount());
    EXPECT_EQ(globalBefore, global->getBlockCount());
    pool->release();
}

TEST_F(InterpTest, StateWithoutPoolAllocatesThroughTrackedAllocation)
{
    kaMemoryPool* global = kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT);
    const int before = global->getBlockCount();
    L = lua_open(100);
    ASSERT_NE(nullptr, L);
    EXPECT_EQ(nullptr, kalua_getpool(L));
    EXPECT_EQ(0, lua_dostring(L, "t = {1, 2, 3}"));
    EXPECT_GT(global->getBlockCount(), before + 2);
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(before, global->getBlockCount());
}

TEST_F(InterpTest, ExhaustedPoolEndsTheRunWithTheMemoryStatusAndTheStateGoesOn)
{
    kaArenaMemoryPool* pool = newArena();
    L = kalua_open(0, pool);
    ASSERT_NE(nullptr, L);
    lua_baselibopen(L);
    EXPECT_EQ(0, lua_dostring(L, kCaptureErrors));
    pool->setLimit(pool->getBytesInUse() + 16 * 1024);
    EXPECT_EQ(LUA_ERRMEM, lua_dostring(L, "t = {} for i = 1, 100000 do t[i] = {} end"));
    EXPECT_EQ("(nil)", globalText(L, "lastError")); // no message for exhausted memory
    pool->setLimit(0);
    lua_dostring(L, "t = nil collectgarbage()");
    EXPECT_EQ(0, lua_dostring(L, "y = 7"));
    EXPECT_EQ(7, globalNumber(L, "y"));
    lua_close(L);
    L = nullptr;
    pool->release();
}

int noOperation(lua_State*)
{
    return 0;
}

// Called by the host with no protected call running, an entry whose allocation fails reports the entry
// and the memory status, leaves the stack as the entry does (a nil for a value it would push), and the
// process goes on; so does the state once memory is there again.
TEST_F(InterpTest, EntriesCalledFromTheHostWithAnExhaustedPoolReportInsteadOfEndingTheProcess)
{
    kaArenaMemoryPool* pool = newArena();
    L = kalua_open(0, pool);
    ASSERT_NE(nullptr, L);
    lua_baselibopen(L);
    const int tag = lua_newtag(L);
    // The script keeps what it allocated; nothing is left to collect.
    pool->setLimit(pool->getBytesInUse() + 64 * 1024);
    EXPECT_EQ(LUA_ERRMEM, lua_dostring(L, "keep = {} for i = 1, 1000000 do keep[i] = {} end"));
    pool->setLimit(0);
    lua_dostring(L, "collectgarbage()");
    pool->setLimit(pool->getBytesInUse());
    lua_settop(L, 0);

    LuaTest::MessageCapture capture;
    static int object;
    struct Case {
        const char* entry;
        int top;   // the stack afterwards (a number was pushed before the entry)
        int nilAt; // where a nil stands for the value the entry could not push, 0: none
        void (*call)(lua_State* L, int tag);
    };
    const Case cases[] = {
        {"lua_getglobal", 2, 2, [](lua_State* S, int) { lua_getglobal(S, "a name never seen before"); }},
        {"lua_pushstring", 2, 2, [](lua_State* S, int) { lua_pushstring(S, "another text never seen before"); }},
        {"lua_newtable", 2, 2, [](lua_State* S, int) { lua_newtable(S); }},
        {"lua_pushusertag", 2, 2, [](lua_State* S, int t) { lua_pushusertag(S, &object, t); }},
        {"lua_pushcclosure", 1, 1, [](lua_State* S, int) { lua_pushcclosure(S, noOperation, 1); }},
        {"lua_setglobal", 0, 0, [](lua_State* S, int) { lua_setglobal(S, "yet another new name"); }},
        {"lua_settagmethod", 0, 0, [](lua_State* S, int t) { lua_settagmethod(S, t, "gettable"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        capture.messages.clear();
        lua_pushnumber(L, 5);
        c.call(L, tag);
        EXPECT_EQ(c.top, lua_gettop(L));
        if (c.nilAt) {
            EXPECT_EQ(LUA_TNIL, lua_type(L, c.nilAt));
        }
        ASSERT_EQ(1, capture.count());
        EXPECT_EQ(0u, capture.last().find(std::string(c.entry) + "() failed - reason LUA_ERRMEM")) << capture.last();
        lua_settop(L, 0);
    }

    pool->setLimit(0);
    capture.messages.clear();
    EXPECT_EQ(0, lua_dostring(L, "keep = nil collectgarbage() y = 7"));
    EXPECT_EQ(7, globalNumber(L, "y"));
    lua_getglobal(L, "a name never seen before");
    EXPECT_EQ(LUA_TNIL, lua_type(L, -1));
    EXPECT_EQ(0, capture.count()) << capture.last();
    lua_close(L);
    L = nullptr;
    pool->release();
}

int failingTagMethod(lua_State* L)
{
    lua_error(L, "tag method failed");
    return 0;
}

// A tag method that raises an error, reached by the host through an entry of the interface: the entry
// reports the entry, the status and the message, and gives the neutral result.
TEST_F(InterpTest, ATagMethodFailingUnderAHostCallIsReportedNotFatal)
{
    L = lua_open(0);
    lua_baselibopen(L);
    const int tag = lua_newtag(L);
    const char* const events[] = {"gettable", "settable", "lt"};
    for (const char* event : events) {
        lua_pushcclosure(L, failingTagMethod, 0);
        lua_settagmethod(L, tag, event);
    }
    // A script's own function as the "function" method.
    ASSERT_EQ(0, lua_dostring(L, "function failInScript() error('script method failed') end"));
    lua_getglobal(L, "failInScript");
    lua_settagmethod(L, tag, "function");
    static int object;
    lua_pushusertag(L, &object, tag);
    lua_setglobal(L, "u");
    lua_settop(L, 0);

    LuaTest::MessageCapture capture;
    struct Case {
        const char* entry;
        const char* message;
        int top; // the stack afterwards
        void (*call)(lua_State* L);
    };
    const Case cases[] = {
        {"lua_gettable", "tag method failed", 2,
         [](lua_State* S) {
             lua_pushstring(S, "key");
             lua_gettable(S, 1);
         }},
        {"lua_settable", "tag method failed", 1,
         [](lua_State* S) {
             lua_pushstring(S, "key");
             lua_pushnumber(S, 1);
             lua_settable(S, 1);
         }},
        {"lua_lessthan", "tag method failed", 1, [](lua_State* S) { EXPECT_EQ(0, lua_lessthan(S, 1, 1)); }},
        {"lua_rawcall", "script method failed", 2,
         [](lua_State* S) {
             lua_pushvalue(S, 1);
             lua_rawcall(S, 0, 1);
         }},
        {"lua_error", "raised by the host", 1, [](lua_State* S) { lua_error(S, "raised by the host"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        capture.messages.clear();
        lua_getglobal(L, "u");
        c.call(L);
        EXPECT_EQ(c.top, lua_gettop(L));
        if (c.top == 2) {
            EXPECT_EQ(LUA_TNIL, lua_type(L, 2));
        }
        ASSERT_EQ(1, capture.count());
        EXPECT_EQ(0u, capture.last().find(std::string(c.entry) + "() failed - reason LUA_ERRRUN: ")) << capture.last();
        EXPECT_NE(std::string::npos, capture.last().find(c.message)) << capture.last();
        lua_settop(L, 0);
    }
    // A run that reaches the failing method ends with the run-time status, as every failed run does.
    EXPECT_EQ(LUA_ERRRUN, lua_dostring(L, "local v = u.key"));
}

TEST_F(InterpTest, OpeningFailsCleanlyWhenThePoolIsExhausted)
{
    kaArenaMemoryPool* pool = newArena();
    pool->setLimit(64);
    EXPECT_EQ(nullptr, kalua_open(0, pool));
    EXPECT_EQ(0, pool->getBlockCount());
    pool->release();
}

TEST_F(InterpTest, RunStatusesAndTheErrorMessagePath)
{
    L = lua_open(0);
    lua_baselibopen(L);
    ASSERT_EQ(0, lua_dostring(L, kCaptureErrors));
    struct Case {
        const char* script;
        int status;
        const char* message; // part of the message _ERRORMESSAGE received, null: none
    };
    const Case cases[] = {
        {"x = 1", 0, nullptr},
        {"", 0, nullptr},
        {"x = = 2", LUA_ERRSYNTAX, "unexpected symbol"},
        {"error('boom')", LUA_ERRRUN, "boom"},
        {"local t = nil; return t.field", LUA_ERRRUN, "attempt to index"},
    };
    for (const Case& c : cases) {
        lua_dostring(L, "lastError = nil");
        EXPECT_EQ(c.status, lua_dostring(L, c.script)) << c.script;
        const std::string message = globalText(L, "lastError");
        if (c.message) EXPECT_NE(std::string::npos, message.find(c.message)) << message;
        else EXPECT_EQ("(nil)", message) << c.script;
    }
    // A chunk's results stay on the stack, as the 4.0 interface leaves them.
    const int top = lua_gettop(L);
    EXPECT_EQ(0, lua_dostring(L, "return 1, 2"));
    EXPECT_EQ(top + 2, lua_gettop(L));
    // A buffer runs under its chunk name.
    const char buffer[] = "local a = nil; a()";
    EXPECT_EQ(LUA_ERRRUN, lua_dobuffer(L, buffer, sizeof(buffer) - 1, "=myChunk"));
    EXPECT_EQ(0u, globalText(L, "lastError").find("myChunk:1:"));
}

TEST_F(InterpTest, DofileReadsThroughTheEngineFileObject)
{
    kaArenaMemoryPool* pool = newArena();
    L = kalua_open(0, pool);
    lua_baselibopen(L);
    ASSERT_EQ(0, lua_dostring(L, kCaptureErrors));
    writeFile("tarrow_ok.lua", "x = 1");
    writeFile("tarrow_bad.lua", "x = = 1");
    writeFile("tarrow_empty.lua", "");
    EXPECT_EQ(LUA_ERRFILE, lua_dofile(L, "tarrow_missing.lua"));
    EXPECT_EQ("(nil)", globalText(L, "lastError"));
    EXPECT_EQ(0, lua_dofile(L, "tarrow_ok.lua"));
    EXPECT_EQ(1, globalNumber(L, "x"));
    EXPECT_EQ(LUA_ERRSYNTAX, lua_dofile(L, "tarrow_bad.lua"));
    EXPECT_NE(std::string::npos, globalText(L, "lastError").find("tarrow_bad.lua"));
    EXPECT_EQ(0, lua_dofile(L, "tarrow_empty.lua"));
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(0, pool->getBlockCount()); // the file buffer went back to the pool
    pool->release();
    std::remove("tarrow_ok.lua");
    std::remove("tarrow_bad.lua");
    std::remove("tarrow_empty.lua");
}

TEST_F(InterpTest, TypesAndTagsOfValues)
{
    L = lua_open(0);
    lua_baselibopen(L);
    lua_dostring(L, "vNil = nil vNum = 1.5 vStr = 'a' vTab = {} vFun = print vTrue = true");
    struct Case {
        const char* name;
        int type;
    };
    const Case cases[] = {{"vNil", LUA_TNIL},   {"vNum", LUA_TNUMBER},   {"vStr", LUA_TSTRING},
                          {"vTab", LUA_TTABLE}, {"vFun", LUA_TFUNCTION}, {"vTrue", LUA_TNUMBER}};
    for (const Case& c : cases) {
        lua_getglobal(L, c.name);
        EXPECT_EQ(c.type, lua_type(L, -1)) << c.name;
        EXPECT_EQ(c.type, lua_tag(L, -1)) << c.name;
        lua_settop(L, 0);
    }
    lua_getglobal(L, "vTrue");
    EXPECT_EQ(1, lua_tonumber(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(LUA_TNONE, lua_type(L, 5));
}

TEST_F(InterpTest, TagSequenceIsTheSameInEveryState)
{
    L = lua_open(0);
    lua_State* other = lua_open(0);
    lua_baselibopen(other); // libraries create no tags
    std::vector<int> first, second;
    for (int i = 0; i < 4; ++i) {
        first.push_back(lua_newtag(L));
        second.push_back(lua_newtag(other));
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(LUA_NUMTAGS, first[0]);
    EXPECT_EQ(first[0] + 3, first[3]);
    lua_close(other);
}

TEST_F(InterpTest, UserdataAreUniquePerPointerAndTag)
{
    L = lua_open(0);
    const int tagA = lua_newtag(L);
    const int tagB = lua_newtag(L);
    int objects[2];
    lua_pushusertag(L, &objects[0], tagA); // 1
    lua_pushusertag(L, &objects[0], tagA); // 2
    lua_pushusertag(L, &objects[0], tagB); // 3
    lua_pushusertag(L, &objects[1], tagA); // 4
    EXPECT_TRUE(lua_equal(L, 1, 2));
    EXPECT_FALSE(lua_equal(L, 1, 3));
    EXPECT_FALSE(lua_equal(L, 1, 4));
    EXPECT_EQ(&objects[0], lua_touserdata(L, 3));
    EXPECT_EQ(tagB, lua_tag(L, 3));
    // The tag -1 takes an existing userdata of the pointer, whatever its tag...
    lua_pushusertag(L, &objects[1], LUA_ANYTAG); // 5
    EXPECT_TRUE(lua_equal(L, 4, 5));
    // ... or makes one with the default tag 0.
    int fresh = 0;
    lua_pushusertag(L, &fresh, LUA_ANYTAG); // 6
    EXPECT_EQ(0, lua_tag(L, 6));
    // Retagging: the userdata is found under its new tag, not its old one.
    lua_pushvalue(L, 6);
    lua_settag(L, tagA);
    lua_settop(L, 7);
    EXPECT_EQ(tagA, lua_tag(L, 6));
    lua_pushusertag(L, &fresh, tagA); // 8
    EXPECT_TRUE(lua_equal(L, 6, 8));
    lua_pushusertag(L, &fresh, 0); // 9
    EXPECT_FALSE(lua_equal(L, 6, 9));
    // A table takes a tag too.
    lua_newtable(L);
    lua_settag(L, tagB);
    EXPECT_EQ(tagB, lua_tag(L, -1));
}

// Tag-method events and the arguments their handlers see.
struct EventLog {
    std::vector<std::string> calls;
};
EventLog g_events;

std::string describe(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TNUMBER: {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", lua_tonumber(L, index));
        return buffer;
    }
    case LUA_TSTRING:
        return std::string("'") + lua_tostring(L, index) + "'";
    case LUA_TUSERDATA:
        return "ud" + std::to_string(lua_tag(L, index));
    case LUA_TTABLE:
        return "table";
    case LUA_TFUNCTION:
        return "function";
    default:
        return "?";
    }
}

// Records its arguments (the last one is the upvalue, a string naming the event) and answers 42.
int recordEvent(lua_State* L)
{
    std::string line;
    const int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) line += (i > 1 ? " " : "") + describe(L, i);
    g_events.calls.push_back(line);
    lua_pushnumber(L, 42);
    return 1;
}

TEST_F(InterpTest, TagMethodEventsAndTheirArguments)
{
    L = lua_open(0);
    lua_baselibopen(L);
    const int tag = lua_newtag(L);
    const char* const events[] = {"gettable", "settable", "function", "add", "sub", "mul",
                                  "div",      "pow",      "unm",      "lt",  "gc"};
    for (const char* event : events) {
        lua_pushstring(L, event);
        lua_pushcclosure(L, recordEvent, 1);
        lua_settagmethod(L, tag, event);
    }
    lua_pushstring(L, "getglobal");
    lua_pushcclosure(L, recordEvent, 1);
    lua_settagmethod(L, LUA_TNIL, "getglobal");
    lua_pushstring(L, "setglobal");
    lua_pushcclosure(L, recordEvent, 1);
    lua_settagmethod(L, LUA_TNIL, "setglobal");

    static int object;
    lua_pushusertag(L, &object, tag);
    lua_setglobal(L, "u"); // "u" was nil: the setglobal method sees it
    ASSERT_EQ(1u, g_events.calls.size());
    EXPECT_EQ("'u' nil ud" + std::to_string(tag) + " 'setglobal'", g_events.calls[0]);
    g_events.calls.clear();
    // The method stored nothing: set u raw.
    lua_getglobals(L);
    lua_pushstring(L, "u");
    lua_pushusertag(L, &object, tag);
    lua_rawset(L, -3);
    lua_settop(L, 0);

    const std::string ud = "ud" + std::to_string(tag);
    struct Case {
        const char* script;
        std::string expected;
    };
    const Case cases[] = {
        {"local r = u.key", ud + " 'key' 'gettable'"},
        {"u.key = 5", ud + " 'key' 5 'settable'"},
        {"local r = u(1, 2)", ud + " 1 2 'function'"},
        {"local r = u + 1", ud + " 1 'add' 'add'"},
        {"local r = 2 - u", "2 " + ud + " 'sub' 'sub'"},
        {"local r = u * u", ud + " " + ud + " 'mul' 'mul'"},
        {"local r = u / 3", ud + " 3 'div' 'div'"},
        {"local r = u ^ 2", ud + " 2 'pow' 'pow'"},
        {"local r = -u", ud + " nil 'unm' 'unm'"},
        {"local r = u < u", ud + " " + ud + " 'lt' 'lt'"},
        {"local r = undefinedName", "'undefinedName' nil 'getglobal'"},
    };
    for (const Case& c : cases) {
        g_events.calls.clear();
        EXPECT_EQ(0, lua_dostring(L, c.script)) << c.script;
        ASSERT_EQ(1u, g_events.calls.size()) << c.script;
        EXPECT_EQ(c.expected, g_events.calls[0]) << c.script;
    }
    lua_pushnil(L);
    lua_settagmethod(L, LUA_TNIL, "setglobal");
    // "lt" answers a truth value: the handler's 42 is true, 0 would be false.
    EXPECT_EQ(0, lua_dostring(L, "r = (u < u) and 1 or 0"));
    EXPECT_EQ(1, globalNumber(L, "r"));

    // "gc" runs once the userdata is collected.
    g_events.calls.clear();
    EXPECT_EQ(0, lua_dostring(L, "u = nil collectgarbage()"));
    ASSERT_EQ(1u, g_events.calls.size());
    EXPECT_EQ(ud + " 'gc'", g_events.calls[0]);
    g_events.calls.clear();
}

// "gettable" methods that answer "<tag name>:<key>" and count their calls; keys starting with "m" are
// offered to be remembered.
int g_reads = 0;
int answerRead(lua_State* L)
{
    // (userdata, key, tag name)
    ++g_reads;
    const std::string key = lua_tostring(L, 2);
    const std::string value = std::string(lua_tostring(L, 3)) + ":" + key;
    lua_pushstring(L, value.c_str());
    if (key[0] == 'm') kalua_rememberread(L, 1, 2);
    return 1;
}

void setAnswerRead(lua_State* L, int tag, const char* name)
{
    lua_pushstring(L, name);
    lua_pushcclosure(L, answerRead, 1);
    lua_settagmethod(L, tag, "gettable");
}

// A userdata remembers the reads its tag's method offers (after a few), answers them without the method,
// and forgets them when it is retagged or its tag's methods change; everything else still reaches the
// tag's methods, and scripts see nothing of what it keeps.
TEST_F(InterpTest, RememberedReadsAnswerWithoutTheTagMethodUntilTheTagChanges)
{
    L = lua_open(0);
    lua_baselibopen(L);
    const int tagA = lua_newtag(L);
    const int tagB = lua_newtag(L);
    setAnswerRead(L, tagA, "A");
    setAnswerRead(L, tagB, "B");
    const char* const events[] = {"settable", "lt", "add", "gc"};
    for (const char* event : events) {
        lua_pushstring(L, event);
        lua_pushcclosure(L, recordEvent, 1);
        lua_settagmethod(L, tagA, event);
    }
    static int object;
    lua_pushusertag(L, &object, tagA);
    lua_setglobal(L, "u");
    auto reads = [&](const char* script) {
        g_reads = 0;
        EXPECT_EQ(0, lua_dostring(L, script)) << script;
        return g_reads;
    };

    // After some reads the value is remembered.
    const int offered = reads("for i = 1, 1000 do r = u.m1 end");
    EXPECT_GT(offered, 0);
    EXPECT_LT(offered, 1000);
    EXPECT_EQ("A:m1", globalText(L, "r"));
    EXPECT_EQ(0, reads("r = u.m1"));
    EXPECT_EQ(10, reads("for i = 1, 10 do r = u.other end"));
    EXPECT_EQ("A:other", globalText(L, "r"));
    EXPECT_EQ(1, reads("r = u.m2"));
    EXPECT_EQ(0, reads("r = u.m2"));
    // What the userdata keeps stays out of sight: its metatable, its event names, a number key.
    EXPECT_EQ(3, reads("mt = getmetatable(u)  e1 = u.__index  e2 = u.__gc  e3 = u[3]"));
    EXPECT_EQ(0, globalNumber(L, "mt"));
    EXPECT_EQ("A:__index", globalText(L, "e1"));
    EXPECT_EQ("A:__gc", globalText(L, "e2"));
    // The other events still reach the tag's methods.
    g_events.calls.clear();
    EXPECT_EQ(0, lua_dostring(L, "u.m1 = 5  local s = u + 1  local l = u < u"));
    ASSERT_EQ(3u, g_events.calls.size());
    EXPECT_EQ("ud" + std::to_string(tagA) + " 'm1' 5 'settable'", g_events.calls[0]);
    EXPECT_EQ(0, reads("r = u.m1"));

    // Retagged, the userdata reads through its new tag; back under its old tag it starts afresh.
    lua_getglobal(L, "u");
    lua_settag(L, tagB);
    lua_settop(L, 0);
    EXPECT_EQ(1, reads("r = u.m1"));
    EXPECT_EQ("B:m1", globalText(L, "r"));
    lua_getglobal(L, "u");
    lua_settag(L, tagA);
    lua_settop(L, 0);
    EXPECT_EQ(offered, reads("for i = 1, 1000 do r = u.m1 end"));
    EXPECT_EQ("A:m1", globalText(L, "r"));

    // A method set on the tag later is what reads reach.
    setAnswerRead(L, tagA, "A2");
    EXPECT_EQ(1, reads("r = u.m1"));
    EXPECT_EQ("A2:m1", globalText(L, "r"));

    // Collected once, with the tag's "gc".
    g_events.calls.clear();
    EXPECT_EQ(0, lua_dostring(L, "u = nil collectgarbage()"));
    ASSERT_EQ(1u, g_events.calls.size());
    EXPECT_EQ("ud" + std::to_string(tagA) + " 'gc'", g_events.calls[0]);
    g_events.calls.clear();
}

int answerZero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

TEST_F(InterpTest, LessThanAnsweringZeroIsFalse)
{
    L = lua_open(0);
    lua_baselibopen(L);
    const int tag = lua_newtag(L);
    lua_pushcclosure(L, answerZero, 0);
    lua_settagmethod(L, tag, "lt");
    static int object;
    lua_pushusertag(L, &object, tag);
    lua_setglobal(L, "u");
    EXPECT_EQ(0, lua_dostring(L, "r = (u < u) and 1 or 0  s = (u <= u) and 1 or 0"));
    EXPECT_EQ(0, globalNumber(L, "r"));
    EXPECT_EQ(1, globalNumber(L, "s")); // a <= b is not (b < a)
}

int upvalueProbe(lua_State* L)
{
    // (arguments..., upvalue 1, upvalue 2)
    lua_pushnumber(L, lua_gettop(L) * 100 + lua_tonumber(L, -2) * 10 + lua_tonumber(L, -1));
    return 1;
}

TEST_F(InterpTest, ClosureUpvaluesFollowTheArguments)
{
    L = lua_open(0);
    lua_pushnumber(L, 7);
    lua_pushnumber(L, 8);
    lua_pushcclosure(L, upvalueProbe, 2);
    EXPECT_EQ(upvalueProbe, lua_tocfunction(L, -1));
    lua_setglobal(L, "probe");
    EXPECT_EQ(0, lua_dostring(L, "r = probe('a', 'b')"));
    EXPECT_EQ(478, globalNumber(L, "r")); // 4 values on the stack, then 7 and 8
}

TEST_F(InterpTest, WeakReferencesAreCollectedLockedOnesStay)
{
    L = lua_open(0);
    lua_baselibopen(L);
    lua_newtable(L);
    const int weak = lua_ref(L, 0);
    lua_newtable(L);
    const int locked = lua_ref(L, 1);
    lua_pushnil(L);
    EXPECT_EQ(LUA_REFNIL, lua_ref(L, 1));
    EXPECT_EQ(0, lua_gettop(L));

    EXPECT_EQ(1, lua_getref(L, weak)); // not collected yet
    lua_settop(L, 0);
    lua_dostring(L, "collectgarbage()");
    EXPECT_EQ(0, lua_getref(L, weak));
    EXPECT_EQ(LUA_TNIL, lua_type(L, -1));
    EXPECT_EQ(1, lua_getref(L, locked));
    EXPECT_EQ(LUA_TTABLE, lua_type(L, -1));
    lua_unref(L, locked);
    EXPECT_EQ(0, lua_getref(L, locked));
}

} // namespace

namespace {

int auxConcat(lua_State* L)
{
    // concat(text, count[, separator]): text repeated count times, separated.
    size_t length = 0;
    const char* text = luaL_check_lstr(L, 1, &length);
    const int count = luaL_check_int(L, 2);
    const char* separator = luaL_opt_string(L, 3, ",");
    luaL_arg_check(L, count >= 0, 2, "negative count");
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 0; i < count; ++i) {
        if (i > 0) luaL_addstring(&buffer, separator);
        luaL_addlstring(&buffer, text, length);
    }
    luaL_pushresult(&buffer);
    return 1;
}

int auxKind(lua_State* L)
{
    static const char* const kinds[] = {"small", "large", nullptr};
    luaL_checktype(L, 1, LUA_TSTRING);
    lua_pushnumber(L, luaL_findstring(lua_tostring(L, 1), kinds));
    return 1;
}

TEST_F(InterpTest, AuxiliaryLibraryChecksArgumentsAndBuildsStrings)
{
    L = lua_open(0);
    lua_baselibopen(L);
    lua_strlibopen(L);
    const luaL_reg functions[] = {{"concat", auxConcat}, {"kind", auxKind}};
    luaL_openlib(L, functions, 2);
    ASSERT_EQ(0, lua_dostring(L, kCaptureErrors));
    EXPECT_EQ(0,
              lua_dostring(L,
                           "a = concat('ab', 3)  b = concat('x', 2, '--')  c = concat('x', 0) "
                           "k = kind('large')  long = concat(string.rep('y', 300), 5)"));
    EXPECT_EQ("ab,ab,ab", globalText(L, "a"));
    EXPECT_EQ("x--x", globalText(L, "b"));
    EXPECT_EQ("", globalText(L, "c"));
    EXPECT_EQ(1, globalNumber(L, "k"));
    EXPECT_EQ(std::string(300, 'y') + "," + std::string(300, 'y') + "," + std::string(300, 'y') + "," +
                  std::string(300, 'y') + "," + std::string(300, 'y'),
              globalText(L, "long"));
    EXPECT_EQ(LUA_ERRRUN, lua_dostring(L, "concat({}, 1)"));
    EXPECT_NE(std::string::npos, globalText(L, "lastError").find("bad argument #1"));
    EXPECT_EQ(LUA_ERRRUN, lua_dostring(L, "concat('a', -1)"));
    EXPECT_NE(std::string::npos, globalText(L, "lastError").find("negative count"));
    EXPECT_EQ(LUA_ERRRUN, lua_dostring(L, "kind(5)"));
    EXPECT_NE(std::string::npos, globalText(L, "lastError").find("string expected, got number"));
}

} // namespace

namespace {

// What the hooks saw, and a budget of line events after which the line hook stops the script.
struct HookLog {
    std::vector<std::string> events; // "line 2", "call f", "return"
    int lines = 0;
    int stopAfter = 0; // 0: never
};
HookLog g_hookLog;

void lineHook(lua_State* L, lua_Debug* ar)
{
    ++g_hookLog.lines;
    if (g_hookLog.stopAfter > 0 && g_hookLog.lines > g_hookLog.stopAfter) {
        lua_error(L, "stopped by the line hook");
        return;
    }
    if (g_hookLog.events.size() < 64)
        g_hookLog.events.push_back(std::string(ar->event) + " " + std::to_string(ar->currentline));
}

void callHook(lua_State* L, lua_Debug* ar)
{
    std::string event = ar->event;
    if (event == "call" && lua_getinfo(L, "nS", ar) && ar->name) event += std::string(" ") + ar->name;
    if (g_hookLog.events.size() < 64) g_hookLog.events.push_back(event);
}

// The debug interface's hooks: line events carry their lines, call events their functions; setting a hook
// answers the one it replaces, null removes it. A line hook that raises an error ends a script that would
// never end, also inside coroutines and under pcall, and the state runs the next script.
TEST_F(InterpTest, HooksSeeLinesAndCallsAndALineHookEndsARunawayScript)
{
    g_hookLog = HookLog();
    L = lua_open(0);
    lua_baselibopen(L);
    EXPECT_EQ(0, lua_dostring(L, kCaptureErrors));
    EXPECT_EQ(nullptr, lua_setlinehook(L, lineHook));
    EXPECT_EQ(0, lua_dostring(L, "local a = 1\nlocal b = 2\n\nc = a + b"));
    EXPECT_EQ((std::vector<std::string>{"line 1", "line 2", "line 4"}), g_hookLog.events);

    g_hookLog = HookLog();
    EXPECT_EQ(lineHook, lua_setlinehook(L, nullptr));
    EXPECT_EQ(nullptr, lua_setcallhook(L, callHook));
    EXPECT_EQ(0, lua_dostring(L, "function twice(x) return 2 * x end\nd = twice(4)"));
    EXPECT_EQ(8, globalNumber(L, "d"));
    // The chunk itself is called and returns around the call of twice.
    EXPECT_EQ((std::vector<std::string>{"call", "call twice", "return", "return"}), g_hookLog.events);
    EXPECT_EQ(callHook, lua_setcallhook(L, nullptr));
    g_hookLog = HookLog();
    EXPECT_EQ(0, lua_dostring(L, "e = twice(5)"));
    EXPECT_TRUE(g_hookLog.events.empty());

    const char* const runaways[] = {
        "while true do end",
        "local function f() return f() end f()",
        "coroutine.wrap(function() while true do end end)()",
        "while true do pcall(function() while true do end end) end",
    };
    lua_setlinehook(L, lineHook);
    for (const char* script : runaways) {
        SCOPED_TRACE(script);
        g_hookLog = HookLog();
        g_hookLog.stopAfter = 1000;
        EXPECT_EQ(LUA_ERRRUN, lua_dostring(L, script));
        EXPECT_GT(g_hookLog.lines, 1000);
        EXPECT_EQ(0, lua_gettop(L));
    }
    lua_setlinehook(L, nullptr);
    EXPECT_EQ(0, lua_dostring(L, "f = 0 for i = 1, 5000 do f = f + i end"));
    EXPECT_EQ(12502500, globalNumber(L, "f"));
}

} // namespace
