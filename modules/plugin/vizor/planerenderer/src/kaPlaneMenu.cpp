/*
 * Builds a "Planes" submenu in the viewer's View menu and keeps a plane renderer's geometry list
 * in step with its on/off items. begin reads plane definitions from the VIZOR registry section, or
 * falls back to three axis planes. It then sizes three parallel lists (filled planes, grids,
 * active flags) to the definition count and adds one menu item per definition, so index i means
 * the same plane everywhere. update rebuilds the geometry from the active flags whenever
 * _initialized is false, then compares each item's on state with its flag, creating planes on
 * demand and appending or removing them. Plane size is the scene bound's diagonal times
 * planeScalar.
 */
#include <planerenderer/headers/kaPlaneMenu.h>

#include <planerenderer/headers/kaPelloryLibrary.h>

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <basken/kaStringLists.h>
#include <hollin/kaObjectRegistryMap.h>
#include <kaGfx/kaVertexFormat.h>
#include <marrowe/kaViewer.h>
#include <quenby/kaPrimitiveSg.h>
#include <tolleth/kaVizorCore.h>
#include <wyndle/kaBoundingBoxesMaker.h>
#include <wyndle/kaNode.h>

#include <initializer_list>

namespace Vesk {

// planeScalar's default of 2.0 matches the constructor. sceneBound and the four lists are marked
// not persistent because begin and update rebuild them from the registry and the scene.
KA_REFLECT_CLASS(kaPelloryReflection, kaPlaneMenu, KA_CONCRETE)
{
    KA_FIELD(planeRenderer)->setConstruct(true);
    KA_FIELD(planeGuiList);
    KA_FIELD(initialized)->setDefault(false);
    KA_FIELD(planeScalar)->setDefault(2.0f);
    KA_FIELD(sceneBound)->setConstruct(true)->setPersistent(false);
    KA_FIELD(planeDefinitionList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(activeList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(planeList)->setConstruct(true)->setPersistent(false);
    KA_FIELD(planeGridList)->setConstruct(true)->setPersistent(false);
    KA_DEPENDS_ON(kaPlaneRenderer);
    KA_DEPENDS_ON(kaBoxComponent);
    KA_DEPENDS_ON(kaAABox);
    KA_DEPENDS_ON(kaPlaneDefinitionList);
    KA_DEPENDS_ON(kaBoolList);
    KA_DEPENDS_ON(kaAttrList);
}

namespace {

// The tag given to every tracked allocation made in this file.
const unsigned int kTag = kaPelloryReflection::tag;
// Registry section read by begin and by readPlaneDefinitionsFromRegistry; the warning there names
// it as [VIZOR].
const char* const kSection = "VIZOR";

kaMetaObject* sceneInfoManagerType()
{
    return kaViewerSceneInfoManager::getClassTypeSafe();
}

// A null core gives a null manager without any lookup, so callers only need to test the result.
kaViewerSceneInfoManager* findSceneInfoManager(kaVizorCore* core)
{
    kaInfoManager* manager = core ? core->getManagerByType(sceneInfoManagerType()) : nullptr;
    return kaViewerSceneInfoManager::dynamicCast(manager);
}

// Allocated from the temporary pool; the result may be null, and every caller checks it before
// use.
kaSmartPointer<kaPlaneDefinition> newDefinition()
{
    kaSmartPointer<kaPlaneDefinition> definition;
    definition.adopt(kaPlaneDefinition::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), kTag, nullptr,
                                                                   nullptr, __FILE__, __LINE__));
    return definition;
}

// The vertex format shared by the filled plane and its grid: positions plus per-vertex colours.
Gfx::kaVertexFormat positionsAndColors()
{
    Gfx::kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasVertexColors(true);
    return format;
}

} // namespace

// Same starting values as the reflection defaults: not yet built, scalar 2.
kaPlaneMenu::kaPlaneMenu() : _initialized(false), _planeScalar(2.0f) {}

void kaPlaneMenu::registerToVizor() {}

void kaPlaneMenu::unRegisterFromVizor() {}

// Without a scene manager or a GUI factory the menu unschedules itself, so update never runs on
// half-set state. The order of the last three calls matters: definitions are read first, the lists
// are then sized to their count, and the GUI then creates one item per definition.
void kaPlaneMenu::begin()
{
    kaVizorCore* core = getVizorCore();
    kaViewerSceneInfoManager* scene = findSceneInfoManager(core);
    if (!scene) {
        kaReportError("No %s found!", sceneInfoManagerType()->getName());
        if (core) core->unschedule(this);
        return;
    }
    // core is not null here, because the scene manager was found through it.
    if (!scene->getGuiFactory()) {
        core->unschedule(this);
        return;
    }
    // The renderer's parameters supply the node that updateSceneBound measures and the view matrix
    // used in traverse.
    _planeRenderer->setParameters(scene->getParameters());

    kaRegistry* registry = ArkCore_function()->getRegistry();
    // A negative section means it is absent; writeDepth then stays true and _planeScalar keeps its
    // current value.
    const int section = registry->findSection(kSection, false);
    if (section >= 0) {
        bool writeDepth = true;
        registry->getValue(section, "planeWriteDepth", writeDepth, true);
        _planeRenderer->setWriteDepth(writeDepth);
        // A missing planeScalar key keeps the current value, because that value is passed as the
        // default.
        registry->getValue(section, "planeScalar", _planeScalar, _planeScalar);
    }

    core->appendRendererDependency("Scenes done", _planeRenderer);
    core->appendRenderer(_planeRenderer);

    readPlaneDefinitionsFromRegistry();
    emptyAndSyncLists();
    initializeGui();
}

// Detaches the renderer, then empties every list, so a later begin starts from nothing.
void kaPlaneMenu::end()
{
    if (kaVizorCore* core = getVizorCore()) core->removeRenderer(_planeRenderer);
    _planeDefinitionList->removeAll();
    _activeList->setCount(0);
    _planeList->removeAll();
    _planeGridList->removeAll();
}

// The menu accepts no infos.
bool kaPlaneMenu::appendInfo(kaInfo*)
{
    return false;
}

// Only clears the flag, so the next update rebuilds the renderer's geometry from the active flags
// against a freshly measured scene bound.
void kaPlaneMenu::removeAllInfos()
{
    _initialized = false;
}

// The planes key lists section names, and each named section is loaded into a new definition
// through an object registry map. Each loaded definition takes its section name as its display
// name.
void kaPlaneMenu::readPlaneDefinitionsFromRegistry()
{
    kaSmartPointer<kaObjectRegistryMap> map;
    map.adopt(kaObjectRegistryMap::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), kTag, nullptr, nullptr,
                                                              __FILE__, __LINE__));
    // Always starts from an empty list, so a second call never duplicates definitions.
    _planeDefinitionList->removeAll();
    bool useBuiltInPlanes = true;

    kaRegistry* registry = ArkCore_function()->getRegistry();
    const int section = registry->findSection(kSection, false);
    if (section >= 0 && map) {
        kaSmartPointer<kaStringRefList> names;
        names.adopt(kaStringRefList::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), kTag, nullptr,
                                                                nullptr, __FILE__, __LINE__));
        if (names && registry->getValue(section, "planes", *names, false)) {
            for (int i = 0; i < names->getCount(); ++i) {
                const char* name = names->get(i).getText();
                // Symbols are cleared before each section, so every definition is loaded from the
                // same starting map state.
                map->removeAllLoadedSymbols();
                kaSmartPointer<kaPlaneDefinition> definition = newDefinition();
                kaSmartPointer<kaObject> object(definition.getRaw());
                if (definition && map->load(object, registry, name, nullptr, nullptr)) {
                    definition->setName(name);
                    _planeDefinitionList->append(definition);
                } else {
                    kaReportWarning("Failed to read section \"%s\" as an %s. Check [VIZOR] planes for the definitions.",
                                    name, kaPlaneDefinition::getClassTypeSafe()->getName());
                }
                // Set even when the load fails. Once the planes key names any section, the
                // built-ins are never added. For example, two names that both fail give zero
                // definitions and an empty submenu.
                useBuiltInPlanes = false;
            }
        }
    }
    // Only a missing planes key or an empty name list reaches the built-ins.
    if (!useBuiltInPlanes) return;

    struct BuiltIn {
        const char* name;
        // A reference to one of the static axis vectors, bound for the lifetime of the loop.
        const kaVec3f& normal;
        kaVec4f color;
    };
    // Each built-in plane passes through the origin (distance 0.0f) with its normal along the axis
    // missing from its name; XY, for example, uses the Z vector. Each is tinted 0.8 in one channel
    // with alpha 0.75.
    const BuiltIn builtIns[3] = {{"XY", kaVec3f::ZVector, kaVec4f(0.8f, 0.0f, 0.0f, 0.75f)},
                                 {"YZ", kaVec3f::XVector, kaVec4f(0.0f, 0.8f, 0.0f, 0.75f)},
                                 {"XZ", kaVec3f::YVector, kaVec4f(0.0f, 0.0f, 0.8f, 0.75f)}};
    for (const BuiltIn& builtIn : builtIns) {
        kaSmartPointer<kaPlaneDefinition> definition = newDefinition();
        // A definition without a plane object is skipped, not appended.
        if (!definition || !definition->getPlane()) continue;
        definition->getPlane()->create(builtIn.normal, 0.0f);
        definition->setColor(builtIn.color);
        definition->setName(builtIn.name);
        _planeDefinitionList->append(definition);
    }
}

// Resets the filled-plane and grid lists to n null entries and the active list to n false flags.
// After this, entry i of every list belongs to definition i. The base-class setCapacity is called
// with the element size so storage for n entries exists before the count is set.
void kaPlaneMenu::emptyAndSyncLists()
{
    const int n = _planeDefinitionList->getCount();
    for (kaAttrList* list : {_planeList.getRaw(), _planeGridList.getRaw()}) {
        list->removeAll();
        list->kaDataList::setCapacity(n, list->getElementSize());
        list->setCount(n);
        list->setAll(nullptr);
    }
    // The count goes to zero before the capacity changes, and every flag is then written
    // explicitly, so no old flag survives a resize.
    _activeList->setCount(0);
    _activeList->setCapacity(n);
    _activeList->setCount(n);
    for (int i = 0; i < n; ++i) _activeList->set(i, false);
}

// Builds the "Planes" submenu holding one on/off item per definition, in definition order. update
// relies on this order to match item j with plane j.
void kaPlaneMenu::initializeGui()
{
    kaViewerSceneInfoManager* scene = findSceneInfoManager(getVizorCore());
    if (!scene) {
        kaReportError("No %s found!", sceneInfoManagerType()->getName());
        return;
    }
    kaViewerGuiFactory* factory = scene->getGuiFactory();
    if (!factory) return;
    _planeGuiList = factory->createScrollList();
    if (!_planeGuiList) return;
    kaScrollListComponentModel* scroll = kaScrollListComponentModel::dynamicCast(_planeGuiList->getModel());
    // Zero visible rows while empty; once items exist this becomes min(n, 8). For example, 3
    // built-ins show 3 rows, and 12 definitions show 8 rows and scroll.
    if (scroll) scroll->setVisibleRowCount(0);
    factory->appendSubMenu(scene->getViewMenu(), "Planes", _planeGuiList);

    const int n = _planeDefinitionList->getCount();
    // With no definitions the submenu still exists but stays empty.
    if (n < 1) return;
    if (scroll) scroll->setVisibleRowCount(n < 8 ? n : 8);
    for (int i = 0; i < n; ++i) {
        kaSmartPointer<kaGuiComponent> item =
            factory->createMenuOnOffItem(_planeDefinitionList->get(i)->getName(), nullptr);
        // A scroll-list model takes list items; any other model takes plain menu items. update
        // reads the children back through the same model check.
        if (scroll) {
            factory->appendListItem(_planeGuiList, item);
        } else {
            factory->appendMenuItem(_planeGuiList, item);
        }
    }
}

// Measures the renderer's scene node over its whole animation. Only an exact axis-aligned box is
// used; any other volume, or a failure, leaves _sceneBound unchanged.
void kaPlaneMenu::updateSceneBound()
{
    const kaViewerParameters* parameters = _planeRenderer->getParameters();
    kaNode* node = parameters ? parameters->getNode() : nullptr;
    if (!node) return;
    kaSmartPointer<kaBoundingBoxesMaker> maker;
    maker.adopt(kaBoundingBoxesMaker::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), kTag, nullptr,
                                                                 nullptr, __FILE__, __LINE__));
    if (!maker) return;
    maker->setUseWholeAnimation();
    kaSmartPointer<kaVolume> volume = maker->getBoundingBox(node);
    if (!volume || !volume->isOfExactType(kaAABox::getClassTypeSafe())) return;
    const kaAABox* box = static_cast<const kaAABox*>(volume.getRaw());
    // An empty scene gets the cube from -1 to 1, so planes keep a usable size.
    if (box->isEmpty()) {
        _sceneBound->set(kaVec3f(-1.0f, -1.0f, -1.0f), kaVec3f(1.0f, 1.0f, 1.0f));
    } else {
        _sceneBound->set(box->getMin(), box->getMax());
    }
}

void kaPlaneMenu::createPlane(int index)
{
    // Checked against both lists, because they can differ between a definition read and the next
    // emptyAndSyncLists.
    if (index < 0 || index >= _planeList->getCount() || index >= _planeDefinitionList->getCount()) {
        kaReportError("index (%d) out of range for createPlane.", index);
        return;
    }
    const kaPlaneDefinition* definition = _planeDefinitionList->get(index);
    const kaPlane* plane = definition->getPlane();
    const kaVec4f color = definition->getColor();
    const kaVec4f gridColor = definition->getGridColor();
    const Gfx::kaVertexFormat format = positionsAndColors();

    // A scene box never measured counts as the box an empty scene gets.
    kaVec3f diagonal =
        _sceneBound->isEmpty() ? kaVec3f(2.0f, 2.0f, 2.0f) : _sceneBound->getMax() - _sceneBound->getMin();
    // For example, an empty scene gives diagonal (2, 2, 2) of length about 3.464; with the default
    // scalar 2, each plane is about 6.93 units per side.
    const float extent = diagonal.length() * _planeScalar;

    // The filled plane is one 1×1 quad in the definition's colour. The grid divisions are clamped
    // to at least 1, so a divide count of 0 or below draws a single cell.
    kaSmartPointer<kaGeometryAttr2> filled = Primitive::Sg::createPlane(0, format, plane, extent, extent, 1, 1, color);
    _planeList->set(index, filled);
    const unsigned int dx = definition->getDivideX() > 1 ? static_cast<unsigned int>(definition->getDivideX()) : 1u;
    const unsigned int dy = definition->getDivideY() > 1 ? static_cast<unsigned int>(definition->getDivideY()) : 1u;
    kaSmartPointer<kaGeometryAttr2> grid =
        Primitive::Sg::createPlaneGrid(0, format, plane, extent, extent, dx, dy, gridColor);
    _planeGridList->set(index, grid);
}

// Runs each scheduled pass. It first rebuilds the geometry when _initialized is false, then
// applies any on/off changes made in the menu.
void kaPlaneMenu::update()
{
    kaAttrList* geometry = _planeRenderer->getGeometry();
    if (!_initialized) {
        // Clears the renderer's whole geometry list before refilling it from the active flags.
        geometry->removeAll();
        updateSceneBound();
        for (int i = 0; i < _activeList->getCount(); ++i) {
            if (_activeList->get(i)) {
                createPlane(i);
                if (_planeList->get(i) && _planeGridList->get(i)) {
                    geometry->append(_planeList->get(i));
                    geometry->append(_planeGridList->get(i));
                } else {
                    // A plane that could not be created is marked inactive, so the menu pass below
                    // tries again while its item stays on.
                    _activeList->set(i, false);
                }
            } else {
                // Inactive planes are dropped, so a later switch-on rebuilds them against the
                // current scene bound.
                _planeList->set(i, nullptr);
                _planeGridList->set(i, nullptr);
            }
        }
        _initialized = true;
    }

    if (!_planeGuiList) return;
    kaScrollListComponentModel* scroll = kaScrollListComponentModel::dynamicCast(_planeGuiList->getModel());
    const kaGuiComponentList* items = scroll ? scroll->getChildren() : _planeGuiList->getChildren();
    // Bounded by both counts, so a menu with more or fewer items than flags touches only the
    // shared range.
    for (int j = 0; items && j < items->getCount() && j < _activeList->getCount(); ++j) {
        const kaGuiComponent* item = items->get(j);
        const kaOnOffModel* model = item ? kaOnOffModel::dynamicCast(item->getModel()) : nullptr;
        if (!model) {
            kaReportError("Not an on/off menuitem in plane list!");
            continue;
        }
        const bool on = model->isOn();
        // Unchanged items are skipped, so a plane is appended only when it switches on and never
        // twice.
        if (on == _activeList->get(j)) continue;
        kaAttr* plane = _planeList->get(j);
        kaAttr* grid = _planeGridList->get(j);
        // Reuses geometry built during the rebuild pass; creates it only when that pass left none.
        if (on) {
            if (!plane || !grid) {
                createPlane(j);
                plane = _planeList->get(j);
                grid = _planeGridList->get(j);
            }
            if (!plane || !grid) {
                kaReportError("createPlane failed for index %d.", j);
                // The flag stays off, so the next update tries to create the plane again.
                continue;
            }
            geometry->append(plane);
            geometry->append(grid);
        } else {
            if (!plane || !grid) kaReportError("The plane should not be null for removal.");
            // Removed by value, so the plane's position in the geometry list does not matter.
            if (plane) geometry->removeByValue(plane);
            if (grid) geometry->removeByValue(grid);
        }
        // Stored only after the geometry changed, so the flag always reflects what is in the
        // geometry list.
        _activeList->set(j, on);
    }
}

} // namespace Vesk
