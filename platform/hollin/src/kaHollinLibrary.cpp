#include <hollin/kaHollinReflection.h>

#include <hollin/kaMatrixStack.h>
#include <hollin/kaMultiList.h>
#include <hollin/kaObjectRefResolver.h>
#include <hollin/kaObjectRegistryMap.h>

#include <basken/kaLibrary.h>
#include <basken/kaMemory.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

namespace {
bool gHollinInitialized = false;
}

void _hollin_Init()
{
    gHollinInitialized = true;
}

void hollin_arkRegister()
{
    kaMatrixStack::arkRegister();
    kaMultiList::arkRegister();
    kaObjectRefResolver::arkRegister();
    kaObjectRegistryMap::arkRegister();
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(HOLLIN_API, &Vesk::hollin_arkRegister)
