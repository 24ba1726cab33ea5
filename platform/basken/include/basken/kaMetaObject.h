#ifndef BASKEN_KAMETAOBJECT_H
#define BASKEN_KAMETAOBJECT_H

// kaMetaObject: the registered description of one reflected class (name,
// parent, instance size, fields, proxies), and the registry of all classes.
//
// Registration (kaArkRegister, kaReflection.h) is lazy and runs once per class:
// the parent first, then the class's field initialiser (its own fields are
// appended after the inherited ones), then the proxies and class destructor,
// the dependency table and the user hook; afterwards every class-registration
// callback hears of the new class.
//
// Creation: createInstance(pool) makes an object of the class, or of its
// abstract proxy when it has one (an abstract class without proxy gives null),
// with one reference for the caller. Objects are written to object files under
// the name of the write proxy when one is set.

#include <basken/kaMetaField.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class BASKEN_API kaMetaObject : public kaObject {
    KA_DECLARE_CLASS(kaMetaObject, kaObject)

public:
    typedef void (*RegistrationCallback)(kaMetaObject* meta);

    kaMetaObject();
    ~kaMetaObject() override;

    // --- registry ---
    // The registered class of that name, or null.
    static kaMetaObject* findType(const char* name);
    // A new object of the named class held by a smart pointer (null pointer for an unknown class).
    static kaSmartPointer<kaObject> createInstanceRef(const char* name, kaMemoryPool* pool = nullptr);
    // Callbacks run for every class registered after they are installed (in the order installed).
    static void registerClassRegistrationCallback(RegistrationCallback callback);
    static void unregisterClassRegistrationCallback(RegistrationCallback callback);
    static int getRegisteredTypeCount();
    static kaMetaObject* getRegisteredType(int index);

    // --- the class ---
    const char* getName() const { return _name; }
    kaMetaObject* getParent() const { return _parent; }
    size_t getAllocSize() const { return _allocSize; }
    // Where the kaObject part lies in an object of the class (field offsets count from there).
    ptrdiff_t getObjectOffset() const { return _objectOffset; }
    bool isValid() const { return _valid; }
    bool isAbstract() const { return _abstract; }
    // True when this class is the other class or derives from it.
    bool isOfType(const kaMetaObject* other) const;
    bool isOfExactType(const kaMetaObject* other) const { return other == this; }

    // A new object (one reference for the caller) in the pool (null: the default pool); null on failure.
    kaObject* createInstance(kaMemoryPool* pool = nullptr);
    // The same for an object that an object file will fill (userInstantiate(false)).
    kaObject* createInstanceForRead(kaMemoryPool* pool);
    // True when objects of this class itself can be built (concrete with a constructor).
    bool canConstruct() const { return !_abstract && _construct; }

    void setAbstractProxy(kaMetaObject* proxy) { _abstractProxy = proxy; }
    kaMetaObject* getAbstractProxy() const { return _abstractProxy; }
    void setWriteProxy(kaMetaObject* proxy) { _writeProxy = proxy; }
    kaMetaObject* getWriteProxy() const { return _writeProxy; }
    void registerClassDestructor(kaClassDestructorFunction destructor) { _classDestructor = destructor; }

    // --- fields (inherited ones first) ---
    int getMetaFieldCount() const { return _fieldCount; }
    // Null when the index is outside 0..count-1.
    kaMetaField* getIndexedMetaField(int index) const;
    // Null when the class has no field of that name.
    kaMetaField* getMetaField(const char* name) const;
    int getMetaFieldIndex(const char* name) const;
    // Appends a field (takes a reference).
    void appendMetaField(kaMetaField* field);
    // Puts a field in place of the one at index (takes a reference, releases the old one) and
    // stores it in the field's external storage; false (with a report) for a bad index or field.
    bool validateAndSetMetaField(int index, kaMetaField* field);
    // Takes the field at index out of the class (releases it; clears its static when it holds it).
    void removeMetaField(int index);

    // --- used by the registration machinery ---
    void _beginRegistration(const char* name, kaMetaObject* parent, size_t size, ptrdiff_t objectOffset,
                            bool isAbstract, kaConstructFunction construct, kaMetaObject** metaAddress);
    void _setValid(bool valid) { _valid = valid; }
    kaConstructFunction _getConstruct() const { return _construct; }
    kaClassDestructorFunction _getClassDestructor() const { return _classDestructor; }
    // Makes the class unregistered again (fields dropped and the statics of its own fields cleared,
    // not valid); the object stays in place.
    void _clear();

    // For tests: a mark of the registry, and the unregistration of every class registered after it
    // (class destructors run, newest first; the meta objects stay, empty and not valid).
    static int getRegistrationMark();
    static void unregisterClassesAfter(int mark);

private:
    kaObject* create(kaMemoryPool* pool, bool full);

    const char* _name;
    kaMetaObject* _parent;
    size_t _allocSize;
    ptrdiff_t _objectOffset;
    kaConstructFunction _construct;
    kaMetaObject* _abstractProxy;
    kaMetaObject* _writeProxy;
    kaClassDestructorFunction _classDestructor;
    kaMetaObject** _metaAddress;
    kaMetaField** _fields;
    int _fieldCount;
    int _fieldCapacity;
    bool _valid;
    bool _abstract;
};

// What a class's field initialiser works with (the KA_REFLECT_CLASS body).
class BASKEN_API kaClassRegistration {
public:
    explicit kaClassRegistration(kaMetaObject* meta);
    ~kaClassRegistration();

    kaMetaObject* getMetaObject() const { return _meta; }
    // Index of the class's first own field (the number of inherited fields).
    int getBaseIndex() const { return _baseIndex; }

    // A field named by hand (KA_FIELD_AT): offset from the kaObject part; memberSize 0 when unknown.
    template <class Kind>
    Kind* addField(const char* name, Kind** slot, ptrdiff_t offset, size_t count, size_t memberSize)
    {
        Kind* field = Kind::_instantiateFromPool(kaMemoryPoolMetaData_function());
        appendField(field, name, reinterpret_cast<kaMetaField**>(slot), offset, count, memberSize);
        return field;
    }
    // A field for a member of type M (KA_FIELD): the kind must accept the member's element type.
    template <class M, class Kind>
    Kind* addMemberField(const char* name, Kind** slot, ptrdiff_t offset)
    {
        typedef typename std::remove_cv<typename std::remove_all_extents<M>::type>::type Element;
        static_assert(Kind::template acceptsMember<Element>(),
                      "KA_FIELD: the member's type does not fit the meta-field kind declared with KA_DECLARE_FIELD "
                      "(see the member types per kind in kaReflection.h)");
        Kind* field = Kind::_instantiateFromPool(kaMemoryPoolMetaData_function());
        if (field) field->template adoptMember<Element>();
        appendField(field, name, reinterpret_cast<kaMetaField**>(slot), offset, kaReflectionDetail::memberCount<M>(),
                    sizeof(M));
        return field;
    }
    void appendField(kaMetaField* field, const char* name, kaMetaField** slot, ptrdiff_t offset, size_t count,
                     size_t memberSize);

    // Re-declares an inherited field: a copy of it (cloneField) takes its place in this class
    // (the parent keeps its own) and is stored in *slot (the class's own static, may be null).
    // Returns the copy for its properties (an element type, an alignment type...), null when
    // the class inherits no field of that name.
    kaMetaField* replaceInheritedField(const char* name, kaMetaField** slot);
    template <class Kind>
    Kind* replaceInheritedField(const char* name, Kind** slot)
    {
        return static_cast<Kind*>(replaceInheritedField(name, reinterpret_cast<kaMetaField**>(slot)));
    }

    void setAbstractProxy(kaGetClassMetaFunction proxy) { _abstractProxy = proxy; }
    void setWriteProxy(kaGetClassMetaFunction proxy) { _writeProxy = proxy; }
    void addDependency(kaArkRegisterFunction dependency);
    void setUserRegister(kaUserRegisterFunction function) { _userRegister = function; }
    void setClassDestructor(kaClassDestructorFunction function) { _classDestructor = function; }

    // Run by the core after the initialiser: a field that fails its check is reported and taken
    // out of the class. False when one was.
    bool validateFields();
    void finish();

private:
    kaClassRegistration(const kaClassRegistration&) = delete;
    kaClassRegistration& operator=(const kaClassRegistration&) = delete;

    kaMetaObject* _meta;
    int _baseIndex;
    kaGetClassMetaFunction _abstractProxy;
    kaGetClassMetaFunction _writeProxy;
    kaUserRegisterFunction _userRegister;
    kaClassDestructorFunction _classDestructor;
    kaArkRegisterFunction _dependencies[32];
    int _dependencyCount;
};

} // namespace Vesk

#endif
