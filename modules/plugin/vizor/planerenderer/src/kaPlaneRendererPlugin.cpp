/*
 * Registers the plane menu as a core manager and schedules it; unregistering undoes both steps in
 * reverse order. A null core or a missing menu makes either call do nothing.
 */
#include <planerenderer/headers/kaPlaneRendererPlugin.h>

#include <planerenderer/headers/kaPelloryLibrary.h>

#include <basken/kaMetaField.h>
#include <tolleth/kaVizorCore.h>

namespace Vesk {

KA_REFLECT_CLASS(kaPelloryReflection, kaPlaneRendererPlugin, KA_CONCRETE)
{
    KA_FIELD(planeMenu)->setConstruct(true);
    KA_DEPENDS_ON(kaPlaneMenu);
}

void kaPlaneRendererPlugin::registerPlugin(kaVizorCore* core)
{
    if (!core || !_planeMenu) return;
    core->registerManager(_planeMenu);
    core->schedule(_planeMenu);
}

void kaPlaneRendererPlugin::unregisterPlugin(kaVizorCore* core)
{
    if (!core || !_planeMenu) return;
    core->unschedule(_planeMenu);
    core->unRegisterManager(_planeMenu);
}

} // namespace Vesk
