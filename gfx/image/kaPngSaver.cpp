// kaPngSaver and kaImage::saveAsPNG: the PNG writer over libpng.
//
// As in the reader, libpng's error callback reports and jumps back to the writer's set-up point; the
// writer's frame keeps its state in a record (WriteState) and holds no object with a destructor.
#include <kaGfx/kaPngLoader.h>

#include "image/kaPngCallbacks.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConvert.h>
#include <kaGfx/kaImageConverter.h>

#include <basken/kaFile.h>
#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringObj.h>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaPngSaver, KA_CONCRETE)
{
    KA_FIELD(imageConverterHelper)->setConstruct(true);
    KA_DEPENDS_ON(kaImage);
}

namespace {

// libpng's write callback; the io pointer is the kaFile that encode sets with png_set_write_fn.
void writeData(png_structp png, png_bytep data, png_size_t length)
{
    if (!png) {
        kaReportInternalError(__FILE__, __LINE__, "write_ptr");
        return;
    }
    kaFile* file = static_cast<kaFile*>(png_get_io_ptr(png));
    // A short write (a full disk) fails the save.
    if (file->write(data, 1, length) != length) png_error(png, "Write Error: the file could not be written");
}

// Nothing to flush here: cleanupPng closes the file.
void flushData(png_structp) {}

using kaPngCallbacks::freeBlock;

// What one save holds. cleanupPng frees it on every exit, also after a jump from the error
// callback, so encode keeps nothing of its own.
struct WriteState {
    const char* fileName;
    kaImage* image;
    kaFile* file;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    unsigned char* interimRow;
    unsigned char* transparency;
    png_colorp palette;
    kaImageConvert* convert;
    // Set only for packed formats other than X_4; it turns each stored row into interimRow, in the
    // interim format, before libpng sees it.
    kaImageRunFunction unpackRow;
    // Format the rows reach libpng in: the image's format, or its unpacked format when unpackRow
    // is set.
    KA_GFX_TEXTURE_FORMAT interim;
    int bitDepth;
    int colourType;
    kaPngCallbacks::Memory memory; // libpng's memory pointer
};

// Frees what s holds in any state, nulls each pointer and returns result, so each exit is one
// line. The palette came from png_malloc, so it goes back through png_free while the write struct
// still exists. endInfo is destroyed on its own because png_destroy_write_struct takes only one
// info structure.
bool cleanupPng(WriteState& s, bool result)
{
    freeBlock(s.interimRow);
    s.interimRow = nullptr;
    freeBlock(s.transparency);
    s.transparency = nullptr;
    if (s.palette && s.png) png_free(s.png, s.palette);
    s.palette = nullptr;
    if (s.png) {
        if (s.endInfo) png_destroy_info_struct(s.png, &s.endInfo);
        png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
    }
    s.png = nullptr;
    s.info = s.endInfo = nullptr;
    if (s.file) {
        s.file->close();
        kaObject::release(s.file);
        s.file = nullptr;
    }
    kaObject::release(s.convert);
    s.convert = nullptr;
    return result;
}

bool encode(WriteState& s)
{
    // The error callback lands here; the jump returns false, and saveAsPNG's cleanupPng frees the
    // state.
    if (setjmp(png_jmpbuf(s.png))) return false;
    kaImage* image = s.image;
    png_set_write_fn(s.png, s.file, &writeData, &flushData);
    const png_uint_32 width = static_cast<png_uint_32>(image->getWidth());
    const png_uint_32 height = static_cast<png_uint_32>(image->getHeight());
    // Header: size from the image, bit depth and colour type from computeBitDepthAndColorTypePng,
    // never interlaced.
    png_set_IHDR(s.png, s.info, width, height, s.bitDepth, s.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // Palette images need a clut of 4-byte RGBA entries: the colours go to PLTE and the alphas to
    // tRNS.
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        const kaClut* clut = image->getClut();
        if (!clut) {
            kaReportInternalError(__FILE__, __LINE__, "_pClut");
            return false;
        }
        const int entries = clut->getNumEntries();
        if (!(entries > 0)) kaReportInternalError(__FILE__, __LINE__, "nEntries > 0");
        if (clut->getStride() != 4 || !clut->getData()) {
            kaReportError("Unable to convert clut format (%d) to pngPalette", clut->getStride());
            return false;
        }
        // At least one byte each, so a clut that reports no entries still gets blocks.
        s.transparency = static_cast<unsigned char*>(
            kaMemory::kaMallocFromPoolTracked(static_cast<size_t>(entries > 0 ? entries : 1), image->getMemoryPool(),
                                              16, "Gfx", "kaImage::saveAsPNG", __FILE__, __LINE__, 0));
        s.palette = static_cast<png_colorp>(
            png_malloc(s.png, static_cast<png_alloc_size_t>(entries > 0 ? entries : 1) * sizeof(png_color)));
        if (!s.transparency) return false;
        int lastTransparent = -1;
        for (int i = 0; i < entries; ++i) {
            const unsigned char* entry = clut->getData() + 4 * i;
            s.palette[i].red = entry[0];
            s.palette[i].green = entry[1];
            s.palette[i].blue = entry[2];
            s.transparency[i] = 255;
            if (entry[3] != 255) {
                s.transparency[i] = entry[3];
                lastTransparent = i;
            }
        }
        png_set_PLTE(s.png, s.info, s.palette, entries);
        // tRNS lists alphas only up to the last non-opaque entry. Example: 8 entries with only
        // entry 2 at alpha 128 write 3 alphas: 255, 255, 128.
        if (lastTransparent >= 0) png_set_tRNS(s.png, s.info, s.transparency, lastTransparent + 1, nullptr);
    } else {
        // Other images record their channel bit counts in sBIT, which the loader's
        // computeFormatPng reads to choose a smaller format.
        png_color_8 significant;
        std::memset(&significant, 0, sizeof(significant));
        if (s.colourType & PNG_COLOR_MASK_COLOR) {
            significant.red = static_cast<png_byte>(image->getBitsRed());
            significant.green = static_cast<png_byte>(image->getBitsGreen());
            significant.blue = static_cast<png_byte>(image->getBitsBlue());
        } else {
            significant.gray = static_cast<png_byte>(image->getBitsLuminance());
        }
        if (s.colourType & PNG_COLOR_MASK_ALPHA) significant.alpha = static_cast<png_byte>(image->getBitsAlpha());
        png_set_sBIT(s.png, s.info, &significant);
    }
    // png_set_packswap makes libpng take the two 4-bit pixels of each byte low nibble first.
    if (image->getPixelFormat() == KA_GFX_TEXTURE_FORMAT_X_4) png_set_packswap(s.png);
    png_write_info(s.png, s.info);
    // png_write_info has written PLTE and tRNS, so their buffers are freed now rather than at
    // cleanup.
    freeBlock(s.transparency);
    s.transparency = nullptr;
    if (s.palette) png_free(s.png, s.palette);
    s.palette = nullptr;
    // For DX component order, libpng swaps red and blue in each row as it writes.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DX) png_set_bgr(s.png);

    const unsigned char* data = image->getData();
    const int bytesPerRow = image->getBytesPerRow();
    for (png_uint_32 i = 0; i < height; ++i) {
        // File row i comes from image row height - 1 - i, the mapping the loader uses, so a saved
        // image loads back the same way up.
        const unsigned char* row = data + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(bytesPerRow);
        if (s.unpackRow) {
            s.unpackRow(s.interimRow, row, static_cast<int>(width), nullptr);
            png_write_row(s.png, s.interimRow);
        } else {
            png_write_row(s.png, row);
        }
    }
    png_write_end(s.png, nullptr);
    return true;
}

} // namespace

// Maps the six formats PNG can be written from to a bit depth and colour type; any other format
// sets both to -1 after a report. The colour type is returned, so a negative result means
// unsupported. Example: X_4 gives depth 4 with a palette.
int kaImage::computeBitDepthAndColorTypePng(KA_GFX_TEXTURE_FORMAT format, int& bitDepth, int& colourType)
{
    bitDepth = 8;
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case KA_GFX_TEXTURE_FORMAT_X_8:
        colourType = PNG_COLOR_TYPE_PALETTE;
        break;
    case KA_GFX_TEXTURE_FORMAT_X_4:
        bitDepth = 4;
        colourType = PNG_COLOR_TYPE_PALETTE;
        break;
    default:
        bitDepth = -1;
        colourType = -1;
        kaReportError("kaImage fmt (%d) not supported  for save as png, use RGB_24 or RGBA_32",
                      static_cast<int>(format));
        break;
    }
    return colourType;
}

// Writes the image as PNG to fileName, or to the image's own name when fileName is null.
// Uninterpreted, compressed and empty images fail before any file is opened. Packed formats other
// than X_4 get an unpack function and an interim row. Then the file and the libpng structures are
// set up and encode runs, with cleanupPng on every exit.
bool kaImage::saveAsPNG(const char* fileName)
{
    KA_CHECK(_pImage != NULL);
    KA_CHECK(_pfmt >= 0);
    if (!_pImage) return false;
    if (!fileName) fileName = getName();
    if (!fileName || !*fileName) {
        kaReportError("unable to obtain the name of the file to be written");
        return false;
    }
    if (isUninterpreted() || _compressed) {
        kaReportWarning("uninterpreted image cannot be saved as png");
        return false;
    }
    if (_px == 0 || _py == 0) {
        // Nothing to write: libpng refuses empty images.
        kaReportError("_px (%u) or _py (%u) is zero", _px, _py);
        return false;
    }
    WriteState s;
    std::memset(&s, 0, sizeof(s));
    s.fileName = fileName;
    s.image = this;
    s.interim = _pfmt;
    // X_4 is written as a 4-bit palette without unpacking; other packed formats are unpacked to
    // their estimated unpacked format.
    if (isPacked() && _pfmt != KA_GFX_TEXTURE_FORMAT_X_4) {
        s.convert = kaImageConvert::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::saveAsPNG",
                                                               __FILE__, __LINE__, 0);
        s.interim = kaImageConvert::estimateUnpackedFormat(_pfmt);
        s.unpackRow = s.convert ? s.convert->getPackingFunction(_order, _pfmt, true) : nullptr;
        if (!s.unpackRow) {
            kaReportWarning("unsupported conversion: (%d) to (%d)", static_cast<int>(_pfmt),
                            static_cast<int>(s.interim));
            return cleanupPng(s, false);
        }
        int size = 0;
        unsigned int components = 0;
        int interimRowBytes = 0;
        if (s.interim <= 0) kaReportWarning("invalid interimFmt (%d)", static_cast<int>(s.interim));
        // The unpack needs only one interim row of _px pixels.
        estimateImageSize(s.interim, _px, 1, size, components, interimRowBytes);
        if (interimRowBytes <= 0) {
            kaReportWarning("invalid interimRowBytes (%d)", interimRowBytes);
            return cleanupPng(s, false);
        }
        s.interimRow = static_cast<unsigned char*>(
            kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(interimRowBytes), 128, getMemoryPool(), 16,
                                                     "Gfx", "kaImage::saveAsPNG", __FILE__, __LINE__, 0));
        if (!s.interimRow) return cleanupPng(s, false);
    }
    // The interim format must be one that computeBitDepthAndColorTypePng accepts.
    if (computeBitDepthAndColorTypePng(s.interim, s.bitDepth, s.colourType) < 0) {
        kaReportError("image fmt (%d) not supported for save as png: color_type = (%d)", static_cast<int>(_pfmt),
                      s.colourType);
        return cleanupPng(s, false);
    }
    s.file =
        kaFile::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaImage::saveAsPNG", __FILE__, __LINE__, 0);
    if (!s.file || !s.file->open(fileName, "wb")) {
        kaReportNotice("kaImage::saveAsPng: Could not open file <%s>.", fileName);
        return cleanupPng(s, false);
    }
    s.memory.pool = getMemoryPool();
    s.memory.description = "kaImage::saveAsPNG";
    s.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &kaPngCallbacks::error, &kaPngCallbacks::warning,
                                      &s.memory, &kaPngCallbacks::allocate, &kaPngCallbacks::free);
    if (!s.png) {
        kaReportNotice("kaImage::saveAsPng: unable to allocate pngStructPtr <%s>.", fileName);
        return cleanupPng(s, false);
    }
    s.info = png_create_info_struct(s.png);
    s.endInfo = png_create_info_struct(s.png);
    if (!s.info || !s.endInfo) {
        kaReportNotice("kaImage::saveAsPng: unable to allocate pngInfoPtr <%s>.", fileName);
        return cleanupPng(s, false);
    }
    // encode's result goes through cleanupPng, which closes the file either way.
    const bool result = encode(s);
    return cleanupPng(s, result);
}

// Saves through the file context: targetName selects a scheduler whose archive must be a device
// archive, the archive's prefix goes before fileName, and saveAsPNG writes that path. Example:
// prefix "out/" and file name "a.png" write "out/a.png". Only a missing context is reported; a
// missing image, scheduler or string, or another archive type, returns false silently.
bool kaPngSaver::save(const kaStringRef& targetName, const kaStringRef& fileName, kaImage* image)
{
    kaFileContext* context = kaFileContext::getInstance();
    if (!context) {
        kaReportError("Could not obtain file context!");
        return false;
    }
    if (!image) return false;
    kaFileScheduler* scheduler = context->getScheduler(targetName.getText());
    if (!scheduler) return false;
    kaArchive* archive = scheduler->getArchive();
    if (!archive || !archive->isOfType(kaDeviceArchive::getClassMeta())) return false;
    const char* prefix = static_cast<kaDeviceArchive*>(archive)->getPreName();
    kaSmartPointer<kaStringObj> path;
    path.adopt(kaStringObj::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaPngSaver::save",
                                                       __FILE__, __LINE__, 0));
    if (!path) return false;
    std::string joined = prefix ? prefix : "";
    joined += fileName.getText() ? fileName.getText() : "";
    path->setText(joined.c_str());
    return image->saveAsPNG(path->getText());
}

} // namespace Gfx
} // namespace Vesk
