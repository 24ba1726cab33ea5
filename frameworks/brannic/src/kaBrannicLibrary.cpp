#include <brannic/kaBrannicReflection.h>

#include <brannic/kaCompressGeometryHelper.h>
#include <brannic/kaNativeGeometryConverter.h>

#include <basken/kaLibrary.h>

namespace Vesk {

namespace {
bool gBrannicInitialized = false;
}

void _brannic_Init()
{
    gBrannicInitialized = true;
}

void brannic_arkRegister()
{
    kaNativeGeometryConverterParameters::arkRegister();
    kaNativeGeometryConverter::arkRegister();
    kaCompressGeometryAttr2::arkRegister();
    kaCompressGeometryHelper::arkRegister();
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(BRANNIC_API, &Vesk::brannic_arkRegister)
