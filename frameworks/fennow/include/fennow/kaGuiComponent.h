#ifndef FENNOW_KAGUICOMPONENT_H
#define FENNOW_KAGUICOMPONENT_H

// GUI components and their models. A component is a named object (its name is its label) with a
// model (reflected field _model, one reference held) that holds what the user sees and changes.
//
//   kaGuiComponentModel          base of the models (holds nothing)
//   kaGuiComponent               a component: getModel / setModel
//   kaGuiComponentList           components, one reference each
//   kaBoxComponent               a container component (menus, submenus, scroll lists): its children
//                                (_children, created with it), in order
//   kaScrollListComponentModel   model of a scroll list: the number of rows shown at once
//                                (_visibleRowCount, default 0) and the list's items (_children)
//   kaOnOffModel                 model of an on/off item: its state (_on, default off); setOn is what
//                                the user's click does. An item in a radio group switches the group's
//                                other items off when it is switched on.
//   kaRadioGroup                 the on/off models of one radio group (no references held: a model
//                                leaves its group when it is destroyed)

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <fennow/fennowApi.h>
#include <kaGfx/kaTObjectList.h>

namespace Vesk {

class FENNOW_API kaGuiComponentModel : public kaObject {
    KA_DECLARE_CLASS(kaGuiComponentModel, Vesk::kaObject)
};

class FENNOW_API kaGuiComponent : public kaNamedObject {
    KA_DECLARE_CLASS(kaGuiComponent, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, model)

public:
    kaGuiComponent() {}

    kaGuiComponentModel* getModel() const { return _model; }
    void setModel(kaGuiComponentModel* model) { _model = model; }

protected:
    kaSmartPointer<kaGuiComponentModel> _model;
};

class FENNOW_API kaGuiComponentList : public Gfx::kaTObjectList<kaGuiComponent> {
    KA_DECLARE_CLASS(kaGuiComponentList, Vesk::kaObjectList)
};

class FENNOW_API kaBoxComponent : public kaGuiComponent {
    KA_DECLARE_CLASS(kaBoxComponent, kaGuiComponent)
    KA_DECLARE_FIELD(kaObjectRefMetaField, children)

public:
    kaBoxComponent() {}

    kaGuiComponentList* getChildren() const { return _children; }
    void appendChild(kaGuiComponent* child);

protected:
    kaSmartPointer<kaGuiComponentList> _children;
};

class FENNOW_API kaScrollListComponentModel : public kaGuiComponentModel {
    KA_DECLARE_CLASS(kaScrollListComponentModel, kaGuiComponentModel)
    KA_DECLARE_FIELD(kaIntMetaField, visibleRowCount)
    KA_DECLARE_FIELD(kaObjectRefMetaField, children)

public:
    kaScrollListComponentModel() : _visibleRowCount(0) {}

    int getVisibleRowCount() const { return _visibleRowCount; }
    void setVisibleRowCount(int rows) { _visibleRowCount = rows; }
    kaGuiComponentList* getChildren() const { return _children; }

protected:
    int _visibleRowCount;
    kaSmartPointer<kaGuiComponentList> _children;
};

class kaRadioGroup;

class FENNOW_API kaOnOffModel : public kaGuiComponentModel {
    KA_DECLARE_CLASS(kaOnOffModel, kaGuiComponentModel)
    KA_DECLARE_FIELD(kaBoolMetaField, on)

public:
    kaOnOffModel() : _on(false), _group(nullptr) {}

    bool isOn() const { return _on; }
    void setOn(bool on);
    kaRadioGroup* getGroup() const { return _group; }
    void setGroup(kaRadioGroup* group);
    void userRelease() override;

protected:
    friend class kaRadioGroup;
    bool _on;
    kaRadioGroup* _group;
};

class FENNOW_API kaRadioGroup : public kaObject {
    KA_DECLARE_CLASS(kaRadioGroup, Vesk::kaObject)

public:
    kaRadioGroup();
    int getCount() const;
    kaOnOffModel* get(int index) const;
    void userRelease() override;

private:
    friend class kaOnOffModel;
    void add(kaOnOffModel* model);
    void remove(kaOnOffModel* model);
    void select(kaOnOffModel* model);

    kaNonRefCountedObjectList* _members;
};

} // namespace Vesk

#endif
