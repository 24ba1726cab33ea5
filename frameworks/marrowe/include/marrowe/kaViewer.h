#ifndef MARROWE_KAVIEWER_H
#define MARROWE_KAVIEWER_H

// The viewer's side of the Vizor framework.
//
// kaViewerParameters: what the viewer shows: the scene-graph node of the scene (_node, may be null)
// and the current 4x4 view matrix (_viewMatrix, the identity at first), both set by the viewer.
//
// kaViewerGuiFactory: builds the viewer's menus out of GUI components (labels are the components'
// names):
//   createScrollList()                       a new box component whose model is a
//                                            kaScrollListComponentModel
//   appendSubMenu(menu, label, content)      a new box component labelled `label` holding `content`,
//                                            appended to `menu`'s children; answers it
//   createMenuOnOffItem(label, radio group)  a new component labelled `label` with a kaOnOffModel,
//                                            off, in the radio group (null: independent)
//   appendListItem(list, item)               appends the item to the items of the list's scroll-list
//                                            model (false when the list has no such model)
//   appendMenuItem(menu, item)               appends the item to the menu's children
//
// kaViewerSceneInfoManager: the viewer's manager of scene information, registered with the Vizor core:
// its GUI factory (_guiFactory: null for a viewer without GUI), its View menu (_viewMenu, a box
// component labelled "View", created with it) and its parameters (_parameters, created with it).

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMatrix44f.h>
#include <fennow/kaGuiComponent.h>
#include <marrowe/marroweApi.h>
#include <tolleth/kaInfoManager.h>
#include <wyndle/kaNode.h>

namespace Vesk {

class kaMatrix44fMetaField;

class MARROWE_API kaViewerParameters : public kaObject {
    KA_DECLARE_CLASS(kaViewerParameters, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, node)
    KA_DECLARE_FIELD(kaMatrix44fMetaField, viewMatrix)

public:
    kaViewerParameters() {}

    kaNode* getNode() const { return _node; }
    void setNode(kaNode* node);
    const kaMatrix44f& getViewMatrix() const { return _viewMatrix; }
    void setViewMatrix(const kaMatrix44f& matrix) { _viewMatrix = matrix; }

protected:
    kaSmartPointer<kaNode> _node;
    kaMatrix44f _viewMatrix;
};

class MARROWE_API kaViewerGuiFactory : public kaObject {
    KA_DECLARE_CLASS(kaViewerGuiFactory, Vesk::kaObject)

public:
    kaSmartPointer<kaBoxComponent> createScrollList();
    kaSmartPointer<kaBoxComponent> appendSubMenu(kaBoxComponent* menu, const char* label, kaGuiComponent* content);
    kaSmartPointer<kaGuiComponent> createMenuOnOffItem(const char* label, kaRadioGroup* group);
    bool appendListItem(kaBoxComponent* list, kaGuiComponent* item);
    void appendMenuItem(kaBoxComponent* menu, kaGuiComponent* item);
};

class MARROWE_API kaViewerSceneInfoManager : public kaInfoManager {
    KA_DECLARE_CLASS(kaViewerSceneInfoManager, kaInfoManager)
    KA_DECLARE_FIELD(kaObjectRefMetaField, guiFactory)
    KA_DECLARE_FIELD(kaObjectRefMetaField, viewMenu)
    KA_DECLARE_FIELD(kaObjectRefMetaField, parameters)

public:
    kaViewerSceneInfoManager() {}
    void userInstantiate(bool full) override;

    kaViewerGuiFactory* getGuiFactory() const { return _guiFactory; }
    void setGuiFactory(kaViewerGuiFactory* factory) { _guiFactory = factory; }
    kaBoxComponent* getViewMenu() const { return _viewMenu; }
    kaViewerParameters* getParameters() const { return _parameters; }

protected:
    kaSmartPointer<kaViewerGuiFactory> _guiFactory;
    kaSmartPointer<kaBoxComponent> _viewMenu;
    kaSmartPointer<kaViewerParameters> _parameters;
};

} // namespace Vesk

#endif
