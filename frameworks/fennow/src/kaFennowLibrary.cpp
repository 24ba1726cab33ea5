/*
 * Registers and implements the library's renderer base and its GUI component classes. Reflection
 * creates the child lists of box components and scroll list models together with their owners.
 * On/off models and radio groups point at each other without holding references. A model that
 * joins a group is appended to the group's non-counted list, and switching it on clears the state
 * of the others. On release, each side unlinks the other so that neither keeps a pointer to a
 * freed object.
 */
#include <fennow/kaFennowReflection.h>

#include <fennow/kaGuiComponent.h>
#include <fennow/kaRenderer.h>

#include <basken/kaLibrary.h>
#include <basken/kaMetaField.h>
#include <kaGfx/kaVisualContext.h>

namespace Vesk {

namespace {
bool gFennowInitialized = false;
}

void _fennow_Init()
{
    gFennowInitialized = true;
}

void fennow_arkRegister()
{
    kaRenderer::arkRegister();
    kaGuiComponentModel::arkRegister();
    kaGuiComponent::arkRegister();
    kaGuiComponentList::arkRegister();
    kaBoxComponent::arkRegister();
    kaScrollListComponentModel::arkRegister();
    kaOnOffModel::arkRegister();
    kaRadioGroup::arkRegister();
}

// ---- kaRenderer

KA_REFLECT_CLASS(kaFennowReflection, kaRenderer, KA_CONCRETE)
{
    // The renderer machinery hands in the context at run time, so the context is not saved with
    // the renderer.
    KA_FIELD(visualContext)->setPersistent(false);
}

void kaRenderer::initializeDrawing() {}
void kaRenderer::terminateDrawing() {}
void kaRenderer::traverse() {}
void kaRenderer::draw() {}

void kaRenderer::setVisualContext(Gfx::kaVisualContext* context)
{
    _visualContext = context;
}

// ---- components

KA_REFLECT_CLASS(kaFennowReflection, kaGuiComponentModel, KA_CONCRETE) {}

KA_REFLECT_CLASS(kaFennowReflection, kaGuiComponent, KA_CONCRETE)
{
    KA_FIELD(model);
}

KA_REFLECT_CLASS(kaFennowReflection, kaGuiComponentList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaGuiComponent);
}

KA_REFLECT_CLASS(kaFennowReflection, kaBoxComponent, KA_CONCRETE)
{
    // Construct makes reflection create the child list along with the box. appendChild depends on
    // this, since without a list it drops the child.
    KA_FIELD(children)->setConstruct(true);
    KA_DEPENDS_ON(kaGuiComponentList);
}

void kaBoxComponent::appendChild(kaGuiComponent* child)
{
    if (_children && child) _children->append(child);
}

KA_REFLECT_CLASS(kaFennowReflection, kaScrollListComponentModel, KA_CONCRETE)
{
    KA_FIELD(visibleRowCount)->setDefault(0);
    KA_FIELD(children)->setConstruct(true);
    KA_DEPENDS_ON(kaGuiComponentList);
}

KA_REFLECT_CLASS(kaFennowReflection, kaOnOffModel, KA_CONCRETE)
{
    KA_FIELD(on)->setDefault(false);
}

void kaOnOffModel::setOn(bool on)
{
    _on = on;
    // Only switching on involves the group. Switching a model off leaves the others as they are,
    // so a group can have none on.
    if (on && _group) _group->select(this);
}

void kaOnOffModel::setGroup(kaRadioGroup* group)
{
    // Leaving the old group first keeps a model in at most one group's list. Setting the same
    // group again removes the model and re-appends it at the end.
    if (_group) _group->remove(this);
    _group = group;
    if (_group) _group->add(this);
}

void kaOnOffModel::userRelease()
{
    // Unlinking before the release takes the model out of its group's list, so the group never
    // reaches a freed model.
    setGroup(nullptr);
    kaGuiComponentModel::userRelease();
}

KA_REFLECT_CLASS(kaFennowReflection, kaRadioGroup, KA_CONCRETE) {}

kaRadioGroup::kaRadioGroup() : _members(nullptr) {}

int kaRadioGroup::getCount() const
{
    return _members ? _members->getCount() : 0;
}

kaOnOffModel* kaRadioGroup::get(int index) const
{
    return _members ? static_cast<kaOnOffModel*>(_members->get(index)) : nullptr;
}

void kaRadioGroup::add(kaOnOffModel* model)
{
    if (!_members) {
        // The member list is created on the first add, from the group's own memory pool. Until
        // then the group has no list and counts 0 members.
        _members = kaNonRefCountedObjectList::instantiateFromPoolTracked(getMemoryPool(), 0x10000, nullptr, nullptr,
                                                                         __FILE__, __LINE__);
    }
    if (_members) _members->append(model);
}

void kaRadioGroup::remove(kaOnOffModel* model)
{
    if (_members) _members->removeByValue(model);
}

void kaRadioGroup::select(kaOnOffModel* model)
{
    for (int i = 0; i < getCount(); ++i) {
        kaOnOffModel* other = get(i);
        // The flag is written directly rather than through setOn, so clearing the other members
        // does not call select again.
        if (other != model) other->_on = false;
    }
}

void kaRadioGroup::userRelease()
{
    // Each member forgets the group before the list goes, so a later setGroup or release on that
    // member does not call into this freed group.
    for (int i = 0; i < getCount(); ++i) get(i)->_group = nullptr;
    kaObject::release(_members);
    _members = nullptr;
    kaObject::userRelease();
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(FENNOW_API, &Vesk::fennow_arkRegister)
