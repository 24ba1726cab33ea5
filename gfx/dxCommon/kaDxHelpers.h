#ifndef GFX_DXCOMMON_KADXHELPERS_H
#define GFX_DXCOMMON_KADXHELPERS_H

// Small stateless pieces of the Direct3D code: the checker every Direct3D call goes through, the
// description of a pixel format by the bits it spends on each component (so that engine and Direct3D
// formats compare bit by bit), the Direct3D names and alpha variants of formats, and the
// multisample mapping.
//
//   HRESULT hr = kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->Clear(...)", device->Clear(...));
//
// kaCheckDXCall reports every result other than D3D_OK (success codes too) through kaShowDXError
// (kaDxDevice.cpp) and, while gShowDXCalls is set, traces the successful ones; it answers the result.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>

#include <corvale/kaVec4f.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

enum TextureFormatGroup {
    TEXTURE_FORMAT_GROUP_DEFAULT = 1,
    TEXTURE_FORMAT_GROUP_COMPRESSED = 2,
    TEXTURE_FORMAT_GROUP_LINEAR = 4,
    TEXTURE_FORMAT_GROUP_FLOAT = 8
};

// A pixel format by its component bits; every description starts all zero.
struct TextureFormat {
    unsigned char bitsRed;
    unsigned char bitsGreen;
    unsigned char bitsBlue;
    unsigned char bitsAlpha;
    unsigned char bitsIntensity;
    unsigned char bitsIndex;
    unsigned char bitsDepth;
    unsigned char bitsStencil;
    int bitsPerPixel;
    int group;
    bool intensityAlpha;
    int pixelFormat;

    int getColorBits() const { return bitsRed + bitsGreen + bitsBlue + bitsIntensity; }
    bool hasRGB() const { return bitsRed > 0 || bitsGreen > 0 || bitsBlue > 0; }
    // True for a description without colour bits: of a non-bump-map, non-compressed format without
    // index and depth bits, or of any interpreted pixel format (palette and depth descriptions too).
    DRAVIK_API bool isIntensityAlpha() const;
};

// A description with the Direct3D format it describes (D3DFMT_UNKNOWN for none).
struct DXTextureFormat : public TextureFormat {
    D3DFORMAT _dxFormat;
};

// Releases a Direct3D object (when there is one) and clears the pointer to it.
template <class T>
inline void kaDxRelease(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

// The engine's packed colour (red in bits 0-7) and the Direct3D colour (blue in bits 0-7) differ in
// the places of red and blue: the one turned into the other.
inline unsigned int kaDxSwapRedBlue(unsigned int color)
{
    return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// An engine colour (x, y, z, w = red, green, blue, alpha) as a Direct3D colour value, and back.
inline D3DCOLORVALUE kaDxColorValue(const kaVec4f& v)
{
    D3DCOLORVALUE c;
    c.r = v.x;
    c.g = v.y;
    c.b = v.z;
    c.a = v.w;
    return c;
}

inline kaVec4f kaDxColorVector(const D3DCOLORVALUE& c)
{
    return kaVec4f(c.r, c.g, c.b, c.a);
}

// Traces successful Direct3D calls of kaCheckDXCall (setting "showDXCalls").
DRAVIK_API extern bool gShowDXCalls;

DRAVIK_API HRESULT kaCheckDXCall(const char* file, int line, const char* callText, HRESULT result);
// Reports a failed Direct3D call: the notice "<file>(<line>): <call> returned <name of the result>".
DRAVIK_API void kaShowDXError(const char* file, int line, const char* callText, long result);
// The name of a Direct3D result ("D3DERR_DEVICELOST", ...), null for one it does not know.
DRAVIK_API const char* kaGetDXErrorName(long result);

// Zeroes the description and fills it for the Direct3D format (zero for a format it does not know).
DRAVIK_API void computeTextureFormat(D3DFORMAT format, TextureFormat* description);
// Zeroes the description and fills it for the engine format; pixelFormat and (for an interpreted
// format) intensityAlpha are set whether the format is described or not.
DRAVIK_API void computeTextureFormatFromPixelFormat(KA_GFX_TEXTURE_FORMAT format, TextureFormat* description);
// The five Direct3D bump-map formats of the engine (V8U8_DX .. X8L8V8U8_DX).
DRAVIK_API bool isBumpMapFormat(KA_GFX_TEXTURE_FORMAT format);
// The Direct3D format a texture for image data of the format is created in (D3DFMT_UNKNOWN for none).
DRAVIK_API D3DFORMAT getD3dSupersetFormat(D3DFORMAT format);
// -1, 0 or 1 by the two records' Direct3D formats (signed comparison): the order of the format lists.
DRAVIK_API int compareDXTextureFormat(const void* first, const void* second);
DRAVIK_API D3DFORMAT getD3dFormatWithAlpha(D3DFORMAT format);
DRAVIK_API D3DFORMAT getD3dFormatWithoutAlpha(D3DFORMAT format);
// "D3DFMT_" followed by the format's name (the bare prefix for a format it does not name), in a
// buffer of its own that the next call overwrites.
DRAVIK_API const char* getD3dFormatName(D3DFORMAT format);
DRAVIK_API D3DMULTISAMPLE_TYPE computeD3dMultiSampleType(int multiSampleType);

} // namespace Gfx
} // namespace Vesk

#endif
