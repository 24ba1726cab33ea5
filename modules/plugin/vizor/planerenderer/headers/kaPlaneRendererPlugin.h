#ifndef PLANERENDERER_KAPLANERENDERERPLUGIN_H
#define PLANERENDERER_KAPLANERENDERERPLUGIN_H

// kaPlaneRendererPlugin: the viewer plug-in object of pellory. It holds its plane menu (_planeMenu,
// created with the plug-in); registerPlugin(core) registers the menu with the Vizor core and schedules
// it, unregisterPlugin(core) unschedules and unregisters it.

#include <planerenderer/headers/PelloryApi.h>
#include <planerenderer/headers/kaPlaneMenu.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <tolleth/kaInfoManager.h>

namespace Vesk {

class PELLORY_API kaPlaneRendererPlugin : public kaVizorPlugin {
    KA_DECLARE_CLASS(kaPlaneRendererPlugin, kaVizorPlugin)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeMenu)

public:
    kaPlaneRendererPlugin() {}

    void setPlaneMenu(kaPlaneMenu* menu) { _planeMenu = menu; }
    const kaPlaneMenu* getPlaneMenu() const { return _planeMenu; }

    void registerPlugin(kaVizorCore* core) override;
    void unregisterPlugin(kaVizorCore* core) override;

protected:
    kaSmartPointer<kaPlaneMenu> _planeMenu;
};

} // namespace Vesk

#endif
