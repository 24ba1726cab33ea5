#ifndef KAOPT_OPTNATIVEDATA_KAXENONVERTEXLAYOUT_H
#define KAOPT_OPTNATIVEDATA_KAXENONVERTEXLAYOUT_H

// kaXenonVertexLayout: the Xbox 360 vertex layout of a Direct3D vertex stream's vertex-data list, in
// the steps the Xenon converter runs them: vertex count, layout, interleaving, declaration. Every step
// walks the list in order and skips blocks flagged abstract.
//
//   computeVertexCount(list)   the smallest element count / component size over the blocks of
//                              non-zero component size (0 when there is none)
//   computeVertexLayout(stream)  the stride: per block its list's element size x component size
//                              (blend indices 4 bytes); stores on the stream the blend weight count
//                              (by the weight list's class: float list its component size, 2-, 3-,
//                              4-float vectors 2, 3, 4, packed bytes 4), the blend index count and
//                              the component flags. A stride above 255 bytes is reported and answers 0.
//   interleaveVertexData(stream, buffer, count, stride)  writes the vertices in host byte order and
//                              sets each block's user id to its byte offset in the vertex (-1 when
//                              not placed). Colours: 4-byte vectors packed as A R G B words (red in
//                              bits 16-23), 32-bit words with bytes 0 and 2 exchanged. Blend indices:
//                              one word of up to four bytes.
//   buildVertexElements(array, unitID, elements)  the declaration of the array's stream into a table
//                              of kMaxElements entries, end element not written; answers the number
//                              written. Weights and indices are declared only under vertex-shader
//                              blending; a weight count outside 1..4 is reported and not declared.
//                              Usage indices of positions, normals, binormals and tangents add the
//                              unit id; texture coordinates (custom data and angles among them) count
//                              on from 0. At most kMaxElements - 1 elements are written (reported).
//   getDeclTypeSize(type)      the bytes of a declaration type; 0 (warning "Unknown decl type") for a
//                              code the console does not know
//
// validate(list) is the converter's check before it changes anything: it reports and answers false
// for what the steps above could not lay out consistently (see kaXenonNativeGeometryConverter).

#include <kaOpt/optNativeData/QuendleApi.h>

#include <xbox360/XGHelpers.h>

namespace Vesk {
namespace Gfx {
class kaDxCommonVertexArray2;
class kaDxCommonVertexStream;
class kaVertexData;
class kaVertexDataList;
} // namespace Gfx

struct QUENDLE_API kaXenonVertexLayout {
    enum { kMaxElements = 256, kMaxStride = 255 };

    static unsigned int computeVertexCount(const Gfx::kaVertexDataList* list);
    static unsigned char computeVertexLayout(Gfx::kaDxCommonVertexStream* stream);
    static void interleaveVertexData(Gfx::kaDxCommonVertexStream* stream, unsigned char* buffer, unsigned int count,
                                     unsigned int stride);
    static int buildVertexElements(Gfx::kaDxCommonVertexArray2* array, short unitID, XGVERTEXELEMENT* elements);
    static unsigned int getDeclTypeSize(unsigned int type);

    static bool validate(const Gfx::kaVertexDataList* list);
    // Bytes a block takes in the vertex by its list (element size x component size; blend indices 4).
    static unsigned int getComponentBytes(const Gfx::kaVertexData* block);
};

} // namespace Vesk

#endif
