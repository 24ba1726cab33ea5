/*
 * Gives each binding test a fresh bound scripting state and a record of the messages that state
 * reports. SetUp resets the process, registers the reflected test classes and initializes the glue
 * while short-lived registrars exist. Only then does it create the state, so the state sees the
 * initialized binding, and it installs the capture last. TearDown runs in reverse order: the
 * capture first, then the state, then the binding, and finally another process reset so the next
 * test starts from nothing.
 */
#ifndef TARROW_TESTS_LUATESTSUPPORT_H
#define TARROW_TESTS_LUATESTSUPPORT_H

// Fixtures of the binding's tests: a bound state with the test glue, and the messages that the
// scripting library reported.

#include "LuaTestClasses.h"

#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaSmartPointer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LuaTest {

// Collects what kaLuaState::reportError sends while it lives.
class MessageCapture {
public:
    MessageCapture() { Vesk::Lua::kaLuaState::setErrorHandler(&MessageCapture::handle, this); }
    // Clears the handler outright instead of restoring any earlier one.
    ~MessageCapture() { Vesk::Lua::kaLuaState::setErrorHandler(nullptr, nullptr); }
    int count() const { return static_cast<int>(messages.size()); }
    // Counts messages, not occurrences: a message that holds the text twice still adds one.
    int countContaining(const char* text) const
    {
        int n = 0;
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) ++n;
        return n;
    }
    // An empty capture answers an empty string, so tests can stream last() into failure output
    // without checking count() first.
    std::string last() const { return messages.empty() ? std::string() : messages.back(); }
    std::vector<std::string> messages;

private:
    // The void pointer is the capture given at installation; the message is copied into a
    // std::string before the call returns.
    static void handle(const char* message, void* self)
    {
        static_cast<MessageCapture*>(self)->messages.push_back(message);
    }
};

// A state bound with the glue sets given (GlueSet), messages captured.
class BoundStateTest : public ::testing::Test {
protected:
    // glueSets is a bit set of GlueSet values; fixtures pass kGlueNone or kGlueObjects |
    // kGlueGlobals to change what gets bound.
    explicit BoundStateTest(int glueSets = kGlueObjects) : _glueSets(glueSets) {}

    void SetUp() override
    {
        Vesk::kaTestResetProcessState();
        registerTestClasses();
        g_calls.clear();
        {
            // The registrars are destroyed at the end of this block, right after initialize has
            // read them.
            GlueRegistrars registrars(_glueSets);
            Vesk::Lua::kaLuaGlue::initialize();
        }
        // Created after initialize so the new state receives the classes just bound; L is the raw
        // state the helpers below read globals from.
        state = Vesk::Lua::kaLuaState::instantiateRefTracked(0x10000, nullptr, "test", __FILE__, __LINE__);
        L = state->getLuaState();
        capture.reset(new MessageCapture);
    }

    void TearDown() override
    {
        // Removing the capture first clears the handler, so reports made while the state closes no
        // longer reach a destroyed capture.
        capture.reset();
        state = nullptr;
        Vesk::Lua::kaLuaGlue::shutdown();
        g_calls.clear();
        Vesk::kaTestResetProcessState();
    }

    int run(const char* script) { return state->runString(script); }

    double number(const char* global)
    {
        Vesk::Lua::lua_getglobal(L, global);
        const double value = Vesk::Lua::lua_tonumber(L, -1);
        // Setting the top to -2 pops the one value pushed by lua_getglobal, leaving the stack as
        // it was; the other readers do the same.
        Vesk::Lua::lua_settop(L, -2);
        return value;
    }
    int type(const char* global)
    {
        Vesk::Lua::lua_getglobal(L, global);
        const int t = Vesk::Lua::lua_type(L, -1);
        Vesk::Lua::lua_settop(L, -2);
        return t;
    }
    std::string text(const char* global)
    {
        Vesk::Lua::lua_getglobal(L, global);
        const char* s = Vesk::Lua::lua_tostring(L, -1);
        // lua_tostring answers null for values that are neither strings nor numbers, shown here as
        // "(nil)".
        std::string value = s ? s : "(nil)";
        Vesk::Lua::lua_settop(L, -2);
        return value;
    }
    void* pointer(const char* global)
    {
        Vesk::Lua::lua_getglobal(L, global);
        void* p = Vesk::Lua::lua_touserdata(L, -1);
        Vesk::Lua::lua_settop(L, -2);
        return p;
    }

    int _glueSets;
    Vesk::kaSmartPointer<Vesk::Lua::kaLuaState> state;
    lua_State* L = nullptr;
    std::unique_ptr<MessageCapture> capture;
};

} // namespace LuaTest

#endif
