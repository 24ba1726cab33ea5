/*
 * Gives the tolleth library its reflection registration and the empty default bodies of the
 * manager and plug-in base classes. tolleth_arkRegister is the function handed to the library
 * entry, and it registers the library's four classes one after another.
 */
#include <tolleth/kaTollethReflection.h>

#include <tolleth/kaInfoManager.h>
#include <tolleth/kaVizorCore.h>

#include <basken/kaLibrary.h>

namespace Vesk {

namespace {
bool gTollethInitialized = false;
}

void _tolleth_Init()
{
    // Only this flag is set here; the library's code does nothing else on initialisation.
    gTollethInitialized = true;
}

void tolleth_arkRegister()
{
    kaInfo::arkRegister();
    kaInfoManager::arkRegister();
    kaVizorPlugin::arkRegister();
    kaVizorCore::arkRegister();
}

KA_REFLECT_CLASS(kaTollethReflection, kaInfo, KA_CONCRETE) {}

KA_REFLECT_CLASS(kaTollethReflection, kaInfoManager, KA_CONCRETE) {}

void kaInfoManager::registerToVizor() {}
void kaInfoManager::unRegisterFromVizor() {}
void kaInfoManager::begin() {}
void kaInfoManager::end() {}
// Answering false tells the caller that the base manager did not take the information object.
bool kaInfoManager::appendInfo(kaInfo*)
{
    return false;
}
void kaInfoManager::removeAllInfos() {}
void kaInfoManager::update() {}

KA_REFLECT_CLASS(kaTollethReflection, kaVizorPlugin, KA_CONCRETE) {}

// Both plug-in hooks do nothing in the base, so a plug-in that does not override them adds no
// managers to the core.
void kaVizorPlugin::registerPlugin(kaVizorCore*) {}
void kaVizorPlugin::unregisterPlugin(kaVizorCore*) {}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(TOLLETH_API, &Vesk::tolleth_arkRegister)
