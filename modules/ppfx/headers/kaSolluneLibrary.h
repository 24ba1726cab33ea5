#ifndef PPFX_KASOLLUNELIBRARY_H
#define PPFX_KASOLLUNELIBRARY_H

// Library entry and reflection traits of the post-effects library sollune.
//
// The core's library loader loads sollune by name, calls createLibraryObject and then the library's
// register function, sollune_arkRegister, which registers the library's one reflected class,
// kaPPFXContextExt (after the visual context's class it depends on). Each registration runs the library
// initialiser _sollune_Init first, which only notes, the first time, that it ran.

#include <ppfx/PfxApi.h>

#include <basken/kaLibrary.h>
#include <basken/kaReflection.h>

extern "C" SOLLUNE_API void _sollune_Init();
extern "C" SOLLUNE_API void sollune_arkRegister();
extern "C" SOLLUNE_API void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);

namespace Vesk {

struct kaSolluneReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _sollune_Init(); }
};

} // namespace Vesk

#endif
