// The texture-compression kit over libsquish: surfaces are walked block by block; each 4x4 block of
// pixels is gathered (edge blocks masked to the pixels the surface has) and handed to the codec, or
// decoded and scattered back.
#include <atiCompress/ATI_Compress.h>

#include <squish.h>

#include <cstddef>
#include <cstring>

static_assert(sizeof(ATI_TC_CompressOptions) == 48, "the options record takes 48 bytes");
static_assert(offsetof(ATI_TC_CompressOptions, bDXT1UseAlpha) == 36, "DXT1 alpha flag at byte 36");
static_assert(offsetof(ATI_TC_CompressOptions, nAlphaThreshold) == 40, "alpha threshold at byte 40");

namespace {

bool isBlockFormat(ATI_TC_FORMAT format)
{
    return format == ATI_TC_FORMAT_DXT1 || format == ATI_TC_FORMAT_DXT3 || format == ATI_TC_FORMAT_DXT5 ||
        format == ATI_TC_FORMAT_ATI2N;
}

int blockBytes(ATI_TC_FORMAT format)
{
    return format == ATI_TC_FORMAT_DXT1 ? 8 : 16;
}

int codecFlags(ATI_TC_FORMAT format)
{
    switch (format) {
    case ATI_TC_FORMAT_DXT1:
        return squish::kDxt1;
    case ATI_TC_FORMAT_DXT3:
        return squish::kDxt3;
    case ATI_TC_FORMAT_DXT5:
        return squish::kDxt5;
    default:
        return squish::kBc5;
    }
}

bool validDescriptor(const ATI_TC_Texture* texture)
{
    if (!texture || texture->dwSize != sizeof(ATI_TC_Texture)) return false;
    if (texture->dwWidth == 0 || texture->dwHeight == 0) return false;
    return texture->format == ATI_TC_FORMAT_RGBA_8888 || isBlockFormat(texture->format);
}

// Row pitch of an uncompressed surface.
unsigned long long pixelPitch(const ATI_TC_Texture* texture)
{
    return texture->dwPitch ? texture->dwPitch : 4ull * texture->dwWidth;
}

unsigned long long bufferSize(const ATI_TC_Texture* texture)
{
    if (isBlockFormat(texture->format)) {
        const unsigned long long across = (texture->dwWidth + 3ull) / 4;
        const unsigned long long down = (texture->dwHeight + 3ull) / 4;
        return across * down * static_cast<unsigned long long>(blockBytes(texture->format));
    }
    // The last row needs only its pixels, not a whole pitch.
    return pixelPitch(texture) * (texture->dwHeight - 1ull) + 4ull * texture->dwWidth;
}

// A usable surface: valid, with data that holds its buffer size and a pitch that holds a row.
bool usable(const ATI_TC_Texture* texture)
{
    if (!validDescriptor(texture) || !texture->pData) return false;
    if (texture->format == ATI_TC_FORMAT_RGBA_8888 && pixelPitch(texture) < 4ull * texture->dwWidth) return false;
    return texture->dwDataSize >= bufferSize(texture);
}

struct Walk {
    const ATI_TC_Texture* pixels;
    const ATI_TC_Texture* blocks;
    ATI_TC_Feedback_Proc feedback;
    ATI_TC_DWORD_PTR user1;
    ATI_TC_DWORD_PTR user2;
};

// Calls visit(pixelRow0, blockAddress, columns, rows) for every block; false when aborted.
template <class Visit>
bool forEachBlock(const Walk& walk, Visit visit)
{
    const unsigned int width = walk.pixels->dwWidth;
    const unsigned int height = walk.pixels->dwHeight;
    const unsigned long long pitch = pixelPitch(walk.pixels);
    const unsigned int across = (width + 3) / 4;
    const unsigned int down = (height + 3) / 4;
    const int bytes = blockBytes(walk.blocks->format);
    unsigned char* block = walk.blocks->pData;
    for (unsigned int by = 0; by < down; ++by) {
        for (unsigned int bx = 0; bx < across; ++bx) {
            unsigned char* first = walk.pixels->pData + 4ull * by * pitch + 16ull * bx;
            const int columns = width - 4 * bx < 4 ? static_cast<int>(width - 4 * bx) : 4;
            const int rows = height - 4 * by < 4 ? static_cast<int>(height - 4 * by) : 4;
            visit(first, pitch, block, columns, rows);
            block += bytes;
        }
        if (walk.feedback &&
            walk.feedback(100.0f * static_cast<float>(by + 1) / static_cast<float>(down), walk.user1, walk.user2)) {
            return false;
        }
    }
    return true;
}

ATI_TC_ERROR compress(const ATI_TC_CompressOptions* options, const Walk& walk)
{
    const ATI_TC_FORMAT format = walk.blocks->format;
    const int flags = codecFlags(format);
    const bool dxt1 = format == ATI_TC_FORMAT_DXT1;
    const bool oneBitAlpha = dxt1 && options && options->bDXT1UseAlpha;
    const unsigned char threshold = options ? options->nAlphaThreshold : 0;
    const bool done = forEachBlock(
        walk, [&](unsigned char* first, unsigned long long pitch, unsigned char* block, int columns, int rows) {
            unsigned char rgba[64] = {};
            int mask = 0;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    unsigned char* texel = rgba + 4 * (4 * y + x);
                    std::memcpy(texel, first + y * pitch + 4 * x, 4);
                    if (dxt1) {
                        // The codec makes a texel transparent below alpha 128: the threshold decides here.
                        texel[3] = (!oneBitAlpha || texel[3] >= threshold) ? 255 : 0;
                    }
                    mask |= 1 << (4 * y + x);
                }
            }
            squish::CompressMasked(rgba, mask, block, flags);
        });
    return done ? ATI_TC_OK : ATI_TC_ABORTED;
}

// One interpolated 8-bit channel block (two endpoints, 16 3-bit indices) into every fourth byte of out.
void decodeChannel(const unsigned char* block, unsigned char* out)
{
    const int a = block[0], b = block[1];
    int values[8] = {a, b};
    if (a > b) {
        for (int i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a + i * b) / 7;
    } else {
        for (int i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a + i * b) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    unsigned long long bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<unsigned long long>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[4 * i] = static_cast<unsigned char>(values[(bits >> (3 * i)) & 7]);
}

ATI_TC_ERROR decompress(const Walk& walk)
{
    const int flags = codecFlags(walk.blocks->format);
    const bool twoChannel = walk.blocks->format == ATI_TC_FORMAT_ATI2N;
    const bool done = forEachBlock(
        walk, [&](unsigned char* first, unsigned long long pitch, unsigned char* block, int columns, int rows) {
            unsigned char rgba[64];
            if (twoChannel) {
                decodeChannel(block, rgba);
                decodeChannel(block + 8, rgba + 1);
            } else {
                squish::Decompress(rgba, block, flags);
            }
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    unsigned char* texel = rgba + 4 * (4 * y + x);
                    // Two-channel blocks give red and green; blue 0 and alpha opaque.
                    if (twoChannel) texel[2] = 0, texel[3] = 255;
                    std::memcpy(first + y * pitch + 4 * x, texel, 4);
                }
            }
        });
    return done ? ATI_TC_OK : ATI_TC_ABORTED;
}

} // namespace

ATI_TC_DWORD ATI_TC_CalculateBufferSize(const ATI_TC_Texture* pTexture)
{
    if (!validDescriptor(pTexture)) return 0;
    const unsigned long long size = bufferSize(pTexture);
    return size > 0xFFFFFFFFull ? 0 : static_cast<ATI_TC_DWORD>(size);
}

ATI_TC_ERROR ATI_TC_ConvertTexture(const ATI_TC_Texture* pSourceTexture, ATI_TC_Texture* pDestTexture,
                                   const ATI_TC_CompressOptions* pOptions, ATI_TC_Feedback_Proc pFeedbackProc,
                                   ATI_TC_DWORD_PTR pUser1, ATI_TC_DWORD_PTR pUser2)
{
    if (!usable(pSourceTexture)) return ATI_TC_ERR_INVALID_SOURCE_TEXTURE;
    if (!usable(pDestTexture)) return ATI_TC_ERR_INVALID_DEST_TEXTURE;
    if (pSourceTexture->dwWidth != pDestTexture->dwWidth || pSourceTexture->dwHeight != pDestTexture->dwHeight) {
        return ATI_TC_ERR_SIZE_MISMATCH;
    }
    if (pOptions && pOptions->dwSize != sizeof(ATI_TC_CompressOptions)) return ATI_TC_ERR_GENERIC;
    const ATI_TC_FORMAT from = pSourceTexture->format;
    const ATI_TC_FORMAT to = pDestTexture->format;
    if (from == to) {
        if (from == ATI_TC_FORMAT_RGBA_8888) {
            const unsigned long long fromPitch = pixelPitch(pSourceTexture);
            const unsigned long long toPitch = pixelPitch(pDestTexture);
            for (unsigned int y = 0; y < pSourceTexture->dwHeight; ++y) {
                std::memmove(pDestTexture->pData + y * toPitch, pSourceTexture->pData + y * fromPitch,
                             4ull * pSourceTexture->dwWidth);
            }
        } else {
            std::memmove(pDestTexture->pData, pSourceTexture->pData, bufferSize(pSourceTexture));
        }
        return ATI_TC_OK;
    }
    if (from == ATI_TC_FORMAT_RGBA_8888) {
        const Walk walk = {pSourceTexture, pDestTexture, pFeedbackProc, pUser1, pUser2};
        return compress(pOptions, walk);
    }
    if (to == ATI_TC_FORMAT_RGBA_8888) {
        const Walk walk = {pDestTexture, pSourceTexture, pFeedbackProc, pUser1, pUser2};
        return decompress(walk);
    }
    // Block to block of another format is no conversion of the kit.
    return ATI_TC_ERR_UNSUPPORTED_DEST_FORMAT;
}
