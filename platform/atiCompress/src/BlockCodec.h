#ifndef ATICOMPRESS_BLOCKCODEC_H
#define ATICOMPRESS_BLOCKCODEC_H

// The kit's own block encoders and decoders (S3TC colour blocks, the explicit 4-bit alpha blocks of DXT3 and the
// interpolated 8-bit channel blocks of DXT5 and DXN).
//
// A block of pixels is 64 bytes: 16 pixels of red, green, blue, alpha, row by row. `mask` has bit i set for each
// pixel i the surface has; pixels outside it hold a copy of a pixel inside (the encoders never see garbage).
//
// Encoders:
//   encodeColour     the fast colour fit: the colours' principal axis, its two extreme colours as end points,
//                    then least-squares refinement of the end points while it lowers the error; always four
//                    colours (colour 0 > colour 1). Blocks of one colour, and DXT1 blocks with transparent
//                    texels, are left to the codec's exact single-colour and three-colour fits (the caller asks
//                    usesColourFit first).
//   encodeAlphaDxt3  4-bit alphas rounded to nearest.
//   encodeChannel    an interpolated block of one byte of each pixel (the alpha of DXT5, red or green of DXN):
//                    the better of the seven-value and the five-value (with 0 and 255) code books over the
//                    channel's range, every value to its nearest code.
// Decoders write the 16 pixels of a block as 4 rows of 16 bytes, `pitch` bytes apart; values as every S3TC
// decoder of the codec computes them (integer division, truncated).

#include <cstddef>
#include <cstdint>

namespace atiCompress {

// True when encodeColour handles the block: more than one colour, and (for DXT1) no transparent texel.
bool usesColourFit(const unsigned char* rgba, bool dxt1);
void encodeColour(const unsigned char* rgba, unsigned char* block);
void encodeAlphaDxt3(const unsigned char* rgba, int mask, unsigned char* block);
// `channel`: 0 red, 1 green, 3 alpha.
void encodeChannel(const unsigned char* rgba, int channel, unsigned char* block);

void decodeDxt1(const unsigned char* block, unsigned char* out, std::size_t pitch);
void decodeDxt3(const unsigned char* block, unsigned char* out, std::size_t pitch);
void decodeDxt5(const unsigned char* block, unsigned char* out, std::size_t pitch);
// Red and green from two channel blocks; blue 0, alpha 255.
void decodeDxn(const unsigned char* block, unsigned char* out, std::size_t pitch);

} // namespace atiCompress

#endif
