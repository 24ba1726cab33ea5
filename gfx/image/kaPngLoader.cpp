// kaPngLoader: the PNG reader over libpng, with the engine's file object, memory pools and reports.
//
// libpng reports a damaged file through the error callback, which must not return into libpng: it
// reports and jumps back to the decoder's set-up point, which frees what the load holds and fails.
// The decoder's frame therefore keeps its state in a record outside the registers (ReadState) and
// holds no object with a destructor.
#include <kaGfx/kaPngLoader.h>

#include "image/kaPngCallbacks.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConvert.h>

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Size of the read cache in kilobytes; load uses a cache only when this is above zero and its byte
// count fits an int, otherwise every read goes straight to the file.
int kaPngLoader::g_CacheSizeKb = 0;

KA_GFX_REFLECT_CLASS(kaPngLoader, KA_CONCRETE)
{
    KA_DEPENDS_ON(kaImage);
}

namespace {

// The most bytes deflate can expand one byte of compressed data into.
const long long kMaxDeflateRatio = 1032;

// libpng's read callback over the kaPngCachedFile set in decode. With a cache, a call at position
// 0 refills it. A request that fits the filled part is copied out. One that runs past a full cache
// takes what is left, reads the rest straight from the file and resets position so the next call
// refills. Example: a full 4096-byte cache at position 4090 and a request of 10 copy 6 bytes and
// read 4.
void readData(png_structp png, png_bytep destination, png_size_t length)
{
    kaPngCachedFile* input = static_cast<kaPngCachedFile*>(png_get_io_ptr(png));
    size_t done = 0;
    if (input->cacheSize >= 1) {
        if (input->position == 0) {
            input->valid = static_cast<int>(input->file->read(input->cache, 1, static_cast<size_t>(input->cacheSize)));
        }
        const size_t left = input->valid > input->position ? static_cast<size_t>(input->valid - input->position) : 0;
        if (left >= length) {
            std::memcpy(destination, input->cache + input->position, length);
            input->position += static_cast<int>(length);
            return;
        }
        std::memcpy(destination, input->cache + input->position, left);
        done = left;
        input->position = 0;
        if (input->valid < input->cacheSize) {
            // The file ended inside the cache: nothing follows.
            input->valid = 0;
            // png_error goes to kaPngCallbacks::error, which jumps to decode's setjmp, so this
            // call does not come back here.
            png_error(png, "Read Error: the file is truncated");
        }
    }
    // Without a cache, or for the part past a full cache, the bytes come straight from the file; a
    // short read fails the load the same way.
    if (input->file->read(destination + done, 1, length - done) != length - done) {
        png_error(png, "Read Error: the file is truncated");
    }
}

// What one load holds; freed by cleanup on every exit, also after a jump from the error callback.
struct ReadState {
    const char* fileName;
    kaPngLoader* loader;
    kaImage* image;
    kaPngCachedFile input;
    png_structp png;
    png_infop info;
    png_infop endInfo;
    unsigned char** rows;
    unsigned char* interimRow;
    // Image data, owned here until decode hands it to the image and nulls this field.
    unsigned char* pixels;
    unsigned char* paletteBuffer;
    kaClut* clut;
    kaImageConvert* convert;
    kaPngCallbacks::Memory memory; // libpng's memory pointer
};

using kaPngCallbacks::freeBlock;

// Releases what s holds in any state, from just zeroed to fully decoded, and nulls each pointer so
// a second call does nothing. It returns result so every exit of load can be written as return
// cleanup(s, ...).
bool cleanup(ReadState& s, bool result)
{
    freeBlock(s.rows);
    s.rows = nullptr;
    freeBlock(s.interimRow);
    s.interimRow = nullptr;
    freeBlock(s.paletteBuffer);
    s.paletteBuffer = nullptr;
    if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, s.endInfo ? &s.endInfo : nullptr);
    s.png = nullptr;
    s.info = s.endInfo = nullptr;
    if (s.input.file) {
        s.input.file->close();
        kaObject::release(s.input.file);
        s.input.file = nullptr;
    }
    freeBlock(s.input.cache);
    s.input.cache = nullptr;
    // After a success the image holds the pixels and its own reference to the palette.
    freeBlock(s.pixels);
    s.pixels = nullptr;
    kaObject::release(s.clut);
    s.clut = nullptr;
    kaObject::release(s.convert);
    s.convert = nullptr;
    return result;
}

// Blocks from the loader's pool, aligned to 128 bytes; line is the caller's line, so tracking
// names the real call site.
void* allocateFromLoader(ReadState& s, size_t size, int line)
{
    return kaMemory::kaMallocAlignedFromPoolTracked(size, 128, s.loader->getMemoryPool(), 16, "Gfx",
                                                    "kaPngLoader::load", __FILE__, line, 0);
}

// The transformations of the rows (from the header before any of them).
void setReadTransformations(png_structp png, png_infop info)
{
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    // 16-bit samples become 8-bit, so every format chosen later comes from 8-bit rows.
    png_set_strip_16(png);
    // Palette indices of 1, 2 or 4 bits are spread to one byte each, which the interim X_8 row and
    // decode's index check expect.
    if (bitDepth < 8 && colourType == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
    // Gray samples under 8 bits are scaled up to 8, so every gray depth ends as L_8.
    if (bitDepth < 8 && colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    // A tRNS chunk on a gray or RGB image becomes a real alpha channel; a palette's tRNS is left
    // alone because decode copies it into the clut's alpha.
    if (png_get_valid(png, info, PNG_INFO_tRNS) && !(colourType & PNG_COLOR_MASK_ALPHA) &&
        !(colourType & PNG_COLOR_MASK_PALETTE)) {
        png_set_expand(png);
    }
    png_set_bgr(png);
}

// The decoder; all it holds is in s. False after a report.
bool decode(ReadState& s)
{
    // The error callback lands here; the jump returns false and load's cleanup frees what s holds.
    // That is why all the state lives in s and none in this frame's locals across libpng calls.
    if (setjmp(png_jmpbuf(s.png))) return false;

    png_set_read_fn(s.png, &s.input, &readData);
    png_read_info(s.png, s.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Taken before the transformations: after png_set_packing, libpng reports palette rows as
    // 8-bit, so this is the only record that the file stored 4 bits or fewer.
    bool fourBit = (colourType & PNG_COLOR_MASK_PALETTE) && bitDepth <= 4;
    // The image's sizes are 16-bit, and the file must be able to hold the pixels it claims.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        kaReportError("kaPngLoader::load: image <%s> of %u x %u pixels cannot be loaded", s.fileName,
                      static_cast<unsigned int>(width), static_cast<unsigned int>(height));
        return false;
    }
    {
        const int channels = png_get_channels(s.png, s.info);
        // Bytes one raw row takes before compression, including its filter byte. Example: 100 RGB
        // pixels at 8 bits give (2400 + 7) / 8 + 1 = 301, so 100 rows need 30100 bytes; 29 bytes
        // times 1032 is only 29928, so a file of 29 bytes or fewer is rejected before any
        // allocation.
        const long long rawRow = (static_cast<long long>(width) * channels * bitDepth + 7) / 8 + 1;
        const long long fileSize = s.input.file->getFileSize();
        if (rawRow * static_cast<long long>(height) > (fileSize > 0 ? fileSize : 0) * kMaxDeflateRatio) {
            kaReportError("kaPngLoader::load: <%s> claims more pixels (%u x %u) than its %lld bytes can hold",
                          s.fileName, static_cast<unsigned int>(width), static_cast<unsigned int>(height), fileSize);
            return false;
        }
    }

    setReadTransformations(s.png, s.info);
    // Applies the transformations so the header read again below describes the rows as they will
    // come out: a 16-bit RGB file now reports depth 8, and a gray file with tRNS reports gray with
    // alpha.
    png_read_update_info(s.png, s.info);
    png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

    kaPngSignificantBits significant = {0, 0, 0, 0, 0};
    png_color_8p sBit = nullptr;
    const bool hasSignificant = png_get_sBIT(s.png, s.info, &sBit) != 0 && sBit;
    if (hasSignificant) {
        significant.red = sBit->red;
        significant.green = sBit->green;
        significant.blue = sBit->blue;
        significant.gray = sBit->gray;
        significant.alpha = sBit->alpha;
    }

    // Rows are read one at a time with no interlace handling, so only non-interlaced files decode.
    if (interlace != PNG_INTERLACE_NONE) {
        kaReportError("cannot read interlaced png file (%s)", s.fileName);
        return false;
    }

    // Palette.
    png_colorp palette = nullptr;
    int paletteCount = 0;
    int entries = 0;
    if (png_get_PLTE(s.png, s.info, &palette, &paletteCount) && paletteCount > 0 &&
        colourType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        const bool hasTransparency = png_get_tRNS(s.png, s.info, &alphas, &alphaCount, nullptr) != 0 && alphas;
        entries = paletteCount;
        // A 4-bit file may list up to 256 colours, but its indices reach 15 at most, so 16 entries
        // are kept. An 8-bit file with 16 colours or fewer is stored as 4-bit too: 12 colours give
        // entries 12, fourBit true and format X_4 below.
        if (fourBit && entries > 16) entries = 16;
        if (entries <= 16) fourBit = true;
        s.paletteBuffer =
            static_cast<unsigned char*>(allocateFromLoader(s, static_cast<size_t>(entries) * 4, __LINE__));
        if (!s.paletteBuffer) return false;
        for (int i = 0; i < entries; ++i) {
            unsigned char* out = s.paletteBuffer + 4 * i;
            out[0] = palette[i].red;
            out[1] = palette[i].green;
            out[2] = palette[i].blue;
            out[3] = hasTransparency && i < alphaCount ? alphas[i] : 255;
        }
        s.clut = kaClut::instantiateFromPoolTracked(s.image->getMemoryPool(), 16, "Gfx", "kaPngLoader::load", __FILE__,
                                                    __LINE__, 0);
        if (!s.clut ||
            !s.clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(entries), s.paletteBuffer)) {
            kaReportError("kaPngLoader::load: palette of <%s> not loaded", s.fileName);
            return false;
        }
        freeBlock(s.paletteBuffer);
        s.paletteBuffer = nullptr;
    } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
        kaReportError("kaPngLoader::load: palette image <%s> has no palette", s.fileName);
        return false;
    }

    KA_GFX_TEXTURE_FORMAT interim = KA_GFX_TEXTURE_FORMAT_INVALID;
    // Chooses the stored format and the interim format the rows are decoded into.
    KA_GFX_TEXTURE_FORMAT format =
        kaPngLoader::computeFormatPng(bitDepth, colourType, hasSignificant ? &significant : nullptr, interim);
    if (format < 0) return false;
    // Example: a 4-bit palette file reports depth 8 after packing, computeFormatPng returns X_8,
    // and this line makes it X_4.
    if (fourBit && kaImage::isIndexed(format)) format = KA_GFX_TEXTURE_FORMAT_X_4;
    if (interim != kaImageConvert::estimateUnpackedFormat(format)) {
        kaReportError("interimFmt (%d) not matching estimation (%d)", static_cast<int>(interim),
                      static_cast<int>(kaImageConvert::estimateUnpackedFormat(format)));
    }

    int imageSize = 0;
    unsigned int components = 0;
    int bytesPerRow = 0;
    kaImage::estimateImageSize(format, width, height, imageSize, components, bytesPerRow);
    int interimSize = 0;
    unsigned int interimComponents = 0;
    int interimRowBytes = 0;
    kaImage::estimateImageSize(interim, width, 1, interimSize, interimComponents, interimRowBytes);
    const size_t decodedRowBytes = png_get_rowbytes(s.png, s.info);
    // Packed formats and 4-bit palettes decode into interimRow and are packed into the image row
    // afterwards; all other formats decode straight into the image.
    const bool packed = kaImage::isPacked(format) || fourBit;
    // Every decoded row must fit where it is written.
    if (imageSize <= 0 || bytesPerRow <= 0 || interimRowBytes <= 0 ||
        decodedRowBytes > static_cast<size_t>(packed ? interimRowBytes : bytesPerRow)) {
        kaReportError("kaPngLoader::load: rows of <%s> (%u bytes) do not fit the format", s.fileName,
                      static_cast<unsigned int>(decodedRowBytes));
        return false;
    }
    s.pixels = static_cast<unsigned char*>(
        kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(imageSize), 128, s.image->getMemoryPool(), 16,
                                                 "Gfx", "kaPngLoader::load", __FILE__, __LINE__, 0));
    if (!s.pixels) {
        kaReportError("kaPngLoader::load: no memory for the %u x %u pixels of <%s>", static_cast<unsigned int>(width),
                      static_cast<unsigned int>(height), s.fileName);
        return false;
    }
    // Rows are written whole; only the padding past each row is cleared.
    if (static_cast<size_t>(bytesPerRow) > decodedRowBytes || packed) {
        for (png_uint_32 y = 0; y < height; ++y) {
            std::memset(s.pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow), 0,
                        static_cast<size_t>(bytesPerRow));
        }
    }

    kaImageRunFunction packRow = nullptr;
    // The conversion object, the interim row and the packing function are needed only for packed
    // output; if any is missing, the load fails.
    if (packed) {
        s.convert = kaImageConvert::instantiateFromPoolTracked(s.loader->getMemoryPool(), 16, "Gfx",
                                                               "kaPngLoader::load", __FILE__, __LINE__, 0);
        s.interimRow =
            static_cast<unsigned char*>(allocateFromLoader(s, static_cast<size_t>(interimRowBytes), __LINE__));
        if (s.convert) packRow = s.convert->getPackingFunction(kaImage::getPlatformSpecificOrder(), format, false);
        if (!packRow || !s.interimRow) {
            kaReportError("cfn is NULL");
            return false;
        }
    }

    s.rows = static_cast<unsigned char**>(allocateFromLoader(s, sizeof(unsigned char*) * height, __LINE__));
    if (!s.rows) return false;
    for (png_uint_32 i = 0; i < height; ++i) {
        // Row pointers run bottom-up: file row i goes to image row height - 1 - i, so with height
        // 4 the first file row lands in image row 3. The saver uses the same mapping.
        s.rows[i] = s.pixels + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(bytesPerRow);
    }
    for (png_uint_32 i = 0; i < height; ++i) {
        unsigned char* decoded = packed ? s.interimRow : s.rows[i];
        png_read_row(s.png, decoded, nullptr);
        // Runs only when a clut was built. Each row then holds one byte per pixel, in interimRow
        // or in the X_8 image row, so decoded[x] is pixel x. Example: with 12 entries, an index of
        // 12 fails the load.
        if (entries > 0) {
            // Indices past the palette are damage, not colours.
            for (png_uint_32 x = 0; x < width; ++x) {
                if (decoded[x] >= entries) {
                    kaReportError("kaPngLoader::load: palette index (%d) out of range in <%s>", decoded[x], s.fileName);
                    return false;
                }
            }
        }
        if (packed) packRow(s.rows[i], s.interimRow, static_cast<int>(width), nullptr);
    }
    // Reads the chunks after the image data into endInfo; damage there still jumps back and fails
    // the load.
    png_read_end(s.png, s.endInfo);

    // The image takes the pixels.
    kaImage* image = s.image;
    if (image->getLocalImage() && image->getData()) freeBlock(image->getData());
    image->setNumComponents(static_cast<int>(components));
    image->setLocalImage(true);
    image->setData(s.pixels);
    image->loadBuffer(s.pixels, format, static_cast<int>(width), static_cast<int>(height));
    image->setName(s.fileName);
    image->setClut(s.clut && kaImage::isIndexed(format) ? s.clut : nullptr);
    // Nulling pixels hands them to the image, so cleanup does not free them.
    s.pixels = nullptr;
    return true;
}

} // namespace

// Maps a header, as it reads after the transformations, to the stored format, and through
// interimFormat to the format the rows are decoded into. sBIT picks a smaller stored format when
// its counts match one exactly; other counts keep the 8-bit format with a notice. Example: RGB
// with sBIT 5, 6, 5 gives RGB_565_16 with interim RGB_888_24, so decode packs each 24-bit row to
// 16 bits. Unsupported depths and colour types give INVALID.
KA_GFX_TEXTURE_FORMAT kaPngLoader::computeFormatPng(int bitDepth, int colourType, const kaPngSignificantBits* bits,
                                                    KA_GFX_TEXTURE_FORMAT& interimFormat)
{
    interimFormat = KA_GFX_TEXTURE_FORMAT_INVALID;
    const bool eightOrSixteen = bitDepth == 8 || bitDepth == 16;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && !eightOrSixteen) return KA_GFX_TEXTURE_FORMAT_INVALID;
        interimFormat = KA_GFX_TEXTURE_FORMAT_L_8;
        return KA_GFX_TEXTURE_FORMAT_L_8;
    case PNG_COLOR_TYPE_RGB:
        if (!eightOrSixteen) return KA_GFX_TEXTURE_FORMAT_INVALID;
        interimFormat = KA_GFX_TEXTURE_FORMAT_RGB_888_24;
        if (!bits) return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
        if (bits->red == 3 && bits->green == 3 && bits->blue == 2) return KA_GFX_TEXTURE_FORMAT_RGB_332_8;
        if (bits->red == 5 && bits->green == 6 && bits->blue == 5) return KA_GFX_TEXTURE_FORMAT_RGB_565_16;
        if (!(bits->red == 8 && bits->green == 8 && bits->blue == 8)) {
            kaReportNotice("unable to convert to proper sig bits, sig_bits->red (%d) sig_bits->green (%d) "
                           "sig_bits->blue (%d)",
                           bits->red, bits->green, bits->blue);
        }
        return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth == 1 || bitDepth == 2 || bitDepth == 4) {
            interimFormat = KA_GFX_TEXTURE_FORMAT_X_8;
            return KA_GFX_TEXTURE_FORMAT_X_4;
        }
        if (bitDepth == 8) {
            interimFormat = KA_GFX_TEXTURE_FORMAT_X_8;
            return KA_GFX_TEXTURE_FORMAT_X_8;
        }
        kaReportError("palette index of bit_depth (%d) is not supported currently", bitDepth);
        return KA_GFX_TEXTURE_FORMAT_INVALID;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (!eightOrSixteen) return KA_GFX_TEXTURE_FORMAT_INVALID;
        interimFormat = KA_GFX_TEXTURE_FORMAT_LA_88_16;
        if (!bits) return KA_GFX_TEXTURE_FORMAT_LA_88_16;
        if (bits->gray == 4 && bits->alpha == 4) return KA_GFX_TEXTURE_FORMAT_LA_44_8;
        if (!(bits->gray == 8 && bits->alpha == 8)) {
            kaReportNotice("unable to convert to proper sig bits, sig_bits->gray (%d) sig_bits->alpha (%d)", bits->gray,
                           bits->alpha);
        }
        return KA_GFX_TEXTURE_FORMAT_LA_88_16;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (!eightOrSixteen) return KA_GFX_TEXTURE_FORMAT_INVALID;
        interimFormat = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
        if (!bits) return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
        if (bits->red == 5 && bits->green == 5 && bits->blue == 5 && bits->alpha == 1) {
            return KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
        }
        if (bits->red == 2 && bits->green == 2 && bits->blue == 2 && bits->alpha == 2) {
            return KA_GFX_TEXTURE_FORMAT_RGBA_2222_8;
        }
        if (bits->red == 4 && bits->green == 4 && bits->blue == 4 && bits->alpha == 4) {
            return KA_GFX_TEXTURE_FORMAT_RGBA_4444_16;
        }
        if (!(bits->red == 8 && bits->green == 8 && bits->blue == 8 && bits->alpha == 8)) {
            kaReportNotice("unable to convert to proper sig bits, red (%d) green (%d) blue (%d) alpha (%d)", bits->red,
                           bits->green, bits->blue, bits->alpha);
        }
        return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    default:
        return KA_GFX_TEXTURE_FORMAT_INVALID;
    }
}

// Opens fileName, checks the signature, sets up libpng with the loader's pool and runs decode.
// ReadState is zeroed first so cleanup can run from any exit. Returns false after a report or
// notice; on success the image owns the new pixels.
bool kaPngLoader::load(const char* fileName, kaImage* image)
{
    if (!image || !fileName) {
        kaReportError("kaPngLoader::load: no image or no file name");
        return false;
    }
    ReadState s;
    std::memset(&s, 0, sizeof(s));
    s.fileName = fileName;
    s.loader = this;
    s.image = image;
    s.input.file =
        kaFile::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaPngLoader::load", __FILE__, __LINE__, 0);
    // The bound keeps the multiplication by 1024 inside int; for example, 64 gives a 65536-byte
    // cache.
    if (g_CacheSizeKb > 0 && g_CacheSizeKb <= INT_MAX / 1024) {
        s.input.cacheSize = g_CacheSizeKb * 1024;
        s.input.cache = static_cast<unsigned char*>(
            kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(s.input.cacheSize), 32, getMemoryPool(), 16,
                                                     "Gfx", "kaPngLoader cache", __FILE__, __LINE__, 0));
        if (!s.input.cache) s.input.cacheSize = 0;
    }
    if (!s.input.file || !s.input.file->open(fileName, "rb")) {
        kaReportNotice("kaPngLoader::load: Could not open file <%s>.", fileName);
        return cleanup(s, false);
    }
    // The four signature bytes read here are announced to libpng by png_set_sig_bytes, so libpng
    // does not expect them again.
    unsigned char signature[4] = {0, 0, 0, 0};
    if (s.input.file->read(signature, 1, 4) != 4 || png_sig_cmp(signature, 0, 4) != 0) {
        kaReportNotice("kaPngLoader::load: missing png header <%s>.", fileName);
        return cleanup(s, false);
    }
    s.memory.pool = getMemoryPool();
    s.memory.description = "kaPngLoader";
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &kaPngCallbacks::error, &kaPngCallbacks::warning,
                                     &s.memory, &kaPngCallbacks::allocate, &kaPngCallbacks::free);
    if (!s.png) {
        kaReportNotice("kaPngLoader::unable to allocate pngStructPtr <%s>.", fileName);
        return cleanup(s, false);
    }
    png_set_sig_bytes(s.png, 4);
    png_set_mem_fn(s.png, &s.memory, &kaPngCallbacks::allocate, &kaPngCallbacks::free);
    s.info = png_create_info_struct(s.png);
    s.endInfo = png_create_info_struct(s.png);
    if (!s.info || !s.endInfo) {
        kaReportNotice("kaPngLoader::unable to allocate pngInfoPtr <%s>.", fileName);
        return cleanup(s, false);
    }
    const bool result = decode(s);
    return cleanup(s, result);
}

} // namespace Gfx
} // namespace Vesk
