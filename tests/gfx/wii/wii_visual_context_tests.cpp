// The Wii visual context: its record, instantiation with its settings, open, release, the draw entries,
// render lists, the current colour, bound arrays and capabilities.
#include "WiiContextFixture.h"

#include <kaGfx/kaCapabilityManager.h>
#include <kaGfx/kaIndexArray.h>

#include <basken/kaArkCore.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <corvale/kaMathMetaFields.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiVisualContextTest = WiiContextTest;

// Returns the system memory pool; several tests read its block count, and one also its bytes in
// use, before and after an open or a release to show that a failed open allocates nothing and a
// release returns every block.
kaMemoryPool* systemPool()
{
    return kaGetMemoryPool(KA_MEMORY_POOL_SYSTEM);
}

} // namespace

TEST_F(WiiVisualContextTest, IsCreatedByItsOwnClassAndSavedAsTheAbstractContext)
{
    ASSERT_NE(nullptr, context());
    const kaMetaObject* meta = kaWiiVisualContext::getClassMeta();
    ASSERT_NE(nullptr, meta);
    EXPECT_STREQ("kaWiiVisualContext", meta->getName());
    // The write proxy is the abstract context's meta, so a saved Wii context is written under the
    // abstract class rather than its own.
    EXPECT_EQ(kaVisualContext::getClassMeta(), meta->getWriteProxy());
    // The abstract context still stands for the Direct3D 9 context.
    EXPECT_STREQ("kaDx9VisualContext", kaVisualContext::getClassMeta()->getAbstractProxy()->getName());
}

TEST_F(WiiVisualContextTest, RecordFieldsInTheirOrderWithTheirDefaults)
{
    const kaMetaObject* meta = kaWiiVisualContext::getClassMeta();
    // Field indices in the cases are relative to the parent's field count, because the Wii fields
    // come after every inherited field in the meta record.
    const int base = kaVisualContext::getClassMeta()->getMetaFieldCount();
    struct FieldCase {
        int index;
        const char* name;
    };
    const FieldCase cases[] = {{0, "_current"},
                               {3, "_currentTex"},
                               {14, "_mipLodBias"},
                               {49, "_pBufList"},
                               {73, "_currentDListHandle"},
                               {131, "_needsValidate"},
                               {137, "_vertexAttrCache"},
                               {177, "_activeLights"},
                               {190, "_vertexBlendPool"},
                               {191, "_displayCopyGamma_WII"},
                               {193, "_displayCopyFilterState_WII"}};
    // The Wii class adds exactly 194 fields of its own. Index 193 is therefore the last one, and
    // any field inserted or removed shifts the indices checked below.
    ASSERT_EQ(base + 194, meta->getMetaFieldCount());
    for (const FieldCase& c : cases) {
        EXPECT_STREQ(c.name, meta->getIndexedMetaField(base + c.index)->getFieldName()) << c.index;
    }
    // Saved fields and the ones that are not.
    EXPECT_TRUE(meta->getMetaField("_fogFar")->isPersistent());
    // The vertex-blend pool is not saved, unlike the fog and wrap settings around it.
    EXPECT_FALSE(meta->getMetaField("_vertexBlendPool")->isPersistent());
    EXPECT_FALSE(meta->getMetaField("_currentTextureLODBias")->isPersistent());
    EXPECT_TRUE(meta->getMetaField("_currentTextureWrapU")->isPersistent());

    kaWiiVisualContext* c = context();
    EXPECT_EQ(-2.0f, c->getMipLodBias());
    EXPECT_EQ(10.0f, c->getMipMaxLod());
    int x = -1, y = -1, width = 0, height = 0;
    c->getViewport(x, y, width, height);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    EXPECT_EQ(1.0f, c->getClearDepth());
    EXPECT_EQ(10000.0f, c->getFogFar());
    EXPECT_EQ(KA_GFX_ALPHA_FUNCTION_GEQUAL, c->getAlphaFunc());
    EXPECT_EQ(0x40000u, c->getFIFOSize());
    EXPECT_EQ(kaWiiVisualContext::KA_GFX_WII_BLEND_LOGIC_MODE_NOOP, c->getBlendLogicMode_WII());
    EXPECT_EQ(kaWiiVisualContext::KA_RENDERLIST_MODE_REF_WII, c->getRenderListMode_WII());
    // A current display-list handle of -1 means no render list is being recorded.
    EXPECT_EQ(-1, c->getCurrentDListHandle());
    EXPECT_EQ(0xFFFFFFFFu, c->getColor());
    EXPECT_EQ(1.0f, c->getDisplayCopyGamma_WII());
    EXPECT_FALSE(c->isOpen());
    // Two vertex-blend pools of "blendPoolSize" (256000) bytes, pool A current.
    const wiiDoublePool pools = c->getVertexBlendPool();
    EXPECT_EQ(256000u, pools._poolA._capacity);
    EXPECT_EQ(256000u, pools._poolB._capacity);
}

TEST_F(WiiVisualContextTest, InstantiationReadsItsGfxSettings)
{
    // Dropping the fixture's context first makes sure makeContext builds a new one that reads the
    // settings set below.
    _context = nullptr;
    _settings.set("blendPoolSize", 100);
    _settings.set("forceOneWeight", 0);
    _settings.set("autoClearEnable", 1);
    _settings.set("gxFifoSize", 0x20000);
    _settings.set("useDisplayCopyFilter", 0);
    kaReportCapture reports;
    makeContext();
    EXPECT_EQ(1,
              reports.countContaining(
                  "kaWiiVisualContext allocated blendPoolSize=100Byte (total: 200Byte for double buffers)"));
    // A request of 100 bytes gives a pool capacity of 128, while the report still names the 100
    // requested and 200 for both buffers.
    EXPECT_EQ(128u, context()->getVertexBlendPool()._poolA._capacity);
    EXPECT_FALSE(context()->getForceOneWeightBlending_WII());
    EXPECT_TRUE(context()->getAutoClearEnable());
    EXPECT_EQ(0x20000u, context()->getFIFOSize());
    EXPECT_FALSE(context()->getDisplayCopyFilterState_WII());
}

TEST_F(WiiVisualContextTest, OpenWithoutARenderDestinationFailsAndAllocatesNothing)
{
    const int blocks = systemPool()->getBlockCount();
    kaReportCapture reports;
    // Open returns 1 on failure and 0 on success. Here it fails before any allocation, so the
    // pool's block count is unchanged.
    EXPECT_EQ(1, context()->open());
    EXPECT_EQ(1, reports.countContaining("No visible buffer defined."));
    EXPECT_EQ(blocks, systemPool()->getBlockCount());
    EXPECT_FALSE(context()->isOpen());

    // Once a destination exists the same context opens.
    EXPECT_EQ(0, openContext());
    EXPECT_TRUE(context()->isOpen());
}

TEST_F(WiiVisualContextTest, WithoutACurrentDestinationOpenTakesTheFirstOneInTheTable)
{
    const int first = createDestination(KA_GFX_RENDERDESTINATION_TEXTURE);
    const int second = createDestination(KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL);
    ASSERT_EQ(3, first);
    ASSERT_EQ(2, second);
    // Writing -1 through the meta field clears the current destination, which forces open to
    // search the destination table.
    kaWiiVisualContext::getk_currentBuf()->set(context(), -1);
    EXPECT_EQ(0, context()->open());
    // Handles 0 and 1 are free; 2 is the first destination found.
    EXPECT_EQ(second, context()->getCurrentRenderDestination());
}

TEST_F(WiiVisualContextTest, OpenChoosesTheRenderModeAndSizesTheDestination)
{
    kaReportCapture reports;
    // The destination asks for 24 colour bits, 8 alpha bits and 100 x 100 pixels, and open
    // overrides all three from the chosen render mode.
    const int handle = createDestination(KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 24, 8, 100, 100);
    ASSERT_EQ(0, context()->open());
    // Default video fields (interlaced, field size 1, field count 2) and NTSC: row 2.
    EXPECT_EQ(1, reports.countContaining("Using display render mode GXNtsc480IntDf deflickered interlaced."));
    EXPECT_EQ(1, reports.countContaining("interlace: 1,  fieldSize: 1, fieldCount: 2"));
    // Alpha bits: 18 colour, 6 alpha, 24 depth bits, pixel format 1.
    EXPECT_EQ(1, reports.countContaining("framebuffer mode GX_PF_RGBA6_Z24, aa 0"));
    // The 24 requested colour bits are split into RGBA6: 18 colour and 6 alpha bits. The 8 alpha
    // bits asked for are not kept.
    EXPECT_EQ(18, context()->getColorBitsPerPixel(handle));
    EXPECT_EQ(6, context()->getAlphaBitsPerPixel(handle));
    EXPECT_EQ(24, context()->getDepthBitsPerPixel(handle));
    EXPECT_EQ(0, context()->getStencilBitsPerPixel(handle));
    // The destination takes the frame buffer's size; the viewport and scissor follow.
    int width = 0, height = 0;
    context()->getRenderDestinationSize(handle, width, height);
    EXPECT_EQ(640, width);
    EXPECT_EQ(480, height);
    EXPECT_EQ(640, context()->getIFBWidth());
    EXPECT_EQ(480, context()->getIFBHeight());
    int x, y, w, h;
    context()->getScissor(x, y, w, h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    EXPECT_TRUE(context()->getScissoringState());
    EXPECT_TRUE(context()->getViewportClippingState());
    EXPECT_EQ(4, context()->getStackSize(KA_GFX_MATRIX_STACK_PROJECTION));
    // Open writes nothing but marks the whole state.
    EXPECT_TRUE(written().empty());
    // Every bit of the validate mask is set, so the first draw after open writes the full state
    // instead of only changed parts.
    EXPECT_EQ(0xFFFFFFFFu, context()->getNeedsValidate());
}

TEST_F(WiiVisualContextTest, VideoTypeAndFieldsSelectTheRenderModeRow)
{
    struct ModeCase {
        int type;
        unsigned char interlaced;
        int fieldSize;
        int fieldCount;
        const char* row;
    };
    const ModeCase cases[] = {
        {KA_GFX_VIDEO_FORMAT_NTSC, 0, 1, 2, "GXNtsc240DsAa Double strike anti-aliased"},
        {KA_GFX_VIDEO_FORMAT_PAL, 1, 1, 2, "GXPal528IntDf deflickered interlaced"},
        {KA_GFX_VIDEO_FORMAT_MPAL, 1, 2, 1, "GXMpal240IntAa must run 50Hz, interlaced anti-aliased."},
        {KA_GFX_VIDEO_FORMAT_EUR60, 1, 2, 2, "GXEurgb60Hz480Int european 60 Hz"},
        {KA_GFX_VIDEO_FORMAT_PROGRESSIVE, 0, 1, 2, "GXNtsc480Prog 480 line progressive"},
        {KA_GFX_VIDEO_FORMAT_PROGRESSIVE, 1, 2, 1, "GXNtsc480Prog 480 line progressive"},
        {KA_GFX_VIDEO_FORMAT_EUR60_PROGRESSIVE, 0, 1, 2, "GXEurgb60Hz480Prog european 60 Hz progressive"},
        {KA_GFX_VIDEO_FORMAT_HD, 1, 2, 2, "GXNtsc480Int normal NTSC"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh context for each row keeps the video mode of one case out of the next.
        makeContext();
        kaVideoFormat format = {};
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&format);
        // The test writes raw bytes into the format. Byte 1 holds the interlace flag and byte 20
        // the video type, while _width carries the field count and _height the field size.
        bytes[1] = c.interlaced;
        format._width = c.fieldCount;
        format._height = c.fieldSize;
        bytes[20] = static_cast<unsigned char>(c.type);
        // Both progressive rows pick the same mode whatever their interlace and field values. The
        // HD type falls through to the normal NTSC row.
        ASSERT_EQ(0, context()->setVideoMode(format));
        kaReportCapture reports;
        ASSERT_EQ(0, openContext());
        EXPECT_EQ(1, reports.countContaining((std::string("Using display render mode ") + c.row).c_str()));
        // None of these combinations may raise an error report; only the unsupported combination
        // in the next test is reported.
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    }
}

TEST_F(WiiVisualContextTest, InterlacedEuropeanProgressiveOutputIsReportedAndUsesTheFirstRow)
{
    kaVideoFormat format = {};
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&format);
    bytes[1] = 1; // interlaced
    format._width = 2;
    format._height = 1;
    bytes[20] = KA_GFX_VIDEO_FORMAT_EUR60_PROGRESSIVE;
    ASSERT_EQ(0, context()->setVideoMode(format));
    kaReportCapture reports;
    ASSERT_EQ(0, openContext());
    // Interlaced output with the European progressive type has no mode of its own. It is reported,
    // and open still succeeds with the normal NTSC row.
    EXPECT_EQ(1, reports.countContaining("has no display render mode"));
    EXPECT_EQ(1, reports.countContaining("Using display render mode GXNtsc480Int normal NTSC."));
}

TEST_F(WiiVisualContextTest, AntiAliasedRenderModesUseSixteenBitBuffers)
{
    kaVideoFormat format = {};
    format._width = 2;
    format._height = 2;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&format);
    bytes[1] = 0; // not interlaced: the double-strike anti-aliased row
    ASSERT_EQ(0, context()->setVideoMode(format));
    // The destination asks for 24 colour bits and no alpha; the anti-aliased mode still gives it
    // 16-bit colour and 16-bit depth.
    const int handle = createDestination(KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL, 24, 0);
    kaReportCapture reports;
    ASSERT_EQ(0, context()->open());
    EXPECT_EQ(1, reports.countContaining("framebuffer mode GX_PF_RGB565_Z16, aa 1"));
    EXPECT_EQ(1, reports.countContaining("XFB framebuffer at"));
    EXPECT_EQ(16, context()->getColorBitsPerPixel(handle));
    EXPECT_EQ(0, context()->getAlphaBitsPerPixel(handle));
    EXPECT_EQ(16, context()->getDepthBitsPerPixel(handle));
    // Double strike halves the frame buffer height from 480 to 240 lines.
    EXPECT_EQ(240, context()->getIFBHeight());
}

TEST_F(WiiVisualContextTest, FifoSizeChecksReportAndTheFifoIsStillAllocated)
{
    struct FifoCase {
        int size;
        const char* check;
    };
    // 0x8000 is below the minimum FIFO size, and 0x40010 & 31 is 16, so it is not 32-byte aligned.
    // Each check is reported, yet open still succeeds.
    const FifoCase cases[] = {{0x8000, "'_FIFOSize >= GX_FIFO_MINSIZE'"}, {0x40010, "'0 == (_FIFOSize&31)'"}};
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.size);
        makeContext();
        context()->setFIFOSize(static_cast<unsigned int>(c.size));
        kaReportCapture reports;
        EXPECT_EQ(0, openContext());
        EXPECT_EQ(1, reports.countContaining(c.check));
        EXPECT_TRUE(context()->isOpen());
    }
}

TEST_F(WiiVisualContextTest, OpenFailsCleanlyWhenTheFifoOrAFrameBufferCannotBeAllocated)
{
    createDestination(KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL);
    kaMemoryPool* pool = systemPool();
    const int blocks = pool->getBlockCount();
    struct LimitCase {
        size_t room;
        const char* report;
    };
    // Not even the FIFO; the FIFO but not both frame buffers (640 x 480 x 2 bytes each).
    const LimitCase cases[] = {{0x1000, "Could not allocate the GX FIFO of 262144 bytes"},
                               {0x40000 + 700000, "Could not allocate the frame buffers of 614400 bytes"}};
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.report);
        // The limit allows only the stated room beyond the bytes in use. 0x40000 + 700000 = 962144
        // bytes fits the 262144-byte FIFO and one 614400-byte buffer, but not both buffers
        // (1490944 bytes).
        pool->setLimit(pool->getBytesInUse() + c.room);
        kaReportCapture reports;
        EXPECT_EQ(1, context()->open());
        // Removing the limit before the checks keeps a failed expectation from leaving the pool
        // capped for later tests.
        pool->setLimit(0);
        EXPECT_EQ(1, reports.countContaining(c.report));
        EXPECT_FALSE(context()->isOpen());
        // After each failure the FIFO and any buffer already taken have been returned, so the
        // block count is back to its starting value.
        EXPECT_EQ(blocks, pool->getBlockCount());
    }
    // With the limit lifted, the same context opens after two failed attempts.
    EXPECT_EQ(0, context()->open());
}

TEST_F(WiiVisualContextTest, ReleaseGivesBackEveryBlock)
{
    _context = nullptr;
    const int blocks = systemPool()->getBlockCount();
    // The baseline is taken before the context exists, so the final comparison covers the
    // context's own record as well as what open allocated.
    const size_t bytes = systemPool()->getBytesInUse();
    makeContext();
    ASSERT_EQ(0, openContext());
    EXPECT_GT(systemPool()->getBlockCount(), blocks);
    // Outstanding destinations and lights are reported (G003) and freed.
    const int light = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    kaReportCapture reports;
    // Releasing the fixture's pointer destroys the context with a light and the destination from
    // openContext still allocated; both are reported and then freed.
    _context = nullptr;
    EXPECT_EQ(1, reports.countContaining("Outstanding light allocation at handle="));
    EXPECT_EQ(1, reports.countContaining("Outstanding render destination allocation at handle=3. (G003)"));
    EXPECT_LE(0, light);
    EXPECT_EQ(blocks, systemPool()->getBlockCount());
    EXPECT_EQ(bytes, systemPool()->getBytesInUse());
}

TEST_F(WiiVisualContextTest, ColourIsPackedRedInTheLowByte)
{
    // The colour is packed with red in the lowest byte and alpha in the highest. 0x80FF0000 reads
    // as red 0, green 0, blue 255 and alpha 128, which becomes (0, 0, 1, 128/255).
    context()->setColor(0x80FF0000u); // bytes from the lowest: 0, 0, 255, 128
    kaVec4f colour;
    context()->getColor(colour);
    EXPECT_EQ(0.0f, colour.x);
    EXPECT_EQ(0.0f, colour.y);
    EXPECT_EQ(1.0f, colour.z);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, colour.w);
    context()->setColor(kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    // Red 1 and alpha 1 become 0xFF in the low byte and 0xFF in the high byte, giving 0xFF0000FF.
    EXPECT_EQ(0xFF0000FFu, context()->getColor());
}

TEST_F(WiiVisualContextTest, DrawWithoutCountOrArrayWritesNothing)
{
    ASSERT_EQ(0, openContext());
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_TRIANGLES, 0, 0);
    // A zero or negative count returns before anything is counted, validated or reported.
    context()->draw(KA_GFX_DRAW_TRIANGLES, -3, 0);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(0u, static_cast<unsigned int>(*kaWiiVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT)));
    EXPECT_EQ(0, reports.count());

    // A count: counted, the marked state written, then refused for want of an array.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 4, 0);
    // A positive count adds to the triangle statistic and flushes the marked state, clearing the
    // validate mask, before the missing vertex array is found.
    EXPECT_EQ(4, *kaWiiVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT));
    EXPECT_FALSE(written().empty());
    EXPECT_EQ(0u, context()->getNeedsValidate());
    EXPECT_EQ(1, reports.countContaining("cannot draw if there's no vertex array bound to the visual context"));
}

TEST_F(WiiVisualContextTest, RenderListsRecordIntoTheCurrentListAndReportTheirFailure)
{
    kaReportCapture reports;
    // Both deprecated entries fail, returning -1 and false. Each warning appears only once even
    // though createRenderList is called twice.
    EXPECT_EQ(-1, context()->createRenderList());
    EXPECT_EQ(-1, context()->createRenderList());
    EXPECT_FALSE(context()->executeRenderList(3));
    EXPECT_EQ(1, reports.countContaining("createRenderList() is deprecated."));
    EXPECT_EQ(1, reports.countContaining("executeRenderList() is deprecated."));

    context()->beginRenderListDraw(5);
    EXPECT_EQ(5, context()->getCurrentDListHandle());
    EXPECT_TRUE(context()->endRenderListDraw());
    EXPECT_EQ(-1, context()->getCurrentDListHandle());

    context()->startRenderListDraw2();
    // startRenderListDraw2 records into handle 0, and ending resets the handle to -1 whether or
    // not the recording succeeded.
    EXPECT_EQ(0, context()->getCurrentDListHandle());
    // A failure flag set during recording makes the end return false.
    context()->setDlistFailed(true);
    EXPECT_FALSE(context()->endRenderListDraw());
    EXPECT_EQ(-1, context()->getCurrentDListHandle());

    // A write that did not fit while recording fails the recording.
    context()->beginRenderListDraw(1);
    // Leaves only 3 bytes before the top of the recording buffer, so the destination-alpha command
    // does not fit and the write marks the recording as failed.
    _list.top = _list.cursor + 3;
    context()->setDestinationAlpha_WII(true, 0x80);
    EXPECT_TRUE(kaWiiSDKWrapper::GDGetCurrFailed());
    EXPECT_FALSE(context()->endRenderListDraw());
    // A failed recording writes nothing to the main command stream.
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiVisualContextTest, ThirtyTwoBitIndexArraysAreRefused)
{
    kaSmartPointer<kaIndexArray> sixteen;
    kaSmartPointer<kaIndexArray> wide;
    sixteen.adopt(kaIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    wide.adopt(kaIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    // A non-zero return from configure is taken as success for both arrays.
    ASSERT_NE(0u, sixteen->configure(6, 0, KA_GFX_INDEX_SIZE_16_BIT, nullptr));
    ASSERT_NE(0u, wide->configure(6, 0, KA_GFX_INDEX_SIZE_32_BIT, nullptr));
    context()->setIndexArray(sixteen);
    EXPECT_EQ(sixteen.getRaw(), context()->getIndexArray());
    kaReportCapture reports;
    context()->setIndexArray(wide);
    EXPECT_EQ(1, reports.countContaining("32-bit index arrays are not supported on Wii."));
    // The 32-bit array is reported and not bound; the 16-bit array stays current.
    EXPECT_EQ(sixteen.getRaw(), context()->getIndexArray());
}

TEST_F(WiiVisualContextTest, CapabilitiesAndDriverIdentityAreTheWiis)
{
    for (int capability = 0; capability < KA_GFX_CAPABILITY_COUNT; ++capability) {
        // Every capability must match the lookup in the Wii table with the same count argument, so
        // the context adds no values of its own on top of the table.
        EXPECT_EQ(
            kaCapabilityManager::getCapabilityFromTable(capability, kaWiiCapabilityManager::getCapabilityTable(), 29),
            context()->getCapability(static_cast<KA_GFX_CAPABILITY>(capability)))
            << capability;
    }
    EXPECT_EQ(16, context()->getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES));
    // The count itself is outside the valid range and yields 0.
    EXPECT_EQ(0, context()->getCapability(KA_GFX_CAPABILITY_COUNT));

    kaDriverDatabase database;
    context()->detectDriverDatabaseProperties(&database);
    const char* const expected[] = {"", "wii", "1.0", "nintendo", "wii", "1.0"};
    // Properties 1 to 5 are checked; the first entry of expected only aligns indices with property
    // numbers and is never compared.
    for (int property = 1; property <= 5; ++property) {
        EXPECT_STREQ(expected[property], database.getProperty(property).getText()) << property;
    }
}
