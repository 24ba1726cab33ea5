// Lights and material of the Wii context and the lighting update: the register loads the library's
// lighting interface writes, and the calls a recording interface receives.
#include "WiiContextFixture.h"

#include "wii/lighting.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// Log of every call the recording interface receives, in the order received. SetUp clears it, so
// each test starts with an empty log.
std::vector<std::string> gCalls;

// Formats a colour as eight hex digits in r, g, b, a order. For example, r 0x10, g 0x20, b 0x30, a
// 0x40 gives "10203040". Sixteen chars hold the eight digits and the terminator.
std::string colourText(_GXColor c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return text;
}

// Logs only the light's bit and ignores the light object. Lights loaded into successive hardware
// slots therefore log as "load 1", "load 2", "load 4" and so on.
void recordLoad(const _GXLightObj*, uint32_t bit)
{
    gCalls.push_back("load " + std::to_string(bit));
}
void recordCount(uint32_t count)
{
    gCalls.push_back("count " + std::to_string(count));
}
void recordAmbient(uint32_t channel, _GXColor colour)
{
    gCalls.push_back("ambient " + std::to_string(channel) + " " + colourText(colour));
}
void recordMaterial(uint32_t channel, _GXColor colour)
{
    gCalls.push_back("material " + std::to_string(channel) + " " + colourText(colour));
}
// The mask is printed as two hex digits and every other argument in decimal. For example, "control
// 4 0 1 1 00 0 2" is channel 4, disabled, ambient and material sources 1, no lights, diffuse 0,
// attenuation 2.
void recordControl(uint32_t channel, uint32_t enable, uint32_t ambient, uint32_t material, uint32_t mask,
                   uint32_t diffuse, uint32_t attenuation)
{
    char text[64];
    std::snprintf(text, sizeof text, "control %u %u %u %u %02X %u %u", channel, enable, ambient, material, mask,
                  diffuse, attenuation);
    gCalls.push_back(text);
}
void recordRegister(uint32_t reg, _GXColor colour)
{
    gCalls.push_back("register " + std::to_string(reg) + " " + colourText(colour));
}

// The entries must follow the field order of GXLightingInterface: one recorder for each operation.
const GXLightingInterface kRecording = {&recordLoad,     &recordCount,   &recordAmbient,
                                        &recordMaterial, &recordControl, &recordRegister};

class WiiLightingTest : public WiiContextTest {
protected:
    // The log is cleared after the base SetUp and before the context settles, so calls made while
    // opening are dropped.
    void SetUp() override
    {
        WiiContextTest::SetUp();
        gCalls.clear();
        openSettled();
    }

    // A directional light shining along -z (stored towards the light, +z), on.
    int addLight(const kaVec4f& diffuse, const kaVec4f& specular = kaVec4f(0, 0, 0, 1))
    {
        const int light = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
        context()->setLightDiffuse(light, diffuse);
        context()->setLightSpecular(light, specular);
        context()->setLightDirection(light, kaVec3f(0.0f, 0.0f, -1.0f));
        // setLightState answers false for a handle that was never created, so this expectation
        // also checks that createLight succeeded.
        EXPECT_TRUE(context()->setLightState(light, true));
        return light;
    }

    // The same table is installed as both interfaces, so a call through either one lands in
    // gCalls.
    void record() { kaWiiVisualContext::setLightingInterfaces(&kRecording, &kRecording); }

    // Counts log entries that begin with the prefix. compare(0, n, prefix) == 0 is a prefix match,
    // so "load" counts "load 1" through "load 128".
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& call : gCalls) n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
};

// The lighting bit of the needs-validate mask, as getNeedsValidate() reports it.
const unsigned int kLighting = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_LIGHTING;

} // namespace

TEST_F(WiiLightingTest, AnAmbientOnlyMaterialSetsUpOneChannelFromTheRegisters)
{
    context()->setLightingState(true);
    context()->setSceneAmbient(kaVec4f(0.2f, 0.4f, 0.6f, 1.0f));
    context()->setMaterialAmbient(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    flush();
    // Ambient (51, 102, 153) with the diffuse alpha, material white; colour 0 lit from the registers (clamp,
    // spot) with no lights; both alpha channels off; one channel.
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 00 10 0A 33 66 99 FF"
                          "10 00 00 10 0C FF FF FF FF"
                          "10 00 00 10 0E 00 00 07 02"
                          "10 00 00 10 10 00 00 05 00"
                          "10 00 00 10 11 00 00 05 00"
                          "61 FE 00 00 70  61 00 00 00 10  10 00 00 10 09 00 00 00 01"));
    // No light was added, so the mask has no hardware-light bits.
    EXPECT_EQ(0u, context()->getLightMask());
    EXPECT_FALSE(context()->getSpecularChannelEnable());
}

TEST_F(WiiLightingTest, ADiffuseLightLoadsHardwareLightZero)
{
    context()->setLightingState(true);
    addLight(kaVec4f(1.0f, 0.5f, 0.0f, 1.0f));
    flush();
    // Light 0 (bit 1): colour (255, 127, 0) with the material's alpha, no angle attenuation, distance
    // attenuation (1, 0, 0), placed 200000 units towards the light, direction towards the light.
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 0F 06 00  00000000 00000000 00000000 FF7F00FF"
                          "  3F800000 00000000 00000000  3F800000 00000000 00000000"
                          "  00000000 00000000 48435000  00000000 00000000 3F800000"
                          "10 00 00 10 0A 00 00 00 FF"
                          "10 00 00 10 0C FF FF FF FF"
                          "10 00 00 10 0E 00 00 07 06"
                          "10 00 00 10 10 00 00 05 00"
                          "10 00 00 10 11 00 00 05 00"
                          "61 FE 00 00 70  61 00 00 00 10  10 00 00 10 09 00 00 00 01"));
    // Mask 1 is the bit of hardware light 0, the same bit the load carries.
    EXPECT_EQ(1u, context()->getLightMask());
}

TEST_F(WiiLightingTest, ASpecularLightUsesTheSecondChannel)
{
    context()->setLightingState(true);
    context()->setMaterialSpecular(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    context()->setMaterialShininess(10.0f);
    // The diffuse is black and the specular white. The single light should take slot 0 as a
    // specular light only.
    addLight(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f), kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    flush();
    // No diffuse part. Light 0 as a specular light: the highlight's shininess in the attenuations (angle
    // (0, 0, 1), distance (5, 0, -4)); colour 1 lit by it with specular attenuation; two channels.
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 0F 06 00  00000000 00000000 00000000 FFFFFFFF"
                          "  00000000 00000000 3F800000  40A00000 00000000 C0800000"
                          "  00000000 00000000 3F800000  00000000 00000000 3F800000"
                          "10 00 00 10 0A 00 00 00 FF"
                          "10 00 00 10 0C FF FF FF FF"
                          "10 00 00 10 0E 00 00 07 02"
                          "10 00 00 10 10 00 00 05 00"
                          "10 00 00 10 11 00 00 05 00"
                          "10 00 00 10 0B 00 00 00 00"
                          "10 00 00 10 0D FF FF FF FF"
                          "10 00 00 10 11 00 00 05 00"
                          "10 00 00 10 0F 00 00 02 06"
                          "61 FE 00 00 70  61 00 00 00 20  10 00 00 10 09 00 00 00 02" +
                              // The TEV program adds the second channel's colour.
                              untexturedTevProgram(true)));
    // The black diffuse takes no slot, so the specular part holds slot 0 and the mask is again 1.
    EXPECT_EQ(1u, context()->getLightMask());
    EXPECT_TRUE(context()->getSpecularChannelEnable());
}

TEST_F(WiiLightingTest, EightHardwareLightsAtMost)
{
    record();
    context()->setLightingState(true);
    kaReportCapture reports;
    // Nine lights compete for eight hardware slots. Only the ninth fails, and it is reported once.
    for (int i = 0; i < 9; ++i) addLight(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    flush();
    // The first eight logged calls are the loads in slot order, their bits doubling from 1 to 128.
    const std::vector<std::string> loads(gCalls.begin(), gCalls.begin() + 8);
    EXPECT_EQ(
        std::vector<std::string>({"load 1", "load 2", "load 4", "load 8", "load 16", "load 32", "load 64", "load 128"}),
        loads);
    EXPECT_EQ(8, count("load"));
    EXPECT_EQ(1, reports.countContaining("Unable to allocate hardware light for diffuse effect."));
    // 0xFF has all eight slot bits set.
    EXPECT_EQ(0xFFu, context()->getLightMask());
}

TEST_F(WiiLightingTest, BlackLightsTakeNoSlotAndALightWithBothPartsCountsOnce)
{
    record();
    context()->setLightingState(true);
    context()->setMaterialSpecular(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    // A red diffuse of 0.0005 is treated as black: this light gets no diffuse slot and loads
    // nothing.
    const int black = addLight(kaVec4f(0.0005f, 0.0f, 0.0f, 1.0f));
    // This light takes the diffuse slot 0 and the specular slot 1, so the mask is 1 | 2 = 3.
    const int both = addLight(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f), kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    flush();
    EXPECT_EQ(std::vector<std::string>({"load 1", "load 2"}),
              std::vector<std::string>(gCalls.begin(), gCalls.begin() + 2));
    EXPECT_EQ(-1, context()->getLightRecord(black)->_diffuseSlot);
    EXPECT_EQ(0, context()->getLightRecord(both)->_diffuseSlot);
    EXPECT_EQ(1, context()->getLightRecord(both)->_specularSlot);
    EXPECT_EQ(3u, context()->getLightMask());

    // Turned black, the light gives its slots up: nothing is loaded for it any more.
    gCalls.clear();
    // Both colours are set to black before the flush, so the update frees both slots in one pass.
    context()->setLightDiffuse(both, kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
    context()->setLightSpecular(both, kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
    flush();
    EXPECT_EQ(0, count("load"));
    EXPECT_EQ(-1, context()->getLightRecord(both)->_diffuseSlot);
    EXPECT_EQ(-1, context()->getLightRecord(both)->_specularSlot);
    EXPECT_EQ(0u, context()->getLightMask());
}

TEST_F(WiiLightingTest, LightingOffTakesTheVertexColourInBothChannels)
{
    record();
    context()->setLightingState(true);
    // The first flush settles the lighting-on state. After the log is cleared, only the switch to
    // lighting off is recorded.
    flush();
    gCalls.clear();
    context()->setLightingState(false);
    flush();
    EXPECT_EQ(
        std::vector<std::string>({"count 1", "control 4 0 1 1 00 0 2", "ambient 4 FFFFFFFF", "material 4 FFFFFFFF",
                                  "control 5 0 1 1 00 0 2", "ambient 5 FFFFFFFF", "material 5 FFFFFFFF"}),
        gCalls);
}

TEST_F(WiiLightingTest, PerVertexAmbientTakesTheSecondChannelAndNoSpecular)
{
    record();
    context()->setLightingState(true);
    // With the colour mode set to ambient, the vertex colour is scaled by the light. A separate
    // ambient channel is used, and the specular part is reported as unsupported.
    context()->setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_AMBIENT);
    context()->setMaterialEmissive(kaVec4f(0.0f, 0.5f, 0.0f, 1.0f));
    const int light = addLight(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    context()->setLightAmbient(light, kaVec4f(0.25f, 0.5f, 1.5f, 1.0f));
    kaReportCapture reports;
    flush();
    EXPECT_EQ(3, context()->getSeparateAmbientChannelMode());
    EXPECT_FALSE(context()->getSpecularChannelEnable());
    // The ambient scale (clamped) into TEV register 1, the emission into register 2.
    EXPECT_EQ(1, count("register 2 3F7FFFFF"));
    // The emission (0, 0.5, 0, 1) gives the bytes 00 7F 00 FF.
    EXPECT_EQ(1, count("register 3 007F00FF"));
    // The channel count is the last call, set to 2 for the separate ambient channel.
    EXPECT_EQ("count 2", gCalls.back());
    EXPECT_EQ(1, reports.countContaining("Could not support specular with per vertex ambient."));
    EXPECT_EQ(1, reports.countContaining("KA_GFX_MATERIAL_COMPONENT_AMBIENT currently scaling vertex color by light"));
}

TEST_F(WiiLightingTest, GeometryWithoutVertexColoursTakesTheCurrentColour)
{
    record();
    context()->setColor(0x40302010u); // red 0x10, green 0x20, blue 0x30, alpha 0x40
    // The call is made without a flush: it goes straight to the interface and also marks the
    // lighting for the next update.
    context()->noColorSetLighting(false);
    EXPECT_EQ(std::vector<std::string>(
                  {"material 4 10203040", "material 5 10203040", "control 4 0 1 0 00 0 2", "control 5 0 1 0 00 0 2"}),
              gCalls);
    EXPECT_EQ(kLighting, context()->getNeedsValidate());

    gCalls.clear();
    context()->setLightingState(true);
    context()->setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_DIFFUSE);
    context()->noColorSetLighting(false);
    // With lighting on and the diffuse colour mode, only channel 4 is set, enabled and taking its
    // material from the current colour.
    EXPECT_EQ(std::vector<std::string>({"material 4 10203040", "control 4 1 0 0 00 2 1"}), gCalls);
}

TEST_F(WiiLightingTest, LightRecordsKeepWhatWasSet)
{
    const int point = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    const int directional = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    // A point light's default cutoff is 180 degrees, with attenuation (1, 0, ...).
    EXPECT_EQ(180.0f, context()->getLightCutoffAngle(point));
    kaVec3f attenuation;
    context()->getLightAttenuation(point, attenuation);
    EXPECT_EQ(1.0f, attenuation.x);
    EXPECT_EQ(0.0f, attenuation.y);

    context()->setLightFalloffRate(point, 0.5f);
    EXPECT_EQ(64.0f, context()->getLightRecord(point)->_falloff);
    EXPECT_EQ(0.0f, context()->getLightFalloffRate(point));

    // A direction on a point light is not kept; it still marks the lighting.
    flush();
    context()->setLightDirection(point, kaVec3f(1.0f, 2.0f, 3.0f));
    // The vector is pre-filled with 9s, so the x check proves that getLightDirection wrote 0 into
    // it.
    kaVec3f direction(9.0f, 9.0f, 9.0f);
    context()->getLightDirection(point, direction);
    EXPECT_EQ(0.0f, direction.x);
    EXPECT_EQ(kLighting, context()->getNeedsValidate());
    // A directional light answers the direction it was given.
    context()->setLightDirection(directional, kaVec3f(1.0f, -2.0f, 3.0f));
    context()->getLightDirection(directional, direction);
    EXPECT_EQ(-2.0f, direction.y);
    kaVec4f colour;
    context()->setLightAmbient(directional, kaVec4f(0.1f, 0.2f, 0.3f, 0.4f));
    context()->getLightAmbient(directional, colour);
    // The ambient alpha of 0.4 is answered as 1 while green keeps 0.2.
    EXPECT_EQ(1.0f, colour.w);
    EXPECT_EQ(0.2f, colour.y);
}

TEST_F(WiiLightingTest, DeletingALightTakesItOutOfTheActiveLights)
{
    record();
    context()->setLightingState(true);
    const int first = addLight(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    addLight(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    // The light is deleted before any flush, so only the remaining light is loaded.
    context()->deleteLight(first);
    flush();
    EXPECT_EQ(1, count("load"));

    kaReportCapture reports;
    // This deletes an already deleted handle and then switches on a deleted handle and an unknown
    // one. All three fail, and the reports are counted by their texts.
    context()->deleteLight(first);
    EXPECT_FALSE(context()->setLightState(first, true));
    EXPECT_FALSE(context()->setLightState(99, true));
    EXPECT_EQ(1, reports.countContaining("deleteLight on light handle"));
    EXPECT_EQ(2, reports.countContaining("which hasn't been created. Use createLight"));
    EXPECT_FALSE(context()->getLightState(first));
}

TEST_F(WiiLightingTest, AnInstalledTableKeepsTheLibrarysOperationsInItsEmptySlots)
{
    // A zero-initialised table with only setChannelCount filled. Passing nullptr as the second
    // table leaves that one to the library.
    GXLightingInterface partial = {};
    partial.setChannelCount = &recordCount;
    kaWiiVisualContext::setLightingInterfaces(&partial, nullptr);
    context()->setLightingState(true);
    flush();
    EXPECT_EQ(std::vector<std::string>({"count 1"}), gCalls);
    // The empty slots fall back to the library's operations, which write the XF register loads.
    EXPECT_EQ(std::vector<std::string>({"XF 100A", "XF 100C", "XF 100E", "XF 1010", "XF 1011"}),
              registerNames(written()));
    // The library's tables again.
    kaWiiVisualContext::setLightingInterfaces(nullptr, nullptr);
    clearList();
    context()->setLightingState(false);
    flush();
    // gCalls was not cleared, so a size of 1 shows that the recorder received nothing after the
    // tables were restored.
    EXPECT_EQ(1u, gCalls.size());
    EXPECT_EQ("BP FE", registerNames(written()).front());
}
