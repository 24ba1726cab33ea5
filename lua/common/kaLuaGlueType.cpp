// Native types: construction, the fit tests of overload resolution, pushing objects and values.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <basken/kaDataList.h>

#include <cstring>

namespace Vesk {
namespace Lua {

namespace {

// Describes native parameter and return types for the binding, tests how well a Lua stack value
// fits one during overload resolution, and pushes native values and objects onto the Lua stack. A
// type is built from a packed word plus a string table, or from its parts. build resolves the
// binding class or reflected meta; derive then computes the table, peer and Lua-type masks that
// matchType and value conversion read. Each constant below is the bit for one lua_type result, so
// the Lua types a type accepts form one short mask.
const unsigned short kBitUserdata = 1u << LUA_TUSERDATA;
const unsigned short kBitNil = 1u << LUA_TNIL;
const unsigned short kBitNumber = 1u << LUA_TNUMBER;
const unsigned short kBitString = 1u << LUA_TSTRING;
const unsigned short kBitTable = 1u << LUA_TTABLE;
const unsigned short kBitFunction = 1u << LUA_TFUNCTION;

bool isNumberEnum(int type)
{
    return (type >= kaLuaGlue::kChar && type <= kaLuaGlue::kBool) || type == kaLuaGlue::kFloat ||
        type == kaLuaGlue::kDouble;
}

} // namespace

kaLuaGlue::Type::Type()
    : _type(kNone), _numStars(0), _isReference(0), _spareFlag(0), _isStatic(0), _acceptsTable(0), _acceptsPeer(0),
      _fromTable(0), _luaTypes(0), _meta(nullptr), _class(nullptr)
{}

// Packed layout: bits 0-4 hold the type, bits 5-6 the star count, bits 7-9 the flags, and the bits
// from 10 up an index into strings, read only for objects and enumerations. For example 0x4A3
// decodes as type 3, one star, flags 1 and string index 1.
kaLuaGlue::Type::Type(unsigned int packed, const char* const* strings) : Type()
{
    const TypeEnum type = static_cast<TypeEnum>(packed & 0x1Fu);
    const char* name = nullptr;
    if ((type == kObject || type == kEnum) && strings) name = strings[packed >> 10];
    build(type, static_cast<int>((packed >> 5) & 3u), static_cast<int>((packed >> 7) & 7u), name);
}

kaLuaGlue::Type::Type(TypeEnum type, int stars, int flags, const char* name) : Type()
{
    build(type, stars, flags, name);
}

void kaLuaGlue::Type::build(TypeEnum type, int stars, int flags, const char* name)
{
    _type = static_cast<signed char>(type);
    _numStars = static_cast<unsigned int>(stars) & 3u;
    _isReference = (flags & kFlagReference) ? 1 : 0;
    _spareFlag = (flags & kFlagSpare) ? 1 : 0;
    _isStatic = (flags & kFlagStatic) ? 1 : 0;
    _fromTable = 0;
    _meta = nullptr;
    _class = nullptr;
    // Two or more stars is reported and left without class or meta; derive then gives it an empty
    // mask, since it handles only zero or one star.
    if (stars >= 2) {
        kaReportError("Do not yet support types with **");
    } else if (type == kObject) {
        // Resolved by binding class first; when no class has the name, the reflected meta type of
        // that name is used, so a type can have a meta without a class.
        _class = Class::findClass(name);
        _meta = _class ? _class->_meta : nullptr;
        if (!_meta && name) _meta = kaMetaObject::findType(name);
    } else if (stars == 1 && (isNumberEnum(type) || type == kEnum)) {
        _class = kaLuaGlue::_NumberArrays[type];
    } else if (type == kEnum) {
        _meta = const_cast<char*>(name);
    }
    derive();
}

void kaLuaGlue::Type::derive()
{
    // A reference may arrive as a one-element table whose slot 1 carries the value in and out,
    // except an object reference, which must be the userdata itself; only object pointers accept a
    // peer table standing for its engine object.
    _acceptsTable = (_isReference && !(_numStars == 0 && _type == kObject)) ? 1 : 0;
    _acceptsPeer = (_numStars == 1 && _type == kObject) ? 1 : 0;
    unsigned short types = 0;
    if (_numStars == 1) {
        types = _type == kFunction ? (kBitNil | kBitString) : (kBitUserdata | kBitNil);
    } else if (_numStars == 0) {
        switch (_type) {
        case kObject:
            types = kBitUserdata;
            break;
        case kEnum:
            types = kBitNumber | kBitString;
            break;
        case kString:
            types = kBitNil | kBitString;
            break;
        case kFunction:
            types = kBitFunction;
            break;
        case kNone:
        case kVoid:
        case kConstructor:
            types = 0;
            break;
        default:
            types = isNumberEnum(_type) ? kBitNumber : 0;
            break;
        }
    }
    // References never take nil. Worked case: int& starts with the number bit, keeps it, and gains
    // the table bit from _acceptsTable, so it accepts 5 or {5}.
    if (_isReference) types &= static_cast<unsigned short>(~kBitNil);
    if (_acceptsTable || _acceptsPeer) types |= kBitTable;
    _luaTypes = types;
}

bool kaLuaGlue::Type::isNumber() const
{
    return _numStars == 0 && isNumberEnum(_type);
}

// The score counts inheritance steps between the value's class and the declared one, 0 for an
// exact match. With a meta, the pointer must be a tagged reflected object, and the score is the
// number of parent links walked from its actual meta. With a binding class, the class or its
// alternate decides from the tag. A type with neither accepts anything at score 0.
bool kaLuaGlue::Type::checkTagType(int tag, void* pointer, int& score) const
{
    if (kaMetaObject* meta = getMeta()) {
        if (!kaLuaGlue::isObjectTag(tag) || !pointer) return false;
        score = 0;
        for (const kaMetaObject* m = static_cast<kaObject*>(pointer)->getMeta(); m; m = m->getParent(), ++score)
            if (m == meta) return true;
        return false;
    }
    if (_class) {
        score = 0;
        if (_class->isBaseOfInstance(tag, score)) return true;
        if (_class->_alternate) {
            score = 0;
            if (_class->_alternate->isBaseOfInstance(tag, score)) return true;
        }
        return false;
    }
    score = 0;
    return true;
}

bool kaLuaGlue::Type::matchType(lua_State* L, int index, int& score) const
{
    score = 0;
    const int type = lua_type(L, index);
    if (type < 0 || !(_luaTypes & (1u << type))) return false;
    if (type == LUA_TTABLE) {
        // A peer stands for its engine object, which must be of the class (the table carries its tag).
        if (void* peer = kaLuaGlue::isPeer(L, index))
            return _acceptsPeer && checkTagType(lua_tag(L, index), peer, score);
        if (!_acceptsTable) return false;
        // Only slot 1 is examined, and an empty slot fits because conversion fills it; the element
        // is popped before returning, leaving the stack as it was.
        lua_rawgeti(L, index, 1);
        const int elementType = lua_type(L, -1);
        bool fits = true;
        if (elementType != LUA_TNIL) {
            if (!(_luaTypes & (1u << elementType))) fits = false;
            else if (elementType == LUA_TUSERDATA && _type != kEnum)
                fits = checkTagType(lua_tag(L, -1), lua_touserdata(L, -1), score);
            else if (elementType == LUA_TTABLE) {
                void* peer = kaLuaGlue::isPeer(L, -1);
                fits = peer && checkTagType(lua_tag(L, -1), peer, score);
            }
        }
        lua_settop(L, -2);
        return fits;
    }
    if (type == LUA_TUSERDATA && _type != kEnum)
        return checkTagType(lua_tag(L, index), lua_touserdata(L, index), score);
    return true;
}

void kaLuaGlue::Type::pushUserTag(lua_State* L, void* pointer, Owner owner) const
{
    if (!pointer) {
        lua_pushnil(L);
        return;
    }
    kaMetaObject* meta = getMeta();
    if (_class) {
        Class* cls = _class;
        if (meta) {
            if (Class* own = Class::findClass(static_cast<kaObject*>(pointer)->getMeta())) cls = own;
        }
        if (owner == kLuaOwner) {
            lua_pushusertag(L, pointer, cls->_luaIsOwnerTag);
        } else if (owner == kCxxOwner) {
            lua_pushusertag(L, pointer, cls->_cxxIsOwnerTag);
        } else {
            // The value is pushed with the tag it already has; unless that is the class's
            // Lua-owned tag it is retagged C++-owned, so keeping ownership never hands a C++
            // object to Lua.
            lua_pushusertag(L, pointer, LUA_ANYTAG);
            if (lua_tag(L, -1) != cls->_luaIsOwnerTag) lua_settag(L, cls->_cxxIsOwnerTag);
        }
    } else if (meta) {
        lua_pushusertag(L, pointer, kaLuaGlue::_UnknownObjTag);
    } else {
        lua_pushnil(L);
        return;
    }
    // A reflected object is marked and referenced the first time it reaches the script; later
    // pushes see the flag and add no reference.
    if (meta && kaLuaGlue::isObjectTag(lua_tag(L, -1))) {
        kaObject* object = static_cast<kaObject*>(pointer);
        if (!object->getScriptFlag()) {
            object->setScriptFlag(true);
            object->ref();
        }
    }
}

// Each overload pushes a value of its own declared type (int serves enumerations too).
#define KA_LUA_TO_LUA(CType, condition, push) \
    void kaLuaGlue::Type::toLua(lua_State* L, CType value) const \
    { \
        KA_CHECK_IN("common/kaLuaGlue", (condition)); \
        push; \
    }

// Every kind is pushed as a double, so the 64-bit kinds lose precision above 2^53; bool becomes 1
// or 0 and a null string becomes nil.
KA_LUA_TO_LUA(char, _type == kChar, lua_pushnumber(L, value))
KA_LUA_TO_LUA(unsigned char, _type == kUnsignedChar, lua_pushnumber(L, value))
KA_LUA_TO_LUA(short, _type == kShort, lua_pushnumber(L, value))
KA_LUA_TO_LUA(unsigned short, _type == kUnsignedShort, lua_pushnumber(L, value))
KA_LUA_TO_LUA(int, _type == kInt || _type == kEnum, lua_pushnumber(L, value))
KA_LUA_TO_LUA(unsigned int, _type == kUnsignedInt, lua_pushnumber(L, value))
KA_LUA_TO_LUA(long long, _type == kLong, lua_pushnumber(L, static_cast<double>(value)))
KA_LUA_TO_LUA(unsigned long long, _type == kUnsignedLong, lua_pushnumber(L, static_cast<double>(value)))
KA_LUA_TO_LUA(bool, _type == kBool, lua_pushnumber(L, value ? 1 : 0))
KA_LUA_TO_LUA(float, _type == kFloat, lua_pushnumber(L, value))
KA_LUA_TO_LUA(double, _type == kDouble, lua_pushnumber(L, value))
KA_LUA_TO_LUA(const char*, _type == kString, value ? lua_pushstring(L, value) : lua_pushnil(L))

void kaLuaGlue::Type::toLua(lua_State* L, void* object, Owner owner) const
{
    if (_numStars == 1 || _type == kObject) {
        pushUserTag(L, object, owner);
        return;
    }
    kaLuaState::reportError("Unexpected return type");
}

kaLuaGlue::Type kaLuaGlue::Type::getMetaFieldType(const kaMetaField* field)
{
    if (!field) return Type();
    const kaValueKind valueKind = field->getValueKind();
    for (int type = kNone; type < kTypeCount; ++type) {
        const ScalarKind* kind = scalarKind(type);
        if (kind && kind->fieldKind == valueKind) return Type(static_cast<TypeEnum>(type), 0, 0, nullptr);
    }
    switch (valueKind) {
    // A memory reference becomes a one-star pointer to its element's type, passing on an object
    // element's class or meta name so build resolves it again; unsupported elements stay kNone.
    case kaValueKind::MemoryRef: {
        const kaMetaField* element = static_cast<const kaMemoryRefMetaField*>(field)->getMemType();
        Type type = element ? getMetaFieldType(element) : Type();
        if (type._type == kNone) return type;
        const char* name = nullptr;
        if (type._type == kObject && type._class) name = type._class->_name;
        else if (type._type == kObject && type.getMeta()) name = type.getMeta()->getName();
        return Type(static_cast<TypeEnum>(type._type), 1, 0, name);
    }
    case kaValueKind::ObjectRef: {
        Type type(kObject, 1, 0, nullptr);
        kaMetaObject* target = static_cast<const kaObjectRefMetaField*>(field)->getMetaObject();
        type._meta = target;
        type._class = target ? Class::findClass(target->getName()) : nullptr;
        type.derive();
        return type;
    }
    default:
        break;
    }
    // An object held inside its owner: the binding class named by the field class's name before
    // "MetaField".
    const char* className = field->getMeta() ? field->getMeta()->getName() : "";
    // For example, a field class named FooMetaField looks up the binding class Foo from the name's
    // first three characters.
    const char* suffix = std::strstr(className, "MetaField");
    Class* cls = suffix ? Class::findClass(className, static_cast<int>(suffix - className)) : nullptr;
    if (!cls) {
        kaLuaState::reportError("Unsupported metafield type %s\n", className);
        return Type();
    }
    Type type(kObject, 0, kFlagReference, nullptr);
    type._class = cls;
    type._meta = nullptr;
    type.derive();
    return type;
}

// --- binding tags ---

bool kaLuaGlue::isObjectTag(int tag)
{
    // The unknown-object tag counts only once it has been assigned; any other tag is found by
    // binary search in the sorted tag list.
    if (tag == _UnknownObjTag && tag != Class::kNoTag) return true;
    return _ObjectTags && _ObjectTags->sortedFind(tag) >= 0;
}

} // namespace Lua
} // namespace Vesk
