#ifndef KAGFX_KAIMAGECONVERTERS_H
#define KAGFX_KAIMAGECONVERTERS_H

// The converters of the uncompressed formats, one class per source format (see kaImageConverter.h).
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

} // namespace Gfx
} // namespace Vesk

#endif
