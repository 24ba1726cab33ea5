// The Direct3D call checker, format descriptions, names and variants (see kaDxHelpers.h).
#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>

#include <cstdio>
#include <cstring>

namespace Vesk {
namespace Gfx {

// When set, kaCheckDXCall also reports each call that returned D3D_OK, at detail level, as
// "file(line): callText"; failed calls are reported either way.
bool gShowDXCalls = false;

namespace {

// The report site passed to kaReportAtSite for those successful-call messages; it starts at zero.
kaReportSiteFlag gShowCallsSite = 0;

// One Direct3D format with its channel widths, bits per pixel and texture-format group;
// copyChannelBits copies the row into a TextureFormat.
struct FormatRow {
    D3DFORMAT format;
    const char* name; // null: messages give the bare "D3DFMT_"
    unsigned char red, green, blue, alpha, intensity, index, depth, stencil;
    int bitsPerPixel;
    int group;
};

// Short aliases for the group constants so each table row fits on one line.
const int D = TEXTURE_FORMAT_GROUP_DEFAULT;
const int C = TEXTURE_FORMAT_GROUP_COMPRESSED;
const int F = TEXTURE_FORMAT_GROUP_FLOAT;

// The described formats (red, green, blue, alpha, intensity, index, depth, stencil bits).
const FormatRow kFormats[] = {
    {D3DFMT_R8G8B8, nullptr, 8, 8, 8, 0, 0, 0, 0, 0, 24, D},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 8, 8, 8, 8, 0, 0, 0, 0, 32, D},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 8, 8, 8, 0, 0, 0, 0, 0, 32, D},
    {D3DFMT_R5G6B5, "R5G6B5", 5, 6, 5, 0, 0, 0, 0, 0, 16, D},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 5, 5, 5, 0, 0, 0, 0, 0, 16, D},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 5, 5, 5, 1, 0, 0, 0, 0, 16, D},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 4, 4, 4, 4, 0, 0, 0, 0, 16, D},
    {D3DFMT_R3G3B2, nullptr, 3, 3, 2, 0, 0, 0, 0, 0, 8, D},
    {D3DFMT_A8, "A8", 0, 0, 0, 8, 0, 0, 0, 0, 8, D},
    {D3DFMT_A8R3G3B2, nullptr, 3, 3, 2, 8, 0, 0, 0, 0, 16, D},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", 4, 4, 4, 0, 0, 0, 0, 0, 16, D},
    {D3DFMT_A2R10G10B10, "A2R10G10B10", 10, 10, 10, 2, 0, 0, 0, 0, 32, D},
    {D3DFMT_A8P8, nullptr, 0, 0, 0, 8, 0, 8, 0, 0, 16, D},
    {D3DFMT_P8, nullptr, 0, 0, 0, 0, 0, 8, 0, 0, 8, D},
    {D3DFMT_L8, "L8", 0, 0, 0, 0, 8, 0, 0, 0, 8, D},
    {D3DFMT_A8L8, "A8L8", 0, 0, 0, 8, 8, 0, 0, 0, 16, D},
    {D3DFMT_A4L4, nullptr, 0, 0, 0, 4, 4, 0, 0, 0, 8, D},
    {D3DFMT_V8U8, "V8U8", 8, 8, 0, 0, 0, 0, 0, 0, 16, D},
    {D3DFMT_L6V5U5, "L6V5U5", 5, 5, 0, 6, 0, 0, 0, 0, 16, D},
    {D3DFMT_X8L8V8U8, "X8L8V8U8", 8, 8, 8, 8, 0, 0, 0, 0, 32, D},
    {D3DFMT_Q8W8V8U8, "Q8W8V8U8", 8, 8, 8, 8, 0, 0, 0, 0, 32, D},
    {D3DFMT_V16U16, "V16U16", 16, 16, 0, 0, 0, 0, 0, 0, 32, D},
    {D3DFMT_D16_LOCKABLE, nullptr, 0, 0, 0, 0, 0, 0, 16, 0, 16, D},
    {D3DFMT_D32, "D32", 0, 0, 0, 0, 0, 0, 32, 0, 32, D},
    {D3DFMT_D15S1, nullptr, 0, 0, 0, 0, 0, 0, 15, 1, 16, D},
    {D3DFMT_D24S8, "D24S8", 0, 0, 0, 0, 0, 0, 24, 8, 32, D},
    {D3DFMT_D24X8, "D24X8", 0, 0, 0, 0, 0, 0, 24, 0, 32, D},
    {D3DFMT_D24X4S4, nullptr, 0, 0, 0, 0, 0, 0, 24, 4, 32, D},
    {D3DFMT_D16, "D16", 0, 0, 0, 0, 0, 0, 16, 0, 16, D},
    {D3DFMT_R16F, "R16F", 16, 0, 0, 0, 0, 0, 0, 0, 16, F},
    {D3DFMT_G16R16F, "G16R16F", 16, 16, 0, 0, 0, 0, 0, 0, 32, F},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 16, 16, 16, 16, 0, 0, 0, 0, 64, F},
    {D3DFMT_R32F, "R32F", 32, 0, 0, 0, 0, 0, 0, 0, 32, F},
    {D3DFMT_G32R32F, "G32R32F", 32, 32, 0, 0, 0, 0, 0, 0, 64, F},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 32, 32, 32, 32, 0, 0, 0, 0, 128, D},
    {D3DFMT_DXT1, "DXT1", 1, 1, 1, 1, 0, 0, 0, 0, 4, C},
    {D3DFMT_DXT2, nullptr, 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
    {D3DFMT_DXT3, "DXT3", 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
    {D3DFMT_DXT4, nullptr, 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
    {D3DFMT_DXT5, "DXT5", 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
};

// Names of formats that are not described but named in messages.
const struct {
    // getD3dFormatName searches these only when a format has no row in kFormats, so a described
    // row with a null name never falls back to this table.
    D3DFORMAT format;
    const char* name;
} kOtherNames[] = {
    {D3DFMT_A2B10G10R10, "A2B10G10R10"},
    {D3DFMT_A8B8G8R8, "A8B8G8R8"},
    {D3DFMT_X8B8G8R8, "X8B8G8R8"},
    {D3DFMT_G16R16, "G16R16"},
    {D3DFMT_A16B16G16R16, "A16B16G16R16"},
    {D3DFMT_A2W10V10U10, "A2W10V10U10"},
    {D3DFMT_L16, "L16"},
    {D3DFMT_D24FS8, "D24FS8"},
    {D3DFMT_Q16W16V16U16, "Q16W16V16U16"},
    {D3DFMT_UYVY, "UYVY"},
    {D3DFMT_YUY2, "YUY2"},
    {D3DFMT_R8G8_B8G8, "R8G8_B8G8"},
    {D3DFMT_G8R8_G8B8, "G8R8_G8B8"},
};

// The described engine formats (red, green, blue, alpha, intensity, index, depth, stencil bits).
struct PixelFormatRow {
    // One engine format with the same channel, size and group members as FormatRow, which lets the
    // copyChannelBits template take either row type.
    KA_GFX_TEXTURE_FORMAT format;
    unsigned char red, green, blue, alpha, intensity, index, depth, stencil;
    int bitsPerPixel;
    int group;
};

// Looked up by computeTextureFormatFromPixelFormat, which scans the whole table without stopping,
// so if a format appeared twice the later row would win.
const PixelFormatRow kPixelFormats[] = {
    {KA_GFX_TEXTURE_FORMAT_L_8, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_A_8, 0, 0, 0, 8, 0, 0, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_LA_44_8, 0, 0, 0, 4, 4, 0, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_LA_88_16, 0, 0, 0, 8, 8, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_332_8, 3, 3, 2, 0, 0, 0, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 8, 8, 8, 0, 0, 0, 0, 0, 24, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, 2, 2, 2, 2, 0, 0, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, 8, 8, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX, 8, 8, 8, 8, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX, 8, 8, 8, 8, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 5, 5, 5, 1, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 4, 4, 4, 4, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 5, 6, 5, 0, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_3328_16, 3, 3, 2, 8, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_RGB_DXT1, 1, 1, 1, 1, 0, 0, 0, 0, 4, C},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 1, 1, 1, 1, 0, 0, 0, 0, 4, C},
    {KA_GFX_TEXTURE_FORMAT_DDS, 1, 1, 1, 1, 0, 0, 0, 0, 4, C},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
    {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 2, 2, 2, 2, 0, 0, 0, 0, 8, C},
    {KA_GFX_TEXTURE_FORMAT_DXN, 4, 4, 0, 0, 0, 0, 0, 0, 8, C},
    {KA_GFX_TEXTURE_FORMAT_Z_8, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_16, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_24, 0, 0, 0, 0, 0, 0, 24, 8, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_Z_32, 0, 0, 0, 0, 0, 0, 32, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_V8U8_DX, 8, 8, 0, 0, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_V16U16_DX, 16, 16, 0, 0, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, 5, 5, 0, 6, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_R16F, 16, 0, 0, 0, 0, 0, 0, 0, 16, 0},
    {KA_GFX_TEXTURE_FORMAT_G16R16F, 16, 16, 0, 0, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_R32F, 32, 0, 0, 0, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_G32R32F, 32, 32, 0, 0, 0, 0, 0, 0, 64, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_64F, 16, 16, 16, 16, 0, 0, 0, 0, 64, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_128F, 32, 32, 32, 32, 0, 0, 0, 0, 128, 0},
    {KA_GFX_TEXTURE_FORMAT_RGBA_1010102_32, 10, 10, 10, 2, 0, 0, 0, 0, 32, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP, 0, 0, 0, 0, 0, 8, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_X_8, 0, 0, 0, 0, 0, 8, 0, 0, 8, 0},
    {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, 0, 0, 0, 0, 0, 4, 0, 0, 4, 0},
    {KA_GFX_TEXTURE_FORMAT_X_4, 0, 0, 0, 0, 0, 4, 0, 0, 4, 0},
    {KA_GFX_TEXTURE_FORMAT_XA_88_16, 0, 0, 0, 8, 0, 8, 0, 0, 16, 0},
};

// Linear scan in table order; the first matching row is returned, and null means the format is not
// described, which callers treat as an invalid or unnamed format.
const FormatRow* findFormat(D3DFORMAT format)
{
    for (const FormatRow& row : kFormats) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

// The result names the checker prints.
const struct {
    // The error codes are cast to long so that the failure values compare equal to the long that
    // kaGetDXErrorName receives.
    long result;
    const char* name;
} kResultNames[] = {
    {D3D_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {static_cast<long>(E_FAIL), "E_FAIL"},
    {static_cast<long>(E_OUTOFMEMORY), "E_OUTOFMEMORY"},
    {static_cast<long>(E_INVALIDARG), "E_INVALIDARG"},
    {static_cast<long>(E_NOTIMPL), "E_NOTIMPL"},
    {static_cast<long>(E_NOINTERFACE), "E_NOINTERFACE"},
    {static_cast<long>(D3DERR_WRONGTEXTUREFORMAT), "D3DERR_WRONGTEXTUREFORMAT"},
    {static_cast<long>(D3DERR_UNSUPPORTEDCOLOROPERATION), "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {static_cast<long>(D3DERR_UNSUPPORTEDCOLORARG), "D3DERR_UNSUPPORTEDCOLORARG"},
    {static_cast<long>(D3DERR_UNSUPPORTEDALPHAOPERATION), "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {static_cast<long>(D3DERR_UNSUPPORTEDALPHAARG), "D3DERR_UNSUPPORTEDALPHAARG"},
    {static_cast<long>(D3DERR_TOOMANYOPERATIONS), "D3DERR_TOOMANYOPERATIONS"},
    {static_cast<long>(D3DERR_CONFLICTINGTEXTUREFILTER), "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {static_cast<long>(D3DERR_UNSUPPORTEDFACTORVALUE), "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {static_cast<long>(D3DERR_CONFLICTINGRENDERSTATE), "D3DERR_CONFLICTINGRENDERSTATE"},
    {static_cast<long>(D3DERR_UNSUPPORTEDTEXTUREFILTER), "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {static_cast<long>(D3DERR_CONFLICTINGTEXTUREPALETTE), "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {static_cast<long>(D3DERR_DRIVERINTERNALERROR), "D3DERR_DRIVERINTERNALERROR"},
    {static_cast<long>(D3DERR_NOTFOUND), "D3DERR_NOTFOUND"},
    {static_cast<long>(D3DERR_MOREDATA), "D3DERR_MOREDATA"},
    {static_cast<long>(D3DERR_DEVICELOST), "D3DERR_DEVICELOST"},
    {static_cast<long>(D3DERR_DEVICENOTRESET), "D3DERR_DEVICENOTRESET"},
    {static_cast<long>(D3DERR_NOTAVAILABLE), "D3DERR_NOTAVAILABLE"},
    {static_cast<long>(D3DERR_OUTOFVIDEOMEMORY), "D3DERR_OUTOFVIDEOMEMORY"},
    {static_cast<long>(D3DERR_INVALIDDEVICE), "D3DERR_INVALIDDEVICE"},
    {static_cast<long>(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL"},
    {static_cast<long>(D3DERR_DRIVERINVALIDCALL), "D3DERR_DRIVERINVALIDCALL"},
    {static_cast<long>(D3DERR_WASSTILLDRAWING), "D3DERR_WASSTILLDRAWING"},
    {static_cast<long>(D3DOK_NOAUTOGEN), "D3DOK_NOAUTOGEN"},
};

} // namespace

// Returns the result unchanged so a Direct3D call can be wrapped inside an expression or
// condition.
HRESULT kaCheckDXCall(const char* file, int line, const char* callText, HRESULT result)
{
    // Any result other than D3D_OK goes to kaShowDXError, including success codes such as S_FALSE
    // and D3DOK_NOAUTOGEN.
    if (result != D3D_OK) {
        kaShowDXError(file, line, callText, result);
    } else if (gShowDXCalls) {
        kaReportAtSite(&gShowCallsSite, KA_REPORT_LEVEL_DETAIL, "%s(%d): %s", file, line, callText);
    }
    return result;
}

// Returns null for any result not in kResultNames, so callers must handle a missing name.
const char* kaGetDXErrorName(long result)
{
    for (const auto& entry : kResultNames) {
        if (entry.result == result) return entry.name;
    }
    return nullptr;
}

namespace {

// The channel widths, size and group of a format row (Direct3D or engine format) into a description.
template <class Row>
void copyChannelBits(const Row& row, TextureFormat* description)
{
    // The row's unsigned char widths and int size and group are copied member by member; Row only
    // needs members with these names.
    description->bitsRed = row.red;
    description->bitsGreen = row.green;
    description->bitsBlue = row.blue;
    description->bitsAlpha = row.alpha;
    description->bitsIntensity = row.intensity;
    description->bitsIndex = row.index;
    description->bitsDepth = row.depth;
    description->bitsStencil = row.stencil;
    description->bitsPerPixel = row.bitsPerPixel;
    description->group = row.group;
}

} // namespace

// Fills the description from kFormats; pixelFormat is left at zero here, unlike the engine-format
// variant.
void computeTextureFormat(D3DFORMAT format, TextureFormat* description)
{
    // The whole description is zeroed first, so an unknown format leaves every width at 0 after
    // the internal error is reported.
    std::memset(description, 0, sizeof(TextureFormat));
    const FormatRow* row = findFormat(format);
    if (!row) {
        kaReportInternalError(__FILE__, __LINE__, "Invalid pixel format.");
        return;
    }
    copyChannelBits(*row, description);
}

// Fills the description from kPixelFormats and then records the engine format and whether it is
// treated as intensity/alpha.
void computeTextureFormatFromPixelFormat(KA_GFX_TEXTURE_FORMAT format, TextureFormat* description)
{
    std::memset(description, 0, sizeof(TextureFormat));
    const PixelFormatRow* row = nullptr;
    for (const PixelFormatRow& candidate : kPixelFormats) {
        // No break: the last matching row is the one used.
        if (candidate.format == format) row = &candidate;
    }
    if (row) {
        copyChannelBits(*row, description);
    } else {
        KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid pixel format.");
    }
    // Set even for an unknown format, so the description still names the format that was asked
    // for, with all widths 0.
    description->pixelFormat = format;
    // Uninterpreted formats keep intensityAlpha at the zero from the memset; for any other format
    // it is true exactly when hasRGB() is false.
    if (!kaImage::isUninterpreted(format)) description->intensityAlpha = !description->hasRGB();
}

// True by either of two routes: a non-bump-map, non-compressed format with no RGB, index or depth
// bits; otherwise, any interpreted format without RGB bits.
bool TextureFormat::isIntensityAlpha() const
{
    const KA_GFX_TEXTURE_FORMAT format = static_cast<KA_GFX_TEXTURE_FORMAT>(pixelFormat);
    // For example, a Z_16 description has 16 depth bits, so it fails this test and the answer
    // comes from the check below.
    if (!isBumpMapFormat(format) && group != TEXTURE_FORMAT_GROUP_COMPRESSED && !hasRGB() && bitsIndex == 0 &&
        bitsDepth == 0) {
        return true;
    }
    return !kaImage::isUninterpreted(format) && !hasRGB();
}

// Relies on the enum order: every engine format whose value lies between V8U8_DX and X8L8V8U8_DX
// counts as a bump map, so inserting enum values in that range changes the answer.
bool isBumpMapFormat(KA_GFX_TEXTURE_FORMAT format)
{
    return format >= KA_GFX_TEXTURE_FORMAT_V8U8_DX && format <= KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX;
}

// Maps a format to the member of its family that can hold it. For example, X1R5G5B5 gives
// A1R5G5B5, and R3G3B2 gives A8R8G8B8.
D3DFORMAT getD3dSupersetFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R3G3B2:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case D3DFMT_A8L8:
    case D3DFMT_A4L4:
        return D3DFMT_A8L8;
    case D3DFMT_R5G6B5:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // These formats stand for themselves, including A8R3G3B2, which is not widened to
        // A8R8G8B8.
        return format;
    default:
        // Depth formats such as D16 or D24S8, and any other format not listed, have no superset.
        return D3DFMT_UNKNOWN;
    }
}

// A qsort-style comparator ordering DXTextureFormat entries by the numeric value of _dxFormat.
int compareDXTextureFormat(const void* first, const void* second)
{
    const int a = static_cast<int>(static_cast<const DXTextureFormat*>(first)->_dxFormat);
    const int b = static_cast<int>(static_cast<const DXTextureFormat*>(second)->_dxFormat);
    // Explicit comparisons are used because subtracting a from b could overflow for the large
    // four-character-code values, such as D3DFMT_DXT1.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Only the three X-padded formats are swapped for their alpha twins; any other format, such as
// R5G6B5, is returned unchanged.
D3DFORMAT getD3dFormatWithAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    default:
        return format;
    }
}

// The inverse of getD3dFormatWithAlpha, again limited to the same three pairs; everything else is
// returned as given.
D3DFORMAT getD3dFormatWithoutAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return D3DFMT_X8R8G8B8;
    case D3DFMT_A1R5G5B5:
        return D3DFMT_X1R5G5B5;
    case D3DFMT_A4R4G4B4:
        return D3DFMT_X4R4G4B4;
    default:
        return format;
    }
}

// Builds "D3DFMT_" plus the known name. For example, D16 gives "D3DFMT_D16", and P8 (described but
// unnamed) gives "D3DFMT_", as does an unknown format.
const char* getD3dFormatName(D3DFORMAT format)
{
    // Each call overwrites this one static buffer, so a caller that needs two names at once must
    // copy the first before the second call.
    static char buffer[64];
    const char* name = "";
    if (const FormatRow* row = findFormat(format)) {
        if (row->name) name = row->name;
    } else {
        for (const auto& other : kOtherNames) {
            // No break: if a format appeared twice, the last name would be used.
            if (other.format == format) name = other.name;
        }
    }
    // snprintf truncates to the 64-byte buffer and always ends the text with a terminating null.
    std::snprintf(buffer, sizeof(buffer), "D3DFMT_%s", name);
    return buffer;
}

// Only the engine's 2X and 4X values map to Direct3D sample counts; any other value gives
// D3DMULTISAMPLE_NONE.
D3DMULTISAMPLE_TYPE computeD3dMultiSampleType(int multiSampleType)
{
    switch (multiSampleType) {
    case KA_GFX_MULTISAMPLE_2X:
        return D3DMULTISAMPLE_2_SAMPLES;
    case KA_GFX_MULTISAMPLE_4X:
        return D3DMULTISAMPLE_4_SAMPLES;
    default:
        return D3DMULTISAMPLE_NONE;
    }
}

} // namespace Gfx
} // namespace Vesk
