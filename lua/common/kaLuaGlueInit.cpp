// Initialization of the binding (once per process) and its registration with every Lua state.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaNumberArray.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaDataList.h>
#include <basken/kaMemoryPool.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Lua {

KA_REFLECT_CLASS(kaLuaReflection, kaLuaGlue, KA_CONCRETE) {}

// Non-null exactly while the binding is initialized: initialize returns early when it is set, and
// shutdown clears it just before releasing the pool.
kaMemoryPool* kaLuaGlue::_MemPool = nullptr;
// The three shared tags stay kNoTag until the first Lua state is initialized, which adopts its own
// tag numbers; every later state must create the same numbers.
int kaLuaGlue::_UnknownObjTag = kaLuaGlue::Class::kNoTag;
int kaLuaGlue::_MetaTag = kaLuaGlue::Class::kNoTag;
int kaLuaGlue::_NotFoundTag = kaLuaGlue::Class::kNoTag;
// Sorted, duplicate-free tags of reflected kaObject classes, added as each class registers with a
// Lua state.
kaIntList* kaLuaGlue::_ObjectTags = nullptr;
// Indexed by type; kEnum shares the int array's class rather than getting its own.
kaLuaGlue::Class* kaLuaGlue::_NumberArrays[kaLuaGlue::kTypeCount] = {};
kaLuaGlue::Class* kaLuaGlue::_GlobalClass = nullptr;

namespace {

const char* const kGlueSource = "common/kaLuaGlue";

// Operator methods and their events.
const char* const kOperatorEvents[] = {"add", "sub", "mul", "div", "pow", "unm", "lt", "ctor"};
struct OperatorName {
    const char* method;
    int event;
};
const OperatorName kOperators[] = {{"operator+", 0}, {"operator-", 1}, {"operator*", 2},
                                   {"operator/", 3}, {"operator^", 4}, {"operator<", 6}};

// A given descriptor becomes the closure's single upvalue, which the handler finds after its own
// arguments; with no descriptor the closure has no upvalue.
void setTagMethod(lua_State* L, int tag, const char* event, lua_CFunction function, void* descriptor)
{
    if (descriptor) {
        pushDescriptor(L, descriptor);
        lua_pushcclosure(L, function, 1);
    } else {
        lua_pushcclosure(L, function, 0);
    }
    lua_settagmethod(L, tag, event);
}

// Sets the global raw; the value is on top and is popped.
void setGlobalRaw(lua_State* L, const char* name)
{
    lua_getglobals(L);
    lua_pushstring(L, name);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_settop(L, -3);
}

// Recurses over every descendant, so objects of derived classes also get the operator; the second
// tag is set only when the owner tags differ, since reflected kaObject classes share one.
void setOperatorOnTree(lua_State* L, kaLuaGlue::Class* cls, const char* event, kaLuaGlue::Method* method)
{
    setTagMethod(L, cls->_luaIsOwnerTag, event, &kaLuaGlue::doOperator, method);
    if (cls->_cxxIsOwnerTag != cls->_luaIsOwnerTag)
        setTagMethod(L, cls->_cxxIsOwnerTag, event, &kaLuaGlue::doOperator, method);
    for (kaLuaGlue::Class* child = cls->_firstChild; child; child = child->_nextSibling)
        setOperatorOnTree(L, child, event, method);
}

} // namespace

void kaLuaReflection::initialize()
{
    _tarrow_Init();
}

kaLuaGlue::kaLuaGlue() {}

// Instantiating the object sets up the process-wide binding, and releasing it tears it down.
void kaLuaGlue::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    initialize();
}

void kaLuaGlue::userRelease()
{
    shutdown();
    kaObject::userRelease();
}

void kaLuaGlue::initialize()
{
    if (_MemPool) {
        kaReportWarning("kaLuaGlue already initialized!");
        return;
    }
    kaArenaMemoryPool* pool = kaArenaMemoryPool::instantiateFromPoolTracked(nullptr, kLuaTrackingTag, nullptr, nullptr,
                                                                            kGlueSource, __LINE__);
    // If the pool cannot be made, nothing is set, so _MemPool stays null and a later call tries
    // again.
    if (!pool) return;
    pool->activate();
    _MemPool = pool;

    _NumberArrays[kChar] = new (0) NumberArray<char>("kaCharArray");
    _NumberArrays[kUnsignedChar] = new (0) NumberArray<unsigned char>("kaUnsignedCharArray");
    _NumberArrays[kShort] = new (0) NumberArray<short>("kaShortArray");
    _NumberArrays[kUnsignedShort] = new (0) NumberArray<unsigned short>("kaUnsignedShortArray");
    _NumberArrays[kInt] = new (0) NumberArray<int>("kaIntArray");
    _NumberArrays[kUnsignedInt] = new (0) NumberArray<unsigned int>("kaUnsignedIntArray");
    _NumberArrays[kLong] = new (0) NumberArray<long long>("kaLongArray");
    _NumberArrays[kUnsignedLong] = new (0) NumberArray<unsigned long long>("kaUnsignedLongArray");
    _NumberArrays[kBool] = new (0) NumberArray<bool>("kaBoolArray");
    _NumberArrays[kFloat] = new (0) NumberArray<float>("kaFloatArray");
    _NumberArrays[kDouble] = new (0) NumberArray<double>("kaDoubleArray");
    _NumberArrays[kEnum] = _NumberArrays[kInt];

    // Kept from an earlier run if still present; it is allocated from the new pool otherwise.
    if (!_ObjectTags)
        _ObjectTags =
            kaIntList::instantiateFromPoolTracked(_MemPool, kLuaTrackingTag, nullptr, nullptr, kGlueSource, __LINE__);

    // Every pass-0 init function runs before any pass-1 one; within a pass, registrars run in list
    // order. A registrar without an init function is skipped.
    for (int pass = Registrar::kPass0; pass <= Registrar::kPass1; ++pass) {
        for (Registrar* r = Registrar::_First; r; r = r->_next) {
            if (r->_pass != pass || !r->_initFunc) continue;
            r->_lwrapper = r->_initFunc();
            if (!r->_lwrapper) kaReportError("Lua glue registrar of pass %d made no class", pass);
        }
    }
    // Fields and methods are registered only after every init function of both passes has run.
    for (Registrar* r = Registrar::_First; r; r = r->_next) {
        if (!r->_lwrapper) continue;
        r->_lwrapper->registerFields();
        r->_lwrapper->registerMethods();
    }
    // The registrar list is consumed here, so a later initialize walks no registrars.
    Registrar::_First = nullptr;
    Method::updateUniqueness();
}

// Descriptors are deleted in dependency order (enum values before enums, classes last), and tags
// return to kNoTag so the next first state adopts fresh numbers; this cleanup runs even when the
// binding is not initialized, before the warning.
void kaLuaGlue::shutdown()
{
    Enum::Value::deleteValues();
    Enum::deleteEnums();
    Field::deleteFields();
    Method::deleteMethods();
    Class::deleteClasses();
    if (_ObjectTags) {
        _ObjectTags->release();
        _ObjectTags = nullptr;
    }
    deleteMetaFieldEntries();
    KA_CHECK_IN("common/kaLuaGlue", metaFieldIndexEmpty());
    for (Class*& cls : _NumberArrays) cls = nullptr;
    _GlobalClass = nullptr;
    Class::MissingParent = 0;
    _UnknownObjTag = _MetaTag = _NotFoundTag = Class::kNoTag;
    if (!_MemPool) {
        kaReportWarning("Attempting to shutdown kaLuaGlue which is not initialized!");
        return;
    }
    kaMemoryPool* pool = _MemPool;
    _MemPool = nullptr;
    pool->release();
}

unsigned long long kaLuaGlue::getTotalAllocatedSize()
{
    // Reports 0 when no pool exists.
    return _MemPool ? static_cast<unsigned long long>(_MemPool->getBytesInUse()) : 0;
}

void kaLuaGlue::initializeLuaState(lua_State* L)
{
    // The tags are static and shared by all states, so each state must create these three first
    // and in this order to get matching numbers.
    const int unknownTag = lua_newtag(L);
    const int metaTag = lua_newtag(L);
    const int notFoundTag = lua_newtag(L);
    if (_UnknownObjTag == Class::kNoTag) {
        _UnknownObjTag = unknownTag;
        _MetaTag = metaTag;
        _NotFoundTag = notFoundTag;
    } else {
        KA_CHECK_IN("common/kaLuaGlue", unknownTag == _UnknownObjTag);
        KA_CHECK_IN("common/kaLuaGlue", metaTag == _MetaTag);
        KA_CHECK_IN("common/kaLuaGlue", notFoundTag == _NotFoundTag);
    }

    // Tag methods on nil route reads and writes of undefined globals through getglobal and
    // setglobal.
    setTagMethod(L, LUA_TNIL, "getglobal", &getglobal, nullptr);
    setTagMethod(L, LUA_TNIL, "setglobal", &setglobal, nullptr);
    setTagMethod(L, _UnknownObjTag, "gettable", &kaObject_gettable, nullptr);
    setTagMethod(L, _UnknownObjTag, "settable", &kaObject_settable, nullptr);
    setTagMethod(L, _UnknownObjTag, "gc", &kaObject_gc, nullptr);
    // Calling a meta-object value constructs an object of that type.
    setTagMethod(L, _MetaTag, "function", &kaObject_constructor, nullptr);

    lua_pushcclosure(L, &newPeer, 0);
    setGlobalRaw(L, "new");
    lua_pushcclosure(L, &cast, 0);
    setGlobalRaw(L, "cast");
    lua_pushcclosure(L, &getClassTags, 0);
    setGlobalRaw(L, "getClassTags");

    // Classes register first because method registration reads each class's tags and method table
    // reference.
    for (Class::Iterator it; it.current(); it.advance()) it.current()->registerWithLua(L);
    Method::registerWithLua(L);
    lua_dostring(L, "collectgarbage()");
}

// A class value is userdata pointing at this descriptor under its own class tag, stored as a
// global under the class name.
void kaLuaGlue::Class::registerWithLua(lua_State* L)
{
    const int top = lua_gettop(L);
    _classTag = lua_newtag(L);
    lua_pushusertag(L, this, _classTag);
    setGlobalRaw(L, _name);
    // For class "Foo" this defines "FooPeer", the name newPeer looks up before "Foo".
    if (_peerFunc) {
        char name[512];
        std::snprintf(name, sizeof(name), "%sPeer", _name);
        lua_pushcclosure(L, _peerFunc, 0);
        setGlobalRaw(L, name);
    }
    // A class with its own call handler gets generated field handlers on both owner tags and
    // returns before any method table is created.
    if (_callFunc) {
        setTagMethod(L, _classTag, "function", _callFunc, this);
        _luaIsOwnerTag = lua_newtag(L);
        if (_gcFunc) setTagMethod(L, _luaIsOwnerTag, "gc", _gcFunc, nullptr);
        _cxxIsOwnerTag = lua_newtag(L);
        const int ownerTags[] = {_luaIsOwnerTag, _cxxIsOwnerTag};
        for (int tag : ownerTags) {
            if (_setFieldFunc) setTagMethod(L, tag, "settable", _setFieldFunc, this);
            if (_getFieldFunc) setTagMethod(L, tag, "gettable", _getFieldFunc, this);
        }
        lua_settop(L, top);
        return;
    }
    if (_meta) {
        if (_gcFunc)
            kaReportWarning("Object of type %s already has a garbage collection function.\n             Check that "
                            "the Lua glue for this object has been correctly generated.",
                            _meta->getName());
        // Both owner tags are the same tag, so the code that installs operators sets each one only
        // once for these classes.
        const int tag = lua_newtag(L);
        _luaIsOwnerTag = tag;
        _cxxIsOwnerTag = tag;
        if (kaLuaGlue::_ObjectTags) kaLuaGlue::_ObjectTags->sortedAddUnique(tag);
        setTagMethod(L, tag, "gc", &kaObject_gc, this);
        setTagMethod(L, tag, "settable", &kaObject_settable, this);
        lua_newtable(L);
        // lua_ref pops the empty table and keeps it as the member cache.
        _memberCacheRef = lua_ref(L, 1);
        pushMemberClosure(L, this);
        // The closure from pushMemberClosure is on top and is installed directly as "gettable".
        lua_settagmethod(L, tag, "gettable");
        setTagMethod(L, _classTag, "function", &kaObject_constructor, this);
    } else {
        _luaIsOwnerTag = lua_newtag(L);
        _cxxIsOwnerTag = lua_newtag(L);
        // Only the Lua-owned tag gets a gc handler, so collecting userdata under the C++-owned tag
        // calls none.
        if (_gcFunc) setTagMethod(L, _luaIsOwnerTag, "gc", _gcFunc, this);
        const int ownerTags[] = {_luaIsOwnerTag, _cxxIsOwnerTag};
        for (int tag : ownerTags) {
            setTagMethod(L, tag, "settable", &non_kaObject_settable, this);
            setTagMethod(L, tag, "gettable", &non_kaObject_gettable, this);
        }
    }
    // The method table carries the class tag and is reached by reference; the class value's reads
    // and writes go through the handlers set below.
    lua_newtable(L);
    lua_settag(L, _classTag);
    _methodTableRef = lua_ref(L, 1);
    setTagMethod(L, _classTag, "settable", &non_kaObject_settable, this);
    setTagMethod(L, _classTag, "gettable", &non_kaObject_gettable, this);
    lua_settop(L, top);
}

void kaLuaGlue::Method::registerWithLua(lua_State* L)
{
    const int top = lua_gettop(L);
    for (Iterator it; it.current(); it.advance()) {
        Method* m = it.current();
        // Checked before the callback skip, so callbacks get the write-back flag as well.
        for (unsigned int i = 0; i < m->_numArgs; ++i)
            if (m->getArgs()[i]._acceptsTable) m->_writesBack = 1;
        if (m->isCallback()) continue;
        Class* cls = m->_class;
        // A method named like its class is a constructor; it replaces the "function" handler the
        // class installed on its class tag.
        if (std::strcmp(m->_name, cls->_name) == 0) {
            setTagMethod(L, cls->_classTag, "function", &non_kaObject_constructor, m);
            continue;
        }
        bool isOperator = false;
        for (const OperatorName& op : kOperators) {
            if (std::strcmp(m->_name, op.method) != 0) continue;
            isOperator = true;
            // operator- with no arguments is unary minus, set only on the class's own tags; binary
            // operators go to the class and all its descendants.
            if (op.event == 1 && m->_numArgs == 0) {
                setTagMethod(L, cls->_luaIsOwnerTag, kOperatorEvents[5], &unm, m);
                if (cls->_cxxIsOwnerTag != cls->_luaIsOwnerTag)
                    setTagMethod(L, cls->_cxxIsOwnerTag, kOperatorEvents[5], &unm, m);
            } else {
                setOperatorOnTree(L, cls, kOperatorEvents[op.event], m);
            }
            break;
        }
        if (isOperator) continue;
        // A by-reference operator[] serves as the setter and, when no getter is known yet, as the
        // getter; a by-value one always becomes the getter, so it wins whichever order the two
        // come in.
        if (std::strcmp(m->_name, "operator[]") == 0) {
            if (m->_returnType._isReference) {
                cls->_indexSetter = m;
                if (!cls->_indexGetter) cls->_indexGetter = m;
            } else {
                cls->_indexGetter = m;
            }
            continue;
        }
        const char* name = m->_name;
        // Example: operator== is exposed as "equals" unless the class already has an "equals"
        // method, in which case it keeps the operator name.
        if (std::strcmp(name, "operator==") == 0 && !findMethod(cls, "equals", false)) name = "equals";
        else if (std::strcmp(name, "operator!=") == 0 && !findMethod(cls, "notequals", false)) name = "notequals";
        else if (std::strcmp(name, "operator=") == 0 && !findMethod(cls, "copy", false)) name = "copy";
        // Classes without a method table, such as those with their own call handler, get no entry.
        if (cls->_methodTableRef == LUA_NOREF || !lua_getref(L, cls->_methodTableRef)) {
            lua_settop(L, top);
            continue;
        }
        lua_pushstring(L, name);
        pushMethodClosure(L, m);
        // Stored raw, bypassing the tag methods of the tagged method table.
        lua_rawset(L, -3);
        lua_settop(L, top);
    }
}

} // namespace Lua
} // namespace Vesk
