// The converters of the luminance, alpha, RGB, 16-bit and float formats. Layouts in the default order
// (16-bit words little-endian, fields from the most significant bit):
//   LA_88_16 luminance byte, alpha byte       LA_44_8 alpha nibble, luminance nibble
//   RGBA_5551_16 A, B5, G5, R5                 RGBA_4444_16 A4, B4, G4, R4
//   RGB_565_16 B5, G6, R5                      RGB_888_24 bytes R, G, B
//   RGBA_128F four floats R, G, B, A
#include <kaGfx/kaImageConverters.h>

#include "common/kaImageConverterRows.h"
#include "common/kaPixelRows.h"

#include <kaGfx/kaGfxMath.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

using namespace kaImageConverterRows;

namespace rows = kaPixelRows;

// --- LA_88_16 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterLa_88_16)

void kaImageConverterLa_88_16::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    // LA_44_8 is the only target, and no swap function is registered.
    setFunction(KA_GFX_TEXTURE_FORMAT_LA_44_8, &La_88_16_To_La_44_8);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterLa_88_16::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_LA_88_16;
}

void kaImageConverterLa_88_16::estimateImageSize(kaImage* image) const
{
    // The second argument is the width times the bytes per pixel: 2 here, so 10 pixels give 20.
    estimateLinear(image, 2, 2 * image->getWidth());
}

void kaImageConverterLa_88_16::estimateBitDepths(kaImage* image) const
{
    // The fourth position is alpha and the fifth luminance, as the A_8 and L_8 converters show
    // with their single 8.
    setBitDepths(image, 0, 0, 0, 8, 8, 0);
}

void kaImageConverterLa_88_16::La_88_16_To_La_44_8(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, rows::la88ToLa44);
}

// --- LA_44_8 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterLa_44_8)

void kaImageConverterLa_44_8::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_LA_88_16, &La_44_8_To_La_88_16);
    // Only the DX order is registered for this format.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterLa_44_8::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_LA_44_8;
}

void kaImageConverterLa_44_8::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 2, image->getWidth());
}

void kaImageConverterLa_44_8::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 4, 4, 0);
}

void kaImageConverterLa_44_8::La_44_8_To_La_88_16(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, rows::la44ToLa88);
}

void kaImageConverterLa_44_8::swapComponentsDx(kaImage* image)
{
    unsigned char* p = image->getData();
    const int count = unitsInImage(image, 1);
    // Exchanges the two nibbles of each byte, so 0xA3 becomes 0x3A. The byte count comes from
    // unitsInImage and not from rows, and a second pass restores the input.
    for (int i = 0; i < count; ++i) p[i] = static_cast<unsigned char>((p[i] << 4) | (p[i] >> 4));
}

// --- L_8 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterL_8)

void kaImageConverterL_8::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_LA_88_16, &L_8_To_La_88_16);
    setFunction(KA_GFX_TEXTURE_FORMAT_A_8, &L_8_To_A_8);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterL_8::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_L_8;
}

void kaImageConverterL_8::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 1, image->getWidth());
}

void kaImageConverterL_8::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 8, 0);
}

void kaImageConverterL_8::L_8_To_La_88_16(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, rows::l8ToLa88);
}

void kaImageConverterL_8::L_8_To_A_8(const kaImage* source, kaImage* destination)
{
    // A negative height is reported and nothing is copied.
    if (source->getHeight() < 0) {
        kaReportError("height %d is < 0", source->getHeight());
        return;
    }
    // Row by row: padded rows are not one contiguous run of pixels.
    forEachRow(source, destination, [](unsigned char* to, const unsigned char* from, int width) {
        // Each luminance byte is copied unchanged as an alpha byte, width bytes per row.
        std::memcpy(to, from, static_cast<size_t>(width));
    });
}

// --- A_8 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterA_8)

void kaImageConverterA_8::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_LA_88_16, &A_8_To_La_88_16);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterA_8::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_A_8;
}

void kaImageConverterA_8::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 1, image->getWidth());
}

void kaImageConverterA_8::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 8, 0, 0);
}

void kaImageConverterA_8::A_8_To_La_88_16(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, rows::a8ToLa88);
}

// --- RGB_888_24 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgb_888_24)

void kaImageConverterRgb_888_24::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgb_888_24_To_Rgba_8888_32);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGB_565_16, &Rgb_888_24_To_Rgb_565_16);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgb_888_24::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
}

void kaImageConverterRgb_888_24::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 3, 3 * image->getWidth());
}

void kaImageConverterRgb_888_24::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 8, 8, 8, 0, 0, 0);
}

void kaImageConverterRgb_888_24::Rgb_888_24_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination,
               [](unsigned char* to, const unsigned char* from, int width) { rows::load888(to, from, width); });
}

void kaImageConverterRgb_888_24::Rgb_888_24_To_Rgb_565_16(const kaImage* source, kaImage* destination)
{
    // Each field scaled down, trunc(c * 31 / 255) and trunc(c * 63 / 255).
    forEachRow(source, destination, [](unsigned char* to, const unsigned char* from, int width) {
        // Each row is widened into the hub row by load888 and then packed by store565. Red 128
        // gives trunc(128 * 31 / 255) = 15, green 128 gives trunc(128 * 63 / 255) = 31, and 255
        // gives 31 and 63.
        rows::throughHub(
            to, 16, from, 24, width,
            [](unsigned char* hub, const unsigned char* in, int n) { rows::load888(hub, in, n); },
            [](unsigned char* out, const unsigned char* hub, int n) {
                rows::store565(out, hub, n, kaPixelRuns::kTo565Scaled);
            });
    });
}

// The 24-bit swaps walk the rows: a row of 3-byte pixels may end in padding.
void kaImageConverterRgb_888_24::swapComponentsDx(kaImage* image)
{
    // Exchanges bytes 0 and 2 of every pixel, so R, G, B = 10, 20, 30 becomes 30, 20, 10. The
    // exchange is its own inverse, so one function serves both directions.
    forEachRowInPlace(image, [](unsigned char* row, int width) {
        for (int x = 0; x < width; ++x) {
            const unsigned char t = row[3 * x];
            row[3 * x] = row[3 * x + 2];
            row[3 * x + 2] = t;
        }
    });
}

void kaImageConverterRgb_888_24::swapComponentsXenon(kaImage* image)
{
    // Exchanges bytes 1 and 2, so R, G, B becomes R, B, G; this too undoes itself.
    forEachRowInPlace(image, [](unsigned char* row, int width) {
        for (int x = 0; x < width; ++x) {
            const unsigned char t = row[3 * x + 1];
            row[3 * x + 1] = row[3 * x + 2];
            row[3 * x + 2] = t;
        }
    });
}

// --- RGBA_5551_16 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_5551_16)

void kaImageConverterRgba_5551_16::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_5551_16_To_Rgba_8888_32);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_OGL, &swapComponentsOgl);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_5551_16::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
}

void kaImageConverterRgba_5551_16::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 4, 2 * image->getWidth());
}

void kaImageConverterRgba_5551_16::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 5, 5, 5, 1, 0, 0);
}

void kaImageConverterRgba_5551_16::Rgba_5551_16_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    // Each 5-bit field scaled to trunc(c / 31 * 255); alpha 255 when bit 15 is set, else 0.
    forEachRun(source, destination, 2, 4, [](unsigned char* to, const unsigned char* from, int count) {
        // A field of 16 gives trunc(16 / 31 * 255) = 131, and 31 gives 255.
        rows::load5551(to, from, count, kaPixelRuns::kFrom5551Scaled);
    });
}

namespace {

uint16_t swap5551Dx(uint16_t v)
{
    // The mask 0x83E0 keeps the alpha bit and the field at bits 5-9, and the fields at bits 10-14
    // and 0-4 are exchanged: 0x7C00 becomes 0x001F. Applied twice it returns the input.
    return static_cast<uint16_t>((v & 0x83E0) | ((v >> 10) & 0x1F) | ((v & 0x1F) << 10));
}

} // namespace

void kaImageConverterRgba_5551_16::swapComponentsDx(kaImage* image)
{
    forEachWord16(image, swap5551Dx);
}

void kaImageConverterRgba_5551_16::swapComponentsXenon(kaImage* image)
{
    // The channel exchange, then the byte exchange; coming back the two run the other way round.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        forEachWord16(image, [](uint16_t v) { return swap16(swap5551Dx(v)); });
    } else {
        forEachWord16(image, [](uint16_t v) { return swap5551Dx(swap16(v)); });
    }
}

void kaImageConverterRgba_5551_16::swapComponentsOgl(kaImage* image)
{
    // Leaving the default order, the field at bits 0-4 moves to bits 11-15, bits 5-9 to 6-10, bits
    // 10-14 to 1-5, and the alpha bit 15 to bit 0, so 0x8000 becomes 0x0001. The other branch
    // moves each field back.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        forEachWord16(image, [](uint16_t v) {
            return static_cast<uint16_t>(((v & 0x001F) << 11) | ((v & 0x03E0) << 1) | ((v >> 9) & 0x003E) | (v >> 15));
        });
    } else {
        forEachWord16(image, [](uint16_t v) {
            return static_cast<uint16_t>(((v >> 11) & 0x001F) | ((v >> 1) & 0x03E0) | ((v & 0x003E) << 9) |
                                         ((v & 1) << 15));
        });
    }
}

// --- RGBA_4444_16 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_4444_16)

void kaImageConverterRgba_4444_16::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_4444_16_To_Rgba_8888_32);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_OGL, &swapComponentsOgl);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_4444_16::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_4444_16;
}

void kaImageConverterRgba_4444_16::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 4, 2 * image->getWidth());
}

void kaImageConverterRgba_4444_16::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 4, 4, 4, 4, 0, 0);
}

void kaImageConverterRgba_4444_16::Rgba_4444_16_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    // Each nibble replicated into its byte (times 17).
    forEachRun(source, destination, 2, 4, rows::load4444);
}

namespace {

uint16_t swap4444Dx(uint16_t v)
{
    // The mask 0xF0F0 keeps the nibbles at bits 4-7 and 12-15, and the nibbles at bits 0-3 and
    // 8-11 are exchanged: 0x0F00 becomes 0x000F.
    return static_cast<uint16_t>((v & 0xF0F0) | ((v >> 8) & 0x000F) | ((v & 0x000F) << 8));
}

} // namespace

void kaImageConverterRgba_4444_16::swapComponentsDx(kaImage* image)
{
    forEachWord16(image, swap4444Dx);
}

void kaImageConverterRgba_4444_16::swapComponentsXenon(kaImage* image)
{
    // The channel exchange, then the byte exchange; coming back the two run the other way round.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        forEachWord16(image, [](uint16_t v) { return swap16(swap4444Dx(v)); });
    } else {
        forEachWord16(image, [](uint16_t v) { return swap4444Dx(swap16(v)); });
    }
}

void kaImageConverterRgba_4444_16::swapComponentsOgl(kaImage* image)
{
    forEachWord16(image, [](uint16_t v) {
        // Reverses the order of the four nibbles, so 0x1234 becomes 0x4321. The reversal undoes
        // itself, so unlike the 5551 swap it needs no direction check.
        return static_cast<uint16_t>(((v & 0x000F) << 12) | ((v & 0x00F0) << 4) | ((v >> 4) & 0x00F0) | (v >> 12));
    });
}

// --- RGB_565_16 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgb_565_16)

void kaImageConverterRgb_565_16::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGB_888_24, &Rgb_565_16_To_Rgb_888_24);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &swapComponentsDx);
    // The DX and OpenGL orders share one swap, and GameCube shares the Xenon one.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_OGL, &swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgb_565_16::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGB_565_16;
}

void kaImageConverterRgb_565_16::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 3, 2 * image->getWidth());
}

void kaImageConverterRgb_565_16::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 5, 6, 5, 0, 0, 0);
}

void kaImageConverterRgb_565_16::Rgb_565_16_To_Rgb_888_24(const kaImage* source, kaImage* destination)
{
    // Each field scaled, trunc(c / 31 * 255) and trunc(c / 63 * 255).
    forEachRow(source, destination, [](unsigned char* to, const unsigned char* from, int width) {
        // Each row is expanded into the hub by load565 and then written out by store888. A 5-bit
        // 15 gives trunc(15 / 31 * 255) = 123, a 6-bit 32 gives trunc(32 / 63 * 255) = 129, and 31
        // or 63 give 255.
        rows::throughHub(
            to, 24, from, 16, width,
            [](unsigned char* hub, const unsigned char* in, int n) {
                rows::load565(hub, in, n, kaPixelRuns::kFrom565Scaled);
            },
            rows::store888);
    });
}

namespace {

uint16_t swap565Dx(uint16_t v)
{
    // Exchanges the 5-bit fields at bits 11-15 and 0-4 and keeps the 6-bit field, so 0xF800
    // becomes 0x001F; it undoes itself.
    return static_cast<uint16_t>(((v & 0x1F) << 11) | (v & 0x07E0) | (v >> 11));
}

} // namespace

void kaImageConverterRgb_565_16::swapComponentsDx(kaImage* image)
{
    forEachWord16(image, swap565Dx);
}

void kaImageConverterRgb_565_16::swapComponentsXenon(kaImage* image)
{
    // The channel exchange, then the byte exchange; coming back the two run the other way round.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        forEachWord16(image, [](uint16_t v) { return swap16(swap565Dx(v)); });
    } else {
        forEachWord16(image, [](uint16_t v) { return swap565Dx(swap16(v)); });
    }
}

// --- RGBA_128F ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_128f)

void kaImageConverterRgba_128f::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_128f_To_Rgba_8888_32);
    // Only the Xenon and PS3 orders are registered, and both get a byte reversal.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_128f::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_128F;
}

void kaImageConverterRgba_128f::estimateImageSize(kaImage* image) const
{
    // Four 32-bit floats make 16 bytes per pixel.
    estimateLinear(image, 4, 16 * image->getWidth());
}

void kaImageConverterRgba_128f::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 32, 32, 32, 32, 0, 0);
}

void kaImageConverterRgba_128f::Rgba_128f_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    forEachRow(source, destination, [](unsigned char* to, const unsigned char* from, int width) {
        // A row holds 4 * width floats. memcpy reads each one without depending on how `from` is
        // aligned.
        for (int i = 0; i < 4 * width; ++i) {
            float value;
            std::memcpy(&value, from + 4 * i, 4);
            // A value that is not a number counts as 0.
            value = value == value ? clampFloat(value, 0.0f, 1.0f) : 0.0f;
            // The cast truncates, so 0.5 gives 127.5, stored as 127, and 1.0 gives 255.
            to[i] = static_cast<unsigned char>(value * 255.0f);
        }
    });
}

void kaImageConverterRgba_128f::swapComponentsXenon(kaImage* image)
{
    // Reverses the bytes of every 32-bit word, so 0x11223344 becomes 0x44332211. This reversal
    // undoes itself, so no direction check is needed.
    forEachWord32(
        image, [](uint32_t v) { return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24); });
}

} // namespace Gfx
} // namespace Vesk
