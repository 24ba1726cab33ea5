#ifndef PLANERENDERER_KAPLANEMENU_H
#define PLANERENDERER_KAPLANEMENU_H

// kaPlaneMenu: the plane plug-in's manager in the viewer's Vizor core. When the core begins it, it
// reads the plane definitions from the settings ("VIZOR": "planes", "planeWriteDepth" (default true),
// "planeScalar" (default 2.0)), hands its plane renderer to the core and adds a "Planes" submenu to
// the viewer's View menu with one on/off item per definition (at most 8 rows shown at once). Each
// update keeps the renderer's geometry in step with the items: a plane switched on for the first time
// gets its filled surface and grid built, square, each side the scene box's diagonal times
// "planeScalar" (an empty scene box counts as the box from (-1, -1, -1) to (1, 1, 1)); switched off,
// both leave the renderer; switched on again, the same geometry comes back. After removeAllInfos the
// next update rebuilds the planes that are on for the scene's current box.
//
// Slot i of _planeList, _planeGridList and _activeList belongs to definition i and to item i.
//
// What the menu does when something it needs is missing: without the viewer's scene-information
// manager it reports "No %s found!" and unschedules itself (begin) or adds no submenu (initializeGui);
// without a GUI factory begin unschedules it silently; an item whose model is not an on/off model is
// reported and passed over; createPlane with an index outside the slots reports and builds nothing; a
// plane whose geometry cannot be built is reported and its slot stays off, so that the next update
// tries again.

#include <planerenderer/headers/PelloryApi.h>
#include <planerenderer/headers/kaPlaneDefinition.h>
#include <planerenderer/headers/kaPlaneRenderer.h>

#include <basken/kaBoolList.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaVolume.h>
#include <fennow/kaGuiComponent.h>
#include <mirrel/kaAttr.h>
#include <tolleth/kaInfoManager.h>

namespace Vesk {

class PELLORY_API kaPlaneMenu : public kaInfoManager {
    KA_DECLARE_CLASS(kaPlaneMenu, kaInfoManager)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeRenderer)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeGuiList)
    KA_DECLARE_FIELD(kaBoolMetaField, initialized)
    KA_DECLARE_FIELD(kaFloatMetaField, planeScalar)
    KA_DECLARE_FIELD(kaObjectRefMetaField, sceneBound)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeDefinitionList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, activeList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planeGridList)

public:
    kaPlaneMenu();

    void registerToVizor() override;
    void unRegisterFromVizor() override;
    void begin() override;
    void end() override;
    bool appendInfo(kaInfo* info) override;
    void removeAllInfos() override;
    void update() override;

protected:
    virtual void readPlaneDefinitionsFromRegistry();
    virtual void emptyAndSyncLists();
    virtual void initializeGui();
    virtual void updateSceneBound();
    virtual void createPlane(int index);

    kaSmartPointer<kaPlaneDefinitionList> _planeDefinitionList;
    kaSmartPointer<kaAttrList> _planeList;
    kaSmartPointer<kaAttrList> _planeGridList;
    kaSmartPointer<kaPlaneRenderer> _planeRenderer;
    kaSmartPointer<kaBoxComponent> _planeGuiList;
    bool _initialized;
    float _planeScalar;
    kaSmartPointer<kaAABox> _sceneBound;
    kaSmartPointer<kaBoolList> _activeList;
};

} // namespace Vesk

#endif
