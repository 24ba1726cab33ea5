#ifndef KAGFX_KARENDERDESTINATIONFORMAT_H
#define KAGFX_KARENDERDESTINATIONFORMAT_H

// What an application hands the visual context to describe a render destination and a video mode.
//
// kaRenderDestinationFormat: the type, size and bits of a render destination. -1 in the size or a
// bit count of the window's destination asks for the device's default (desktop size and format);
// -1 depth bits on another destination shares the depth-stencil surface of a destination of the
// same size. After the destination's surfaces are made, its bit counts are those of the formats
// actually chosen.
//
// kaVideoFormat: seven 32-bit words. The full-screen flag (first byte) takes effect at once through
// setVideoMode; the others are kept and used at the next device reset.

#include <kaGfx/kaGfxEnums.h>

namespace Vesk {
namespace Gfx {

class kaRenderDestinationFormat {
public:
    KA_GFX_RENDERDESTINATION_TYPE _iType;
    int _iWidth;
    int _iHeight;
    int _iColorBits; // red, green, blue and intensity together
    int _iAlphaBits;
    int _iDepthBits;
    int _iStencilBits;
    float _fPixelAspectRatio; // only stored and returned
};

class kaVideoFormat {
public:
    unsigned char _fullScreen; // nonzero: full screen
    unsigned char _reserved[3];
    int _width;                // stored only
    int _height;               // stored only
    float _refreshRate;        // 0.0: the desktop's
    int _presentationInterval; // 0 immediate, 1-4 every 1st to 4th retrace
    int _reserved2;
    int _multiSampleType; // KA_GFX_MULTISAMPLE_TYPE
};

static_assert(sizeof(kaVideoFormat) == 28, "kaVideoFormat is seven 32-bit words");

} // namespace Gfx
} // namespace Vesk

#endif
