// Number arrays: creation by calling the class value, collection, and element reads and writes.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaNumberArray.h>
#include <kaLua/kaLuaState.h>

#include <cstring>
#include <unordered_map>

namespace Vesk {
namespace Lua {

namespace {

// Element counts of the blocks that scripts made (blocks from the engine carry none).
std::unordered_map<const void*, long long>& scriptBlocks()
{
    static std::unordered_map<const void*, long long> blocks;
    return blocks;
}

// The element address for a key, or null (with a report) when the access is refused.
template <class T>
T* elementAt(lua_State* L, kaLuaGlue::Class* cls)
{
    if (lua_type(L, 2) != LUA_TNUMBER) {
        kaLuaState::reportError("%s: Non-number array access", cls->_name);
        return nullptr;
    }
    const int tag = lua_tag(L, 1);
    if (tag != cls->_luaIsOwnerTag && tag != cls->_cxxIsOwnerTag) return nullptr;
    T* block = static_cast<T*>(lua_touserdata(L, 1));
    if (!block) return nullptr;
    const long long index = truncateToInt64(lua_tonumber(L, 2));
    long long count = -1;
    auto found = scriptBlocks().find(block);
    if (found != scriptBlocks().end()) count = found->second;
    if (index < 0 || (count >= 0 && index >= count)) {
        kaLuaState::reportError("%s: Array index %lld out of range", cls->_name, index);
        return nullptr;
    }
    return block + index;
}

// (block, tag) -> the block's userdata.
int pushBlock(lua_State* L)
{
    lua_pushusertag(L, lua_touserdata(L, 1), static_cast<int>(lua_tonumber(L, 2)));
    return 1;
}

} // namespace

template <class T>
int NumberArray<T>::create(lua_State* L)
{
    // (class value[, count], class)
    const int top = lua_gettop(L);
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(lua_touserdata(L, top));
    if (!cls) return 0;
    const double count = top >= 3 ? lua_tonumber(L, 2) : 1.0;
    const long long n = truncateToInt64(count);
    if (n < 1 || static_cast<unsigned long long>(n) > 0xFFFFFFFFull / sizeof(T)) {
        kaLuaState::reportError("%s: Cannot create an array of %g elements", cls->_name, count);
        return 0;
    }
    // The block comes from the state's own memory: an exhausted pool ends the run with the memory status. Its
    // userdata is made protected (the function pushed first), so that a failure gives the block back.
    lua_pushcfunction(L, &pushBlock);
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    void* block = kalua_newblock(L, bytes);
    if (!block) return 0;
    std::memset(block, 0, bytes);
    kalua_pushpointer(L, block);
    lua_pushnumber(L, cls->_luaIsOwnerTag);
    const int status = lua_call(L, 2, 1);
    if (status != 0) {
        kalua_freeblock(L, block);
        if (status == LUA_ERRMEM) kalua_memoryerror(L, "NumberArray::create");
        return 0;
    }
    scriptBlocks()[block] = n;
    return 1;
}

template <class T>
int NumberArray<T>::collect(lua_State* L)
{
    void* block = lua_touserdata(L, 1);
    auto found = scriptBlocks().find(block);
    if (found == scriptBlocks().end()) return 0;
    scriptBlocks().erase(found);
    kalua_freeblock(L, block);
    return 0;
}

template <class T>
int NumberArray<T>::getElement(lua_State* L)
{
    // (array, key, class)
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(lua_touserdata(L, 3));
    if (!cls) return 0;
    T* element = elementAt<T>(L, cls);
    if (!element) return 0;
    lua_pushnumber(L, toNumber<T>(*element));
    return 1;
}

template <class T>
int NumberArray<T>::setElement(lua_State* L)
{
    // (array, key, value, class)
    kaLuaGlue::Class* cls = static_cast<kaLuaGlue::Class*>(lua_touserdata(L, 4));
    if (!cls) return 0;
    if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) != LUA_TNUMBER) {
        kaLuaState::reportError("Value to set must be number");
        return 0;
    }
    T* element = elementAt<T>(L, cls);
    if (!element) return 0;
    *element = fromNumber<T>(lua_tonumber(L, 3));
    return 0;
}

template class NumberArray<char>;
template class NumberArray<unsigned char>;
template class NumberArray<short>;
template class NumberArray<unsigned short>;
template class NumberArray<int>;
template class NumberArray<unsigned int>;
template class NumberArray<long long>;
template class NumberArray<unsigned long long>;
template class NumberArray<bool>;
template class NumberArray<float>;
template class NumberArray<double>;

} // namespace Lua
} // namespace Vesk
