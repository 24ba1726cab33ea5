// What scripts see: global names of reflected types, members of class values and objects, reflected
// objects made and collected by scripts, peers, cast and getClassTags.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

const char* const kNoIndexOperator = "Class \"%s\" does not have operator[] - cannot index this object";

kaLuaGlue::Class* upvalueClass(lua_State* L, int index)
{
    return lua_gettop(L) >= index ? static_cast<kaLuaGlue::Class*>(lua_touserdata(L, index)) : nullptr;
}

// A field of a reflected object: the index of its class, or the meta object itself for a class the
// binding has not indexed (an unbound class derived from a bound one).
kaMetaField* findObjectField(kaLuaGlue::Class* cls, kaMetaObject* meta, const char* name)
{
    if (kaMetaField* field = kaLuaGlue::findMetaField(meta, name)) return field;
    return (cls && cls->_meta == meta) ? nullptr : meta->getMetaField(name);
}

void reportNoIndex(const char* className)
{
    kaLuaState::reportError(kNoIndexOperator, className);
}

struct ReportProbe {
    static void handler(const char*, void* userData) { *static_cast<bool*>(userData) = true; }
};

// Runs the operator[] method (getter or setter) of the nearest class of the chain that has one, on the
// stack's first `values` values (object, key[, new value]).
int callIndexOperator(lua_State* L, kaLuaGlue::Class* cls, const char* className,
                      kaLuaGlue::Method* kaLuaGlue::Class::*which, int values)
{
    // The operator is a method of the class's objects: a class value (or anything else that is no object of
    // the class) has nothing it could index, and the method would take it for an object.
    int distance = 0;
    if (!cls->isBaseOfInstance(lua_tag(L, 1), distance)) {
        reportNoIndex(className);
        return 0;
    }
    for (kaLuaGlue::Class* c = cls; c; c = c->_parent) {
        if (kaLuaGlue::Method* method = c->*which) {
            lua_settop(L, values);
            pushDescriptor(L, method);
            return method->_func(L);
        }
    }
    reportNoIndex(className);
    return 0;
}

// The fields of a new reflected object set from a table, then the object handed to the script: (object, meta
// object, class or null, tag, field table or nil) -> the object's userdata. The creation reference becomes the
// script side's reference once the userdata exists.
int adoptNewObject(lua_State* L)
{
    kaObject* object = static_cast<kaObject*>(lua_touserdata(L, 1));
    kaMetaObject* meta = static_cast<kaMetaObject*>(lua_touserdata(L, 2));
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(lua_touserdata(L, 3));
    const int tag = static_cast<int>(lua_tonumber(L, 4));
    if (lua_type(L, 5) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 5)) {
            lua_pushvalue(L, -2);
            const char* name = lua_tostring(L, -1);
            if (name) {
                kaMetaField* field = cls ? findObjectField(cls, meta, name) : meta->getMetaField(name);
                kaLuaGlue::setMetaField(L, field, object, name, -2);
            }
            lua_settop(L, -3);
        }
    }
    lua_pushusertag(L, object, tag);
    object->setScriptFlag(true);
    return 1;
}

} // namespace

int readIndexed(lua_State* L, kaLuaGlue::Class* cls, const char* className)
{
    return callIndexOperator(L, cls, className, &kaLuaGlue::Class::_indexGetter, 2);
}

int writeIndexed(lua_State* L, kaLuaGlue::Class* cls, const char* className)
{
    return callIndexOperator(L, cls, className, &kaLuaGlue::Class::_indexSetter, 3);
}

int readClassMember(lua_State* L, kaLuaGlue::Class* cls, bool* method)
{
    if (method) *method = false;
    const char* name = lua_tostring(L, 2);
    if (!name) return 0;
    for (kaLuaGlue::Class* c = cls; c; c = c->_parent) {
        if (c->_methodTableRef != LUA_NOREF && lua_getref(L, c->_methodTableRef)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_type(L, -1) != LUA_TNIL) {
                if (method) *method = true;
                return 1;
            }
            lua_settop(L, -3);
        } else {
            lua_settop(L, -2);
        }
        if (kaLuaGlue::Field* field = kaLuaGlue::Field::findClassField(c, name)) {
            if (!c->_getFieldFunc) return 0;
            lua_settop(L, 2);
            pushDescriptor(L, field);
            return c->_getFieldFunc(L);
        }
    }
    if (kaLuaGlue::Enum::Value* value = kaLuaGlue::Enum::Value::findValue(name, cls)) {
        lua_pushnumber(L, value->_value);
        return 1;
    }
    return 0;
}

// --- globals ---

int kaLuaGlue::getglobal(lua_State* L)
{
    // (name, nil)
    if (_GlobalClass) {
        lua_settop(L, 1);
        lua_pushvalue(L, 1);
        return readClassMember(L, _GlobalClass);
    }
    const char* name = lua_tostring(L, 1);
    kaMetaObject* meta = name ? kaMetaObject::findType(name) : nullptr;
    if (!meta) return 0;
    lua_pushusertag(L, meta, _MetaTag);
    lua_getglobals(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_settop(L, -2);
    return 1;
}

int kaLuaGlue::setglobal(lua_State* L)
{
    // (name, nil, new value)
    lua_settop(L, 3);
    if (_GlobalClass && lua_type(L, 1) == LUA_TSTRING) {
        Field* field = Field::findClassField(_GlobalClass, lua_tostring(L, 1));
        if (field && _GlobalClass->_setFieldFunc) {
            lua_remove(L, 2);
            lua_pushvalue(L, 1);
            lua_insert(L, 2);
            pushDescriptor(L, field);
            return _GlobalClass->_setFieldFunc(L);
        }
    }
    lua_getglobals(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_rawset(L, -3);
    lua_settop(L, -2);
    return 0;
}

// --- class values and plain objects ---

int kaLuaGlue::non_kaObject_gettable(lua_State* L)
{
    // (value, key, class)
    if (isPeer(L, 1)) return peer_gettable(L);
    Class* cls = upvalueClass(L, 3);
    if (!cls) return 0;
    const int keyType = lua_type(L, 2);
    if (keyType == LUA_TNUMBER) return readIndexed(L, cls, cls->_name);
    if (keyType != LUA_TSTRING) return 0;
    bool method = false;
    const int results = readClassMember(L, cls, &method);
    if (method && lua_type(L, 1) == LUA_TUSERDATA) kalua_rememberread(L, 1, 2);
    return results;
}

int kaLuaGlue::non_kaObject_settable(lua_State* L)
{
    // (value, key, new value, class)
    if (isPeer(L, 1)) return peer_settable(L);
    Class* cls = upvalueClass(L, 4);
    if (!cls) return 0;
    const int keyType = lua_type(L, 2);
    if (keyType == LUA_TNUMBER) return writeIndexed(L, cls, cls->_name);
    const char* name = keyType == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    for (Class* c = cls; c && name; c = c->_parent) {
        Field* field = Field::findClassField(c, name);
        if (field && c->_setFieldFunc) {
            lua_settop(L, 3);
            pushDescriptor(L, field);
            return c->_setFieldFunc(L);
        }
    }
    if (name) kaLuaState::reportError("Cannot find field \"%s\" on class \"%s\"", name, cls->_name);
    else reportNoIndex(cls->_name);
    return 0;
}

// --- reflected objects ---

int kaLuaGlue::kaObject_gettable(lua_State* L)
{
    // (object, key[, class])
    const int type = lua_type(L, 1);
    if (type == LUA_TTABLE && isPeer(L, 1)) return peer_gettable(L);
    if (type != LUA_TUSERDATA) return 0;
    int tag = 0;
    kaObject* object = static_cast<kaObject*>(kalua_touserdatatag(L, 1, &tag));
    if (!object) return 0;
    kaMetaObject* meta = object->getMeta();
    Class* cls = upvalueClass(L, 3);
    const int keyType = lua_type(L, 2);
    if (!cls || tag == _UnknownObjTag) {
        if (keyType != LUA_TSTRING) {
            reportNoIndex(meta->getName());
            return 0;
        }
        kaMetaField* field = meta->getMetaField(lua_tostring(L, 2));
        if (!field) return 0;
        return Value::toLua(L, field, object) ? 1 : 0;
    }
    if (keyType == LUA_TNUMBER) return readIndexed(L, cls, cls->_name);
    if (keyType != LUA_TSTRING) return 0;
    if (kaMetaField* field = findObjectField(cls, meta, lua_tostring(L, 2))) {
        pushDescriptor(L, field);
        cacheMember(L);
        lua_settop(L, -2);
        return Value::toLua(L, field, object) ? 1 : 0;
    }
    // A method is what the key gives this object every time: the object remembers it.
    bool method = false;
    const int results = readClassMember(L, cls, &method);
    if (method) {
        cacheMember(L);
        kalua_rememberread(L, 1, 2);
    }
    return results;
}

int kaLuaGlue::kaObject_settable(lua_State* L)
{
    // (object, key, new value[, class])
    if (isPeer(L, 1)) return peer_settable(L);
    if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
    kaObject* object = static_cast<kaObject*>(lua_touserdata(L, 1));
    if (!object) return 0;
    kaMetaObject* meta = object->getMeta();
    Class* cls = upvalueClass(L, 4);
    const int keyType = lua_type(L, 2);
    if (!cls || lua_tag(L, 1) == _UnknownObjTag) {
        if (keyType != LUA_TSTRING) {
            reportNoIndex(meta->getName());
            return 0;
        }
        const char* name = lua_tostring(L, 2);
        setMetaField(L, meta->getMetaField(name), object, name, 3);
        return 0;
    }
    if (keyType == LUA_TNUMBER) return writeIndexed(L, cls, cls->_name);
    if (keyType != LUA_TSTRING) return 0;
    const char* name = lua_tostring(L, 2);
    setMetaField(L, findObjectField(cls, meta, name), object, name, 3);
    return 0;
}

int kaLuaGlue::kaObject_gc(lua_State* L)
{
    // (userdata[, class]). The script side holds one reference per object while it has userdata of it
    // (several after a cast): the last one collected gives it back.
    kaObject* object = static_cast<kaObject*>(lua_touserdata(L, 1));
    if (!object || !object->getScriptFlag()) return 0;
    if (kalua_userdatacount(L, object) > 0) return 0;
    object->setScriptFlag(false);
    object->release();
    return 0;
}

int kaLuaGlue::kaObject_constructor(lua_State* L)
{
    // (class value or meta-object value[, field table][, class])
    const int tag = lua_tag(L, 1);
    kaMetaObject* meta = nullptr;
    Class* cls = nullptr;
    int objectTag = _UnknownObjTag;
    if (tag == _MetaTag) {
        meta = static_cast<kaMetaObject*>(lua_touserdata(L, 1));
    } else {
        cls = static_cast<Class*>(lua_touserdata(L, 1));
        if (cls) {
            meta = cls->_meta;
            objectTag = cls->_luaIsOwnerTag;
        }
    }
    if (!meta) return 0;
    // Once the object exists, what can run out of memory (its fields' values, its userdata) runs protected,
    // so that a failure gives the object back instead of losing it; the function is pushed before.
    lua_pushcfunction(L, &adoptNewObject);
    kaObject* object = meta->createInstance(nullptr);
    if (!object) return 0;
    kalua_pushpointer(L, object);
    kalua_pushpointer(L, meta);
    kalua_pushpointer(L, cls);
    lua_pushnumber(L, objectTag);
    if (lua_type(L, 2) == LUA_TTABLE && !isPeer(L, 2)) lua_pushvalue(L, 2);
    else lua_pushnil(L);
    const int status = lua_call(L, 5, 1);
    if (status != 0) {
        object->release();
        if (status == LUA_ERRMEM) kalua_memoryerror(L, "kaObject_constructor");
        return 0;
    }
    return 1;
}

// --- peers ---

void* kaLuaGlue::isPeer(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE) return nullptr;
    if (index < 0) index = lua_gettop(L) + index + 1;
    lua_pushstring(L, "peer");
    lua_rawget(L, index);
    // The native object carries the peer table's tag; anything else a script stored there is no peer.
    void* object =
        lua_type(L, -1) == LUA_TUSERDATA && lua_tag(L, -1) == lua_tag(L, index) ? lua_touserdata(L, -1) : nullptr;
    lua_settop(L, -2);
    return object;
}

int kaLuaGlue::initPeer(lua_State* L, Class* cls, void* object, int* ref)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    const int weak = lua_ref(L, 0);
    if (ref) *ref = weak;
    lua_settag(L, cls->_luaIsOwnerTag);
    lua_pushstring(L, "peer");
    lua_pushusertag(L, object, cls->_luaIsOwnerTag);
    lua_rawset(L, -3);
    // The native object's creation reference becomes the script side's reference.
    if (cls->_meta && object) static_cast<kaObject*>(object)->setScriptFlag(true);
    return 1;
}

int kaLuaGlue::peer_gettable(lua_State* L)
{
    // (peer, key, class)
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (lua_type(L, -1) != LUA_TNIL) return 1;
    lua_settop(L, -2);
    lua_pushstring(L, "base");
    lua_rawget(L, 1);
    while (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_type(L, -1) != LUA_TNIL) return 1;
        lua_settop(L, -2);
        lua_pushstring(L, "base");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_settop(L, -2);
    lua_pushstring(L, "peer");
    lua_rawget(L, 1);
    if (lua_type(L, -1) != LUA_TUSERDATA) return 0;
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

int kaLuaGlue::peer_settable(lua_State* L)
{
    // (peer, key, new value, class)
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    const bool held = lua_type(L, -1) != LUA_TNIL;
    lua_settop(L, -2);
    bool reported = false;
    if (!held) {
        void* previousData = nullptr;
        kaLuaState::ErrorHandler previous = kaLuaState::getErrorHandler(&previousData);
        kaLuaState::setErrorHandler(&ReportProbe::handler, &reported);
        lua_pushstring(L, "peer");
        lua_rawget(L, 1);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_settable(L, -3);
        } else {
            reported = true;
        }
        lua_settop(L, -2);
        kaLuaState::setErrorHandler(previous, previousData);
    }
    if (held || reported) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, 1);
    }
    return 0;
}

bool kaLuaGlue::peerHasMethod(lua_State* L, Method* method, int ref, bool abstract)
{
    lua_getref(L, ref);
    lua_pushstring(L, method->_name);
    if (lua_type(L, -2) == LUA_TTABLE) lua_gettable(L, -2);
    else {
        lua_settop(L, -2);
        lua_pushnil(L);
    }
    if (lua_type(L, -1) == LUA_TFUNCTION && !lua_iscfunction(L, -1)) return true;
    if (abstract) {
        kaLuaState::reportError("Call of abstract method \"%s\" from lua", method->_name);
        return true;
    }
    return false;
}

int kaLuaGlue::newPeer(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) {
        kaLuaState::reportError("function new() requires base class table as argument!");
        return 0;
    }
    lua_settop(L, 1);
    lua_pushstring(L, "base");
    lua_rawget(L, 1);
    while (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushstring(L, "base");
        lua_rawget(L, -2);
    }
    Class* cls = lua_type(L, -1) == LUA_TUSERDATA ? Class::findClassOfClassTag(lua_tag(L, -1)) : nullptr;
    if (!cls) {
        kaLuaState::reportError(
            "new() requires that root table in table hierarchy have variable 'base = SomeC++Class'");
        return 0;
    }
    lua_getglobals(L);
    char peerName[512];
    std::snprintf(peerName, sizeof(peerName), "%sPeer", cls->_name);
    lua_CFunction function = nullptr;
    const char* const names[] = {peerName, cls->_name};
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TFUNCTION) function = lua_tocfunction(L, -1);
        if (function) break;
        lua_settop(L, -2);
    }
    if (!function) {
        kaLuaState::reportError("new() Cannot find peer constructor %s()", cls->_name);
        return 0;
    }
    if (function(L) < 1 || lua_type(L, -1) != LUA_TTABLE) return 0;
    lua_pushstring(L, "base");
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    return 1;
}

// --- cast and getClassTags ---

int kaLuaGlue::cast(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING) {
        kaLuaState::reportError("function cast() requires classname as first arg");
        return 0;
    }
    if (lua_type(L, 2) != LUA_TUSERDATA) {
        kaLuaState::reportError("function cast() requires userdata object as second arg");
        return 0;
    }
    const int tag = lua_tag(L, 2);
    Class* objectClass = Class::findClass(tag);
    Class* target = Class::findClass(lua_tostring(L, 1));
    if (!objectClass || !target) return 0;
    if (target->getInheritanceDepth(objectClass) < 0 && objectClass->getInheritanceDepth(target) < 0) return 0;
    const int targetTag = tag == objectClass->_luaIsOwnerTag ? target->_luaIsOwnerTag : target->_cxxIsOwnerTag;
    lua_pushusertag(L, lua_touserdata(L, 2), targetTag);
    return 1;
}

int kaLuaGlue::getClassTags(lua_State* L)
{
    Class* cls = lua_type(L, 1) == LUA_TUSERDATA ? Class::findClassOfClassTag(lua_tag(L, 1)) : nullptr;
    if (!cls) {
        kaLuaState::reportError("function getClassTags() requires class as argument");
        return 0;
    }
    lua_pushnumber(L, cls->_classTag);
    lua_pushnumber(L, cls->_luaIsOwnerTag);
    lua_pushnumber(L, cls->_cxxIsOwnerTag);
    return 3;
}

} // namespace Lua
} // namespace Vesk
