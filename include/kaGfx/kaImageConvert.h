#ifndef KAGFX_KAIMAGECONVERT_H
#define KAGFX_KAIMAGECONVERT_H

// kaImageUtils: file-name and text-file helpers of the image code (all static).
// kaImageConvert: the table-driven conversion interface of the platform. Its two lookups answer run
// functions that convert a run of pixels between two formats (null: no such conversion); creating a
// kaImageConvert gives the platform's table (kaDxImageConvert on Direct3D 9).
//
// A run function takes (destination, source, count, context): count pixels of the source run become
// count pixels of the destination run. The context is the source palette (kaClut) for palette sources,
// a pointer to one alpha byte (or null) for RGB_888_24 to RGBA_8888_32 and a null-or-not flag for
// RGB_888_24 to RGBA_5551_16; other functions ignore it.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaObject.h>

namespace Vesk {

class kaFile;
class kaStringObjList;

namespace Gfx {

typedef void (*kaImageRunFunction)(unsigned char* destination, const unsigned char* source, int count, void* context);

class DRAVIK_API kaImageUtils : public kaObject {
    KA_DECLARE_CLASS(kaImageUtils, Vesk::kaObject)

public:
    kaImageUtils() {}

    // The last "." of the path and what follows, or null.
    static const char* getExt(const char* path);
    // The extension without its dot, or null.
    static const char* getExtNoDot(const char* path);
    // The part after the last '/' or '\', or the whole path.
    static const char* getFileName(const char* path);
    // Appends the meaningful lines of an open text file (no comments, no blanks, up to "END") to the
    // list; answers how many it appended.
    static int parseTextFile(kaFile* file, kaStringObjList* lines);
    static void describe(kaStringObjList* lines);

    // Cleared by the first out-of-range warning of the palette routines (silences them all).
    static bool _bFirstWarning;
};

class DRAVIK_API kaImageConvert : public kaImageUtils {
    KA_DECLARE_CLASS(kaImageConvert, kaImageUtils)

public:
    kaImageConvert() {}

    // The function that unpacks a row of the packed format into its unpacked counterpart (unpack
    // set) or packs it back (unpack clear); null when the format has none.
    virtual kaImageRunFunction getPackingFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT packedFormat,
                                                  bool unpack) = 0;
    // The run function from source to destination format for an image of that size; null when none.
    virtual kaImageRunFunction getConversionFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT source,
                                                     KA_GFX_TEXTURE_FORMAT destination, int width, int height) = 0;

    static void pal_8_To_pal_4(unsigned char* destination, const unsigned char* source, int count, void* context);
    static void pal_4_To_pal_8(unsigned char* destination, const unsigned char* source, int count, void* context);
    static void copy_8_to_8(unsigned char* destination, const unsigned char* source, int count, void* context);
    static void copy_4_to_4(unsigned char* destination, const unsigned char* source, int count, void* context);
    static void alpha_8_To_luminance_8(unsigned char* destination, const unsigned char* source, int count,
                                       void* context)
    {
        copy_8_to_8(destination, source, count, context);
    }
    static void luminance_8_To_alpha_8(unsigned char* destination, const unsigned char* source, int count,
                                       void* context)
    {
        copy_8_to_8(destination, source, count, context);
    }
    static void assertAndReturnOnUndef() {}

    // The unpacked counterpart of a format (INVALID for packed formats without one; an unpacked format
    // comes back unchanged).
    static KA_GFX_TEXTURE_FORMAT estimateUnpackedFormat(KA_GFX_TEXTURE_FORMAT format);
};

} // namespace Gfx
} // namespace Vesk

#endif
