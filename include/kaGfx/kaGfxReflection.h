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
// Every class of the library is also listed once in the registration table of
// dravik_arkRegister (gfx/common/kaDravikLibrary.cpp), in its place in the library's order.

#include <kaGfx/DravikApi.h>

#include <basken/kaReflection.h>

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

} // namespace Gfx
} // namespace Vesk

// The registration of a graphics class (see above).
#define KA_GFX_REFLECT_CLASS(T, abstractFlag) KA_REFLECT_CLASS(::Vesk::Gfx::kaGfxReflection, T, abstractFlag)

#endif
