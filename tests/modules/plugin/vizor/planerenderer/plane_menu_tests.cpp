// The plane definitions from the settings, the "Planes" submenu and the geometry the menu keeps in
// step with its on/off items.
#include "PelloryTestSupport.h"

#include <basken/kaBoolList.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaPlane.h>
#include <corvale/kaVolume.h>
#include <kaGfx/kaVertexArray2.h>

#include <cstring>
#include <string>

namespace Vesk {
namespace PelloryTest {
namespace {

// Checks how the plug-in's menu reads plane definitions from the settings, fills the "Planes"
// submenu and builds or drops plane and grid geometry as items are switched. Each test gives its
// settings text before begin(), because begin() makes the viewer, adds the plug-in and runs the
// first update. The tests then read private state by field name: the definition list, the active
// list, the scene bound and the plane and grid slots. Switching an item only marks it; the
// geometry list changes on the next update(), so every switchItem is followed by one.
class PlaneMenuTest : public PelloryTest {
protected:
    // The viewer, the plug-in and the first update (which begins the menu).
    void begin(bool withGui = true, bool withSceneManager = true)
    {
        makeViewer(withGui, withSceneManager);
        ASSERT_NE(nullptr, addPlugin());
        update();
    }
    // The menu's definition list; countOf and definition(i) both read it.
    kaObject* definitions() const { return field(menu(), "_planeDefinitionList"); }
    const kaNamedObject* definition(int i) const
    {
        // Answers null when the field is not an object list or entry i is not a named object, so
        // callers ASSERT on the result before using it.
        const kaObjectList* list = kaObjectList::dynamicCast(definitions());
        return list ? kaNamedObject::dynamicCast(list->get(i)) : nullptr;
    }
    kaVec4f vec4Field(const kaObject* object, const char* name) const
    {
        // Copies the field's raw memory as four floats; when the type has no field of that name,
        // the returned value is left as constructed.
        const kaMetaField* f = object->getMeta()->getMetaField(name);
        kaVec4f value;
        if (f) std::memcpy(&value, f->getReadableMemory(object), sizeof(value));
        return value;
    }
    int intField(const kaObject* object, const char* name) const
    {
        const kaIntMetaField* f = kaIntMetaField::dynamicCast(object->getMeta()->getMetaField(name));
        // -12345 marks a missing or non-integer field, so it cannot be mistaken for the -1 the
        // definitions hold by default.
        return f ? f->get(object) : -12345;
    }
    kaGeometryAttr2* slot(const char* list, int i) const
    {
        // list names a menu field such as "_planeList" or "_planeGridList"; a slot whose plane was
        // never built reads as null.
        const kaAttrList* attrs = kaAttrList::dynamicCast(field(menu(), list));
        return attrs ? kaGeometryAttr2::dynamicCast(attrs->get(i)) : nullptr;
    }
    // A scene node holding one geometry whose positions span the given corners.
    kaSmartPointer<kaNode> sceneFrom(const kaVec3f& low, const kaVec3f& high)
    {
        // Builds node, child, geometry attribute, vertex array and one position block, so the
        // scene box is exactly the box of the two corners; for example, (0,0,0) and (3,4,0) give a
        // diagonal of 5.
        kaSmartPointer<kaNode> node(kaNode::instantiateRefTracked(0x10000, nullptr));
        kaSmartPointer<kaNode> child(kaNode::instantiateRefTracked(0x10000, nullptr));
        kaSmartPointer<kaGeometryAttr2> geometry(kaGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
        kaSmartPointer<Gfx::kaVertexArray2> array(Gfx::kaVertexArray2::instantiateRefTracked(16, "Gfx"));
        kaSmartPointer<kaVec3fList> positions(kaVec3fList::instantiateRefTracked(0x10000, nullptr));
        positions->append(low);
        positions->append(high);
        kaSmartPointer<Gfx::kaVertexData> block(Gfx::kaVertexData::instantiateRefTracked(16, "Gfx"));
        block->setComponentType(Gfx::kaVertexData::KA_VERTEX_COMPONENT_POSITION);
        block->setData(positions);
        array->getObjectList()->append(block);
        geometry->setVertexArray(array);
        child->getAttrSet()->append(geometry);
        node->appendChild(child);
        return node;
    }
};

TEST_F(PlaneMenuTest, WithoutVizorSettingsTheThreeBuiltInPlanes)
{
    begin();
    // With no [VIZOR] section the menu falls back to exactly three planes through the origin, one
    // per axis pair.
    ASSERT_EQ(countOf(definitions()), 3);
    const struct {
        const char* name;
        kaVec3f normal;
        kaVec4f color;
    } expected[] = {{"XY", {0, 0, 1}, {0.8f, 0, 0, 0.75f}},
                    {"YZ", {1, 0, 0}, {0, 0.8f, 0, 0.75f}},
                    {"XZ", {0, 1, 0}, {0, 0, 0.8f, 0.75f}}};
    for (int i = 0; i < 3; ++i) {
        const kaNamedObject* d = definition(i);
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(d->getName(), expected[i].name);
        const kaPlane* plane = kaPlane::dynamicCast(field(d, "_plane"));
        ASSERT_NE(nullptr, plane);
        EXPECT_EQ(plane->getNormal(), expected[i].normal);
        EXPECT_EQ(plane->getDistance(), 0.0f);
        EXPECT_EQ(vec4Field(d, "_color"), expected[i].color);
        EXPECT_EQ(vec4Field(d, "_gridColor"), kaVec4f(0, 0, 0, 1));
        // -1 in both divide fields is the default for the built-ins when no division count is
        // given.
        EXPECT_EQ(intField(d, "_divideX"), -1);
        EXPECT_EQ(intField(d, "_divideY"), -1);
    }
    EXPECT_TRUE(boolField(renderer(), "_writeDepth"));
    // The default scalar is 2, which doubles plane sides relative to the scene diagonal in the
    // later tests.
    EXPECT_EQ(floatField(menu(), "_planeScalar"), 2.0f);
    const std::vector<kaGuiComponent*> items = planeItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[1]->getName(), "YZ");
    EXPECT_EQ(planeScrollModel()->getVisibleRowCount(), 3);
    EXPECT_EQ(_reports->count(), 0);
}

// Of the four listed names, only Floor and Wall survive. Broken has an unreadable colour and
// Missing has no section, and each of these two gives one warning.
TEST_F(PlaneMenuTest, SettingsWithTwoPlanesAndOneDamagedEntry)
{
    settings("[VIZOR]\n"
             "planes = Floor, Broken, Wall, Missing\n"
             "planeWriteDepth = false\n"
             "planeScalar = 1\n"
             "[Floor]\n"
             "plane = FloorPlane\n"
             "color = 0.5, 0.25, 0, 1\n"
             "divideX = 10\n"
             "[FloorPlane]\n"
             "normal = 0, 1, 0\n"
             "distance = 2\n"
             "[Broken]\n"
             "color = red\n"
             "[Wall]\n"
             "gridColor = 1, 1, 1, 1\n");
    begin();
    ASSERT_EQ(countOf(definitions()), 2);
    EXPECT_STREQ(definition(0)->getName(), "Floor");
    EXPECT_STREQ(definition(1)->getName(), "Wall");
    const kaPlane* floor = kaPlane::dynamicCast(field(definition(0), "_plane"));
    EXPECT_EQ(floor->getNormal(), kaVec3f(0, 1, 0));
    EXPECT_EQ(floor->getDistance(), 2.0f);
    EXPECT_EQ(vec4Field(definition(0), "_color"), kaVec4f(0.5f, 0.25f, 0, 1));
    EXPECT_EQ(intField(definition(0), "_divideX"), 10);
    EXPECT_EQ(intField(definition(0), "_divideY"), -1);
    // Wall gives only a grid colour; the fill colour it reads back is the same one the built-in YZ
    // definition shows.
    EXPECT_EQ(vec4Field(definition(1), "_color"), kaVec4f(0, 0.8f, 0, 0.75f));
    EXPECT_EQ(vec4Field(definition(1), "_gridColor"), kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(_reports->countContaining("Failed to read section \"Broken\" as an kaPlaneDefinition. Check [VIZOR] "
                                        "planes for the definitions."),
              1);
    EXPECT_EQ(_reports->countContaining("Failed to read section \"Missing\""), 1);
    // Exactly two warnings, one per dropped entry, and nothing else at that level.
    EXPECT_EQ(_reports->count(KA_REPORT_LEVEL_WARNING), 2);
    EXPECT_FALSE(boolField(renderer(), "_writeDepth"));
    EXPECT_EQ(floatField(menu(), "_planeScalar"), 1.0f);
    EXPECT_EQ(planeItems().size(), 2u);

    // The floor plane: extents equal to the empty scene box's diagonal (scalar 1), ten divisions along
    // its first direction (11 + 2 grid lines of two vertices each).
    switchItem(0, true);
    update();
    // The floor's normal is +y, so the plane lies in x and z and has no height.
    const kaVec3f extent = extentOf(slot("_planeList", 0));
    EXPECT_NEAR(extent.x, 3.4641016f, 1e-5f);
    EXPECT_NEAR(extent.z, 3.4641016f, 1e-5f);
    EXPECT_NEAR(extent.y, 0.0f, 1e-6f);
    EXPECT_EQ(vertexCountOf(slot("_planeGridList", 0)), 26);
}

// An empty list and a section without a list both give the three built-ins. Two names without
// sections give no definitions and no rows. Twelve readable entries give twelve definitions but
// only eight visible rows.
TEST_F(PlaneMenuTest, RowsAndTheListsThatBringTheBuiltInPlanes)
{
    const struct {
        const char* settings;
        int definitions, rows;
    } cases[] = {
        {"[VIZOR]\nplanes =\n", 3, 3},
        {"[VIZOR]\nplaneScalar = 3\n", 3, 3},
        {"[VIZOR]\nplanes = A, B\n", 0, 0},
        {"[VIZOR]\nplanes = P, P, P, P, P, P, P, P, P, P, P, P\n[P]\ndivideY = 4\n", 12, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // The fixture's own SetUp already ran for the first case, so each case first tears down
        // and then sets up again to get a fresh viewer and report capture.
        TearDown();
        SetUp();
        settings(c.settings);
        begin();
        EXPECT_EQ(countOf(definitions()), c.definitions);
        EXPECT_EQ(static_cast<int>(planeItems().size()), c.definitions);
        ASSERT_NE(nullptr, planeScrollModel());
        EXPECT_EQ(planeScrollModel()->getVisibleRowCount(), c.rows);
        // The active list has one flag per definition, whether any plane is on or not.
        EXPECT_EQ(countOf(field(menu(), "_activeList")), c.definitions);
        update();
        EXPECT_EQ(countOf(geometry()), 0); // no plane is on (and no frame has brought the axes)
    }
}

TEST_F(PlaneMenuTest, EmptySceneBoxAndOnOffOnReusesThePlane)
{
    begin();
    // A node with no geometry is given to the scene, and removeAllInfos makes the menu read the
    // scene bound again on the next update.
    _scene->getParameters()->setNode(kaSmartPointer<kaNode>(kaNode::instantiateRefTracked(0x10000, nullptr)));
    _core->removeAllInfos();
    update();
    const kaAABox* box = kaAABox::dynamicCast(field(menu(), "_sceneBound"));
    ASSERT_NE(nullptr, box);
    // An empty scene gives the unit box from -1 to 1, whose diagonal is 2√3 ≈ 3.4641.
    EXPECT_EQ(box->getMin(), kaVec3f(-1, -1, -1));
    EXPECT_EQ(box->getMax(), kaVec3f(1, 1, 1));

    switchItem(0, true);
    update();
    kaGeometryAttr2* plane = slot("_planeList", 0);
    kaGeometryAttr2* grid = slot("_planeGridList", 0);
    ASSERT_NE(nullptr, plane);
    ASSERT_NE(nullptr, grid);
    const kaVec3f extent = extentOf(plane);
    // 6.9282 is that diagonal, 3.4641, times the default scalar 2.
    EXPECT_NEAR(extent.x, 6.9282032f, 1e-5f);
    EXPECT_NEAR(extent.y, 6.9282032f, 1e-5f);
    EXPECT_EQ(extent.z, 0.0f);
    EXPECT_EQ(vertexCountOf(plane), 6);
    EXPECT_EQ(vertexCountOf(grid), 8);
    // No frame was drawn, so the renderer has not added its axes yet: the plane and its grid only.
    ASSERT_EQ(countOf(geometry()), 2);
    EXPECT_EQ(geometry()->get(0), plane);
    EXPECT_EQ(geometry()->get(1), grid);

    switchItem(0, false);
    update();
    EXPECT_EQ(countOf(geometry()), 0);
    // Switching off removes the geometry but leaves the slot filled; switching on again reuses the
    // same plane and grid objects instead of building new ones.
    EXPECT_EQ(slot("_planeList", 0), plane);
    switchItem(0, true);
    update();
    ASSERT_EQ(countOf(geometry()), 2);
    EXPECT_EQ(geometry()->get(0), plane);
    EXPECT_EQ(geometry()->get(1), grid);
    EXPECT_EQ(_reports->count(KA_REPORT_LEVEL_ERROR), 0);
}

TEST_F(PlaneMenuTest, RemoveAllInfosRebuildsThePlanesThatAreOnForTheNewScene)
{
    begin();
    switchItem(2, true);
    update();
    kaGeometryAttr2* before = slot("_planeList", 2);
    ASSERT_NE(nullptr, before);
    // Holding a reference keeps the old plane alive, so its address cannot be reused and the
    // EXPECT_NE below really shows that a new plane was built.
    kaSmartPointer<kaGeometryAttr2> kept(before);
    _scene->getParameters()->setNode(sceneFrom(kaVec3f(0, 0, 0), kaVec3f(3, 4, 0)));
    _core->removeAllInfos();
    // removeAllInfos clears _initialized; the next update sets it again and rebuilds only the
    // planes that are on.
    EXPECT_FALSE(boolField(menu(), "_initialized"));
    update();
    EXPECT_TRUE(boolField(menu(), "_initialized"));
    kaGeometryAttr2* after = slot("_planeList", 2);
    ASSERT_NE(nullptr, after);
    EXPECT_NE(after, kept.getRaw());
    // Item 0 was never switched on, so no plane is built for it even after the rebuild.
    EXPECT_EQ(slot("_planeList", 0), nullptr);
    // The XZ plane of a scene whose box diagonal is 5: sides of 10.
    const kaVec3f extent = extentOf(after);
    EXPECT_NEAR(extent.x, 10.0f, 1e-5f);
    EXPECT_NEAR(extent.z, 10.0f, 1e-5f);
    ASSERT_EQ(countOf(geometry()), 2);
    EXPECT_EQ(geometry()->get(0), after);
}

// Without a GUI the plug-in schedules nothing and adds no renderer. It also leaves the settings
// unread, so the scalar stays at 2 rather than 5.
TEST_F(PlaneMenuTest, AViewerWithoutGuiOrSceneManager)
{
    settings("[VIZOR]\nplaneScalar = 5\n");
    begin(false, true);
    EXPECT_EQ(_core->getScheduledCount(), 0);
    EXPECT_EQ(_core->getRendererCount(), 0);
    EXPECT_EQ(floatField(menu(), "_planeScalar"), 2.0f);
    EXPECT_EQ(_reports->count(), 0);
    // The first viewer is taken apart before begin() makes a second one, which has a GUI but no
    // scene manager.
    _core->removeAllPlugins();
    _core = nullptr;
    _scene = nullptr;

    begin(true, false);
    EXPECT_EQ(_reports->countContaining("No kaViewerSceneInfoManager found!"), 1);
    EXPECT_EQ(_core->getScheduledCount(), 0);
    EXPECT_EQ(_core->getRendererCount(), 0);
    update();
    // A later update adds no report beyond the single missing-manager one.
    EXPECT_EQ(_reports->count(), 1);
}

TEST_F(PlaneMenuTest, ItemsThatAreNoOnOffItemsAndPlanesThatCannotBeBuilt)
{
    // Flat points at a plane section whose normal is all zeros. Good names no plane section and
    // only sets divideX.
    settings("[VIZOR]\nplanes = Flat, Good\n[Flat]\nplane = Zero\n[Zero]\nnormal = 0, 0, 0\n[Good]\ndivideX = 2\n");
    begin();
    ASSERT_EQ(planeItems().size(), 2u);
    // A plane without a normal cannot be built: reported, nothing added, the slot stays off and the
    // next update tries again.
    switchItem(0, true);
    update();
    EXPECT_EQ(_reports->countContaining("createPlane failed for index 0."), 1);
    EXPECT_EQ(countOf(geometry()), 0);
    const kaBoolList* active = kaBoolList::dynamicCast(field(menu(), "_activeList"));
    EXPECT_FALSE(active->get(0));
    // Because the slot stays off, each update while the item is on tries again and reports again:
    // one failure becomes two.
    update();
    EXPECT_EQ(_reports->countContaining("createPlane failed for index 0."), 2);
    switchItem(0, false);
    update();
    // Nothing was added for item 0, so switching it off must not complain about removing a null
    // plane.
    EXPECT_EQ(_reports->countContaining("The plane should not be null for removal."), 0);

    // An item whose model is not an on/off model is reported and passed over; the next item still works.
    planeItems()[0]->setModel(
        kaSmartPointer<kaGuiComponentModel>(kaGuiComponentModel::instantiateRefTracked(0x10000, nullptr)));
    // Item 0 now carries a plain component model. The menu reports it and skips it, while item 1
    // (Good) still adds its plane and grid, giving two geometries.
    switchItem(1, true);
    update();
    EXPECT_EQ(_reports->countContaining("Not an on/off menuitem in plane list!"), 1);
    EXPECT_EQ(countOf(geometry()), 2);
}

} // namespace
} // namespace PelloryTest
} // namespace Vesk
