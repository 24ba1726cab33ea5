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
//    its getter `getk_name()`, in the access in force where it is written, and
//    the member's offset helper KA_FIELD uses. The header needs only the names
//    of the kinds: <basken/kaMetaFieldFwd.h> (a library's own kinds: a forward
//    declaration). The reflected parent may differ from the C++ base (a typed
//    list names the untyped core list); kaObject need not be the first base.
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
//    The member's type is checked against the kind when the source compiles (a
//    mismatch is a compile error naming KA_FIELD); the member types per kind:
//      kaBoolMetaField bool, kaCharMetaField char, kaUnsignedCharMetaField
//      unsigned char, kaShortMetaField short, kaUnsignedShortMetaField unsigned
//      short, kaIntMetaField int, kaUnsignedIntMetaField unsigned int,
//      kaLongMetaField / kaUnsignedLongMetaField a 32-bit integer of that
//      signedness (long and unsigned long are 32 bits on Windows),
//      kaFloatMetaField float, kaDoubleMetaField double; kaEnumMetaField an
//      enumeration of 32 bits (or int); kaStringMetaField kaStringRef;
//      kaObjectRefMetaField T* or kaSmartPointer<T> with T an engine class;
//      kaMemoryRefMetaField a pointer to anything but an engine object;
//      kaRawRefMetaField any pointer; kaStructMetaField a trivially copyable
//      struct; a library's own value kind its value type; compound kinds any
//      member that is not a pointer.
//    An object-reference field takes its target class (T) from the member, and
//    is reference counted when the member is a kaSmartPointer<T>; setters given
//    afterwards (setMetaObject, setRefCounted, ...) still apply.
//    When the class registers, each field is checked again (its size against
//    the member, its place inside the object); a field that fails is reported
//    and left out of the class (the class registers without it).
//    KA_FIELD_AT("name", slot, offset, count) names a field by hand: offset is
//    counted from the class's kaObject part (kaReflectionDetail::objectOffset).
//    To re-declare an inherited field (a typed list giving its storage an element
//    type): kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", &k_data)
//    returns the class's own copy of the field.
//    The source file includes the full kinds: <basken/kaMetaField.h> (all of the
//    core's) or the family header it needs.
//
// 3. Library-wide forms, each taking the library's export macro:
//      KA_DECLARE_VALUE_META_FIELD / KA_DEFINE_VALUE_META_FIELD  a plain value kind
//                                               (kaValueMetaFields.h)
//      KA_DECLARE_VALUE_LIST / KA_REFLECT_VALUE_LIST    a typed value list (kaDataList.h)
//      KA_DECLARE_ENUM / KA_DECLARE_META_ENUM / KA_DEFINE_META_ENUM
//                                               an enumeration from one list (kaMetaEnum.h)
//      KA_LIBRARY_ENTRY                         the library's createLibraryObject (kaLibrary.h)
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
// meta object. objectOffset is where the kaObject part lies in an object of the class;
// construct is null for a class that cannot be created itself.
BASKEN_API kaMetaObject*
kaArkRegister(bool isAbstract, kaMetaObject** metaAddress, kaArkRegisterInternalFunction parentRegisterInternal,
              kaGetClassMetaFunction parentGetClassMeta, kaGetClassMetaFunction getClassMetaSafe, const char* name,
              size_t size, ptrdiff_t objectOffset, kaConstructFunction construct, kaFieldInitializerFunction initialize,
              kaUserRegisterFunction userRegister, const kaArkRegisterFunction* dependencies);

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

template <class T, class Object = kaObject>
struct ObjectBase;

template <class T, bool CanConstruct = !std::is_abstract<T>::value && std::is_default_constructible<T>::value>
struct Constructor {
    static kaObject* construct(void* storage) { return new (storage) T(); }
    static kaConstructFunction get() { return &construct; }
};
template <class T>
struct Constructor<T, false> {
    static kaConstructFunction get() { return nullptr; }
};

// Offsets of reflected members are counted from the object's kaObject part (that is
// what a meta field is handed), which need not be the start of T when T has another
// base first. Both offsets are compile-time constants of the class layout (no object
// is made or looked at); offsetof is supported for these classes as long as kaObject
// is not a virtual base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <class T, class Object>
struct ObjectBase {
    // kaObject grants this template access to its first member to locate it inside T.
    static constexpr ptrdiff_t offset = static_cast<ptrdiff_t>(__builtin_offsetof(T, _refCount)) -
        static_cast<ptrdiff_t>(__builtin_offsetof(Object, _refCount));
};
#pragma GCC diagnostic pop

// Where the kaObject part of a T lies in it.
template <class T>
constexpr ptrdiff_t objectOffset()
{
    return ObjectBase<T>::offset;
}

// A member's offset inside T (offsetof) as an offset from T's kaObject part.
template <class T>
constexpr ptrdiff_t objectRelative(size_t offsetInT)
{
    return static_cast<ptrdiff_t>(offsetInT) - objectOffset<T>();
}

// Element count of a member (the extent of an array member, else 1).
template <class M>
constexpr size_t memberCount()
{
    return sizeof(M) / sizeof(typename std::remove_all_extents<M>::type);
}

} // namespace kaReflectionDetail

} // namespace Vesk

// The class macros are kept as written (clang-format would unfold their one-line functions).
// clang-format off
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

// The offset helper is a template so that a field declared without a `_name` member (one
// named by hand with KA_FIELD_AT) still compiles.
#define KA_DECLARE_FIELD(Kind, name) \
    inline static Kind* k_##name = nullptr; \
    static Kind* getk_##name() { return k_##name; } \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
    template <class kaSelf_ = kaThisClass_> \
    static constexpr ::std::ptrdiff_t kaFieldOffset_##name() \
    { \
        return ::Vesk::kaReflectionDetail::objectRelative<kaSelf_>(__builtin_offsetof(kaSelf_, _##name)); \
    } \
    _Pragma("GCC diagnostic pop")

// Field and registration statements, used inside the KA_REFLECT_CLASS body.
#define KA_FIELD(name) \
    kaRegistration_.addMemberField<decltype(kaThisClass_::_##name)>("_" #name, &kaThisClass_::k_##name, \
                                                                    kaThisClass_::kaFieldOffset_##name())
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
                                     ::Vesk::kaReflectionDetail::objectOffset<T>(), \
                                     ::Vesk::kaReflectionDetail::Constructor<T>::get(), &T::arkRegisterInitialize, \
                                     nullptr, nullptr); \
    } \
    void T::arkRegisterInitialize([[maybe_unused]] ::Vesk::kaClassRegistration& kaRegistration_)

// clang-format on

namespace Vesk {
BASKEN_API bool kaIsMetaObjectValid(const kaMetaObject* meta);
}

#endif
