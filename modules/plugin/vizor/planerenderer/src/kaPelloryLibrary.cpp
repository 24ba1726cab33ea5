#include <planerenderer/headers/kaPelloryLibrary.h>

#include <planerenderer/headers/kaPlaneDefinition.h>
#include <planerenderer/headers/kaPlaneMenu.h>
#include <planerenderer/headers/kaPlaneRenderer.h>
#include <planerenderer/headers/kaPlaneRendererPlugin.h>

namespace {
bool gPelloryInitialized = false;
}

extern "C" void _pellory_Init()
{
    if (gPelloryInitialized) return;
    gPelloryInitialized = true;
}

extern "C" void pellory_arkRegister()
{
    Vesk::kaPlaneDefinitionList::arkRegister();
    Vesk::kaPlaneDefinition::arkRegister();
    Vesk::kaPlaneMenu::arkRegister();
    Vesk::kaPlaneRenderer::arkRegister();
    Vesk::kaPlaneRendererPlugin::arkRegister();
}

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(PELLORY_API, &pellory_arkRegister)
