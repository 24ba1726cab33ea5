#ifndef ATICOMPRESS_ATI_COMPRESS_H
#define ATICOMPRESS_ATI_COMPRESS_H

// The texture-compression kit: converts whole surfaces between uncompressed 32-bit pixels and the
// S3TC block formats (DXT1, DXT3, DXT5) or the two-channel DXN blocks, in either direction.
//
// A surface is described by an ATI_TC_Texture: its size field (sizeof(ATI_TC_Texture)), width and
// height in pixels, row pitch in bytes (0: derived from the width), format, the byte size of its data
// and the data. Uncompressed pixels are four bytes red, green, blue, alpha (red first in memory).
// Block surfaces hold ((width + 3) / 4) x ((height + 3) / 4) blocks, row after row of blocks; the
// blocks of the right and bottom edges cover the pixels the surface has there.
//
// Blocks (little-endian values): DXT1 8 bytes (two RGB 565 colours, 32 bits of 2-bit indices, texel 0
// in the lowest bits); DXT3 and DXT5 16 bytes (8 bytes of alpha, then a DXT1-style colour block); DXN
// 16 bytes (an 8-byte interpolated block of the red channel, then one of the green channel).
//
// x64: the data field is a pointer, so the descriptor takes 32 bytes in memory (28 where pointers have
// 32 bits); its size field always holds sizeof(ATI_TC_Texture).

#include <cstdint>

typedef std::uint32_t ATI_TC_DWORD;
typedef std::uintptr_t ATI_TC_DWORD_PTR;

enum ATI_TC_FORMAT {
    ATI_TC_FORMAT_RGBA_8888 = 0,
    ATI_TC_FORMAT_DXT1 = 4,
    ATI_TC_FORMAT_DXT3 = 5,
    ATI_TC_FORMAT_DXT5 = 6,
    ATI_TC_FORMAT_ATI2N = 7
};

enum ATI_TC_ERROR {
    ATI_TC_OK = 0,
    ATI_TC_ABORTED,
    ATI_TC_ERR_INVALID_SOURCE_TEXTURE,
    ATI_TC_ERR_INVALID_DEST_TEXTURE,
    ATI_TC_ERR_UNSUPPORTED_SOURCE_FORMAT,
    ATI_TC_ERR_UNSUPPORTED_DEST_FORMAT,
    ATI_TC_ERR_SIZE_MISMATCH,
    ATI_TC_ERR_UNABLE_TO_INIT_CODEC,
    ATI_TC_ERR_GENERIC
};

struct ATI_TC_Texture {
    ATI_TC_DWORD dwSize;
    ATI_TC_DWORD dwWidth;
    ATI_TC_DWORD dwHeight;
    ATI_TC_DWORD dwPitch;
    ATI_TC_FORMAT format;
    ATI_TC_DWORD dwDataSize;
    unsigned char* pData;
};

// Compression quality.
//   ATI_TC_QUALITY_FAST  (0, the default) each block's colours are fitted along their principal axis with
//                        least-squares end points: tens of megapixels per second and thread.
//   ATI_TC_QUALITY_HIGH  (1) every ordering of the colours along the axis is tried for the lowest error: a
//                        lower error at a small fraction of the speed.
// Blocks of one colour get the exact single-colour fit either way.
enum ATI_TC_QUALITY { ATI_TC_QUALITY_FAST = 0, ATI_TC_QUALITY_HIGH = 1 };

// Compression options: a 48-byte record whose size field holds 48. dwQuality is an ATI_TC_QUALITY (values
// above HIGH count as HIGH). dwThreads is the number of threads a compression runs on, the calling one among
// them (at most one per row of blocks, 16 at most): 0 lets the kit choose (it starts threads, up to one per
// processor, only while each would keep at least 50 ms of work and four times what a start costs: surfaces
// compressed in a few tens of milliseconds stay on the calling thread), 1 keeps it on the calling thread. The
// blocks are the same bytes whatever the number. Threads live only during the call. DXN blocks are the same in
// either quality. bDXT1UseAlpha set gives DXT1 blocks a transparent texel for every pixel whose alpha is below
// nAlphaThreshold; clear, DXT1 blocks are opaque. The reserved bytes are 0.
// Without options: fast quality, threads chosen by the kit, opaque DXT1 blocks.
struct ATI_TC_CompressOptions {
    ATI_TC_DWORD dwSize;
    ATI_TC_DWORD dwQuality;
    ATI_TC_DWORD dwThreads;
    ATI_TC_DWORD dwReserved[6];
    ATI_TC_DWORD bDXT1UseAlpha;
    unsigned char nAlphaThreshold;
    unsigned char reserved[7];
};

// Called once per row of blocks with the progress in percent, on the calling thread; answering true aborts the
// conversion.
typedef bool (*ATI_TC_Feedback_Proc)(float fProgress, ATI_TC_DWORD_PTR pUser1, ATI_TC_DWORD_PTR pUser2);

// Bytes the surface's data takes; 0 for an invalid descriptor (wrong size field, zero side, unknown
// format).
ATI_TC_DWORD ATI_TC_CalculateBufferSize(const ATI_TC_Texture* pTexture);

// Converts the source surface into the destination surface (same width and height; one side
// uncompressed, or both of one format). Each surface's data must hold its buffer size.
ATI_TC_ERROR ATI_TC_ConvertTexture(const ATI_TC_Texture* pSourceTexture, ATI_TC_Texture* pDestTexture,
                                   const ATI_TC_CompressOptions* pOptions, ATI_TC_Feedback_Proc pFeedbackProc,
                                   ATI_TC_DWORD_PTR pUser1, ATI_TC_DWORD_PTR pUser2);

#endif
