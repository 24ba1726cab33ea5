#ifndef KAGFX_KAPNGLOADER_H
#define KAGFX_KAPNGLOADER_H

// kaPngLoader and kaPngSaver: PNG files through libpng, every byte through the engine's file object
// and every allocation through an engine memory pool.
//
// The reader takes every non-interlaced PNG: grey as L_8, grey with alpha as LA_88_16 (LA_44_8 with
// significant bits 4, 4), RGB as RGB_888_24 (RGB_565_16 or RGB_332_8 with significant bits 5, 6, 5
// or 3, 3, 2), RGB with alpha as RGBA_8888_32 (RGBA_5551_16, RGBA_4444_16 or RGBA_2222_8 by their
// significant bits), palette images as X_8 or, with at most 16 entries (or 4 bits or fewer per
// index), X_4 with an RGBA_8888_32 palette (transparency from the tRNS chunk). 16-bit samples are
// cut to 8 bits; a transparent colour becomes an alpha channel. Damaged or truncated files are
// refused with a report and leave the image as it was.
//
// The writer (kaImage::saveAsPNG) writes L_8, LA_88_16, RGB_888_24, RGBA_8888_32, X_8 and X_4 as
// they are and the packed formats through their unpacked counterpart, with the image's bit counts in
// the significant-bits chunk, so that a saved image reads back in its format.
//
// One PNG load and one PNG save may run at a time (the allocation callbacks find their pool through
// a process-wide pointer).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaImageLoader.h>

#include <basken/kaMetaFieldFwd.h>

namespace Vesk {

class kaFile;

namespace Gfx {

class kaImageConverterHelper;

// What the reader hands libpng as its input: the file and the optional read cache.
struct kaPngCachedFile {
    kaFile* file;
    unsigned char* cache;
    int position;
    int cacheSize;
    // Bytes of the cache that hold file data (the last refill at the end of the file is short).
    int valid;
};

// The significant bits of a file (0 where the chunk gives none).
struct kaPngSignificantBits {
    int red, green, blue, gray, alpha;
};

class DRAVIK_API kaPngLoader : public kaImageLoader {
    KA_DECLARE_CLASS(kaPngLoader, kaImageLoader)

public:
    kaPngLoader() {}

    bool load(const char* fileName, kaImage* image) override;

    // Size of the read cache in kilobytes (0, the default: no cache).
    static void setFileCacheSize(int kilobytes) { g_CacheSizeKb = kilobytes; }
    static int getFileCacheSize() { return g_CacheSizeKb; }

    // The final format of a (transformed) bit depth and colour type with the significant bits (null:
    // no chunk); interimFormat receives the format the decoded rows hold. -1 when there is none.
    static KA_GFX_TEXTURE_FORMAT computeFormatPng(int bitDepth, int colourType, const kaPngSignificantBits* bits,
                                                  KA_GFX_TEXTURE_FORMAT& interimFormat);

    static int g_CacheSizeKb;
};

class DRAVIK_API kaPngSaver : public kaImageSaver {
    KA_DECLARE_CLASS(kaPngSaver, kaImageSaver)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageConverterHelper)

public:
    kaPngSaver() : _imageConverterHelper(nullptr) {}

    // Writes to the target's device archive: its path prefix followed by the file name.
    bool save(const kaStringRef& targetName, const kaStringRef& fileName, kaImage* image) override;

protected:
    kaImageConverterHelper* _imageConverterHelper;
};

} // namespace Gfx
} // namespace Vesk

#endif
