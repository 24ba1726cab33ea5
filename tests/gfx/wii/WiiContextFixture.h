#ifndef TESTS_GFX_WII_WIICONTEXTFIXTURE_H
#define TESTS_GFX_WII_WIICONTEXTFIXTURE_H

// A Wii visual context with a display list of its own, current for the test.
//
//   WiiContextTest: context(), makeContext() (a new context, instantiated), openContext() (with a visible
//   destination), openSettled() (opened, its state flushed, the list cleared), written() (the bytes since the
//   last clearList()), clearList(), flush() (the marked state written now).

#include "WiiListDecoder.h"
#include "common/GfxTestClasses.h"

#include "wii/kaWiiVisualContext.h"

#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include <basken/kaSmartPointer.h>

#include <cstring>
#include <string>
#include <vector>

namespace WiiTest {

// The TEV program of a context without textures, as the library's TEV table writes it (derived in
// wii_tev_program_tests.cpp); every change of a matrix or of the lighting compiles it again.
//   coordinates: GEN_MODE bits 0-3 = 1 (mask 00000F), XF 103F = 1
//   coordinate 0: TEXGEN two-component position (form 1 << 2 = 4), POSTTEXGEN identity 125 - 64 = 3D,
//     matrix index A: position 0, every coordinate 60 = 3C (3C << 6 | 3C << 12 | 3C << 18 | 3C << 24)
//   order of stage 0: coordinate 0, no map, channel 0 (mask 000FFF on RAS1_TREF 28); IND_CMD 10 = 0
//   COLOR_ENV C0 operation: clamp (bit 19), mask FF0000; inputs d A, c C, b F, a F, mask 00FFFF
//   ALPHA_ENV C1 operation: clamp; inputs d 5 << 4, c 7 << 7, b 7 << 10, a 7 << 13 = FFD0, mask 00FFF0
//   with the specular channel, stage 1: IND_CMD 11 = 0; order at bits 12-23 of RAS1_TREF 28: no map,
//     channel 1 (1 << 7 << 12); colour inputs d 0, c C, b A, a F; alpha inputs d 0, c, b, a 7
//   indirect stages 0 (mask 070000), TEV stages - 1 (mask 003C00)
inline std::string untexturedTevProgram(bool specular = false)
{
    std::string program = "61 FE 00 00 0F  61 00 00 00 01  10 00 00 10 3F 00 00 00 01"
                          "10 00 00 10 40 00 00 00 04  10 00 00 10 50 00 00 00 3D"
                          "08 30 3C F3 CF 00  10 00 00 10 18 3C F3 CF 00"
                          "61 FE 00 0F FF  61 28 00 00 00  61 10 00 00 00"
                          "61 FE FF 00 00  61 C0 08 00 00  61 FE 00 FF FF  61 C0 00 FF CA"
                          "61 FE FF 00 00  61 C1 08 00 00  61 FE 00 FF F0  61 C1 00 FF D0";
    if (specular) {
        program += "61 11 00 00 00  61 FE FF F0 00  61 28 08 00 00"
                   "61 FE FF 00 00  61 C2 08 00 00  61 FE 00 FF FF  61 C2 00 FA C0"
                   "61 FE FF 00 00  61 C3 08 00 00  61 FE 00 FF F0  61 C3 00 FF 80";
    }
    program += "61 FE 07 00 00  61 00 00 00 00";
    program += specular ? "61 FE 00 3C 00  61 00 00 04 00" : "61 FE 00 3C 00  61 00 00 00 00";
    return program;
}

inline std::vector<std::string> untexturedTevRegisters()
{
    return registerNames(hexBytes(untexturedTevProgram()));
}

class WiiContextTest : public Vesk::Gfx::GfxTest {
protected:
    static const unsigned int kBufferSize = 16384;

    void SetUp() override
    {
        GfxTest::SetUp();
        // Every class of the library, so that images find their converters.
        Vesk::dravik_arkRegister();
        clearList();
        makeContext();
    }

    void TearDown() override
    {
        _context = nullptr;
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(nullptr);
        GfxTest::TearDown();
    }

    void makeContext()
    {
        _context = nullptr;
        _context.adopt(
            Vesk::Gfx::kaWiiVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    }

    // A destination of the type and bits, made current.
    int createDestination(Vesk::Gfx::KA_GFX_RENDERDESTINATION_TYPE type, int colorBits = 24, int alphaBits = 8,
                          int width = 640, int height = 480)
    {
        Vesk::Gfx::kaRenderDestinationFormat format = {type, width, height, colorBits, alphaBits, 24, 0, 1.0f};
        return _context->createRenderDestination(&format);
    }

    // A double-buffered visible destination, then open; the list is cleared after.
    int openContext()
    {
        createDestination(Vesk::Gfx::KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL);
        const int result = _context->open();
        clearList();
        return result;
    }

    // Opened, the state that opening marks written out, and the list cleared: what is written next is the
    // test's own.
    void openSettled()
    {
        ASSERT_EQ(0, openContext());
        flush();
        clearList();
    }

    void clearList()
    {
        std::memset(_buffer, 0xCD, sizeof _buffer);
        _list = {_buffer, kBufferSize, _buffer, _buffer + kBufferSize};
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(&_list);
    }

    // The marked state written into the list now.
    void flush() { _context->updateCachedState_WII(); }

    // The colour and alpha inputs stored for a TEV stage.
    void expectColorInputs(int stage, int a, int b, int c, int d)
    {
        Vesk::Gfx::kaWiiVisualContext::KA_GFX_TEXTURE_COLOR_INPUT in[4];
        _context->getTextureStageColorInput(stage, in[0], in[1], in[2], in[3]);
        EXPECT_EQ(a, in[0]);
        EXPECT_EQ(b, in[1]);
        EXPECT_EQ(c, in[2]);
        EXPECT_EQ(d, in[3]);
    }
    void expectAlphaInputs(int stage, int a, int b, int c, int d)
    {
        Vesk::Gfx::kaWiiVisualContext::KA_GFX_TEXTURE_ALPHA_INPUT in[4];
        _context->getTextureStageAlphaInput(stage, in[0], in[1], in[2], in[3]);
        EXPECT_EQ(a, in[0]);
        EXPECT_EQ(b, in[1]);
        EXPECT_EQ(c, in[2]);
        EXPECT_EQ(d, in[3]);
    }

    Vesk::Gfx::kaWiiVisualContext* context() const { return _context.getRaw(); }
    Bytes written() const { return Bytes(_list.start, _list.cursor); }

    alignas(32) uint8_t _buffer[kBufferSize];
    Vesk::Gfx::_GDLObj _list;
    Vesk::kaSmartPointer<Vesk::Gfx::kaWiiVisualContext> _context;
    Vesk::Gfx::GfxSettings _settings;
};

} // namespace WiiTest

#endif
