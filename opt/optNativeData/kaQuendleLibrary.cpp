#include <kaOpt/optNativeData/kaQuendleLibrary.h>

#include <kaOpt/optNativeData/kaXenonCompressGeometry.h>
#include <kaOpt/optNativeData/kaXenonNativeGeometryConverter.h>

namespace {
bool gQuendleInitialized = false;
}

extern "C" void _quendle_Init()
{
    gQuendleInitialized = true;
}

extern "C" void quendle_arkRegister()
{
    Vesk::kaXenonCompressGeometry::arkRegister();
    Vesk::kaXenonNativeGeometryConverter::arkRegister();
}

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(QUENDLE_API, &quendle_arkRegister)
