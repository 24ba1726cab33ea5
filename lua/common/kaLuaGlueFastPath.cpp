// The short ways of the common script calls, reading the Lua 5.1 stack directly:
//  - a method read from a reflected object of its binding class (obj.method, obj:method) is taken from
//    the class's member cache, a table of the names already found to be methods there;
//  - the closure behind every bound method calls a unique member method invoked as obj:method(...)
//    with exactly the plain numbers or strings it declares, converting straight into the argument
//    buffer. Any other call (overloads, a wrong receiver or argument, tables, booleans, nil) takes
//    the general resolution with its reports.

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

// The object's binding class from the tag method's stack (object, key, class), when the object is a
// live reflected object of exactly that class and the key is a string; else null.
kaLuaGlue::Class* cachedClassOf(lua_State* L)
{
    if (::lua_type(L, 1) != L51::TUSERDATA || ::lua_type(L, 2) != L51::TSTRING) return nullptr;
    const UserBox* box = boxOf(L, 1);
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(::lua_touserdata(L, 3));
    if (!box || !box->pointer || !cls || cls->_memberCacheRef == LUA_NOREF || box->tag == kaLuaGlue::_UnknownObjTag)
        return nullptr;
    return static_cast<kaObject*>(box->pointer)->getMeta() == cls->_meta ? cls : nullptr;
}

} // namespace

bool readCachedMember(lua_State* L)
{
    kaLuaGlue::Class* cls = ::lua_gettop(L) == 3 ? cachedClassOf(L) : nullptr;
    if (!cls) return false;
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, cls->_memberCacheRef);
    ::lua_pushvalue(L, 2);
    ::lua_rawget(L, -2);
    if (::lua_type(L, -1) != L51::TNIL) return true;
    ::lua_settop(L, 3);
    return false;
}

void cacheMember(lua_State* L)
{
    const int top = ::lua_gettop(L);
    if (top < 4) return;
    kaLuaGlue::Class* cls = cachedClassOf(L);
    if (!cls) return;
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, cls->_memberCacheRef);
    ::lua_pushvalue(L, 2);
    ::lua_pushvalue(L, top);
    ::lua_rawset(L, -3);
    ::lua_settop(L, top);
}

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
