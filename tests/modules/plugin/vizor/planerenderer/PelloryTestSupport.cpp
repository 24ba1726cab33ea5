/*
 * Test helpers that build a viewer around the plane renderer plug-in. viewerSetUp clears the
 * registry, opens a registry scope, runs the library's register function and starts capturing
 * reports. makeViewer then builds a core, optionally with a scene manager and GUI factory, and
 * addPlugin creates the plug-in through that core, so calls must come in that order. State is read
 * by walking reflected fields: plug-in to _planeMenu, to _planeRenderer, to _geometry. Each step
 * yields null when the previous one did. releaseViewer adds the test's "Plane draw" notices to a
 * counter that lasts the whole run before dropping the capture.
 */
#include "PelloryTestSupport.h"

#include <basken/kaArkCore.h>
#include <basken/kaDataList.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReferenceMetaFields.h>
#include <basken/kaRegistry.h>
#include <basken/kaValueMetaFields.h>
#include <corvale/kaMathLists.h>
#include <kaGfx/kaVertexArray2.h>

#include <cfloat>

namespace Vesk {
namespace PelloryTest {

// Only releaseViewer adds to this, once per test, so it sums over the whole run.
int gPlaneDrawNotices = 0;
int gFramesDrawn = 0;

kaLibrary* pellory()
{
    return kaLibraryLoader::loadLibrary("pellory.dll");
}

void PelloryViewer::viewerSetUp()
{
    // settings() loads into this same registry, so clearing it drops any text a previous test
    // loaded.
    ArkCore_function()->getRegistry()->clear();
    _scope.reset(new kaTestRegistryScope);
    kaLibrary* library = pellory();
    // A failed ASSERT returns from this function early, leaving _reports null; releaseViewer
    // checks for that.
    ASSERT_NE(nullptr, library);
    library->getRegisterFunction()();
    _reports.reset(new kaReportCapture);
}

void PelloryViewer::releaseViewer()
{
    // Plug-ins are removed while the core is still held; the pointers are dropped only afterwards.
    if (_core) _core->removeAllPlugins();
    _plugin = nullptr;
    _scene = nullptr;
    _core = nullptr;
    // Counted before the reset because the capture and its reports go away with it.
    if (_reports) gPlaneDrawNotices += _reports->countContaining("Plane draw");
    _reports.reset();
}

void PelloryViewer::viewerTearDown()
{
    releaseViewer();
    // Cleared while the registry scope is still open; the scope ends last.
    ArkCore_function()->getRegistry()->clear();
    _scope.reset();
}

void PelloryViewer::settings(const char* text)
{
    ASSERT_TRUE(ArkCore_function()->getRegistry()->loadFromText(text));
}

void PelloryViewer::makeViewer(bool withGui, bool withSceneManager)
{
    _core.adopt(kaVizorCore::instantiateFromPoolTracked(nullptr, 0x10000, nullptr));
    // Without the scene manager _scene stays null, so planeScrollModel and planeItems find
    // nothing.
    if (!withSceneManager) return;
    _scene.adopt(kaViewerSceneInfoManager::instantiateFromPoolTracked(nullptr, 0x10000, nullptr));
    if (withGui) {
        kaSmartPointer<kaViewerGuiFactory> factory(kaViewerGuiFactory::instantiateRefTracked(0x10000, nullptr));
        _scene->setGuiFactory(factory);
    }
    // The manager is registered only after its GUI factory, when one is wanted, is set.
    _core->registerManager(_scene);
}

kaVizorPlugin* PelloryViewer::addPlugin()
{
    _plugin = _core->createPlugin("kaPlaneRendererPlugin");
    return _plugin;
}

void PelloryViewer::update()
{
    _core->update();
}

kaObject* PelloryViewer::field(const kaObject* object, const char* name)
{
    if (!object) return nullptr;
    // Yields null for a null object, a missing field, or a field that is not an object reference.
    const kaObjectRefMetaField* f = kaObjectRefMetaField::dynamicCast(object->getMeta()->getMetaField(name));
    return f ? f->get(object) : nullptr;
}

float PelloryViewer::floatField(const kaObject* object, const char* name)
{
    const kaFloatMetaField* f = kaFloatMetaField::dynamicCast(object->getMeta()->getMetaField(name));
    // -1.0f marks a field that is missing or not a float; boolField gives false in that case.
    return f ? f->get(object) : -1.0f;
}

bool PelloryViewer::boolField(const kaObject* object, const char* name)
{
    const kaBoolMetaField* f = kaBoolMetaField::dynamicCast(object->getMeta()->getMetaField(name));
    return f && f->get(object);
}

int PelloryViewer::countOf(const kaObject* list)
{
    const kaDataList* data = kaDataList::dynamicCast(list);
    // -1 tells a non-list apart from an empty list, which gives 0.
    return data ? data->getCount() : -1;
}

kaObject* PelloryViewer::menu() const
{
    return field(_plugin, "_planeMenu");
}

kaRenderer* PelloryViewer::renderer() const
{
    return kaRenderer::dynamicCast(field(menu(), "_planeRenderer"));
}

kaAttrList* PelloryViewer::geometry() const
{
    return kaAttrList::dynamicCast(field(renderer(), "_geometry"));
}

kaScrollListComponentModel* PelloryViewer::planeScrollModel() const
{
    const kaGuiComponentList* menus = _scene ? _scene->getViewMenu()->getChildren() : nullptr;
    for (int i = 0; menus && i < menus->getCount(); ++i) {
        const kaBoxComponent* submenu = kaBoxComponent::dynamicCast(menus->get(i));
        // The first box named "Planes" decides the result. If its content does not hold exactly
        // one child, null comes back without searching further.
        if (!submenu || std::string(submenu->getName()) != "Planes") continue;
        const kaGuiComponentList* content = submenu->getChildren();
        const kaGuiComponent* list = content && content->getCount() == 1 ? content->get(0) : nullptr;
        return list ? kaScrollListComponentModel::dynamicCast(list->getModel()) : nullptr;
    }
    return nullptr;
}

std::vector<kaGuiComponent*> PelloryViewer::planeItems() const
{
    std::vector<kaGuiComponent*> items;
    const kaScrollListComponentModel* model = planeScrollModel();
    for (int i = 0; model && i < model->getChildren()->getCount(); ++i) items.push_back(model->getChildren()->get(i));
    return items;
}

void PelloryViewer::switchItem(int index, bool on)
{
    const std::vector<kaGuiComponent*> items = planeItems();
    // A negative index cast to size_t becomes huge, so -1 fails here too.
    ASSERT_LT(static_cast<size_t>(index), items.size());
    kaOnOffModel* model = kaOnOffModel::dynamicCast(items[static_cast<size_t>(index)]->getModel());
    ASSERT_NE(nullptr, model);
    model->setOn(on);
}

kaVec3f PelloryViewer::extentOf(const kaGeometryAttr2* geometry)
{
    kaSmartPointer<Gfx::kaVertexArray2> array = geometry ? geometry->getVertexArray() : nullptr;
    const Gfx::kaVertexData* block =
        array ? array->findVertexData(Gfx::kaVertexData::KA_VERTEX_COMPONENT_POSITION, 0) : nullptr;
    const kaVec3fList* positions = block ? kaVec3fList::dynamicCast(block->getData()) : nullptr;
    // (-1, -1, -1) stands for no geometry, no position data, or zero positions.
    if (!positions || positions->getCount() == 0) return kaVec3f(-1, -1, -1);
    kaVec3f low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // For the positions (0,0,0) and (2,1,0), low is (0,0,0), high is (2,1,0) and the extent is
    // (2,1,0).
    for (int i = 0; i < positions->getCount(); ++i) low.makeMin(positions->get(i)), high.makeMax(positions->get(i));
    return high - low;
}

int PelloryViewer::vertexCountOf(const kaGeometryAttr2* geometry)
{
    kaSmartPointer<Gfx::kaVertexArray2> array = geometry ? geometry->getVertexArray() : nullptr;
    // -1 when there is no geometry or vertex array.
    return array ? static_cast<int>(array->getCount(0)) : -1;
}

} // namespace PelloryTest
} // namespace Vesk
