// The texture-compression kit: the blocks of every quality decode through libsquish and through a Direct3D 9
// device as the kit decodes them, their error against the pixels, and the same bytes whatever the number of
// threads.
#include "D3D9TestDevice.h"

#include <atiCompress/ATI_Compress.h>

#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Pixels as R, G, B, A bytes row by row, or compressed blocks as the kit lays them out.
typedef std::vector<uint8_t> Bytes;

// Smooth gradients with a little noise (a stand-in for a photograph); alpha a ramp, or 255 when opaque, or with
// a transparent band (alpha below 128) when `band`.
Bytes photoLike(int width, int height, bool opaque, bool band = false)
{
    Bytes rgba;
    // A fixed seed makes every call with the same arguments yield the same picture, so runs repeat
    // exactly.
    unsigned int seed = 4321;
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A linear congruential step; bits 16 and up, taken modulo 9 and shifted by 4, give
            // noise in -4..4, e.g. a remainder of 0 gives -4.
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 9) - 4;
            // Red ramps across the width (x = 32 of 64 gives 127 before noise), green down the
            // height with the noise subtracted, and blue follows a 64-step pattern of x ^ y.
            rgba.push_back(clamp(x * 255 / width + noise));
            rgba.push_back(clamp(y * 255 / height - noise));
            rgba.push_back(clamp(128 + ((x ^ y) & 63) + noise));
            // For 64 x 64 at x = y = 63 the ramp gives 126 * 255 / 128 = 251.
            int alpha = opaque ? 255 : (x + y) * 255 / (width + height);
            // In each 16 x 16 tile, rows 10 to 15 of columns 0 to 5 get alpha 40, below the
            // threshold of 128 set in options().
            if (band && y % 16 >= 10 && x % 16 < 6) alpha = 40;
            rgba.push_back(clamp(alpha));
        }
    }
    return rgba;
}

// Describes a width x height picture of the given format over data, with the pitch left at 0.
ATI_TC_Texture surface(int width, int height, ATI_TC_FORMAT format, uint8_t* data)
{
    ATI_TC_Texture texture = {sizeof(ATI_TC_Texture),
                              static_cast<ATI_TC_DWORD>(width),
                              static_cast<ATI_TC_DWORD>(height),
                              0,
                              format,
                              0,
                              data};
    // Set after the format and size are filled in, because the kit works it out from them;
    // compress() calls this with null data just to size its output.
    texture.dwDataSize = ATI_TC_CalculateBufferSize(&texture);
    return texture;
}

// Threads of 0 is passed by default; with DXT1 using alpha, a texel whose alpha is below 128 is
// encoded as transparent.
ATI_TC_CompressOptions options(ATI_TC_DWORD quality, ATI_TC_DWORD threads)
{
    ATI_TC_CompressOptions o = {};
    o.dwSize = sizeof(o);
    o.dwQuality = quality;
    o.dwThreads = threads;
    o.bDXT1UseAlpha = 1;
    o.nAlphaThreshold = 128;
    return o;
}

// Pixels come by value so the kit gets a writable pointer without touching the caller's vector; a
// failed conversion adds a non-fatal failure and the zeroed buffer is returned.
Bytes compress(Bytes pixels, int width, int height, ATI_TC_FORMAT format, ATI_TC_DWORD quality,
               ATI_TC_DWORD threads = 0)
{
    ATI_TC_Texture from = surface(width, height, ATI_TC_FORMAT_RGBA_8888, pixels.data());
    Bytes blocks(surface(width, height, format, nullptr).dwDataSize);
    ATI_TC_Texture to = surface(width, height, format, blocks.data());
    const ATI_TC_CompressOptions o = options(quality, threads);
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&from, &to, &o, nullptr, 0, 0));
    return blocks;
}

// Null options are passed; the result holds four bytes per pixel in the same layout as
// photoLike().
Bytes decompress(Bytes blocks, int width, int height, ATI_TC_FORMAT format)
{
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    ATI_TC_Texture from = surface(width, height, format, blocks.data());
    ATI_TC_Texture to = surface(width, height, ATI_TC_FORMAT_RGBA_8888, pixels.data());
    EXPECT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&from, &to, nullptr, nullptr, 0, 0));
    return pixels;
}

// Any format other than DXT1 or DXT3 maps to DXT5; only the three colour formats reach it.
int squishFlags(ATI_TC_FORMAT format)
{
    return format == ATI_TC_FORMAT_DXT1 ? squish::kDxt1 : format == ATI_TC_FORMAT_DXT3 ? squish::kDxt3 : squish::kDxt5;
}

Bytes squishDecompress(const Bytes& blocks, int width, int height, ATI_TC_FORMAT format)
{
    // libsquish writes the same R, G, B, A layout, so its output compares byte for byte with
    // decompress().
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    squish::DecompressImage(pixels.data(), width, height, blocks.data(), squishFlags(format));
    return pixels;
}

// Root-mean-square error over the colour channels together, or of alpha.
double rms(const Bytes& a, const Bytes& b, bool alpha = false)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Byte 3 of each pixel is alpha; e.g. i = 7 is counted only when alpha is true, and i = 4
        // to 6 only when it is false.
        if ((i % 4 == 3) != alpha) continue;
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
        ++count;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// The three formats that carry a colour block; ATI2N appears only in the thread test.
const ATI_TC_FORMAT kColourFormats[] = {ATI_TC_FORMAT_DXT1, ATI_TC_FORMAT_DXT3, ATI_TC_FORMAT_DXT5};

} // namespace

TEST(CompressionKit, EveryPathDecodesAsLibsquishDecodes)
{
    // Whole blocks and ragged edges; the DXT1 picture has transparent texels (libsquish's three-colour blocks).
    const int sizes[][2] = {{64, 64}, {30, 18}};
    for (const auto& size : sizes) {
        for (ATI_TC_FORMAT format : kColourFormats) {
            for (ATI_TC_DWORD quality : {ATI_TC_QUALITY_FAST, ATI_TC_QUALITY_HIGH}) {
                SCOPED_TRACE(::testing::Message()
                             << size[0] << " x " << size[1] << " format " << format << " quality " << quality);
                const Bytes pixels = photoLike(size[0], size[1], false, true);
                const Bytes blocks = compress(pixels, size[0], size[1], format, quality);
                // The two decoders must agree on every byte, transparent DXT1 texels included.
                EXPECT_EQ(squishDecompress(blocks, size[0], size[1], format),
                          decompress(blocks, size[0], size[1], format));
            }
        }
    }

    // Any bytes are blocks: every colour mode and both alpha code books.
    Bytes random(4096 * 16);
    // 4096 * 16 bytes are the 4096 blocks of 256 x 256 at 16 bytes each; DXT1 blocks take 8 bytes,
    // so that format reads only the first half.
    unsigned int seed = 99;
    for (uint8_t& b : random) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (ATI_TC_FORMAT format : kColourFormats) {
        SCOPED_TRACE(format);
        EXPECT_EQ(squishDecompress(random, 256, 256, format), decompress(random, 256, 256, format));
    }
}

TEST(CompressionKit, FastPathIsAsCloseAsRangeFitAndHighQualityCloser)
{
    const int side = 128;
    for (ATI_TC_FORMAT format : kColourFormats) {
        SCOPED_TRACE(format);
        // DXT1 gets an opaque picture, so the comparison with libsquish's range fit measures
        // colour alone.
        const Bytes pixels = photoLike(side, side, format == ATI_TC_FORMAT_DXT1);
        Bytes rangeFit(squish::GetStorageRequirements(side, side, squishFlags(format)));
        squish::CompressImage(pixels.data(), side, side, rangeFit.data(),
                              squishFlags(format) | squish::kColourRangeFit);
        // The baseline is libsquish's range fit, its quick colour fit, scored on colour only.
        const double baseline = rms(pixels, squishDecompress(rangeFit, side, side, format));
        const Bytes fast = decompress(compress(pixels, side, side, format, ATI_TC_QUALITY_FAST), side, side, format);
        const Bytes high = decompress(compress(pixels, side, side, format, ATI_TC_QUALITY_HIGH), side, side, format);
        EXPECT_LE(rms(pixels, fast), baseline);
        EXPECT_LT(rms(pixels, high), rms(pixels, fast));
        EXPECT_LT(rms(pixels, fast), 2.5);
        if (format == ATI_TC_FORMAT_DXT5) {
            EXPECT_LT(rms(pixels, fast, true), 2.5);
        }
        if (format == ATI_TC_FORMAT_DXT3) {
            // Explicit alphas: the nearest of the 16 steps of 17.
            for (size_t i = 3; i < pixels.size(); i += 4) {
                // DXT3 keeps 4 bits of alpha, 0, 17, ..., 255; the nearest step is at most 8 away,
                // since half of 17 is 8.5.
                EXPECT_LE(std::abs(pixels[i] - fast[i]), 8) << i;
            }
        }
    }

    // Without options: the fast path, opaque DXT1.
    const Bytes pixels = photoLike(side, side, false);
    // A copy, because the kit's texture record takes a writable pointer.
    Bytes copy = pixels;
    ATI_TC_Texture from = surface(side, side, ATI_TC_FORMAT_RGBA_8888, copy.data());
    // DXT1 spends 8 bytes on each 4 x 4 block, half a byte per pixel: 128 * 128 / 2 = 8192.
    Bytes blocks(side * side / 2);
    ATI_TC_Texture to = surface(side, side, ATI_TC_FORMAT_DXT1, blocks.data());
    ASSERT_EQ(ATI_TC_OK, ATI_TC_ConvertTexture(&from, &to, nullptr, nullptr, 0, 0));
    Bytes opaque = pixels;
    // With options, DXT1 uses alpha; forcing every alpha to 255 gives the blocks the call without
    // options must match.
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    EXPECT_EQ(compress(opaque, side, side, ATI_TC_FORMAT_DXT1, ATI_TC_QUALITY_FAST), blocks);
}

TEST(CompressionKit, SameBytesOnOneThreadAndOnEight)
{
    // 8 x 1024 blocks: enough for eight threads.
    const int width = 512, height = 256;
    // 512 x 256 makes 128 x 64 = 8192 blocks.
    const Bytes pixels = photoLike(width, height, false, true);
    struct Case {
        ATI_TC_FORMAT format;
        ATI_TC_DWORD quality;
    } const cases[] = {
        {ATI_TC_FORMAT_DXT1, ATI_TC_QUALITY_FAST}, {ATI_TC_FORMAT_DXT3, ATI_TC_QUALITY_FAST},
        {ATI_TC_FORMAT_DXT5, ATI_TC_QUALITY_FAST}, {ATI_TC_FORMAT_ATI2N, ATI_TC_QUALITY_FAST},
        {ATI_TC_FORMAT_DXT1, ATI_TC_QUALITY_HIGH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " quality " << c.quality);
        const Bytes one = compress(pixels, width, height, c.format, c.quality, 1);
        EXPECT_EQ(one, compress(pixels, width, height, c.format, c.quality, 8));
        // Threads of 0, the value compress() passes by default, must give the same bytes as well.
        EXPECT_EQ(one, compress(pixels, width, height, c.format, c.quality, 0));
    }
}

namespace {

// caller is the test's thread, so a callback from any other thread sets otherThread; the default
// abortAt of 1000 is above any percentage, so no call aborts.
struct Progress {
    std::thread::id caller;
    std::vector<float> calls;
    bool otherThread = false;
    float abortAt = 1000.0f;
};

// The kit's progress callback: user carries the Progress record, and returning true asks the kit
// to stop.
bool recordProgress(float progress, ATI_TC_DWORD_PTR user, ATI_TC_DWORD_PTR)
{
    Progress* p = reinterpret_cast<Progress*>(user);
    p->calls.push_back(progress);
    p->otherThread |= std::this_thread::get_id() != p->caller;
    return progress >= p->abortAt;
}

} // namespace

TEST(CompressionKit, ProgressIsReportedOnTheCallingThreadRowByRow)
{
    // 256 / 4 = 64 rows of 4 x 4 blocks.
    const int width = 512, height = 256; // 64 rows of blocks
    Bytes pixels = photoLike(width, height, true);
    Bytes blocks(width * height / 2);
    ATI_TC_Texture from = surface(width, height, ATI_TC_FORMAT_RGBA_8888, pixels.data());
    ATI_TC_Texture to = surface(width, height, ATI_TC_FORMAT_DXT1, blocks.data());
    const ATI_TC_CompressOptions o = options(ATI_TC_QUALITY_FAST, 8);

    Progress progress;
    progress.caller = std::this_thread::get_id();
    ASSERT_EQ(ATI_TC_OK,
              ATI_TC_ConvertTexture(&from, &to, &o, &recordProgress, reinterpret_cast<ATI_TC_DWORD_PTR>(&progress), 0));
    EXPECT_FALSE(progress.otherThread);
    ASSERT_EQ(64u, progress.calls.size());
    // Call i reports (i + 1) / 64 of 100, e.g. i = 31 gives 50.
    for (size_t i = 0; i < progress.calls.size(); ++i) EXPECT_FLOAT_EQ(100.0f * (i + 1) / 64.0f, progress.calls[i]);

    // Answering true stops the conversion.
    Progress aborting;
    aborting.caller = std::this_thread::get_id();
    // The 32nd call reports exactly 50 and returns true; no call follows, so 32 are recorded.
    aborting.abortAt = 50.0f;
    EXPECT_EQ(ATI_TC_ABORTED,
              ATI_TC_ConvertTexture(&from, &to, &o, &recordProgress, reinterpret_cast<ATI_TC_DWORD_PTR>(&aborting), 0));
    EXPECT_EQ(32u, aborting.calls.size());
}

namespace {

// The blocks as a Direct3D texture drawn texel for pixel onto an A8R8G8B8 target, read back as R, G, B, A bytes.
Bytes drawnByTheDevice(IDirect3DDevice9* device, const Bytes& blocks, int side, ATI_TC_FORMAT format)
{
    Bytes out;
    const D3DFORMAT d3dFormat = format == ATI_TC_FORMAT_DXT1 ? D3DFMT_DXT1
        : format == ATI_TC_FORMAT_DXT3                       ? D3DFMT_DXT3
                                                             : D3DFMT_DXT5;
    // Bytes of one row of blocks, e.g. 64 x 64 DXT1: 2048 bytes over 16 rows gives 128, i.e. 16
    // blocks of 8.
    const size_t rowBytes = blocks.size() / (side / 4);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT locked;
    // A managed texture can be locked; on failure the output stays empty, so the caller's size
    // check fails.
    if (FAILED(device->CreateTexture(side, side, 1, 0, d3dFormat, D3DPOOL_MANAGED, &texture, nullptr)) ||
        FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        ADD_FAILURE() << "no texture";
    } else {
        // Copied row by row, because the locked pitch can differ from the packed row length.
        for (int row = 0; row < side / 4; ++row) {
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, blocks.data() + row * rowBytes,
                        rowBytes);
        }
        texture->UnlockRect(0);
    }
    if (texture &&
        SUCCEEDED(
            device->CreateRenderTarget(side, side, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) &&
        SUCCEEDED(
            device->CreateOffscreenPlainSurface(side, side, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
        struct Vertex {
            float x, y, z, rhw, u, v;
        };
        // Shifting the corners by half a pixel puts texel centres on pixel centres under Direct3D
        // 9 rasterisation, so point sampling reads exactly one texel per pixel.
        const float e = side - 0.5f;
        // Pretransformed corners as a triangle strip, with texture coordinates running 0 to 1.
        const Vertex quad[4] = {
            {-0.5f, -0.5f, 0, 1, 0, 0}, {e, -0.5f, 0, 1, 1, 0}, {-0.5f, e, 0, 1, 0, 1}, {e, e, 0, 1, 1, 1}};
        device->SetRenderTarget(0, target);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Without blending the decoded alpha is written as it is, not mixed with the clear colour.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        // The stage passes the texture's colour and alpha through unchanged.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        // Clearing to a distinct colour makes any pixel the quad misses differ from the decoded
        // one.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->EndScene();
        device->SetTexture(0, nullptr);
        // The render target is copied to a system-memory surface, which can be locked for reading.
        if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < side; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
                for (int x = 0; x < side; ++x)
                    out.insert(out.end(), {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]});
            }
            copy->UnlockRect();
        }
    }
    // Each surface and the texture is released whether or not drawing succeeded.
    if (copy) copy->Release();
    if (target) target->Release();
    if (texture) texture->Release();
    return out;
}

} // namespace

TEST(CompressionKit, TexturesOfTheBlocksAreDrawnAsTheKitDecodesThem)
{
    VeskTest::D3D9TestDevice test;
    ASSERT_EQ(D3D_OK, test.creationResult());
    IDirect3DSurface9* backBuffer = nullptr;
    // The device's own target is kept to restore at the end, since drawnByTheDevice leaves its
    // target set; this call adds a reference, released afterwards.
    ASSERT_EQ(D3D_OK, test.device()->GetRenderTarget(0, &backBuffer));
    const int side = 64;
    for (ATI_TC_FORMAT format : kColourFormats) {
        for (ATI_TC_DWORD quality : {ATI_TC_QUALITY_FAST, ATI_TC_QUALITY_HIGH}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " quality " << quality);
            const Bytes pixels = photoLike(side, side, format == ATI_TC_FORMAT_DXT1);
            const Bytes blocks = compress(pixels, side, side, format, quality);
            const Bytes decoded = decompress(blocks, side, side, format);
            const Bytes drawn = drawnByTheDevice(test.device(), blocks, side, format);
            // Drawing that failed leaves the drawn bytes empty, which this size check catches.
            ASSERT_EQ(decoded.size(), drawn.size());
            // Decoders may round the interpolated colours differently: one step at most.
            int largest = 0;
            for (size_t i = 0; i < drawn.size(); ++i) {
                const int d = std::abs(static_cast<int>(drawn[i]) - static_cast<int>(decoded[i]));
                largest = d > largest ? d : largest;
            }
            EXPECT_LE(largest, 1);
            // Error against the source may exceed the kit's own by at most 0.25, for colour and
            // for alpha alike.
            EXPECT_LE(rms(pixels, drawn), rms(pixels, decoded) + 0.25);
            EXPECT_LE(rms(pixels, drawn, true), rms(pixels, decoded, true) + 0.25);
        }
    }
    test.device()->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
}
