#ifndef BASKEN_KAREFLECTION_H
#define BASKEN_KAREFLECTION_H

// The reflection code every reflected class carries, written once.
//
// ---------------------------------------------------------------------------
// 1. In the class declaration (header), first thing in the class body:
//
//      class DRAVIK_API kaImage : public Vesk::kaObject {
//          KA_DECLARE_CLASS(kaImage, Vesk::kaObject)   // class, reflected parent
//          KA_DECLARE_FIELD(kaIntMetaField, px)         // one line per reflected field
//          KA_DECLARE_FIELD(kaEnumMetaField, pfmt)
//      public:
//          ...
//      protected:
//          int _px;                                     // the members, named "_" + field
//          KA_GFX_TEXTURE_FORMAT _pfmt;
//      };
//
//    KA_DECLARE_CLASS leaves the access at public. KA_DECLARE_FIELD(Kind, name)
//    declares the static meta field `k_name` (of the meta-field class Kind) and
//    its getter `getk_name()`, in the access in force where it is written.
//    The reflected parent may differ from the C++ base (a typed list names the
//    untyped core list).
//
// 2. In one source file, inside the namespace of the class:
//
//      KA_REFLECT_CLASS(kaGfxReflection, kaImage, KA_ABSTRACT)
//      {
//          KA_FIELD(px)->setDefault(0);                  // fields, in field order
//          KA_FIELD(pfmt)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_FORMATMetaEnum);
//          KA_FIELD(pImage)->setPool("Image");
//          KA_PROXY(kaDx9Image);                         // abstract proxy (optional)
//          KA_WRITE_PROXY(kaImage);                      // write proxy (optional)
//          KA_DEPENDS_ON(kaClut);                        // dependency table (optional)
//          KA_USER_REGISTER(&kaImage::userRegister);     // user hook (optional)
//          KA_CLASS_DESTRUCTOR(&kaImage::userUnregister);// class destructor (optional)
//      }
//
//    The first argument is the library's reflection traits: a struct with
//      static const unsigned int tag;         // 16 for dravik, 0x10000 for the others
//      static const char* category();         // "Gfx" for dravik, null for the others
//      static void initialize();              // the library initialiser (_dravik_Init)
//    (see kaCoreReflection below). The second is the class, unqualified; its
//    name as registered is the class name. The third is KA_CONCRETE or
//    KA_ABSTRACT. The braces are the body of the class's field initialiser;
//    leave it empty ({}) for a class without fields or hooks.
//
//    KA_FIELD(name) creates the meta field declared by KA_DECLARE_FIELD for the
//    member `_name`: its kind comes from the declaration, its name ("_name"),
//    byte offset and element count (the extent of an array member) from the
//    member. It returns the new meta field (of its kind) for property setters
//    (the kind's own setters first when chaining: base setters return kaMetaField*).
//    The member's size is checked against the kind when the class registers (an
//    error report names the field). Member types per kind: the C++ value type
//    for value kinds (int, float, bool, ... ; an enum for kaEnumMetaField);
//    kaStringRef for kaStringMetaField; T* or kaSmartPointer<T> for
//    kaObjectRefMetaField; a pointer for kaMemoryRefMetaField and
//    kaRawRefMetaField; any plain struct for kaStructMetaField.
//    KA_FIELD_AT("name", slot, offset, count) names a field by hand.
//    To re-declare an inherited field (a typed list giving its storage an element
//    type): kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", &k_data)
//    returns the class's own copy of the field.
//
//    Order of a registration: the library initialiser, the parent's registration,
//    the inherited fields, this body, the check of the fields (the class is valid
//    from here on), the proxies (their classes register now), the class
//    destructor, the dependencies, the user hook, then the class-registration
//    callbacks.
//
// What the macros define per class T (all static unless marked):
//    _Meta; _instantiate(), _instantiate(pool), _instantiateFromPool(pool),
//    instantiateFromPoolTracked(pool, tag, category, description, file, line, depth);
//    _instantiateRef(), _instantiateRef(pool), _instantiateRefFromPool(pool),
//    instantiateRefFromPoolTracked(...), instantiateRefTracked(...) (creation requests);
//    getClassMeta/getClassType, getClassMetaSafe/getClassTypeSafe, getClassTypeLazy;
//    getMeta() (virtual); dynamicCast (const and non-const); arkRegister;
//    arkRegisterInternal; arkRegisterInitialize (the body above).
// ---------------------------------------------------------------------------

#include <basken/BaskenApi.h>
#include <basken/kaTypeWrapper.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace Vesk {

class kaObject;
class kaMetaObject;
class kaMetaField;
class kaMemoryPool;
class kaClassRegistration;

typedef void (*kaArkRegisterFunction)();
typedef kaMetaObject* (*kaArkRegisterInternalFunction)();
typedef kaMetaObject* (*kaGetClassMetaFunction)();
typedef kaObject* (*kaConstructFunction)(void* storage);
typedef void (*kaFieldInitializerFunction)(kaClassRegistration& registration);
typedef void (*kaUserRegisterFunction)();
typedef void (*kaClassDestructorFunction)();

// Runs a class's register function once (while the class is not registered).
BASKEN_API void kaArkRegister(kaArkRegisterInternalFunction registerInternal);

// The full form: creates or completes the class's meta object, registers the
// parent first, runs the field initialiser, sets the proxies, runs the
// dependency table (null-terminated, may be null) and the user hook. Returns the
// meta object. construct is null for a class that cannot be created itself.
BASKEN_API kaMetaObject* kaArkRegister(bool isAbstract, kaMetaObject** metaAddress,
                                      kaArkRegisterInternalFunction parentRegisterInternal,
                                      kaGetClassMetaFunction parentGetClassMeta, kaGetClassMetaFunction getClassMetaSafe,
                                      const char* name, size_t size, kaConstructFunction construct,
                                      kaFieldInitializerFunction initialize, kaUserRegisterFunction userRegister,
                                      const kaArkRegisterFunction* dependencies);

// Called by the deprecated creation forms.
BASKEN_API void kaInstantiateRefDeprecated();

// Creates an empty (not yet valid) meta object into *metaAddress when it is null.
BASKEN_API kaMetaObject* kaCreateLazyMetaObject(kaMetaObject** metaAddress, unsigned int tag, const char* category,
                                               const char* file, int line);

// Records the object event of a new object and hands it back (the tracked creation path).
BASKEN_API kaObject* kaRecordInstantiation(kaObject* object, kaMetaObject* meta, kaMemoryPool* pool, unsigned int tag,
                                          const char* category, const char* description, const char* file, int line,
                                          int depth);
BASKEN_API kaObject* kaCreateInstanceOf(kaMetaObject* meta, kaMemoryPool* pool);
BASKEN_API bool kaIsObjectOfType(const kaObject* object, const kaMetaObject* meta);

// Reflection traits of the core library's own classes.
struct kaCoreReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() {}
};

// The parent given for the root class.
struct kaNoReflectedParent {
    static kaMetaObject* arkRegisterInternal() { return nullptr; }
    static kaMetaObject* getClassMeta() { return nullptr; }
};

namespace kaReflectionDetail {

template <class T, bool CanConstruct = !std::is_abstract<T>::value && std::is_default_constructible<T>::value>
struct Constructor {
    static kaObject* construct(void* storage) { return new (storage) T(); }
    static kaConstructFunction get() { return &construct; }
};
template <class T>
struct Constructor<T, false> {
    static kaConstructFunction get() { return nullptr; }
};

// Byte offset of a member inside T (the member may be declared by a base of T).
template <class T, class C, class M>
size_t memberOffset(M C::*member)
{
    // Only addresses are computed; the probe is never read.
    alignas(T) unsigned char probe[sizeof(T)];
    const T* object = reinterpret_cast<const T*>(probe);
    const C* part = object;
    return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&(part->*member)) - probe);
}

template <class C, class M>
size_t memberSize(M C::*)
{
    return sizeof(M);
}

template <class C, class M>
size_t memberCount(M C::*)
{
    return sizeof(M) / sizeof(typename std::remove_all_extents<M>::type);
}

} // namespace kaReflectionDetail

} // namespace Vesk

#define KA_CONCRETE false
#define KA_ABSTRACT true

#define KA_DECLARE_CLASS(T, Parent) \
public: \
    typedef T kaThisClass_; \
    typedef Parent kaReflectedParent_; \
    static ::Vesk::kaMetaObject* _Meta; \
    [[maybe_unused]] static T* _instantiate(); \
    [[maybe_unused]] static T* _instantiate(::Vesk::kaMemoryPool* pool); \
    [[maybe_unused]] static T* _instantiateFromPool(::Vesk::kaMemoryPool* pool); \
    [[maybe_unused]] static T* instantiateFromPoolTracked(::Vesk::kaMemoryPool* pool, unsigned int tag, const char* category, \
                                         const char* description = nullptr, const char* file = nullptr, \
                                         int line = 0, int depth = 0); \
    static ::Vesk::kaTypeWrapper<T> _instantiateRef() { return ::Vesk::kaTypeWrapper<T>(); } \
    static ::Vesk::kaTypeWrapperWithMemoryPool<T> _instantiateRef(::Vesk::kaMemoryPool* pool) \
    { \
        ::Vesk::kaInstantiateRefDeprecated(); \
        return ::Vesk::kaTypeWrapperWithMemoryPool<T>(pool); \
    } \
    static ::Vesk::kaTypeWrapperWithMemoryPool<T> _instantiateRefFromPool(::Vesk::kaMemoryPool* pool) \
    { \
        return ::Vesk::kaTypeWrapperWithMemoryPool<T>(pool); \
    } \
    static ::Vesk::kaTypeWrapperWithMemoryPoolAndTracking<T> instantiateRefFromPoolTracked( \
        ::Vesk::kaMemoryPool* pool, unsigned int tag, const char* category, const char* description = nullptr, \
        const char* file = nullptr, int line = 0, int depth = 0) \
    { \
        return ::Vesk::kaTypeWrapperWithMemoryPoolAndTracking<T>(pool, tag, category, description, file, line, \
                                                                 depth + 1); \
    } \
    static ::Vesk::kaTypeWrapperWithTracking<T> instantiateRefTracked( \
        unsigned int tag, const char* category, const char* description = nullptr, const char* file = nullptr, \
        int line = 0, int depth = 0) \
    { \
        return ::Vesk::kaTypeWrapperWithTracking<T>(tag, category, description, file, line, depth + 1); \
    } \
    static ::Vesk::kaMetaObject* getClassMeta() { return _Meta; } \
    static ::Vesk::kaMetaObject* getClassType() { return _Meta; } \
    static ::Vesk::kaMetaObject* getClassMetaSafe() { return getClassTypeSafe(); } \
    [[maybe_unused]] static ::Vesk::kaMetaObject* getClassTypeSafe(); \
    [[maybe_unused]] static ::Vesk::kaMetaObject* getClassTypeLazy(); \
    virtual ::Vesk::kaMetaObject* getMeta() const { return _Meta; } \
    static T* dynamicCast(::Vesk::kaObject* object) \
    { \
        return ::Vesk::kaIsObjectOfType(object, _Meta) ? static_cast<T*>(object) : nullptr; \
    } \
    static const T* dynamicCast(const ::Vesk::kaObject* object) \
    { \
        return ::Vesk::kaIsObjectOfType(object, _Meta) ? static_cast<const T*>(object) : nullptr; \
    } \
    [[maybe_unused]] static void arkRegister(); \
    [[maybe_unused]] static ::Vesk::kaMetaObject* arkRegisterInternal(); \
    [[maybe_unused]] static void arkRegisterInitialize(::Vesk::kaClassRegistration& kaRegistration_); \
\
public:

#define KA_DECLARE_FIELD(Kind, name) \
    inline static Kind* k_##name = nullptr; \
    static Kind* getk_##name() { return k_##name; }

// Field and registration statements, used inside the KA_REFLECT_CLASS body.
#define KA_FIELD(name) \
    kaRegistration_.addField("_" #name, &kaThisClass_::k_##name, \
                             ::Vesk::kaReflectionDetail::memberOffset<kaThisClass_>(&kaThisClass_::_##name), \
                             ::Vesk::kaReflectionDetail::memberCount(&kaThisClass_::_##name), \
                             ::Vesk::kaReflectionDetail::memberSize(&kaThisClass_::_##name))
#define KA_FIELD_AT(nameText, slot, offset, count) kaRegistration_.addField((nameText), (slot), (offset), (count), 0)
#define KA_PROXY(ProxyClass) kaRegistration_.setAbstractProxy(&ProxyClass::getClassMetaSafe)
#define KA_WRITE_PROXY(ProxyClass) kaRegistration_.setWriteProxy(&ProxyClass::getClassMetaSafe)
#define KA_DEPENDS_ON(OtherClass) kaRegistration_.addDependency(&OtherClass::arkRegister)
#define KA_DEPENDS_ON_FUNCTION(function) kaRegistration_.addDependency(function)
#define KA_USER_REGISTER(function) kaRegistration_.setUserRegister(function)
#define KA_CLASS_DESTRUCTOR(function) kaRegistration_.setClassDestructor(function)

#define KA_REFLECT_CLASS(Traits, T, abstractFlag) \
    ::Vesk::kaMetaObject* T::_Meta = nullptr; \
    T* T::_instantiate() { return _instantiateFromPool(nullptr); } \
    T* T::_instantiate(::Vesk::kaMemoryPool* pool) \
    { \
        ::Vesk::kaInstantiateRefDeprecated(); \
        return instantiateFromPoolTracked(pool, Traits::tag, Traits::category(), nullptr, __FILE__, __LINE__, 0); \
    } \
    T* T::_instantiateFromPool(::Vesk::kaMemoryPool* pool) \
    { \
        arkRegister(); \
        return static_cast<T*>(::Vesk::kaCreateInstanceOf(_Meta, pool)); \
    } \
    T* T::instantiateFromPoolTracked(::Vesk::kaMemoryPool* pool, unsigned int tag, const char* category, \
                                     const char* description, const char* file, int line, int depth) \
    { \
        arkRegister(); \
        return static_cast<T*>(::Vesk::kaRecordInstantiation(::Vesk::kaCreateInstanceOf(_Meta, pool), _Meta, pool, \
                                                             tag, category, description, file, line, depth + 1)); \
    } \
    ::Vesk::kaMetaObject* T::getClassTypeSafe() \
    { \
        if (!::Vesk::kaIsMetaObjectValid(_Meta)) arkRegister(); \
        return _Meta; \
    } \
    ::Vesk::kaMetaObject* T::getClassTypeLazy() \
    { \
        if (!_Meta) ::Vesk::kaCreateLazyMetaObject(&_Meta, Traits::tag, Traits::category(), __FILE__, __LINE__); \
        return _Meta; \
    } \
    void T::arkRegister() { ::Vesk::kaArkRegister(&T::arkRegisterInternal); } \
    ::Vesk::kaMetaObject* T::arkRegisterInternal() \
    { \
        Traits::initialize(); \
        return ::Vesk::kaArkRegister(abstractFlag, &_Meta, &kaReflectedParent_::arkRegisterInternal, \
                                     &kaReflectedParent_::getClassMeta, &T::getClassMetaSafe, #T, sizeof(T), \
                                     ::Vesk::kaReflectionDetail::Constructor<T>::get(), &T::arkRegisterInitialize, \
                                     nullptr, nullptr); \
    } \
    void T::arkRegisterInitialize([[maybe_unused]] ::Vesk::kaClassRegistration& kaRegistration_)

namespace Vesk {
BASKEN_API bool kaIsMetaObjectValid(const kaMetaObject* meta);
}

#endif
