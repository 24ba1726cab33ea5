#ifndef KAOPT_OPTNATIVEDATA_KAQUENDLELIBRARY_H
#define KAOPT_OPTNATIVEDATA_KAQUENDLELIBRARY_H

// Library entry and reflection traits of the Xenon native geometry plug-in.
//
// The optimizer loads the plug-in by name through the core's library loader, which calls
// createLibraryObject and then the library's register function, quendle_arkRegister: it registers
// kaXenonCompressGeometry, then kaXenonNativeGeometryConverter, each registration running the
// library initialiser _quendle_Init first (which only notes that it ran).

#include <kaOpt/optNativeData/QuendleApi.h>

#include <basken/kaLibrary.h>
#include <basken/kaReflection.h>

extern "C" QUENDLE_API void _quendle_Init();
extern "C" QUENDLE_API void quendle_arkRegister();
extern "C" QUENDLE_API void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);

namespace Vesk {

struct kaQuendleReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() { _quendle_Init(); }
};

} // namespace Vesk

#endif
