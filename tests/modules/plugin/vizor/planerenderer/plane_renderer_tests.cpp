// The plane renderer: its state lists, the axes, and the frames it draws on the real Direct3D 9
// device, read back pixel by pixel.
#include "PelloryTestSupport.h"

#include "win32DX/Dx9ContextFixture.h"

#include <basken/kaMetaObject.h>
#include <mirrel/kaStateAttrs.h>

#include <cstdlib>

namespace Vesk {
namespace PelloryTest {
namespace {

// The plug-in in a viewer that draws with the Direct3D 9 context of the graphics tests' fixture (a
// real window and device behind the test seam).
class PlaneRendererTest : public Gfx::Dx9ContextTest, protected PelloryViewer {
protected:
    void SetUp() override
    {
        Gfx::Dx9ContextTest::SetUp();
        viewerSetUp();
        ASSERT_TRUE(opens());
    }
    void TearDown() override
    {
        // The core and the renderer hold the context: they go first; the context (with what it made of
        // classes registered during the test) goes before the test's registry scope ends.
        releaseViewer();
        releaseContext();
        viewerTearDown();
        Gfx::Dx9ContextTest::TearDown();
    }

    // The viewer on the context, the plug-in and its first update.
    void begin()
    {
        makeViewer();
        _core->setVisualContext(context());
        ASSERT_NE(nullptr, addPlugin());
        update();
    }

    // Draws a frame of the Vizor core's renderers over a blue background: an orthographic view of
    // x in -4..4 and y in -3..3 looking down -z at the scene moved 5 away; answers false when the
    // frame could not begin. The frame stays open for reading until endFrame.
    bool beginFrame()
    {
        if (!context()->beginDraw()) return false;
        context()->setClearColor(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
        context()->clearRenderDestination(Gfx::KA_GFX_RENDER_BUFFER_BITS_COLOR | Gfx::KA_GFX_RENDER_BUFFER_BITS_DEPTH);
        const kaMatrix44f ortho(0.25f, 0, 0, 0, 0, 1.0f / 3.0f, 0, 0, 0, 0, -2.0f / 9.0f, 0, 0, 0, -11.0f / 9.0f, 1);
        context()->setMatrix(Gfx::KA_GFX_MATRIX_STACK_PROJECTION, ortho);
        kaMatrix44f view;
        view.setTranslation(kaVec3f(0.0f, 0.0f, -5.0f));
        _scene->getParameters()->setViewMatrix(view);
        _core->drawFrame();
        ++gFramesDrawn;
        return true;
    }
    void endFrame() { context()->endDraw(); }

    // The back buffer's pixel (0x00RRGGBB) at a point of the scene's plane z = 0.
    DWORD pixelAtWorld(float x, float y) const { return pixel(screenX(x), screenY(y)); }
    static int screenX(float x) { return static_cast<int>((x / 4.0f + 1.0f) * 0.5f * kWidth); }
    static int screenY(float y) { return static_cast<int>((1.0f - y / 3.0f) * 0.5f * kHeight); }
    // The back buffer's colour (0x00RRGGBB) at a pixel (y from the top).
    DWORD pixel(int x, int y) const { return readPixel(x, y) & 0x00FFFFFFu; }
    // Whether some pixel within one pixel of (x, y) has the colour (each channel within 3).
    bool colourNear(int x, int y, DWORD colour) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (sameColour(pixel(x + dx, y + dy), colour)) return true;
        return false;
    }
    static bool sameColour(DWORD a, DWORD b)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3)
                return false;
        return true;
    }
    kaAttrList* stateList(const char* name) const { return kaAttrList::dynamicCast(field(renderer(), name)); }
};

const DWORD kBlue = 0x0000FF;
const DWORD kRed = 0xFF0000;
const DWORD kGreen = 0x00FF00;
const DWORD kBlack = 0x000000;
// The XY plane's colour (0.8, 0, 0) at alpha 0.75 over blue.
const DWORD kPlaneOverBlue = (153u << 16) | 64u;

TEST_F(PlaneRendererTest, StateListsAndAxesAfterInitializeDrawing)
{
    settings("[VIZOR]\nplaneWriteDepth = false\n");
    begin();
    // The core initializes the renderer before its first frame.
    EXPECT_EQ(countOf(stateList("_planeState")), 0);
    ASSERT_TRUE(beginFrame());
    endFrame();
    ASSERT_EQ(countOf(stateList("_planeState")), 6);
    ASSERT_EQ(countOf(stateList("_defaultState")), 5);
    ASSERT_EQ(countOf(geometry()), 1);
    const kaAttrList* plane = stateList("_planeState");
    const char* const planeClasses[6] = {"kaTextureStateAttr",  "kaLightingStateAttr",   "kaBlendStateAttr",
                                         "kaBlendFunctionAttr", "kaDepthWriteStateAttr", "kaModelViewMatrixAttr"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(plane->get(i)->getMeta()->getName(), planeClasses[i]);
    EXPECT_FALSE(static_cast<kaOnOffStateAttr*>(plane->get(0))->getState());
    EXPECT_FALSE(static_cast<kaOnOffStateAttr*>(plane->get(1))->getState());
    EXPECT_TRUE(static_cast<kaOnOffStateAttr*>(plane->get(2))->getState());
    EXPECT_FALSE(static_cast<kaOnOffStateAttr*>(plane->get(4))->getState());
    EXPECT_EQ(plane->get(5), field(renderer(), "_modelViewAttr"));
    const kaAttrList* defaults = stateList("_defaultState");
    EXPECT_FALSE(static_cast<kaOnOffStateAttr*>(defaults->get(2))->getState());
    EXPECT_TRUE(static_cast<kaOnOffStateAttr*>(defaults->get(4))->getState());
    // The axes: three lines of 50 from the origin.
    const kaGeometryAttr2* axes = kaGeometryAttr2::dynamicCast(geometry()->get(0));
    ASSERT_NE(nullptr, axes);
    EXPECT_EQ(axes->getPrimitive(), Gfx::KA_GFX_DRAW_LINES);
    EXPECT_EQ(extentOf(axes), kaVec3f(50, 50, 50));

    // A second initializeDrawing does not pile up.
    switchItem(0, true);
    update();
    EXPECT_EQ(countOf(geometry()), 3);
    renderer()->initializeDrawing();
    EXPECT_EQ(countOf(stateList("_planeState")), 6);
    EXPECT_EQ(countOf(stateList("_defaultState")), 5);
    EXPECT_EQ(countOf(geometry()), 1);
}

TEST_F(PlaneRendererTest, AxesPlaneAndGridWhereTheirProjectionPutsThem)
{
    begin();
    // The axes alone: red along +x, green along +y, nothing on the other side.
    ASSERT_TRUE(beginFrame());
    EXPECT_TRUE(colourNear(screenX(2.0f), screenY(0.0f), kRed));
    EXPECT_TRUE(colourNear(screenX(0.0f), screenY(1.5f), kGreen));
    EXPECT_EQ(pixelAtWorld(-2.0f, 0.0f), kBlue);
    EXPECT_EQ(pixelAtWorld(0.0f, -1.5f), kBlue);
    EXPECT_EQ(pixelAtWorld(1.3f, 0.7f), kBlue);
    // The renderer left the context's defaults behind it.
    EXPECT_FALSE(context()->getBlendingState());
    EXPECT_TRUE(context()->getDepthWriteState());
    endFrame();

    // The XY plane on: its colour blended at 0.75 where it covers the view, its grid's edge in black
    // at x = 3.4641 (sides of 6.9282 around the origin), blue beyond.
    switchItem(0, true);
    update();
    ASSERT_TRUE(beginFrame());
    EXPECT_TRUE(sameColour(pixelAtWorld(1.3f, 0.7f), kPlaneOverBlue)) << std::hex << pixelAtWorld(1.3f, 0.7f);
    EXPECT_TRUE(sameColour(pixelAtWorld(-2.5f, -2.0f), kPlaneOverBlue)) << std::hex << pixelAtWorld(-2.5f, -2.0f);
    EXPECT_TRUE(colourNear(screenX(3.4641016f), screenY(0.7f), kBlack));
    EXPECT_TRUE(sameColour(pixelAtWorld(3.1f, 0.7f), kPlaneOverBlue));
    EXPECT_EQ(pixelAtWorld(3.8f, 0.7f), kBlue);
    // The red axis under the plane: drawn first, then covered by the plane at the same depth.
    EXPECT_TRUE(colourNear(screenX(2.0f), screenY(0.0f), (217u << 16)));
    endFrame();

    // Off again: the plane and grid leave the frame.
    switchItem(0, false);
    update();
    ASSERT_TRUE(beginFrame());
    EXPECT_EQ(pixelAtWorld(1.3f, 0.7f), kBlue);
    EXPECT_EQ(pixelAtWorld(-2.5f, -2.0f), kBlue);
    endFrame();
}

TEST_F(PlaneRendererTest, AnEmptyGeometryListDrawsAndTouchesNothing)
{
    begin();
    ASSERT_TRUE(beginFrame());
    endFrame();
    ASSERT_EQ(countOf(geometry()), 1);
    geometry()->removeAll();
    ASSERT_TRUE(context()->beginDraw());
    context()->setBlendingState(true);
    context()->setDepthWriteState(false);
    context()->endDraw();
    ASSERT_TRUE(beginFrame());
    EXPECT_TRUE(context()->getBlendingState());
    EXPECT_FALSE(context()->getDepthWriteState());
    EXPECT_EQ(pixelAtWorld(2.0f, 0.0f), kBlue);
    endFrame();
}

TEST_F(PlaneRendererTest, TraverseWithoutViewerParameters)
{
    kaSmartPointer<kaRenderer> lonely;
    lonely.adopt(kaRenderer::dynamicCast(kaMetaObject::findType("kaPlaneRenderer")->createInstance()));
    ASSERT_NE(nullptr, lonely.getRaw());
    kaReportCapture reports;
    lonely->traverse();
    EXPECT_EQ(reports.countContaining("kaViewerParameters must be attached to kaPlaneRenderer!!"), 1);
    // Without geometry there is nothing to draw (and no visual context is needed).
    lonely->draw();
    gPlaneDrawNotices += reports.countContaining("Plane draw");
    EXPECT_EQ(reports.count(KA_REPORT_LEVEL_ERROR), 1);
}

} // namespace
} // namespace PelloryTest
} // namespace Vesk
