// The services of the abstract visual context: pools, displays, drawing without indices, pipeline
// modes, stream arrays, view matrix, texture manager, driver database, blending matrices, frustum
// volumes and software vertex blending.
#include "GfxTestClasses.h"
#include "OutputCapture.h"
#include "RecordingVisualContext.h"

#include "dxCommon/kaDxCommonTextureLoaderTxb.h"
#include "win32DX/vertex.h"
#include "win32DX9/kaDx9TextureManager.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaTextureLoader.h>
#include <kaGfx/kaTextureManager.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaArkCore.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <corvale/kaBox.h>
#include <corvale/kaSphere.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Reaches the core's registry, which the tests use to set Gfx settings and remove them again.
kaRegistry* registry()
{
    return ArkCore_function()->getRegistry();
}

// Builds a translation by setting only the translation of a default-constructed matrix; the tests
// compare these with inverses and blended positions.
kaMatrix44f translation(float x, float y, float z)
{
    kaMatrix44f m;
    m.setTranslation(kaVec3f(x, y, z));
    return m;
}

// Compares component by component within a tolerance, 1e-4 by default.
void expectNear(const kaVec3f& expected, const kaVec3f& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

class VisualContextServicesTest : public GfxTest {};

// A classic array with positions and normals (and, given, one blend weight and index per vertex).
kaSmartPointer<kaVertexArray> makeClassicArray(unsigned int count, bool weights)
{
    kaSmartPointer<kaVertexArray> array;
    array.adopt(kaVertexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasNormals(true);
    format.setHasVertexColors(true);
    format.setTextureCoordCount(1);
    if (weights) {
        format.setBlendWeightCount(1);
        format.setBlendIndexCount(1);
    }
    // configure sets up storage for count vertices in this format before the setters below write
    // into it.
    array->configure(format, count, 0, nullptr);
    // Vertex i gets position (i, 1, 2), normal +z, colour 0x11223344 + i and texture coordinate
    // (0.25 i, 0.5); the blending test traces these values.
    for (unsigned int i = 0; i < count; ++i) {
        array->setPosition(i, kaVec3f(static_cast<float>(i), 1.0f, 2.0f));
        array->setNormal(i, kaVec3f(0.0f, 0.0f, 1.0f));
        array->setColor(i, 0x11223344u + i);
        array->setTextureCoord(0, i, kaVec2f(0.25f * static_cast<float>(i), 0.5f));
    }
    return array;
}

} // namespace

TEST_F(VisualContextServicesTest, PoolsFallBackToTheCorePoolsAndTheListPoolIsTheContextsOwn)
{
    // Until a pool is set, each pool getter returns the matching core pool, and the list pool is
    // the context's own pool.
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_DRIVERDATA), context->getDriverDataMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_VERTEX), context->getVertexMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_SYSTEM), context->getInternalMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY), context->getTemporaryMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_IMAGE), context->getImageMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_TEXTURE), context->getTextureMemoryPool());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_STATISTICS), context->getStatisticsMemoryPool());
    EXPECT_EQ(context->getMemoryPool(), context->getListMemoryPool());

    kaSmartPointer<kaMemoryPool> own;
    own.adopt(kaMemoryPool::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaReportCapture reports;
    // The vertex pool setter takes effect, while the list pool setter is ignored; both report
    // deprecation.
    context->setVertexMemoryPool(own);
    context->setListMemoryPool(own);
    EXPECT_EQ(own.getRaw(), context->getVertexMemoryPool());
    EXPECT_EQ(context->getMemoryPool(), context->getListMemoryPool());
    EXPECT_STREQ("setVertexMemoryPool is deprecated.", reports.getText(0));
    EXPECT_STREQ("setListMemoryPool is deprecated.", reports.getText(1));
    EXPECT_EQ(KA_REPORT_LEVEL_DEPRECATED, reports.getLevel(0));

    reports.clear();
    // Setting the internal default leaves the core system pool unchanged, but setting the texture
    // default replaces the core texture pool.
    kaVisualContext::setInternalMemoryPoolDefault(own);
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_SYSTEM), kaVisualContext::getInternalMemoryPoolDefault());
    EXPECT_NE(own.getRaw(), kaGetMemoryPool(KA_MEMORY_POOL_SYSTEM));
    kaVisualContext::setTextureMemoryPoolDefault(own);
    EXPECT_EQ(own.getRaw(), kaGetMemoryPool(KA_MEMORY_POOL_TEXTURE));
    EXPECT_EQ(own.getRaw(), kaVisualContext::getTextureMemoryPoolDefault());
    // Cleared so that the core texture slot does not keep the test's pool.
    kaSetMemoryPool(KA_MEMORY_POOL_TEXTURE, nullptr);
    EXPECT_STREQ("setInternalMemoryPoolDefault is deprecated.", reports.getText(0));
    EXPECT_STREQ("getInternalMemoryPoolDefault is deprecated.  Use kKAMemoryPoolSystem.", reports.getText(1));
    EXPECT_STREQ("setTextureMemoryPoolDefault is deprecated.", reports.getText(2));
    EXPECT_STREQ("getTextureMemoryPoolDefault is deprecated.  Use kKAMemoryPoolTexture.", reports.getText(3));
    // The vertex pool goes back to its fallback, so the context drops the test's pool.
    context->setVertexMemoryPool(nullptr);
}

TEST_F(VisualContextServicesTest, FrameRateTextIsComposedOnceOneAndAHalfSecondsHavePassed)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Drawn on the context: the last composed text on every call.
    context->updateFrameRateDisplay(0.5f, 0.25f);
    context->updateFrameRateDisplay(0.5f, 0.25f);
    context->updateFrameRateDisplay(0.5f, 0.25f);
    const std::vector<std::string> drawn = {"0,0:", "0,0:", "0,0:[ 2: 2]   2 fps/f"};
    EXPECT_EQ(drawn, context->texts);

    // Printed: only by the call that composes a text. The period's longest and shortest frames make
    // the bracket (lowest and highest rate).
    context->setCommandLineFrameRate(true);
    OutputCapture output;
    // One 0.01 s frame and 37 frames of 0.04 s make 1.49 s, still under 1.5 s, so nothing is
    // printed.
    context->updateFrameRateDisplay(0.01f, 0.0f);
    for (int i = 0; i < 37; ++i) context->updateFrameRateDisplay(0.04f, 0.0f);
    EXPECT_EQ("", output.text());
    // The 39th frame brings the period to 1.53 s, and 39 frames / 1.53 s gives 25 fps. The longest
    // frame (0.04 s) gives the low value 25 and the shortest (0.01 s) the high value 100.
    context->updateFrameRateDisplay(0.04f, 0.0f);
    EXPECT_EQ("FRAME RATE:       [25:100]  25 fps/f\n", output.text());
    // A new period starts after printing, so another 0.5 s prints nothing.
    context->updateFrameRateDisplay(0.5f, 0.0f);
    EXPECT_EQ("FRAME RATE:       [25:100]  25 fps/f\n", output.text());
    // No text was drawn while printing was on, so only the three drawn earlier remain.
    EXPECT_EQ(3u, context->texts.size());
}

TEST_F(VisualContextServicesTest, PrimitiveTextIsComposedAfterOnePointFiveFiveSeconds)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Printing is on, with 100 primitives per frame.
    context->setCommandLineFrameRate(true);
    context->setPrimitiveCount(100);
    OutputCapture output;
    // Three half-second frames reach 1.5 s, which is below the 1.55 s threshold.
    for (int i = 0; i < 3; ++i) context->updatePrimitiveCountDisplay(0.5f);
    EXPECT_EQ("", output.text());
    // At 2 s with 4 frames the text shows 100 primitives per frame and 4 × 100 / 2 = 200 per
    // second.
    context->updatePrimitiveCountDisplay(0.5f);
    EXPECT_EQ("RENDERING STATS:     100 ppf            200 pps\n", output.text());

    // With printing off, the next call draws the last composed text at row 20 straight away.
    context->setCommandLineFrameRate(false);
    context->updatePrimitiveCountDisplay(0.5f);
    EXPECT_EQ(std::vector<std::string>{"0,20:    100 ppf            200 pps"}, context->texts);
}

TEST_F(VisualContextServicesTest, HandleStatisticsArePrintedUnderTheTitle)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    OutputCapture output;
    // A null title prints the class name as the heading, followed by one line for each handle
    // array size.
    context->displayHandleStatistics(nullptr);
    EXPECT_EQ("kaVisualContext Handles:\n"
              "    KA_GFX_VC_RD_ARRAY_SIZE             = 4\n"
              "    KA_GFX_VC_LIGHT_ARRAY_SIZE          = 8\n"
              "    KA_GFX_VC_TEXTURE_ARRAY_SIZE        = 64\n"
              "    KA_GFX_VC_CLUT_ARRAY_SIZE           = 0\n"
              "    KA_GFX_VC_RENDERLIST_ARRAY_SIZE     = 0\n"
              "    KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE = 128\n"
              "    KA_GFX_VC_VSHADER_ARRAY_SIZE        = 16\n"
              "    KA_GFX_VC_PSHADER_ARRAY_SIZE        = 16\n",
              output.text());
    const std::string longTitle(100, 'x');
    // A 100-character title is cut to 63 characters before the colon.
    context->displayHandleStatistics(longTitle.c_str());
    EXPECT_NE(std::string::npos, output.text().find(std::string(63, 'x') + ":\n"));
    EXPECT_EQ(std::string::npos, output.text().find(std::string(64, 'x')));
}

TEST_F(VisualContextServicesTest, DrawNonIndexedDrawsWithoutTheIndexArrayAndPutsItBack)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // With no index array set, only the draw reaches the context; the 1 recorded there is the
    // lines primitive.
    context->drawNonIndexed(KA_GFX_DRAW_LINES, 2, 4);
    EXPECT_EQ(std::vector<std::string>{"draw(1,2,4)"}, context->calls);

    kaSmartPointer<kaIndexArray> indices;
    indices.adopt(kaIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // Once an index array is set, drawNonIndexed clears it, draws, and sets it back. The draw
    // therefore sees no indices (drawnIndices is null), and the context still holds the array
    // afterwards.
    context->setIndexArray(indices);
    context->clearCalls();
    context->drawNonIndexed(KA_GFX_DRAW_LINES, 2, 4);
    const std::vector<std::string> expected = {"setIndexArray(null)", "draw(1,2,4)", "setIndexArray(ptr)"};
    EXPECT_EQ(expected, context->calls);
    EXPECT_EQ(nullptr, context->drawnIndices.getRaw());
    EXPECT_EQ(indices.getRaw(), context->getIndexArray());
    // Released so that the context holds no reference after the test.
    context->setIndexArray(nullptr);
}

TEST_F(VisualContextServicesTest, PipelineModeSetsVertexThenPixelModeAndIsReadFromThePixelMode)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    struct Case {
        KA_GFX_PIPELINE_MODE mode;
        int vertex;
        int pixel;
    };
    // Each combined mode splits into a vertex mode and a pixel mode, set in that order, and
    // reading back gives the combined mode.
    const Case cases[] = {{KA_GFX_PIPELINE_MODE_DEFAULT, 0, 0},
                          {KA_GFX_PIPELINE_MODE_SHADER, 1, 2},
                          {KA_GFX_PIPELINE_MODE_PSX2_MULTISTAGE, 0, 3},
                          {KA_GFX_PIPELINE_MODE_SHADER_PIXEL_NULL, 1, 4},
                          {KA_GFX_PIPELINE_MODE_KDM, 2, 5}};
    for (const Case& c : cases) {
        context->clearCalls();
        context->setPipelineMode(c.mode);
        const std::vector<std::string> expected = {"setVertexPipelineMode(" + std::to_string(c.vertex) + ")",
                                                   "setPixelPipelineMode(" + std::to_string(c.pixel) + ")"};
        EXPECT_EQ(expected, context->calls) << c.mode;
        EXPECT_EQ(c.mode, context->getPipelineMode());
    }
    context->clearCalls();
    // These two modes call neither setter.
    context->setPipelineMode(KA_GFX_PIPELINE_MODE_PIXEL_NULL_KDM);
    context->setPipelineMode(KA_GFX_PIPELINE_MODE_TEXTURE_LOOKUP_KDM);
    EXPECT_TRUE(context->calls.empty());
    // getPipelineMode is worked out from the pixel mode alone, so setting this pixel mode reads
    // back as the default combined mode.
    context->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_FIXED_FUNCTION);
    EXPECT_EQ(KA_GFX_PIPELINE_MODE_DEFAULT, context->getPipelineMode());
}

TEST_F(VisualContextServicesTest, StreamArraysAreCheckedAndHandTheirClassicArrayOn)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaReportCapture reports;
    kaSmartPointer<kaVertexArray2> array;
    array.adopt(kaVertexArray2::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // Stream index 16 is out of range. The set and the get each report once and the get returns
    // null, yet the set call is still recorded.
    context->setVertexArray(array, 16);
    EXPECT_EQ(nullptr, context->getVertexArray(16u));
    EXPECT_EQ(2,
              reports.countContaining("Invalid stream index for a vertex array. Maximum is "
                                      "KA_GFX_MAX_VERTEX_STREAM_DEFAULT"));
    EXPECT_EQ(std::vector<std::string>{"setVertexArray(ptr,16)"}, context->calls);

    // The Direct3D array keeps no classic array of its own: null is handed on, with a report.
    reports.clear();
    context->clearCalls();
    // A valid stream stores the array. Because the array has no classic array, the context is
    // handed null and a report is made.
    context->setVertexArray(array, 3);
    EXPECT_EQ(array.getRaw(), context->getVertexArray(3u));
    EXPECT_EQ(1, reports.countContaining("Cannot build an kaVertexArray"));
    const std::vector<std::string> expected = {"setVertexArray(ptr,3)", "setClassicVertexArray(null)"};
    EXPECT_EQ(expected, context->calls);

    kaSmartPointer<kaVertexArray> classic = makeClassicArray(4, false);
    // A classic array is set through its own setter.
    context->setVertexArray(classic.getRaw());
    context->clearCalls();
    // Clearing stream 3 records only that call, and the classic array stays in place.
    context->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 3);
    EXPECT_EQ(nullptr, context->getVertexArray(3u));
    EXPECT_EQ(classic.getRaw(), context->getVertexArray());
    EXPECT_EQ(std::vector<std::string>{"setVertexArray(null,3)"}, context->calls);
    // Cleared so that the context releases the classic array.
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(VisualContextServicesTest, ViewMatrixInverseIsComputedOnceAfterAChange)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Setting the hint makes the next get compute the inverse.
    context->setViewMatrixHint(translation(1.0f, 2.0f, 3.0f));
    kaMatrix44f inverse;
    context->getViewMatrixInverse(inverse);
    EXPECT_EQ(translation(-1.0f, -2.0f, -3.0f), inverse);
    // A hint changed behind the context's back is not seen: the inverse is kept until the next set.
    kaVisualContext::getk_viewMatrixHint()->set(context, translation(5.0f, 5.0f, 5.0f));
    context->getViewMatrixInverse(inverse);
    EXPECT_EQ(translation(-1.0f, -2.0f, -3.0f), inverse);
    // Setting the hint through the setter again refreshes the inverse.
    context->setViewMatrixHint(translation(5.0f, 5.0f, 5.0f));
    context->getViewMatrixInverse(inverse);
    EXPECT_EQ(translation(-5.0f, -5.0f, -5.0f), inverse);
    kaMatrix44f hint;
    context->getViewMatrixHint(hint);
    EXPECT_EQ(translation(5.0f, 5.0f, 5.0f), hint);
}

TEST_F(VisualContextServicesTest, TextureManagerIsMadeOnlyWhenEnabled)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    {
        kaReportCapture reports;
        // Without the registry switch no manager is made, and a notice says so.
        context->initializeTextureManager();
        EXPECT_EQ(nullptr, context->getTextureManager());
        EXPECT_STREQ("kaGfxTestVisualContext kaTextureManager is disabled.", reports.getText(0));
        EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(0));
    }
    // The enable switch and the asset count are set before initialization and removed right after
    // it; the manager still reports 77 below, so the value is kept from initialization.
    registry()->setValue(KA_REGISTRY_SECTION_GFX, "enableTextureManager", true);
    registry()->setValue(KA_REGISTRY_SECTION_GFX, "textureExpectedAssetCount", 77);
    kaReportCapture reports;
    context->initializeTextureManager();
    registry()->removeValue(KA_REGISTRY_SECTION_GFX, "enableTextureManager");
    registry()->removeValue(KA_REGISTRY_SECTION_GFX, "textureExpectedAssetCount");
    kaTextureManager* manager = context->getTextureManager();
    ASSERT_NE(nullptr, manager);
    // The manager is the Direct3D 9 class, active and tied to the context. The registry sets
    // neither the logical name count 5000 nor the unload count 10, so these are the manager's
    // defaults.
    EXPECT_EQ(kaDx9TextureManager::getClassMeta(), manager->getMeta());
    EXPECT_TRUE(manager->isActive());
    EXPECT_EQ(context.getRaw(), manager->getVisualContext());
    EXPECT_EQ(5000, manager->getExpectedLogicalNameCount());
    EXPECT_EQ(77, manager->getExpectedAssetCount());
    EXPECT_EQ(10, manager->getUnloadPerUpdateCount());
    EXPECT_NE(nullptr, manager->getAssetPager());
    // One loader per texture file type, made in the context's pool.
    const struct {
        const char* file;
        kaMetaObject* loader;
    } loaders[] = {{"a.tga", kaTextureLoaderTga::getClassMeta()},
                   {"b.PNG", kaTextureLoaderPng::getClassMeta()},
                   {"c.txb", kaDxCommonTextureLoaderTxb::getClassMeta()}};
    // Extensions are matched regardless of case, as "b.PNG" shows.
    for (const auto& expected : loaders) {
        kaAssetLoader* loader = manager->getLoaderForFile(expected.file);
        ASSERT_NE(nullptr, loader) << expected.file;
        EXPECT_EQ(expected.loader, loader->getMeta()) << expected.file;
        EXPECT_EQ(context->getMemoryPool(), loader->getMemoryPool()) << expected.file;
    }
    // An extension with no loader gives null.
    EXPECT_EQ(nullptr, manager->getLoaderForFile("d.dds"));
    EXPECT_TRUE(context->getUseGlobalTextureFilter());
    EXPECT_TRUE(context->getUseGlobalTextureWrap());
    EXPECT_STREQ("kaGfxTestVisualContext kaTextureManager is enabled.", reports.getLastText());

    // kept holds a reference so the manager can be checked after the context lets it go.
    kaSmartPointer<kaTextureManager> kept(manager);
    // Uninitializing deactivates the manager and detaches it from the context.
    context->uninitializeTextureManager();
    EXPECT_EQ(nullptr, context->getTextureManager());
    EXPECT_FALSE(kept->isActive());
    EXPECT_EQ(nullptr, kept->getVisualContext());
}

TEST_F(VisualContextServicesTest, BaseTextureOperationsReportThatTheyAreNotImplemented)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Reports are captured with a silent answer.
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    KA_GFX_TEXTURE_WRAP u = KA_GFX_TEXTURE_WRAP_REGION_CLAMP, v = KA_GFX_TEXTURE_WRAP_REGION_CLAMP;
    // The method is called twice, but the second call adds no report, and u is left unchanged.
    context->getTextureWrap(u, v, 0);
    context->getTextureWrap(u, v, 0);
    context->setTextureRegion(1, 0, 0, 1, 1, 0, nullptr);
    EXPECT_EQ(KA_GFX_TEXTURE_WRAP_REGION_CLAMP, u);
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("kaGfxTestVisualContext::getTextureWrap() is not implemented.", reports.getText(0));
    EXPECT_STREQ("kaGfxTestVisualContext::setTextureRegion() is not implemented.", reports.getText(1));
    EXPECT_EQ(KA_REPORT_LEVEL_DETAIL, reports.getLevel(0));
}

TEST_F(VisualContextServicesTest, DriverDatabaseIsDetectedAndItsSettingsApplied)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaDriverDatabase* database = ArkCore_function()->getDriverDatabase();
    // An internal entry that sets testOverride to 5.
    database->addInternalEntry("testOverride = 5");
    registry()->setValue(KA_REGISTRY_SECTION_GFX, "ignoreDriverDatabase", true);
    {
        kaReportCapture reports;
        // With ignoreDriverDatabase set, loading only reports at info level and applies nothing.
        context->loadDefaultDriverDatabase();
        EXPECT_STREQ("Ignoring driver database.", reports.getText(0));
        EXPECT_EQ(KA_REPORT_LEVEL_INFO, reports.getLevel(0));
        EXPECT_FALSE(registry()->hasKey(KA_REGISTRY_SECTION_GFX, "testOverride"));
    }
    registry()->removeValue(KA_REGISTRY_SECTION_GFX, "ignoreDriverDatabase");
    // A missing database file changes nothing else: the built-in entries still apply.
    registry()->setValue(KA_REGISTRY_SECTION_GFX, "driverDatabaseFile", "no/such/database.ini");
    context->loadDefaultDriverDatabase();
    int value = 0;
    // The internal entry reaches the registry even though the database file does not exist.
    EXPECT_TRUE(registry()->getValue(KA_REGISTRY_SECTION_GFX, "testOverride", value, 0));
    EXPECT_EQ(5, value);
    registry()->removeValue(KA_REGISTRY_SECTION_GFX, "driverDatabaseFile");
    // The registry value and the internal entries are removed so that later tests do not see them.
    registry()->removeValue(KA_REGISTRY_SECTION_GFX, "testOverride");
    database->removeInternalEntries();
}

TEST_F(VisualContextServicesTest, BlendingMatricesRefuseWhatTheContextCannotHoldAndGrowOnce)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Static storage aligned to 16 bytes; setBlendingMatrices checks that alignment, as the last
    // check in this test shows.
    alignas(16) static kaMatrix44f matrices[257];
    for (int i = 0; i < 257; ++i) matrices[i] = translation(static_cast<float>(i), 0.0f, 0.0f);
    kaReportCapture reports;
    // 256 is the most a context takes, and that count is accepted without a report.
    context->setBlendingMatrices(256, matrices);
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(256, context->getBlendingMatricesCount());
    // 257, and a null array with count 3, are each refused with a report, and the count stays at
    // 256.
    context->setBlendingMatrices(257, matrices);
    context->setBlendingMatrices(3, nullptr);
    EXPECT_STREQ("only 256 blend matrices can be set on a visualContext", reports.getText(0));
    EXPECT_STREQ("passing null pointer to setBlendingMatrices with non null matrixCount", reports.getText(1));
    EXPECT_EQ(256, context->getBlendingMatricesCount());
    // The blend index rises once per accepted call: 1 here, and 3 on the second context after
    // three calls.
    EXPECT_EQ(1u, context->getBlendIndex());
    EXPECT_EQ(256u, context->getBlendingInverseTransposeCapacity());

    // Growth: 10, 4, 8 matrices allocate once.
    kaSmartPointer<kaGfxTestVisualContext> other = makeTestVisualContext();
    // Calls with 10, 4 and 8 allocate only once, because the buffer is sized for 10 and the
    // smaller counts reuse it.
    kaAllocationCapture allocations;
    other->setBlendingMatrices(10, matrices);
    other->setBlendingMatrices(4, matrices);
    other->setBlendingMatrices(8, matrices);
    int blocks = 0;
    for (int i = 0; i < allocations.count(); ++i) {
        blocks += allocations.get(i)->kind == kaAllocationRecord::ALLOCATE ? 1 : 0;
    }
    EXPECT_EQ(1, blocks);
    // The buffer comes from the driver-data pool.
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_DRIVERDATA),
              kaMemory::getMemoryPool(other->getBlendingInverseTranspose()));
    EXPECT_EQ(10u, other->getBlendingInverseTransposeCapacity());
    EXPECT_EQ(3u, other->getBlendIndex());
    EXPECT_EQ(8, other->getBlendingMatricesCount());

    // The inverse transposes of the given matrices, translation cleared; the rest untouched.
    kaMatrix44f rotation(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1);
    alignas(16) static kaMatrix44f set[8];
    for (int i = 0; i < 8; ++i) set[i] = rotation;
    // Eight copies are set; capacity stays 10, which leaves entries 8 and 9 beyond the count.
    other->setBlendingMatrices(8, set);
    kaMatrix44f* entries = const_cast<kaMatrix44f*>(other->getBlendingInverseTranspose());
    // A marker in entry 8, past the count, shows that recomputing touches only the first 8
    // entries.
    entries[8] = translation(42.0f, 0.0f, 0.0f);
    other->computeBlendingInverseTranspose();
    // The inverse transpose of a rotation is the rotation itself, so each expected entry is the
    // rotation with its translation row zeroed.
    kaMatrix44f expected(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected, other->getBlendingInverseTranspose()[i]) << i;
    EXPECT_EQ(translation(42.0f, 0.0f, 0.0f), other->getBlendingInverseTranspose()[8]);

    reports.clear();
    // Once inverse transposes are marked as not needed, a compute call reports.
    other->setInverseTransposeState(false);
    other->computeBlendingInverseTranspose();
    EXPECT_STREQ("We are computing the inverse transpose of blending matrices when we dont need them.",
                 reports.getText(0));
    // A pointer 4 bytes off alignment is reported, and the count still changes to 1.
    other->setBlendingMatrices(1, reinterpret_cast<const kaMatrix44f*>(reinterpret_cast<const char*>(set) + 4));
    EXPECT_STREQ("matrixArray is not 16-bytes aligned.", reports.getLastText());
    EXPECT_EQ(1, other->getBlendingMatricesCount());
}

TEST_F(VisualContextServicesTest, BlendingMatricesWithoutRoomKeepNoBuffer)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaSmartPointer<kaMemoryPool> small;
    small.adopt(kaMemoryPool::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // 100 bytes is less than the 256 bytes that four matrices of 16 floats need, so the
    // inverse-transpose buffer cannot be allocated.
    small->setLimit(100);
    {
        // Reports from switching the pool are captured and dropped.
        kaReportCapture reports;
        context->setDriverDataMemoryPool(small);
    }
    alignas(16) static kaMatrix44f matrices[4];
    kaReportCapture reports;
    // The count 4 is kept, but no buffer is held and the capacity is 0.
    context->setBlendingMatrices(4, matrices);
    EXPECT_STREQ("cannot allocate room for the inverse tranpose matrices", reports.getLastText());
    EXPECT_EQ(nullptr, context->getBlendingInverseTranspose());
    EXPECT_EQ(0u, context->getBlendingInverseTransposeCapacity());
    EXPECT_EQ(4, context->getBlendingMatricesCount());
    // Compute is called with no buffer held.
    context->computeBlendingInverseTranspose();
    // Restores the fallback driver-data pool.
    context->setDriverDataMemoryPool(nullptr);
}

TEST_F(VisualContextServicesTest, FrustumBoxAndSphere)
{
    kaSmartPointer<kaBox> box;
    box.adopt(kaBox::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaSmartPointer<kaSphere> sphere;
    sphere.adopt(kaSphere::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    // A 90° horizontal field of view, vertical -1, aspect 1, near 1 and far 100.
    kaVisualContext::makeBoxAndSphereFromFrustum(90.0f, -1.0f, 1.0f, 1.0f, 100.0f, box, sphere);
    const float s = 0.70710678f;
    // The four side planes lean at 45° and pass through the eye (distance 0). The near plane faces
    // +z at distance -1, and the far plane faces -z at distance 100.
    const kaVec3f normals[6] = {kaVec3f(s, 0, s),  kaVec3f(-s, 0, s),         kaVec3f(0, s, s),
                                kaVec3f(0, -s, s), kaVec3f(0.0f, 0.0f, 1.0f), kaVec3f(0.0f, 0.0f, -1.0f)};
    const float distances[6] = {0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 100.0f};
    for (int i = 0; i < 6; ++i) {
        expectNear(normals[i], box->getPlane(i)->getNormal());
        EXPECT_FLOAT_EQ(distances[i], box->getPlane(i)->getDistance()) << i;
        EXPECT_EQ(normals[i].getOctant(), box->getPlane(i)->getOctant()) << i;
    }
    // The centre lies halfway between near and far: (1 + 100) / 2 = 50.5.
    expectNear(kaVec3f(0.0f, 0.0f, 50.5f), sphere->getCenter());
    kaVec3f corners[8];
    box->getCorners(corners);
    // The radius reaches a far corner (±100, ±100, 100) from the centre: sqrt(100² + 100² + 49.5²)
    // ≈ 149.8.
    EXPECT_NEAR(corners[1].distance(kaVec3f(0.0f, 0.0f, 50.5f)), sphere->getRadius(), 1e-3f);
    EXPECT_NEAR(std::sqrt(100.0f * 100.0f * 2.0f + 49.5f * 49.5f), sphere->getRadius(), 1e-2f);

    // A negative horizontal angle takes it from the vertical angle and the aspect.
    kaVisualContext::makeBoxAndSphereFromFrustum(-1.0f, 90.0f, 2.0f, 1.0f, 10.0f, box, sphere);
    const float h = std::atan(2.0f);
    expectNear(kaVec3f(std::cos(h), 0.0f, std::sin(h)), box->getPlane(0)->getNormal());
    expectNear(kaVec3f(0.0f, s, s), box->getPlane(2)->getNormal());

    kaReportCapture reports;
    // A null box is reported.
    kaVisualContext::makeBoxAndSphereFromFrustum(90.0f, 90.0f, 1.0f, 1.0f, 10.0f, nullptr, sphere);
    EXPECT_STREQ("kaVisualContext::makeBoxAndSphereFromFrustum() box or sphere destination is NULL.",
                 reports.getText(0));

    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // setFrustum builds the context's own box and sphere the same way.
    context->setFrustum(90.0f, -1.0f, 1.0f, 1.0f, 100.0f);
    expectNear(kaVec3f(0.0f, 0.0f, 50.5f), context->getFrustumSphere()->getCenter());
    expectNear(normals[1], context->getFrustumBox()->getPlane(1)->getNormal());
    EXPECT_EQ(0.0f, context->getFrustumHFov());
}

TEST_F(VisualContextServicesTest, SoftwareBlendingMovesPositionsAndTurnsNormals)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaSmartPointer<kaVertexArray> source = makeClassicArray(3, true);
    // Vertex 0: no weight; vertex 1: full weight on matrix 0; vertex 2: half on matrix 1.
    source->setWeight(0, 0, 0.0f);
    source->setWeight(0, 1, 1.0f);
    source->setBlendMatrixIndex(0, 1, 0);
    source->setWeight(0, 2, 0.5f);
    source->setBlendMatrixIndex(0, 2, 1);
    alignas(16) static kaMatrix44f matrices[2];
    matrices[0] = translation(10.0f, 0.0f, 0.0f);
    matrices[1] = kaMatrix44f(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); // x -> y, y -> -x
    // These are the matrices that the source's blend indices refer to.
    context->setBlendingMatrices(2, matrices);
    source->setNormal(2, kaVec3f(1.0f, 0.0f, 0.0f));

    // The result stays in system memory: this context makes no Direct3D buffers.
    gForceVertexBuffers = false;
    kaReportCapture reports;
    kaSmartPointer<kaVertexArray> blended;
    blended.adopt(context->softwareBlendVertex(source));
    // Deprecation is reported once. The result has 3 vertices and no blend weights, and it lives
    // in the vertex pool.
    ASSERT_NE(nullptr, blended.getRaw());
    EXPECT_STREQ("The use of kaVisualContext::softwareBlendVertex is deprecated in this release.", reports.getText(0));
    EXPECT_EQ(1, reports.count());
    EXPECT_EQ(3u, blended->getCount());
    EXPECT_EQ(0, blended->getVertexFormat().getBlendWeightCount());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_VERTEX), blended->getMemoryPool());
    kaVec3f p;
    // Vertex 0 has weight 0 and keeps (0, 1, 2); vertex 1 takes the full translation of 10 in x
    // and becomes (11, 1, 2).
    blended->getPosition(0, p);
    expectNear(kaVec3f(0.0f, 1.0f, 2.0f), p);
    blended->getPosition(1, p);
    expectNear(kaVec3f(11.0f, 1.0f, 2.0f), p);
    // (2, 1, 2) rotated is (-1, 2, 2): half way there.
    blended->getPosition(2, p);
    // The unweighted half keeps the original position: 0.5 × (2, 1, 2) + 0.5 × (-1, 2, 2) = (0.5,
    // 1.5, 2).
    expectNear(kaVec3f(0.5f, 1.5f, 2.0f), p);
    kaVec3f n;
    // Translation leaves vertex 1's normal at +z.
    blended->getNormal(1, n);
    expectNear(kaVec3f(0.0f, 0.0f, 1.0f), n);
    // Normal (1, 0, 0) turns to (0, 1, 0); half of each gives (0.5, 0.5, 0), which is normalized
    // to length 1.
    blended->getNormal(2, n);
    expectNear(kaVec3f(0.70710678f, 0.70710678f, 0.0f), n);
    // Colour and texture coordinate are copied unchanged, so vertex 2's coordinate is (0.25 × 2,
    // 0.5).
    EXPECT_EQ(source->getColor(2), blended->getColor(2));
    kaVec2f coord;
    blended->getTextureCoord(0, 2, coord);
    EXPECT_EQ(kaVec2f(0.5f, 0.5f), coord);

    // An index without a matrix is reported and left out.
    source->setBlendMatrixIndex(0, 1, 5);
    reports.clear();
    kaSmartPointer<kaVertexArray> again;
    again.adopt(context->softwareBlendVertex(source));
    EXPECT_EQ(1, reports.countContaining("'matrixIndex < _blendMatricesCount'"));
    again->getPosition(1, p);
    expectNear(kaVec3f(1.0f, 1.0f, 2.0f), p);

    reports.clear();
    // A null source gives null, with a report.
    EXPECT_EQ(nullptr, context->softwareBlendVertex(nullptr));
    EXPECT_EQ(1, reports.countContaining("the condition 'vertexArray' failed"));
}
