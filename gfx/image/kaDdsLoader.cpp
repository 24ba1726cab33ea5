// kaDdsLoader: the DDS reader (top-level surface of DXT1/3/5, ATI2 and eight uncompressed layouts).
#include <kaGfx/kaDdsLoader.h>

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConverter.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaValueMetaFields.h>

#include <cstring>
#include <utility>

namespace Vesk {
namespace Gfx {

// Registers the loader's file and converter-helper fields as constructed with the object, and
// records that the loader depends on kaImage.
KA_GFX_REFLECT_CLASS(kaDdsLoader, KA_CONCRETE)
{
    KA_FIELD(file)->setConstruct(true);
    KA_FIELD(imageConverterHelper)->setConstruct(true);
    KA_DEPENDS_ON(kaImage);
}

// The meta enum is created on first call only, because it is a function-local static, and every
// later call returns that same object. It names the eight header flag bits by their constants.
kaMetaEnum* kaDdsLoader::getddsFlagsMetaEnum()
{
    static const char* const names[] = {"DDSD_CAPS",        "DDSD_HEIGHT",      "DDSD_WIDTH",      "DDSD_PITCH",
                                        "DDSD_PIXELFORMAT", "DDSD_MIPMAPCOUNT", "DDSD_LINEARSIZE", "DDSD_DEPTH"};
    static const int values[] = {DDSD_CAPS,        DDSD_HEIGHT,      DDSD_WIDTH,      DDSD_PITCH,
                                 DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE, DDSD_DEPTH};
    static kaMetaEnum* const metaEnum = kaMetaEnum::createMetaEnum("ddsFlags", names, values, 8);
    return metaEnum;
}

namespace {

// The header is 124 bytes, read after the 4-byte magic, which gives 31 32-bit words.
const int kHeaderBytes = 124;
// 8192 is a multiple of both block sizes, 8 and 16, which the refill test in load relies on.
const int kChunkBytes = 8192;

// Word positions within the 31-word header.
enum {
    kSize = 0,
    kFlags = 1,
    kHeight = 2,
    kWidth = 3,
    kMipMapCount = 6,
    kPixelFlags = 19,
    kFourCC = 20,
    kBitCount = 21,
    kRedMask = 22,
    kGreenMask = 23,
    kBlueMask = 24,
    kAlphaMask = 25
};

// Packs four characters little-endian, so that fourCC("DXT1") equals the header word readWord
// builds from the same four bytes.
unsigned int fourCC(const char* text)
{
    return static_cast<unsigned int>(static_cast<unsigned char>(text[0])) |
        (static_cast<unsigned int>(static_cast<unsigned char>(text[1])) << 8) |
        (static_cast<unsigned int>(static_cast<unsigned char>(text[2])) << 16) |
        (static_cast<unsigned int>(static_cast<unsigned char>(text[3])) << 24);
}

// Builds the word from the bytes in little-endian order, whatever the host's byte order.
unsigned int readWord(const unsigned char* bytes)
{
    return static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8) |
        (static_cast<unsigned int>(bytes[2]) << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
}

// Null blocks are ignored, so failure paths can free both buffers without checking them first.
void freeBlock(void* block)
{
    if (block) kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

// The format of the header's pixel format; -1 when none fits.
KA_GFX_TEXTURE_FORMAT formatOf(const unsigned int* words, bool& compressed)
{
    // compressed stays true only for the four-character-code formats. The uncompressed layouts are
    // matched by pixel flags, bit count and masks exactly as compared, and the first match wins.
    compressed = true;
    const unsigned int code = words[kFourCC];
    if (code == fourCC("DXT1")) return KA_GFX_TEXTURE_FORMAT_RGBA_DXT1;
    if (code == fourCC("DXT3")) return KA_GFX_TEXTURE_FORMAT_RGBA_DXT3;
    if (code == fourCC("DXT5")) return KA_GFX_TEXTURE_FORMAT_RGBA_DXT5;
    if (code == fourCC("ATI2")) return KA_GFX_TEXTURE_FORMAT_DXN;
    compressed = false;
    const unsigned int flags = words[kPixelFlags];
    const unsigned int bits = words[kBitCount];
    if (flags == 0x41 && bits == 32 && words[kAlphaMask] == 0xFF000000u) return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    if (flags == 0x40 && bits == 24) return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    if (flags == 0x40 && bits == 16 && words[kGreenMask] == 0x7E0) return KA_GFX_TEXTURE_FORMAT_RGB_565_16;
    if (flags == 0x41 && bits == 16 && words[kAlphaMask] == 0x8000) return KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    if (flags == 0x41 && bits == 16 && words[kAlphaMask] == 0xF000) return KA_GFX_TEXTURE_FORMAT_RGBA_4444_16;
    if (flags == 0x2 && bits == 8 && words[kAlphaMask] == 0xFF) return KA_GFX_TEXTURE_FORMAT_A_8;
    if (flags == 0x20000 && bits == 8 && words[kAlphaMask] == 0) return KA_GFX_TEXTURE_FORMAT_L_8;
    if (flags == 0x80000 && bits == 16 && words[kRedMask] == 0xFF && words[kGreenMask] == 0xFF00 &&
        words[kBlueMask] == 0) {
        return KA_GFX_TEXTURE_FORMAT_V8U8_DX;
    }
    return static_cast<KA_GFX_TEXTURE_FORMAT>(-1);
}

// Bytes per pixel of the uncompressed layouts.
int bytesPerPixel(KA_GFX_TEXTURE_FORMAT format)
{
    // The default of 2 covers the 16-bit layouts formatOf returns: 565, 5551, 4444 and V8U8.
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        return 4;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
        return 3;
    case KA_GFX_TEXTURE_FORMAT_A_8:
    case KA_GFX_TEXTURE_FORMAT_L_8:
        return 1;
    default:
        return 2;
    }
}

// Pixel rows of a block upside down.
void flipBlock(KA_GFX_TEXTURE_FORMAT format, unsigned char* block)
{
    // The colour part ends in four index bytes, one per pixel row. A DXT1 block is the colour part
    // alone, while DXT3 and DXT5 put 8 alpha bytes before it. Reversing the four bytes reverses
    // the rows.
    unsigned char* indices = format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT1 ? block + 4 : block + 12;
    std::swap(indices[0], indices[3]);
    std::swap(indices[1], indices[2]);
    if (format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT3) {
        // Four 16-bit rows of 4-bit alpha.
        std::swap(block[0], block[6]);
        std::swap(block[1], block[7]);
        std::swap(block[2], block[4]);
        std::swap(block[3], block[5]);
    } else if (format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT5) {
        // Four 12-bit rows of 3-bit alpha indices, the first row in the lowest bits.
        unsigned long long bits = 0;
        // The six index bytes form a 48-bit value. Row 0's 12 bits (bits 0-11) move to bits 36-47,
        // and row 3's bits move down to bits 0-11.
        for (int i = 0; i < 6; ++i) bits |= static_cast<unsigned long long>(block[2 + i]) << (8 * i);
        unsigned long long flipped = 0;
        for (int row = 0; row < 4; ++row) flipped |= ((bits >> (12 * row)) & 0xFFFull) << (12 * (3 - row));
        for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<unsigned char>(flipped >> (8 * i));
    }
}

} // namespace

// Closes the file on every exit after the file was opened, including the successful one.
bool kaDdsLoader::fail(bool result)
{
    if (_file) _file->close();
    return result;
}

bool kaDdsLoader::load(const char* fileName, kaImage* image)
{
    // Reported without touching the file, because there may be no file to close.
    if (!image || !fileName || !_file) {
        kaReportError("kaDdsLoader::load: no image, file name or file");
        return false;
    }
    if (!_file->open(fileName, "rb")) {
        kaReportNotice("kaDdsLoader::load: Could not open file <%s>.", fileName);
        return fail(false);
    }
    unsigned char magic[4];
    unsigned char headerBytes[kHeaderBytes];
    if (_file->read(magic, 1, 4) != 4 || _file->read(headerBytes, 1, kHeaderBytes) != kHeaderBytes) {
        kaReportNotice("kaDdsLoader::load: Invalid or unsupported header");
        return fail(false);
    }
    // "DDS ", or the same in the other byte order (then every header word is swapped).
    const bool swapped = std::memcmp(magic, " SDD", 4) == 0;
    if (!swapped && std::memcmp(magic, "DDS ", 4) != 0) {
        kaReportNotice("kaDdsLoader::load: Invalid or unsupported header");
        return fail(false);
    }
    unsigned int words[31];
    // Words are read little-endian, then all 31 are byte-swapped when the magic came in reversed.
    for (int i = 0; i < 31; ++i) words[i] = readWord(headerBytes + 4 * i);
    if (swapped) kaUnsignedIntMetaField::getMetaField()->endianSwapMemory(words, 31);

    const unsigned int flags = words[kFlags];
    // The header is accepted when its size word is 124, or any of the four basic flags or the
    // linear-size flag is set. It is rejected whenever the pitch flag is set. For example, a
    // header whose size word is 124 but which has the pitch flag set is rejected.
    const bool accepted =
        (words[kSize] == 124 || (flags & (DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT)) != 0 ||
         (flags & DDSD_LINEARSIZE) != 0) &&
        (flags & DDSD_PITCH) == 0;
    if (!accepted) {
        kaReportNotice("kaDdsLoader::load: Invalid or unsupported header");
        return fail(false);
    }
    // Only the top-level surface is read, so any mip levels are warned about and left in the file.
    if ((flags & DDSD_MIPMAPCOUNT) && words[kMipMapCount] != 0) {
        kaReportWarning("kaDdsLoader::load image <%s> has (%d) mipmaps, which will be discarded", fileName,
                        static_cast<int>(words[kMipMapCount]));
    }
    bool compressed = false;
    const KA_GFX_TEXTURE_FORMAT format = formatOf(words, compressed);
    // formatOf's -1 marks a pixel format it does not recognise.
    if (format < 0) {
        kaReportWarning("format(0x%08x) of dds file unable to decode in kaDdsLoader.", words[kFourCC]);
        kaReportNotice("kaDdsLoader::load: Unrecognized format");
        return fail(false);
    }
    // The image's sizes are 16-bit.
    const unsigned int width = words[kWidth];
    const unsigned int height = words[kHeight];
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        kaReportError("kaDdsLoader::load: image <%s> of %u x %u pixels cannot be loaded", fileName, width, height);
        return fail(false);
    }
    // Each format needs a converter. A missing helper or converter fails without a report.
    kaImageConverter* converter = _imageConverterHelper ? _imageConverterHelper->getConverter(format) : nullptr;
    if (!converter) return fail(false);
    // The image class must have a _ddsHeader field of at least 124 bytes to receive the header.
    kaMetaField* headerField = image->getClassMeta() ? image->getMeta()->getMetaField("_ddsHeader") : nullptr;
    if (!headerField || headerField->computeSize() < static_cast<size_t>(kHeaderBytes)) {
        kaReportNotice("kaDdsLoader::load: Could not write header");
        return fail(false);
    }

    // The sizes the format's converter gives the image; the pixels are read before the image changes.
    int imageSize = 0;
    unsigned int components = 0;
    int bytesPerRow = 0;
    // The sizes are computed from the format before the image is changed, so every failure above
    // the image update leaves the image as it was.
    kaImage::estimateImageSize(format, width, height, imageSize, components, bytesPerRow);
    if (imageSize < 0 || bytesPerRow < 0) return fail(false);
    // The bytes left after the magic and the header, which the truncation checks compare against.
    const long long available = _file->getFileSize() - 4 - kHeaderBytes;
    unsigned char* pixels = nullptr;

    // DXN data is not read. pixels stays null, so the image below gets its format and sizes but no
    // data, and is not marked as owning any.
    if (format == KA_GFX_TEXTURE_FORMAT_DXN) {
        kaReportError("DXN Texture encountered. This is probably not going to work!");
    } else if (compressed) {
        // The file holds ceil(width / 4) blocks a row; the image keeps the blocks its size counts
        // (at least one each way), the file's top block row last.
        const int blockBytes = format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT1 ? 8 : 16;
        // For example, width 10 gives 3 blocks per file row but 2 kept blocks, so the third block
        // of each row is read and dropped. Height 10 gives 2 block rows, and the file's partial
        // third block row is never read.
        const long long fileColumns = (static_cast<long long>(width) + 3) / 4;
        const long long columns = width / 4 > 0 ? width / 4 : 1;
        const long long rows = height / 4 > 0 ? height / 4 : 1;
        if (fileColumns * rows * blockBytes > available || columns * rows * blockBytes > imageSize) {
            kaReportError("kaDdsLoader::load: file <%s> is truncated", fileName);
            return fail(false);
        }
        pixels = static_cast<unsigned char*>(
            kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(imageSize), 128, kaMemoryPoolImage_function(),
                                                     16, "Gfx", "kaDdsLoader::load", __FILE__, __LINE__, 0));
        unsigned char* chunk = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
            kChunkBytes, 32, kaMemoryPoolTemporary_function(), 16, "Gfx", "kaDdsLoader::load", __FILE__, __LINE__, 0));
        // Either failed allocation ends the load, and both buffers are then freed by the
        // null-ignoring freeBlock.
        bool ok = pixels && chunk;
        if (ok) std::memset(pixels, 0, static_cast<size_t>(imageSize));
        size_t chunkFill = 0;
        size_t chunkPosition = 0;
        for (long long r = 0; ok && r < rows; ++r) {
            for (long long c = 0; ok && c < fileColumns; ++c) {
                if (chunkPosition + static_cast<size_t>(blockBytes) > chunkFill) {
                    // Blocks never straddle a refill: 8192 is a multiple of the block size.
                    chunkFill = _file->read(chunk, 1, kChunkBytes);
                    chunkPosition = 0;
                    // A refill shorter than one block means the file ended early.
                    if (chunkFill < static_cast<size_t>(blockBytes)) {
                        kaReportError("kaDdsLoader::load: file <%s> is truncated", fileName);
                        ok = false;
                        break;
                    }
                }
                unsigned char* block = chunk + chunkPosition;
                chunkPosition += static_cast<size_t>(blockBytes);
                // Extra file columns are still consumed so that the next row starts at the right
                // block.
                if (c >= columns) continue;
                flipBlock(format, block);
                // File block row r lands at row rows-1-r. Together with flipBlock, which flips the
                // rows inside each block, this turns the whole image upside down.
                std::memcpy(pixels +
                                static_cast<size_t>((rows - 1 - r) * columns + c) * static_cast<size_t>(blockBytes),
                            block, static_cast<size_t>(blockBytes));
            }
        }
        freeBlock(chunk);
        if (!ok) {
            freeBlock(pixels);
            return fail(false);
        }
    } else {
        // File rows are packed; memory rows are padded to the image's row pitch.
        const size_t fileRow = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel(format));
        if (static_cast<long long>(fileRow) * height > available || fileRow > static_cast<size_t>(bytesPerRow)) {
            kaReportError("kaDdsLoader::load: file <%s> is truncated", fileName);
            return fail(false);
        }
        pixels = static_cast<unsigned char*>(
            kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(imageSize), 128, kaMemoryPoolImage_function(),
                                                     16, "Gfx", "kaDdsLoader::load", __FILE__, __LINE__, 0));
        if (!pixels) return fail(false);
        std::memset(pixels, 0, static_cast<size_t>(imageSize));
        for (unsigned int y = 0; y < height; ++y) {
            // The file's first row is stored as the image's last row.
            unsigned char* row = pixels + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(bytesPerRow);
            if (_file->read(row, 1, fileRow) != fileRow) {
                kaReportError("kaDdsLoader::load: file <%s> is truncated", fileName);
                freeBlock(pixels);
                return fail(false);
            }
        }
    }

    // The image takes format, sizes, header and pixels.
    if (image->getLocalImage() && image->getData()) freeBlock(image->getData());
    // The data pointer is cleared before the format and sizes change and is set again only at the
    // end.
    image->setData(static_cast<unsigned char*>(nullptr));
    image->setPixelFormat(format);
    image->setBitsRed(0);
    image->setBitsGreen(0);
    image->setBitsBlue(0);
    image->setBitsAlpha(0);
    image->setBitsLuminance(0);
    image->setBitsIndex(0);
    image->setBitsDepth(0);
    image->setCompressed(compressed);
    image->setComponentOrder(kaImage::getPlatformSpecificOrder());
    image->setWidth(static_cast<int>(width));
    image->setHeight(static_cast<int>(height));
    // The converter recomputes the image's own size fields for the new format and dimensions.
    converter->estimateImageSize(image);
    unsigned char* header = static_cast<unsigned char*>(headerField->getWritableMemory(image));
    // The header is stored in host order, after any swap, and copied byte by byte into the field's
    // memory.
    for (int i = 0; i < 31; ++i) std::memcpy(header + 4 * i, &words[i], 4);
    // The image owns the new pixels (a borrowed block it held before stays with its owner).
    image->setLocalImage(pixels != nullptr);
    image->setData(pixels);
    return fail(true);
}

} // namespace Gfx
} // namespace Vesk
