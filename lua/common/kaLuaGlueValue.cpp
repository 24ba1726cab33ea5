// Converted values: Lua values into native ones, write-back into tables, and reading and writing the
// fields of reflected objects through their meta fields.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <basken/kaStringRef.h>

#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

// Converts Lua stack values into native values for calls, writes them back into one-element
// reference tables, and moves values between Lua and the fields of reflected objects. A Value
// pairs a Type with a storage union: convert fills the union from the stack, the typed conversion
// operators hand out references into it after checking the declared type, and setTableRef writes
// the possibly changed value back into slot 1. Scalar kinds, looked up by TypeEnum, carry the
// per-type steps for storing a number, pushing it and reading or writing a field, so stack
// conversion and field access share them.
const char* const kWrongValue = "Type has wrong value!";

// Chooses the placeholder written into an empty reference table: nil for pointers, text, objects
// and functions, 0 for numbers.
bool isPointerOrText(const kaLuaGlue::Type& type)
{
    return type._numStars > 0 || type._type == kaLuaGlue::kString || type._type == kaLuaGlue::kObject ||
        type._type == kaLuaGlue::kFunction;
}

using Storage = kaLuaGlue::Value::Storage;

// A number kind: T is the value's member, FieldValue what its reflected field stores.
template <class T, T Storage::*member, class MetaField, class FieldValue = T>
struct NumberKind {
    static void store(Storage& storage, double number) { storage.*member = fromNumber<T>(number); }
    static void push(lua_State* L, const Storage& storage) { lua_pushnumber(L, toNumber<T>(storage.*member)); }
    // The field value is cast to the member's type on read, and the member to FieldValue on write;
    // for the long kinds that cast narrows the 64-bit member to the field's 32 bits.
    static void read(kaMetaField* field, const kaObject* object, Storage& storage)
    {
        storage.*member = static_cast<T>(static_cast<MetaField*>(field)->get(object));
    }
    static void write(kaMetaField* field, kaObject* object, const Storage& storage)
    {
        static_cast<MetaField*>(field)->set(object, static_cast<FieldValue>(storage.*member));
    }
};

template <class Kind>
constexpr ScalarKind numberKind(kaValueKind fieldKind)
{
    return {fieldKind, &Kind::store, &Kind::push, &Kind::read, &Kind::write};
}

void pushText(lua_State* L, const Storage& storage)
{
    lua_pushstring(L, storage.text);
}
void readText(kaMetaField* field, const kaObject* object, Storage& storage)
{
    storage.text = static_cast<kaStringMetaField*>(field)->get(object);
}
void writeText(kaMetaField* field, kaObject* object, const Storage& storage)
{
    static_cast<kaStringMetaField*>(field)->set(object, storage.text);
}

using K = kaLuaGlue;
const ScalarKind kCharKind = numberKind<NumberKind<char, &Storage::c, kaCharMetaField>>(kaValueKind::Char);
const ScalarKind kUnsignedCharKind =
    numberKind<NumberKind<unsigned char, &Storage::uc, kaUnsignedCharMetaField>>(kaValueKind::UnsignedChar);
const ScalarKind kShortKind = numberKind<NumberKind<short, &Storage::s, kaShortMetaField>>(kaValueKind::Short);
const ScalarKind kUnsignedShortKind =
    numberKind<NumberKind<unsigned short, &Storage::us, kaUnsignedShortMetaField>>(kaValueKind::UnsignedShort);
const ScalarKind kIntKind = numberKind<NumberKind<int, &Storage::i, kaIntMetaField>>(kaValueKind::Int);
const ScalarKind kUnsignedIntKind =
    numberKind<NumberKind<unsigned int, &Storage::ui, kaUnsignedIntMetaField>>(kaValueKind::UnsignedInt);
// The reflected long fields hold 32 bits.
const ScalarKind kLongKind =
    numberKind<NumberKind<long long, &Storage::ll, kaLongMetaField, std::int32_t>>(kaValueKind::Long);
const ScalarKind kUnsignedLongKind =
    numberKind<NumberKind<unsigned long long, &Storage::ull, kaUnsignedLongMetaField, std::uint32_t>>(
        kaValueKind::UnsignedLong);
const ScalarKind kBoolKind = numberKind<NumberKind<bool, &Storage::b, kaBoolMetaField>>(kaValueKind::Bool);
const ScalarKind kEnumKind = numberKind<NumberKind<int, &Storage::i, kaEnumMetaField>>(kaValueKind::Enum);
const ScalarKind kFloatKind = numberKind<NumberKind<float, &Storage::f, kaFloatMetaField>>(kaValueKind::Float);
const ScalarKind kDoubleKind = numberKind<NumberKind<double, &Storage::d, kaDoubleMetaField>>(kaValueKind::Double);
// Text has no store step: convert assigns strings to the text member directly, so setNumber does
// nothing for a string type.
const ScalarKind kTextKind = {kaValueKind::String, nullptr, &pushText, &readText, &writeText};

} // namespace

// Indexed by TypeEnum.
const ScalarKind* const kScalarKinds[K::kTypeCount] = {nullptr,
                                                       &kCharKind,
                                                       &kUnsignedCharKind,
                                                       &kShortKind,
                                                       &kUnsignedShortKind,
                                                       &kIntKind,
                                                       &kUnsignedIntKind,
                                                       &kLongKind,
                                                       &kUnsignedLongKind,
                                                       &kBoolKind,
                                                       &kEnumKind,
                                                       &kFloatKind,
                                                       &kDoubleKind,
                                                       &kTextKind,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr};

kaLuaGlue::Value::Value() : _type()
{
    _storage.ull = 0;
}

// Converts at once; on failure the error is already reported and the storage stays zero, since no
// failing path writes it.
kaLuaGlue::Value::Value(const Type& type, lua_State* L, int index) : _type(type)
{
    _storage.ull = 0;
    convert(L, index);
}

// Reports and returns false, so a failing path can end with return refuse().
bool kaLuaGlue::Value::refuse()
{
    kaLuaState::reportError("%s", kWrongValue);
    return false;
}

// An object of another class (or an array of another number type) does not fit: native code would take it for
// one of its declared class.
bool kaLuaGlue::Value::fitsClass(int tag, void* pointer) const
{
    // Enumerations skip the class test; every other type needs checkTagType to accept the tag and
    // pointer.
    int score = 0;
    return _type._type == kEnum || _type.checkTagType(tag, pointer, score);
}

// A peer (at the index) gives its engine object, when the type takes peers of its class.
bool kaLuaGlue::Value::takePeer(lua_State* L, int index, void* peer)
{
    if (!_type._acceptsPeer || !fitsClass(lua_tag(L, index), peer)) return refuse();
    _storage.pointer = peer;
    return true;
}

bool kaLuaGlue::Value::convert(lua_State* L, int index)
{
    // Made absolute because the pushes below would shift a negative index.
    if (index < 0) index = lua_gettop(L) + index + 1;
    int luaType = lua_type(L, index);
    if (luaType < 0 || !(_type._luaTypes & (1u << luaType))) return refuse();
    int valueIndex = index;
    bool pushedElement = false;
    if (luaType == LUA_TTABLE) {
        if (void* peer = kaLuaGlue::isPeer(L, index)) return takePeer(L, index, peer);
        if (!_type._acceptsTable) return refuse();
        lua_rawgeti(L, index, 1);
        // An empty slot first gets a placeholder, so the reference has a value to write back, and
        // is then read again to leave the element on top. Worked case: int& given {} writes 0 into
        // slot 1, reads 0 back, and stores 0 in the int member.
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
        // A table inside the slot is accepted only as a peer; the element is popped on every
        // outcome.
        if (luaType == LUA_TTABLE) {
            void* peer = kaLuaGlue::isPeer(L, valueIndex);
            const bool taken = peer ? takePeer(L, valueIndex, peer) : refuse();
            lua_settop(L, -2);
            return taken;
        }
        if (!(_type._luaTypes & (1u << luaType)) && luaType != LUA_TNIL) {
            lua_settop(L, -2);
            return refuse();
        }
        // Marks the value as read from a table, so setTableRef can later write it back into slot
        // 1.
        _type._fromTable = 1;
    }

    bool converted = true;
    switch (luaType) {
    case LUA_TUSERDATA: {
        void* pointer = lua_touserdata(L, valueIndex);
        if (!fitsClass(lua_tag(L, valueIndex), pointer)) converted = refuse();
        else _storage.pointer = pointer;
        break;
    }
    // Nil leaves the zeroed storage, giving a null pointer or null text.
    case LUA_TNIL:
        break;
    case LUA_TNUMBER: {
        // Numbers go only to plain number types or a by-value enumeration, and pass through the
        // type's scalar kind, which converts the double to the member's type.
        if (!(_type.isNumber() || (_type._type == kEnum && _type._numStars == 0))) {
            converted = refuse();
            break;
        }
        setNumber(lua_tonumber(L, valueIndex));
        break;
    }
    case LUA_TSTRING:
        if (_type._type == kString && _type._numStars == 0) {
            // The text points at the Lua string; it is not copied.
            _storage.text = lua_tostring(L, valueIndex);
        } else if (_type._type == kFunction && _type._numStars == 1) {
            const char* name = lua_tostring(L, valueIndex);
            // A string for a function pointer is looked up by name among the global class's
            // methods; a failed lookup reports its own message instead of the generic one.
            Method* callback =
                kaLuaGlue::_GlobalClass ? Method::findMethod(kaLuaGlue::_GlobalClass, name, true) : nullptr;
            if (callback) {
                _storage.function = callback->_func;
            } else {
                kaLuaState::reportError("Could not find callback with name %s\n", name);
                converted = false;
            }
        } else {
            converted = refuse();
        }
        break;
    default:
        converted = refuse();
        break;
    }
    // Pops the element pushed from the table, leaving the stack as on entry.
    if (pushedElement) lua_settop(L, -2);
    return converted;
}

void kaLuaGlue::Value::check(bool ok) const
{
    KA_CHECK_IN("common/kaLuaGlue", ok);
}

// Each accessor returns a reference into the storage after asserting the declared type, so a
// native call can write through it and setTableRef pushes the new value; the int form also serves
// enumerations.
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
    // Pointer accessors reinterpret the single stored pointer; char* belongs to a one-star
    // kString, and int* to int or enumeration arrays.
    check((_type._type == kInt || _type._type == kEnum) && _type._numStars == 1);
    return reinterpret_cast<int*&>(_storage.pointer);
}

void kaLuaGlue::Value::setNumber(double d)
{
    const ScalarKind* kind = scalarKind(_type._type);
    // Types without a scalar kind, or without a store step, ignore the number.
    if (kind && kind->store) kind->store(_storage, d);
}

void kaLuaGlue::Value::setTableRef(lua_State* L, int index) const
{
    if (index < 0) index = lua_gettop(L) + index + 1;
    // Pointers and objects are pushed keeping their current ownership, scalars through their kind,
    // anything else as nil; the result always lands in slot 1.
    if (_type._numStars == 1 || _type._type == kObject) {
        _type.pushUserTag(L, _storage.pointer, Type::kKeepOwner);
    } else if (const ScalarKind* kind = scalarKind(_type._type)) {
        kind->push(L, _storage);
    } else {
        lua_pushnil(L);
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
    // Objects and pointers go out as userdata: the referenced pointer for object and memory
    // references, otherwise the address of the object embedded in the owner's memory.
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
    const ScalarKind* kind = scalarKind(type._type);
    if (!kind) {
        reportUnsupportedField(field, object);
        return false;
    }
    Storage storage;
    storage.ull = 0;
    kind->read(field, object, storage);
    kind->push(L, storage);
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
    // A value that cannot be converted leaves the field as it was.
    Value value(type);
    if (!value.convert(L, index)) return false;
    // A block the script owns (a number array it made, a plain object it owns) goes when the script lets go of
    // it, and with its state: an engine object cannot keep it in a memory field.
    if (field->getValueKind() == kaValueKind::MemoryRef && type._class && !type._class->is_kaObject() &&
        lua_type(L, index) == LUA_TUSERDATA && lua_tag(L, index) == type._class->_luaIsOwnerTag)
        return refuse();
    // Pointer fields take the converted pointer, null for nil; a pointer field of any other kind
    // is reported but still returns true.
    if (type._numStars == 1) {
        if (field->getValueKind() == kaValueKind::ObjectRef)
            static_cast<kaObjectRefMetaField*>(field)->set(object, static_cast<kaObject*>(value._storage.pointer));
        else if (field->getValueKind() == kaValueKind::MemoryRef)
            static_cast<kaMemoryRefMetaField*>(field)->set(object, value._storage.pointer);
        else reportUnsupportedField(field, object);
        return true;
    }
    const ScalarKind* kind = scalarKind(type._type);
    if (!kind) {
        reportUnsupportedField(field, object);
        return false;
    }
    // Scalars write through their kind, which casts to the field's own value type.
    kind->write(field, object, value._storage);
    return true;
}

void kaLuaGlue::setMetaField(lua_State* L, kaMetaField* field, kaObject* object, const char* name, int index)
{
    if (!field) {
        kaLuaState::reportError("Cannot find field \"%s\" on class \"%s\"", name,
                                object && object->getMeta() ? object->getMeta()->getName() : "");
        return;
    }
    // The result of fromLua is not passed on; its failures are reported inside it.
    Value::fromLua(L, field, object, index);
}

} // namespace Lua
} // namespace Vesk
