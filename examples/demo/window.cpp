// The demo's window and Direct3D 9 visual context.
#include "window.h"

#include <kaGfx/kaRenderDestinationFormat.h>

#include <windows.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace Demo {

namespace {

// The window class each open registers; its window procedure is the default one, so the demo
// handles no window messages itself.
const char* const kWindowClass = "VeskDemoWindow";

} // namespace

// A destination of -1 means none; close puts it back.
DemoDisplay::DemoDisplay() : _window(nullptr), _destination(-1) {}

DemoDisplay::~DemoDisplay()
{
    close();
}

bool DemoDisplay::open(int width, int height, std::string& error)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    RECT area = {0, 0, width, height};
    // Grows the rectangle by the frame and title bar, so that the drawing area, not the whole
    // window, is width x height.
    AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowA(kWindowClass, "Vesk demo", WS_OVERLAPPEDWINDOW, 0, 0, area.right - area.left,
                                area.bottom - area.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        error = "cannot create a window";
        return false;
    }
    _window = window;

    _context.adopt(kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo", __FILE__, __LINE__));
    if (!_context) {
        error = "cannot create the visual context";
        return false;
    }
    kaRenderDestinationFormat format = {
        KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, width, height, 24, 8, 24, 8, 1.0f};
    _destination = _context->createRenderDestination(&format);
    // The handle must be set before open, which makes the device on this window.
    _context->setNativeWindowHandle(window);
    // On any failure here the window and context stay alive; close, or the destructor, releases
    // them.
    if (_destination < 0 || _context->open() != 0) {
        error = "cannot open the Direct3D 9 visual context";
        return false;
    }
    int drawnWidth = 0;
    int drawnHeight = 0;
    _context->getRenderDestinationSize(_destination, drawnWidth, drawnHeight);
    // The frames are read at the frame size, so a destination of another size (a window the
    // desktop shrank) is an error rather than a cropped frame.
    if (drawnWidth != width || drawnHeight != height) {
        error = "the window's render destination is " + std::to_string(drawnWidth) + " x " +
            std::to_string(drawnHeight) + ", not the frame size";
        return false;
    }
    return true;
}

long long DemoDisplay::getDirect3DBytes() const
{
    if (!_context) return 0;
    return static_cast<long long>(_context->getStatisticValue(KA_GFX_STATISTIC_TEXTURE_ALLOCATED)) +
        static_cast<long long>(_context->getStatisticValue(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED));
}

void DemoDisplay::close()
{
    // The context is released first, while the window it draws into still exists.
    _context = nullptr;
    _destination = -1;
    if (_window) DestroyWindow(static_cast<HWND>(_window));
    _window = nullptr;
}

} // namespace Demo
