// The RGBA 8888 converter: the hub of the converter framework. Pixels are bytes R, G, B, A in the
// default order (a little-endian word with red in bits 0-7).
#include <kaGfx/kaImageConverters.h>

#include "common/kaImageConverterRows.h"
#include "common/kaPixelRows.h"

#include <kaGfx/kaImage.h>

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

using namespace kaImageConverterRows;

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_8888_32)

void kaImageConverterRgba_8888_32::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, &Rgba_8888_32_To_Rgba_Dxt1);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, &Rgba_8888_32_To_Rgba_Dxt3);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, &Rgba_8888_32_To_Rgba_Dxt5);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, &Rgba_8888_32_To_Rgba_4444_16);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, &Rgba_8888_32_To_Rgba_5551_16);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGB_888_24, &Rgba_8888_32_To_Rgb_888_24);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_128F, &Rgba_8888_32_To_Rgba_128f);
    // A_8 and L_8 share the same row store.
    setFunction(KA_GFX_TEXTURE_FORMAT_A_8, &Rgba_8888_32_To_L_8);
    setFunction(KA_GFX_TEXTURE_FORMAT_L_8, &Rgba_8888_32_To_L_8);
    setFunction(KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, &Rgba_8888_32_To_TileRgba_5553_16);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsPS3);
    // The GameCube order uses the PS3 swap, which is the Xenon byte rotation.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, &swapComponentsPS3);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PSX2, &swapComponentsPsx2);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_8888_32::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
}

void kaImageConverterRgba_8888_32::estimateImageSize(kaImage* image) const
{
    // Four bytes per pixel, so a row is 4 * width bytes.
    estimateLinear(image, 4, 4 * image->getWidth());
}

void kaImageConverterRgba_8888_32::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 8, 8, 8, 8, 0, 0);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_4444_16(const kaImage* source, kaImage* destination)
{
    // A >> 4, B >> 4, G >> 4, R >> 4 from the top; the low bits are dropped.
    forEachRun(source, destination, 4, 2, kaPixelRows::store4444);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_5551_16(const kaImage* source, kaImage* destination)
{
    // A >> 7, B >> 3, G >> 3, R >> 3 from the top; the low bits are dropped.
    forEachRun(source, destination, 4, 2, kaPixelRows::store5551);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgb_888_24(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, kaPixelRows::store888);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_128f(const kaImage* source, kaImage* destination)
{
    // Each of the 4 * width channel bytes becomes a float in [0, 1], so a destination pixel takes
    // 16 bytes: 128 gives about 0.50196. memcpy writes the float without needing the destination
    // to be aligned.
    forEachRow(source, destination, [](unsigned char* to, const unsigned char* from, int width) {
        for (int i = 0; i < 4 * width; ++i) {
            const float value = static_cast<float>(from[i] / 255.0);
            std::memcpy(to + 4 * i, &value, 4);
        }
    });
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_L_8(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, kaPixelRows::storeFirstByte);
}

void kaImageConverterRgba_8888_32::swapComponentsDx(kaImage* image)
{
    // Red (bits 0-7) and blue (bits 16-23) are exchanged while green and alpha stay: 0xAABBCCDD
    // becomes 0xAADDCCBB. The exchange is its own inverse, so the order is not checked.
    forEachWord32(image, [](uint32_t p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); });
}

void kaImageConverterRgba_8888_32::swapComponentsXenon(kaImage* image)
{
    // Alpha first going out of the default order, alpha last coming back.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        // Rotates left by 8, moving alpha from bits 24-31 to bits 0-7: 0x80FF0000 becomes
        // 0xFF000080. The reverse rotation below undoes it exactly.
        forEachWord32(image, [](uint32_t p) { return (p << 8) | (p >> 24); });
    } else {
        forEachWord32(image, [](uint32_t p) { return (p >> 8) | (p << 24); });
    }
}

void kaImageConverterRgba_8888_32::swapComponentsPS3(kaImage* image)
{
    swapComponentsXenon(image);
}

void kaImageConverterRgba_8888_32::swapComponentsPsx2(kaImage* image)
{
    unsigned char* p = image->getData();
    const int count = unitsInImage(image, 4);
    // Going out, alpha is halved with rounding up: 255 gives 128, 1 gives 1, 0 stays 0. The full
    // range lands in 0-128.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        for (int i = 0; i < count; ++i) {
            unsigned char& alpha = p[4 * i + 3];
            alpha = static_cast<unsigned char>((alpha >> 1) + (alpha & 1));
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        unsigned char& alpha = p[4 * i + 3];
        // 128 is opaque in the halved range and comes back as 255.
        if (alpha < 128) {
            // Doubling restores even values but not odd ones: 1 halves to 1 and comes back as 2,
            // and 127 becomes 254.
            alpha = static_cast<unsigned char>(alpha << 1);
        } else if (alpha == 128) {
            alpha = 255;
        } else {
            alpha = static_cast<unsigned char>((~alpha) << 1);
        }
    }
}

} // namespace Gfx
} // namespace Vesk
