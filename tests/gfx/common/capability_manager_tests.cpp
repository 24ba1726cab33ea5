// Capability managers and the capability tables of the console targets.
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include <kaGfx/kaCapabilityManager.h>

#include <basken/kaDriverDatabase.h>
#include <basken/kaMetaObject.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class CapabilityManagerTest : public GfxTest {};

// Makes a fresh instance of T from the default pool.
template <class T>
kaSmartPointer<T> make()
{
    kaSmartPointer<T> object;
    object.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    return object;
}

// Each call asks a new manager of type T for one capability by its number.
template <class T>
int ask(int id)
{
    return make<T>()->getCapability(static_cast<KA_GFX_CAPABILITY>(id));
}

} // namespace

TEST_F(CapabilityManagerTest, PlatformManagersAnswerFromTheirTables)
{
    kaReportCapture reports;
    EXPECT_EQ(1920, ask<kaPS3CapabilityManager>(KA_GFX_CAPABILITY_MAX_SIZE_X));
    EXPECT_EQ(4096, ask<kaPS3CapabilityManager>(KA_GFX_CAPABILITY_MAX_TEXTURE_SIZE));
    EXPECT_EQ(3, ask<kaPS3CapabilityManager>(KA_GFX_CAPABILITY_HARDWARE_PIXEL_SHADER_SUPPORT_MAX_MAJOR_VERSION));
    EXPECT_EQ(0, ask<kaXboxCapabilityManager>(KA_GFX_CAPABILITY_MAX_SIZE_X));
    EXPECT_EQ(8, ask<kaXboxCapabilityManager>(KA_GFX_CAPABILITY_MAX_LIGHTS));
    EXPECT_EQ(448, ask<kaPsx2CapabilityManager>(KA_GFX_CAPABILITY_MAX_SIZE_Y));
    EXPECT_EQ(2, ask<kaPsx2CapabilityManager>(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES_PSX2));
    EXPECT_EQ(272, ask<kaPSPCapabilityManager>(KA_GFX_CAPABILITY_MAX_SIZE_Y));
    EXPECT_EQ(8192, ask<kaXenonCapabilityManager>(KA_GFX_CAPABILITY_MAX_TEXTURE_SIZE));
    EXPECT_EQ(1, ask<kaGamecubeCapabilityManager>(KA_GFX_CAPABILITY_HARDWARE_S3TC_DXT1_SUPPORT));
    const int wii[29] = {640, 480, 8, 8, 8, 0, 0, 1024, 16, 8, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kaSmartPointer<kaWiiCapabilityManager> manager = make<kaWiiCapabilityManager>();
    for (int id = 0; id < 29; ++id) EXPECT_EQ(wii[id], manager->getCapability(static_cast<KA_GFX_CAPABILITY>(id)));
    // Outside the table: 0.
    EXPECT_EQ(0, ask<kaPS3CapabilityManager>(KA_GFX_CAPABILITY_COUNT));
    EXPECT_EQ(0, ask<kaWiiCapabilityManager>(KA_GFX_CAPABILITY_COUNT));
    EXPECT_EQ(0, ask<kaXenonCapabilityManager>(-1));
    EXPECT_EQ(0, ask<kaGamecubeCapabilityManager>(-29));
    // The seven tables are in order: registering their managers reported nothing.
    EXPECT_EQ(0, reports.count());
    EXPECT_STREQ("kaObject", kaWiiCapabilityManager::getClassMeta()->getParent()->getName());
    EXPECT_STREQ("kaCapabilityManager", kaPS3CapabilityManager::getClassMeta()->getParent()->getName());
    // The capability names are stored in the table, so entry 8 carries its capability's name.
    EXPECT_STREQ("KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES", kaWiiCapabilityManager::getCapabilityTable()[8].name);
}

TEST_F(CapabilityManagerTest, TableOrderIsCheckedByPosition)
{
    // A table is in order when each entry's id equals its position in the table.
    kaCapabilityEntry table[3] = {{0, "a", 5}, {1, "b", 6}, {2, "c", 7}};
    EXPECT_TRUE(kaCapabilityManager::isCapabilityTableInOrder(table, 3));
    EXPECT_EQ(7, kaCapabilityManager::getCapabilityFromTable(2, table, 3));
    EXPECT_EQ(0, kaCapabilityManager::getCapabilityFromTable(3, table, 3));
    // After the id of entry 1 is broken, the lookup still finds 6, which shows that it reads by
    // position and not by matching ids.
    table[1].id = 2;
    EXPECT_FALSE(kaCapabilityManager::isCapabilityTableInOrder(table, 3));
    EXPECT_EQ(6, kaCapabilityManager::getCapabilityFromTable(1, table, 3));
}

TEST_F(CapabilityManagerTest, GenericFileAndContextManagers)
{
    EXPECT_EQ(1, ask<kaGenericCapabilityManager>(KA_GFX_CAPABILITY_CUBE_MAP_SUPPORT));
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    // The file manager answers 0, and across the two calls only one "not implemented" report is
    // posted.
    EXPECT_EQ(0, ask<kaFileCapabilityManager>(KA_GFX_CAPABILITY_MAX_LIGHTS));
    EXPECT_EQ(0, ask<kaFileCapabilityManager>(KA_GFX_CAPABILITY_MAX_LIGHTS));
    EXPECT_EQ(1, reports.count());
    EXPECT_STREQ("not implemented", reports.getText(0));

    kaSmartPointer<kaVisualContextCapabilityManager> manager = make<kaVisualContextCapabilityManager>();
    // Without a context the manager answers 0 and reports why. Once a context is set, the answer
    // is read from it.
    EXPECT_EQ(0, manager->getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES));
    EXPECT_STREQ("No visual context is provided to define the capability", reports.getLastText());
    kaSmartPointer<kaGfxTestVisualContext> context = make<kaGfxTestVisualContext>();
    context->maxTextureStages = 6;
    manager->setVisualContext(context);
    // Setting the context adds a reference to it, and setting null removes that reference again.
    EXPECT_EQ(2, context->getRefCount());
    EXPECT_EQ(context.getRaw(), manager->getVisualContext());
    EXPECT_EQ(6, manager->getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES));
    manager->setVisualContext(nullptr);
    EXPECT_EQ(1, context->getRefCount());
    EXPECT_FALSE(kaVisualContextCapabilityManager::getk_visualContext()->isPersistent());
}

TEST_F(CapabilityManagerTest, DriverDatabaseGetsEveryCapabilityButTheTextureSetup)
{
    kaDriverDatabase database;
    make<kaGenericCapabilityManager>()->detectDriverDatabaseProperties(&database);
    // The generic manager writes 28 capabilities into the database, each as text such as "1". The
    // texture setup entry is left empty.
    EXPECT_EQ(28, database.getSubPropertyCount(KA_DRIVER_PROPERTY_CAPABILITIES));
    EXPECT_STREQ("1",
                 database.getSubProperty(KA_DRIVER_PROPERTY_CAPABILITIES, "KA_GFX_CAPABILITY_MAX_SIZE_X").getText());
    EXPECT_STREQ("1", database.getSubProperty(8, "KA_GFX_CAPABILITY_MAX_SIMULTANEOUS_RENDER_BUFFERS").getText());
    EXPECT_STREQ("", database.getSubProperty(8, "KA_GFX_CAPABILITY_CURRENT_TEXTURE_SETUP_SUPPORTED").getText());

    kaDriverDatabase ps3;
    make<kaPS3CapabilityManager>()->detectDriverDatabaseProperties(&ps3);
    // The database gets the values from the manager's own table, as text.
    EXPECT_STREQ("1920", ps3.getSubProperty(8, "KA_GFX_CAPABILITY_MAX_SIZE_X").getText());
    EXPECT_STREQ("512", ps3.getSubProperty(8, "KA_GFX_CAPABILITY_MAX_NUM_VERTEX_SHADER_CONSTANTS").getText());
}
