#ifndef TARROW_KALUAGLUEINTERNAL_H
#define TARROW_KALUAGLUEINTERNAL_H

// Helpers shared by the binding's sources.

#include <kaLua/kaLuaGlue.h>

#include <cmath>
#include <cstdint>

namespace Vesk {
namespace Lua {

const unsigned int kLuaTrackingTag = 0x10000;

// Truncation toward zero through a signed 32-bit or 64-bit integer; a value outside the range (or
// not a number) gives the lowest value of the range, as the processor's conversion does.
inline int32_t truncateToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
inline int64_t truncateToInt64(double value)
{
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// A Lua number stored into a native number: the integer types through a signed 32-bit integer (char,
// short and int, signed or not) or a signed 64-bit one (unsigned int, both 64-bit types), then narrowed;
// bool is whether the number is not 0; float is rounded to single precision.
template <class T>
inline T fromNumber(double value)
{
    return static_cast<T>(truncateToInt32(value));
}
template <>
inline unsigned int fromNumber<unsigned int>(double value)
{
    return static_cast<unsigned int>(truncateToInt64(value));
}
template <>
inline long long fromNumber<long long>(double value)
{
    return static_cast<long long>(truncateToInt64(value));
}
template <>
inline unsigned long long fromNumber<unsigned long long>(double value)
{
    return static_cast<unsigned long long>(truncateToInt64(value));
}
template <>
inline bool fromNumber<bool>(double value)
{
    return value != 0;
}
template <>
inline float fromNumber<float>(double value)
{
    return static_cast<float>(value);
}
template <>
inline double fromNumber<double>(double value)
{
    return value;
}

// A native number as a Lua number (bool as 0 or 1).
template <class T>
inline double toNumber(T value)
{
    return static_cast<double>(value);
}
template <>
inline double toNumber<bool>(bool value)
{
    return value ? 1.0 : 0.0;
}

// One scalar kind of native value (a number type, an enumeration or a text): how a Lua number is stored
// into a converted value, how a value is pushed, and how the reflected field of that kind is read into a
// value and written from one (kaLuaGlueValue.cpp).
struct ScalarKind {
    kaValueKind fieldKind;                                                // the reflected fields of the kind
    void (*store)(kaLuaGlue::Value::Storage& storage, double number);     // null for texts
    void (*push)(lua_State* L, const kaLuaGlue::Value::Storage& storage); // a null text pushes nil
    void (*read)(kaMetaField* field, const kaObject* object, kaLuaGlue::Value::Storage& storage);
    void (*write)(kaMetaField* field, kaObject* object, const kaLuaGlue::Value::Storage& storage);
};
// The kind of a TypeEnum value, null for the types that are not scalars (objects, functions, ...).
extern const ScalarKind* const kScalarKinds[kaLuaGlue::kTypeCount];
inline const ScalarKind* scalarKind(int type)
{
    return (type >= 0 && type < kaLuaGlue::kTypeCount) ? kScalarKinds[type] : nullptr;
}

// A pushed descriptor (class or method) for an upvalue or a field function: a userdata of tag 0.
inline void pushDescriptor(lua_State* L, void* descriptor)
{
    kalua_pushpointer(L, descriptor);
}

// Pushes the closure that scripts call for a method (kaLuaGlueFastPath.cpp).
void pushMethodClosure(lua_State* L, kaLuaGlue::Method* method);
// The "gettable" tag method of a reflected class's objects: kaObject_gettable behind the class's member
// cache (kaLuaGlueFastPath.cpp). cacheMember, on kaObject_gettable's stack (object, key, class, ...,
// member), records the member on top for the key when the object is of exactly the class: a method
// found in the class's method tables (no meta field having the name), or the meta field of that name
// (a pushed descriptor).
void pushMemberClosure(lua_State* L, kaLuaGlue::Class* cls);
void cacheMember(lua_State* L);

// Registry of the meta-field index (kaLuaGlueDescriptors.cpp).
void deleteMetaFieldEntries();
bool metaFieldIndexEmpty();

// Member read of a class value or plain object through the class chain; answers the result count
// (the stack holds the value at 1 and the key at 2). *method (when given) tells whether the result
// came from a method table.
int readClassMember(lua_State* L, kaLuaGlue::Class* cls, bool* method = nullptr);
// Index read and write through the class chain's operator[] methods.
int readIndexed(lua_State* L, kaLuaGlue::Class* cls, const char* className);
int writeIndexed(lua_State* L, kaLuaGlue::Class* cls, const char* className);

} // namespace Lua
} // namespace Vesk

#endif
