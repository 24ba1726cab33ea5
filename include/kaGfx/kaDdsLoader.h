#ifndef KAGFX_KADDSLOADER_H
#define KAGFX_KADDSLOADER_H

// kaDdsLoader: DirectDraw Surface files (the magic "DDS ", a 124-byte header, the surfaces).
//
// Only the top-level surface is read: DXT1, DXT3, DXT5 and ATI2 (DXN) blocks by their FourCC, and
// the uncompressed A8R8G8B8, R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, A8 and L8 layouts by their
// pixel-format flags, bit count and masks. Like the other readers it stores the picture bottom row
// first (block rows bottom first, each block flipped inside) and keeps the file's byte order, which
// is the platform order. The header is copied into the image's "_ddsHeader" field (the Direct3D
// image has one). Mip-maps, further cube faces and volume slices stay unread. DXN files give the
// format and sizes without pixels. Damaged or truncated files are refused with a report and leave
// the image as it was.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaImageLoader.h>

#include <basken/kaFile.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class kaImageConverterHelper;

class DRAVIK_API kaDdsLoader : public kaImageLoader {
    KA_DECLARE_CLASS(kaDdsLoader, kaImageLoader)
    KA_DECLARE_FIELD(kaObjectRefMetaField, file)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageConverterHelper)

public:
    // Header flags.
    enum ddsFlags {
        DDSD_CAPS = 0x1,
        DDSD_HEIGHT = 0x2,
        DDSD_WIDTH = 0x4,
        DDSD_PITCH = 0x8,
        DDSD_PIXELFORMAT = 0x1000,
        DDSD_MIPMAPCOUNT = 0x20000,
        DDSD_LINEARSIZE = 0x80000,
        DDSD_DEPTH = 0x800000
    };

    kaDdsLoader() : _file(nullptr), _imageConverterHelper(nullptr) {}

    bool load(const char* fileName, kaImage* image) override;

    static kaMetaEnum* getddsFlagsMetaEnum();

protected:
    kaFile* _file;
    kaImageConverterHelper* _imageConverterHelper;

private:
    bool fail(bool result);
};

} // namespace Gfx
} // namespace Vesk

#endif
