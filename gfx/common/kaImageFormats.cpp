// The pixel-format and channel-order catalogues of kaImage.
#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

#include <climits>

namespace Vesk {
namespace Gfx {

namespace {

// Bits combined in FormatInfo::flags. Each static predicate below tests exactly one of them. A
// format missing from the table has no flags, so every predicate is false for it.
enum FormatFlag {
    FLAG_INDEXED = 1,
    FLAG_PACKED = 2,
    FLAG_SUB_BYTE = 4,
    FLAG_GRAY = 8,
    FLAG_ALPHA = 16,
    FLAG_RGB = 32,
    FLAG_UNINTERPRETED = 64
};

// How a format's pitch and size follow from its width and height.
enum PitchRule {
    PITCH_LINEAR, // pitch = bytes * w, rounded up to a multiple of 4; size = h * pitch
    PITCH_NIBBLE, // pitch = (w + 1) / 2, rounded up to a multiple of 4
    PITCH_TILE    // size = bytes * tw * th, pitch = tilePitch * tw (not rounded)
};

// One row of the format catalogue. bits* are the per-channel bit depths reported by
// estimateBitDepths. components is the channel count returned through estimateImageSize. rule is a
// PitchRule, stored in a byte to keep rows small.
struct FormatInfo {
    KA_GFX_TEXTURE_FORMAT format;
    unsigned char components;
    // Holds a PitchRule value; PITCH_NIBBLE rows leave bytes at 0 because their pitch does not use
    // it.
    unsigned char rule;
    unsigned char bytes;     // bytes per pixel (linear) or per tile (tile)
    // Tiles are always 4 pixels wide in estimateImageSize; only their height varies per format.
    unsigned char tileRows;  // tile formats: 4 or 8 pixel rows per tile
    unsigned char tilePitch; // tile formats: pitch bytes per tile column
    unsigned char bitsIntensity, bitsIndex, bitsRed, bitsGreen, bitsBlue, bitsAlpha, bitsDepth;
    unsigned char flags;
};

#define F(name) KA_GFX_TEXTURE_FORMAT_##name
// The one-letter aliases are the flags column of the table below; rows OR them together.
const int P = FLAG_PACKED, X = FLAG_INDEXED, S = FLAG_SUB_BYTE, G = FLAG_GRAY, A = FLAG_ALPHA, C = FLAG_RGB,
          U = FLAG_UNINTERPRETED;

// clang-format off
const FormatInfo gFormats[] = {
    // format                          comp rule          B   rows pitch  I  X   R   G   B   A   D  flags
    {F(L_8),                           1, PITCH_LINEAR,  1,  0, 0,      8, 0,  0,  0,  0,  0,  0, G},
    {F(A_8),                           1, PITCH_LINEAR,  1,  0, 0,      0, 0,  0,  0,  0,  8,  0, A},
    {F(LA_44_8),                       2, PITCH_LINEAR,  1,  0, 0,      4, 0,  0,  0,  0,  4,  0, P | G | A},
    {F(LA_88_16),                      2, PITCH_LINEAR,  2,  0, 0,      8, 0,  0,  0,  0,  8,  0, G | A},
    {F(RGB_332_8),                     3, PITCH_LINEAR,  1,  0, 0,      0, 0,  3,  3,  2,  0,  0, P | C},
    {F(RGB_888_24),                    3, PITCH_LINEAR,  3,  0, 0,      0, 0,  8,  8,  8,  0,  0, C},
    {F(RGBA_2222_8),                   4, PITCH_LINEAR,  1,  0, 0,      0, 0,  2,  2,  2,  2,  0, P | A | C},
    {F(RGBA_8888_32),                  4, PITCH_LINEAR,  4,  0, 0,      0, 0,  8,  8,  8,  8,  0, A | C},
    {F(RGBA_5551_16),                  4, PITCH_LINEAR,  2,  0, 0,      0, 0,  5,  5,  5,  1,  0, P | A | C},
    {F(RGBA_4444_16),                  4, PITCH_LINEAR,  2,  0, 0,      0, 0,  4,  4,  4,  4,  0, P | A | C},
    {F(RGB_565_16),                    3, PITCH_LINEAR,  2,  0, 0,      0, 0,  5,  6,  5,  0,  0, P | C},
    {F(RGBA_3328_16),                  4, PITCH_LINEAR,  2,  0, 0,      0, 0,  3,  3,  2,  8,  0, P | A | C},
    {F(RGBA_5553_16),                  4, PITCH_TILE,   32,  4, 8,      0, 0,  4,  4,  4,  4,  0, P | A | C},
    {F(RGB_DXT1),                      4, PITCH_TILE,    8,  4, 8,      0, 0,  1,  1,  1,  1,  0, P | U},
    {F(RGBA_DXT1),                     4, PITCH_TILE,    8,  4, 8,      0, 0,  1,  1,  1,  1,  0, P | U},
    {F(RGBA_DXT3),                     4, PITCH_TILE,   16,  4, 16,     0, 0,  2,  2,  2,  2,  0, P | U},
    {F(RGBA_DXT5),                     4, PITCH_TILE,   16,  4, 16,     0, 0,  2,  2,  2,  2,  0, P | U},
    {F(Z_8),                           1, PITCH_LINEAR,  1,  0, 0,      0, 0,  0,  0,  0,  0,  8, 0},
    {F(Z_16),                          2, PITCH_LINEAR,  2,  0, 0,      0, 0,  0,  0,  0,  0, 16, 0},
    {F(Z_24),                          3, PITCH_LINEAR,  3,  0, 0,      0, 0,  0,  0,  0,  0, 24, 0},
    {F(Z_32),                          4, PITCH_LINEAR,  4,  0, 0,      0, 0,  0,  0,  0,  0, 32, 0},
    {F(TILED_RGBA_5553_16_GAMECUBE),   4, PITCH_TILE,   32,  4, 8,      0, 0,  4,  4,  4,  4,  0, P | A | C},
    {F(TILED_RGB_565_16_GAMECUBE),     3, PITCH_TILE,   32,  4, 8,      0, 0,  5,  6,  5,  0,  0, P | C},
    {F(TILED_L_8_GAMECUBE),            1, PITCH_TILE,   32,  8, 4,      8, 0,  0,  0,  0,  0,  0, 0},
    {F(TILED_LA_88_16_GAMECUBE),       2, PITCH_TILE,   32,  4, 8,      8, 0,  0,  0,  0,  8,  0, A},
    {F(TILED_LA_44_8_GAMECUBE),        2, PITCH_TILE,   32,  8, 4,      4, 0,  0,  0,  0,  4,  0, P | A},
    {F(TILED_Z_8_GAMECUBE),            1, PITCH_TILE,   32,  8, 4,      0, 0,  0,  0,  0,  0,  8, 0},
    {F(TILED_Z_16_GAMECUBE),           1, PITCH_TILE,   32,  4, 8,      0, 0,  0,  0,  0,  0, 16, 0},
    {F(TILED_Z_32_GAMECUBE),           1, PITCH_TILE,   64,  4, 16,     0, 0,  0,  0,  0,  0, 32, 0},
    {F(V8U8_DX),                       2, PITCH_LINEAR,  2,  0, 0,      0, 0,  8,  8,  0,  0,  0, 0},
    {F(V16U16_DX),                     2, PITCH_LINEAR,  4,  0, 0,      0, 0, 16, 16,  0,  0,  0, 0},
    {F(L6V5U5_DX),                     3, PITCH_LINEAR,  2,  0, 0,      0, 0,  5,  5,  0,  6,  0, 0},
    {F(Q8W8V8U8_DX),                   4, PITCH_LINEAR,  4,  0, 0,      0, 0,  8,  8,  8,  8,  0, 0},
    {F(X8L8V8U8_DX),                   4, PITCH_LINEAR,  4,  0, 0,      0, 0,  8,  8,  8,  8,  0, 0},
    {F(TILED_DXT1_GAMECUBE),           4, PITCH_TILE,    8,  4, 8,      0, 0,  1,  1,  1,  1,  0, P | U},
    {F(TILED_RGBA_8888_32_GAMECUBE),   4, PITCH_LINEAR,  4,  0, 0,      0, 0,  8,  8,  8,  8,  0, P | A | C},
    {F(R16F),                          1, PITCH_LINEAR,  2,  0, 0,      0, 0, 16,  0,  0,  0,  0, 0},
    {F(G16R16F),                       2, PITCH_LINEAR,  4,  0, 0,      0, 0, 16, 16,  0,  0,  0, 0},
    {F(R32F),                          1, PITCH_LINEAR,  4,  0, 0,      0, 0, 32,  0,  0,  0,  0, 0},
    {F(G32R32F),                       2, PITCH_LINEAR,  8,  0, 0,      0, 0, 32, 32,  0,  0,  0, 0},
    {F(RGBA_64F),                      4, PITCH_LINEAR,  8,  0, 0,      0, 0, 16, 16, 16, 16,  0, 0},
    {F(RGBA_128F),                     4, PITCH_LINEAR, 16,  0, 0,      0, 0, 32, 32, 32, 32,  0, 0},
    {F(TILED_X_8_PSP),                 1, PITCH_LINEAR,  1,  0, 0,      0, 8,  0,  0,  0,  0,  0, X | P},
    {F(TILED_X_4_PSP),                 1, PITCH_NIBBLE,  0,  0, 0,      0, 4,  0,  0,  0,  0,  0, X | P},
    {F(DXN),                           4, PITCH_TILE,   16,  4, 16,     0, 0,  4,  4,  0,  0,  0, P | U},
    {F(TILED_X_8_PSX2),                1, PITCH_LINEAR,  1,  0, 0,      0, 8,  0,  0,  0,  0,  0, X | P},
    {F(TILED_X_4_PSX2),                1, PITCH_NIBBLE,  0,  0, 0,      0, 4,  0,  0,  0,  0,  0, X | P},
    {F(B8R8_G8R8_PS3),                 1, PITCH_LINEAR,  2,  0, 0,      0, 0,  2,  2,  2,  2,  0, P},
    {F(X_8),                           1, PITCH_LINEAR,  1,  0, 0,      0, 8,  0,  0,  0,  0,  0, X},
    {F(X_4),                           1, PITCH_NIBBLE,  0,  0, 0,      0, 4,  0,  0,  0,  0,  0, X | P | S},
    {F(XA_88_16),                      2, PITCH_LINEAR,  2,  0, 0,      0, 8,  0,  0,  0,  8,  0, X},
};
// clang-format on
#undef F

// Linear search over the table, returning the first row for the format, or null when the format
// has no row.
const FormatInfo* findFormat(KA_GFX_TEXTURE_FORMAT format)
{
    for (const FormatInfo& info : gFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

// UNINTERPRETED is answered before the lookup because it has no table row. For any other format
// without a row the result is 0.
int flagsOf(KA_GFX_TEXTURE_FORMAT format)
{
    if (format == KA_GFX_TEXTURE_FORMAT_UNINTERPRETED) return FLAG_UNINTERPRETED;
    const FormatInfo* info = findFormat(format);
    return info ? info->flags : 0;
}

// Gives "" instead of null for unknown values, so the result can go straight into a %s report.
const char* componentName(KA_GFX_IMAGE_CMPNT component)
{
    const char* name = getKA_GFX_IMAGE_CMPNTMetaEnum()->getEnumName(component);
    return name ? name : "";
}

const char* formatName(KA_GFX_TEXTURE_FORMAT format)
{
    const char* name = getKA_GFX_TEXTURE_FORMATMetaEnum()->getEnumName(format);
    return name ? name : "";
}

} // namespace

// Fills the outputs from the catalogue. UNINTERPRETED returns -1 and leaves every output
// untouched. An unknown format reports an error, leaves the outputs untouched and returns size as
// it came in. Otherwise the return value equals the size written, which is -1 when the size does
// not fit an int.
int kaImage::estimateImageSize(KA_GFX_TEXTURE_FORMAT format, unsigned int width, unsigned int height, int& size,
                               unsigned int& componentCount, int& bytesPerRow)
{
    if (format == KA_GFX_TEXTURE_FORMAT_UNINTERPRETED) return -1;
    const FormatInfo* info = findFormat(format);
    if (!info) {
        kaReportError("unrecognized image format (%d)", static_cast<int>(format));
        return size;
    }
    componentCount = info->components;
    // Tiles are 4 pixels wide and tileRows high, with at least one tile each way. For RGB_DXT1 at
    // 64x64 there are 16x16 tiles, so size = 8*256 = 2048 and pitch = 8*16 = 128. Width 6 gives
    // 6/4 = 1 tile across, so partial tiles are dropped. Width 2 is clamped up to 1 tile.
    if (info->rule == PITCH_TILE) {
        const long long tilesAcross = width / 4 > 1 ? width / 4 : 1;
        const long long tilesDown = height / info->tileRows > 1 ? height / info->tileRows : 1;
        const long long tiledSize = static_cast<long long>(info->bytes) * tilesAcross * tilesDown;
        const long long tiledPitch = static_cast<long long>(info->tilePitch) * tilesAcross;
        bytesPerRow = static_cast<int>(tiledPitch);
        // Sizes beyond what a signed 32-bit size holds are refused (negative) rather than wrapped.
        size = tiledSize > INT_MAX ? -1 : static_cast<int>(tiledSize);
        return size;
    }
    // 64-bit arithmetic keeps bytes*width*height from wrapping before the INT_MAX checks.
    // RGB_888_24 at width 5 gives 15 bytes, rounded to 16; at height 3 the size is 48. X_4 at
    // width 9 gives (9+1)/2 = 5 bytes, rounded to 8.
    const long long pitch = info->rule == PITCH_NIBBLE ? (static_cast<long long>(width) + 1) / 2
                                                       : static_cast<long long>(info->bytes) * width;
    const long long rounded = (pitch + 3) & ~3LL;
    const long long total = rounded * height;
    // On overflow the size is -1. bytesPerRow keeps the rounded pitch when that pitch alone still
    // fits an int, so only the total overflowed; otherwise bytesPerRow is -1 too.
    if (rounded > INT_MAX || total > INT_MAX) {
        kaReportError("bytesPer Row (%d) and height (%d) has to be positive", static_cast<int>(pitch),
                      static_cast<int>(height));
        bytesPerRow = rounded > INT_MAX ? -1 : static_cast<int>(rounded);
        size = -1;
        return size;
    }
    bytesPerRow = static_cast<int>(rounded);
    size = static_cast<int>(total);
    return size;
}

// Every output is zeroed first, so an unknown format yields all zeros as well as the error report.
void kaImage::estimateBitDepths(KA_GFX_TEXTURE_FORMAT format, unsigned int& intensity, unsigned int& index,
                                unsigned int& red, unsigned int& green, unsigned int& blue, unsigned int& alpha,
                                unsigned int& depth)
{
    intensity = index = red = green = blue = alpha = depth = 0;
    const FormatInfo* info = findFormat(format);
    if (!info) {
        kaReportError("unrecognized image format (%d)", static_cast<int>(format));
        return;
    }
    intensity = info->bitsIntensity;
    index = info->bitsIndex;
    red = info->bitsRed;
    green = info->bitsGreen;
    blue = info->bitsBlue;
    alpha = info->bitsAlpha;
    depth = info->bitsDepth;
}

bool kaImage::isIndexed(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_INDEXED) != 0;
}

bool kaImage::isPacked(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_PACKED) != 0;
}

bool kaImage::isPackedSubByte(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_SUB_BYTE) != 0;
}

bool kaImage::hasGray(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_GRAY) != 0;
}

bool kaImage::hasAlpha(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_ALPHA) != 0;
}

bool kaImage::hasRGB(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_RGB) != 0;
}

bool kaImage::isUninterpreted(KA_GFX_TEXTURE_FORMAT format)
{
    return (flagsOf(format) & FLAG_UNINTERPRETED) != 0;
}

// Sums the depths stored on this image, not the table's; the const checks below compare the two.
int kaImage::getTotalBitsPerPixel() const
{
    return static_cast<int>(_bitsRed + _bitsGrn + _bitsBlu + _bitsAlpha + _bitsIdx + _bitsInt + _bitsDepth);
}

bool kaImage::isIndexed() const
{
    return isIndexed(_pfmt);
}

// For an unpacked format each channel fills whole bytes, so the bit total must be 8*_pz. For
// RGBA_8888_32 with _pz 4 that is 32 == 32. A mismatch is only reported; the table flag is still
// returned.
bool kaImage::isPacked() const
{
    const bool packed = isPacked(_pfmt);
    if (!packed && 8 * _pz != static_cast<unsigned int>(getTotalBitsPerPixel())) {
        kaReportError("For unpacked formats 8*_pz(%u) should be equal to total(%u) of bit componentSizes", _pz,
                      static_cast<unsigned int>(getTotalBitsPerPixel()));
    }
    return packed;
}

// X_4 is expected to carry 4 bits per pixel, so a total divisible by 8 is warned about. The flag
// is returned either way.
bool kaImage::isPackedSubByte() const
{
    const bool subByte = isPackedSubByte(_pfmt);
    if (_pfmt == KA_GFX_TEXTURE_FORMAT_X_4 && getTotalBitsPerPixel() % 8 == 0) {
        kaReportWarning("total bits per pixel (%d) is divisible by 8", getTotalBitsPerPixel());
    }
    return subByte;
}

// hasGray, hasAlpha and hasRGB only report when the stored depths contradict the table flag; none
// of them changes the answer.
bool kaImage::hasGray() const
{
    const bool gray = hasGray(_pfmt);
    if (gray && _bitsInt == 0) kaReportError("bit depths dont correspond to estimation");
    return gray;
}

bool kaImage::hasAlpha() const
{
    const bool alpha = hasAlpha(_pfmt);
    if (alpha && _bitsAlpha == 0) kaReportError("bit depths dont correspond to estimation");
    return alpha;
}

bool kaImage::hasRGB() const
{
    const bool rgb = hasRGB(_pfmt);
    if (rgb && (_bitsRed == 0 || _bitsGrn == 0 || _bitsBlu == 0)) {
        kaReportError("bit depths dont correspond to estimation");
    }
    return rgb;
}

bool kaImage::isUninterpreted() const
{
    return isUninterpreted(_pfmt);
}

// R, G and B are all answered by hasRGB, so any one of them is true exactly when the format is
// flagged RGB. An unlisted component reports and gives false.
bool kaImage::hasComponent(KA_GFX_IMAGE_CMPNT component) const
{
    switch (component) {
    case KA_GFX_IMAGE_CMPNT_R:
    case KA_GFX_IMAGE_CMPNT_G:
    case KA_GFX_IMAGE_CMPNT_B:
        return hasRGB();
    case KA_GFX_IMAGE_CMPNT_A:
        return hasAlpha();
    case KA_GFX_IMAGE_CMPNT_L:
        return hasGray();
    case KA_GFX_IMAGE_CMPNT_X:
        return isIndexed();
    default:
        kaReportError("invalid KA_GX_IMAGE_CMPNT (%d)", static_cast<int>(component));
        return false;
    }
}

// Byte offsets exist only for L_8, A_8, LA_88_16, RGB_888_24, RGBA_8888_32 and X_8. The first two
// checks only report and do not stop the lookup. An unknown format or component returns 0, which
// cannot be told apart from a real offset 0 by the return value alone.
int kaImage::getOffsetOfComponent(KA_GFX_IMAGE_CMPNT component) const
{
    if (!hasComponent(component)) kaReportError("image doesnt have the component (%s)", componentName(component));
    if (isPacked() || isUninterpreted()) kaReportError("image should nt be packed or uninterpret5ed");
    int offset = -1;
    switch (_pfmt) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
        if (component == KA_GFX_IMAGE_CMPNT_L) offset = 0;
        break;
    case KA_GFX_TEXTURE_FORMAT_A_8:
        if (component == KA_GFX_IMAGE_CMPNT_A) offset = 0;
        break;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
        if (component == KA_GFX_IMAGE_CMPNT_L) offset = 0;
        if (component == KA_GFX_IMAGE_CMPNT_A) offset = 1;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        // The component's enum value is used directly as the byte offset, so this relies on R, G
        // and B being numbered as their byte positions.
        if (component >= KA_GFX_IMAGE_CMPNT_R && component <= KA_GFX_IMAGE_CMPNT_B) offset = component;
        if (component == KA_GFX_IMAGE_CMPNT_A && _pfmt == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) offset = 3;
        break;
    case KA_GFX_TEXTURE_FORMAT_X_8:
        if (component == KA_GFX_IMAGE_CMPNT_X) offset = 0;
        break;
    default:
        kaReportError("unexpected KA_GFX_TEXTURE_FORMAT (%s)", formatName(_pfmt));
        return 0;
    }
    if (offset < 0) {
        kaReportError("unexpected KA_GFX_IMAGE_CMPNT (%s)", componentName(component));
        return 0;
    }
    return offset;
}

// Counts 1 to 4 map to the 8-bit-per-channel formats; any other count, including 0, gives INVALID.
KA_GFX_TEXTURE_FORMAT kaImage::guessPixelFormatFromNumComponents(unsigned int count)
{
    switch (count) {
    case 1:
        return KA_GFX_TEXTURE_FORMAT_L_8;
    case 2:
        return KA_GFX_TEXTURE_FORMAT_LA_88_16;
    case 3:
        return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    case 4:
        return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    default:
        return KA_GFX_TEXTURE_FORMAT_INVALID;
    }
}

// Entry i of the table is the order for platform value i. It therefore has to stay in step with
// the platform enumeration from OGL through WII, and the range check below keeps the index inside
// the nine entries.
KA_GFX_IMAGE_ORDER kaImage::getImageOrder(KA_GFX_PLATFORM platform)
{
    static const KA_GFX_IMAGE_ORDER orders[] = {
        KA_GFX_IMAGE_ORDER_OGL,      KA_GFX_IMAGE_ORDER_DX,   KA_GFX_IMAGE_ORDER_DX,
        KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_IMAGE_ORDER_PSX2, KA_GFX_IMAGE_ORDER_PSP,
        KA_GFX_IMAGE_ORDER_XENON,    KA_GFX_IMAGE_ORDER_PS3,  KA_GFX_IMAGE_ORDER_GAMECUBE,
    };
    // The platform this library runs on; no order for any value outside the nine platforms.
    if (platform == KA_GFX_PLATFORM_DEFAULT) return getPlatformSpecificOrder();
    if (platform < KA_GFX_PLATFORM_OGL || platform > KA_GFX_PLATFORM_WII) return KA_GFX_IMAGE_ORDER_INVALID;
    return orders[platform];
}

// Relies on every valid order lying between DEFAULT and OGL in the enumeration.
bool kaImage::validateOrder(KA_GFX_IMAGE_ORDER order)
{
    return order >= KA_GFX_IMAGE_ORDER_DEFAULT && order <= KA_GFX_IMAGE_ORDER_OGL;
}

// Gives each channel's byte index within a pixel. DX stores blue first (BGRA); GAMECUBE, XENON and
// PS3 put alpha first (ARGB). An unsupported order is reported and falls back to RGBA.
void kaImage::getIndexFromComponentOrder(KA_GFX_IMAGE_ORDER order, int& red, int& green, int& blue, int& alpha)
{
    switch (order) {
    case KA_GFX_IMAGE_ORDER_DEFAULT:
    case KA_GFX_IMAGE_ORDER_PSX2:
    case KA_GFX_IMAGE_ORDER_PSP:
    case KA_GFX_IMAGE_ORDER_OGL:
        red = 0, green = 1, blue = 2, alpha = 3;
        return;
    case KA_GFX_IMAGE_ORDER_DX:
        red = 2, green = 1, blue = 0, alpha = 3;
        return;
    case KA_GFX_IMAGE_ORDER_GAMECUBE:
    case KA_GFX_IMAGE_ORDER_XENON:
    case KA_GFX_IMAGE_ORDER_PS3:
        red = 1, green = 2, blue = 3, alpha = 0;
        return;
    default:
        kaReportError("not supported order type %d", static_cast<int>(order));
        red = 0, green = 1, blue = 2, alpha = 3;
        return;
    }
}

// Only pixels held in a tracked memory block can be measured; anything else, or no pixels, counts
// as fitting. _imageSize has to be non-negative and no larger than the block before the layout
// itself is checked.
bool kaImage::pixelsFitBlock() const
{
    if (!_pImage || !kaMemory::isBlock(_pImage)) return true;
    const unsigned long long block = kaMemory::getBlockSize(_pImage);
    if (_imageSize < 0 || static_cast<unsigned long long>(_imageSize) > block) return false;
    const FormatInfo* info = findFormat(_pfmt);
    if (!info) return true; // nothing but the size is known of the pixels
    // The tile count uses the same clamping as estimateImageSize, so DXT1 at 64x64 needs 8*16*16 =
    // 2048 bytes.
    if (info->rule == PITCH_TILE) {
        // Tiles: those the width and height give lie inside the block.
        const unsigned long long across = _px / 4 > 1 ? _px / 4 : 1;
        const unsigned long long down = _py / info->tileRows > 1 ? _py / info->tileRows : 1;
        return info->bytes * across * down <= block;
    }
    // Rows of whole pixels, the row pitch apart (without a pitch, the size over the height): no row may
    // overlap the next or end past the block.
    const unsigned long long row = info->rule == PITCH_NIBBLE ? (static_cast<unsigned long long>(_px) + 1) / 2
                                                              : static_cast<unsigned long long>(info->bytes) * _px;
    // With no rows there is nothing to overlap. Returning here also keeps the division by _py
    // below from dividing by zero.
    if (_py == 0) return true;
    const unsigned long long pitch = _bytesPerRow > 0 ? static_cast<unsigned long long>(_bytesPerRow)
                                                      : static_cast<unsigned long long>(_imageSize) / _py;
    // RGB_888_24 at 5x3 with pitch 16 has 15-byte rows: 16*2 + 15 = 47 bytes must fit in the
    // block. Without a pitch, an _imageSize of 48 over 3 rows gives that same 16.
    return pitch >= row && pitch * (_py - 1) + row <= block;
}

// Packed, uninterpreted and unknown formats give 0 because their pixels are not whole bytes by
// channel. RGBA_64F gives 64/8 = 8 and R16F gives 2.
int kaImage::getBytesPerPixel() const
{
    if (isPacked(_pfmt) || isUninterpreted(_pfmt)) return 0;
    const FormatInfo* info = findFormat(_pfmt);
    if (!info) return 0;
    // Whole pixels: the format's bit total (a half-float pixel is 2 bytes whatever its component count).
    const int bits = info->bitsIntensity + info->bitsIndex + info->bitsRed + info->bitsGreen + info->bitsBlue +
        info->bitsAlpha + info->bitsDepth;
    return bits / 8;
}

} // namespace Gfx
} // namespace Vesk
