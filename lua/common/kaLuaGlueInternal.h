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

// A pushed descriptor (class or method) for an upvalue or a field function: a userdata of tag 0.
inline void pushDescriptor(lua_State* L, void* descriptor)
{
    kalua_pushpointer(L, descriptor);
}

// Pushes the closure that scripts call for a method (kaLuaGlueFastPath.cpp).
void pushMethodClosure(lua_State* L, kaLuaGlue::Method* method);
// The "gettable" tag method of a reflected class's objects: kaObject_gettable behind the class's member
// cache (kaLuaGlueFastPath.cpp). cacheMember, on kaObject_gettable's stack (object, key, class, ...,
// method), records a method found in the class's method tables (no meta field having the name) for
// the key when the object is of exactly the class.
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
