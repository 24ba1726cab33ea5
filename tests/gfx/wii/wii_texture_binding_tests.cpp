// Wii texture binding: the stages that take part in a frame, TLUT slots and their clock, texture maps,
// and the texture and TLUT loads of the library's emitter as golden bytes.
#include "WiiTextureFixture.h"

#include "wii/kaWiiVertexAttrFormat.h"
#include "wii/textureBinding.h"

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;
using WiiTest::sameLoads;

namespace {

// What a recording emitter was asked to load: "T<slot>" for a TLUT, "M<map>" for a texture map, with the
// record the object belongs to.
struct Load {
    std::string what;
    const unsigned char* object;
};
std::vector<Load> gLoads;

void recordTlut(const unsigned char* tlutObj, uint32_t slot)
{
    gLoads.push_back({"T" + std::to_string(slot), tlutObj});
}

void recordTexture(const unsigned char* texObj, uint32_t map)
{
    gLoads.push_back({"M" + std::to_string(map), texObj});
}

const GXTexInterface kRecorder = {&recordTlut, &recordTexture};

class WiiTextureBindingTest : public WiiTest::WiiTextureTest {
protected:
    void SetUp() override
    {
        WiiTextureTest::SetUp();
        gLoads.clear();
    }

    // An 8 x 4 texture of the format with its image (and a palette for the palette formats), uploaded.
    int texture(KA_GFX_TEXTURE_FORMAT format = KA_GFX_TEXTURE_FORMAT_X_8)
    {
        const int handle = context()->createTexture(8, 4, format, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        const int bits = format == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 ? 32 : 8;
        _images.push_back(makeImage(format, 8, 4, pattern(8 * 4 * bits / 8)));
        context()->setTextureSource(handle, _images.back());
        if (format == KA_GFX_TEXTURE_FORMAT_X_8) {
            _cluts.push_back(makeClut(pattern(256 * 4)));
            context()->setCLUTSource_WII(handle, _cluts.back());
        }
        context()->loadTexture(handle);
        return handle;
    }

    // One frame: the stages bound and enabled in order (the rest disabled), then the pass.
    void frame(const std::vector<int>& handles)
    {
        for (int stage = 0; stage < 16; ++stage) {
            const bool used = stage < static_cast<int>(handles.size());
            context()->setTexture(used ? handles[stage] : -1, stage);
            context()->setTextureStageState(stage, used);
        }
        gLoads.clear();
        pass(kRecorder);
    }

    // The draw-time pass over the context's stages, with the emitter.
    void pass(const GXTexInterface& emitter)
    {
        bool enabled[16];
        int bound[16];
        for (int stage = 0; stage < 16; ++stage) {
            enabled[stage] = context()->getTextureStageState(stage);
            bound[stage] = context()->getCurrentTexture(stage);
        }
        const UpdateTexturesParams params = {enabled, bound};
        context()->updateTexturesInternal(&emitter, &params);
    }

    std::string loads() const
    {
        std::string text;
        for (const Load& load : gLoads) text += (text.empty() ? "" : " ") + load.what;
        return text;
    }

    std::vector<kaSmartPointer<kaImage>> _images;
    std::vector<kaSmartPointer<kaClut>> _cluts;
};

TEST_F(WiiTextureBindingTest, TheFirstDisabledStageEndsTheStagesOfTheFrame)
{
    const int a = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    const int b = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    context()->setTexture(a, 0);
    context()->setTexture(b, 2);
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(2, true);
    record(b)->_flags = Wii::TEXTURE_SAMPLING; // would be brought up to date if stage 2 took part
    pass(kRecorder);
    EXPECT_EQ(1, context()->getMaxTexStages());
    EXPECT_EQ("M0", loads());
    EXPECT_EQ(Wii::TEXTURE_SAMPLING, record(b)->_flags);
}

TEST_F(WiiTextureBindingTest, PaletteTexturesKeepTheirSlotsWhileTheClockHolds)
{
    const int a = texture();
    const int b = texture();
    const int c = texture();
    frame({a, b, c});
    EXPECT_EQ("T0 T1 T2 M0 M1 M2", loads());
    frame({a, b, c});
    EXPECT_EQ("M0 M1 M2", loads());
    EXPECT_EQ(1u, context()->getCurrentTlutClock());

    // A palette whose colours changed is loaded again; its old slot stays marked taken until the clock
    // advances, so it takes the next free one.
    _cluts[1]->setClutDirty(true);
    frame({a, b, c});
    EXPECT_EQ("T3 M0 M1 M2", loads());
    EXPECT_EQ(3u, record(b)->_tlutName);
}

TEST_F(WiiTextureBindingTest, TheClockAdvancesOnlyInTheFrameThatRunsOutOfSlots)
{
    std::vector<int> textures;
    for (int i = 0; i < 21; ++i) textures.push_back(texture());
    // Frame 1: textures 0-15 in slots 0-15.
    frame(std::vector<int>(textures.begin(), textures.begin() + 16));
    EXPECT_EQ(0xFFFFu, context()->getTlutAllocated());
    // Frame 2: textures 16-20 and 0-10. 16-19 take the last free slots; 20 finds none, so the clock
    // advances, the slots of 11-15 (not used this frame) are freed and 20 takes the lowest: 11.
    std::vector<int> second(textures.begin() + 16, textures.end());
    second.insert(second.end(), textures.begin(), textures.begin() + 11);
    frame(second);
    EXPECT_EQ(2u, context()->getCurrentTlutClock());
    std::string tluts;
    for (const Load& load : gLoads)
        if (load.what[0] == 'T') tluts += load.what + " ";
    EXPECT_EQ("T16 T17 T18 T19 T11 ", tluts);
    EXPECT_EQ(11u, record(textures[20])->_tlutName);
    // Frame 3, the same textures: nothing to load, the clock holds.
    frame(second);
    EXPECT_EQ(2u, context()->getCurrentTlutClock());
    EXPECT_EQ(std::string::npos, loads().find('T'));
    // Frame 4: texture 11 lost its slot in frame 2 and is loaded again.
    frame({textures[11]});
    EXPECT_EQ("T12 M0", loads());
}

TEST_F(WiiTextureBindingTest, ATextureOnTwoStagesIsLoadedIntoTwoMaps)
{
    const int a = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    frame({a, a});
    EXPECT_EQ("M0 M1", loads());
    EXPECT_EQ(1, record(a)->_texMapId);
    // Nine textured stages: the ninth gets no map (reported by the pool).
    kaReportCapture reports;
    frame(std::vector<int>(9, a));
    EXPECT_EQ("M0 M1 M2 M3 M4 M5 M6 M7", loads());
    EXPECT_EQ(1, reports.countContaining("Configuration used too many gx Textures resources"));
}

TEST_F(WiiTextureBindingTest, IndirectTexturesTakeMapsAfterTheDirectOnes)
{
    const int a = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    const int warp = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    context()->setIndirectTexture(warp, 1);
    context()->setIndirectTextureStageState(1, true);
    frame({a, a});
    EXPECT_EQ("M0 M1 M2", loads());
    EXPECT_EQ(2, record(warp)->_texMapId);
    EXPECT_EQ(-1, context()->getTexStageIndirectStage(0));
    EXPECT_EQ(0, context()->getTexStageIndirectStage(1));
    EXPECT_EQ(1, context()->getMaxIndirectTexStages());

    // Five stages with indirect lookups: the fifth gets none; -1 as the texture skips the lookup's load.
    kaReportCapture reports;
    for (int stage = 0; stage < 5; ++stage) {
        context()->setIndirectTextureStageState(stage, true);
        context()->setIndirectTexture(-1, stage);
    }
    frame({a, a, a, a, a});
    EXPECT_EQ("M0 M1 M2 M3 M4", loads());
    EXPECT_EQ(1, reports.countContaining("too many indirect tev stages are enabled, max is 4"));
    EXPECT_EQ(3, context()->getTexStageIndirectStage(3));
    EXPECT_EQ(-1, context()->getTexStageIndirectStage(4));
}

TEST_F(WiiTextureBindingTest, StageAndHandleChecks)
{
    kaReportCapture reports;
    context()->setTextureStageState(16, true);
    EXPECT_FALSE(context()->getTextureStageState(-1));
    EXPECT_EQ(2, reports.countContaining("stage out of range [0..15]"));
    context()->setIndirectTexture(3, 16);
    EXPECT_EQ(1, reports.countContaining("Given stage (16) is out of range 0 .. 15"));
    // A handle that names no texture is refused: the frame's pass never reads its record.
    context()->setIndirectTexture(40, 0);
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x00000028"));
    EXPECT_EQ(-1, context()->getTexStageIndirectStage(0));
}

TEST_F(WiiTextureBindingTest, TheLibrarysEmitterWritesTheTextureAndTlutLoads)
{
    // Stage 0: an RGBA 8888 texture, 8 x 4, clamped in S, repeated in T, linear minification. Map 0:
    //   MODE0  0 | 1 << 2 | 0 << 4 | 4 << 5 = 0x84
    //   MODE1  no mip levels: 0
    //   IMAGE0 7 | 3 << 10 | 6 << 20 = 0x600C07
    //   IMAGE1 even offset 0, 32 KiB caches: 3 << 15 | 3 << 18 = 0x0D8000
    //   IMAGE2 odd offset 0x80000 >> 5 = 0x4000: 0x0DC000
    //   IMAGE3 the texels' address >> 5
    const int rgba = texture(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    context()->setTextureAddressingMode(rgba, KA_GFX_TEXTURE_WRAP_CLAMP, KA_GFX_TEXTURE_WRAP_REPEAT);
    context()->setTextureMinificationFilter(rgba, KA_GFX_TEXTURE_FILTER_LINEAR);
    // Stage 5: a palette texture (own palette of 256 entries, RGB5A3) in TLUT slot 0 and map 5, whose
    // registers lie 0x20 above those of map 1:
    //   LOADTLUT0 the table's address >> 5; LOADTLUT1 0x40000 >> 9 = 0x200 | 256 / 16 << 10 = 0x004200
    //   MODE0  1 | 1 << 2 = 0x05; IMAGE0 7 | 3 << 10 | 9 << 20 = 0x900C07
    //   IMAGE1 5 x 0x8000 >> 5 = 0x1400: 0x0D9400; IMAGE2 (0x80000 + 0x28000) >> 5 = 0x5400: 0x0DD400
    //   TLUT   0x200 | 2 << 10 = 0x000A00
    const int palette = texture(KA_GFX_TEXTURE_FORMAT_X_8);
    for (int stage = 0; stage < 6; ++stage) {
        context()->setTexture(stage == 5 ? palette : rgba, stage);
        context()->setTextureStageState(stage, true);
    }
    clearList();
    pass(GXTexInterface::getDefault());

    auto hex24 = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X %02X", (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        return std::string(text);
    };
    const std::string texels = hex24((dlBufferAddress(memory(rgba)) >> 5) & 0xFFFFFF);
    const std::string paletteTexels = hex24((dlBufferAddress(memory(palette)) >> 5) & 0xFFFFFF);
    const std::string table = hex24((dlBufferAddress(record(palette)->_pTlutData) >> 5) & 0xFFFFFF);
    std::string expected = "61 64 " + table + " 61 65 00 42 00";
    for (uint32_t map = 0; map < 5; ++map) {
        // Map m: registers base + m (maps 4-7: base + 0x20 + m - 4); even cache at m x 0x8000, odd at
        // 0x80000 + m x 0x8000 (>> 5: m x 0x400).
        const uint32_t offset = map < 4 ? map : 0x20;
        char line[160];
        std::snprintf(line, sizeof line, " 61 %02X 00 00 84 61 %02X 00 00 00 61 %02X 60 0C 07 61 %02X ", 0x80 + offset,
                      0x84 + offset, 0x88 + offset, 0x8C + offset);
        expected += line + hex24(0x0D8000 + map * 0x400);
        std::snprintf(line, sizeof line, " 61 %02X ", 0x90 + offset);
        expected += line + hex24(0x0DC000 + map * 0x400);
        std::snprintf(line, sizeof line, " 61 %02X ", 0x94 + offset);
        expected += line + texels;
    }
    expected += " 61 A1 00 00 05 61 A5 00 00 00 61 A9 90 0C 07 61 AD 0D 94 00 61 B1 0D D4 00 61 B5 " + paletteTexels +
        " 61 B9 00 0A 00";
    EXPECT_TRUE(sameLoads(written(), expected));
}

} // namespace
