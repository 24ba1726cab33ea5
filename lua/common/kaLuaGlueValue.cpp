// Converted values: Lua values into native ones, write-back into tables, and reading and writing the
// fields of reflected objects through their meta fields.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <basken/kaStringRef.h>

#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

const char* const kWrongValue = "Type has wrong value!";

bool isPointerOrText(const kaLuaGlue::Type& type)
{
    return type._numStars > 0 || type._type == kaLuaGlue::kString || type._type == kaLuaGlue::kObject ||
        type._type == kaLuaGlue::kFunction;
}

} // namespace

kaLuaGlue::Value::Value() : _type()
{
    _storage.ull = 0;
}

kaLuaGlue::Value::Value(const Type& type, lua_State* L, int index) : _type(type)
{
    _storage.ull = 0;
    if (index < 0) index = lua_gettop(L) + index + 1;
    int luaType = lua_type(L, index);
    if (luaType < 0 || !(_type._luaTypes & (1u << luaType))) {
        kaLuaState::reportError("%s", kWrongValue);
        return;
    }
    int valueIndex = index;
    bool pushedElement = false;
    if (luaType == LUA_TTABLE) {
        if (void* peer = kaLuaGlue::isPeer(L, index)) {
            if (_type._acceptsPeer) _storage.pointer = peer;
            else kaLuaState::reportError("%s", kWrongValue);
            return;
        }
        if (!_type._acceptsTable) {
            kaLuaState::reportError("%s", kWrongValue);
            return;
        }
        lua_rawgeti(L, index, 1);
        if (lua_type(L, -1) == LUA_TNIL) {
            lua_settop(L, -2);
            if (isPointerOrText(_type)) lua_pushnil(L);
            else lua_pushnumber(L, 0);
            lua_rawseti(L, index, 1);
            lua_rawgeti(L, index, 1);
        }
        valueIndex = lua_gettop(L);
        pushedElement = true;
        luaType = lua_type(L, valueIndex);
        if (luaType == LUA_TTABLE) {
            void* peer = kaLuaGlue::isPeer(L, valueIndex);
            if (peer && _type._acceptsPeer) _storage.pointer = peer;
            else kaLuaState::reportError("%s", kWrongValue);
            lua_settop(L, -2);
            return;
        }
        if (!(_type._luaTypes & (1u << luaType)) && luaType != LUA_TNIL) {
            kaLuaState::reportError("%s", kWrongValue);
            lua_settop(L, -2);
            return;
        }
        _type._fromTable = 1;
    }

    switch (luaType) {
    case LUA_TUSERDATA:
        _storage.pointer = lua_touserdata(L, valueIndex);
        break;
    case LUA_TNIL:
        break;
    case LUA_TNUMBER: {
        if (!(_type.isNumber() || (_type._type == kEnum && _type._numStars == 0))) {
            kaLuaState::reportError("%s", kWrongValue);
            break;
        }
        setNumber(lua_tonumber(L, valueIndex));
        break;
    }
    case LUA_TSTRING:
        if (_type._type == kString && _type._numStars == 0) {
            _storage.text = lua_tostring(L, valueIndex);
        } else if (_type._type == kFunction && _type._numStars == 1) {
            const char* name = lua_tostring(L, valueIndex);
            Method* callback =
                kaLuaGlue::_GlobalClass ? Method::findMethod(kaLuaGlue::_GlobalClass, name, true) : nullptr;
            if (callback) _storage.function = callback->_func;
            else kaLuaState::reportError("Could not find callback with name %s\n", name);
        } else {
            kaLuaState::reportError("%s", kWrongValue);
        }
        break;
    default:
        kaLuaState::reportError("%s", kWrongValue);
        break;
    }
    if (pushedElement) lua_settop(L, -2);
}

void kaLuaGlue::Value::check(bool ok) const
{
    KA_CHECK_IN("common/kaLuaGlue", ok);
}

#define KA_LUA_VALUE_ACCESSOR(CType, member, condition) \
    kaLuaGlue::Value::operator CType&() \
    { \
        check(condition); \
        return _storage.member; \
    }

KA_LUA_VALUE_ACCESSOR(char, c, _type._type == kChar && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(unsigned char, uc, _type._type == kUnsignedChar && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(short, s, _type._type == kShort && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(unsigned short, us, _type._type == kUnsignedShort && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(int, i, (_type._type == kInt || _type._type == kEnum) && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(unsigned int, ui, _type._type == kUnsignedInt && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(long long, ll, _type._type == kLong && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(unsigned long long, ull, _type._type == kUnsignedLong && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(bool, b, _type._type == kBool && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(float, f, _type._type == kFloat && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(double, d, _type._type == kDouble && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(const char*, text, _type._type == kString && _type._numStars == 0)
KA_LUA_VALUE_ACCESSOR(void*, pointer, _type._type == kObject || _type._type == kVoid || _type._type == kFunction)

#define KA_LUA_POINTER_ACCESSOR(CType, typeEnum) \
    kaLuaGlue::Value::operator CType*&() \
    { \
        check(_type._type == (typeEnum) && _type._numStars == 1); \
        return reinterpret_cast<CType*&>(_storage.pointer); \
    }

KA_LUA_POINTER_ACCESSOR(char, kString)
KA_LUA_POINTER_ACCESSOR(unsigned char, kUnsignedChar)
KA_LUA_POINTER_ACCESSOR(short, kShort)
KA_LUA_POINTER_ACCESSOR(unsigned short, kUnsignedShort)
KA_LUA_POINTER_ACCESSOR(unsigned int, kUnsignedInt)
KA_LUA_POINTER_ACCESSOR(long long, kLong)
KA_LUA_POINTER_ACCESSOR(unsigned long long, kUnsignedLong)
KA_LUA_POINTER_ACCESSOR(bool, kBool)
KA_LUA_POINTER_ACCESSOR(float, kFloat)
KA_LUA_POINTER_ACCESSOR(double, kDouble)

kaLuaGlue::Value::operator int*&()
{
    check((_type._type == kInt || _type._type == kEnum) && _type._numStars == 1);
    return reinterpret_cast<int*&>(_storage.pointer);
}

void kaLuaGlue::Value::setNumber(double d)
{
    switch (_type._type) {
    case kChar:
        _storage.c = static_cast<char>(truncateToInt32(d));
        break;
    case kUnsignedChar:
        _storage.uc = static_cast<unsigned char>(truncateToInt32(d));
        break;
    case kShort:
        _storage.s = static_cast<short>(truncateToInt32(d));
        break;
    case kUnsignedShort:
        _storage.us = static_cast<unsigned short>(truncateToInt32(d));
        break;
    case kInt:
    case kEnum:
        _storage.i = truncateToInt32(d);
        break;
    case kUnsignedInt:
        _storage.ui = static_cast<unsigned int>(truncateToInt64(d));
        break;
    case kLong:
        _storage.ll = truncateToInt64(d);
        break;
    case kUnsignedLong:
        _storage.ull = static_cast<unsigned long long>(truncateToInt64(d));
        break;
    case kBool:
        _storage.b = d != 0;
        break;
    case kFloat:
        _storage.f = static_cast<float>(d);
        break;
    case kDouble:
        _storage.d = d;
        break;
    default:
        break;
    }
}

void kaLuaGlue::Value::setTableRef(lua_State* L, int index) const
{
    if (index < 0) index = lua_gettop(L) + index + 1;
    if (_type._numStars == 1 || _type._type == kObject) {
        _type.pushUserTag(L, _storage.pointer, Type::kKeepOwner);
    } else {
        switch (_type._type) {
        case kChar:
            lua_pushnumber(L, _storage.c);
            break;
        case kUnsignedChar:
            lua_pushnumber(L, _storage.uc);
            break;
        case kShort:
            lua_pushnumber(L, _storage.s);
            break;
        case kUnsignedShort:
            lua_pushnumber(L, _storage.us);
            break;
        case kInt:
        case kEnum:
            lua_pushnumber(L, _storage.i);
            break;
        case kUnsignedInt:
            lua_pushnumber(L, _storage.ui);
            break;
        case kLong:
            lua_pushnumber(L, static_cast<double>(_storage.ll));
            break;
        case kUnsignedLong:
            lua_pushnumber(L, static_cast<double>(_storage.ull));
            break;
        case kBool:
            lua_pushnumber(L, _storage.b ? 1 : 0);
            break;
        case kFloat:
            lua_pushnumber(L, _storage.f);
            break;
        case kDouble:
            lua_pushnumber(L, _storage.d);
            break;
        case kString:
            lua_pushstring(L, _storage.text);
            break;
        default:
            lua_pushnil(L);
            break;
        }
    }
    lua_rawseti(L, index, 1);
}

namespace {

void reportUnsupportedField(kaMetaField* field, kaObject* object)
{
    kaLuaState::reportError("Unsupported field \"%s\" on class \"%s\"", field->getFieldName(),
                            object && object->getMeta() ? object->getMeta()->getName() : "");
}

} // namespace

bool kaLuaGlue::Value::toLua(lua_State* L, kaMetaField* field, kaObject* object)
{
    const Type type = Type::getMetaFieldType(field);
    if (type._type == kNone) {
        reportUnsupportedField(field, object);
        return false;
    }
    if (type._type == kObject || type._numStars == 1) {
        void* pointer = nullptr;
        if (field->getValueKind() == kaValueKind::ObjectRef)
            pointer = static_cast<kaObjectRefMetaField*>(field)->get(object);
        else if (field->getValueKind() == kaValueKind::MemoryRef)
            pointer = static_cast<kaMemoryRefMetaField*>(field)->get(object);
        else pointer = const_cast<void*>(field->getReadableMemory(object));
        type.pushUserTag(L, pointer, Type::kKeepOwner);
        return true;
    }
    switch (type._type) {
    case kChar:
        type.toLua(L, static_cast<kaCharMetaField*>(field)->get(object));
        break;
    case kUnsignedChar:
        type.toLua(L, static_cast<kaUnsignedCharMetaField*>(field)->get(object));
        break;
    case kShort:
        type.toLua(L, static_cast<kaShortMetaField*>(field)->get(object));
        break;
    case kUnsignedShort:
        type.toLua(L, static_cast<kaUnsignedShortMetaField*>(field)->get(object));
        break;
    case kInt:
        type.toLua(L, static_cast<kaIntMetaField*>(field)->get(object));
        break;
    case kUnsignedInt:
        type.toLua(L, static_cast<kaUnsignedIntMetaField*>(field)->get(object));
        break;
    case kLong:
        type.toLua(L, static_cast<long long>(static_cast<kaLongMetaField*>(field)->get(object)));
        break;
    case kUnsignedLong:
        type.toLua(L, static_cast<unsigned long long>(static_cast<kaUnsignedLongMetaField*>(field)->get(object)));
        break;
    case kEnum:
        type.toLua(L, static_cast<kaEnumMetaField*>(field)->get(object));
        break;
    case kFloat:
        type.toLua(L, static_cast<kaFloatMetaField*>(field)->get(object));
        break;
    case kDouble:
        type.toLua(L, static_cast<kaDoubleMetaField*>(field)->get(object));
        break;
    case kBool:
        type.toLua(L, static_cast<kaBoolMetaField*>(field)->get(object));
        break;
    case kString:
        type.toLua(L, static_cast<kaStringMetaField*>(field)->get(object));
        break;
    default:
        reportUnsupportedField(field, object);
        return false;
    }
    return true;
}

bool kaLuaGlue::Value::fromLua(lua_State* L, kaMetaField* field, kaObject* object, int index)
{
    const Type type = Type::getMetaFieldType(field);
    if (type._type == kNone) {
        reportUnsupportedField(field, object);
        return false;
    }
    // An object held inside its owner cannot be replaced by a reference to another one.
    if (type._type == kObject && type._numStars == 0) {
        reportUnsupportedField(field, object);
        return false;
    }
    Value value(type, L, index);
    if (type._numStars == 1) {
        if (field->getValueKind() == kaValueKind::ObjectRef)
            static_cast<kaObjectRefMetaField*>(field)->set(object, static_cast<kaObject*>(value._storage.pointer));
        else if (field->getValueKind() == kaValueKind::MemoryRef)
            static_cast<kaMemoryRefMetaField*>(field)->set(object, value._storage.pointer);
        else reportUnsupportedField(field, object);
        return true;
    }
    switch (type._type) {
    case kChar:
        static_cast<kaCharMetaField*>(field)->set(object, value._storage.c);
        break;
    case kUnsignedChar:
        static_cast<kaUnsignedCharMetaField*>(field)->set(object, value._storage.uc);
        break;
    case kShort:
        static_cast<kaShortMetaField*>(field)->set(object, value._storage.s);
        break;
    case kUnsignedShort:
        static_cast<kaUnsignedShortMetaField*>(field)->set(object, value._storage.us);
        break;
    case kInt:
        static_cast<kaIntMetaField*>(field)->set(object, value._storage.i);
        break;
    case kUnsignedInt:
        static_cast<kaUnsignedIntMetaField*>(field)->set(object, value._storage.ui);
        break;
    case kLong:
        static_cast<kaLongMetaField*>(field)->set(object, static_cast<std::int32_t>(value._storage.ll));
        break;
    case kUnsignedLong:
        static_cast<kaUnsignedLongMetaField*>(field)->set(object, static_cast<std::uint32_t>(value._storage.ull));
        break;
    case kEnum:
        static_cast<kaEnumMetaField*>(field)->set(object, value._storage.i);
        break;
    case kFloat:
        static_cast<kaFloatMetaField*>(field)->set(object, value._storage.f);
        break;
    case kDouble:
        static_cast<kaDoubleMetaField*>(field)->set(object, value._storage.d);
        break;
    case kBool:
        static_cast<kaBoolMetaField*>(field)->set(object, value._storage.b);
        break;
    case kString:
        static_cast<kaStringMetaField*>(field)->set(object, value._storage.text);
        break;
    default:
        reportUnsupportedField(field, object);
        return false;
    }
    return true;
}

void kaLuaGlue::setMetaField(lua_State* L, kaMetaField* field, kaObject* object, const char* name, int index)
{
    if (!field) {
        kaLuaState::reportError("Cannot find field \"%s\" on class \"%s\"", name,
                                object && object->getMeta() ? object->getMeta()->getName() : "");
        return;
    }
    Value::fromLua(L, field, object, index);
}

} // namespace Lua
} // namespace Vesk
