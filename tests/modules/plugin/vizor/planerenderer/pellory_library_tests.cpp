// The plug-in as the viewer meets it: loaded by name, its classes registered in order, the plug-in
// class pulling in what it needs, and the plug-in registering its menu with the Vizor core.
#include "PelloryTestSupport.h"

#include <basken/kaMetaObject.h>
#include <kaTestRegistrationOrder.h>

#include <windows.h>

namespace Vesk {
namespace PelloryTest {
namespace {

typedef void (*EntryFunction)();

// The plug-in loaded, its classes registered only inside a registry scope (so that each test's own
// scope sees them register again).
kaLibrary* loadedInScope()
{
    kaTestRegistryScope scope;
    return pellory();
}

EntryFunction entry(const char* name)
{
    HMODULE module = GetModuleHandleA("pellory.dll");
    return module ? reinterpret_cast<EntryFunction>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

TEST(PelloryLibrary, RegistersItsClassesInOrder)
{
    kaTestResetProcessState();
    kaLibrary* library = loadedInScope();
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(library, kaLibraryLoader::loadLibrary("pellory.dll"));
    kaTestRegistryScope scope;
    kaTestRegistrationOrder registered;
    library->getRegisterFunction()();
    const char* const order[] = {"kaPlaneDefinition", "kaPlaneDefinitionList", "kaPlaneRenderer", "kaPlaneMenu",
                                 "kaPlaneRendererPlugin"};
    // Registering the list registers its element class (a dependency) before the list itself is done.
    for (size_t i = 0; i + 1 < sizeof(order) / sizeof(order[0]); ++i)
        EXPECT_LT(registered.positionOf(order[i]), registered.positionOf(order[i + 1])) << order[i];
    EXPECT_GE(registered.positionOf("kaPlaneDefinition"), 0);
    EXPECT_EQ(kaMetaObject::findType("kaPlaneRendererPlugin")->getParent(), kaVizorPlugin::getClassTypeSafe());
    EXPECT_EQ(kaMetaObject::findType("kaPlaneMenu")->getParent(), kaInfoManager::getClassTypeSafe());
    EXPECT_EQ(kaMetaObject::findType("kaPlaneRenderer")->getParent(), kaRenderer::getClassTypeSafe());
}

TEST(PelloryLibrary, ThePluginClassAloneRegistersWhatItNeedsFirst)
{
    kaTestResetProcessState();
    ASSERT_NE(nullptr, loadedInScope());
    // The class's own registration, exported from the plug-in with the class.
    EntryFunction registerPlugin = entry("_ZN4Vesk21kaPlaneRendererPlugin11arkRegisterEv");
    ASSERT_NE(nullptr, registerPlugin);
    kaTestRegistryScope scope;
    kaTestRegistrationOrder registered;
    registerPlugin();
    const int plugin = registered.positionOf("kaPlaneRendererPlugin");
    ASSERT_GE(plugin, 0);
    EXPECT_EQ(plugin, static_cast<int>(registered.getNames().size()) - 1);
    const int menu = registered.positionOf("kaPlaneMenu");
    EXPECT_GE(menu, 0);
    for (const char* own : {"kaPlaneRenderer", "kaPlaneDefinitionList", "kaPlaneDefinition"}) {
        EXPECT_GE(registered.positionOf(own), 0) << own;
        EXPECT_LT(registered.positionOf(own), menu) << own;
    }
    for (const char* needed :
         {"kaViewerParameters", "kaAttrList", "kaModelViewMatrixAttr", "kaBoxComponent", "kaAABox", "kaPlane"}) {
        // Classes of other libraries that an earlier test left registered do not register again.
        EXPECT_NE(nullptr, kaMetaObject::findType(needed)) << needed;
        const int at = registered.positionOf(needed);
        if (at >= 0) {
            EXPECT_LT(at, menu) << needed;
        }
    }
}

TEST(PelloryLibrary, TheInitialiserHasNoEffectAfterItsFirstCall)
{
    kaTestResetProcessState();
    ASSERT_NE(nullptr, pellory());
    EntryFunction init = entry("_pellory_Init");
    ASSERT_NE(nullptr, init);
    ASSERT_NE(nullptr, entry("pellory_arkRegister"));
    ASSERT_NE(nullptr, entry("createLibraryObject"));
    kaReportCapture reports;
    const int types = kaMetaObject::getRegisteredTypeCount();
    init();
    init();
    EXPECT_EQ(kaMetaObject::getRegisteredTypeCount(), types);
    EXPECT_EQ(reports.count(), 0);
}

// A Vizor core that notes the order of the manager calls it gets.
class RecordingCore : public kaVizorCore {
public:
    std::vector<std::string> calls;
    void registerManager(kaInfoManager* m) override
    {
        calls.push_back("register");
        kaVizorCore::registerManager(m);
    }
    void unRegisterManager(kaInfoManager* m) override
    {
        calls.push_back("unregister");
        kaVizorCore::unRegisterManager(m);
    }
    void schedule(kaInfoManager* m) override
    {
        calls.push_back("schedule");
        kaVizorCore::schedule(m);
    }
    void unschedule(kaInfoManager* m) override
    {
        calls.push_back("unschedule");
        kaVizorCore::unschedule(m);
    }
};

class PelloryPluginTest : public PelloryTest {};

TEST_F(PelloryPluginTest, RegisterThenScheduleAndUnscheduleThenUnregister)
{
    kaSmartPointer<kaVizorPlugin> plugin;
    plugin.adopt(kaVizorPlugin::dynamicCast(kaMetaObject::findType("kaPlaneRendererPlugin")->createInstance()));
    ASSERT_NE(nullptr, plugin.getRaw());
    kaInfoManager* menu = kaInfoManager::dynamicCast(field(plugin, "_planeMenu"));
    ASSERT_NE(nullptr, menu);
    EXPECT_STREQ(menu->getMeta()->getName(), "kaPlaneMenu");

    RecordingCore* core = new RecordingCore;
    kaSmartPointer<kaVizorCore> held;
    held.adopt(core);
    plugin->registerPlugin(core);
    EXPECT_EQ(core->calls, (std::vector<std::string>{"register", "schedule"}));
    EXPECT_TRUE(core->isRegistered(menu));
    EXPECT_TRUE(core->isScheduled(menu));
    core->calls.clear();
    plugin->unregisterPlugin(core);
    EXPECT_EQ(core->calls, (std::vector<std::string>{"unschedule", "unregister"}));
    EXPECT_EQ(core->getManagerCount(), 0);
    EXPECT_EQ(core->getScheduledCount(), 0);
}

TEST_F(PelloryPluginTest, TheViewerBeginsTheMenuAndEndsItWithThePlugin)
{
    makeViewer();
    ASSERT_NE(nullptr, addPlugin());
    EXPECT_EQ(_core->getManagerCount(), 2);
    EXPECT_EQ(_core->getRendererCount(), 0);
    update();
    ASSERT_EQ(_core->getRendererCount(), 1);
    EXPECT_EQ(_core->getRenderer(0), renderer());
    EXPECT_STREQ(_core->getRendererDependency(renderer()), "Scenes done");
    _core->removeAllPlugins();
    EXPECT_EQ(_core->getRendererCount(), 0);
    EXPECT_EQ(_core->getManagerCount(), 1);
    EXPECT_EQ(_reports->count(KA_REPORT_LEVEL_ERROR), 0);
}

} // namespace
} // namespace PelloryTest
} // namespace Vesk
