// The short ways of the common script calls, reading the Lua 5.1 stack directly:
//  - the "gettable" tag method of a reflected class takes a member read from an object of exactly that
//    class (obj.method, obj:method, obj._field) from the class's member cache, the names already found
//    to be methods there (no meta field of the class has them) or fields (their meta fields); an object
//    remembers the methods read from it (kalua_rememberread), so that later reads of them run no
//    native function at all;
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

// The box of the tagged userdata at index 1, or null.
const UserBox* boxAtFirst(lua_State* L)
{
    // ::lua_touserdata is null for anything but userdata; a light userdata has no length.
    void* block = ::lua_touserdata(L, 1);
    if (!block || ::lua_objlen(L, 1) != sizeof(UserBox)) return nullptr;
    const UserBox* box = static_cast<const UserBox*>(block);
    return box->magic == kBoxMagic ? box : nullptr;
}

// The reflected object at index 1 when it is of exactly the class (its meta object is the class's), or null.
kaObject* ownObject(lua_State* L, const kaLuaGlue::Class* cls)
{
    const UserBox* box = boxAtFirst(L);
    if (!box || !box->pointer || !cls || box->tag == kaLuaGlue::_UnknownObjTag) return nullptr;
    kaObject* object = static_cast<kaObject*>(box->pointer);
    return object->getMeta() == cls->_meta ? object : nullptr;
}

// A number stored into an argument as its kind's store does (kaLuaGlueValue.cpp); the common kinds without
// the call.
inline void storeNumber(kaLuaGlue::Value::Storage& storage, int type, double number)
{
    switch (type) {
    case kaLuaGlue::kInt:
        storage.i = fromNumber<int>(number);
        break;
    case kaLuaGlue::kFloat:
        storage.f = fromNumber<float>(number);
        break;
    case kaLuaGlue::kDouble:
        storage.d = fromNumber<double>(number);
        break;
    default:
        scalarKind(type)->store(storage, number);
        break;
    }
}

// Calls the method when the stack holds (receiver, plain arguments...); false (the stack untouched)
// when the call needs the general path. Inside the closure's function, as every script call of a
// method runs it.
[[gnu::always_inline]] inline bool callPlain(lua_State* L, kaLuaGlue::Method* method, int& results)
{
    const int count = static_cast<int>(method->_numArgs);
    if (::lua_gettop(L) != count + 1) return false;
    const UserBox* box = boxAtFirst(L);
    if (!box) return false;
    const kaLuaGlue::Class* cls = method->_class;
    int distance = 0;
    if (box->tag != cls->_luaIsOwnerTag && box->tag != cls->_cxxIsOwnerTag &&
        !cls->isBaseOfInstance(box->tag, distance))
        return false;

    alignas(kaLuaGlue::Value) unsigned char storage[sizeof(kaLuaGlue::Value) * kMaxPlainArguments];
    kaLuaGlue::Value* args = reinterpret_cast<kaLuaGlue::Value*>(storage);
    const kaLuaGlue::Type* types = method->getArgs();
    for (int i = 0; i < count; ++i) {
        const int index = i + 2;
        kaLuaGlue::Value* value = new (&args[i]) kaLuaGlue::Value(types[i]);
        if (types[i]._type == kaLuaGlue::kString) {
            if (::lua_type(L, index) != L51::TSTRING) return false;
            value->_storage.text = ::lua_tolstring(L, index, nullptr);
        } else {
            if (::lua_type(L, index) != L51::TNUMBER) return false;
            storeNumber(value->_storage, types[i]._type, ::lua_tonumber(L, index));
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

int memberTrampoline(lua_State* L)
{
    // (object, key); upvalues (the 4.0 function, the class, its member cache)
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(::lua_touserdata(L, lua_upvalueindex(2)));
    if (kaObject* object = ownObject(L, cls)) {
        ::lua_pushvalue(L, 2);
        ::lua_rawget(L, lua_upvalueindex(3));
        const int type = ::lua_type(L, -1);
        if (type == L51::TFUNCTION) {
            kalua_rememberread(L, 1, 2);
            return 1;
        }
        if (type == L51::TLIGHTUSERDATA) {
            kaMetaField* field = static_cast<kaMetaField*>(::lua_touserdata(L, -1));
            ::lua_settop(L, -2);
            return kaLuaGlue::Value::toLua(L, field, object) ? 1 : 0;
        }
        ::lua_settop(L, -2);
    }
    ::lua_pushvalue(L, lua_upvalueindex(2));
    return kaLuaGlue::kaObject_gettable(L);
}

void pushMemberClosure(lua_State* L, kaLuaGlue::Class* cls)
{
    guarded(L, "pushMemberClosure", {}, 0, 1, [cls](lua_State* S, const int*) {
        ::lua_pushlightuserdata(S, reinterpret_cast<void*>(&kaLuaGlue::kaObject_gettable));
        ::lua_pushlightuserdata(S, cls);
        ::lua_rawgeti(S, LUA_REGISTRYINDEX, cls->_memberCacheRef);
        ::lua_pushcclosure(S, memberTrampoline, 3);
    });
}

void cacheMember(lua_State* L)
{
    // (object, key, class, ..., method or field)
    const int top = ::lua_gettop(L);
    if (top < 4 || ::lua_type(L, 2) != L51::TSTRING) return;
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(::lua_touserdata(L, 3));
    if (!cls || cls->_memberCacheRef == LUA_NOREF || !ownObject(L, cls)) return;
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
    guarded(L, "pushMethodClosure", {}, 0, 1, [method](lua_State* S, const int*) {
        ::lua_pushlightuserdata(S, reinterpret_cast<void*>(&kaLuaGlue::resolveMethod));
        ::lua_pushlightuserdata(S, method);
        ::lua_pushcclosure(S, methodTrampoline, 2);
    });
}

} // namespace Lua
} // namespace Vesk
