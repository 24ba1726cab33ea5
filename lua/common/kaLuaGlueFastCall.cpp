// The closure behind every bound method, with its short way for the common call: a unique member
// method called as obj:method(...) with exactly the plain numbers or strings it declares. That call
// reads the Lua 5.1 stack directly and converts straight into the argument buffer; any other call
// (overloads, a wrong receiver or argument, tables, booleans, nil) takes the general resolution with
// its reports.

#include "kaLuaInterp.h"

#include "kaLuaGlueInternal.h"

#include <new>

namespace Vesk {
namespace Lua {

namespace {

const unsigned int kMaxPlainArguments = 8;

bool isPlainArgument(const kaLuaGlue::Type& type)
{
    if (type._isReference || type._numStars != 0) return false;
    return type.isNumber() || type._type == kaLuaGlue::kString;
}

// Calls the method when the stack holds (receiver, plain arguments...); false (the stack untouched)
// when the call needs the general path.
bool callPlain(lua_State* L, kaLuaGlue::Method* method, int& results)
{
    const int count = static_cast<int>(method->_numArgs);
    if (::lua_gettop(L) != count + 1 || ::lua_type(L, 1) != L51::TUSERDATA) return false;
    const UserBox* box = boxOf(L, 1);
    int distance = 0;
    if (!box || !method->_class->isBaseOfInstance(box->tag, distance)) return false;

    alignas(kaLuaGlue::Value) unsigned char storage[sizeof(kaLuaGlue::Value) * kMaxPlainArguments];
    kaLuaGlue::Value* args = reinterpret_cast<kaLuaGlue::Value*>(storage);
    const kaLuaGlue::Type* types = method->getArgs();
    for (int i = 0; i < count; ++i) {
        const int index = i + 2;
        kaLuaGlue::Value* value = new (&args[i]) kaLuaGlue::Value();
        value->_type = types[i];
        if (types[i]._type == kaLuaGlue::kString) {
            if (::lua_type(L, index) != L51::TSTRING) return false;
            value->_storage.text = ::lua_tolstring(L, index, nullptr);
        } else {
            if (::lua_type(L, index) != L51::TNUMBER) return false;
            value->setNumber(::lua_tonumber(L, index));
        }
    }
    // The glue reads (receiver, arguments..., argument buffer, method); a method without arguments
    // gets no buffer.
    if (count > 0) ::lua_pushlightuserdata(L, args);
    ::lua_pushlightuserdata(L, method);
    results = method->_func(L);
    return true;
}

} // namespace

int methodTrampoline(lua_State* L)
{
    kaLuaGlue::Method* method = static_cast<kaLuaGlue::Method*>(::lua_touserdata(L, lua_upvalueindex(2)));
    int results = 0;
    if (method->_plainCall && callPlain(L, method, results)) return results;
    ::lua_pushvalue(L, lua_upvalueindex(2));
    return kaLuaGlue::resolveMethod(L);
}

void pushMethodClosure(lua_State* L, kaLuaGlue::Method* method)
{
    bool plain = method->_unique && method->_hasSelf && !method->_returnType._isStatic && !method->_writesBack &&
        method->_numArgs <= kMaxPlainArguments;
    for (unsigned int i = 0; plain && i < method->_numArgs; ++i) plain = isPlainArgument(method->getArgs()[i]);
    method->_plainCall = plain ? 1 : 0;
    ::lua_pushlightuserdata(L, reinterpret_cast<void*>(&kaLuaGlue::resolveMethod));
    ::lua_pushlightuserdata(L, method);
    ::lua_pushcclosure(L, methodTrampoline, 2);
}

} // namespace Lua
} // namespace Vesk
