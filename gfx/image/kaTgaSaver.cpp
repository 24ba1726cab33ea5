// kaTgaSaver: the TGA writer (uncompressed grey, true-colour and colour-mapped files).
#include <kaGfx/kaTgaLoader.h>

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageConverter.h>

#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// The image converter helper field is marked for construction with the saver.
KA_GFX_REFLECT_CLASS(kaTgaSaver, KA_CONCRETE)
{
    KA_FIELD(imageConverterHelper)->setConstruct(true);
    KA_DEPENDS_ON(kaImage);
}

namespace {

// Writes value as a little-endian 16-bit word, the byte order of the header's size fields; bits
// above 16 are dropped.
void putWord16(unsigned char* bytes, unsigned int value)
{
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Tracked temporary block, freed when the holder goes.
class TemporaryBlock {
public:
    // A size of zero leaves the block null without allocating, so callers test get() before use;
    // copying is deleted so the block is freed once.
    explicit TemporaryBlock(size_t size)
        : _block(size ? static_cast<unsigned char*>(
                            kaMemory::kaMallocAlignedFromPoolTracked(size, 128, kaMemoryPoolTemporary_function(), 16,
                                                                     "Gfx", "kaTgaSaver::save", __FILE__, __LINE__, 0))
                      : nullptr)
    {}
    ~TemporaryBlock()
    {
        if (_block) kaFreeTrackedInline(_block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    }
    unsigned char* get() const { return _block; }

private:
    TemporaryBlock(const TemporaryBlock&) = delete;
    TemporaryBlock& operator=(const TemporaryBlock&) = delete;
    unsigned char* _block;
};

} // namespace

bool kaTgaSaver::save(const kaStringRef& targetName, const kaStringRef& fileName, kaImage* image)
{
    kaFileContext* context = kaFileContext::getInstance();
    if (!context) {
        kaReportError("Cannot find the file context!");
        return false;
    }
    if (!image) {
        kaReportError("kaTgaSaver::save: no image");
        return false;
    }
    // From here on every return closes the descriptor first.
    kaFileDescriptor* descriptor = context->open(targetName, fileName, 1);
    if (!descriptor) {
        kaReportNotice("Could not create file descriptor!");
        return false;
    }

    // Type 2 (true colour) with 32-bit RGBA is the fallback for any pixel format not listed below.
    unsigned char imageType = 2;
    KA_GFX_TEXTURE_FORMAT written = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    switch (image->getPixelFormat()) {
    // Grey and alpha-only pixels are written as one-channel grey files (type 3).
    case KA_GFX_TEXTURE_FORMAT_L_8:
    case KA_GFX_TEXTURE_FORMAT_A_8:
        imageType = 3;
        written = image->getPixelFormat();
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        written = image->getPixelFormat();
        break;
    // Index formats become colour-mapped files (type 1); their clut is written as the map.
    case KA_GFX_TEXTURE_FORMAT_X_8:
    case KA_GFX_TEXTURE_FORMAT_X_4:
        imageType = 1;
        written = image->getPixelFormat();
        break;
    // Other 16-bit layouts are converted to 5551, the only 16-bit true-colour layout written.
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_3328_16:
        written = KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
        break;
    default:
        break;
    }

    bool result = false;
    kaSmartPointer<kaImage> copy;
    copy.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "kaTgaSaver::save",
                                                   __FILE__, __LINE__, 0));
    // The copy is converted to the chosen format in DX order; a failed conversion drops it so the
    // next check handles both failures alike.
    if (copy && !copy->convert2(written, KA_GFX_IMAGE_ORDER_DX, image)) {
        const char* name = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(written);
        kaReportNotice("Could not find conversion for format %s!", name ? name : "");
        copy = nullptr;
    }
    if (!copy) {
        kaReportNotice("Intermediate conversion failed!");
        context->close(descriptor);
        return false;
    }

    const int bits = copy->getTotalBitsPerPixel();
    const int width = copy->getWidth();
    const int height = copy->getHeight();
    const kaClut* clut = copy->getClut();
    // Only whole-byte depths are written, since rows are copied as width * bits / 8 bytes.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        kaReportNotice("Unsupported bits per pixel detected!");
    } else if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || !copy->getData()) {
        // The header holds 16-bit sizes; an image without pixels has nothing to write.
        kaReportNotice("kaTgaSaver::save: image of %d x %d pixels cannot be written", width, height);
    } else if (imageType == 1 &&
               (!clut || clut->getNumEntries() <= 0 || clut->getNumEntries() > 0xFFFF || clut->getStride() != 4)) {
        // A colour-mapped file needs a palette of 4-byte entries whose count fits the 16-bit map
        // length field.
        kaReportNotice("kaTgaSaver::save: colour-mapped image without an RGBA palette");
    } else {
        const int entries = clut ? clut->getNumEntries() : 0;
        unsigned char header[18];
        std::memset(header, 0, sizeof(header));
        header[2] = imageType;
        // Any clut on the copy is written as a map of 32-bit entries starting at index 0 (bytes 3
        // and 4 stay zero), for every image type.
        if (clut) {
            header[1] = 1;
            putWord16(header + 5, static_cast<unsigned int>(entries));
            header[7] = 32;
        }
        putWord16(header + 12, static_cast<unsigned int>(width));
        putWord16(header + 14, static_cast<unsigned int>(height));
        // Descriptor byte 17 stays zero, which means a bottom-left origin, matching the
        // bottom-first row order.
        header[16] = static_cast<unsigned char>(bits);

        // The palette's red, green, blue, alpha entries go to the file as blue, green, red, alpha,
        // the order of the map entries the reader decodes.
        const size_t paletteBytes = static_cast<size_t>(entries) * 4;
        TemporaryBlock palette(paletteBytes);
        for (int i = 0; palette.get() && i < entries; ++i) {
            const unsigned char* in = clut->getData() + static_cast<size_t>(i) * 4;
            unsigned char* out = palette.get() + static_cast<size_t>(i) * 4;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }

        // Rows bottom first, without the padding of the image's rows; in 16-bit pixels the alpha bit
        // is written inverted (0: opaque), as the reader takes it.
        const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bits / 8);
        const size_t dataBytes = rowBytes * static_cast<size_t>(height);
        TemporaryBlock data(dataBytes);
        // Proceeds only when the rows were allocated and the palette either was allocated or is
        // not needed.
        if (data.get() && (palette.get() || !paletteBytes)) {
            for (int y = 0; y < height; ++y) {
                unsigned char* out = data.get() + rowBytes * static_cast<size_t>(y);
                // The copy's rows are getBytesPerRow apart and may carry padding; only rowBytes of
                // each are copied, so the file rows are packed.
                std::memcpy(out, copy->getData() + static_cast<size_t>(copy->getBytesPerRow()) * y, rowBytes);
                if (bits == 16) {
                    // Odd bytes are the high bytes of the little-endian pixels; flipping bit 7 of
                    // each undoes the loader's inversion.
                    for (size_t x = 1; x < rowBytes; x += 2) out[x] ^= 0x80;
                }
            }
            context->setBuffer(descriptor, header, sizeof(header));
            // Each part is written at its file offset: the header at 0, the palette at 18, the
            // pixels at 18 + paletteBytes.
            if (!context->write(descriptor, sizeof(header), 0)) {
                kaReportNotice("Could not write header!");
            } else {
                bool ok = true;
                if (paletteBytes) {
                    context->setBuffer(descriptor, palette.get(), paletteBytes);
                    ok = context->write(descriptor, paletteBytes, sizeof(header));
                    if (!ok) kaReportNotice("Could not write clut component!");
                }
                if (ok) {
                    context->setBuffer(descriptor, data.get(), dataBytes);
                    ok = context->write(descriptor, dataBytes, static_cast<long long>(sizeof(header) + paletteBytes));
                    if (!ok) kaReportNotice("Could not write data component!");
                }
                result = ok;
            }
        } else {
            kaReportNotice("kaTgaSaver::save: no memory for the rows of the file");
        }
    }
    // The descriptor is closed on success and failure; result is true only when the header, any
    // palette and the pixels were all written.
    context->close(descriptor);
    return result;
}

} // namespace Gfx
} // namespace Vesk
