#ifndef TESTS_GFX_WII_WIICONTEXTFIXTURE_H
#define TESTS_GFX_WII_WIICONTEXTFIXTURE_H

// A Wii visual context with a display list of its own, current for the test.
//
//   WiiContextTest: context(), makeContext() (a new context, instantiated), openContext() (with a visible
//   destination), written() (the bytes since the last clearList()), clearList(), flush() (the marked
//   state written now).

#include "WiiListDecoder.h"
#include "common/GfxTestClasses.h"

#include "wii/kaWiiVisualContext.h"

#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include <basken/kaSmartPointer.h>

#include <cstring>

namespace WiiTest {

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

    void clearList()
    {
        std::memset(_buffer, 0xCD, sizeof _buffer);
        _list = {_buffer, kBufferSize, _buffer, _buffer + kBufferSize};
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(&_list);
    }

    // The marked state written into the list now.
    void flush() { _context->updateCachedState_WII(); }

    Vesk::Gfx::kaWiiVisualContext* context() const { return _context.getRaw(); }
    Bytes written() const { return Bytes(_list.start, _list.cursor); }

    alignas(32) uint8_t _buffer[kBufferSize];
    Vesk::Gfx::_GDLObj _list;
    Vesk::kaSmartPointer<Vesk::Gfx::kaWiiVisualContext> _context;
    Vesk::Gfx::GfxSettings _settings;
};

} // namespace WiiTest

#endif
