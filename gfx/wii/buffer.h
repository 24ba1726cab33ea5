#ifndef GFX_WII_BUFFER_H
#define GFX_WII_BUFFER_H

// Render destinations of the Wii context and the readback rules of its copies.
//
// A render destination handle is the index of its record in the context's table. The readback of a
// destination into memory comes as tiles of the copy format (Wii::getReadbackFormat): Wii::untile puts
// them back into rows.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>

namespace Vesk {
namespace Gfx {
namespace Wii {

struct RenderDestination {
    int _width;
    int _height;
    int _colorBits;
    int _depthBits;
    int _alphaBits;
    int _stencilBits;
    float _pixelAspectRatio;
    int _type; // KA_GFX_RENDERDESTINATION_TYPE
};

// One row of the readback table: a destination's pixel format, the engine format of the readback data,
// the Wii texture format of a colour copy, the tile size in pixels, the bits per pixel and the Wii
// texture format of a depth copy.
struct ReadbackFormat {
    KA_GFX_TEXTURE_FORMAT source;
    KA_GFX_TEXTURE_FORMAT readback;
    int copyFormat;
    int tileWidth;
    int tileHeight;
    int bitsPerPixel;
    int depthCopyFormat;
};

// The first row for the format, null when none.
DRAVIK_API const ReadbackFormat* getReadbackFormat(KA_GFX_TEXTURE_FORMAT source);
// Whether two Wii texture formats have the same bits per pixel (a format of unknown size matches only
// itself).
DRAVIK_API bool copyFormatBitsMatch(int a, int b);
// Rows of tiles (width x height pixels, both multiples of the tile size, bits 8, 16 or 32) into linear
// rows of width pixels. False (reported) for a size that is not made of whole tiles or for other bits.
DRAVIK_API bool untile(const unsigned char* tiles, unsigned char* pixels, int width, int height, int bitsPerPixel,
                       int tileWidth, int tileHeight);

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

#endif
