#ifndef KAGFX_KAGFXREFLECTION_H
#define KAGFX_KAGFXREFLECTION_H

// Reflection traits and library entry of the graphics library.
//
// A graphics class declares its name, reflected parent and fields with the core's macros
// (basken/kaReflection.h) and registers in one source file with KA_GFX_REFLECT_CLASS, which
// passes the library's traits (tracking tag 16, category "Gfx", initialiser _dravik_Init):
//
//   // header
//   class DRAVIK_API kaTextureHandlePool : public kaTHandlePool<Texture> {
//       KA_DECLARE_CLASS(kaTextureHandlePool, Vesk::kaHandlePool)
//       ...
//   };
//   // source, in the class's namespace
//   KA_GFX_REFLECT_CLASS(kaTextureHandlePool, KA_CONCRETE) { ...fields, proxy, dependencies... }
//
// A class whose instances are of a platform class (a back end's) says so with
// KA_GFX_PLATFORM_PROXY(), without naming it; which platform class stands for it is a row of the
// library's proxy table, which the library entry (gfx/kaDravikLibrary.cpp, above every back end)
// hands to the initialiser:
//
//   KA_GFX_REFLECT_CLASS(kaIndexArray, KA_ABSTRACT) { ...; KA_GFX_PLATFORM_PROXY(); }
//   KA_GFX_PROXY_ROW(kaIndexArray, kaDx9IndexArray)       // a row of the library's table
//
// Registering the class registers its proxy (and the classes between them) with it. The platform
// class derives from the abstract one, so its registration, or that of a class between them, may be
// under way while the abstract class registers: the abstract class then takes the proxy's meta object
// as it is (an empty one, which the proxy's registration completes when it gets there).
//
// Every class of the library is also listed once in the registration table of
// dravik_arkRegister (gfx/kaDravikLibrary.cpp), in its place in the library's order.

#include <kaGfx/DravikApi.h>

#include <basken/kaReflection.h>

#include <type_traits>

namespace Vesk {

class kaMemoryRefMetaField;

// Library initialiser: run first by every class registration of the library; its first call
// registers the library's context-extension classes and the external image entry.
DRAVIK_API void _dravik_Init();
// Registers every reflected class of the library, in the library's order. The register function
// of the library object that createLibraryObject hands to the core.
DRAVIK_API void dravik_arkRegister();

namespace Gfx {

struct kaGfxReflection {
    static const unsigned int tag = 16;
    static const char* category() { return "Gfx"; }
    static void initialize() { _dravik_Init(); }
};

// For a list or pool class whose storage holds plain records: re-declares the inherited "_data"
// field as the class's own copy whose elements are plain structures of no fixed size, stores it in
// *slot (may be null) and returns it (null when the class inherits no such field).
DRAVIK_API kaMemoryRefMetaField* kaGfxDeclarePlainStorage(kaClassRegistration& registration,
                                                          kaMemoryRefMetaField** slot);

// Registers the classes that object files of the graphics library need: the core's, the math
// library's, then the library's own.
DRAVIK_API void kaArkRegisterForKABFiles();

// A row of the library's proxy table: instantiating the class whose meta-object static is
// abstractMeta gives an instance of the class proxyMeta registers (KA_GFX_PROXY_ROW).
struct kaGfxProxyRow {
    kaMetaObject* const* abstractMeta;
    kaGetClassMetaFunction proxyMeta;
};

// The library's proxy table (count rows), given by the library initialiser before any class of the
// library registers.
DRAVIK_API void kaGfxSetProxyTable(const kaGfxProxyRow* rows, int count);

namespace kaGfxReflectionDetail {

// Registers the classes from just below Abstract down to C, parents first. False when one of them
// stays unregistered: its registration is under way further up.
template <class Abstract, class C>
bool registerDownTo()
{
    if constexpr (std::is_same<Abstract, C>::value) {
        return true;
    } else {
        if (!registerDownTo<Abstract, typename C::kaReflectedParent_>()) return false;
        C::arkRegister();
        return kaIsMetaObjectValid(C::getClassMeta());
    }
}

template <class Abstract, class Proxy>
kaMetaObject* proxyMeta()
{
    static_assert(std::is_base_of<Abstract, Proxy>::value, "KA_GFX_PROXY_ROW: the proxy derives from the class");
    return registerDownTo<Abstract, Proxy>() ? Proxy::getClassMeta() : Proxy::getClassTypeLazy();
}

// The proxy of the class whose meta-object static is abstractMeta, from the library's table (null
// when the table has no row for it).
DRAVIK_API kaMetaObject* findPlatformProxy(kaMetaObject* const* abstractMeta);

template <class Abstract>
kaMetaObject* platformProxy()
{
    return findPlatformProxy(&Abstract::_Meta);
}

} // namespace kaGfxReflectionDetail

} // namespace Gfx
} // namespace Vesk

// The macros are kept as written (clang-format would unfold the row's braces).
// clang-format off
#define KA_GFX_PLATFORM_PROXY() \
    kaRegistration_.setAbstractProxy(&::Vesk::Gfx::kaGfxReflectionDetail::platformProxy<kaThisClass_>)
#define KA_GFX_PROXY_ROW(Abstract, Proxy) \
    {&Abstract::_Meta, &::Vesk::Gfx::kaGfxReflectionDetail::proxyMeta<Abstract, Proxy>}
// clang-format on

// The registration of a graphics class (see above).
#define KA_GFX_REFLECT_CLASS(T, abstractFlag) KA_REFLECT_CLASS(::Vesk::Gfx::kaGfxReflection, T, abstractFlag)

#endif
