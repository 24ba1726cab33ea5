// kaDxImage: the Direct3D image (row pitches rounded to 4 bytes, the DDS header of compressed pixels).
#include <kaGfx/kaDxImage.h>

#include <d3d9.h>

#include <kaGfx/kaDx9Image.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxImage, KA_ABSTRACT)
{
    KA_FIELD(ddsHeader)->setPersistent(false);
    KA_GFX_PROXY(kaDxImage, kaDx9Image);
    KA_WRITE_PROXY(kaImage);
}

namespace {

enum {
    kHeaderSize = 0,
    kHeaderFlags = 1,
    kHeight = 2,
    kWidth = 3,
    kLinearSize = 4,
    kMipMapCount = 6,
    kPixelFormatSize = 18,
    kPixelFormatFlags = 19,
    kFourCC = 20
};

unsigned int fourCC(char a, char b, char c, char d)
{
    return static_cast<unsigned int>(static_cast<unsigned char>(a)) |
        (static_cast<unsigned int>(static_cast<unsigned char>(b)) << 8) |
        (static_cast<unsigned int>(static_cast<unsigned char>(c)) << 16) |
        (static_cast<unsigned int>(static_cast<unsigned char>(d)) << 24);
}

} // namespace

kaDxImage::kaDxImage()
{
    std::memset(&_ddsHeader, 0, sizeof(_ddsHeader));
}

void kaDxImage::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    if (!full) std::memset(&_ddsHeader, 0, sizeof(_ddsHeader));
}

void kaDxImage::userRelease()
{
    kaImage::userRelease();
}

void kaDxImage::postRead()
{
    kaImage::postRead();
    setDDSHeader(_pfmt, static_cast<int>(_px), static_cast<int>(_py));
}

bool kaDxImage::copy(const kaImage* source, bool deep)
{
    const bool result = kaImage::copy(source, deep);
    const kaDxImage* dxSource = dynamicCast(source);
    if (dxSource && dxSource != this) std::memcpy(&_ddsHeader, &dxSource->_ddsHeader, sizeof(_ddsHeader));
    return result;
}

void kaDxImage::correctBytesPerRow(int& bytesPerRow) const
{
    if (bytesPerRow < 0) {
        kaReportError("bytesPerRow (%d) is negetive", bytesPerRow);
        return;
    }
    bytesPerRow = (bytesPerRow + 3) & ~3;
}

bool kaDxImage::platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source)
{
    if (source && source->getPixelFormat() == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        setDDSHeader(format, source->getWidth(), source->getHeight());
    }
    return false;
}

void kaDxImage::setDDSHeader(KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    unsigned int code = 0;
    unsigned int blockBytes = 16;
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
        code = fourCC('D', 'X', 'T', '1');
        blockBytes = 8;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
        code = fourCC('D', 'X', 'T', '3');
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        code = fourCC('D', 'X', 'T', '5');
        break;
    case KA_GFX_TEXTURE_FORMAT_DXN:
        code = fourCC('A', 'T', 'I', '2');
        break;
    default:
        return;
    }
    std::memset(&_ddsHeader, 0, sizeof(_ddsHeader));
    unsigned int* words = _ddsHeader.words;
    words[kHeaderSize] = 124;
    words[kHeaderFlags] = 0x81007;
    words[kHeight] = static_cast<unsigned int>(height);
    words[kWidth] = static_cast<unsigned int>(width);
    words[kLinearSize] = static_cast<unsigned int>(width / 4) * static_cast<unsigned int>(height / 4) * blockBytes;
    words[kMipMapCount] = 1;
    words[kPixelFormatSize] = 32;
    words[kPixelFormatFlags] = 4;
    words[kFourCC] = code;
}

int kaDxImage::computeKaTextureFormat(int d3dFormat)
{
    switch (d3dFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    case D3DFMT_R8G8B8:
        return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    case D3DFMT_R5G6B5:
        return KA_GFX_TEXTURE_FORMAT_RGB_565_16;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
        return KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return KA_GFX_TEXTURE_FORMAT_RGBA_4444_16;
    case D3DFMT_L8:
        return KA_GFX_TEXTURE_FORMAT_L_8;
    case D3DFMT_A8:
        return KA_GFX_TEXTURE_FORMAT_A_8;
    case D3DFMT_A8L8:
        return KA_GFX_TEXTURE_FORMAT_LA_88_16;
    case D3DFMT_A4L4:
        return KA_GFX_TEXTURE_FORMAT_LA_44_8;
    case D3DFMT_V8U8:
        return KA_GFX_TEXTURE_FORMAT_V8U8_DX;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return KA_GFX_TEXTURE_FORMAT_Z_16;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return KA_GFX_TEXTURE_FORMAT_Z_24;
    case D3DFMT_D32:
        return KA_GFX_TEXTURE_FORMAT_Z_32;
    case D3DFMT_A32B32G32R32F:
        return KA_GFX_TEXTURE_FORMAT_RGBA_128F;
    case D3DFMT_DXT1:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT1;
    case D3DFMT_DXT3:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT3;
    case D3DFMT_DXT5:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT5;
    default:
        return -1;
    }
}

} // namespace Gfx
} // namespace Vesk
