// Method calls: overload resolution, the receiver check, argument conversion and write-back, and the
// closures behind method tables, bound constructors and operators.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <new>

namespace Vesk {
namespace Lua {

namespace {

const int kMaxArguments = 64;

kaLuaGlue::Method* topMethod(lua_State* L)
{
    return static_cast<kaLuaGlue::Method*>(lua_touserdata(L, -1));
}

// A constructor or operator after its extra values are gone: (arguments..., method).
int dispatch(lua_State* L, kaLuaGlue::Method* method)
{
    // A method with overloads goes through resolution, which finds the overload that fits and
    // leaves its descriptor on top. A unique method with arguments goes through call for the
    // receiver check and argument conversion. A unique method without arguments runs its glue
    // function on the stack as it stands.
    if (!method->_unique) return kaLuaGlue::resolveMethod(L);
    if (method->_numArgs > 0) return method->call(L);
    return method->_func(L);
}

} // namespace

// Among the overloads that take exactly n arguments, an exact match (score 0) wins at once;
// otherwise the lowest total score wins. When no overload of this class fits, the search moves on
// to same-named methods of each parent class in turn. Constructors are never looked up in parents.
kaLuaGlue::Method* kaLuaGlue::Method::findMethod(Method* method, lua_State* L, int first, int last)
{
    // A negative last counts back from the top. For example, with top 5, last -2 becomes 4, and
    // first 2 then gives n = 3.
    if (last < 0) last = lua_gettop(L) + last + 1;
    const int n = last - first + 1;
    if (n < 0) return nullptr;
    Class* cls = method->_class;
    Method* candidates = method;
    while (candidates) {
        Method* best = nullptr;
        int bestScore = 999999;
        Method* m = candidates;
        // The loop follows the override ring that updateUniqueness builds back to its start. A
        // method outside any ring has a null _nextOverride, so it is the only candidate.
        do {
            if (static_cast<int>(m->_numArgs) == n) {
                int total = 0;
                bool fits = true;
                const Type* args = m->getArgs();
                for (int i = 0; i < n && fits; ++i) {
                    int score = 0;
                    fits = args[i].matchType(L, first + i, score);
                    total += score;
                }
                if (fits) {
                    if (total == 0) return m;
                    if (total < bestScore) {
                        best = m;
                        bestScore = total;
                    } else if (total == bestScore) {
                        kaLuaState::reportError("%s::%s - Overloads have similar conversions", cls->_name,
                                                method->_name);
                    }
                }
            }
            m = m->_nextOverride;
        } while (m && m != candidates);
        if (best) return best;
        if (method->isConstructor()) return nullptr;
        cls = cls->_parent;
        if (!cls) return nullptr;
        // Callbacks are excluded, so only callable methods of the parent are candidates.
        candidates = findClassMethod(cls, method->_name, false);
    }
    return nullptr;
}

int kaLuaGlue::Method::call(lua_State* L)
{
    const int top = lua_gettop(L);
    // The descriptor on top and the receiver are not arguments. For example, obj:f(1, 2) arrives
    // as (obj, 1, 2, method): top 4, supplied 2.
    const int supplied = top - 1 - (_hasSelf ? 1 : 0);
    if (supplied < static_cast<int>(_numArgs)) {
        kaLuaState::reportError("Not enough arguments supplied to method \"%s::%s()\"", _class->_name, _name);
        return 0;
    }
    if (_hasSelf) {
        int tag = 0;
        kalua_touserdatatag(L, 1, &tag);
        // A static method needs a class value whose class tag belongs to this class or one of its
        // descendants; a member method needs an instance tag of that tree.
        if (_returnType._isStatic) {
            if (!_class->isBaseOfClass(tag)) {
                kaLuaState::reportError("Must use 'Class:func()' syntax when invoking static method \"%s::%s()\"",
                                        _class->_name, _name);
                return 0;
            }
        } else {
            int distance = 0;
            if (!_class->isBaseOfInstance(tag, distance)) {
                kaLuaState::reportError("Must 'obj:func()' syntax when invoking member method \"%s::%s()\"",
                                        _class->_name, _name);
                return 0;
            }
        }
        // A peer table stands for its engine object (the object's userdata with the table's tag); a
        // table that is no peer has no object to call.
        if (!_returnType._isStatic && lua_type(L, 1) == LUA_TTABLE) {
            void* object = kaLuaGlue::isPeer(L, 1);
            if (!object) {
                kaLuaState::reportError("Must 'obj:func()' syntax when invoking member method \"%s::%s()\"",
                                        _class->_name, _name);
                return 0;
            }
            // The object's userdata goes to index 1 and shifts the table to index 2, which is then
            // removed, so the glue always sees userdata as the receiver.
            lua_pushusertag(L, object, tag);
            lua_insert(L, 1);
            lua_remove(L, 2);
        }
    }
    // Without arguments the glue reads the stack directly and gets no argument buffer.
    if (_numArgs == 0) return _func(L);

    const int first = _hasSelf ? 2 : 1;
    // The storage is raw, so each Value is built in place from its declared type and its stack
    // slot.
    alignas(Value) unsigned char storage[sizeof(Value) * kMaxArguments];
    Value* args = reinterpret_cast<Value*>(storage);
    const int count = static_cast<int>(_numArgs) < kMaxArguments ? static_cast<int>(_numArgs) : kMaxArguments;
    const Type* types = getArgs();
    for (int i = 0; i < count; ++i) new (&args[i]) Value(types[i], L, first + i);

    // Inserting the buffer below the descriptor gives the glue its layout: (receiver,
    // arguments..., buffer, method).
    kalua_pushpointer(L, args);
    lua_insert(L, -2);
    const int results = _func(L);
    // Arguments converted from tables are written back to those same tables once the call returns.
    if (_writesBack) {
        for (int i = 0; i < count; ++i)
            if (args[i]._type._fromTable) args[i].setTableRef(L, first + i);
    }
    return results;
}

int kaLuaGlue::resolveMethod(lua_State* L)
{
    Method* method = topMethod(L);
    if (!method) return 0;
    // Arguments start after the receiver, if there is one, and end just below the descriptor.
    Method* found = Method::findMethod(method, L, method->_hasSelf ? 2 : 1, -2);
    if (!found) {
        kaLuaState::reportError("Cannot find enum or function %s::%s with appropriate arguments.\nMake sure you use "
                                "the obj:foo() syntax for member functions!!!",
                                method->_class->_name, method->_name);
        return 0;
    }
    if (found != method) {
        // A different overload replaces the descriptor on top, so call and the glue read the
        // chosen method.
        lua_settop(L, -2);
        pushDescriptor(L, found);
    }
    return found->call(L);
}

int kaLuaGlue::uniqueMethod(lua_State* L)
{
    Method* method = topMethod(L);
    // Skips overload resolution; the closure is used for methods with a single signature.
    return method ? method->call(L) : 0;
}

int kaLuaGlue::non_kaObject_constructor(lua_State* L)
{
    Method* method = topMethod(L);
    if (!method) return 0;
    // Drops the value at index 1, which the constructor was invoked on, so that arguments start at
    // index 1.
    lua_remove(L, 1);
    return dispatch(L, method);
}

int kaLuaGlue::doOperator(lua_State* L)
{
    // (operand 1, operand 2, event name, method)
    Method* method = topMethod(L);
    if (!method) return 0;
    int distance = 0;
    // When the first operand is an instance of the class, only the event name is removed.
    // Otherwise the stack is cut to the two operands, they are swapped so that the class's operand
    // comes first, and the descriptor is pushed again.
    if (method->_class->isBaseOfInstance(lua_tag(L, 1), distance)) {
        lua_remove(L, 3);
    } else {
        lua_settop(L, 2);
        lua_insert(L, 1);
        pushDescriptor(L, method);
    }
    return dispatch(L, method);
}

int kaLuaGlue::unm(lua_State* L)
{
    // (operand, nil, "unm", method)
    Method* method = topMethod(L);
    if (!method) return 0;
    // Removing index 2 twice drops the nil and the event name, leaving (operand, method) for the
    // glue function.
    lua_remove(L, 2);
    lua_remove(L, 2);
    return method->_func(L);
}

} // namespace Lua
} // namespace Vesk
