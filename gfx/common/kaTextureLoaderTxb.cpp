// Texture bundles (TXB): the loader class that owns the format, the size computations and the writer.
#include <kaGfx/kaTextureLoaderTxb.h>

#include <kaGfx/kaClut.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

// Written into every bundle header, byte-swapped with the rest of the header for big-endian
// platforms.
unsigned int kaTextureLoaderTxb::_magicNumber = 0x54584220u;
unsigned int kaTextureLoaderTxb::_versionNumber = 0;

KA_GFX_REFLECT_CLASS(kaTextureLoaderTxb, KA_ABSTRACT)
{
    KA_GFX_PLATFORM_PROXY();
}

namespace {

// Gives reports a printable name even for an unnamed image.
const char* nameOf(const kaImage& image)
{
    const char* name = image.getName();
    return name ? name : "(null)";
}

// Byte order of the target platforms: true for the big-endian ones.
bool isBigEndianPlatform(KA_GFX_PLATFORM platform)
{
    switch (platform) {
    case KA_GFX_PLATFORM_GAMECUBE:
    case KA_GFX_PLATFORM_XENON:
    case KA_GFX_PLATFORM_PS3:
    case KA_GFX_PLATFORM_WII:
        return true;
    default:
        return false;
    }
}

// The bytes an image takes in a bundle (what calculateTxbSize counts for it).
size_t bundleBytesOf(const kaImage* image)
{
    // A missing image, or one with no positive size, takes no bytes.
    return image && image->getImageSize() > 0 ? static_cast<size_t>(image->getImageSize()) : 0;
}

} // namespace

// Gives the bytes of the bundle's palette block: the clut's stride times the entries the pixel
// format's index bits can address, capped at 65536. For example, 4 index bits and a 4-byte stride
// give 16 × 4 = 64. An image without a clut gives 0, and a clut with more entries than the format
// allows is reported while the block keeps the format's size.
unsigned int kaTextureLoaderTxb::calculateTxbClutSize(const kaImage& image)
{
    const kaClut* clut = image.getClut();
    if (!clut) return 0;
    unsigned int intensity, index, red, green, blue, alpha, depth;
    kaImage::estimateBitDepths(image.getPixelFormat(), intensity, index, red, green, blue, alpha, depth);
    const unsigned int entries = index < 16 ? 1u << index : 1u << 16;
    if (static_cast<unsigned int>(clut->getNumEntries()) > entries) {
        kaReportError("Incompatible palette found for image \"%s\"", nameOf(image));
    }
    return clut->getStride() > 0 ? static_cast<unsigned int>(clut->getStride()) * entries : 0;
}

unsigned int kaTextureLoaderTxb::calculateTxbSize(const kaImageList& images)
{
    // An empty list needs no header either.
    if (images.getCount() == 0) return 0;
    const kaImage* first = images.get(0);
    // Only the first image's palette is counted: a bundle carries one palette, which every image
    // shares.
    size_t size = kHeaderSize + (first ? calculateTxbClutSize(*first) : 0);
    for (int i = 0; i < images.getCount(); ++i) {
        const kaImage* image = images.get(i);
        if (!image) continue;
        const kaClut* firstClut = first ? first->getClut() : nullptr;
        const kaClut* clut = image->getClut();
        // True when exactly one of the two images has a palette.
        if ((firstClut == nullptr) != (clut == nullptr)) {
            kaReportError("Inconsistent kaImage formats.");
        } else if (firstClut && firstClut->getNumEntries() != clut->getNumEntries()) {
            kaReportError("Inconsistent palettes in the image list specified to be made into a single txb. Multiple "
                          "palettes is not supported by txb, so all images must be made to use the same format "
                          "palette.");
        }
        // Mismatches are reported, but each image's bytes still count.
        size += bundleBytesOf(image);
    }
    return static_cast<unsigned int>(size);
}

// Builds a whole bundle in one block from the pool: header, then the first image's palette, then
// each level converted to the platform's channel order. On any failure *block is null and size is
// 0; a null block only reports. On success the caller owns the block of size bytes.
void kaTextureLoaderTxb::allocateAndFillTxbBuffer(void** block, unsigned int& size, const kaImageList& images,
                                                  KA_GFX_TEXTURE_USAGE usage, KA_GFX_PLATFORM platform,
                                                  kaMemoryPool* pool)
{
    size = 0;
    if (!block) {
        kaReportError("A valid address must be specified to receive a pointer to the newly allocate txb buffer.");
        return;
    }
    *block = nullptr;
    // The platform must lie in [KA_GFX_PLATFORM_OGL, KA_GFX_PLATFORM_MAX).
    if (platform < KA_GFX_PLATFORM_OGL || platform >= KA_GFX_PLATFORM_MAX) {
        kaReportError("Invalid platform specified.");
        return;
    }
    const kaImage* first = images.getCount() > 0 ? images.get(0) : nullptr;
    if (!first) {
        kaReportError("A txb needs at least one image.");
        return;
    }
    // Run for its consistency reports; the block holds what is written (see the level limit below).
    calculateTxbSize(images);

    int count = images.getCount();
    // KA_GFX_PLATFORM_PSX2 with default usage keeps at most kPsx2LevelLimit images; the later ones
    // are left out of the block.
    if (platform == KA_GFX_PLATFORM_PSX2 && usage == KA_GFX_TEXTURE_USAGE_DEFAULT &&
        count > static_cast<int>(kPsx2LevelLimit)) {
        kaReportWarning("User specified %d mip levels, but PS2 supports a maximum of %d, so only the first %d will be "
                        "used.",
                        count, static_cast<int>(kPsx2LevelLimit), static_cast<int>(kPsx2LevelLimit));
        count = static_cast<int>(kPsx2LevelLimit);
    }

    const kaClut* firstClut = first->getClut();
    const size_t clutBytes = calculateTxbClutSize(*first);
    // Summed again over the kept images only, so trimmed levels take no room.
    size_t total = kHeaderSize + clutBytes;
    for (int i = 0; i < count; ++i) total += bundleBytesOf(images.get(i));
    // The size is handed back as an unsigned int, so a block of more than 0xFFFFFFFF bytes is
    // refused.
    if (total > 0xFFFFFFFFu) {
        kaReportError("The txb would take %llu bytes, more than a txb can hold.",
                      static_cast<unsigned long long>(total));
        return;
    }
    unsigned char* bytes = static_cast<unsigned char*>(kaMemory::kaMallocFromPoolTracked(
        total, pool, 16, "Gfx", "kaTextureLoaderTxb::allocateAndFillTxbBuffer", __FILE__, __LINE__, 0));
    if (!bytes) {
        kaReportError("No memory for a txb of %u bytes.", static_cast<unsigned int>(total));
        return;
    }
    // Zeroed so that any part not copied, such as a short palette or an image that failed to
    // convert, reads as zero.
    std::memset(bytes, 0, total);

    kaTxbHeader* header = reinterpret_cast<kaTxbHeader*>(bytes);
    header->magic = _magicNumber;
    header->version = _versionNumber;
    header->format = first->getPixelFormat();
    header->clutFormat = firstClut ? firstClut->getPixelFormat() : KA_GFX_TEXTURE_FORMAT_INVALID;
    header->usage = usage;
    // Width and height keep their low 16 bits, and the image count its low 8.
    header->width = static_cast<unsigned short>(first->getWidth());
    header->height = static_cast<unsigned short>(first->getHeight());
    header->count = static_cast<unsigned char>(count);
    // The count is a single byte and needs no swap.
    if (isBigEndianPlatform(platform)) {
        kaUnsignedIntMetaField::getMetaField()->endianSwapMemory(&header->magic, 1);
        kaUnsignedIntMetaField::getMetaField()->endianSwapMemory(&header->version, 1);
        kaEnumMetaField::getMetaField()->endianSwapMemory(&header->format, 1);
        kaEnumMetaField::getMetaField()->endianSwapMemory(&header->clutFormat, 1);
        kaEnumMetaField::getMetaField()->endianSwapMemory(&header->usage, 1);
        kaUnsignedShortMetaField::getMetaField()->endianSwapMemory(&header->width, 1);
        kaUnsignedShortMetaField::getMetaField()->endianSwapMemory(&header->height, 1);
    }

    // Data follows the header; the palette block comes first when there is one.
    unsigned char* out = header->getData();
    if (firstClut && clutBytes > 0) {
        // A palette longer than the format's index range is cut to the block (reported above).
        size_t copied = firstClut->getSize() > 0 ? static_cast<size_t>(firstClut->getSize()) : 0;
        if (copied > clutBytes) copied = clutBytes;
        if (firstClut->getData() && copied > 0) std::memcpy(out, firstClut->getData(), copied);
        // The palette block always takes clutBytes, however much was copied.
        out += clutBytes;
    }

    const KA_GFX_IMAGE_ORDER order = kaImage::getImageOrder(platform);
    for (int i = 0; i < count; ++i) {
        const kaImage* image = images.get(i);
        const size_t room = bundleBytesOf(image);
        // A null entry took no room in total, so skipping it leaves out where it is.
        if (!image) continue;
        if (image->getPixelFormat() != first->getPixelFormat()) kaReportError("Inconsistent image formats detected.");
        const kaClut* clut = image->getClut();
        if (firstClut && clut) {
            if (clut->getPixelFormat() != firstClut->getPixelFormat()) {
                kaReportError("Inconsistent clut formats detected.");
            }
            if (clut->getSize() != firstClut->getSize()) kaReportError("Inconsistent clut sizes detected.");
        }
        // The converted copy lives in the temporary pool and goes when this pass of the loop ends.
        kaSmartPointer<kaImage> converted;
        converted.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx",
                                                            "kaTextureLoaderTxb::allocateAndFillTxbBuffer", __FILE__,
                                                            __LINE__, 0));
        // The pixel format stays the same; only the channel order changes to the one the platform
        // wants.
        if (converted && converted->convert2(image->getPixelFormat(), order, image) && converted->getData()) {
            size_t copied = converted->getImageSize() > 0 ? static_cast<size_t>(converted->getImageSize()) : 0;
            // Never copies beyond the room the image was given in total.
            if (copied > room) copied = room;
            std::memcpy(out, converted->getData(), copied);
        } else if (room > 0) {
            kaReportError("Image %d of the txb could not be put in the platform's channel order.", i);
        }
        // Advances by the image's full room even when conversion failed, so later images stay at
        // their computed offsets.
        out += room;
    }
    *block = bytes;
    size = static_cast<unsigned int>(total);
}

} // namespace Gfx
} // namespace Vesk
