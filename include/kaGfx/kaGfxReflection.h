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
// An abstract class whose proxy is one of its own platform classes names it with KA_GFX_PROXY, and
// the platform class names the abstract classes it stands in for with KA_GFX_PROXY_OF:
//
//   KA_GFX_REFLECT_CLASS(kaIndexArray, KA_ABSTRACT) { ...; KA_GFX_PROXY(kaIndexArray, kaDx9IndexArray); }
//   KA_GFX_REFLECT_CLASS(kaDx9IndexArray, KA_CONCRETE) { KA_GFX_PROXY_OF(kaIndexArray); ... }
//
// The platform class derives from the abstract one, so registering either may be under way while
// the other registers: when the abstract class registers first, its proxy (and the classes between
// them) register with it; when the registration of the platform class or of a class between them is
// under way, the abstract class registers without its proxy, and the platform class takes its place
// as the proxy when its own registration reaches it.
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

namespace kaGfxReflectionDetail {

// Registers the classes from just below Abstract down to C, parents first. False when one of them
// stays unregistered: its registration is under way further up (it then names itself as the proxy).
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
    static_assert(std::is_base_of<Abstract, Proxy>::value, "KA_GFX_PROXY: the proxy derives from the class");
    return registerDownTo<Abstract, Proxy>() ? Proxy::getClassMeta() : nullptr;
}

// The platform class's side: it becomes the proxy of an abstract class that has none yet.
DRAVIK_API void takeProxyPlace(kaMetaObject* abstractMeta, kaMetaObject* proxyMeta);

} // namespace kaGfxReflectionDetail

} // namespace Gfx
} // namespace Vesk

#define KA_GFX_PROXY(Abstract, Proxy) \
    kaRegistration_.setAbstractProxy(&::Vesk::Gfx::kaGfxReflectionDetail::proxyMeta<Abstract, Proxy>)
#define KA_GFX_PROXY_OF(Abstract) \
    ::Vesk::Gfx::kaGfxReflectionDetail::takeProxyPlace(Abstract::getClassMeta(), kaRegistration_.getMetaObject())

// The registration of a graphics class (see above).
#define KA_GFX_REFLECT_CLASS(T, abstractFlag) KA_REFLECT_CLASS(::Vesk::Gfx::kaGfxReflection, T, abstractFlag)

#endif
