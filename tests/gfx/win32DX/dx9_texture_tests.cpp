// The Direct3D 9 context's textures on a real device: the texture store (defaults, settings, handles,
// release), creation and upload checked on device memory (reduction, squaring, mip levels given and
// box-filtered, cube faces and their lower levels, palette images, compressed blocks, rectangle copies
// with and without conversion), the closest-format search, the depth, bump-map, intensity and index
// format choices (on the device and on one without some formats), the Direct3D-compatible
// conversion, and the stages and samplers (bind counts, sampler words, stage operations, texture
// factor, coordinate generation, the dump, the raw stage states and the bump-environment states)
// with draws read back.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include "common/OutputCapture.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxImage.h"
#include "dxCommon/kaDxTextureHelper.h"

#include <kaGfx/kaClut.h>

#include <basken/kaReport.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Member pointers taken through this derived name are what the access rules allow for protected
// members of the base. They are then applied to any kaDxVisualContext, so the helpers only need a
// context pointer and no TexturePeek object is ever made.
struct TexturePeek : kaDx9VisualContext {
    // Pushes the context's stored stage description to the device in a fixed order: pixel
    // pipeline, then texture-coordinate sources (with the flag true), then samplers. Tests call it
    // after changing stage settings and before reading device states or drawing, because the
    // setters alone do not reach the device.
    static void runUpdate(kaDxVisualContext* c)
    {
        (c->*(&TexturePeek::updatePixelPipeline))();
        (c->*(&TexturePeek::updateTextureCoordSource))(true);
        (c->*(&TexturePeek::refreshTextureSamplers))();
    }
    // Reads the context's cached packed sampler word for one stage. The binding test compares it
    // with the texture's own getPackedParams() to show that binding copied the texture's words
    // into the stage.
    static unsigned int packed(kaDxVisualContext* c, int stage)
    {
        // _packedTexParams is indexed by stage number, so stage must be a valid stage index.
        return (c->*(&TexturePeek::_packedTexParams))[stage];
    }
};

// The field order must match D3DFVF_XYZ | D3DFVF_TEX1: three position floats, then one two-float
// coordinate set, 20 bytes per vertex, which is the stride given to DrawPrimitiveUP.
struct TexturedVertex {
    float x, y, z;
    float u, v;
};

// An RGBA 8888 image in the default order (bytes red, green, blue, alpha) whose pixels come from a
// function of x and y (0xAARRGGBB).
template <typename F>
kaSmartPointer<kaImage> rgbaImage(int width, int height, F pixel)
{
    // The pixel format is set before allocateImageMemory so the allocation is sized for 4 bytes
    // per pixel.
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(width);
    image->setHeight(height);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->allocateImageMemory();
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by getBytesPerRow() rather than 4 * width, so any row padding the image
        // has is skipped.
        unsigned char* row = image->getData() + y * image->getBytesPerRow();
        for (int x = 0; x < width; ++x) {
            const DWORD p = pixel(x, y);
            // The callback's 0xAARRGGBB word is split into bytes red, green, blue, alpha; for
            // 0xFF204060 the row gets 0x20, 0x40, 0x60, 0xFF.
            row[4 * x + 0] = static_cast<unsigned char>(p >> 16);
            row[4 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[4 * x + 2] = static_cast<unsigned char>(p);
            row[4 * x + 3] = static_cast<unsigned char>(p >> 24);
        }
    }
    return image;
}

// Every pixel gets the same 0xAARRGGBB colour; most upload tests use it so one read pixel proves
// the whole level.
kaSmartPointer<kaImage> solid(int width, int height, DWORD color)
{
    return rgbaImage(width, height, [color](int, int) { return color; });
}

// Six solid 8 x 8 faces of a cube map, one colour each, in the engine's face order.
const DWORD kFaceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
// Keeps owning smart pointers and a parallel array of raw pointers, because
// setTextureSourceCubeEnvMap takes a kaImage** array. The raw pointers are valid only while this
// object lives.
struct CubeFaces {
    CubeFaces()
    {
        for (int i = 0; i < 6; ++i) {
            // Face i is filled with kFaceColors[i], so a face read back names the image that
            // landed on it.
            images[i] = solid(8, 8, kFaceColors[i]);
            raw[i] = images[i];
        }
    }
    kaSmartPointer<kaImage> images[6];
    kaImage* raw[6];
};

// A pixel of a locked A8R8G8B8 (or X8R8G8B8) level.
DWORD lockedPixel(const D3DLOCKED_RECT& rect, int x, int y)
{
    // memcpy reads the four bytes without assuming the locked memory is aligned for a DWORD; the
    // offset for (3, 2) with a pitch of 32 is 2 * 32 + 12 = 76.
    DWORD p;
    std::memcpy(&p, static_cast<const unsigned char*>(rect.pBits) + y * rect.Pitch + 4 * x, 4);
    return p;
}

// Compares the four bytes of the two words one by one, each within plus or minus tolerance,
// inclusive. With the default 2, 0x808020 and 0x7F8021 match (differences 1, 0, 1). The top byte
// is compared too, so callers mask with kRgb when alpha is not of interest.
bool nearColor(DWORD a, DWORD b, int tolerance = 2)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// Each test of this fixture starts with an opened context and the image converters registered.
class Dx9TextureTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first so the context and settings exist before the converters
        // are registered and the context is opened.
        Dx9ContextTest::SetUp();
        dravik_arkRegister(); // the image converters of the uploads
        // An assertion in SetUp ends the test before its body runs, so every test body can assume
        // an open context.
        ASSERT_TRUE(opens());
    }

    // The store is owned by the context; a test that releases and reopens the context must call
    // this again rather than keep an old pointer.
    kaDxTextureHelper* store() { return context()->getTextureHelper(); }
    // Handles carry the HANDLE_TEXTURE tag bit; getTexture reports and rejects handles without it
    // or without an allocated index.
    Texture* record(int handle) { return store()->getTexture(handle); }

    // A loaded 2-D texture of an image.
    int loaded(kaImage* image, unsigned int levels = 1, unsigned int mode = KA_GFX_TEXTURE_MODE_NONE)
    {
        // The texture takes the image's own size and pixel format, so settings such as reduction
        // or squaring still apply to the created size.
        const int handle = context()->createTexture(image->getWidth(), image->getHeight(), image->getPixelFormat(),
                                                    KA_GFX_TEXTURE_SOURCE_IMAGE, mode, levels);
        // Failures here are non-fatal, so the handle is returned even when the source or load
        // failed and the caller's later checks show the failure.
        EXPECT_TRUE(context()->setTextureSource(handle, image));
        EXPECT_TRUE(context()->loadTexture(handle));
        return handle;
    }

    // The pixels of one level of a 2-D texture (A8R8G8B8 words).
    std::vector<DWORD> levelPixels(int handle, unsigned int level, int face = -1)
    {
        // An empty vector is the answer for no texture, no device texture or a failed lock;
        // callers assert on the size, so that case fails visibly instead of reading nothing.
        std::vector<DWORD> pixels;
        Texture* tex = record(handle);
        // A texture that was created but never loaded has no device texture yet.
        if (!tex || !tex->_dxTexture) return pixels;
        D3DLOCKED_RECT rect;
        D3DSURFACE_DESC desc;
        HRESULT hr;
        // A negative face selects the 2-D interface; any other value is cast straight to
        // D3DCUBEMAP_FACES, so callers pass the Direct3D face number, not the engine's image
        // number.
        if (face < 0) {
            // The level description gives that level's size: level 1 of a 4 x 4 texture is 2 x 2,
            // so four words are read.
            tex->castTexture9()->GetLevelDesc(level, &desc);
            hr = tex->castTexture9()->LockRect(level, &rect, nullptr, D3DLOCK_READONLY);
        } else {
            tex->castCubeTexture9()->GetLevelDesc(level, &desc);
            hr = tex->castCubeTexture9()->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &rect, nullptr,
                                                   D3DLOCK_READONLY);
        }
        if (FAILED(hr)) return pixels;
        // Each pixel is read as four bytes, so the answer is only meaningful for 32-bit formats
        // such as A8R8G8B8.
        for (UINT y = 0; y < desc.Height; ++y) {
            for (UINT x = 0; x < desc.Width; ++x) pixels.push_back(lockedPixel(rect, x, y));
        }
        // The same level and face that were locked are unlocked, before the vector is returned.
        if (face < 0) tex->castTexture9()->UnlockRect(level);
        else tex->castCubeTexture9()->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
        return pixels;
    }

    // Raw rows of one level of a 2-D texture: `rows` rows of `rowBytes` bytes each (for block-compressed
    // formats a row is one row of blocks).
    std::vector<unsigned char> levelRows(int handle, unsigned int level, int rowBytes, int rows)
    {
        // Unlike levelPixels, the caller gives the row width in bytes and the row count, which
        // lets it read 8-bit, 16-bit and block-compressed levels alike; an 8 x 8 DXT1 level is two
        // rows of 16 bytes.
        std::vector<unsigned char> bytes;
        Texture* tex = record(handle);
        if (!tex || !tex->_dxTexture) return bytes;
        D3DLOCKED_RECT rect;
        if (FAILED(tex->castTexture9()->LockRect(level, &rect, nullptr, D3DLOCK_READONLY))) return bytes;
        // Rows are stepped by the lock's Pitch, and only rowBytes of each are kept, so padding
        // beyond the pixels is dropped.
        for (int y = 0; y < rows; ++y) {
            const unsigned char* row = static_cast<const unsigned char*>(rect.pBits) + y * rect.Pitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        tex->castTexture9()->UnlockRect(level);
        return bytes;
    }

    // Draws a full-window quad with the stages as the device has them (inside a frame); answers the
    // centre pixel.
    DWORD drawQuad()
    {
        // Lighting, depth test, culling and blending are switched off so the drawn colour comes
        // only from the texture stages.
        IDirect3DDevice9* d = device();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // With identity world, view and projection matrices the vertex positions are clip
        // coordinates, so x and y from -1 to 1 cover the whole viewport.
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &identity);
        // Clearing to opaque black first means a failed draw leaves black, which no expected
        // colour in these tests equals.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // v is 1 at y = -1 and 0 at y = 1, so the texture's top row is drawn at the top of the
        // window: texel (0, 0) lands at the top-left, which the quarter reads of the compressed
        // test rely on.
        TexturedVertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
        d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        // Two triangles of a strip over four vertices cover the quad; the call draws with whatever
        // stage and sampler states the device holds at that moment.
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
        // The centre pixel of the back buffer is read back; callers wrap this in beginDraw and
        // endDraw.
        return readPixel(kWidth / 2, kHeight / 2);
    }

    // Reopens the context on a device that lists none of the given texture formats.
    void reopenRefusing(std::vector<D3DFORMAT> refused)
    {
        // The format check is consulted when the context opens, so the context must be released
        // before the seam is changed and reopened afterwards.
        releaseContext();
        // The vector is captured by value, so the check keeps its list after this call returns.
        seam().checkFormat = [refused](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) -> HRESULT {
            // Only plain textures with no usage are refused; depth-stencil, render-target and cube
            // queries still answer S_OK, so only the texture-format choices change.
            if (usage != 0 || type != D3DRTYPE_TEXTURE) return S_OK;
            for (D3DFORMAT f : refused) {
                if (f == format) return D3DERR_NOTAVAILABLE;
            }
            return S_OK;
        };
        ASSERT_TRUE(opens());
    }

    // Asks the device wrapper, so the answer reflects any seam installed by reopenRefusing.
    bool deviceLists(D3DFORMAT format) { return context()->getDxDevice()->checkD3dFormat(format); }

    DWORD sampler(int stage, D3DSAMPLERSTATETYPE type)
    {
        // The starting value is what is returned if the device writes nothing, so a failed query
        // cannot pass for a real state.
        DWORD value = 0xDEADBEEF;
        device()->GetSamplerState(stage, type, &value);
        return value;
    }
    DWORD stageState(int stage, D3DTEXTURESTAGESTATETYPE type)
    {
        DWORD value = 0xDEADBEEF;
        device()->GetTextureStageState(stage, type, &value);
        return value;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The store

TEST_F(Dx9TextureTest, AFreshStoreHasItsDefaultsAndEmptySamplers)
{
    // The texture list starts with room for 64 entries when no setting overrides it; the next test
    // changes it to 8 through KA_GFX_VC_TEXTURE_ARRAY_SIZE.
    EXPECT_EQ(64, store()->getTexList()->getCapacity());
    EXPECT_EQ(32, store()->getMinTextureDimension());
    EXPECT_EQ(0, store()->getTextureReductionFactor());
    EXPECT_EQ(2, store()->getTextureFilter());
    EXPECT_EQ(D3DTEXF_POINT, store()->getMipMapMinFilter());
    EXPECT_EQ(D3DTEXF_POINT, store()->getMipMapMagFilter());
    EXPECT_EQ(D3DTEXF_NONE, store()->getMipMapMipFilter());
    EXPECT_FALSE(store()->getForceSquareTextures());
    for (int sampler = 0; sampler < kaDxTextureHelper::NUM_SAMPLERS; ++sampler) {
        // The out-values are preset to non-empty values so the test proves GetTexture overwrites
        // them, with null and KA_GFX_TEXTURE_USAGE_INVALID for an empty sampler.
        IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
        KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_DEFAULT;
        store()->GetTexture(sampler, texture, usage);
        EXPECT_EQ(nullptr, texture);
        EXPECT_EQ(KA_GFX_TEXTURE_USAGE_INVALID, usage);
    }
    kaReportCapture reports;
    IDirect3DBaseTexture9* texture = nullptr;
    KA_GFX_TEXTURE_USAGE usage;
    // Sampler 16 lies just outside the 0..15 range named in the report, so exactly one range
    // report is expected and nothing is read.
    store()->GetTexture(16, texture, usage);
    EXPECT_EQ(1, reports.countContaining("SetTexture() 0 <= sampler < 16. (16)"));
}

TEST_F(Dx9TextureTest, SettingsOfTheGfxSectionShapeCreatedTextures)
{
    // Settings are read when the context opens, so the context is released, the settings changed,
    // and then reopened.
    releaseContext();
    _settings.set("KA_GFX_VC_TEXTURE_ARRAY_SIZE", 8);
    _settings.set("textureReductionFactor", 1);
    _settings.set("minTextureDimension", 32);
    _settings.set("textureFilter", 1);
    ASSERT_TRUE(opens());
    EXPECT_EQ(8, store()->getTexList()->getCapacity());
    EXPECT_EQ(1, store()->getTextureFilter());

    struct Case {
        int width, height;
        bool square;
        int expectedWidth, expectedHeight;
    };
    // Worked through with reduction factor 1 and minimum 32: 16 x 16 halves to 8 x 8 and is raised
    // to 32 x 32; 256 x 128 halves to 128 x 64; 100 x 60 is squared to 100 x 100 and then halved
    // to 50 x 50.
    const Case cases[] = {
        {16, 16, false, 32, 32},    // reduced to 8 x 8, raised to the minimum
        {256, 128, false, 128, 64}, // halved
        {100, 60, true, 50, 50},    // squared to 100 x 100, then halved
    };
    for (const Case& c : cases) {
        // Squaring is a store setting, not a creation argument, so it is set before each creation
        // and applies only to textures created while it holds.
        store()->setForceSquareTextures(c.square);
        kaReportCapture reports;
        const int handle = context()->createTexture(c.width, c.height, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                    KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        EXPECT_TRUE(handle & HANDLE_TEXTURE);
        EXPECT_EQ(c.expectedWidth, record(handle)->_width) << c.width << "x" << c.height;
        EXPECT_EQ(c.expectedHeight, record(handle)->_height) << c.width << "x" << c.height;
        // A created texture has no source yet, so its state is TEX_NOT_BOUND_TO_IMAGE.
        EXPECT_EQ(Texture::TEX_NOT_BOUND_TO_IMAGE, record(handle)->_state);
        // The squaring report appears only for the case that asked for square textures.
        EXPECT_EQ(c.square ? 1 : 0, reports.countContaining("Forcing texture with dimensions 100x60 to be square."));
        context()->deleteTexture(handle);
        // Masking with HANDLE_MASK gives the list index; deletion frees that index, so later
        // creations may reuse it.
        EXPECT_FALSE(store()->getTexList()->isIndexAllocated(handle & HANDLE_MASK));
    }
}

TEST_F(Dx9TextureTest, HandlesLevelsAndReleaseOfTheStore)
{
    // Handles differ and carry only the HANDLE_TEXTURE tag above the index bits.
    const int one = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                             KA_GFX_TEXTURE_MODE_NONE, 1u);
    const int four = context()->createTexture(64, 64, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                              KA_GFX_TEXTURE_MODE_NONE, 4u);
    EXPECT_NE(one, four);
    EXPECT_EQ(HANDLE_TEXTURE, one & ~HANDLE_MASK);
    // A one-level texture has no extra mip levels and no mip information; four levels give three
    // extra levels with information allocated.
    EXPECT_EQ(0, record(one)->_numMipMaps);
    EXPECT_EQ(nullptr, record(one)->_mipmapInfo);
    EXPECT_EQ(3, record(four)->_numMipMaps);
    EXPECT_NE(nullptr, record(four)->_mipmapInfo);

    // Loading without a source does nothing and says nothing.
    {
        kaReportCapture reports;
        // Loading a texture that never got a source returns false and produces no report at all.
        EXPECT_FALSE(context()->loadTexture(one));
        EXPECT_EQ(0, reports.count());
    }
    // The texture pointer is preset so the test sees it overwritten with null for a texture that
    // has no device texture; the palette comes back as -1 cast to a pointer.
    void* texture = reinterpret_cast<void*>(1);
    void* palette = nullptr;
    store()->getTextureInfo_Dx(one, texture, palette);
    EXPECT_EQ(nullptr, texture);
    EXPECT_EQ(-1, static_cast<int>(reinterpret_cast<intptr_t>(palette)));

    // The loaded texture is counted in the allocated-texture statistic and taken off by deletion.
    const long long before = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED);
    kaSmartPointer<kaImage> image = solid(8, 8, 0xFF102030);
    ASSERT_TRUE(context()->setTextureSource(one, image));
    ASSERT_TRUE(context()->loadTexture(one));
    EXPECT_EQ(Texture::TEX_LOADED, record(one)->_state);
    EXPECT_GT(record(one)->_videoMemorySize, 0);
    // The counter rises by exactly the texture's estimated video memory size and falls by the same
    // amount on deletion.
    EXPECT_EQ(before + record(one)->_videoMemorySize,
              kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
    context()->deleteTexture(one);
    EXPECT_EQ(before, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));

    // Bad handles are reported.
    kaReportCapture reports;
    // After deletion the old handle is no longer valid and getTexture reports it.
    store()->getTexture(one);
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x"));
    // The bare index lacks the HANDLE_TEXTURE tag bit, which triggers the tag check's report
    // instead.
    store()->getTexture(four & HANDLE_MASK);
    EXPECT_EQ(1, reports.countContaining("texHandle & HANDLE_TEXTURE"));

    // The context's release gives back what is outstanding, highest index first.
    reports.clear();
    const int five = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                              KA_GFX_TEXTURE_MODE_NONE, 1u);
    releaseContext();
    // Handles four and five are still outstanding at release, and each is reported with its handle
    // number.
    const std::string high = "Outstanding texture allocation at handle=" + std::to_string(std::max(four, five));
    const std::string low = "Outstanding texture allocation at handle=" + std::to_string(std::min(four, five));
    int highAt = -1, lowAt = -1;
    // Each position records the last report containing its text, so lowAt > highAt shows the
    // higher handle was reported first.
    for (int i = 0; i < reports.count(); ++i) {
        if (std::string(reports.getText(i)).find(high) != std::string::npos) highAt = i;
        if (std::string(reports.getText(i)).find(low) != std::string::npos) lowAt = i;
    }
    EXPECT_GE(highAt, 0);
    EXPECT_GT(lowAt, highAt);
}

// ---------------------------------------------------------------------------
// Creation and upload

TEST_F(Dx9TextureTest, LevelsUploadedAsGivenOrBoxFiltered)
{
    // A texture of three given levels: each level holds its own image, converted to the device order.
    const DWORD colors[3] = {0xFF204060, 0xFF808000, 0x400000FF};
    // Three levels of a 4 x 4 texture: 4 x 4, 2 x 2 and 1 x 1.
    const int handle = context()->createTexture(4, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_NONE, 3u);
    std::vector<kaSmartPointer<kaImage>> images;
    for (unsigned int level = 0; level < 3; ++level) {
        // Level n gets an image of 4 >> n pixels square, so the sizes are 4, 2 and 1.
        images.push_back(solid(4 >> level, 4 >> level, colors[level]));
        // The level argument binds each image to its own mip level rather than to the top level.
        context()->setTextureSource(handle, images.back(), level);
    }
    ASSERT_TRUE(context()->loadTexture(handle));
    // The default-order RGBA source is stored as A8R8G8B8 on the device.
    EXPECT_EQ(D3DFMT_A8R8G8B8, record(handle)->_componentFormat._dxFormat);
    EXPECT_EQ(3, record(handle)->getLevelCount());
    for (unsigned int level = 0; level < 3; ++level) {
        const std::vector<DWORD> pixels = levelPixels(handle, level);
        // Level n holds 16 >> (2 * n) pixels: 16, 4 and 1; back() is then any pixel of the solid
        // level, including the 1 x 1 one.
        ASSERT_EQ(static_cast<size_t>(16 >> (2 * level)), pixels.size());
        // The third colour has alpha 0x40, which shows alpha survives the conversion to the device
        // order.
        EXPECT_EQ(colors[level], pixels.back()) << level;
    }
    // Estimated memory: each level a sixteenth of the one above.
    const int top = 4 * 4 * record(handle)->_componentFormat.bitsPerPixel / 8;
    EXPECT_EQ(top + (top >> 4) + (top >> 8), record(handle)->_videoMemorySize);

    // Generated levels (the full chain): blocks of two by two pixels become the pixels one level down.
    const DWORD blocks[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Each 2 x 2 quadrant of the 4 x 4 image is one of the four block colours, in reading order.
    kaSmartPointer<kaImage> blocky = rgbaImage(4, 4, [&blocks](int x, int y) { return blocks[(y / 2) * 2 + x / 2]; });
    const int generated = loaded(blocky, 1, KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS);
    // Generation makes the full chain 4, 2, 1: three levels, two of them extra.
    EXPECT_EQ(3, record(generated)->getLevelCount());
    EXPECT_EQ(2, record(generated)->_numMipMaps);
    const std::vector<DWORD> level1 = levelPixels(generated, 1);
    ASSERT_EQ(4u, level1.size());
    // Averaging four equal pixels gives that same colour, so level 1 pixel i equals blocks[i]
    // exactly.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(blocks[i], level1[i]) << i;

    // Given levels win over the generation mode.
    kaReportCapture reports;
    // Two levels are requested together with the generation mode.
    const int both = context()->createTexture(4, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                              KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 2u);
    context()->setTextureSource(both, images[0], 0);
    context()->setTextureSource(both, images[1], 1);
    ASSERT_TRUE(context()->loadTexture(both));
    // Only the two given levels exist; the generation mode is reported and ignored rather than
    // extending the chain.
    EXPECT_EQ(2, record(both)->getLevelCount());
    EXPECT_EQ(1, reports.countContaining("Ignoring mode KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS"));

    // A source set on a loaded texture is uploaded at once.
    kaSmartPointer<kaImage> other = solid(4, 4, 0xFF00FF00);
    // setTextureSource on a texture that is already loaded uploads the new image straight away,
    // without another loadTexture call.
    EXPECT_TRUE(context()->setTextureSource(handle, other.getRaw()));
    // Pixel 5 is (1, 1) of the 4 x 4 level, which now holds the new green image.
    EXPECT_EQ(0xFF00FF00u, levelPixels(handle, 0)[5]);
}

TEST_F(Dx9TextureTest, AFailedCreationLeavesTheSourceForALaterLoad)
{
    kaSmartPointer<kaImage> image = solid(8, 8, 0xFF336699);
    const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_NONE, 1u);
    ASSERT_TRUE(context()->setTextureSource(handle, image.getRaw()));
    const long long before = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED);
    // The seam makes the device's texture creation fail once set, until it is cleared below.
    seam().inject("IDirect3DDevice9::CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    {
        kaReportCapture reports;
        EXPECT_FALSE(context()->loadTexture(handle));
        // The failure is reported under the name D3DXCreateTexture.
        EXPECT_EQ(1, reports.countContaining("D3DXCreateTexture"));
    }
    // After the failed creation the texture keeps its source and has no device texture, and the
    // allocation counter is unchanged, so a later load can start over.
    EXPECT_EQ(Texture::TEX_SOURCE_DEFINED, record(handle)->_state);
    EXPECT_EQ(nullptr, record(handle)->_dxTexture);
    EXPECT_EQ(before, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
    seam().clear("IDirect3DDevice9::CreateTexture");
    // With the injected failure cleared, the same handle loads and holds its source's colour.
    ASSERT_TRUE(context()->loadTexture(handle));
    EXPECT_EQ(0xFF336699u, levelPixels(handle, 0)[0]);
}

TEST_F(Dx9TextureTest, AFailedUploadGivesItsTextureBackForALaterLoad)
{
    kaSmartPointer<kaImage> bad = solid(8, 8, 0xFF000000);
    // The source is accepted at binding time; the refusal only comes during upload.
    bad->setComponentOrder(static_cast<KA_GFX_IMAGE_ORDER>(102)); // an order the upload refuses
    const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_NONE, 1u);
    {
        kaReportCapture reports;
        // Reports from binding are captured here only so they do not count against the loop below.
        ASSERT_TRUE(context()->setTextureSource(handle, bad.getRaw()));
    }
    const long long before = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED);
    // Each attempt makes a texture, fails to fill it and lets it go again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        kaReportCapture reports;
        EXPECT_FALSE(context()->loadTexture(handle));
        EXPECT_EQ(1, reports.countContaining("Unsupported image order.")) << attempt;
        // This report does not appear on either attempt, so no texture is left over from a failed
        // upload.
        EXPECT_EQ(0, reports.countContaining("tex->_dxTexture == NULL")) << attempt;
        EXPECT_EQ(nullptr, record(handle)->_dxTexture) << attempt;
        EXPECT_EQ(Texture::TEX_SOURCE_DEFINED, record(handle)->_state) << attempt;
        // Each attempt creates a device texture and gives it back, so the allocated-texture
        // counter returns to its starting value every time.
        EXPECT_EQ(before, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED)) << attempt;
    }
    kaSmartPointer<kaImage> good = solid(8, 8, 0xFF336699);
    // Replacing the source with a good image makes the next load succeed and count the texture's
    // memory once.
    ASSERT_TRUE(context()->setTextureSource(handle, good.getRaw()));
    ASSERT_TRUE(context()->loadTexture(handle));
    EXPECT_EQ(0xFF336699u, levelPixels(handle, 0)[0]);
    EXPECT_EQ(before + record(handle)->_videoMemorySize,
              kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED));
}

TEST_F(Dx9TextureTest, CubeFacesFollowTheEngineFaceOrder)
{
    const DWORD* colors = kFaceColors;
    CubeFaces cubeFaces;
    kaImage** raw = cubeFaces.raw;
    // Cube textures are created through their own call and have the same handle form as 2-D
    // textures.
    const int cube = context()->createTextureCubeEnvMap(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                        KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
    ASSERT_TRUE(context()->setTextureSourceCubeEnvMap(cube, raw));
    // Images in the default order are bound as copies in the device order.
    EXPECT_NE(raw[0], record(cube)->_images[0]);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, record(cube)->_images[0]->getComponentOrder());
    ASSERT_TRUE(context()->loadTexture(cube));
    EXPECT_EQ(KA_GFX_TEXTURE_USAGE_CUBEMAP, record(cube)->_type);
    // Six faces of 8 x 8 at 32 bits: 8 * 8 * 4 * 6 = 1536 bytes.
    EXPECT_EQ(8 * 8 * record(cube)->_componentFormat.bitsPerPixel / 8 * 6, record(cube)->_videoMemorySize);
    // Engine image i goes to faces[i]: image 0 to negative x, image 1 to positive x, and so on in
    // pairs.
    const D3DCUBEMAP_FACES faces[6] = {D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_X,
                                       D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_POSITIVE_Y,
                                       D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Z};
    for (int i = 0; i < 6; ++i) {
        const std::vector<DWORD> pixels = levelPixels(cube, 0, faces[i]);
        ASSERT_EQ(64u, pixels.size());
        // Pixel 9 is (1, 1) of the 8 x 8 face; each face must hold the colour of the image mapped
        // to it.
        EXPECT_EQ(colors[i], pixels[9]) << "image " << i;
    }
}

TEST_F(Dx9TextureTest, PaletteImagesUploadThroughAPaletteOrItsColours)
{
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(4);
    image->setHeight(4);
    // In this one-byte-per-pixel index image, pixel (x, y) holds index x, so each column uses one
    // of the first four palette entries.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_X_8);
    image->allocateImageMemory();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) image->getData()[y * image->getBytesPerRow() + x] = static_cast<unsigned char>(x);
    }
    kaSmartPointer<kaClut> clut;
    clut.adopt(kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    // The palette is loaded with 256 entries, all zero except the four used ones.
    std::vector<unsigned char> entries(256 * 4, 0);
    const unsigned char used[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    for (int i = 0; i < 4; ++i) std::memcpy(&entries[4 * i], used[i], 4);
    // Entries are given as RGBA bytes; the fourth has alpha 128.
    ASSERT_TRUE(clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 256, entries.data()));
    image->setClut(clut);

    const int handle = loaded(image);
    Texture* tex = record(handle);
    // Which branch runs depends on whether the device offers palette textures; both end with the
    // same four colours being what the texture shows.
    if (tex->_componentFormat._dxFormat == D3DFMT_P8) {
        // The device keeps palettes: each upload takes a new palette number.
        const int first = tex->_paletteId;
        EXPECT_GT(first, 0);
        EXPECT_EQ(256, tex->_paletteSize);
        // The first 16 bytes of the stored palette equal the four used entries as given.
        EXPECT_EQ(0, std::memcmp(used, tex->_palette, sizeof(used)));
        ASSERT_TRUE(context()->setTextureSource(handle, image.getRaw()));
        // Setting the source again on the loaded texture uploads it once more and takes a new
        // palette number.
        EXPECT_NE(first, tex->_paletteId);
    } else {
        // Without palette textures the indices become their colours.
        EXPECT_EQ(D3DFMT_A8R8G8B8, tex->_componentFormat._dxFormat);
        // Without palette textures each index is expanded to its colour: index 3, RGBA 255, 255,
        // 255, 128, becomes 0x80FFFFFF.
        const std::vector<DWORD> pixels = levelPixels(handle, 0);
        ASSERT_EQ(16u, pixels.size());
        EXPECT_EQ(0xFFFF0000u, pixels[0]);
        EXPECT_EQ(0xFF00FF00u, pixels[1]);
        EXPECT_EQ(0xFF0000FFu, pixels[2]);
        EXPECT_EQ(0x80FFFFFFu, pixels[3]);
    }
}

TEST_F(Dx9TextureTest, RectangleCopiesAreClampedToImageAndSurface)
{
    const int handle = loaded(solid(8, 8, 0xFF000000));
    // Source pixel (x, y) has red x * 16 and green y * 16.
    kaSmartPointer<kaImage> source = rgbaImage(4, 4, [](int x, int y) {
        return 0xFF000000u | (static_cast<DWORD>(x * 16) << 16) | (static_cast<DWORD>(y * 16) << 8);
    });
    // From (2, 2) a 10 x 10 rectangle into (6, 6): two by two pixels fit in both.
    EXPECT_TRUE(store()->copyImage_Dx(source, 2, 2, 10, 10, handle, 6, 6));
    const std::vector<DWORD> pixels = levelPixels(handle, 0);
    ASSERT_EQ(64u, pixels.size());
    // Destination (6, 6) holds source (2, 2): red 0x20, green 0x20; (7, 6) holds source (3, 2):
    // red 0x30.
    EXPECT_EQ(0xFF202000u, pixels[6 * 8 + 6]);
    EXPECT_EQ(0xFF302000u, pixels[6 * 8 + 7]);
    EXPECT_EQ(0xFF203000u, pixels[7 * 8 + 6]);
    EXPECT_EQ(0xFF303000u, pixels[7 * 8 + 7]);
    // Pixels just outside the destination rectangle keep the texture's black.
    EXPECT_EQ(0xFF000000u, pixels[5 * 8 + 5]);
    EXPECT_EQ(0xFF000000u, pixels[6 * 8 + 5]);

    kaReportCapture reports;
    // No texture is allocated at index 5 in this test, so the copy is refused and reported.
    EXPECT_FALSE(store()->copyImage_Dx(source, 0, 0, 1, 1, HANDLE_TEXTURE | 5, 0, 0));
    EXPECT_EQ(1, reports.countContaining("Invalid destination handle."));
}

TEST_F(Dx9TextureTest, ClosestFormatSearchOverTheDeviceList)
{
    // A device list of our own, sorted as the device's is.
    kaDxDevice* wrapper = context()->getDxDevice();
    // The wrapper's own format list is replaced by four formats for the search and restored after
    // the cases, so later tests see the device's list.
    kaDXTextureFormatList* list = wrapper->_textureFormats;
    std::vector<DXTextureFormat> saved;
    for (int i = 0; i < list->getCount(); ++i) saved.push_back(list->getArray()[i]);
    list->removeAll();
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5}) {
        DXTextureFormat entry;
        computeTextureFormat(f, &entry);
        entry._dxFormat = f;
        list->append(entry);
    }
    // The search walks the list in the order compareDXTextureFormat gives it, which is the order
    // the device's own list has.
    list->quickSort(&compareDXTextureFormat);

    struct Case {
        unsigned int red, green, blue, alpha;
        bool closest;
        D3DFORMAT expected;
    };
    // Worked: 5-6-5 is found exactly; 8-8-8 closest takes X8R8G8B8; with 8 alpha bits wanted,
    // R5G6B5, X8R8G8B8 and A1R5G5B5 are skipped, leaving A4R4G4B4; 8-8-8-8 exact is in no entry.
    const Case cases[] = {
        {5, 6, 5, 0, false, D3DFMT_R5G6B5},  // exact
        {8, 8, 8, 0, true, D3DFMT_X8R8G8B8}, // nearest by bits
        {8, 8, 8, 8, true, D3DFMT_A4R4G4B4}, // alpha wanted: formats of at most one alpha bit skipped
        {5, 5, 5, 1, true, D3DFMT_A1R5G5B5}, // exact, found while walking
        {8, 8, 8, 8, false, D3DFMT_UNKNOWN}, // no exact one
    };
    for (const Case& c : cases) {
        // A fresh texture per case, since a format choice is made once per texture and a loaded
        // texture refuses a new one.
        const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                    KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        kaReportCapture reports;
        const bool found = store()->setTextureComponentSize(handle, c.red, c.green, c.blue, c.alpha, false, c.closest);
        EXPECT_EQ(c.expected != D3DFMT_UNKNOWN, found) << c.red << c.green << c.blue << c.alpha;
        if (found) EXPECT_EQ(c.expected, record(handle)->_componentFormat._dxFormat);
        else EXPECT_EQ(1, reports.countContaining("Unable to find a texture format as requested"));
        context()->deleteTexture(handle);
    }

    // The saved entries are appended back after removeAll, leaving the device's list as it was
    // before the test.
    list->removeAll();
    for (const DXTextureFormat& f : saved) list->append(f);

    // A loaded texture keeps its format.
    const int handle = loaded(solid(4, 4, 0xFFFFFFFF));
    kaReportCapture reports;
    // Once loaded, the texture refuses a format change, reports it and keeps A8R8G8B8.
    EXPECT_FALSE(store()->setTextureComponentSize(handle, 5, 6, 5, 0, false, true));
    EXPECT_EQ(1, reports.countContaining("can not be called on a texture that has already been loaded."));
    EXPECT_EQ(D3DFMT_A8R8G8B8, record(handle)->_componentFormat._dxFormat);
}

TEST_F(Dx9TextureTest, SourcesBecomeDataTheDeviceReads)
{
    kaSmartPointer<kaImage> out;
    // In the device order and format already: the source itself.
    kaSmartPointer<kaImage> dxOrder = solid(2, 2, 0xFF112233);
    // Converting the image into itself leaves it in the device's component order.
    dxOrder->convert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, dxOrder);
    ASSERT_EQ(KA_GFX_IMAGE_ORDER_DX, dxOrder->getComponentOrder());
    // Already in the device order and format, the source is passed through unconverted: the answer
    // is A8R8G8B8 and out is the same object.
    EXPECT_EQ(D3DFMT_A8R8G8B8, store()->convertToDxCompatibleFormat(out, D3DFMT_X8R8G8B8, dxOrder, false));
    EXPECT_EQ(dxOrder.getRaw(), out.getRaw());

    // 24-bit colour in the default order for a 32-bit texture: converted to the device's bytes.
    kaSmartPointer<kaImage> rgb = newImage();
    rgb->setWidth(1);
    rgb->setHeight(1);
    rgb->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_888_24);
    rgb->allocateImageMemory();
    rgb->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    // One pixel of 24-bit colour with bytes red 0x11, green 0x22, blue 0x33 in the default order.
    rgb->getData()[0] = 0x11;
    rgb->getData()[1] = 0x22;
    rgb->getData()[2] = 0x33;
    {
        kaReportCapture reports;
        // A 24-bit request is answered with the 32-bit A8R8G8B8 format and a converted image.
        EXPECT_EQ(D3DFMT_A8R8G8B8, store()->convertToDxCompatibleFormat(out, D3DFMT_R8G8B8, rgb, false));
        ASSERT_NE(nullptr, out.getRaw());
        EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, out->getPixelFormat());
        // The converted pixel is read as a little-endian word, so its low 24 bits are 0x112233 in
        // the device's order.
        DWORD p;
        std::memcpy(&p, out->getData(), 4);
        EXPECT_EQ(0x112233u, p & kRgb);
        // The widening conversion is announced once with the G001 code.
        EXPECT_EQ(1, reports.countContaining("(G001)"));
    }

    kaReportCapture reports;
    // An order the conversion does not know makes it answer D3DFMT_UNKNOWN and report the order.
    rgb->setComponentOrder(static_cast<KA_GFX_IMAGE_ORDER>(102));
    EXPECT_EQ(D3DFMT_UNKNOWN, store()->convertToDxCompatibleFormat(out, D3DFMT_A8R8G8B8, rgb, false));
    EXPECT_EQ(1, reports.countContaining("Unsupported image order."));
}

// ---------------------------------------------------------------------------
// Stages and samplers

TEST_F(Dx9TextureTest, BindingCountsAndSamplerWords)
{
    const int handle = loaded(solid(4, 4, 0xFFFFFFFF));
    // Both stages are enabled first so binding to them is taken up by the pipeline.
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    // Clamp and repeat map to D3DTADDRESS_CLAMP and D3DTADDRESS_WRAP, linear and nearest to
    // D3DTEXF_LINEAR and D3DTEXF_POINT; a one-level texture gets no mip filter.
    context()->setTexture(handle, 0, KA_GFX_TEXTURE_WRAP_CLAMP, KA_GFX_TEXTURE_WRAP_REPEAT,
                          KA_GFX_TEXTURE_FILTER_LINEAR, KA_GFX_TEXTURE_FILTER_NEAREST);
    // Binding raises the texture's bind count and marks it active.
    EXPECT_EQ(1, record(handle)->_bindCount);
    EXPECT_EQ(Texture::TEX_ACTIVE, record(handle)->_state);
    EXPECT_EQ(handle, context()->getCurrentTexture(0));
    EXPECT_EQ(record(handle)->getPackedParams(), TexturePeek::packed(context(), 0));
    EXPECT_EQ(D3DTADDRESS_CLAMP, sampler(0, D3DSAMP_ADDRESSU));
    EXPECT_EQ(D3DTADDRESS_WRAP, sampler(0, D3DSAMP_ADDRESSV));
    EXPECT_EQ(D3DTEXF_LINEAR, sampler(0, D3DSAMP_MINFILTER));
    EXPECT_EQ(D3DTEXF_POINT, sampler(0, D3DSAMP_MAGFILTER));
    EXPECT_EQ(D3DTEXF_NONE, sampler(0, D3DSAMP_MIPFILTER));
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to the returned texture, so it is released after the comparison.
    device()->GetTexture(0, &bound);
    EXPECT_EQ(record(handle)->_dxTexture, bound);
    if (bound) bound->Release();

    // Binding the same texture to a second stage makes two bindings.
    ASSERT_TRUE(context()->setTexture(handle, 1));
    EXPECT_EQ(2, record(handle)->_bindCount);
    // A change of the texture's words reaches every stage it is bound to.
    context()->setTextureAddressingMode(handle, KA_GFX_TEXTURE_WRAP_REPEAT, KA_GFX_TEXTURE_WRAP_CLAMP);
    for (int stage = 0; stage < 2; ++stage) {
        EXPECT_EQ(D3DTADDRESS_WRAP, sampler(stage, D3DSAMP_ADDRESSU)) << stage;
        EXPECT_EQ(D3DTADDRESS_CLAMP, sampler(stage, D3DSAMP_ADDRESSV)) << stage;
    }
    context()->setTextureMinificationFilter(handle, KA_GFX_TEXTURE_FILTER_NEAREST);
    EXPECT_EQ(D3DTEXF_POINT, sampler(1, D3DSAMP_MINFILTER));

    // A bound sampler's word is not written again while it stays the same.
    device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    ASSERT_TRUE(context()->setTexture(handle, 0));
    // Rebinding the same texture with unchanged words does not send them again, so the value set
    // directly on the device stays.
    EXPECT_EQ(D3DTADDRESS_MIRROR, sampler(0, D3DSAMP_ADDRESSU));

    // Unbinding: the last stage leaving the texture makes it loaded again.
    context()->setCurrentTexture_Dx(-1, 0);
    EXPECT_EQ(1, record(handle)->_bindCount);
    context()->setCurrentTexture_Dx(-1, 1);
    EXPECT_EQ(0, record(handle)->_bindCount);
    EXPECT_EQ(Texture::TEX_LOADED, record(handle)->_state);
}

TEST_F(Dx9TextureTest, LodAnisotropyAndMipLevelSettersCheckTheirStage)
{
    struct Case {
        D3DSAMPLERSTATETYPE type;
        DWORD expected;
    };
    // Stage 2 is set without any texture bound; these setters write the sampler states directly.
    context()->setMipMapLODBias(2, -0.5f);
    context()->setMaxMipMapLevel(2, 3);
    context()->setMaxAnisotropy(2, 4);
    float bias = 0.0f;
    context()->getMipMapLODBias(2, bias);
    EXPECT_EQ(-0.5f, bias);
    int level = 0, anisotropy = 0;
    context()->getMaxMipMapLevel(2, level);
    context()->getMaxAnisotropy(2, anisotropy);
    EXPECT_EQ(3, level);
    EXPECT_EQ(4, anisotropy);
    const float half = -0.5f;
    DWORD biasWord;
    // The LOD bias sampler state holds the float's bits, so the expected word is copied from -0.5f
    // rather than converted.
    std::memcpy(&biasWord, &half, 4);
    const Case cases[] = {{D3DSAMP_MIPMAPLODBIAS, biasWord}, {D3DSAMP_MAXMIPLEVEL, 3}, {D3DSAMP_MAXANISOTROPY, 4}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, sampler(2, c.type)) << c.type;

    kaReportCapture reports;
    // Stage 9 and stage -1 are both out of range: two reports, and the getter leaves anisotropy at
    // the 4 read before.
    context()->setMaxAnisotropy(9, 2);
    context()->getMaxAnisotropy(-1, anisotropy);
    EXPECT_EQ(4, anisotropy);
    EXPECT_EQ(2, reports.countContaining("Invalid texture stage"));
}

TEST_F(Dx9TextureTest, DefaultPipelineStageOperationsAndTextureFactor)
{
    // No texture, lighting off, no vertex colours: stage 0 passes the global vertex colour.
    context()->setLightingState(false);
    // Lighting off with no texture makes stage 0 select the texture factor, which carries the
    // global colour.
    context()->setColor(0xFF336699u);
    TexturePeek::runUpdate(context());
    EXPECT_EQ(D3DTOP_SELECTARG2, stageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(D3DTA_TFACTOR, stageState(0, D3DTSS_COLORARG2));
    EXPECT_EQ(D3DTA_TFACTOR, stageState(0, D3DTSS_ALPHAARG2));
    EXPECT_EQ(D3DTOP_DISABLE, stageState(1, D3DTSS_COLOROP));
    // The global vertex colour (red in the low byte) is what the stage draws.
    struct ColorCase {
        unsigned int color;
        DWORD drawn; // 0x00RRGGBB
    };
    // The colour's low byte is drawn as red: 0xFF336699 has low byte 0x99, then 0x66 and 0x33, so
    // the drawn 0x00RRGGBB is 0x996633.
    const ColorCase colors[] = {
        {0xFF0000FFu, 0xFF0000}, {0xFFFF0000u, 0x0000FF}, {0xFF00FF00u, 0x00FF00}, {0xFF336699u, 0x996633}};
    for (const ColorCase& c : colors) {
        context()->setColor(c.color);
        // Each colour change needs an update before drawing, since setColor alone does not change
        // the stage on the device.
        TexturePeek::runUpdate(context());
        ASSERT_TRUE(context()->beginDraw());
        // Alpha is masked off so only the colour bytes are compared.
        const DWORD pixel = drawQuad() & kRgb;
        context()->endDraw();
        EXPECT_TRUE(nearColor(c.drawn, pixel)) << std::hex << c.color << " drew " << pixel;
    }
    // With lighting on and no texture, stage 0's colour operation is disabled instead.
    context()->setLightingState(true);
    TexturePeek::runUpdate(context());
    EXPECT_EQ(D3DTOP_DISABLE, stageState(0, D3DTSS_COLOROP));
    context()->setLightingState(false);

    // Stage functions and arguments.
    struct Case {
        int function;
        DWORD op;
    };
    const Case cases[] = {{kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_MODULATE_2X, D3DTOP_MODULATE2X},
                          {kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_ADD_SIGNED, D3DTOP_ADDSIGNED},
                          {kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_BLEND_CONSTANT_ALPHA, D3DTOP_BLENDFACTORALPHA},
                          {kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_DOTPRODUCT3, D3DTOP_DOTPRODUCT3},
                          {kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_LERP, D3DTOP_LERP}};
    context()->setTextureStageState(1, true);
    // Stage 1 is set to combine two arguments for both colour and alpha, so each function below
    // maps to one two-argument device operation.
    context()->setTextureStageType_Dx(1, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
                                      kaDxVisualContext::KA_TEX_STAGE_COMBINE_2);
    for (const Case& c : cases) {
        context()->setTextureStageFunc_Dx(1, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, c.function);
        TexturePeek::runUpdate(context());
        EXPECT_EQ(c.op, stageState(1, D3DTSS_COLOROP)) << c.function;
    }
    // Argument number 1 is the stage's second colour argument, so the constant colour with its
    // complement flag arrives in D3DTSS_COLORARG2 as D3DTA_TFACTOR | D3DTA_COMPLEMENT.
    context()->setTextureStageArgument_Dx(1, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, 1,
                                          kaDxVisualContext::KA_TEX_ARG_CONSTANT_COLOR,
                                          kaDxVisualContext::KA_TEX_ARG_FLAG_COMPLEMENT);
    TexturePeek::runUpdate(context());
    EXPECT_EQ(static_cast<DWORD>(D3DTA_TFACTOR | D3DTA_COMPLEMENT), stageState(1, D3DTSS_COLORARG2));
    int argument = -1;
    unsigned int flags = 0;
    // The getter answers the engine's argument and flag, not the device value.
    context()->getTextureStageArgument_Dx(1, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, 1, argument, flags);
    EXPECT_EQ(kaDxVisualContext::KA_TEX_ARG_CONSTANT_COLOR, argument);
    EXPECT_EQ(static_cast<unsigned int>(kaDxVisualContext::KA_TEX_ARG_FLAG_COMPLEMENT), flags);

    // The public stage function round-trips through its getter for both functions tried.
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_ADD);
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_ADD, context()->getTextureStageFunc(0));
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_REPLACE);
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_REPLACE, context()->getTextureStageFunc(0));
}

TEST_F(Dx9TextureTest, CoordinateSourcesOfBoundStages)
{
    const int handle = loaded(solid(4, 4, 0xFFFFFFFF));
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    // Stage 0 has a texture and stage 1 none, which matters for the check of stage 1 below.
    ASSERT_TRUE(context()->setTexture(handle, 0));
    struct Case {
        KA_GFX_TEXTURE_COORD_SOURCE source;
        int index;
        DWORD expected;
    };
    // The index is or-ed into the generation flag: camera-space normal with index 1 gives
    // D3DTSS_TCI_CAMERASPACENORMAL | 1, and a plain vertex source with index 3 gives 3.
    const Case cases[] = {
        {KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, 3, 3},
        {KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_NORMAL, 1, D3DTSS_TCI_CAMERASPACENORMAL | 1},
        {KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, 0, D3DTSS_TCI_CAMERASPACEPOSITION},
        {KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC, 2, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 2},
    };
    for (const Case& c : cases) {
        context()->setTextureStageCoordSource(0, c.source, c.index);
        TexturePeek::runUpdate(context());
        EXPECT_EQ(c.expected, stageState(0, D3DTSS_TEXCOORDINDEX)) << c.source;
    }
    // Sphere maps fall back to normals where the hardware does not generate them.
    context()->setTextureStageCoordSource(0, KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);
    TexturePeek::runUpdate(context());
    // Sphere mapping becomes camera-space normals when the context disables hardware sphere
    // mapping, and D3DTSS_TCI_SPHEREMAP otherwise.
    EXPECT_EQ(ContextPeek::disableHardwareSphereMapping(context()) ? DWORD(D3DTSS_TCI_CAMERASPACENORMAL)
                                                                   : DWORD(D3DTSS_TCI_SPHEREMAP),
              stageState(0, D3DTSS_TEXCOORDINDEX));
    // A stage without texture reads set 0.
    device()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5);
    TexturePeek::runUpdate(context());
    EXPECT_EQ(0u, stageState(1, D3DTSS_TEXCOORDINDEX));

    kaReportCapture reports;
    // Index 8 is outside 0..7: it is reported and not stored, so the getter still answers 0.
    context()->setTextureStageCoordSource(0, KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, 8);
    KA_GFX_TEXTURE_COORD_SOURCE source;
    int index = -1;
    context()->getTextureStageCoordSource(0, source, index);
    EXPECT_EQ(0, index);
    EXPECT_EQ(1, reports.countContaining("coordIndex must be in the range 0..7"));
}

TEST_F(Dx9TextureTest, TwoStageModulateIsDrawnAndDumped)
{
    const int first = loaded(solid(4, 4, 0xFFFF8040));
    const int second = loaded(solid(4, 4, 0xFF80FF80));
    context()->setLightingState(false);
    // White vertex colour with lighting off leaves the two textures as the only factors in the
    // product.
    context()->setColor(0xFFFFFFFFu);
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_MODULATE);
    context()->setTextureStageFunc(1, KA_GFX_TEXTURE_FUNCTION_MODULATE);
    // Stage 1 reads coordinate set 0 as well, the only set in the quad's vertex format.
    context()->setTextureStageCoordSource(1, KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, 0);
    ASSERT_TRUE(context()->beginDraw());
    // The frame is cleared once here; unlike drawQuad the draw below does not clear again.
    device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(context()->setTexture(first, 0));
    ASSERT_TRUE(context()->setTexture(second, 1));
    // The dump switch is class-wide, so it is switched off again right after the captured update
    // to keep it from other tests.
    kaDxVisualContext::setDumpTextureStageSetup(true);
    OutputCapture output;
    TexturePeek::runUpdate(context());
    const std::string dump = output.text();
    kaDxVisualContext::setDumpTextureStageSetup(false);
    // The dump must name the modulate operation and the texture argument for the stages just set.
    EXPECT_NE(std::string::npos, dump.find("D3DTOP_MODULATE")) << dump;
    EXPECT_NE(std::string::npos, dump.find("D3DTA_TEXTURE")) << dump;

    device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    device()->SetRenderState(D3DRS_ZENABLE, FALSE);
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device()->SetTransform(D3DTS_WORLD, &identity);
    device()->SetTransform(D3DTS_VIEW, &identity);
    device()->SetTransform(D3DTS_PROJECTION, &identity);
    TexturedVertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    device()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // Drawn by hand rather than with drawQuad so the clear above and the two bound textures stay
    // as they are.
    device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex));
    const DWORD pixel = readPixel(kWidth / 2, kHeight / 2) & kRgb;
    context()->endDraw();
    // 0xFF8040 x 0x80FF80: red 0xFF * 0x80, green 0x80 * 0xFF, blue 0x40 * 0x80.
    EXPECT_TRUE(nearColor(0x808020, pixel)) << std::hex << pixel;
}

// ---------------------------------------------------------------------------
// Raw stage states and bump-environment states

TEST_F(Dx9TextureTest, RawFixedFunctionStatesReachTheDeviceAsSet)
{
    typedef kaDxVisualContext V;
    const int handle = loaded(solid(4, 4, 0xFF402010));
    context()->setLightingState(false);
    context()->setTextureStageState(0, true);
    ASSERT_TRUE(context()->setTexture(handle, 0));
    // In the fixed-function mode the raw stage states set below are what reaches the device, not
    // the engine's own stage description.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DX_FIXED_FUNCTION);
    EXPECT_EQ(KA_GFX_PIXEL_PIPELINE_MODE_DX_FIXED_FUNCTION, context()->getPixelPipelineMode());

    struct Raw {
        int type;
        D3DTEXTURESTAGESTATETYPE state;
        DWORD value;
    };
    const Raw stage0[] = {
        {V::KA_GFX_DX_TSS_COLOROP, D3DTSS_COLOROP, D3DTOP_ADD},
        {V::KA_GFX_DX_TSS_COLORARG0, D3DTSS_COLORARG0, D3DTA_SPECULAR},
        {V::KA_GFX_DX_TSS_COLORARG1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {V::KA_GFX_DX_TSS_COLORARG2, D3DTSS_COLORARG2, D3DTA_TFACTOR},
        {V::KA_GFX_DX_TSS_ALPHAOP, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {V::KA_GFX_DX_TSS_ALPHAARG0, D3DTSS_ALPHAARG0, D3DTA_DIFFUSE},
        {V::KA_GFX_DX_TSS_ALPHAARG1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
        {V::KA_GFX_DX_TSS_ALPHAARG2, D3DTSS_ALPHAARG2, D3DTA_TFACTOR},
        {V::KA_GFX_DX_TSS_RESULTARG, D3DTSS_RESULTARG, D3DTA_CURRENT},
        {V::KA_GFX_DX_TSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT00, floatBits(0.5f)},
        {V::KA_GFX_DX_TSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT01, floatBits(-0.25f)},
        {V::KA_GFX_DX_TSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT10, floatBits(0.125f)},
        {V::KA_GFX_DX_TSS_BUMPENVMAT11, D3DTSS_BUMPENVMAT11, floatBits(2.0f)},
        {V::KA_GFX_DX_TSS_BUMPENVLSCALE, D3DTSS_BUMPENVLSCALE, floatBits(1.5f)},
        {V::KA_GFX_DX_TSS_BUMPENVLOFFSET, D3DTSS_BUMPENVLOFFSET, floatBits(-0.5f)},
    };
    // The six bump values are floats stored as their bits, so they pass through the same DWORD
    // path as the operations.
    for (const Raw& r : stage0) context()->setTextureStageState_Dx(0, r.type, r.value);
    // Stage 1 is disabled: the walk ends there and stage 2's set-up stays off the device.
    context()->setTextureStageState_Dx(2, V::KA_GFX_DX_TSS_COLOROP, D3DTOP_MODULATE);
    context()->setTextureStageState_Dx(2, V::KA_GFX_DX_TSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Stages 1 and 2 are preset on the device so the test can see which of them the update writes.
    device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    device()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    {
        kaReportCapture reports;
        TexturePeek::runUpdate(context());
        // A well-formed raw set-up produces no report at all.
        EXPECT_EQ(0, reports.count());
    }
    for (const Raw& r : stage0) {
        EXPECT_EQ(r.value, stageState(0, r.state)) << r.type;
        unsigned int stored = 0;
        context()->getTextureStageState_Dx(0, r.type, &stored);
        EXPECT_EQ(r.value, stored) << r.type;
    }
    // Stage 1 has no raw operation and is written as disabled; stage 2 keeps the preset, since the
    // walk stops at the disabled stage.
    EXPECT_EQ(D3DTOP_DISABLE, stageState(1, D3DTSS_COLOROP));
    EXPECT_EQ(D3DTOP_SUBTRACT, stageState(2, D3DTSS_COLOROP));

    // Drawn: the texture plus the texture factor, as the raw states say (the engine's stage 0 would
    // have modulated).
    ASSERT_TRUE(context()->beginDraw());
    // With ADD of texture and factor: red 0x40 + 0x10 = 0x50, green 0x20 + 0x20 = 0x40, blue 0x10
    // + 0x40 = 0x50, giving 0x504050.
    device()->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80102040);
    const DWORD pixel = drawQuad();
    context()->endDraw();
    EXPECT_TRUE(nearColor(0x504050, pixel & kRgb)) << std::hex << pixel;

    // Colour and alpha pipelines of different lengths: reported; a disabled colour operation ends the
    // walk, a disabled alpha operation alone does not.
    struct Mismatch {
        DWORD colorOp, alphaOp;
        bool stage2Written;
    };
    // Disabling only stage 1's colour operation stops the walk, so stage 2 keeps the preset;
    // disabling only its alpha operation lets stage 2's raw MODULATE through.
    const Mismatch mismatches[] = {{D3DTOP_DISABLE, D3DTOP_SELECTARG1, false},
                                   {D3DTOP_SELECTARG1, D3DTOP_DISABLE, true}};
    for (const Mismatch& m : mismatches) {
        context()->setTextureStageState_Dx(1, V::KA_GFX_DX_TSS_COLOROP, m.colorOp);
        context()->setTextureStageState_Dx(1, V::KA_GFX_DX_TSS_ALPHAOP, m.alphaOp);
        // Stage 2 is reset to the preset before each case so a write in one case cannot pass for
        // one in the next.
        device()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
        kaReportCapture reports;
        TexturePeek::runUpdate(context());
        EXPECT_EQ(1, reports.countContaining("pipelines do not have the same\nnumber of stages enabled.")) << m.colorOp;
        // The alpha operation reaches stage 1 as set in both cases.
        EXPECT_EQ(m.alphaOp, stageState(1, D3DTSS_ALPHAOP));
        EXPECT_EQ(m.stage2Written ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_SUBTRACT), stageState(2, D3DTSS_COLOROP))
            << m.colorOp;
    }

    // Bad types and a null out-pointer change nothing.
    {
        kaReportCapture reports;
        // The bound value itself is not a valid type; together with -1 it makes the two type
        // reports.
        context()->setTextureStageState_Dx(0, V::MAX_TEXTURE_STAGE_STATE_TYPE, D3DTOP_LERP);
        // The preset shows the getter leaves its output alone for a bad type.
        unsigned int stored = 0xAB;
        context()->getTextureStageState_Dx(0, -1, &stored);
        // A null output pointer is reported separately and nothing is written.
        context()->getTextureStageState_Dx(0, V::KA_GFX_DX_TSS_COLOROP, nullptr);
        EXPECT_EQ(0xABu, stored);
        EXPECT_EQ(2, reports.countContaining("Invalid texture stage state type ("));
        EXPECT_EQ(1, reports.countContaining("getTextureStageState_Dx: 'value' can not be NULL."));
    }

    // Back in the default mode the engine's description is sent again and the raw result and
    // third arguments are set back to the current colour.
    context()->setTextureStageState_Dx(0, V::KA_GFX_DX_TSS_RESULTARG, D3DTA_TEMP);
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_MODULATE);
    TexturePeek::runUpdate(context());
    // While still in the fixed-function mode, the raw result argument D3DTA_TEMP is what the
    // device holds.
    EXPECT_EQ(DWORD(D3DTA_TEMP), stageState(0, D3DTSS_RESULTARG));
    // Leaving the fixed-function mode makes the next update send the engine's description again:
    // result and third arguments go back to D3DTA_CURRENT and stage 0 modulates the texture again.
    context()->setPixelPipelineMode(KA_GFX_PIXEL_PIPELINE_MODE_DEFAULT);
    TexturePeek::runUpdate(context());
    EXPECT_EQ(DWORD(D3DTA_CURRENT), stageState(0, D3DTSS_RESULTARG));
    EXPECT_EQ(DWORD(D3DTA_CURRENT), stageState(0, D3DTSS_COLORARG0));
    EXPECT_EQ(DWORD(D3DTA_CURRENT), stageState(0, D3DTSS_ALPHAARG0));
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), stageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(DWORD(D3DTA_TEXTURE), stageState(0, D3DTSS_COLORARG1));
}

TEST_F(Dx9TextureTest, BumpEnvironmentStatesFollowTheStageOperation)
{
    typedef kaDxVisualContext V;
    // Matrix 00, 01, 10 and 11, then luminance scale and offset, in the order of the device states
    // below.
    const float matrix[6] = {0.5f, -0.25f, 0.125f, 2.0f, 1.5f, -0.5f};
    const D3DTEXTURESTAGESTATETYPE states[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,  D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    struct Case {
        int function;
        DWORD op;
        // 4 means the four matrix states, 6 means all six.
        int written; // bump states sent: none, the matrix, or the matrix with scale and offset
    };
    const Case cases[] = {
        {V::KA_GFX_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_MAP, D3DTOP_BUMPENVMAP, 4},
        {V::KA_GFX_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_MAP_LUMINANCE, D3DTOP_BUMPENVMAPLUMINANCE, 6},
        {V::KA_GFX_TEXTURE_FUNCTION_MODULATE, D3DTOP_MODULATE, 0},
    };
    context()->setLightingState(false);
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    for (int stage = 0; stage < 2; ++stage) {
        // The raw bump types follow BUMPENVMAT00 in the same order as the states array; adding the
        // stage number to the float's bits makes stage 1's value differ from stage 0's.
        for (int i = 0; i < 6; ++i)
            context()->setTextureStageState_Dx(stage, V::KA_GFX_DX_TSS_BUMPENVMAT00 + i, floatBits(matrix[i]) + stage);
    }
    for (const Case& c : cases) {
        for (int stage = 0; stage < 2; ++stage) {
            // All six bump states are zeroed on the device before each case, so only values the
            // update writes show up as non-zero.
            for (const D3DTEXTURESTAGESTATETYPE state : states) device()->SetTextureStageState(stage, state, 0);
        }
        // Stage 0 bumps the coordinates of stage 1, which gets the same function for comparison.
        for (int stage = 0; stage < 2; ++stage) {
            context()->setTextureStageType_Dx(stage, V::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
                                              V::KA_TEX_STAGE_COMBINE_2);
            context()->setTextureStageFunc_Dx(stage, V::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR, c.function);
        }
        TexturePeek::runUpdate(context());
        for (int stage = 0; stage < 2; ++stage) {
            EXPECT_EQ(c.op, stageState(stage, D3DTSS_COLOROP)) << c.function;
            for (int i = 0; i < 6; ++i) {
                // The first c.written states hold the raw value of their stage, the rest stay 0:
                // BUMPENVMAP writes the matrix only, the luminance form adds scale and offset,
                // MODULATE writes none.
                const DWORD expected = i < c.written ? floatBits(matrix[i]) + stage : 0;
                EXPECT_EQ(expected, stageState(stage, states[i])) << c.function << " stage " << stage << " state " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Compressed textures, format choices, fast copies, cube levels

namespace {

// An 8 x 8 block-compressed image in the device's layout: red, green, blue and white blocks of 4 x 4
// pixels (each block one opaque colour).
kaSmartPointer<kaImage> dxtBlocks(KA_GFX_TEXTURE_FORMAT format)
{
    // DXT1 blocks are 8 bytes, DXT3 and DXT5 blocks 16 bytes: 8 bytes of alpha before the 8 colour
    // bytes.
    const int blockBytes = format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT1 ? 8 : 16;
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(8);
    image->setHeight(8);
    image->setPixelFormat(format);
    image->allocateImageMemory();
    // The blocks are written in the device's layout, so the image is marked with the device order.
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    // In 5-6-5 form these are full red, full green, full blue and white.
    const unsigned short colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // An 8 x 8 image has two rows of two 4 x 4 blocks stored in reading order: top-left red,
    // top-right green, bottom-left blue, bottom-right white.
    for (int block = 0; block < 4; ++block) {
        unsigned char* b = image->getData() + block * blockBytes;
        std::memset(b, 0, blockBytes);
        // DXT3 keeps four alpha bits per pixel in its first 8 bytes, so filling them with 0xFF
        // makes every alpha 15.
        if (format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT3) std::memset(b, 0xFF, 8); // every alpha 15
        // With alpha 0 set to 255 and every alpha index left 0, every DXT5 alpha is the first
        // value.
        if (format == KA_GFX_TEXTURE_FORMAT_RGBA_DXT5) b[0] = 0xFF;             // every alpha the first, 255
        // The colour part is the last 8 bytes of every block; its first two bytes are colour 0 in
        // little-endian order.
        unsigned char* colour = b + blockBytes - 8;
        // Colour 0 above colour 1 (0): four-colour blocks, every index 0.
        colour[0] = static_cast<unsigned char>(colors[block]);
        colour[1] = static_cast<unsigned char>(colors[block] >> 8);
    }
    // The DDS header is what lets the image report its D3D format, which the test checks before
    // upload.
    kaDxImage::dynamicCast(image.getRaw())->setDDSHeader(format, 8, 8);
    return image;
}

// An 8-bit intensity image whose pixel (x, y) is x * 16 + y.
kaSmartPointer<kaImage> intensityImage()
{
    // Pixel (2, 3) holds 2 * 16 + 3 = 35 (0x23), so each value names its position.
    kaSmartPointer<kaImage> image = newImage();
    image->setWidth(4);
    image->setHeight(4);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
    image->allocateImageMemory();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            image->getData()[y * image->getBytesPerRow() + x] = static_cast<unsigned char>(x * 16 + y);
    }
    return image;
}

} // namespace

TEST_F(Dx9TextureTest, CompressedTexturesAreUploadedBlockForBlock)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        D3DFORMAT dx;
        int blockBytes;
        KA_GFX_IMAGE_ORDER order;
    };
    const Case cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, D3DFMT_DXT1, 8, KA_GFX_IMAGE_ORDER_DX},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, D3DFMT_DXT3, 16, KA_GFX_IMAGE_ORDER_DX},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, D3DFMT_DXT5, 16, KA_GFX_IMAGE_ORDER_DX},
        // Blocks read from a file come in the default order.
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, D3DFMT_DXT5, 16, KA_GFX_IMAGE_ORDER_DEFAULT},
    };
    context()->setLightingState(false);
    context()->setTextureStageState(0, true);
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_REPLACE);
    for (const Case& c : cases) {
        // The device must list each compressed format, otherwise the case cannot test the upload
        // path.
        ASSERT_TRUE(deviceLists(c.dx)) << c.dx;
        // The blocks as the device reads them, and the source: these blocks or their default-order form.
        kaSmartPointer<kaImage> blocks = dxtBlocks(c.format);
        // Four blocks make the whole 8 x 8 image: 32 bytes for DXT1, 64 for DXT3 and DXT5.
        ASSERT_EQ(4 * c.blockBytes, blocks->getImageSize());
        // The bytes in the device layout are what the texture level must hold, whatever order the
        // source comes in.
        const std::vector<unsigned char> expected(blocks->getData(), blocks->getData() + 4 * c.blockBytes);
        if (c.order == KA_GFX_IMAGE_ORDER_DEFAULT) {
            // For the default-order case the bytes are swapped into that order, so the upload has
            // to convert them back.
            blocks->swapComponentOrder();
            blocks->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
        }
        const std::vector<unsigned char> source(blocks->getData(), blocks->getData() + 4 * c.blockBytes);
        // The image reports the same D3D format in both orders.
        ASSERT_EQ(static_cast<int>(c.dx), kaDxImage::dynamicCast(blocks.getRaw())->getD3dFormat());

        const int handle =
            context()->createTexture(8, 8, c.format, KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        // A compressed pixel format puts the texture in the compressed group at creation.
        EXPECT_EQ(TEXTURE_FORMAT_GROUP_COMPRESSED, record(handle)->_componentFormat.group);
        kaReportCapture reports;
        ASSERT_TRUE(context()->setTextureSource(handle, blocks.getRaw())) << c.dx;
        // Binding the source records its D3D format as the texture's input format.
        EXPECT_EQ(c.dx, record(handle)->_inputDxFormat);
        ASSERT_TRUE(context()->loadTexture(handle)) << c.dx;
        EXPECT_EQ(c.dx, record(handle)->_componentFormat._dxFormat);
        // No error-level report is allowed; the first report's text is printed to explain a
        // failure.
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR)) << (reports.count() ? reports.getText(0) : "");
        // Two rows of two blocks.
        EXPECT_EQ(expected, levelRows(handle, 0, 2 * c.blockBytes, 2)) << c.dx << " order " << c.order;
        // The source keeps its blocks.
        EXPECT_TRUE(std::equal(source.begin(), source.end(), blocks->getData())) << c.dx;
        // Drawn, the blocks give their colours: red, green, blue and white quarters.
        ASSERT_TRUE(context()->setTexture(handle, 0));
        TexturePeek::runUpdate(context());
        ASSERT_TRUE(context()->beginDraw());
        drawQuad();
        // The four reads are the centres of the window's quarters, which the quad maps to the four
        // blocks.
        const DWORD quarters[4] = {readPixel(kWidth / 4, kHeight / 4), readPixel(3 * kWidth / 4, kHeight / 4),
                                   readPixel(kWidth / 4, 3 * kHeight / 4), readPixel(3 * kWidth / 4, 3 * kHeight / 4)};
        context()->endDraw();
        const DWORD colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(nearColor(colors[i], quarters[i] & kRgb))
                << c.dx << " quarter " << i << std::hex << " " << quarters[i];
        // The stage is unbound before deletion so the next case starts with no texture on stage 0.
        context()->setCurrentTexture_Dx(-1, 0);
        context()->deleteTexture(handle);
    }

    // Other formats are no compressed formats.
    const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_NONE, 1u);
    kaReportCapture reports;
    // A DXT1 texture asked for A8R8G8B8 as a compressed format is refused and keeps no format.
    EXPECT_FALSE(store()->setTextureComponentSize_Dx(handle, D3DFMT_A8R8G8B8, true));
    EXPECT_EQ(1, reports.countContaining("is not a supported dds format"));
    EXPECT_EQ(D3DFMT_UNKNOWN, record(handle)->_componentFormat._dxFormat);
}

TEST_F(Dx9TextureTest, ACompressedFormatTheDeviceLacksIsRefusedAtTheSource)
{
    // Reopened on a device without DXT5 for plain textures.
    reopenRefusing({D3DFMT_DXT5});
    kaSmartPointer<kaImage> blocks = dxtBlocks(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5);
    const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_NONE, 1u);
    // Binding a DXT5 source is refused, so the texture stays unbound and loading fails with no
    // device texture.
    EXPECT_FALSE(context()->setTextureSource(handle, blocks.getRaw()));
    EXPECT_EQ(Texture::TEX_NOT_BOUND_TO_IMAGE, record(handle)->_state);
    EXPECT_FALSE(context()->loadTexture(handle));
    EXPECT_EQ(nullptr, record(handle)->_dxTexture);
    EXPECT_FALSE(store()->setTextureComponentSize_Dx(handle, D3DFMT_DXT5, true));
    // The compressed formats the device still lists stay available: DXT1 is accepted and recorded.
    EXPECT_TRUE(store()->setTextureComponentSize_Dx(handle, D3DFMT_DXT1, true));
    EXPECT_EQ(D3DFMT_DXT1, record(handle)->_componentFormat._dxFormat);
}

TEST_F(Dx9TextureTest, DepthBumpIntensityAndIndexChoicesOnTheDevice)
{
    // Each check uses a fresh 8 x 8 texture so an earlier choice cannot carry over.
    auto fresh = [this](KA_GFX_TEXTURE_FORMAT format) {
        return context()->createTexture(8, 8, format, KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
    };
    // Depth textures take a depth-stencil format of the device with the bits of their pixel format.
    struct DepthCase {
        KA_GFX_TEXTURE_FORMAT format;
        unsigned int depth, stencil;
    };
    for (const DepthCase& c :
         {DepthCase{KA_GFX_TEXTURE_FORMAT_Z_16, 16, 0}, DepthCase{KA_GFX_TEXTURE_FORMAT_Z_24, 24, 8}}) {
        const int handle = fresh(c.format);
        // Depth textures take their bits from the pixel format: 16 depth bits with no stencil, or
        // 24 depth with 8 stencil, and no colour bits.
        ASSERT_TRUE(store()->chooseTextureFormat(handle)) << c.format;
        const DXTextureFormat& chosen = record(handle)->_componentFormat;
        EXPECT_EQ(c.depth, chosen.bitsDepth) << c.format;
        EXPECT_EQ(c.stencil, chosen.bitsStencil) << c.format;
        EXPECT_EQ(0, chosen.getColorBits()) << c.format;
        bool listed = false;
        const kaDXTextureFormatList* depths = context()->getDxDevice()->getDepthStencilFormats();
        // The chosen format must be one of the depth-stencil formats the device wrapper lists.
        for (int i = 0; i < depths->getCount(); ++i) listed = listed || depths->get(i)._dxFormat == chosen._dxFormat;
        EXPECT_TRUE(listed) << chosen._dxFormat;
        EXPECT_FALSE(record(handle)->_intensityAlpha);
        context()->deleteTexture(handle);
    }

    // Bump maps: the format of the pixel format; other bits are reported and the format taken all
    // the same; a pixel format that is no bump map is refused.
    ASSERT_TRUE(deviceLists(D3DFMT_V8U8));
    {
        const int handle = fresh(KA_GFX_TEXTURE_FORMAT_V8U8_DX);
        kaReportCapture reports;
        // The bump pixel format maps straight to V8U8 without any report.
        ASSERT_TRUE(store()->chooseTextureFormat(handle));
        EXPECT_EQ(D3DFMT_V8U8, record(handle)->_componentFormat._dxFormat);
        EXPECT_EQ(0, reports.count());
        // The format is cleared so the bump choice below runs again on the same texture.
        record(handle)->_componentFormat._dxFormat = D3DFMT_UNKNOWN;
        // Bits of U 8, V 8, W or L 8 do not fit V8U8; the mismatch is reported but the format is
        // still taken and the call succeeds.
        EXPECT_TRUE(store()->setTextureComponentSizeBumpmap_Dx(handle, 8, 8, 8, 0, true));
        EXPECT_EQ(1,
                  reports.countContaining(
                      "Asked for KA_GFX_TEXTURE_FORMAT_V8U8_DX, but bits don't match (U=8, V=8, WorL=8, QorX=0"));
        EXPECT_EQ(D3DFMT_V8U8, record(handle)->_componentFormat._dxFormat);
        const int plain = fresh(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        // A plain RGBA pixel format has no bump-map format, so the call fails, reports it and
        // leaves the format unknown.
        EXPECT_FALSE(store()->setTextureComponentSizeBumpmap_Dx(plain, 8, 8, 0, 0, true));
        EXPECT_EQ(
            1,
            reports.countContaining("Unrecognized DX Bumpmap format requested (KA_GFX_TEXTURE_FORMAT_RGBA_8888_32)."));
        EXPECT_EQ(D3DFMT_UNKNOWN, record(plain)->_componentFormat._dxFormat);
        context()->deleteTexture(plain);
        context()->deleteTexture(handle);
    }

    // Intensity, alpha and index bits: exact requests take a format of exactly those bits or fail
    // with the closest format's description; closest requests take the first candidate the device has.
    const bool p8 = deviceLists(D3DFMT_P8);
    struct Case {
        bool index;
        unsigned int bits, alpha;
        bool closest;
        D3DFORMAT expected; // D3DFMT_UNKNOWN: refused
    };
    // Worked: 8 bits give L8, 8 and 8 alpha give A8L8, 8 alpha alone gives A8; 4 plus 4 alpha has
    // no exact format, and closest takes A8L8; 16 or 4 bits alone fail exactly but closest gives
    // L8.
    const Case cases[] = {
        {false, 8, 0, false, D3DFMT_L8},
        {false, 8, 8, false, D3DFMT_A8L8},
        {false, 0, 8, false, D3DFMT_A8},
        {false, 4, 4, false, D3DFMT_UNKNOWN}, // A8L8 is the first candidate the device has
        {false, 4, 4, true, D3DFMT_A8L8},
        {false, 16, 0, false, D3DFMT_UNKNOWN}, // L8 holds 8 bits only
        {false, 4, 0, false, D3DFMT_UNKNOWN},
        {false, 16, 0, true, D3DFMT_L8},
        {false, 4, 0, true, D3DFMT_L8},
        {true, 8, 0, true, p8 ? D3DFMT_P8 : D3DFMT_A8R8G8B8},
        {true, 8, 0, false, p8 ? D3DFMT_P8 : D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        const int handle = fresh(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        kaReportCapture reports;
        // The index requests go through the indexed call, all others through the intensity form of
        // setTextureComponentSize.
        const bool chosen = c.index ? store()->setTextureComponentSizeIndexed_Dx(handle, c.bits, c.alpha, c.closest)
                                    : store()->setTextureComponentSize(handle, c.bits, c.alpha, false, c.closest);
        const std::string label = std::string(c.index ? "index " : "intensity ") + std::to_string(c.bits) + " alpha " +
            std::to_string(c.alpha) + (c.closest ? " closest" : " exact");
        EXPECT_EQ(c.expected != D3DFMT_UNKNOWN, chosen) << label;
        if (chosen) {
            EXPECT_EQ(c.expected, record(handle)->_componentFormat._dxFormat) << label;
            // The intensity flag is set only for intensity and alpha choices, never for index
            // formats.
            EXPECT_EQ(!c.index, record(handle)->_intensityAlpha) << label;
        } else {
            // A refused exact request is reported and leaves the texture with no format.
            EXPECT_EQ(1, reports.countContaining("There is no exact match for the requested texture format.")) << label;
            EXPECT_EQ(D3DFMT_UNKNOWN, record(handle)->_componentFormat._dxFormat) << label;
        }
        context()->deleteTexture(handle);
    }

    // An intensity texture is made in L8 and holds the image's bytes.
    const int handle = loaded(intensityImage());
    EXPECT_EQ(D3DFMT_L8, record(handle)->_componentFormat._dxFormat);
    std::vector<unsigned char> expected;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) expected.push_back(static_cast<unsigned char>(x * 16 + y));
    }
    EXPECT_EQ(expected, levelRows(handle, 0, 4, 4));
}

TEST_F(Dx9TextureTest, ChoicesOnADeviceWithoutSomeFormats)
{
    // Without L8, P8, A8P8 or V16U16 the intensity, index and bump choices fall back to other
    // formats.
    reopenRefusing({D3DFMT_L8, D3DFMT_P8, D3DFMT_A8P8, D3DFMT_V16U16});
    struct Case {
        bool index;
        unsigned int bits, alpha;
        bool closest, prefer16Bit;
        D3DFORMAT expected;
    };
    // Intensity 8 now only finds A8L8, which carries alpha bits and so fails an exact request;
    // index requests fall back to A8R8G8B8, or to A1R5G5B5 when 16-bit textures are preferred.
    const Case cases[] = {
        {false, 8, 0, true, false, D3DFMT_A8L8},    {false, 8, 0, false, false, D3DFMT_UNKNOWN}, // A8L8 has alpha bits
        {true, 8, 0, true, false, D3DFMT_A8R8G8B8}, {true, 8, 0, true, true, D3DFMT_A1R5G5B5},
        {true, 8, 8, true, false, D3DFMT_A8R8G8B8}, {true, 8, 8, true, true, D3DFMT_A1R5G5B5},
    };
    for (const Case& c : cases) {
        // The 16-bit preference is a store setting, so it is set per case and reset after the
        // loop.
        store()->setPrefer16BitTextures(c.prefer16Bit);
        const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                    KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        const bool chosen = c.index ? store()->setTextureComponentSizeIndexed_Dx(handle, c.bits, c.alpha, c.closest)
                                    : store()->setTextureComponentSize(handle, c.bits, c.alpha, false, c.closest);
        const std::string label = std::string(c.index ? "index " : "intensity ") + std::to_string(c.bits) + " alpha " +
            std::to_string(c.alpha) + (c.prefer16Bit ? " 16-bit" : "");
        EXPECT_EQ(c.expected != D3DFMT_UNKNOWN, chosen) << label;
        if (chosen) {
            EXPECT_EQ(c.expected, record(handle)->_componentFormat._dxFormat) << label;
        }
        context()->deleteTexture(handle);
    }
    // The preference is put back so the intensity load below is chosen without it.
    store()->setPrefer16BitTextures(false);

    // An intensity image becomes an intensity-alpha texture: each byte with an opaque alpha.
    const int handle = loaded(intensityImage());
    EXPECT_EQ(D3DFMT_A8L8, record(handle)->_componentFormat._dxFormat);
    std::vector<unsigned char> expected;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            expected.push_back(static_cast<unsigned char>(x * 16 + y));
            expected.push_back(0xFF);
        }
    }
    EXPECT_EQ(expected, levelRows(handle, 0, 8, 4));

    // A bump map the device lacks: refused with the text for its case.
    struct Bump {
        KA_GFX_TEXTURE_FORMAT format;
        unsigned int u, v, w, q;
        const char* text;
    };
    const Bump bumps[] = {
        {KA_GFX_TEXTURE_FORMAT_V16U16_DX, 16, 16, 0, 0,
         "D3DFMT_V8U8 is supported, but there is no kaImage conversion function for this."},
    };
    for (const Bump& b : bumps) {
        const int bump =
            context()->createTexture(8, 8, b.format, KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        kaReportCapture reports;
        // A bump request for V16U16 on this device is refused with the report text of its case and
        // leaves no format.
        EXPECT_FALSE(store()->setTextureComponentSizeBumpmap_Dx(bump, b.u, b.v, b.w, b.q, true));
        EXPECT_EQ(1, reports.countContaining(b.text));
        EXPECT_EQ(D3DFMT_UNKNOWN, record(bump)->_componentFormat._dxFormat);
        // Loading reports that no format could be found.
        EXPECT_FALSE(store()->createDXTexture(bump));
        EXPECT_EQ(1, reports.countContaining("a valid DirectX format could not be found."));
        context()->deleteTexture(bump);
    }
}

TEST_F(Dx9TextureTest, BumpMapFormatsTheDeviceLacks)
{
    // Each bump format the engine maps here is refused, so chooseTextureFormat fails for all four.
    reopenRefusing({D3DFMT_V8U8, D3DFMT_V16U16, D3DFMT_L6V5U5, D3DFMT_Q8W8V8U8});
    struct Bump {
        KA_GFX_TEXTURE_FORMAT format;
        const char* text;
        int bitsReports; // the pixel format's description of L6V5U5 puts L where the check expects W
    };
    const Bump bumps[] = {
        {KA_GFX_TEXTURE_FORMAT_V8U8_DX,
         "mapping directly to D3DFMT_V8U8, but D3DFMT_V8U8 is not supported by hardware. "
         "Is there another format this should map to?",
         0},
        {KA_GFX_TEXTURE_FORMAT_V16U16_DX,
         "mapping directly to D3DFMT_V16U16, but D3DFMT_V16U16 is not supported by hardware. Is there another format",
         0},
        {KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, "KA_GFX_TEXTURE_FORMAT_L6V5U5_DX format requested, but D3DFMT_L6V5U5 is not",
         1},
        {KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX, "mapping directly to D3DFMT_Q8W8V8U8, but D3DFMT_Q8W8V8U8 is not", 0},
    };
    for (const Bump& b : bumps) {
        const int bump =
            context()->createTexture(8, 8, b.format, KA_GFX_TEXTURE_SOURCE_IMAGE, KA_GFX_TEXTURE_MODE_NONE, 1u);
        kaReportCapture reports;
        EXPECT_FALSE(store()->chooseTextureFormat(bump)) << b.format;
        EXPECT_EQ(1, reports.countContaining(b.text)) << b.format;
        // Only the L6V5U5 case also reports a bits mismatch.
        EXPECT_EQ(b.bitsReports, reports.countContaining("but bits don't match")) << b.format;
        context()->deleteTexture(bump);
    }
}

TEST_F(Dx9TextureTest, RectangleCopiesFromDirectFormatImagesNeedNoConversion)
{
    // Source pixel (x, y) has red x * 16 and green y * 16, already in the device's order.
    kaSmartPointer<kaImage> direct = rgbaImage(4, 4, [](int x, int y) {
        return 0xFF000000u | (static_cast<DWORD>(x * 16) << 16) | (static_cast<DWORD>(y * 16) << 8);
    });
    // Converting into itself puts the image in the device's order, so it reports A8R8G8B8 and can
    // be copied directly.
    direct->convert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, direct);
    ASSERT_EQ(D3DFMT_A8R8G8B8, kaDxImage::dynamicCast(direct.getRaw())->getDxFormat());
    kaSmartPointer<kaImage> grey = intensityImage();
    // The intensity image reports L8 without any conversion.
    ASSERT_EQ(D3DFMT_L8, kaDxImage::dynamicCast(grey.getRaw())->getDxFormat());

    struct Case {
        kaImage* source;
        int sourceX, sourceY, width, height, destX, destY;
        // Pixels expected at (destX, destY) and at (destX + 1, destY + 1).
        DWORD first, diagonal;
    };
    // Worked: from (1, 0) the 2 x 2 copy puts source (1, 0) at (0, 0) as red 0x10 and source (2,
    // 1) at (1, 1) as red 0x20, green 0x10; grey from (1, 2) gives 0x12 and from (2, 3) gives 0x23
    // in all three colour bytes.
    const Case cases[] = {
        // From (2, 2) a 10 x 10 rectangle into (6, 6): two by two pixels fit in both.
        {direct, 2, 2, 10, 10, 6, 6, 0xFF202000, 0xFF303000},
        {direct, 1, 0, 2, 2, 0, 0, 0xFF100000, 0xFF201000},
        // Intensity x * 16 + y is read as grey.
        {grey, 1, 2, 3, 2, 3, 1, 0xFF121212, 0xFF232323},
    };
    for (const Case& c : cases) {
        // A fresh black texture for each case so pixels outside the rectangle are known.
        const int handle = loaded(solid(8, 8, 0xFF000000));
        kaReportCapture reports;
        EXPECT_TRUE(store()->copyImage_Dx(c.source, c.sourceX, c.sourceY, c.width, c.height, handle, c.destX, c.destY));
        // A direct-format copy must take no slow path; the report would name it.
        EXPECT_EQ(0, reports.countContaining("using slow-path"));
        const std::vector<DWORD> pixels = levelPixels(handle, 0);
        ASSERT_EQ(64u, pixels.size());
        EXPECT_EQ(c.first, pixels[c.destY * 8 + c.destX]) << c.sourceX << "," << c.sourceY;
        EXPECT_EQ(c.diagonal, pixels[(c.destY + 1) * 8 + c.destX + 1]) << c.sourceX << "," << c.sourceY;
        // Outside the rectangle nothing changed.
        EXPECT_EQ(0xFF000000u, pixels[(c.destY - 1 + 8) % 8 * 8 + (c.destX + 7) % 8]);
        context()->deleteTexture(handle);
    }
}

TEST_F(Dx9TextureTest, CubeMapLowerLevelsAreGeneratedButNeverUploaded)
{
    const DWORD* colors = kFaceColors;
    CubeFaces cubeFaces;
    kaImage** raw = cubeFaces.raw;
    struct Case {
        unsigned int mode, levels;
        int levelCount;
        bool warned, lowerLevelsFilled;
    };
    // Three given levels on a cube are warned about and give three levels whose lower ones are not
    // filled; generation makes the full chain 8, 4, 2, 1, four levels, with the lower ones filled.
    const Case cases[] = {
        {KA_GFX_TEXTURE_MODE_NONE, 3u, 3, true, false},
        {KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 1u, 4, false, true},
    };
    for (const Case& c : cases) {
        const int cube = context()->createTextureCubeEnvMap(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                            KA_GFX_TEXTURE_SOURCE_IMAGE, c.mode, c.levels);
        ASSERT_TRUE(context()->setTextureSourceCubeEnvMap(cube, raw));
        kaReportCapture reports;
        ASSERT_TRUE(context()->loadTexture(cube)) << c.mode;
        EXPECT_EQ(c.warned ? 1 : 0,
                  reports.countContaining("Pre-generated mipmaps are currently not supported for cube map textures"));
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR)) << (reports.count() ? reports.getText(0) : "");
        EXPECT_EQ(c.levelCount, record(cube)->getLevelCount());
        for (int face = 0; face < 6; ++face) {
            // The loop counts Direct3D face numbers, so the engine image for each face is found by
            // flipping the lowest bit.
            const D3DCUBEMAP_FACES dxFace = static_cast<D3DCUBEMAP_FACES>(face);
            const std::vector<DWORD> top = levelPixels(cube, 0, dxFace);
            ASSERT_EQ(64u, top.size());
            const std::vector<DWORD> lower = levelPixels(cube, 1, dxFace);
            ASSERT_EQ(16u, lower.size());
            // Face order: image 0 is negative x (face 1), image 1 positive x (face 0), and so on.
            const DWORD color = colors[face ^ 1];
            // Pixel 27 is (3, 3) of the 8 x 8 top level.
            EXPECT_EQ(color, top[27]) << face;
            // Pixel 5 is (1, 1) of the 4 x 4 level 1; it holds the face colour only when levels
            // were generated.
            if (c.lowerLevelsFilled) {
                EXPECT_EQ(color, lower[5]) << face;
            } else {
                EXPECT_NE(color, lower[5]) << face;
            }
        }
        // Each case's cube is deleted so the next case starts from an empty store.
        context()->deleteTexture(cube);
    }
}
