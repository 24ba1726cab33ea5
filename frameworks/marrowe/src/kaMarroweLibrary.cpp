/*
 * Registers marrowe's viewer classes with reflection and implements the GUI factory and the scene
 * info manager. The factory makes every object from its own memory pool through make. Each of its
 * builders answers a null smart pointer when a needed object was not created. Built components are
 * then linked by appending them as box children or as items of a scroll-list model. The info
 * manager names its View menu only after its base instantiation has run.
 */
#include <marrowe/kaMarroweReflection.h>

#include <marrowe/kaViewer.h>

#include <basken/kaLibrary.h>
#include <basken/kaMetaField.h>
#include <corvale/kaMathMetaFields.h>
#include <wyndle/kaNode.h>

namespace Vesk {

namespace {
bool gMarroweInitialized = false;

// Instantiates a T from the given pool with the tag and this source position, wrapped with adopt;
// callers test the result for null.
template <class T>
kaSmartPointer<T> make(kaMemoryPool* pool)
{
    kaSmartPointer<T> object;
    object.adopt(T::instantiateFromPoolTracked(pool, 0x10000, nullptr, nullptr, __FILE__, __LINE__));
    return object;
}
} // namespace

void _marrowe_Init()
{
    gMarroweInitialized = true;
}

void marrowe_arkRegister()
{
    kaViewerParameters::arkRegister();
    kaViewerGuiFactory::arkRegister();
    kaViewerSceneInfoManager::arkRegister();
}

// ---- kaViewerParameters

KA_REFLECT_CLASS(kaMarroweReflection, kaViewerParameters, KA_CONCRETE)
{
    KA_FIELD(node);
    KA_FIELD(viewMatrix);
    KA_DEPENDS_ON(kaNode);
}

void kaViewerParameters::setNode(kaNode* node)
{
    _node = node;
}

// ---- kaViewerGuiFactory

KA_REFLECT_CLASS(kaMarroweReflection, kaViewerGuiFactory, KA_CONCRETE)
{
    KA_DEPENDS_ON(kaBoxComponent);
    KA_DEPENDS_ON(kaScrollListComponentModel);
    KA_DEPENDS_ON(kaOnOffModel);
}

kaSmartPointer<kaBoxComponent> kaViewerGuiFactory::createScrollList()
{
    // The model is created even when the list is not. A list whose model failed is still answered,
    // without a model, and appendListItem then answers false for it.
    kaSmartPointer<kaBoxComponent> list = make<kaBoxComponent>(getMemoryPool());
    kaSmartPointer<kaScrollListComponentModel> model = make<kaScrollListComponentModel>(getMemoryPool());
    if (list) list->setModel(model);
    return list;
}

kaSmartPointer<kaBoxComponent> kaViewerGuiFactory::appendSubMenu(kaBoxComponent* menu, const char* label,
                                                                 kaGuiComponent* content)
{
    kaSmartPointer<kaBoxComponent> submenu = make<kaBoxComponent>(getMemoryPool());
    // When the submenu could not be created, nothing is appended to menu.
    if (!submenu) return submenu;
    // A null label becomes an empty name.
    submenu->setName(label ? label : "");
    submenu->appendChild(content);
    if (menu) menu->appendChild(submenu);
    return submenu;
}

kaSmartPointer<kaGuiComponent> kaViewerGuiFactory::createMenuOnOffItem(const char* label, kaRadioGroup* group)
{
    kaSmartPointer<kaGuiComponent> item = make<kaGuiComponent>(getMemoryPool());
    kaSmartPointer<kaOnOffModel> model = make<kaOnOffModel>(getMemoryPool());
    // Both objects must exist; otherwise neither is used and the answer is null.
    if (!item || !model) return kaSmartPointer<kaGuiComponent>();
    item->setName(label ? label : "");
    model->setGroup(group);
    item->setModel(model);
    return item;
}

bool kaViewerGuiFactory::appendListItem(kaBoxComponent* list, kaGuiComponent* item)
{
    // Answers false for a null list, a list whose model is not a kaScrollListComponentModel, a
    // model with no children list, or a null item.
    kaScrollListComponentModel* model = list ? kaScrollListComponentModel::dynamicCast(list->getModel()) : nullptr;
    if (!model || !model->getChildren() || !item) return false;
    model->getChildren()->append(item);
    return true;
}

void kaViewerGuiFactory::appendMenuItem(kaBoxComponent* menu, kaGuiComponent* item)
{
    if (menu) menu->appendChild(item);
}

// ---- kaViewerSceneInfoManager

KA_REFLECT_CLASS(kaMarroweReflection, kaViewerSceneInfoManager, KA_CONCRETE)
{
    KA_FIELD(guiFactory);
    KA_FIELD(viewMenu)->setConstruct(true);
    KA_FIELD(parameters)->setConstruct(true);
    KA_DEPENDS_ON(kaBoxComponent);
    KA_DEPENDS_ON(kaViewerParameters);
}

void kaViewerSceneInfoManager::userInstantiate(bool full)
{
    // The base instantiation runs first; the name is set only if the view menu exists afterwards.
    kaInfoManager::userInstantiate(full);
    if (_viewMenu) _viewMenu->setName("View");
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(MARROWE_API, &Vesk::marrowe_arkRegister)
