#ifndef KAGFX_KAIMAGECONVERTERS_H
#define KAGFX_KAIMAGECONVERTERS_H

// The converters, one class per source format (see kaImageConverter.h).
// Each fills its conversion and swap tables in userInstantiate; its conversion and swap functions are
// static members, so that other converters and the tests can reach them.

#include <kaGfx/kaImageConverter.h>

// Declares a converter class bound to one format. The body (after the macro) lists the class's
// static conversion and swap functions.
// clang-format off
#define KA_GFX_DECLARE_IMAGE_CONVERTER(T) \
    class DRAVIK_API T : public kaImageConverter { \
        KA_DECLARE_CLASS(T, kaImageConverter) \
    public: \
        void userInstantiate(bool full) override; \
        KA_GFX_TEXTURE_FORMAT getTextureFormat() const override; \
        void estimateImageSize(kaImage* image) const override; \
        void estimateBitDepths(kaImage* image) const override;

// The registration of a converter class (in its source file, inside the namespace).
#define KA_GFX_REFLECT_IMAGE_CONVERTER(T) KA_GFX_REFLECT_CLASS(T, KA_CONCRETE) {}
// clang-format on

namespace Vesk {
namespace Gfx {

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgba_8888_32)
static void Rgba_8888_32_To_Rgba_4444_16(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_Rgba_5551_16(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_Rgb_888_24(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_Rgba_128f(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_L_8(const kaImage* source, kaImage* destination);
// Block compression through the texture-compression kit. Sides that are not multiples of 4 are first
// scaled up to powers of two (at least 4); the destination then takes the scaled sides.
static void Rgba_8888_32_To_Rgba_Dxt1(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_Rgba_Dxt3(const kaImage* source, kaImage* destination);
static void Rgba_8888_32_To_Rgba_Dxt5(const kaImage* source, kaImage* destination);
// GameCube RGB5A3 words, in 4 x 4 tiles.
static void Rgba_8888_32_To_TileRgba_5553_16(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
static void swapComponentsXenon(kaImage* image);
static void swapComponentsPS3(kaImage* image);
static void swapComponentsPsx2(kaImage* image);
};

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterLa_88_16)
static void La_88_16_To_La_44_8(const kaImage* source, kaImage* destination);
};

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterLa_44_8)
static void La_44_8_To_La_88_16(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterL_8)
static void L_8_To_La_88_16(const kaImage* source, kaImage* destination);
static void L_8_To_A_8(const kaImage* source, kaImage* destination);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterA_8)
static void A_8_To_La_88_16(const kaImage* source, kaImage* destination);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgb_888_24)
static void Rgb_888_24_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void Rgb_888_24_To_Rgb_565_16(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
static void swapComponentsXenon(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgba_5551_16)
static void Rgba_5551_16_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
static void swapComponentsXenon(kaImage* image);
static void swapComponentsOgl(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgba_4444_16)
static void Rgba_4444_16_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
static void swapComponentsXenon(kaImage* image);
static void swapComponentsOgl(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgb_565_16)
static void Rgb_565_16_To_Rgb_888_24(const kaImage* source, kaImage* destination);
static void swapComponentsDx(kaImage* image);
static void swapComponentsXenon(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgba_128f)
static void Rgba_128f_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void swapComponentsXenon(kaImage* image);
}
;

// --- palette-index formats (palettes of RGBA_8888_32 entries in the default order) ---

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterX_8)
bool hasClut() const override
{
    return true;
}
static void X_8_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void X_8_To_L_8(const kaImage* source, kaImage* destination);
static void X_8_To_TileX_8(const kaImage* source, kaImage* destination);
static void X_8_To_TileRgba_8888_32(const kaImage* source, kaImage* destination);
static void X_8_To_X_4(const kaImage* source, kaImage* destination);
// PSX2 order: halves the palette's alpha going out of the default order, doubles it coming back.
static void swapComponentsPsx2(kaImage* image);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterX_4)
bool hasClut() const override
{
    return true;
}
static void X_4_To_Rgba_8888_32(const kaImage* source, kaImage* destination);
static void X_4_To_TileX_4(const kaImage* source, kaImage* destination);
static void X_4_To_TileRgba_8888_32(const kaImage* source, kaImage* destination);
static void X_4_To_X_8(const kaImage* source, kaImage* destination);
// GAMECUBE order: the two indices of every byte exchanged.
static void swapComponentsGAMECUBE(kaImage* image);
}
;

// --- block-compressed formats ---

// The block formats DXT1, DXT3 and DXT5 share one converter template (the blocks of 8 or 16 bytes, the
// colour block first or after the alpha block); each class stands for one format and names its conversion.
template <KA_GFX_TEXTURE_FORMAT format>
class kaImageConverterDxt : public kaImageConverter {
public:
    void userInstantiate(bool full) override;
    KA_GFX_TEXTURE_FORMAT getTextureFormat() const override { return format; }
    void estimateImageSize(kaImage* image) const override;
    void estimateBitDepths(kaImage* image) const override;
    // The blocks decompressed to RGBA_8888_32 through the texture-compression kit.
    static void decompressBlocks(const kaImage* source, kaImage* destination);
    // DX: red and blue exchanged inside every colour block (the block keeps its colour mode).
    static void swapComponentsDx(kaImage* image);
    // XENON and PS3: the DX swap, then every 16-bit word byte-swapped.
    static void swapComponentsXenon(kaImage* image);
};

extern template class DRAVIK_API kaImageConverterDxt<KA_GFX_TEXTURE_FORMAT_RGBA_DXT1>;
extern template class DRAVIK_API kaImageConverterDxt<KA_GFX_TEXTURE_FORMAT_RGBA_DXT3>;
extern template class DRAVIK_API kaImageConverterDxt<KA_GFX_TEXTURE_FORMAT_RGBA_DXT5>;

// Declares the converter class of a block format (see kaImageConverterDxt).
// clang-format off
#define KA_GFX_DECLARE_BLOCK_CONVERTER(T, format) \
    class DRAVIK_API T : public kaImageConverterDxt<format> { \
        KA_DECLARE_CLASS(T, kaImageConverter) \
    public:
// clang-format on

KA_GFX_DECLARE_BLOCK_CONVERTER(kaImageConverterRgba_Dxt1, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1)
static void Rgba_Dxt1_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompressBlocks(source, destination);
}
}
;

KA_GFX_DECLARE_BLOCK_CONVERTER(kaImageConverterRgba_Dxt3, KA_GFX_TEXTURE_FORMAT_RGBA_DXT3)
static void Rgba_Dxt3_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompressBlocks(source, destination);
}
}
;

KA_GFX_DECLARE_BLOCK_CONVERTER(kaImageConverterRgba_Dxt5, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5)
static void Rgba_Dxt5_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompressBlocks(source, destination);
}
}
;

// DXN converts nothing; it only has channel-order swaps.
KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterRgba_Dxn)
// XENON and PS3: every 16-bit word byte-swapped.
static void swapComponentsXenon(kaImage* image);
}
;

// --- tiled formats ---

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterTileX_8)
bool hasClut() const override
{
    return true;
}
static void TileX_8_To_X_8(const kaImage* source, kaImage* destination);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterTileX_4)
bool hasClut() const override
{
    return true;
}
static void TileX_4_To_X_4(const kaImage* source, kaImage* destination);
}
;

// The PlayStation 2 layouts expand to RGBA_8888_32: the swizzle undone, then the palette looked up.
KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterTileX_8_PSX2)
bool hasClut() const override
{
    return true;
}
static void TileX_8_To_rgba_32(const kaImage* source, kaImage* destination);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterTileX_4_PSX2)
bool hasClut() const override
{
    return true;
}
static void TileX_4_To_rgba_32(const kaImage* source, kaImage* destination);
}
;

KA_GFX_DECLARE_IMAGE_CONVERTER(kaImageConverterTileRgba_5553_16_GAMECUBE)
// GAMECUBE: out of the default order the red and blue fields of every RGB5A3 word exchanged, then its
// two bytes; back into it the bytes first, then the fields.
static void swapComponentsGAMECUBE(kaImage* image);
}
;

} // namespace Gfx
} // namespace Vesk

#endif
