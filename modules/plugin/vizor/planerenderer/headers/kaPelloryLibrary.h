#ifndef PLANERENDERER_KAPELLORYLIBRARY_H
#define PLANERENDERER_KAPELLORYLIBRARY_H

// Library entry and reflection traits of the plane renderer plug-in.
//
// The viewer loads the plug-in by name through the core's library loader, which calls
// createLibraryObject and then the library's register function, pellory_arkRegister: it registers
// kaPlaneDefinitionList, kaPlaneDefinition, kaPlaneMenu, kaPlaneRenderer and kaPlaneRendererPlugin, in
// that order, each registration running the library initialiser _pellory_Init first (which only notes,
// the first time, that it ran).

#include <planerenderer/headers/PelloryApi.h>

#include <basken/kaLibrary.h>
#include <basken/kaReflection.h>

extern "C" PELLORY_API void _pellory_Init();
extern "C" PELLORY_API void pellory_arkRegister();
extern "C" PELLORY_API void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);

namespace Vesk {

struct kaPelloryReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _pellory_Init(); }
};

} // namespace Vesk

#endif
