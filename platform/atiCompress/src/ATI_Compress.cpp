// The texture-compression kit: surfaces are walked row of blocks by row of blocks (compression on several
// threads for large surfaces); each 4x4 block of pixels is gathered (edge blocks masked to the pixels the
// surface has) and encoded by the kit's own fits (BlockCodec) or libsquish's (single colours, DXT1
// transparency, the high quality), or decoded and scattered back.
#include <atiCompress/ATI_Compress.h>

#include "BlockCodec.h"

#include <squish.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

static_assert(sizeof(ATI_TC_CompressOptions) == 48, "the options record takes 48 bytes");
static_assert(offsetof(ATI_TC_CompressOptions, dwQuality) == 4, "quality at byte 4");
static_assert(offsetof(ATI_TC_CompressOptions, dwThreads) == 8, "thread bound at byte 8");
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

const unsigned int kMostThreads = 16;
// A helper thread is started only when each thread would still have this much work (seconds), and four times
// what the last start cost: starts take tens of microseconds on Windows but tens of milliseconds under emulation
// or on a loaded machine, so that surfaces compressed in a few tens of milliseconds stay on the calling thread.
const double kLeastWorkPerThread = 0.05;
// Rows the calling thread times before it decides on a start.
const unsigned int kRowsTimed = 4;
// The cost of the last start measured in this process (seconds; none measured yet: 0).
std::atomic<double> gLastStartCost(0.0);

// Runs row(by) for every row of blocks, the calling thread among the threads. `threads` 0: helpers are started
// (up to one per processor) while the work left for each thread, timed on the quickest row done, stays above
// kLeastWorkPerThread and four times what the last start cost; n: n threads in all (at most one per row). Rows are
// independent, so the result does not depend on the threads. The feedback is called on the calling thread, once per
// finished row, in order; an answer of true stops the rows not yet started. False when aborted.
template <class Row>
bool forEachRow(const Walk& walk, unsigned int threads, Row row)
{
    typedef std::chrono::steady_clock Clock;
    const unsigned int down = (walk.pixels->dwHeight + 3) / 4;
    const bool adaptive = threads == 0;
    unsigned int most = adaptive ? std::thread::hardware_concurrency() : threads;
    if (most > kMostThreads) most = kMostThreads;
    if (most > down) most = down;
    std::atomic<unsigned int> next(0), finished(0);
    std::atomic<bool> stop(false);
    unsigned int reported = 0;
    auto report = [&](unsigned int upTo) {
        for (; reported < upTo && !stop.load(); ++reported) {
            const float progress = 100.0f * static_cast<float>(reported + 1) / static_cast<float>(down);
            if (walk.feedback(progress, walk.user1, walk.user2)) stop = true;
        }
    };
    auto work = [&](unsigned int by) {
        row(by);
        return finished.fetch_add(1) + 1;
    };
    auto helper = [&] {
        for (;;) {
            if (stop.load()) return;
            const unsigned int by = next.fetch_add(1);
            if (by >= down) return;
            work(by);
        }
    };
    std::vector<std::thread> helpers;
    bool startsFail = false;
    try {
        helpers.reserve(most);
    } catch (const std::exception&) {
        startsFail = true; // no room for helpers: the calling thread does every row
    }
    auto start = [&] {
        try {
            helpers.emplace_back(helper);
        } catch (const std::exception&) {
            startsFail = true; // fewer threads: the others do the rest
        }
    };
    if (!adaptive) {
        while (helpers.size() + 1 < most && !startsFail) start();
    }
    double startCost = gLastStartCost.load();
    // The quickest row the calling thread did: a row during which it was preempted does not count.
    double rowTime = 1e30;
    unsigned int rowsTimed = 0;
    for (;;) {
        if (stop.load()) break;
        const unsigned int by = next.fetch_add(1);
        if (by >= down) break;
        const Clock::time_point begun = Clock::now();
        const unsigned int done = work(by);
        if (walk.feedback) report(done);
        if (adaptive && helpers.size() + 1 < most && !startsFail) {
            const Clock::time_point rowEnd = Clock::now();
            const double took = std::chrono::duration<double>(rowEnd - begun).count();
            rowTime = took < rowTime ? took : rowTime;
            if (++rowsTimed < kRowsTimed) continue;
            const unsigned int claimed = next.load();
            const double rowsLeft = claimed < down ? static_cast<double>(down - claimed) : 0.0;
            const double perThread = rowsLeft * rowTime / static_cast<double>(helpers.size() + 2);
            if (perThread > kLeastWorkPerThread && perThread > 4.0 * startCost) {
                start();
                startCost = std::chrono::duration<double>(Clock::now() - rowEnd).count();
                gLastStartCost = startCost;
            }
        }
    }
    for (std::thread& t : helpers) t.join();
    if (walk.feedback) report(finished.load());
    return !stop.load();
}

// The 4 x 4 pixels of block (bx, by), columns x rows of them inside the surface; the others repeat the first
// pixel. Returns the mask of the pixels inside.
int gather(const ATI_TC_Texture* pixels, unsigned int bx, unsigned int by, unsigned char rgba[64])
{
    const unsigned long long pitch = pixelPitch(pixels);
    const unsigned char* first = pixels->pData + 4ull * by * pitch + 16ull * bx;
    const unsigned int columns = pixels->dwWidth - 4 * bx < 4 ? pixels->dwWidth - 4 * bx : 4;
    const unsigned int rows = pixels->dwHeight - 4 * by < 4 ? pixels->dwHeight - 4 * by : 4;
    if (columns == 4 && rows == 4) {
        for (int y = 0; y < 4; ++y) std::memcpy(rgba + 16 * y, first + y * pitch, 16);
        return 0xFFFF;
    }
    int mask = 0;
    for (unsigned int y = 0; y < 4; ++y) {
        for (unsigned int x = 0; x < 4; ++x) {
            const bool inside = x < columns && y < rows;
            std::memcpy(rgba + 4 * (4 * y + x), inside ? first + y * pitch + 4 * x : first, 4);
            if (inside) mask |= 1 << (4 * y + x);
        }
    }
    return mask;
}

struct Encoding {
    ATI_TC_FORMAT format;
    bool high;
    bool oneBitAlpha;
    unsigned char threshold;
};

// One block of pixels (alphas already reduced to 255 and 0 for DXT1) through the codec's fits.
void codecBlock(const unsigned char* rgba, int mask, unsigned char* block, int flags)
{
    squish::CompressMasked(rgba, mask, block, flags);
}

void encodeBlock(const Encoding& encoding, unsigned char* rgba, int mask, unsigned char* block)
{
    const ATI_TC_FORMAT format = encoding.format;
    if (format == ATI_TC_FORMAT_ATI2N) {
        atiCompress::encodeChannel(rgba, 0, block);
        atiCompress::encodeChannel(rgba, 1, block + 8);
        return;
    }
    const bool dxt1 = format == ATI_TC_FORMAT_DXT1;
    if (dxt1) {
        // The codec makes a texel transparent below alpha 128: the threshold decides here.
        for (int i = 0; i < 16; ++i) {
            unsigned char& alpha = rgba[4 * i + 3];
            alpha = (!encoding.oneBitAlpha || alpha >= encoding.threshold) ? 255 : 0;
        }
    }
    if (encoding.high) {
        codecBlock(rgba, mask, block, codecFlags(format) | squish::kColourClusterFit);
        return;
    }
    unsigned char* colour = dxt1 ? block : block + 8;
    if (atiCompress::usesColourFit(rgba, dxt1)) {
        atiCompress::encodeColour(rgba, colour);
    } else if (dxt1) {
        codecBlock(rgba, mask, block, squish::kDxt1 | squish::kColourRangeFit);
    } else {
        // The codec's single-colour fit of a four-colour block (its alpha half is replaced below).
        unsigned char whole[16];
        codecBlock(rgba, mask, whole, squish::kDxt3 | squish::kColourRangeFit);
        std::memcpy(colour, whole + 8, 8);
    }
    if (format == ATI_TC_FORMAT_DXT3) atiCompress::encodeAlphaDxt3(rgba, mask, block);
    if (format == ATI_TC_FORMAT_DXT5) atiCompress::encodeChannel(rgba, 3, block);
}

ATI_TC_ERROR compress(const ATI_TC_CompressOptions* options, const Walk& walk)
{
    Encoding encoding;
    encoding.format = walk.blocks->format;
    encoding.high = options && options->dwQuality >= ATI_TC_QUALITY_HIGH;
    encoding.oneBitAlpha = encoding.format == ATI_TC_FORMAT_DXT1 && options && options->bDXT1UseAlpha;
    encoding.threshold = options ? options->nAlphaThreshold : 0;
    const unsigned int across = (walk.pixels->dwWidth + 3) / 4;
    const unsigned long long rowBytes = static_cast<unsigned long long>(across) * blockBytes(encoding.format);
    const bool done = forEachRow(walk, options ? options->dwThreads : 0, [&](unsigned int by) {
        unsigned char* block = walk.blocks->pData + by * rowBytes;
        for (unsigned int bx = 0; bx < across; ++bx, block += blockBytes(encoding.format)) {
            unsigned char rgba[64];
            const int mask = gather(walk.pixels, bx, by, rgba);
            encodeBlock(encoding, rgba, mask, block);
        }
    });
    return done ? ATI_TC_OK : ATI_TC_ABORTED;
}

ATI_TC_ERROR decompress(const Walk& walk)
{
    const ATI_TC_FORMAT format = walk.blocks->format;
    void (*decode)(const unsigned char*, unsigned char*, std::size_t) = format == ATI_TC_FORMAT_DXT1
        ? &atiCompress::decodeDxt1
        : format == ATI_TC_FORMAT_DXT3 ? &atiCompress::decodeDxt3
        : format == ATI_TC_FORMAT_DXT5 ? &atiCompress::decodeDxt5
                                       : &atiCompress::decodeDxn;
    const int bytes = blockBytes(format);
    const unsigned int width = walk.pixels->dwWidth;
    const unsigned int height = walk.pixels->dwHeight;
    const unsigned long long pitch = pixelPitch(walk.pixels);
    const unsigned int across = (width + 3) / 4;
    const unsigned long long rowBytes = static_cast<unsigned long long>(across) * bytes;
    const bool done = forEachRow(walk, 1, [&](unsigned int by) {
        const unsigned char* block = walk.blocks->pData + by * rowBytes;
        unsigned char* first = walk.pixels->pData + 4ull * by * pitch;
        const unsigned int rows = height - 4 * by < 4 ? height - 4 * by : 4;
        for (unsigned int bx = 0; bx < across; ++bx, block += bytes, first += 16) {
            const unsigned int columns = width - 4 * bx < 4 ? width - 4 * bx : 4;
            if (columns == 4 && rows == 4) {
                decode(block, first, pitch);
                continue;
            }
            // An edge block: only the pixels the surface has.
            unsigned char rgba[64];
            decode(block, rgba, 16);
            for (unsigned int y = 0; y < rows; ++y) std::memcpy(first + y * pitch, rgba + 16 * y, 4 * columns);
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
