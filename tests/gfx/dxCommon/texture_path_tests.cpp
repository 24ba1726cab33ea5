// The two texture stores of the Direct3D context on a real device: the context's texture store (a
// texture made by handle) and the asset-texture loader give the same Direct3D format and upload the
// same bytes for the same source image, for every kind of source they both take (direct colour in
// either channel order, intensity and alpha, palette indices, compressed blocks), and choose the same
// format for bump maps.
#include "win32DX/Dx9ContextFixture.h"

#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "dxCommon/kaDxImage.h"
#include "dxCommon/kaDxTextureHelper.h"
#include "win32DX9/kaDx9AssetTexture.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kSide = 4;

struct Row {
    const char* name;
    KA_GFX_TEXTURE_FORMAT format;
    KA_GFX_IMAGE_ORDER order;
    std::vector<unsigned char> first; // the bytes of the source's first pixel (the rest: a pattern)
    D3DFORMAT expected;               // the texture's format
    unsigned int texel;               // the texture's first texel (little-endian word of its bytes)
    unsigned int texelMask;           // the bits of it that the row states
};

// A 4 x 4 source image of the row's format and order: its first pixel as the row says, every other
// byte from a pattern; palette images get a palette whose entry i is red i, green 0x40, blue 255 - i.
kaSmartPointer<kaImage> sourceOf(const Row& row)
{
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(kSide);
    image->setHeight(kSide);
    image->setPixelFormat(row.format);
    image->allocateImageMemory();
    image->setComponentOrder(row.order);
    for (int i = 0; i < image->getImageSize(); ++i) image->getData()[i] = static_cast<unsigned char>(37 * i + 11);
    std::memcpy(image->getData(), row.first.data(), row.first.size());
    if (image->isIndexed()) {
        // Entries are red, green, blue, alpha (in every image order).
        std::vector<unsigned char> entries(4 * 256);
        for (int i = 0; i < 256; ++i) {
            entries[4 * i + 0] = static_cast<unsigned char>(i);
            entries[4 * i + 1] = 0x40;
            entries[4 * i + 2] = static_cast<unsigned char>(255 - i);
            entries[4 * i + 3] = 0xFF;
        }
        kaSmartPointer<kaClut> clut;
        clut.adopt(kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
        clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 256, entries.data());
        image->setClut(clut);
    }
    return image;
}

// Compressed sources: an RGBA 8888 gradient compressed by the engine into the row's block format.
kaSmartPointer<kaImage> compressedSourceOf(const Row& row)
{
    kaSmartPointer<kaImage> pixels = newImage();
    pixels->setWidth(kSide);
    pixels->setHeight(kSide);
    pixels->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    pixels->allocateImageMemory();
    for (int i = 0; i < pixels->getImageSize(); ++i) pixels->getData()[i] = static_cast<unsigned char>(16 * i);
    kaSmartPointer<kaImage> blocks = newImage();
    EXPECT_TRUE(blocks->convert(row.format, pixels));
    return blocks;
}

class TexturePathTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        dravik_arkRegister(); // the image converters of the uploads
        ASSERT_TRUE(opens());
    }

    bool supported(D3DFORMAT format)
    {
        IDirect3D9* d3d = nullptr;
        device()->GetDirect3D(&d3d);
        D3DDISPLAYMODE mode;
        device()->GetDisplayMode(0, &mode);
        const HRESULT hr =
            d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, format);
        d3d->Release();
        return SUCCEEDED(hr);
    }
};

// The rows of level 0 of a texture: kSide rows of pixels (one row of blocks for compressed formats).
std::vector<unsigned char> levelBytes(IDirect3DTexture9* texture, D3DFORMAT format)
{
    std::vector<unsigned char> bytes;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT rect;
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) ||
        FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY))) {
        return bytes;
    }
    TextureFormat d;
    computeTextureFormat(format, &d);
    const bool blocks = d.group == TEXTURE_FORMAT_GROUP_COMPRESSED;
    const int rowBytes = blocks ? (format == D3DFMT_DXT1 ? 8 : 16) : static_cast<int>(desc.Width) * d.bitsPerPixel / 8;
    const int rows = blocks ? 1 : static_cast<int>(desc.Height);
    for (int y = 0; y < rows; ++y) {
        const unsigned char* row = static_cast<const unsigned char*>(rect.pBits) + y * rect.Pitch;
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    texture->UnlockRect(0);
    return bytes;
}

unsigned int firstTexel(const std::vector<unsigned char>& bytes)
{
    unsigned int word = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) word |= static_cast<unsigned int>(bytes[i]) << (8 * i);
    return word;
}

} // namespace

TEST_F(TexturePathTest, BothStoresChooseTheSameFormatAndUploadTheSameBytes)
{
    const KA_GFX_IMAGE_ORDER dx = KA_GFX_IMAGE_ORDER_DX;
    const KA_GFX_IMAGE_ORDER engine = KA_GFX_IMAGE_ORDER_DEFAULT;
    // Palette indices go to a palette texture where the device has one, else become their colours.
    const bool palettes = supported(D3DFMT_P8);
    const std::vector<Row> rows = {
        // Engine order (red first) is reordered for the device; Direct3D order goes as it is.
        {"8888 engine order",
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         engine,
         {0x10, 0x20, 0x30, 0x40},
         D3DFMT_A8R8G8B8,
         0x40102030,
         0xFFFFFFFF},
        {"8888 Direct3D order",
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         dx,
         {0x30, 0x20, 0x10, 0x40},
         D3DFMT_A8R8G8B8,
         0x40102030,
         0xFFFFFFFF},
        // 24-bit colour goes to the 32-bit format without alpha (its pad byte is the device's).
        {"888", KA_GFX_TEXTURE_FORMAT_RGB_888_24, dx, {0x30, 0x20, 0x10}, D3DFMT_X8R8G8B8, 0x00102030, 0x00FFFFFF},
        {"565 Direct3D order", KA_GFX_TEXTURE_FORMAT_RGB_565_16, dx, {0xC3, 0xA5}, D3DFMT_R5G6B5, 0xA5C3, 0xFFFF},
        // Red and blue fields exchanged: 10100 101110 00011 becomes 00011 101110 10100.
        {"565 engine order", KA_GFX_TEXTURE_FORMAT_RGB_565_16, engine, {0xC3, 0xA5}, D3DFMT_R5G6B5, 0x1DD4, 0xFFFF},
        {"4444", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, dx, {0x34, 0x12}, D3DFMT_A4R4G4B4, 0x1234, 0xFFFF},
        {"4444 engine order",
         KA_GFX_TEXTURE_FORMAT_RGBA_4444_16,
         engine,
         {0x34, 0x12},
         D3DFMT_A4R4G4B4,
         0x1432,
         0xFFFF},
        {"5551", KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, dx, {0x21, 0x84}, D3DFMT_A1R5G5B5, 0x8421, 0xFFFF},
        {"intensity-alpha 88", KA_GFX_TEXTURE_FORMAT_LA_88_16, dx, {0x40, 0x80}, D3DFMT_A8L8, 0x8040, 0xFFFF},
        // 4-bit intensity and alpha widen to the 8-bit format (each nibble times 17).
        {"intensity-alpha 44", KA_GFX_TEXTURE_FORMAT_LA_44_8, engine, {0x3C}, D3DFMT_A8L8, 0x33CC, 0xFFFF},
        {"intensity", KA_GFX_TEXTURE_FORMAT_L_8, dx, {0x5A}, D3DFMT_L8, 0x5A, 0xFF},
        {"alpha", KA_GFX_TEXTURE_FORMAT_A_8, dx, {0x5A}, D3DFMT_A8, 0x5A, 0xFF},
        // Index 7: red 7, green 0x40, blue 248.
        {"palette indices",
         KA_GFX_TEXTURE_FORMAT_X_8,
         dx,
         {7},
         palettes ? D3DFMT_P8 : D3DFMT_A8R8G8B8,
         palettes ? 7u : 0xFF0740F8u,
         palettes ? 0xFFu : 0xFFFFFFFFu},
        {"DXT1 blocks", KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, dx, {}, D3DFMT_DXT1, 0, 0},
        {"DXT3 blocks", KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, dx, {}, D3DFMT_DXT3, 0, 0},
        {"DXT5 blocks", KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, dx, {}, D3DFMT_DXT5, 0, 0},
    };
    kaDxTextureHelper* store = context()->getTextureHelper();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextureFormat description;
        computeTextureFormatFromPixelFormat(row.format, &description);
        const bool compressed = description.group == TEXTURE_FORMAT_GROUP_COMPRESSED;
        kaSmartPointer<kaImage> source = compressed ? compressedSourceOf(row) : sourceOf(row);
        ASSERT_TRUE(source && source->getData());
        const std::vector<unsigned char> sourceBytes(source->getData(), source->getData() + source->getImageSize());

        // The context's store.
        kaReportCapture reports; // the conversion notices of the uploads
        const int handle = context()->createTexture(kSide, kSide, row.format, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                    KA_GFX_TEXTURE_MODE_NONE, 1);
        ASSERT_TRUE(context()->setTextureSource(handle, source));
        ASSERT_TRUE(context()->loadTexture(handle));
        Texture* record = store->getTexture(handle);
        ASSERT_NE(nullptr, record);
        const D3DFORMAT storeFormat = record->_componentFormat._dxFormat;
        const std::vector<unsigned char> storeBytes = levelBytes(record->castTexture9(), storeFormat);

        // The asset loader.
        kaSmartPointer<kaDx9AssetTexture> asset;
        asset.adopt(static_cast<kaDx9AssetTexture*>(
            kaAssetTexture::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
        asset->setFileName(row.name);
        kaSmartPointer<kaImageList> list;
        list.adopt(kaImageList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
        list->append(source);
        ASSERT_EQ(kaDxCommonAssetLoaderHelper::kSuccess,
                  kaDxCommonAssetLoaderHelper::createNativeTextureFromImage(asset, list));
        const std::vector<unsigned char> assetBytes = levelBytes(asset->getDxTexture(), asset->getDxFormat());

        EXPECT_EQ(row.expected, storeFormat);
        EXPECT_EQ(row.expected, asset->getDxFormat());
        ASSERT_FALSE(storeBytes.empty());
        EXPECT_EQ(storeBytes, assetBytes);
        if (compressed) {
            // Blocks go to the device as they are.
            EXPECT_EQ(sourceBytes, storeBytes);
        } else {
            EXPECT_EQ(row.texel & row.texelMask, firstTexel(storeBytes) & row.texelMask);
        }
        // Neither upload changed the source.
        EXPECT_EQ(sourceBytes,
                  std::vector<unsigned char>(source->getData(), source->getData() + source->getImageSize()));
        context()->deleteTexture(handle);
    }
}

TEST_F(TexturePathTest, BothStoresChooseTheSameBumpMapFormats)
{
    // The device's D3DX uploads no bump map from memory: only the choice is compared. A format the
    // device lacks is chosen by neither (with a report).
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        D3DFORMAT direct3d;
    };
    const Case cases[] = {
        {KA_GFX_TEXTURE_FORMAT_V8U8_DX, D3DFMT_V8U8},         {KA_GFX_TEXTURE_FORMAT_V16U16_DX, D3DFMT_V16U16},
        {KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, D3DFMT_L6V5U5},     {KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX, D3DFMT_Q8W8V8U8},
        {KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX, D3DFMT_X8L8V8U8},
    };
    kaDxTextureHelper* store = context()->getTextureHelper();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direct3d);
        const D3DFORMAT expected = supported(c.direct3d) ? c.direct3d : D3DFMT_UNKNOWN;
        kaReportCapture reports;
        const int handle =
            context()->createTexture(kSide, kSide, c.format, KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1);
        EXPECT_EQ(expected != D3DFMT_UNKNOWN, store->chooseTextureFormat(handle));
        EXPECT_EQ(expected, store->getTexture(handle)->_componentFormat._dxFormat);
        EXPECT_EQ(expected, kaDxCommonAssetLoaderHelper::findCompatibleFormat(c.format, D3DFMT_UNKNOWN));
        context()->deleteTexture(handle);
    }
}
