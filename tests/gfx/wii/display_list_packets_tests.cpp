// Register packets of the display-list writer, checked byte for byte against hand-encoded packets.
#include "WiiDisplayListFixture.h"

#include "wii/kaWiiDisplayListPackets.h"

#include <limits>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiPacketTest = WiiDisplayListTest;

// Element values 1, 2, 3, ... row by row.
const float kMtx34[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
// A 4x4 matrix for the projection loads, which read elements of the fourth column and row.
const float kMtx44[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

// The float bits of 1 .. 12.
#define F1 "3F800000"
// Each macro is one word with no spaces. The expected strings join them by literal concatenation,
// and hexBytes still reads them because it only pairs digits.
#define F2 "40000000"
#define F3 "40400000"
#define F4 "40800000"
#define F5 "40A00000"
#define F6 "40C00000"
#define F7 "40E00000"
#define F8 "41000000"
#define F9 "41100000"
#define F10 "41200000"
#define F11 "41300000"
#define F12 "41400000"

} // namespace

// Each expected string starts with a mask load (BP FE) wherever only some bits of the target
// register may change. For example, the blend mask 0x00FFE3 leaves bits 2 to 4 as they were.
TEST_F(WiiPacketTest, PixelEngineModes)
{
    // In "blend subtract", 0x3941 is enable 1, subtract 0x800, source 1 << 8, destination 2 << 5
    // and logic operation 3 << 12. In "z mode on", 0x17 is enable 1, function 3 << 1 and update
    // 0x10.
    const PacketCase cases[] = {
        {"blend subtract", [] { dlSetBlendMode(KA_WII_BLEND_SUBTRACT, 1, 2, 3); }, "61 FE 00 FF E3  61 41 00 39 41"},
        {"blend none", [] { dlSetBlendMode(KA_WII_BLEND_NONE, 4, 5, 0); }, "61 FE 00 FF E3  61 41 00 04 A0"},
        {"blend", [] { dlSetBlendMode(KA_WII_BLEND_BLEND, 4, 5, 0); }, "61 FE 00 FF E3  61 41 00 04 A1"},
        {"logic", [] { dlSetBlendMode(KA_WII_BLEND_LOGIC, 0, 0, 15); }, "61 FE 00 FF E3  61 41 00 F0 02"},
        {"z mode on", [] { dlSetZMode(1, 3, 1); }, "61 40 00 00 17"},
        {"z mode off", [] { dlSetZMode(0, 7, 0); }, "61 40 00 00 0E"},
        {"dst alpha on", [] { dlSetDstAlpha(1, 0x80); }, "61 42 00 01 80"},
        {"dst alpha off", [] { dlSetDstAlpha(0, 0xFF); }, "61 42 00 00 FF"},
        {"alpha compare", [] { dlSetAlphaCompare(4, 0x80, 1, 7, 0x10); }, "61 F3 7C 10 80"},
        {"alpha compare functions", [] { dlSetAlphaCompare(7, 0, 0, 7, 0); }, "61 F3 3F 00 00"},
        {"alpha compare operation", [] { dlSetAlphaCompare(0, 0xFF, 3, 0, 0xFF); }, "61 F3 C0 FF FF"},
        {"cull 0", [] { dlSetCullMode(0); }, "61 FE 00 C0 00  61 00 00 00 00"},
        {"cull 1", [] { dlSetCullMode(1); }, "61 FE 00 C0 00  61 00 00 80 00"},
        {"cull 2", [] { dlSetCullMode(2); }, "61 FE 00 C0 00  61 00 00 40 00"},
        {"cull 3", [] { dlSetCullMode(3); }, "61 FE 00 C0 00  61 00 00 C0 00"},
    };
    // Each case gets a fresh 256-byte list, and across the whole table no report may be raised.
    checkPackets(cases);
}

// Each colour index maps to the register pair 0xE0 + 2 x index. Red and alpha go to the first
// register, green and blue to the second.
TEST_F(WiiPacketTest, TevColours)
{
    const PacketCase cases[] = {
        {"colour 1",
         [] {
             // Alpha 0x44 lands at bits 12 and up and red 0x11 in the low bits, giving 0x044011.
             // The second register is sent three times in the expected bytes.
             dlSetTevColor(1, {0x11, 0x22, 0x33, 0x44});
         },
         "61 E2 04 40 11  61 E3 02 20 33  61 E3 02 20 33  61 E3 02 20 33"},
        {"colour 3",
         [] {
             dlSetTevColor(3, {0xFF, 0x00, 0x80, 0x01});
         },
         "61 E6 00 10 FF  61 E7 00 00 80  61 E7 00 00 80  61 E7 00 00 80"},
        // 11 bits of each channel, two's complement; wider values lose their high bits
        {"signed 0",
         [] {
             // Each value is cut to 11 bits, so -1 becomes 0x7FF and -1024 becomes 0x400, giving
             // 0x3FF7FF and 0x3FF400.
             dlSetTevColorS10(0, {-1, 0x3FF, -1024, 1023});
         },
         "61 E0 3F F7 FF  61 E1 3F F4 00  61 E1 3F F4 00  61 E1 3F F4 00"},
        {"signed 2",
         [] {
             // 0x1801 keeps only 0x001, and -2 becomes 0x7FE at bit 12, giving 0x7FE001.
             dlSetTevColorS10(2, {0x1801, 0, 0, -2});
         },
         "61 E4 7F E0 01  61 E5 00 00 00  61 E5 00 00 00  61 E5 00 00 00"},
        {"konstant 2",
         [] {
             // A constant colour sets bit 23 (0x80) in both registers and writes each of them only
             // once.
             dlSetTevKColor(2, {0x11, 0x22, 0x33, 0x44});
         },
         "61 E4 84 40 11  61 E5 82 20 33"},
        {"konstant 0",
         [] {
             dlSetTevKColor(0, {0xFF, 0xFF, 0xFF, 0xFF});
         },
         "61 E0 8F F0 FF  61 E1 8F F0 FF"},
    };
    checkPackets(cases);
}

// The fog type's low three bits go to bits 21 to 23 of BP F1, and bit 3 of the type becomes the
// orthographic flag at bit 20. Type 0x0A therefore adds 0x400000 and 0x100000 to c.
TEST_F(WiiPacketTest, Fog)
{
    const _GXColor colour = {0x10, 0x20, 0x30, 0xFF}; // alpha is not sent
    // Degenerate ranges all collapse to the same words: EE 0, EF 0x40000F, F0 shift 1, with only
    // the type kept in F1.
    const PacketCase cases[] = {
        // b = 1000/999 halved once: shift 2, mantissa trunc(0.5005005 x 8388638) = 0x401075,
        // a = 1000/99900/4 = 0x3B240106 sent as 0x3B240
        {"perspective", [=] { dlSetFog(2, 0, 100, 1, 1000, colour); },
         "61 EE 03 B2 40  61 EF 40 10 75  61 F0 00 00 02  61 F1 40 00 00  61 F2 10 20 30"},
        // c = 0.1 = 0x3DCCCCCD sent as 0x3DCCC (cut, not rounded up to 0x3DCCD)
        {"perspective with start", [=] { dlSetFog(5, 10, 110, 1, 1000, colour); },
         "61 EE 03 B2 40  61 EF 40 10 75  61 F0 00 00 02  61 F1 A3 DC CC  61 F2 10 20 30"},
        // b = 2 halved to exactly 1: the mantissa is the hardware constant 8388638 = 0x80001E
        {"b of one", [=] { dlSetFog(2, 0, 50, 10, 20, colour); },
         "61 EE 03 DC CC  61 EF 80 00 1E  61 F0 00 00 02  61 F1 40 00 00  61 F2 10 20 30"},
        // b = 10 halved four times to 0.625: shift 5, a = 9/32
        {"b of ten", [=] { dlSetFog(2, 0, 1000, 900, 1000, colour); },
         "61 EE 03 E9 00  61 EF 50 00 12  61 F0 00 00 05  61 F1 40 00 00  61 F2 10 20 30"},
        {"near = far", [=] { dlSetFog(4, 0, 100, 10, 10, colour); },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 80 00 00  61 F2 10 20 30"},
        {"start = end", [=] { dlSetFog(2, 5, 5, 1, 100, colour); },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 40 00 00  61 F2 10 20 30"},
        // a = 98/40 = 0x401CCCCD sent as 0x401CC; c = 8/40 = 0x3E4CCCCD sent as 0x3E4CC, flag and function
        {"orthographic", [=] { dlSetFog(0x0A, 10, 50, 2, 100, colour); },
         "61 EE 04 01 CC  61 EF 00 00 00  61 F0 00 00 00  61 F1 53 E4 CC  61 F2 10 20 30"},
        {"orthographic near = far", [=] { dlSetFog(0x0B, 0, 100, 10, 10, colour); },
         "61 EE 00 00 00  61 EF 00 00 00  61 F0 00 00 00  61 F1 70 00 00  61 F2 10 20 30"},
        // near beyond far (b < 0): sent like near = far
        {"near beyond far", [=] { dlSetFog(2, 0, 100, 1000, 1, colour); },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 40 00 00  61 F2 10 20 30"},
        // b = 1/4 stays below 0.5 with shift 1: mantissa trunc(0.25 x 8388638) = 0x200007, a = -0.075/2
        {"b below one half", [=] { dlSetFog(2, 0, 10, -3, 1, colour); },
         "61 EE 0B D1 99  61 EF 20 00 07  61 F0 00 00 01  61 F1 40 00 00  61 F2 10 20 30"},
    };
    // The colour's red, green and blue bytes make up the last load, BP F2.
    checkPackets(cases);
}

TEST_F(WiiPacketTest, FogWithoutAFiniteRangeIsSentLikeNearEqualsFar)
{
    // Infinite or NaN depths take the same path as a degenerate range and produce the near = far
    // words.
    const PacketCase cases[] = {
        {"infinite far",
         [] {
             dlSetFog(2, 0, 100, 1, std::numeric_limits<float>::infinity(), {0, 0, 0, 0});
         },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 40 00 00  61 F2 00 00 00"},
        {"infinite near",
         [] {
             dlSetFog(2, 0, 100, -std::numeric_limits<float>::infinity(), 1, {0, 0, 0, 0});
         },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 40 00 00  61 F2 00 00 00"},
        {"no number",
         [] {
             dlSetFog(2, 0, 100, std::numeric_limits<float>::quiet_NaN(), 10, {0, 0, 0, 0});
         },
         "61 EE 00 00 00  61 EF 40 00 0F  61 F0 00 00 01  61 F1 40 00 00  61 F2 00 00 00"},
    };
    // An all-zero colour gives BP F2 = 000000.
    checkPackets(cases);
}

TEST_F(WiiPacketTest, RegisterLoads)
{
    // The XF header holds the word count minus one, so 255 words are written as 0x00FE and a
    // single word as 0.
    const PacketCase cases[] = {
        {"XF header", [] { dlWriteXFHeader(0x1234, 255); }, "10 00 FE 12 34"},
        {"XF header of one word", [] { dlWriteXFHeader(0x0078, 1); }, "10 00 00 00 78"},
        {"XF register", [] { dlWriteXFReg(0x1008, 0x15); }, "10 00 00 10 08 00 00 00 15"},
        {"CP register", [] { dlWriteCPReg(0x50, 0x5E00); }, "08 50 00 00 5E 00"},
    };
    // A CP load is 08, the register byte, and the 32-bit value, six bytes in all.
    checkPackets(cases);
}

TEST_F(WiiPacketTest, MatrixLoads)
{
    // Position matrix n starts at XF word 4n, so 27 goes to 0x6C. Normal matrix n starts at 0x400
    // + 3n and takes the upper-left 3x3. Texture matrix n starts at 4n, with 8 words for 2x4 or 12
    // for 3x4. Matrices 64 and up start at 0x500 + 4(n - 64). Projection sends six elements and
    // the type to 0x1020: columns 2 and 3 for perspective, column 3 alone for orthographic.
    const PacketCase cases[] = {
        {"position 3", [] { dlLoadPosMtx(kMtx34, 3); }, "10 00 0B 00 0C " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        {"position 27", [] { dlLoadPosMtx(kMtx34, 27); }, "10 00 0B 00 6C " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        {"normal 6", [] { dlLoadNrmMtx(kMtx34, 6); }, "10 00 08 04 12 " F1 F2 F3 F5 F6 F7 F9 F10 F11},
        {"texture 30 2x4", [] { dlLoadTexMtx(kMtx34, 30, 1); }, "10 00 07 00 78 " F1 F2 F3 F4 F5 F6 F7 F8},
        {"texture 33 3x4", [] { dlLoadTexMtx(kMtx34, 33, 0); },
         "10 00 0B 00 84 " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        {"post-transform 64", [] { dlLoadTexMtx(kMtx34, 64, 0); },
         "10 00 0B 05 00 " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        {"post-transform 67", [] { dlLoadTexMtx(kMtx34, 67, 0); },
         "10 00 0B 05 0C " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        // a post-transform matrix is always 3x4: all 12 words the header announces follow
        {"post-transform 64 named 2x4", [] { dlLoadTexMtx(kMtx34, 64, 1); },
         "10 00 0B 05 00 " F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12},
        {"perspective", [] { dlSetProjection(kMtx44, 0); }, "10 00 06 10 20 " F1 F3 F6 F7 F11 F12 "00000000"},
        {"orthographic", [] { dlSetProjection(kMtx44, 1); }, "10 00 06 10 20 " F1 F4 F6 F8 F11 F12 "00000001"},
    };
    // Every case here must fit the 256-byte list without a report.
    checkPackets(cases);
}

// Ids 0 and 1 are colour channels (0x100E, 0x100F), 2 and 3 are alpha (0x1010, 0x1011), and 4 and
// 5 write both the colour and alpha of channel 0 or 1.
TEST_F(WiiPacketTest, ColourChannels)
{
    // Control words from the channel control layout: material source bit 0, lighting 1, lights 0-3 in
    // bits 2-5, ambient source 6, diffuse function 7-8 (0 with specular attenuation), attenuation enable 9
    // (not "none"), attenuation select 10 (not specular), lights 4-7 in bits 11-14.
    const PacketCase cases[] = {
        // lit with light 0, registers, clamp, spot: 0x2 | 0x4 | 0x100 | 0x200 | 0x400
        {"colour 0 lit", [] { dlSetChanCtrl(0, 1, 0, 0, 0x01, 2, 1); }, "10 00 00 10 0E 00 00 07 06"},
        // unlit from the vertex colour: colour and alpha of channel 0
        {"colour and alpha 0 unlit", [] { dlSetChanCtrl(4, 0, 1, 1, 0, 0, 2); },
         "10 00 00 10 0E 00 00 04 41  10 00 00 10 10 00 00 04 41"},
        // specular with lights 4 and 7: no diffuse function, attenuation on, select 0, 0x9 << 11
        {"colour 1 specular", [] { dlSetChanCtrl(1, 1, 0, 0, 0x90, 2, 0); }, "10 00 00 10 0F 00 00 4A 02"},
        {"alpha 1 off", [] { dlSetChanCtrl(3, 0, 0, 0, 0, 2, 2); }, "10 00 00 10 11 00 00 05 00"},
        {"colour and alpha 1", [] { dlSetChanCtrl(5, 1, 0, 1, 0xFF, 2, 1); },
         "10 00 00 10 0F 00 00 7F 3F  10 00 00 10 11 00 00 7F 3F"},
        {"ambient 1",
         [] {
             // For ambient and material colours only the id's parity picks the register, so 5 goes
             // to channel 1 (0x100B) and 2 to channel 0 (0x100A).
             dlSetChanAmbColor(5, {0x11, 0x22, 0x33, 0x44});
         },
         "10 00 00 10 0B 11 22 33 44"},
        {"ambient 0",
         [] {
             dlSetChanAmbColor(2, {0x11, 0x22, 0x33, 0x44});
         },
         "10 00 00 10 0A 11 22 33 44"},
        {"material 0",
         [] {
             // Material colours start at 0x100C, so id 4 lands there and id 1 lands at 0x100D.
             dlSetChanMatColor(4, {0xFF, 0xFF, 0xFF, 0x80});
         },
         "10 00 00 10 0C FF FF FF 80"},
        {"material 1",
         [] {
             dlSetChanMatColor(1, {1, 2, 3, 4});
         },
         "10 00 00 10 0D 01 02 03 04"},
        {"two channels", [] { dlSetNumChans(2); }, "61 FE 00 00 70  61 00 00 00 20  10 00 00 10 09 00 00 00 02"},
        {"one channel", [] { dlSetNumChans(1); }, "61 FE 00 00 70  61 00 00 00 10  10 00 00 10 09 00 00 00 01"},
    };
    // In "colour and alpha 1", 0x7F3F is material 1, enable 2, lights 0x3C, diffuse 0x100, spot
    // 0x600 and lights 4 to 7 at 0x7800.
    checkPackets(cases);
}

TEST_F(WiiPacketTest, LightObjects)
{
    // Zero-initialised, so every field not set below is sent as zero words.
    _GXLightObj light = {};
    light.color = 0x8040C0FFu;
    light.angleAtten[0] = 1.0f;
    light.distAtten[0] = 2.0f;
    light.distAtten[2] = 0.5f;
    light.position[0] = -1.0f;
    light.direction[2] = 1.0f;
    // Light n starts at XF 0x600 + 16n with 16 words: three zero words, the colour, then three
    // each for angle and distance attenuation, position and direction.
    const PacketCase cases[] = {
        // light bit 4: hardware light 2 at 0x600 + 2 x 16
        {"light 2", [&] { dlLoadLightObj(&light, 4); },
         "10 00 0F 06 20  00000000 00000000 00000000 8040C0FF  3F800000 00000000 00000000"
         "  40000000 00000000 3F000000  BF800000 00000000 00000000  00000000 00000000 3F800000"},
        {"light 7", [&] { dlLoadLightObj(&light, 0x80); },
         "10 00 0F 06 70  00000000 00000000 00000000 8040C0FF  3F800000 00000000 00000000"
         "  40000000 00000000 3F000000  BF800000 00000000 00000000  00000000 00000000 3F800000"},
    };
    checkPackets(cases);

    // Not one light bit, or not a channel: reported, nothing written.
    kaReportCapture reports;
    // A fresh list, so writtenText only shows what the invalid calls below write.
    resetList(kListSize);
    // 3 has two bits set and 0x100 is past bit 7; neither names a single hardware light.
    dlLoadLightObj(&light, 3);
    dlLoadLightObj(&light, 0x100);
    // Channel 6 and channel 9 are both outside 0 to 5.
    dlSetChanCtrl(6, 1, 0, 0, 1, 2, 1);
    dlSetChanAmbColor(9, {0, 0, 0, 0});
    EXPECT_EQ("", writtenText());
    // Each kind of rejection is counted separately: the two bad light masks, then the two bad
    // channels.
    EXPECT_EQ(2, reports.countContaining("is not one of the eight hardware lights"));
    EXPECT_EQ(2, reports.countContaining("is not one of the channels 0 to 5"));
}

// A packet that would pass top must leave the list untouched, set the failed flag and raise one
// report. With exactly enough room it must be written in full.
TEST_F(WiiPacketTest, APacketThatDoesNotFitIsDroppedWhole)
{
    struct DropCase {
        const char* name;
        std::function<void()> write;
        // The fog size is five BP loads (25 bytes); the position matrix is a 5-byte header plus 48
        // bytes of floats (53).
        unsigned int size; // bytes of the whole packet
    };
    const DropCase cases[] = {
        {"BP load", [] { dlSetZMode(1, 7, 1); }, 5},
        {"mask and blend load", [] { dlSetBlendMode(1, 4, 5, 0); }, 10},
        {"mask and cull load", [] { dlSetCullMode(1); }, 10},
        {"TEV colour",
         [] {
             dlSetTevColor(1, {1, 2, 3, 4});
         },
         20},
        {"fog",
         [] {
             dlSetFog(2, 0, 100, 1, 1000, {0, 0, 0, 0});
         },
         25},
        {"position matrix", [] { dlLoadPosMtx(kMtx34, 0); }, 53},
        {"projection", [] { dlSetProjection(kMtx44, 0); }, 33},
        {"channel count", [] { dlSetNumChans(2); }, 19},
        {"CP load", [] { dlWriteCPReg(0x50, 1); }, 6},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte short: nothing of the packet is written.
        std::memset(_buffer, kFill, sizeof _buffer);
        // Moving top one byte early also moves where the guard starts, so a single stray byte past
        // top would be caught.
        resetList(c.size - 1);
        kaReportCapture reports;
        c.write();
        EXPECT_EQ("", writtenText());
        // Exactly one report per dropped packet, even when it is made of several loads.
        EXPECT_EQ(1, reports.count());
        EXPECT_TRUE(kaWiiSDKWrapper::GDGetCurrFailed());
        EXPECT_TRUE(guardIntact());
        // Room for exactly the packet: all of it.
        resetList(c.size);
        c.write();
        // The offset must equal the full size, and the failed flag must read false once a fresh
        // list is made current and the packet fits.
        EXPECT_EQ(c.size, kaWiiSDKWrapper::GDGetCurrOffset());
        EXPECT_FALSE(kaWiiSDKWrapper::GDGetCurrFailed());
    }
}
