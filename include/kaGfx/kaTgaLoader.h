#ifndef KAGFX_KATGALOADER_H
#define KAGFX_KATGALOADER_H

// kaTgaLoader and kaTgaSaver: TGA files.
//
// The reader takes the colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11) image types,
// uncompressed and run-length encoded, with 8-bit or 16-bit indices, 16-, 24- and 32-bit colours
// and 8-bit grey, and stores them as X_8, RGBA_5551_16, RGB_888_24, RGBA_8888_32 or L_8 (the file's
// blue, green, red, alpha bytes are the platform order). In 16-bit colours the file's bit 15 is
// the inverted alpha bit (0: opaque). Palettes become RGBA_8888_32 palettes. Damaged files (sizes,
// counts, indices or runs that do not fit the file or the image) are refused with a report; the
// image changes only when the whole file was read.
//
// The writer converts the image to L_8/A_8 (grey), RGB_888_24, RGBA_8888_32, RGBA_5551_16 or X_8
// (with its palette) and writes an uncompressed file, bottom row first, through the file context.
// X_4 images are not written.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaImageLoader.h>

#include <basken/kaFile.h>
#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class kaClut;
class kaImageConverterHelper;

class DRAVIK_API kaTgaLoader : public kaImageLoader {
    KA_DECLARE_CLASS(kaTgaLoader, kaImageLoader)
    KA_DECLARE_FIELD(kaObjectRefMetaField, file)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, palette)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, tempMap)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, tempRow)
    KA_DECLARE_FIELD(kaIntMetaField, bCount)
    KA_DECLARE_FIELD(kaIntMetaField, bType)
    KA_DECLARE_FIELD(kaIntMetaField, psize)
    KA_DECLARE_FIELD(kaIntMetaField, nextChar)
    KA_DECLARE_FIELD(kaIntMetaField, limitChar)
    KA_DECLARE_FIELD(kaIntMetaField, sbpr)

public:
    kaTgaLoader();

    void userRelease() override;
    bool load(const char* fileName, kaImage* image) override;

    // The format, source bytes per row, order and run-length flag of a file-type code (1..12);
    // other codes give format -1, -1 bytes per row and order -1.
    static void estimateImageFormat(int code, int width, KA_GFX_TEXTURE_FORMAT& format, int& sourceBytesPerRow,
                                    KA_GFX_IMAGE_ORDER& order, bool& runLength);
    // The file-type code of an image type and bytes per pixel; 0 when there is none.
    static int getFileTypeCode(int imageType, int bytesPerPixel);

protected:
    bool cleanup(bool result);
    bool fillBuffer();
    bool isBufEmpty() const { return _nextChar >= _limitChar; }
    unsigned char getNextChar();
    void cGetPixel(unsigned char* pixel);

    kaFile* _file;
    unsigned char* _palette;
    unsigned char* _tempMap;
    unsigned char* _tempRow;
    int _bCount;
    int _bType;
    int _psize;
    int _nextChar;
    int _limitChar;
    int _sbpr;

private:
    bool readBytes(void* buffer, long count);
    bool readRunLengthRows(unsigned char* pixels, int code, int width, int height, int bytesPerRow);
    bool readPlainRows(unsigned char* pixels, int code, int width, int height, int bytesPerRow);
    static bool invertAlphaBits(unsigned char* pixel, int count, bool& noticed);
    // The run-length reader met the end of the file.
    bool _endOfData;
    // Pixels left to decode in the image; a packet that runs past them is refused.
    long long _pixelsLeft;
};

class DRAVIK_API kaTgaSaver : public kaImageSaver {
    KA_DECLARE_CLASS(kaTgaSaver, kaImageSaver)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageConverterHelper)

public:
    kaTgaSaver() : _imageConverterHelper(nullptr) {}

    bool save(const kaStringRef& targetName, const kaStringRef& fileName, kaImage* image) override;

protected:
    kaImageConverterHelper* _imageConverterHelper;
};

} // namespace Gfx
} // namespace Vesk

#endif
