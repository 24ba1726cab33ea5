#ifndef KALUA_KALUANUMBERARRAY_H
#define KALUA_KALUANUMBERARRAY_H

// NumberArray<T>: the class of script values that are runs of numbers of type T ("kaIntArray" ...).
// Calling the class value with a count n creates a Lua-owned block of n elements (1 without a
// count); indexing reads and writes element i (from 0) as a Lua number. An index outside a block
// that the script made is refused with a report; blocks from the engine carry no count, so only
// negative indices are refused there. A parameter or result declared as a single pointer to a
// number type converts through the array class of that type.

#include <kaLua/kaLuaGlue.h>

namespace Vesk {
namespace Lua {

template <class T>
class NumberArray : public kaLuaGlue::Class {
public:
    explicit NumberArray(const char* name)
        : kaLuaGlue::Class(name, nullptr, &collect, nullptr, &getElement, &setElement, &create)
    {}

    static int create(lua_State* L);
    static int collect(lua_State* L);
    static int getElement(lua_State* L);
    static int setElement(lua_State* L);
};

extern template class TARROW_API NumberArray<char>;
extern template class TARROW_API NumberArray<unsigned char>;
extern template class TARROW_API NumberArray<short>;
extern template class TARROW_API NumberArray<unsigned short>;
extern template class TARROW_API NumberArray<int>;
extern template class TARROW_API NumberArray<unsigned int>;
extern template class TARROW_API NumberArray<long long>;
extern template class TARROW_API NumberArray<unsigned long long>;
extern template class TARROW_API NumberArray<bool>;
extern template class TARROW_API NumberArray<float>;
extern template class TARROW_API NumberArray<double>;

} // namespace Lua
} // namespace Vesk

#endif
