#include <mirrel/kaMirrelReflection.h>

#include <mirrel/kaAttr.h>
#include <mirrel/kaGeometryAttr2.h>
#include <mirrel/kaStateAttrs.h>

#include <basken/kaLibrary.h>

namespace Vesk {

namespace {
bool gMirrelInitialized = false;
}

void _mirrel_Init()
{
    gMirrelInitialized = true;
}

void mirrel_arkRegister()
{
    kaAttr::arkRegister();
    kaAttrList::arkRegister();
    kaOnOffStateAttr::arkRegister();
    kaTextureStateAttr::arkRegister();
    kaLightingStateAttr::arkRegister();
    kaBlendStateAttr::arkRegister();
    kaDepthWriteStateAttr::arkRegister();
    kaBlendFunctionAttr::arkRegister();
    kaModelViewMatrixAttr::arkRegister();
    kaGeometryAttr2::arkRegister();
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(MIRREL_API, &Vesk::mirrel_arkRegister)
