#ifndef GFX_DXCOMMON_KADXIMAGEFILECHECK_H
#define GFX_DXCOMMON_KADXIMAGEFILECHECK_H

// The check of a BMP, JPEG or TIFF file before FreeImage decodes it. Each check reads the file's header
// through the engine file and refuses, with an error report naming the file, what must not reach
// FreeImage's decoders: a side of 0 or over 65,535 pixels; pixel data larger than the file could hold
// for its compression (the same rule as the PNG reader's); and for TIFF files every layout other than
// the ones loaded into engine images (samples per pixel, bits per sample, sample format, photometric
// interpretation, planar configuration and compression). The file's position is left where it was.
//
// The checks read nothing but the header: no pixel is decoded, so a refusal takes no longer than
// reading a few hundred bytes.

namespace Vesk {
class kaFile;

namespace Gfx {

// What the header of a BMP file says about its pixels.
struct kaDxBmpLayout {
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bitsPerPixel = 0;
    // Where the channels of a 16- or 32-bit pixel lie (red, green, blue, alpha; alpha 0: none): the masks
    // the file declares, or the standard layout of a file without masks (16 bits: 5-5-5; 32 bits: blue,
    // green, red and a fourth byte that is read as alpha).
    unsigned int masks[4] = {0, 0, 0, 0};
};

namespace kaDxImageFileCheck {

// The standard 32-bit layout: the bytes blue, green, red, alpha (the 16-bit one has no alpha).
extern const unsigned int kBgraMasks[4];

bool checkBmp(kaFile& file, const char* name, kaDxBmpLayout& layout);
bool checkJpeg(kaFile& file, const char* name);
bool checkTiff(kaFile& file, const char* name);

} // namespace kaDxImageFileCheck
} // namespace Gfx
} // namespace Vesk

#endif
