#include "ppfx/headers/kaSolluneLibrary.h"

#include "ppfx/headers/kaPPFXContextExt.h"

namespace {
bool gSolluneInitialized = false;
}

extern "C" void _sollune_Init()
{
    if (gSolluneInitialized) return;
    gSolluneInitialized = true;
}

extern "C" void sollune_arkRegister()
{
    Vesk::kaPPFXContextExt::arkRegister();
}

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(SOLLUNE_API, &sollune_arkRegister)
