// Value types of the post-effects library's GPU layer: pixel formats, multisample types, usage and creation
// bits, resource types and origins, the pixel description, the viewport and the packed state modes.
// Formats and multisample types carry the Direct3D 9 values, so they convert to and from Direct3D directly.
#pragma once

#include <ppfx/PfxApi.h>

#include <d3d9.h>

#include <cstdint>

namespace PPFX {

#define PFX_FOURCC(a, b, c, d) \
    (static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) | \
     (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24))

// Pixel formats: the Direct3D 9 format codes.
enum EGPU_FORMAT : uint32_t {
    GPUFMT_UNKNOWN = 0,
    GPUFMT_R8G8B8 = 20,
    GPUFMT_A8R8G8B8 = 21,
    GPUFMT_X8R8G8B8 = 22,
    GPUFMT_R5G6B5 = 23,
    GPUFMT_X1R5G5B5 = 24,
    GPUFMT_A1R5G5B5 = 25,
    GPUFMT_A4R4G4B4 = 26,
    GPUFMT_R3G3B2 = 27,
    GPUFMT_A8 = 28,
    GPUFMT_A8R3G3B2 = 29,
    GPUFMT_X4R4G4B4 = 30,
    GPUFMT_A2B10G10R10 = 31,
    GPUFMT_A8B8G8R8 = 32,
    GPUFMT_X8B8G8R8 = 33,
    GPUFMT_G16R16 = 34,
    GPUFMT_A2R10G10B10 = 35,
    GPUFMT_A16B16G16R16 = 36,
    GPUFMT_A8P8 = 40,
    GPUFMT_P8 = 41,
    GPUFMT_L8 = 50,
    GPUFMT_A8L8 = 51,
    GPUFMT_A4L4 = 52,
    GPUFMT_V8U8 = 60,
    GPUFMT_L6V5U5 = 61,
    GPUFMT_X8L8V8U8 = 62,
    GPUFMT_Q8W8V8U8 = 63,
    GPUFMT_V16U16 = 64,
    GPUFMT_A2W10V10U10 = 67,
    GPUFMT_D16_LOCKABLE = 70,
    GPUFMT_D32 = 71,
    GPUFMT_D15S1 = 73,
    GPUFMT_D24S8 = 75,
    GPUFMT_D24X8 = 77,
    GPUFMT_D24X4S4 = 79,
    GPUFMT_D16 = 80,
    GPUFMT_L16 = 81,
    GPUFMT_D32F_LOCKABLE = 82,
    GPUFMT_D24FS8 = 83,
    GPUFMT_VERTEXDATA = 100,
    GPUFMT_INDEX16 = 101,
    GPUFMT_INDEX32 = 102,
    GPUFMT_Q16W16V16U16 = 110,
    GPUFMT_R16F = 111,
    GPUFMT_G16R16F = 112,
    GPUFMT_A16B16G16R16F = 113,
    GPUFMT_R32F = 114,
    GPUFMT_G32R32F = 115,
    GPUFMT_A32B32G32R32F = 116,
    GPUFMT_CxV8U8 = 117,
    GPUFMT_DXT1 = PFX_FOURCC('D', 'X', 'T', '1'),
    GPUFMT_DXT2 = PFX_FOURCC('D', 'X', 'T', '2'),
    GPUFMT_DXT3 = PFX_FOURCC('D', 'X', 'T', '3'),
    GPUFMT_DXT4 = PFX_FOURCC('D', 'X', 'T', '4'),
    GPUFMT_DXT5 = PFX_FOURCC('D', 'X', 'T', '5'),
    GPUFMT_UYVY = PFX_FOURCC('U', 'Y', 'V', 'Y'),
    GPUFMT_YUY2 = PFX_FOURCC('Y', 'U', 'Y', '2'),
    GPUFMT_MULTI2_ARGB8 = PFX_FOURCC('M', 'E', 'T', '1'),
};

// Multisample types: the Direct3D 9 values (2 to 16 are that many samples).
enum EGPU_MULTISAMPLE : int32_t {
    GPUMULTISAMPLE_NONE = 0,
    GPUMULTISAMPLE_NONMASKABLE = 1,
    GPUMULTISAMPLE_2_SAMPLES = 2,
    GPUMULTISAMPLE_4_SAMPLES = 4,
    GPUMULTISAMPLE_8_SAMPLES = 8,
    GPUMULTISAMPLE_16_SAMPLES = 16,
};

// Usage bits of resources and of the format capability masks: the Direct3D 9 bit values.
enum EGPU_USAGE : uint32_t {
    GPUUSAGE_RENDERTARGET = 0x1,
    GPUUSAGE_DEPTHSTENCIL = 0x2,
    GPUUSAGE_QUERY_SRGBREAD = 0x10000,
    GPUUSAGE_QUERY_FILTER = 0x20000,
    GPUUSAGE_QUERY_SRGBWRITE = 0x40000,
    GPUUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000,
    GPUUSAGE_QUERY_VERTEXTEXTURE = 0x100000,
};

// Creation flags: the pool a surface or texture is created in (GPUUTIL_GetD3DPool picks the first match of
// managed, default, system memory). Other bits are the creator's own.
enum EGPU_CREATEFLAGS : uint32_t {
    GPUCREATE_POOL_SYSTEMMEM = 0x1,
    GPUCREATE_POOL_DEFAULT = 0x2,
    GPUCREATE_POOL_MANAGED = 0x4,
};

// What kind of wrapper a resource is; 3 to 6 are also the resource types of the format questions.
enum EGPU_RESOURCETYPE : int32_t {
    EGPURT_INVALID = -1,
    EGPURT_UNKNOWN = 0,
    EGPURT_PIXELCONTAINER = 1,
    EGPURT_BASETEXTURE = 2,
    EGPURT_TEXTURE = 3,
    EGPURT_CUBETEXTURE = 4,
    EGPURT_VOLUMETEXTURE = 5,
    EGPURT_SURFACE = 6,
    EGPURT_EFFECT = 7,
};

// Where the Direct3D object of a wrapper came from.
enum EGPU_RESOURCEORIGIN : int32_t {
    EGPURO_UNKNOWN = -1,
    EGPURO_TEXTURE = 0,
    EGPURO_RESOURCEOBJECT = 1,
    EGPURO_DEFAULTBACKBUFFER = 2,
    EGPURO_DEFAULTDEPTHSTENCIL = 3,
    EGPURO_TEXTURELEVEL = 4,
};

inline bool IsDeviceDefaultFrameBuffer(EGPU_RESOURCEORIGIN eOrigin)
{
    return eOrigin == EGPURO_DEFAULTBACKBUFFER || eOrigin == EGPURO_DEFAULTDEPTHSTENCIL;
}

// Pixel description of a surface, or of level 0 of a texture.
struct SOLLUNE_API GPUPIXELDESC {
    EGPU_FORMAT m_eFormat;
    EGPU_RESOURCETYPE m_eResourceType;
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    EGPU_MULTISAMPLE m_eMultisampleType;
    uint32_t m_uiMultisampleQuality;

    GPUPIXELDESC()
        : m_eFormat(GPUFMT_UNKNOWN), m_eResourceType(EGPURT_INVALID), m_uiWidth(0), m_uiHeight(0),
          m_eMultisampleType(GPUMULTISAMPLE_NONE), m_uiMultisampleQuality(0)
    {}
    void SetFromD3DSurfaceDesc(const D3DSURFACE_DESC& desc);
};

// Viewport with the layout of D3DVIEWPORT9.
struct GPUVIEWPORT {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;

    GPUVIEWPORT() : X(0), Y(0), Width(0), Height(0), MinZ(0.0f), MaxZ(1.0f) {}
};
static_assert(sizeof(GPUVIEWPORT) == sizeof(D3DVIEWPORT9), "GPUVIEWPORT is passed as a D3DVIEWPORT9");

// Render state mode: blend in bits 0-2, colour mask in bit 3, sRGB write in bit 4, scissor test in bit 5.
enum EGPU_RENDERSTATEMODE : int32_t {
    EGPURSF_UNKNOWN = -1,
    EGPURSF_MAX = 63,

    EGPURSF_BLEND_UNKNOWN = -1,
    EGPURSF_BLEND_NONE = 0,
    EGPURSF_BLEND_ALPHA = 1,
    EGPURSF_BLEND_ADD = 2,
    EGPURSF_BLEND_SCREEN = 3,
    EGPURSF_BLEND_BLENDFACTOR = 4,
    EGPURSF_BLEND_NUM = 5,
    EGPURSF_BLEND_NUMBITS = 3,

    EGPURSF_COLORMASK_RGBA = 0,
    EGPURSF_COLORMASK_ALPHA = 1,
    EGPURSF_COLORMASK_NUM = 2,
    EGPURSF_COLORMASK_NUMBITS = 1,

    EGPURSF_SRGBWRITE_DISABLE = 0,
    EGPURSF_SRGBWRITE_ENABLE = 1,
    EGPURSF_SRGBWRITE_NUM = 2,
    EGPURSF_SRGBWRITE_NUMBITS = 1,

    EGPURSF_SCISSORTEST_DISABLE = 0,
    EGPURSF_SCISSORTEST_ENABLE = 1,
    EGPURSF_SCISSORTEST_NUM = 2,
    EGPURSF_SCISSORTEST_NUMBITS = 1,
};

// Sampler state mode: filter + 4 * address.
enum EGPU_SAMPLERSTATEMODE : int32_t {
    EGPUSSF_UNKNOWN = -1,
    EGPUSSF_MAX = 15,

    EGPUSSF_FILTER_LINEAR = 0,
    EGPUSSF_FILTER_POINT = 1,
    EGPUSSF_FILTER_LINEAR_MIPPOINT = 2,
    EGPUSSF_FILTER_LINEAR_MIPLINEAR = 3,
    EGPUSSF_FILTER_NUM = 4,
    EGPUSSF_FILTER_NUMBITS = 2,

    EGPUSSF_ADDRESS_BORDER = 0,
    EGPUSSF_ADDRESS_CLAMP = 1,
    EGPUSSF_ADDRESS_MIRROR = 2,
    EGPUSSF_ADDRESS_WRAP = 3,
    EGPUSSF_ADDRESS_NUM = 4,
    EGPUSSF_ADDRESS_NUMBITS = 2,
};

// Each field's bit count covers its values exactly up to the next power of two.
static_assert((1 << EGPURSF_BLEND_NUMBITS) == 8 && (1 << EGPURSF_COLORMASK_NUMBITS) == 2 &&
                  (1 << EGPURSF_SRGBWRITE_NUMBITS) == 2 && (1 << EGPURSF_SCISSORTEST_NUMBITS) == 2,
              "render state mode fields");
static_assert((1 << EGPUSSF_FILTER_NUMBITS) == EGPUSSF_FILTER_NUM &&
                  (1 << EGPUSSF_ADDRESS_NUMBITS) == EGPUSSF_ADDRESS_NUM,
              "sampler state mode fields");

} // namespace PPFX
