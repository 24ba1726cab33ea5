#ifndef VESK_DEMO_WINDOW_H
#define VESK_DEMO_WINDOW_H

// The demo's window and its Direct3D 9 visual context.
//
// open makes a window whose drawing area is the frame size, creates the window's double-buffered render destination
// (colour with an alpha channel for the depth-of-field factor, 24-bit depth) and opens the context.
// close releases the context and destroys the window.

#include <kaGfx/kaVisualContext.h>

#include <basken/kaSmartPointer.h>

#include <string>

namespace Demo {

class DemoDisplay {
public:
    DemoDisplay();
    ~DemoDisplay();

    bool open(int width, int height, std::string& error);
    void close();

    Vesk::Gfx::kaVisualContext* getContext() const { return _context.getRaw(); }
    // The handle of the window's render destination (the frames are read from it).
    int getDestination() const { return _destination; }
    // Bytes of Direct3D textures and vertex and index buffers alive in the process, as the context counts
    // them (the end-of-run check compares them with the counts at open).
    long long getDirect3DBytes() const;

private:
    void* _window;
    Vesk::kaSmartPointer<Vesk::Gfx::kaVisualContext> _context;
    int _destination;
};

} // namespace Demo

#endif
