#ifndef VESK_TESTS_KAFREEIMAGEFUZZSEEDS_H
#define VESK_TESTS_KAFREEIMAGEFUZZSEEDS_H

// Seeds of the image-file fuzzer for the files that load through FreeImage, written by FreeImage's own
// writers from small bitmaps of random pixels:
//   BMP: 1, 4 and 8 bits with palettes (4-bit grey too, 8-bit also run-length coded), 16 bits 5-5-5 and
//        5-6-5 (channel masks), 24 and 32 bits; and, by hand, 32- and 16-bit files whose larger info headers
//        declare their own channel masks (FreeImage's writer makes none of those);
//   JPEG: grey and colour, baseline, optimised and progressive, with several chroma subsamplings;
//   TIFF: 8-bit grey, 4- and 8-bit palettes, RGB, RGBA and CMYK, uncompressed and with every compression
//        the library reads (LZW, Deflate in both tags, PackBits, JPEG), and a 1-bit fax file.
// Also the part of a file where its header lies, for mutations aimed at it.

#include <cstddef>
#include <vector>

namespace Vesk {
namespace ImageFuzz {

typedef std::vector<unsigned char> Bytes;

struct FreeImageSeeds {
    std::vector<Bytes> bmp, jpeg, tiff;
};

// FreeImage must be initialised (the graphics library's registration does that).
FreeImageSeeds makeFreeImageSeeds(unsigned long long seed);

enum class HeaderKind { Bmp, Jpeg, Tiff };

// Where the file's header lies: BMP its headers and palette, JPEG the markers before the first scan,
// TIFF its first directory. An empty range when it cannot be found.
void headerRange(const Bytes& file, HeaderKind kind, size_t& from, size_t& to);

} // namespace ImageFuzz
} // namespace Vesk

#endif
