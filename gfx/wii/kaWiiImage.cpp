// kaWiiImage: the Wii's channel order and DXT block layout, and the palette-index conversions.
#include "wii/kaWiiImage.h"

#include <kaGfx/kaImageConverter.h>

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <cstring>
#include <utility>

namespace Vesk {
namespace Gfx {

// Object files hold this class as kaImage. The DDS header is not saved: endianSwapDXT rebuilds it
// when a read makes the image concrete.
KA_GFX_REFLECT_CLASS(kaWiiImage, KA_CONCRETE)
{
    KA_FIELD(ddsHeader)->setPersistent(false);
    KA_WRITE_PROXY(kaImage);
}

namespace {

// Built once at static initialisation. Entry b is b with its four 2-bit fields reversed, e.g. 0x1B
// (fields 3, 2, 1, 0 from the low end) becomes 0xE4 (fields 0, 1, 2, 3).
struct BlockSwapTable {
    uint8_t entries[256];
    BlockSwapTable() : entries()
    {
        for (unsigned int b = 0; b < 256; ++b) {
            entries[b] =
                static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0C) << 2) | ((b & 0x30) >> 2) | ((b & 0xC0) >> 6));
        }
    }
};

const BlockSwapTable kBlockSwap;

// Packs the four characters little-endian, first character in the low byte, as the DDS
// pixel-format code expects.
uint32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
        (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Toggles the image between the default order and the Wii's.
void swapWiiOrder(kaImage* image)
{
    // Without a converter helper the order stays as it is, and the order checks of makeConcrete
    // and makeAbstract report it.
    if (kaImageConverterHelper* helper = kaImage::getImageConverterHelper())
        helper->swapComponents(KA_GFX_IMAGE_ORDER_GAMECUBE, image);
}

} // namespace

kaWiiImage::kaWiiImage() : _ddsHeader(), _blocksKeptForWrite(false) {}

const uint8_t* kaWiiImage::getBlockSwapTable()
{
    return kBlockSwap.entries;
}

void kaWiiImage::endianSwapDXT()
{
    bool dxt1 = false;
    // Non-DXT formats return here with pixels, header and _compressed untouched.
    switch (_pfmt) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE:
        dxt1 = true;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        break;
    default:
        return;
    }
    _compressed = true;
    // Bytes of the block set: 8 per 4x4 block for DXT1, 16 otherwise. For example, a 64x32 DXT1
    // image gives 16 x 8 x 8 = 1024, and a side under 4 pixels gives 0, so nothing is swapped.
    const uint32_t linearSize = (_px / 4) * (_py / 4) * (dxt1 ? 8u : 16u);
    std::memset(&_ddsHeader, 0, sizeof _ddsHeader);
    _ddsHeader.words[0] = 124;
    _ddsHeader.words[1] = 0x81007;
    _ddsHeader.words[2] = _py;
    _ddsHeader.words[3] = _px;
    _ddsHeader.words[4] = linearSize;
    _ddsHeader.words[6] = 1;
    _ddsHeader.words[18] = 32;
    _ddsHeader.words[19] = 4;
    _ddsHeader.words[20] =
        dxt1 ? fourCC('D', 'X', 'T', '1') : fourCC('D', 'X', 'T', _pfmt == KA_GFX_TEXTURE_FORMAT_RGBA_DXT3 ? '3' : '5');
    // The units the sizes name, but never more than the pixel block holds.
    uint32_t units = linearSize / 8;
    // A null or empty pixel block holds no units, and the division drops a trailing partial unit.
    const uint32_t held = _pImage && _imageSize > 0 ? static_cast<uint32_t>(_imageSize) / 8 : 0;
    if (units > held) {
        kaReportError("DXT image (%ux%u) holds %d bytes, fewer than its blocks", _px, _py, _imageSize);
        units = held;
    }
    // Running this twice restores the bytes, since both byte swaps and the table reversal are
    // their own inverses.
    for (uint32_t unit = 0; unit < units; ++unit) {
        uint8_t* p = _pImage + static_cast<size_t>(unit) * 8;
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
        for (int i = 4; i < 8; ++i) p[i] = kBlockSwap.entries[p[i]];
    }
}

void kaWiiImage::makeConcrete(kaMetaObject* sourceType)
{
    kaObject::makeConcrete(sourceType);
    // The swaps work in place over the image's sizes: they must lie inside the block first.
    if (!pixelsFitBlock()) {
        kaReportError("image sizes (%d bytes, %d bytes a row) do not fit its pixel block: not put in the Wii order",
                      _imageSize, _bytesPerRow);
        kaObjectFileReader::refuseCurrentFile("an image whose sizes its pixel block cannot hold");
        return;
    }
    // After a write the blocks are still in the Wii layout (makeAbstract keeps it): only a read brings
    // blocks in the file's layout that need the step.
    if (_blocksKeptForWrite) _blocksKeptForWrite = false;
    else endianSwapDXT();
    if (_order != KA_GFX_IMAGE_ORDER_GAMECUBE) {
        // From another platform's order through the default one.
        if (_order != KA_GFX_IMAGE_ORDER_DEFAULT) {
            // Without a helper _order stays where it is, and the check below reports it.
            if (kaImageConverterHelper* helper = getImageConverterHelper()) helper->swapComponents(_order, this);
        }
        if (_order == KA_GFX_IMAGE_ORDER_DEFAULT) swapWiiOrder(this);
    }
    if (_order != KA_GFX_IMAGE_ORDER_GAMECUBE)
        kaReportError("_order (%u) not expected", static_cast<unsigned int>(_order));
}

void kaWiiImage::makeAbstract(kaMetaObject* targetType)
{
    kaObject::makeAbstract(targetType);
    // Set before anything else, so the makeConcrete after the write skips the block step even when
    // the order swap below is skipped.
    _blocksKeptForWrite = true;
    // An image whose sizes do not fit its block is not swapped, and the check below reports its
    // order.
    if (_order == KA_GFX_IMAGE_ORDER_GAMECUBE && pixelsFitBlock()) swapWiiOrder(this);
    if (_order != KA_GFX_IMAGE_ORDER_DEFAULT)
        kaReportError("_order (%u) not expected", static_cast<unsigned int>(_order));
}

bool kaWiiImage::platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source)
{
    // False hands the conversion to the generic path.
    if (format != KA_GFX_TEXTURE_FORMAT_X_8 || !source) return false;
    const KA_GFX_TEXTURE_FORMAT from = source->getPixelFormat();
    if (from != KA_GFX_TEXTURE_FORMAT_L_8 && from != KA_GFX_TEXTURE_FORMAT_A_8 && from != KA_GFX_TEXTURE_FORMAT_LA_44_8)
        return false;
    // An image holding its own pixels converts in place; otherwise the source is copied in first,
    // and a failed copy returns false.
    if (!(source == this && _localImage)) {
        if (!copy(source, true)) return false;
    }
    // Pixel bytes are not touched: each byte serves as a palette index as it stands.
    setPixelFormat(KA_GFX_TEXTURE_FORMAT_X_8);
    _bitsIdx = 8;
    if (from != KA_GFX_TEXTURE_FORMAT_A_8) _bitsInt = 0;
    if (from != KA_GFX_TEXTURE_FORMAT_L_8) _bitsAlpha = 0;
    if (from == KA_GFX_TEXTURE_FORMAT_LA_44_8) _pz = 1;
    return true;
}

} // namespace Gfx
} // namespace Vesk
