#ifndef TESTS_MODULES_PLANERENDERER_PELLORYTESTSUPPORT_H
#define TESTS_MODULES_PLANERENDERER_PELLORYTESTSUPPORT_H

// What the plane renderer plug-in's tests share: the plug-in loaded by name, a viewer made of the
// framework layers (a Vizor core with the viewer's scene-information manager, its GUI factory, View
// menu and parameters), the plug-in created by name and registered with that core, the plug-in's
// state read through its reflected fields, and the settings of section "VIZOR" set for one test.

#include <basken/kaLibrary.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaVec3f.h>
#include <fennow/kaGuiComponent.h>
#include <fennow/kaRenderer.h>
#include <kaTestSupport.h>
#include <marrowe/kaViewer.h>
#include <mirrel/kaAttr.h>
#include <mirrel/kaGeometryAttr2.h>
#include <tolleth/kaVizorCore.h>
#include <wyndle/kaNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vesk {
namespace PelloryTest {

// The plug-in library, loaded once for the run.
kaLibrary* pellory();

// The number of "Plane draw" notices heard by every test of the run, and of frames drawn.
extern int gPlaneDrawNotices;
extern int gFramesDrawn;

// The viewer side of a test: the plug-in's classes registered in a registry scope, the settings, the
// framework layers of a viewer and the plug-in in it, and its state read through reflected fields.
class PelloryViewer {
protected:
    // Before and after each test. viewerTearDown releases the viewer (releaseViewer), then ends the
    // registry scope: objects of the classes registered during the test must be gone by then.
    void viewerSetUp();
    void viewerTearDown();
    void releaseViewer();

    // The settings text (ini) for this test, loaded into the core's registry.
    void settings(const char* text);
    // A viewer: core, scene-information manager (with a GUI factory unless told otherwise), parameters.
    void makeViewer(bool withGui = true, bool withSceneManager = true);
    // The plug-in created by name through the core (registered with it).
    kaVizorPlugin* addPlugin();
    // Runs one update of the core's managers.
    void update();

    kaObject* menu() const;
    kaRenderer* renderer() const;
    // A reflected object-reference field of an object.
    static kaObject* field(const kaObject* object, const char* name);
    static float floatField(const kaObject* object, const char* name);
    static bool boolField(const kaObject* object, const char* name);
    static int countOf(const kaObject* list);
    // The on/off items of the "Planes" submenu (empty without one) and its scroll-list model.
    std::vector<kaGuiComponent*> planeItems() const;
    kaScrollListComponentModel* planeScrollModel() const;
    void switchItem(int index, bool on);
    // The renderer's geometry list.
    kaAttrList* geometry() const;
    // The extent of a geometry attribute's positions along each axis.
    static kaVec3f extentOf(const kaGeometryAttr2* geometry);
    static int vertexCountOf(const kaGeometryAttr2* geometry);

    kaSmartPointer<kaVizorCore> _core;
    kaSmartPointer<kaViewerSceneInfoManager> _scene;
    kaVizorPlugin* _plugin = nullptr;
    // Every report of the test (the "Plane draw" notices among them are counted for the run).
    std::unique_ptr<kaReportCapture> _reports;

private:
    std::unique_ptr<kaTestRegistryScope> _scope;
};

class PelloryTest : public ::testing::Test, protected PelloryViewer {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        viewerSetUp();
    }
    void TearDown() override
    {
        viewerTearDown();
        kaTestResetProcessState();
    }
};

} // namespace PelloryTest
} // namespace Vesk

#endif
