#ifndef KALUA_KALUAGLUE_H
#define KALUA_KALUAGLUE_H

// kaLuaGlue: the binding of engine classes to scripts.
//
// Descriptors (allocated in the binding's arena pool, kept in the Hashed tables):
//   Class   one bound class: name, reflected meta object (null for a plain class), class tree,
//           the Lua tags of its class value and of its instances (owned by Lua or by the engine),
//           its method table and the functions of its generated glue; then its fields.
//   Method  one method (overloads of a class form a ring), its return and argument types.
//   Field   one declared field; Enum and Enum::Value the enumerations of a class.
//   Type    one native type of a field, argument or result, with the Lua types it accepts.
//   Value   one converted argument (Type plus 8 bytes of storage).
// Generated glue announces a class with a static Registrar; initialize() builds every class and
// lets it create its fields, methods and enumerations from compact tables of 32-bit words:
//   fields:  word 0 = name index << 14 | id (14 bits), word 1 = packed type;
//   methods: word 0 = slot (8 bits) | argument count << 8 (5 bits) | name index << 13 (17 bits) |
//            bit 30 function A (else B) | bit 31 virtual; word 1 = packed return type; one packed
//            type per argument;
//   enums:   word = count (14 bits) | name index << 14; then per value its name index and value.
//   packed type: bits 0-4 TypeEnum, 5-6 stars, 7 reference, 8 spare, 9 static, 10-31 name index.
// initializeLuaState() binds every class into a state (run by kaLuaState for each new state).
//
// Functions the binding calls with a Lua state take the stack as the 4.0-style interface gives it
// (kaLua40.h): arguments from index 1, then the closure's upvalue (the class or method descriptor).

#include <kaLua/TarrowApi.h>
#include <kaLua/kaLua40.h>
#include <kaLua/kaLuaHashed.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObject.h>

#include <cstddef>

namespace Vesk {

class kaMemoryPool;
class kaIntList;

namespace Lua {

struct kaLuaReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize();
};

class TARROW_API kaLuaGlue : public kaObject {
    KA_DECLARE_CLASS(kaLuaGlue, kaObject)

public:
    enum TypeEnum {
        kNone = 0,
        kChar = 1,
        kUnsignedChar = 2,
        kShort = 3,
        kUnsignedShort = 4,
        kInt = 5,
        kUnsignedInt = 6,
        kLong = 7,
        kUnsignedLong = 8,
        kBool = 9,
        kEnum = 10,
        kFloat = 11,
        kDouble = 12,
        kString = 13,
        kObject = 14,
        kVoid = 15,
        kConstructor = 16,
        kFunction = 17,
        kTypeCount = 18
    };
    // Descriptor flags of a Type.
    enum { kFlagReference = 1, kFlagSpare = 2, kFlagStatic = 4 };

    typedef int (*Function)(lua_State* L);

    class Type;
    class Value;
    class Class;
    class Method;
    class Field;
    class Enum;
    class Registrar;

    kaLuaGlue();
    void userInstantiate(bool full) override;
    void userRelease() override;

    // --- the process-wide part ---
    static void initialize();
    static void shutdown();
    static bool isInitialized() { return _MemPool != nullptr; }
    static unsigned long long getTotalAllocatedSize();
    // Binds tags, tag methods, the script functions and every class into a state.
    static void initializeLuaState(lua_State* L);
    static bool isObjectTag(int tag);
    // Allocation in the binding's pool.
    static void* allocate(size_t size);
    static void release(void* block);

    // --- reflected fields ---
    // Indexes every meta field of a reflected class (lookups find the newest entry).
    static void registerMeta(kaMetaObject* meta);
    // The meta field of that name in the index of the meta object, or null.
    static kaMetaField* findMetaField(const kaMetaObject* meta, const char* name);
    // Writes the value at the stack index into the field (reports a missing field with its name).
    static void setMetaField(lua_State* L, kaMetaField* field, kaObject* object, const char* name, int index);

    // --- tag methods and script functions ---
    static int getglobal(lua_State* L);
    static int setglobal(lua_State* L);
    static int kaObject_gettable(lua_State* L);
    static int kaObject_settable(lua_State* L);
    static int kaObject_gc(lua_State* L);
    static int kaObject_constructor(lua_State* L);
    static int non_kaObject_gettable(lua_State* L);
    static int non_kaObject_settable(lua_State* L);
    static int non_kaObject_constructor(lua_State* L);
    static int resolveMethod(lua_State* L);
    static int uniqueMethod(lua_State* L);
    static int doOperator(lua_State* L);
    static int unm(lua_State* L);
    static int newPeer(lua_State* L);
    static int cast(lua_State* L);
    static int getClassTags(lua_State* L);

    // --- peers (for generated glue) ---
    // The native object of the peer table at index, or null.
    static void* isPeer(lua_State* L, int index);
    // Makes the peer table of a new native object (left on the stack; *ref receives a weak
    // reference to it) and answers 1.
    static int initPeer(lua_State* L, Class* cls, void* object, int* ref);
    static int peer_gettable(lua_State* L);
    static int peer_settable(lua_State* L);
    // Pushes the peer table of ref and its value for the method's name; true when that is a Lua
    // function (the script overrides the method), or (with a report) when the method is abstract.
    static bool peerHasMethod(lua_State* L, Method* method, int ref, bool abstract);

    // --- process-wide statics ---
    static kaMemoryPool* _MemPool;
    static int _UnknownObjTag;
    static int _MetaTag;
    static int _NotFoundTag;
    static kaIntList* _ObjectTags;
    static Class* _NumberArrays[kTypeCount];
    static Class* _GlobalClass;
};

// One native type.
class TARROW_API kaLuaGlue::Type {
public:
    enum Owner { kLuaOwner = 0, kCxxOwner = 1, kKeepOwner = 2 };

    Type();
    Type(unsigned int packed, const char* const* strings);
    Type(TypeEnum type, int stars, int flags, const char* name);

    bool isNumber() const;
    kaMetaObject* getMeta() const { return _type == kObject ? static_cast<kaMetaObject*>(_meta) : nullptr; }
    const char* getEnumName() const { return _type == kEnum ? static_cast<const char*>(_meta) : nullptr; }

    // Does the Lua value fit, and at what inheritance distance (score).
    bool matchType(lua_State* L, int index, int& score) const;
    bool checkTagType(int tag, void* pointer, int& score) const;
    void pushUserTag(lua_State* L, void* pointer, Owner owner) const;

    void toLua(lua_State* L, char value) const;
    void toLua(lua_State* L, unsigned char value) const;
    void toLua(lua_State* L, short value) const;
    void toLua(lua_State* L, unsigned short value) const;
    void toLua(lua_State* L, int value) const;
    void toLua(lua_State* L, unsigned int value) const;
    void toLua(lua_State* L, long long value) const;
    void toLua(lua_State* L, unsigned long long value) const;
    void toLua(lua_State* L, bool value) const;
    void toLua(lua_State* L, float value) const;
    void toLua(lua_State* L, double value) const;
    void toLua(lua_State* L, const char* value) const;
    void toLua(lua_State* L, void* object, Owner owner = kKeepOwner) const;

    // The type of a reflected meta field (kNone, with a report, for an unsupported one).
    static Type getMetaFieldType(const kaMetaField* field);

    signed char _type;
    unsigned int _numStars : 2;
    unsigned int _isReference : 1;
    unsigned int _spareFlag : 1;
    unsigned int _isStatic : 1;
    unsigned int _acceptsTable : 1;
    unsigned int _acceptsPeer : 1;
    unsigned int _fromTable : 1;
    unsigned short _luaTypes;
    void* _meta;   // kObject: the kaMetaObject; kEnum: the enumeration's name
    Class* _class; // kObject: the bound class; a pointer to numbers: the number-array class

private:
    void build(TypeEnum type, int stars, int flags, const char* name);
    void derive();
};

// One converted value. A Lua value that does not fit the type (a Lua type it does not accept, an object or a
// peer of another class, an array of another number type, a number for a text ...) is reported ("Type has
// wrong value!") and converts to zero.
class TARROW_API kaLuaGlue::Value {
public:
    Value();
    Value(const Type& type, lua_State* L, int index);
    // A value of the type holding zero.
    explicit Value(const Type& type) : _type(type) { _storage.ull = 0; }

    operator char&();
    operator unsigned char&();
    operator short&();
    operator unsigned short&();
    operator int&();
    operator unsigned int&();
    operator long long&();
    operator unsigned long long&();
    operator bool&();
    operator float&();
    operator double&();
    operator const char*&();
    operator char*&();
    operator unsigned char*&();
    operator short*&();
    operator unsigned short*&();
    operator int*&();
    operator unsigned int*&();
    operator long long*&();
    operator unsigned long long*&();
    operator bool*&();
    operator float*&();
    operator double*&();
    operator void*&();

    // Stores a number converted to the value's (number or enumeration) type.
    void setNumber(double number);
    // Writes the value back as element 1 of the table at the stack index.
    void setTableRef(lua_State* L, int index) const;

    // Reads (pushes) and writes a reflected field; false (with a report) for an unsupported one, and for a
    // value that does not fit the field (the field then keeps its value).
    static bool toLua(lua_State* L, kaMetaField* field, kaObject* object);
    static bool fromLua(lua_State* L, kaMetaField* field, kaObject* object, int index);

    Type _type;
    union Storage {
        char c;
        unsigned char uc;
        short s;
        unsigned short us;
        int i;
        unsigned int ui;
        long long ll;
        unsigned long long ull;
        bool b;
        float f;
        double d;
        const char* text;
        void* pointer;
        Function function;
    } _storage;

private:
    void check(bool ok) const;
    // Converts the Lua value at the index into this value; false (with a report, the value left zero) when
    // it does not fit the type.
    bool convert(lua_State* L, int index);
    bool fitsClass(int tag, void* pointer) const;
    bool takePeer(lua_State* L, int index, void* peer);
    static bool refuse();
};

// One bound class. Allocate with new (fieldCount) Class(...) to give it room for its fields.
// The tables of the descriptors live in the library (their statics are exported).
extern template class TARROW_API Hashed<kaLuaGlue::Class, 7>;

class TARROW_API kaLuaGlue::Class : public Hashed<kaLuaGlue::Class, 7> {
public:
    Class(const char* name, const char* parentName, Function gcFunc, Function peerFunc, Function getFieldFunc,
          Function setFieldFunc, Function callFunc);
    virtual ~Class();
    virtual void registerFields();
    virtual void registerMethods();

    // Storage in the binding's pool with room for fieldCount fields; null when exhausted.
    static void* operator new(size_t size, size_t fieldCount) noexcept;
    static void operator delete(void* block);

    Field* getFields() const { return _fields; }
    int getFieldRoom() const { return _fieldRoom; }
    bool is_kaObject() const { return _meta != nullptr; }
    void setParent(Class* parent);
    // 0 for this class, 1 when this class is other's parent, ...; -1 when it is no ancestor of other.
    int getInheritanceDepth(const Class* other) const;
    bool isBaseOfInstance(int tag, int& distance) const;
    bool isBaseOfClass(int tag) const;

    static Class* findClass(const char* name);
    static Class* findClass(const char* prefix, int length);
    static Class* findClass(int tag);
    static Class* findClass(const kaMetaObject* meta);
    // The class whose class value carries the tag, or null.
    static Class* findClassOfClassTag(int tag);
    static void deleteClasses();

    void registerWithLua(lua_State* L);

    const char* _name;
    kaMetaObject* _meta;
    Class* _parent;
    Class* _firstChild;
    Class* _prevSibling;
    Class* _nextSibling;
    const char* _parentName;
    int _luaIsOwnerTag;
    int _cxxIsOwnerTag;
    int _classTag;
    int _methodTableRef;
    // Reflected classes: the table of names found to be methods of the class's own objects.
    int _memberCacheRef;
    Method* _indexGetter;
    Method* _indexSetter;
    Function _gcFunc;
    Function _setFieldFunc;
    Function _getFieldFunc;
    Function _callFunc;
    Function _peerFunc;
    Class* _alternate;
    Field* _fields;
    int _fieldRoom;

    // Classes waiting for a parent that has not been constructed yet.
    static int MissingParent;
    // The tag of a class not bound to a state yet.
    static const int kNoTag = -9999;

private:
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;
};

// One method (allocated by create with room for its argument types).
// The tables of the descriptors live in the library (their statics are exported).
extern template class TARROW_API Hashed<kaLuaGlue::Method, 8>;

class TARROW_API kaLuaGlue::Method : public Hashed<kaLuaGlue::Method, 8> {
public:
    Method(Function func, int index, const char* name, const Type& returnType, Class* cls, bool isVirtual, int numArgs);
    // A method in the binding's pool with room for its argument types (left default).
    static Method* create(Function func, int index, const char* name, const Type& returnType, Class* cls,
                          bool isVirtual, int numArgs);

    Type* getArgs() { return reinterpret_cast<Type*>(this + 1); }
    const Type* getArgs() const { return reinterpret_cast<const Type*>(this + 1); }
    bool isConstructor() const { return _returnType._type == kConstructor; }
    bool isCallback() const { return _index < 0; }

    // The first method of that name and kind in the class or its ancestors.
    static Method* findMethod(const Class* cls, const char* name, bool callback);
    // The same in the class alone.
    static Method* findClassMethod(const Class* cls, const char* name, bool callback);
    // Overload resolution over the stack values first..last (last < 0 counts from the top).
    static Method* findMethod(Method* method, lua_State* L, int first, int last);
    static void createMethods(Class* cls, Function functionA, Function functionB, const char* const* strings, int count,
                              const unsigned int* words, Method** slots = nullptr);
    static void deleteMethods();
    static void updateUniqueness();
    static void registerWithLua(lua_State* L);

    // Converts the arguments, checks the receiver and calls; answers the number of results.
    int call(lua_State* L);

    const char* _name;
    Type _returnType;
    Class* _class;
    Function _func;
    Method* _nextOverride;
    short _index;
    unsigned int _numArgs : 12;
    unsigned int _hasSelf : 1;
    unsigned int _unique : 1;
    unsigned int _writesBack : 1;
    unsigned int _virtual : 1;
    // Unique member method whose arguments are all plain numbers or strings: calls that pass
    // exactly such values skip overload resolution (the others take the general path).
    unsigned int _plainCall : 1;
};

// The tables of the descriptors live in the library (their statics are exported).
extern template class TARROW_API Hashed<kaLuaGlue::Field, 8>;

class TARROW_API kaLuaGlue::Field : public Hashed<kaLuaGlue::Field, 8> {
public:
    Field(const char* name, const Type& type, int id, Class* cls);

    static Field* findField(const Class* cls, const char* name);
    static Field* findClassField(const Class* cls, const char* name);
    static void createFields(Class* cls, const char* const* strings, int count, const unsigned int* words);
    static void deleteFields();

    Type _type;
    const char* _name;
    Class* _class;
    unsigned int _id : 14;
};

// The tables of the descriptors live in the library (their statics are exported).
extern template class TARROW_API Hashed<kaLuaGlue::Enum, 4>;

class TARROW_API kaLuaGlue::Enum : public Hashed<kaLuaGlue::Enum, 4> {
public:
    class Value;

    Enum(const char* name, int count, Class* cls);
    static Enum* create(const char* name, int count, Class* cls);

    Value* getValues() { return reinterpret_cast<Value*>(this + 1); }
    static Enum* findEnum(const char* name, const Class* cls);
    static void createEnums(Class* cls, const char* const* strings, int count, const unsigned int* words);
    static void deleteEnums();

    const char* _name;
    int _count;
    Class* _class;
};

extern template class TARROW_API Hashed<kaLuaGlue::Enum::Value, 8>;

class TARROW_API kaLuaGlue::Enum::Value : public Hashed<kaLuaGlue::Enum::Value, 8> {
public:
    Value(Enum* owner, const char* name, int value);
    // The first value of that name whose enumeration belongs to the class or one of its ancestors.
    static Value* findValue(const char* name, const Class* cls);
    static void deleteValues();

    Enum* _enum;
    const char* _name;
    int _value;
};

// One generated class, announced by a static object of its library.
class TARROW_API kaLuaGlue::Registrar {
public:
    enum Pass { kPass0 = 0, kPass1 = 1 };
    typedef Class* (*InitFunc)();

    Registrar(InitFunc initFunc, Pass pass);

    Pass _pass;
    InitFunc _initFunc;
    Class* _lwrapper;
    Registrar* _next;
    Registrar* _prev;

    static Registrar* _First;
};

} // namespace Lua
} // namespace Vesk

#endif
