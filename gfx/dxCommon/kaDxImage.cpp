// kaDxImage: the Direct3D image (row pitches rounded to 4 bytes, the DDS header of compressed pixels,
// Direct3D formats and palettes, loading through FreeImage).
#include "dxCommon/kaDxImage.h"

#include <d3d9.h>

#include <kaGfx/kaClut.h>

#include "dxCommon/kaDxImageFileCheck.h"

#include <basken/kaFile.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <FreeImage.h>

#include <cstring>
#include <strings.h>

namespace Vesk {
namespace Gfx {

// The DDS header is not persistent: postRead rebuilds it from the pixel format and size. FreeImage
// is started when the class is registered and shut down by the class destructor, so the load path
// below relies on this registration having run.
KA_GFX_REFLECT_CLASS(kaDxImage, KA_ABSTRACT)
{
    KA_FIELD(ddsHeader)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_WRITE_PROXY(kaImage);
    KA_USER_REGISTER(&kaDxImage::userArkRegister);
    KA_CLASS_DESTRUCTOR(&kaDxImage::userArkUnRegister);
}

namespace {

// Indices into the 32-bit words of the DDS header held in _ddsHeader; getD3dFormat also reads
// words 5 and 21 to 25 by number.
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

// FreeImage's messages: TIFF files with LZW data get an explanation of their own.
void DLL_CALLCONV freeImageMessage(FREE_IMAGE_FORMAT, const char* message)
{
    // A null message is ignored.
    if (!message) return;
    // Case-insensitive match on the first 15 characters, so any FreeImage message starting with
    // this phrase gets the longer explanation.
    if (strncasecmp(message, "LZW compression", 15) == 0) {
        kaReportError("%s\n\n%s%s%s%s", message,
                      "This message may be caused by TIFF files that contain data compressed with\n",
                      "the Lempel Ziv Welch compression algorithm owned by Unisys.  To workaround\n",
                      "this problem, use an image editor to save a new version of the file with an\n",
                      "uncompressed data component.");
    } else {
        kaReportError("(kaImage) %s", message);
    }
}

// FreeImage reads through the engine file (disk or memory file alike).
unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    // Size and count go to the engine file unchanged, and its answer is handed back to FreeImage
    // as the amount read.
    return static_cast<unsigned>(static_cast<kaFile*>(handle)->read(buffer, size, count));
}

// Images are only read through these procedures, so writing always reports nothing written.
unsigned DLL_CALLCONV writeProc(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin)
{
    // FreeImage expects 0 on success and non-zero on failure, so the file's boolean is turned into
    // 0 or -1.
    return static_cast<kaFile*>(handle)->seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV tellProc(fi_handle handle)
{
    return static_cast<kaFile*>(handle)->getPosition();
}

// Every FreeImage bitmap of a load is unloaded on every path.
struct FreeImageBitmap {
    // Null until a load succeeds; the destructor and replace unload only a non-null bitmap.
    FIBITMAP* dib = nullptr;
    ~FreeImageBitmap()
    {
        if (dib) FreeImage_Unload(dib);
    }
    // Unloads the bitmap held so far before taking the new one; passing null leaves the holder
    // empty.
    void replace(FIBITMAP* other)
    {
        if (dib) FreeImage_Unload(dib);
        dib = other;
    }
};

// A channel of a masked 16- or 32-bit pixel: where it lies and how its value becomes 8 bits (a missing
// channel reads as 255).
class MaskedChannel {
public:
    explicit MaskedChannel(unsigned int mask) : _mask(mask)
    {
        // A zero mask leaves shift and bits at 0, and operator() then answers 255 for every pixel.
        if (!mask) return;
        while (!((mask >> _shift) & 1)) ++_shift;
        while (_bits < 32 && ((mask >> (_shift + _bits)) & 1)) ++_bits;
        // Channels wider than 8 bits get no table: operator() keeps their top 8 bits instead.
        if (_bits > 8) return;
        // The table scales 0..most to 0..255 with rounding. For a 5-bit channel (most = 31), 16
        // becomes (16*255+15)/31 = 132 and 31 becomes 255.
        const unsigned int most = (1u << _bits) - 1;
        for (unsigned int v = 0; v <= most; ++v) _table[v] = static_cast<unsigned char>((v * 255 + most / 2) / most);
    }
    unsigned char operator()(unsigned int pixel) const
    {
        if (!_mask) return 255;
        // The masked value is shifted down to start at bit 0, so for a channel of 8 bits or fewer
        // it is an index below 256 into the table.
        const unsigned int value = (pixel & _mask) >> _shift;
        return _bits <= 8 ? _table[value] : static_cast<unsigned char>(value >> (_bits - 8));
    }

private:
    unsigned int _mask;
    unsigned int _shift = 0;
    unsigned int _bits = 0;
    unsigned char _table[256] = {};
};

// Rows of 16- or 32-bit pixels placed by their masks into rows of blue, green, red (and alpha) bytes.
void placeMaskedRows(const unsigned char* bits, unsigned int pitch, unsigned int width, unsigned int height,
                     unsigned int bitsPerPixel, const unsigned int masks[4], unsigned char* pixels, int bytesPerRow,
                     bool withAlpha)
{
    // One MaskedChannel per mask, in the order red, green, blue, alpha; a zero alpha mask yields
    // 255.
    const MaskedChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const unsigned int pixelBytes = bitsPerPixel / 8;
    for (unsigned int row = 0; row < height; ++row) {
        // Source rows step by FreeImage's pitch and destination rows by the image's bytesPerRow,
        // so padding on either side never shifts later rows.
        const unsigned char* from = bits + static_cast<size_t>(row) * pitch;
        unsigned char* to = pixels + static_cast<size_t>(row) * bytesPerRow;
        for (unsigned int x = 0; x < width; ++x, from += pixelBytes) {
            // Pixels are assembled little-endian from the bytes. A 16-bit pixel uses only two
            // bytes, so its masks must lie in the low 16 bits.
            unsigned int pixel = static_cast<unsigned int>(from[0]) | static_cast<unsigned int>(from[1]) << 8;
            if (pixelBytes == 4)
                pixel |= static_cast<unsigned int>(from[2]) << 16 | static_cast<unsigned int>(from[3]) << 24;
            *to++ = blue(pixel);
            *to++ = green(pixel);
            *to++ = red(pixel);
            // Alpha is written only for a 4-byte destination pixel; otherwise each pixel takes 3
            // bytes.
            if (withAlpha) *to++ = alpha(pixel);
        }
    }
}

// The blue, green, red (alpha) bytes of FreeImage's own 32-bit pixels.
bool isBgraLayout(const unsigned int masks[4])
{
    // Red, green and blue masks must match exactly. Alpha may be absent or match, so a 32-bit file
    // without an alpha mask still counts as FreeImage's layout.
    const unsigned int* bgra = kaDxImageFileCheck::kBgraMasks;
    return masks[0] == bgra[0] && masks[1] == bgra[1] && masks[2] == bgra[2] && (masks[3] == 0 || masks[3] == bgra[3]);
}

// Reads the header of a BMP, JPEG or TIFF file and refuses (with a report) what FreeImage is not to decode.
bool checkFile(FREE_IMAGE_FORMAT format, kaFile& file, const char* name, kaDxBmpLayout& bmp)
{
    // Only BMP, JPEG and TIFF are inspected; only checkBmp fills the layout used later for masked
    // pixels.
    switch (format) {
    case FIF_BMP:
        return kaDxImageFileCheck::checkBmp(file, name, bmp);
    case FIF_JPEG:
        return kaDxImageFileCheck::checkJpeg(file, name);
    case FIF_TIFF:
        return kaDxImageFileCheck::checkTiff(file, name);
    default:
        return true; // no reader in this FreeImage build: refused without decoding
    }
}

// Packs four characters with the first in the low byte. This is the same order as Direct3D's
// FOURCC formats, which lets getD3dFormat compare the stored code with D3DFMT_DXT1 and the others
// directly.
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
    // Starts with an all-zero header, so getD3dFormat on a fresh image finds no code and no
    // matching layout.
    std::memset(&_ddsHeader, 0, sizeof(_ddsHeader));
}

void kaDxImage::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    // A partial instantiation clears the header, since nothing will rebuild it.
    if (!full) std::memset(&_ddsHeader, 0, sizeof(_ddsHeader));
}

void kaDxImage::userRelease()
{
    kaImage::userRelease();
}

void kaDxImage::postRead()
{
    kaImage::postRead();
    // Rebuilds the non-persistent header after reading. For a format that is not block-compressed,
    // setDDSHeader leaves the header as it was.
    setDDSHeader(_pfmt, static_cast<int>(_px), static_cast<int>(_py));
}

bool kaDxImage::copy(const kaImage* source, bool deep)
{
    const bool result = kaImage::copy(source, deep);
    const kaDxImage* dxSource = dynamicCast(source);
    // Only another kaDxImage carries a header to copy; a copy onto itself is skipped. The base
    // copy's result is answered either way.
    if (dxSource && dxSource != this) std::memcpy(&_ddsHeader, &dxSource->_ddsHeader, sizeof(_ddsHeader));
    return result;
}

void kaDxImage::correctBytesPerRow(int& bytesPerRow) const
{
    if (bytesPerRow < 0) {
        // A negative value is reported and left unchanged.
        kaReportError("bytesPerRow (%d) is negetive", bytesPerRow);
        return;
    }
    // Rounds up to a multiple of 4, e.g. 13 becomes 16 and 16 stays 16.
    bytesPerRow = (bytesPerRow + 3) & ~3;
}

void kaDxImage::describeCompressedBlocks(KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    setDDSHeader(format, width, height);
}

bool kaDxImage::platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source)
{
    // Only an RGBA 8888 source gets a header for the target format. Every path answers false.
    if (source && source->getPixelFormat() == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        setDDSHeader(format, source->getWidth(), source->getHeight());
    }
    return false;
}

void kaDxImage::setDDSHeader(KA_GFX_TEXTURE_FORMAT format, int width, int height)
{
    unsigned int code = 0;
    unsigned int blockBytes = 16;
    // Only the block-compressed formats write a header. DXT1 blocks take 8 bytes and the others
    // 16; every other format returns before the header is touched.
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
    // Block count times block size, with integer division. For 256x128 this gives 64*32*8 = 16384
    // bytes for DXT1 and 32768 for DXT5; a width below 4 gives 0.
    words[kLinearSize] = static_cast<unsigned int>(width / 4) * static_cast<unsigned int>(height / 4) * blockBytes;
    // One mip level is recorded for the single image.
    words[kMipMapCount] = 1;
    words[kPixelFormatSize] = 32;
    words[kPixelFormatFlags] = 4;
    words[kFourCC] = code;
}

int kaDxImage::computeKaTextureFormat(int d3dFormat)
{
    // The argument arrives as an int and is compared as an unsigned Direct3D format value.
    switch (static_cast<unsigned int>(d3dFormat)) {
    case D3DFMT_DXT1:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT1;
    // DXT2 and DXT4 have no engine format of their own and become the generic DDS format.
    case D3DFMT_DXT2:
    case D3DFMT_DXT4:
        return KA_GFX_TEXTURE_FORMAT_DDS;
    case D3DFMT_DXT3:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT3;
    case D3DFMT_DXT5:
        return KA_GFX_TEXTURE_FORMAT_RGBA_DXT5;
    case D3DFMT_R8G8B8:
        return KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    case D3DFMT_A8R8G8B8:
    // Formats with an X (unused) channel share the engine format of their alpha variant, and so do
    // the 16-bit ones further down.
    case D3DFMT_X8R8G8B8:
        return KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    case D3DFMT_R5G6B5:
        return KA_GFX_TEXTURE_FORMAT_RGB_565_16;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return KA_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return KA_GFX_TEXTURE_FORMAT_RGBA_4444_16;
    case D3DFMT_R3G3B2:
        return KA_GFX_TEXTURE_FORMAT_RGB_332_8;
    case D3DFMT_A8:
        return KA_GFX_TEXTURE_FORMAT_A_8;
    case D3DFMT_A8R3G3B2:
        return KA_GFX_TEXTURE_FORMAT_RGBA_3328_16;
    case D3DFMT_P8:
        return KA_GFX_TEXTURE_FORMAT_X_8;
    case D3DFMT_L8:
        return KA_GFX_TEXTURE_FORMAT_L_8;
    case D3DFMT_A8L8:
        return KA_GFX_TEXTURE_FORMAT_LA_88_16;
    case D3DFMT_A4L4:
        return KA_GFX_TEXTURE_FORMAT_LA_44_8;
    case D3DFMT_V8U8:
        return KA_GFX_TEXTURE_FORMAT_V8U8_DX;
    case D3DFMT_L6V5U5:
        return KA_GFX_TEXTURE_FORMAT_L6V5U5_DX;
    case D3DFMT_X8L8V8U8:
        return KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX;
    case D3DFMT_Q8W8V8U8:
        return KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX;
    case D3DFMT_V16U16:
        return KA_GFX_TEXTURE_FORMAT_V16U16_DX;
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
        return KA_GFX_TEXTURE_FORMAT_Z_16;
    case D3DFMT_D32:
    // Every 32-bit depth format, with or without stencil, becomes Z_32.
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return KA_GFX_TEXTURE_FORMAT_Z_32;
    case D3DFMT_A32B32G32R32F:
        return KA_GFX_TEXTURE_FORMAT_RGBA_128F;
    default:
        return KA_GFX_TEXTURE_FORMAT_INVALID;
    }
}

int kaDxImage::getD3dFormat() const
{
    // A format outside the compressed list is reported, but the header is still decoded below.
    switch (_pfmt) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
    case KA_GFX_TEXTURE_FORMAT_DXN:
    case KA_GFX_TEXTURE_FORMAT_DDS:
        break;
    default:
        kaReportError("Attempt to getD3dFormat for format (%d) which doesn't map", static_cast<int>(_pfmt));
        break;
    }
    const unsigned int* w = _ddsHeader.words;
    const unsigned int flags = w[kPixelFormatFlags];
    const unsigned int code = w[kFourCC];
    const unsigned int bits = w[21];
    const unsigned int redMask = w[22], greenMask = w[23], blueMask = w[24], alphaMask = w[25];
    // A header is treated as a volume only when its flags carry 0x800000 and its depth word (word
    // 5) is non-zero; such headers skip the FOURCC shortcut.
    const bool volume = (w[kHeaderFlags] & 0x800000) && w[5] != 0;
    if (!volume &&
        (code == D3DFMT_DXT1 || code == D3DFMT_DXT2 || code == D3DFMT_DXT3 || code == D3DFMT_DXT4 ||
         code == D3DFMT_DXT5)) {
        // The stored FOURCC code is already the Direct3D format value, because fourCC packs the
        // characters the same way.
        return static_cast<int>(code);
    }
    // Uncompressed layouts are matched by pixel-format flags, bit count (word 21) and masks (words
    // 22 to 25); the first match wins.
    if (flags == 0x41 && bits == 32 && alphaMask == 0xFF000000u) return D3DFMT_A8R8G8B8;
    if (flags == 0x40 && bits == 24) return D3DFMT_R8G8B8;
    if (flags == 0x40 && bits == 16 && greenMask == 0x7E0) return D3DFMT_R5G6B5;
    if (flags == 0x41 && bits == 16 && alphaMask == 0x8000) return D3DFMT_A1R5G5B5;
    if (flags == 0x41 && bits == 16 && alphaMask == 0xF000) return D3DFMT_A4R4G4B4;
    if (flags == 2 && bits == 8 && alphaMask == 0xFF) return D3DFMT_A8;
    if (flags == 0x20000 && bits == 8 && alphaMask == 0) return D3DFMT_L8;
    if (flags == 0x20000 && bits == 16 && alphaMask == 0) return D3DFMT_L16;
    if (flags == 0x80000 && bits == 16 && redMask == 0xFF && greenMask == 0xFF00 && blueMask == 0) return D3DFMT_V8U8;
    kaReportError("format(0x%08x) of dds file unable to  decode", code);
    // An unmatched header is reported and answers 0.
    return 0;
}

D3DFORMAT kaDxImage::getDxFormat() const
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Single-channel 8-bit formats have no component order, so they are accepted whatever _order
    // says. Every other listed format requires Direct3D order.
    bool needsDxOrder = true;
    switch (_pfmt) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
        format = D3DFMT_L8;
        needsDxOrder = false;
        break;
    case KA_GFX_TEXTURE_FORMAT_A_8:
        format = D3DFMT_A8;
        needsDxOrder = false;
        break;
    case KA_GFX_TEXTURE_FORMAT_X_8:
        format = D3DFMT_P8;
        needsDxOrder = false;
        break;
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
        format = D3DFMT_A4L4;
        break;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
        format = D3DFMT_A8L8;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_332_8:
        format = D3DFMT_R3G3B2;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
        format = D3DFMT_R8G8B8;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        format = D3DFMT_A8R8G8B8;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        format = D3DFMT_A1R5G5B5;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        format = D3DFMT_A4R4G4B4;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        format = D3DFMT_R5G6B5;
        break;
    case KA_GFX_TEXTURE_FORMAT_RGBA_3328_16:
        format = D3DFMT_A8R3G3B2;
        break;
    case KA_GFX_TEXTURE_FORMAT_V8U8_DX:
        format = D3DFMT_V8U8;
        break;
    case KA_GFX_TEXTURE_FORMAT_V16U16_DX:
        format = D3DFMT_V16U16;
        break;
    case KA_GFX_TEXTURE_FORMAT_L6V5U5_DX:
        format = D3DFMT_L6V5U5;
        break;
    case KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX:
        format = D3DFMT_Q8W8V8U8;
        break;
    case KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX:
        format = D3DFMT_X8L8V8U8;
        break;
    case KA_GFX_TEXTURE_FORMAT_XA_88_16:
        format = D3DFMT_A8P8;
        break;
    default:
        // Compressed, 4-bit palette and other formats have no Direct3D format here.
        return D3DFMT_UNKNOWN;
    }
    // A multi-component image in any order other than Direct3D's answers D3DFMT_UNKNOWN, not a
    // format whose bytes would be misread.
    if (needsDxOrder && _order != KA_GFX_IMAGE_ORDER_DX) return D3DFMT_UNKNOWN;
    return format;
}

bool kaDxImage::extractPalette(void* destination, int& count) const
{
    // Without a palette, count becomes 0 and nothing is written.
    if (!_pClut) {
        count = 0;
        return false;
    }
    const int entries = _pClut->getNumEntries();
    // count is in and out: on entry it is the destination's capacity in entries, on return the
    // palette's number of entries.
    const int capacity = count;
    // A capacity that is too small is reported but not refused. For example, with capacity 16 and
    // 256 entries, 16 entries are copied, count becomes 256 and the answer is true.
    if (capacity < entries) kaReportError("require space for allocating (%d) paletteEntries", entries);
    count = entries;
    // A palette format other than RGBA 8888 is only reported; its entries are still copied by
    // their own size.
    if (_pClut->getPixelFormat() != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("clut format (%d) not supported now", static_cast<int>(_pClut->getPixelFormat()));
    }
    // The copy stops at the destination's capacity (and at the palette's own bytes).
    const unsigned char* data = _pClut->getData();
    int entryBytes = 4;
    int size = 0;
    unsigned int components = 0;
    int rowBytes = 0;
    // The byte size of a 1x1 image of the palette's format gives the size of one entry; 4 is kept
    // when the estimate is not positive.
    estimateImageSize(_pClut->getPixelFormat(), 1, 1, size, components, rowBytes);
    if (size > 0) entryBytes = size;
    // The number copied is the smaller of entries and capacity, never negative.
    const int copied = entries < capacity ? entries : (capacity > 0 ? capacity : 0);
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (int i = 0; data && out && i < copied; ++i) {
        if (entryBytes >= 4) {
            std::memcpy(out + 4 * i, data + static_cast<size_t>(entryBytes) * i, 4);
        } else {
            // An entry narrower than 4 bytes is zero-filled first, so its unused bytes are 0.
            std::memset(out + 4 * i, 0, 4);
            std::memcpy(out + 4 * i, data + static_cast<size_t>(entryBytes) * i, static_cast<size_t>(entryBytes));
        }
    }
    return count > 0;
}

void kaDxImage::userArkRegister()
{
    // Starts FreeImage and routes its messages to freeImageMessage for the whole time the class is
    // registered.
    FreeImage_Initialise(TRUE);
    FreeImage_SetOutputMessage(&freeImageMessage);
}

void kaDxImage::userArkUnRegister()
{
    FreeImage_DeInitialise();
}

bool kaDxImage::platformLoad(const char* fileName)
{
    return platformLoadFreeImage(fileName);
}

bool kaDxImage::platformLoadFreeImage(const char* fileName)
{
    // An image already holding pixels is only reported; the load goes on and releases the old
    // pixels at the end if it owns them.
    if (_pImage) kaReportError("Image already loaded");
    const char* name = fileName ? fileName : "";
    kaSmartPointer<kaFile> file;
    file.adopt(kaFile::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaDxImage::platformLoadFreeImage",
                                                  __FILE__, __LINE__, 0));
    // A null file name is refused before open is tried; every failure here ends with a notice, not
    // an error.
    if (!file || !fileName || !file->open(fileName, "rb")) {
        kaReportNotice("Couldn't open image file: <%s>", name);
        return false;
    }
    FreeImageIO io;
    io.read_proc = &readProc;
    io.write_proc = &writeProc;
    io.seek_proc = &seekProc;
    io.tell_proc = &tellProc;
    // The engine file itself is the handle, so the read, seek and tell procedures above reach it
    // through the cast.
    fi_handle handle = file.getRaw();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, handle, 16);
    // The type is judged from the file's content first, and from the extension only when the
    // content does not tell.
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(fileName);
    if (format == FIF_UNKNOWN) {
        kaReportNotice("Can't determine image file type for image \"%s\".", name);
        file->close();
        return false;
    }
    // Sizes, compression and layout are checked before FreeImage decodes a pixel.
    kaDxBmpLayout bmpLayout;
    // For BMP files this also fills bmpLayout with the declared bits per pixel and channel masks
    // used below.
    if (!checkFile(format, *file, name, bmpLayout)) {
        file->close();
        return false;
    }
    FreeImageBitmap bitmap;
    // The file is closed right after decoding; from here on only the bitmap is read, and the
    // holder unloads it on every return.
    bitmap.dib = FreeImage_LoadFromHandle(format, &io, handle, 0);
    file->close();
    if (!bitmap.dib) {
        kaReportNotice("Unable to open image \"%s\". Unsupported or corrupted file format.", name);
        return false;
    }
    // A bitmap without pixel bytes is refused.
    if (FreeImage_GetDIBSize(bitmap.dib) <= 0) {
        kaReportError("Couldn't interpret image file: <%s>", name);
        return false;
    }
    unsigned int bpp = FreeImage_GetBPP(bitmap.dib);
    FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(bitmap.dib);
    // BMP only: 1-bit images become 8-bit and 4-bit greyscale images become 24-bit. The bit depth
    // and colour type are read again afterwards.
    if (format == FIF_BMP) {
        FIBITMAP* converted = nullptr;
        bool convertedOne = false;
        if (bpp == 1) {
            converted = FreeImage_ConvertTo8Bits(bitmap.dib);
            if (!converted) kaReportError("dib2 (%x) is NULL", 0u);
            kaReportDetail("converting monochrome image (%s) to 8 bit greyscale", name);
            convertedOne = true;
        } else if (colorType == FIC_MINISBLACK && bpp == 4) {
            converted = FreeImage_ConvertTo24Bits(bitmap.dib);
            if (!converted) kaReportError("dib2 (%x) is NULL", 0u);
            kaReportDetail("converting 16 color image (%s) to 24 bit image", name);
            convertedOne = true;
        }
        if (convertedOne) {
            bitmap.replace(converted);
            // A failed conversion leaves the holder empty, because replace took the null result.
            if (!bitmap.dib) {
                kaReportError("Free Image: Image type FIC_MINISBLACK of bitDepth %u, not supported: <%s>", 0u, name);
                return false;
            }
            bpp = FreeImage_GetBPP(bitmap.dib);
            colorType = FreeImage_GetColorType(bitmap.dib);
        }
    }
    const unsigned int width = FreeImage_GetWidth(bitmap.dib);
    const unsigned int height = FreeImage_GetHeight(bitmap.dib);
    // 16- and 32-bit BMP pixels are placed by their channel masks into 8-bit channels, with alpha when 32-bit
    // or when the file declares an alpha mask. FreeImage's own layout (blue, green, red, alpha bytes) is
    // copied as it stands.
    const bool masked = format == FIF_BMP && bpp == bmpLayout.bitsPerPixel &&
        (bpp == 16 || (bpp == 32 && !isBgraLayout(bmpLayout.masks)));
    KA_GFX_TEXTURE_FORMAT pixelFormat = KA_GFX_TEXTURE_FORMAT_INVALID;
    if (masked) {
        // A 16-bit file without an alpha mask, such as 565, becomes RGB 888 with 3 bytes per
        // pixel; one with an alpha mask, or any 32-bit file, becomes RGBA 8888.
        pixelFormat =
            bpp == 32 || bmpLayout.masks[3] ? KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 : KA_GFX_TEXTURE_FORMAT_RGB_888_24;
    } else if (colorType == FIC_PALETTE) {
        if (bpp == 8) {
            pixelFormat = KA_GFX_TEXTURE_FORMAT_X_8;
        } else if (bpp == 4) {
            pixelFormat = KA_GFX_TEXTURE_FORMAT_X_4;
        } else {
            // Other palette depths (1 and 2 bits) are refused: the palette step reads 16 or 256 entries.
            kaReportError("unsupported clut format in .bmp.");
            return false;
        }
    } else {
        // Otherwise the format follows the byte count per pixel, e.g. 24 bits gives 3 components.
        pixelFormat = guessPixelFormatFromNumComponents(bpp / 8);
    }
    int imageSize = 0;
    unsigned int componentCount = 0;
    int bytesPerRow = 0;
    // Fills imageSize, componentCount and bytesPerRow for the destination image; a zero or
    // negative result is refused at the check below.
    estimateImageSize(pixelFormat, width, height, imageSize, componentCount, bytesPerRow);

    unsigned int red = 0, green = 0, blue = 0, alpha = 0, intensity = 0;
    // Records the bits per component that the image will report; palette images keep all of them
    // at 0 and get index bits later.
    switch (colorType) {
    case FIC_MINISWHITE:
        kaReportError("Free Image: Image type FIC_MINISWHITE, not supported: <%s>", name);
        return false;
    case FIC_MINISBLACK:
        if (bpp == 8) {
            intensity = 8;
        } else if (bpp == 32) {
            red = green = blue = alpha = 8;
        } else {
            kaReportError("Free Image: Image type FIC_MINISBLACK of bitDepth %u, not supported: <%s>", bpp, name);
            return false;
        }
        break;
    case FIC_RGB:
    case FIC_RGBALPHA:
        if (bpp == 32) {
            red = green = blue = alpha = 8;
        } else if (bpp == 24 || masked) {
            red = green = blue = 8;
        } else {
            kaReportError("Free Image: Unsupported bitDepth %u for an RGB(A) image: <%s>", bpp, name);
            return false;
        }
        break;
    case FIC_PALETTE:
        break;
    default:
        kaReportError("Free Image: Image type %d, not supported: <%s>", static_cast<int>(colorType), name);
        return false;
    }
    // Masked pixels written with alpha report 8 alpha bits even when the file was 16-bit.
    if (masked && pixelFormat == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) alpha = 8;
    const unsigned char* bits = FreeImage_GetBits(bitmap.dib);
    const unsigned int pitch = FreeImage_GetPitch(bitmap.dib);
    // The source bytes that one row needs. For masked rows this is width*bpp/8 rounded up, e.g.
    // width 10 at 16 bits gives 20; otherwise it is the destination row length copied below.
    const unsigned long long rowBytes =
        masked ? (static_cast<unsigned long long>(width) * bpp + 7) / 8 : static_cast<unsigned long long>(bytesPerRow);
    // Each row read must fit inside FreeImage's pitch, so reading a row never crosses into the
    // next one or past the bitmap.
    if (!bits || imageSize <= 0 || bytesPerRow <= 0 || rowBytes > pitch) {
        kaReportError("Couldn't interpret image file: <%s>", name);
        return false;
    }
    kaSmartPointer<kaClut> clut;
    if (colorType == FIC_PALETTE) {
        const RGBQUAD* palette = FreeImage_GetPalette(bitmap.dib);
        if (!palette) {
            kaReportError("palette (%x) is NULL", 0u);
            return false;
        }
        // A 4-bit palette gets 16 entries and an 8-bit one 256; entries past FreeImage's used
        // count are black. Every alpha is 255.
        const unsigned int entries = bpp == 4 ? 16 : 256;
        const unsigned int available = FreeImage_GetColorsUsed(bitmap.dib);
        unsigned char* buffer = static_cast<unsigned char*>(kaMemory::kaMallocFromPoolTracked(
            4 * entries, kaMemoryPoolTemporary_function(), 16, "Gfx", "kaDxImage palette", __FILE__, __LINE__, 0));
        if (!buffer) return false;
        for (unsigned int i = 0; i < entries; ++i) {
            const bool present = i < available;
            buffer[4 * i + 0] = present ? palette[i].rgbRed : 0;
            buffer[4 * i + 1] = present ? palette[i].rgbGreen : 0;
            buffer[4 * i + 2] = present ? palette[i].rgbBlue : 0;
            buffer[4 * i + 3] = 255;
        }
        clut.adopt(
            kaClut::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaDxImage palette", __FILE__, __LINE__, 0));
        // The temporary buffer is freed whether or not the palette loaded; a failed palette fails
        // the load.
        const bool loaded = clut && clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, entries, buffer);
        kaMemory::kaFreeTracked(buffer, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        if (!loaded) return false;
    }
    // On any return before this point nothing in the image has changed yet.
    unsigned char* pixels = allocatePixels(imageSize, __FILE__, __LINE__);
    if (!pixels) {
        kaReportError("Couldn't interpret image file: <%s>", name);
        return false;
    }
    if (masked) {
        placeMaskedRows(bits, pitch, width, height, bpp, bmpLayout.masks, pixels, bytesPerRow,
                        pixelFormat == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    } else {
        // Row by row: FreeImage pads its rows to 4 bytes, the image's rows are bytesPerRow long.
        for (unsigned int row = 0; row < height; ++row) {
            // Copies exactly bytesPerRow from each pitch-wide FreeImage row; the check above
            // guarantees this stays inside the row.
            std::memcpy(pixels + static_cast<size_t>(row) * bytesPerRow, bits + static_cast<size_t>(row) * pitch,
                        static_cast<size_t>(bytesPerRow));
        }
    }
    // In 4-bit images the left pixel of each byte sits in the high nibble; swapping nibbles, e.g.
    // 0x12 to 0x21, puts it in the low nibble. Every byte of the image, padding included, is
    // swapped.
    if (bpp == 4) {
        for (int i = 0; i < imageSize; ++i) {
            pixels[i] = static_cast<unsigned char>((pixels[i] << 4) | (pixels[i] >> 4));
        }
    }
    // Fields are set only after every check has passed, so a failed load leaves the image as it
    // was.
    _px = width;
    _py = height;
    _order = KA_GFX_IMAGE_ORDER_DX;
    _orderPreservation = kImageOrderDefault;
    _pfmt = pixelFormat;
    _imageSize = imageSize;
    _pz = componentCount;
    _bytesPerRow = bytesPerRow;
    _bitsRed = red;
    _bitsGrn = green;
    _bitsBlu = blue;
    _bitsAlpha = alpha;
    _bitsInt = intensity;
    if (clut) {
        setClut(clut);
        // Index bits are set only for palette images, from the bitmap's final depth.
        _bitsIdx = bpp;
    }
    // Pixels the image held already are given back rather than lost.
    if (_pImage && _localImage) freePixels(_pImage, __FILE__, __LINE__);
    _pImage = pixels;
    // The new pixels belong to the image, so a later load or release frees them.
    _localImage = true;
    return true;
}

} // namespace Gfx
} // namespace Vesk
