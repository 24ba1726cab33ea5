#ifndef KAOPT_OPTNATIVEDATA_KAXENONCOMPRESSGEOMETRY_H
#define KAOPT_OPTNATIVEDATA_KAXENONCOMPRESSGEOMETRY_H

// kaXenonCompressGeometry: the optimizer's geometry compression for the Xenon (Xbox 360). For one
// geometry it replaces, in the geometry's vertex array, the float data of normals, tangents,
// binormals, blend weights and texture coordinates by the console's packed vertex formats, in place:
// the block keeps its component type and index, its element list becomes a kaUnsignedCharList (host
// byte order), its compression type the declaration type code of the packed form and its component
// size the bytes per vertex:
//
//   normal, tangent, binormal (first block)  three signed 10-bit fields x, y, z in bits 0-9, 10-19,
//                                            20-29 of a word (unit vector x 511, truncated); 0x2A2187, 4
//   weights, state 8BIT (first block)        four unsigned bytes, weight j in bits 8j..8j+7
//                                            (x 255, truncated); 0x1A2086, 4
//   weights, state 16BIT                     four unsigned 16-bit values (x 65535, truncated);
//                                            0x1A205A, 8
//   texture coordinates (every set 0, 1, ... up to the first missing index)
//                                            two half floats (the console's form); 0x2C235F, 4
//
// compress(geometry, settings) reads the target (an error is reported when it is not the Xenon; the
// data is packed all the same) and runs the per-component packings whose state is not NONE, in the
// order normals, weights, texture coordinates, tangents, binormals, through the object (a derived
// class's forms run). A block packed once no longer has a float list, so a second run leaves it.
//
// Weights per vertex are the component size times the floats of one list element (1 for a float
// list, 2, 3 or 4 for vector lists); at most 4 are packed per vertex: a block with more, or with
// component size 0, is refused (reported, left unpacked). Weights are clamped to 0..1 before packing;
// a weight above 1 is reported as "Non-normalized weight found".

#include <kaOpt/optNativeData/QuendleApi.h>

#include <brannic/kaCompressGeometryHelper.h>

namespace Vesk {

namespace Gfx {
class kaDxCommonVertexArray2;
}

class QUENDLE_API kaXenonCompressGeometry : public kaCompressGeometryHelper {
    KA_DECLARE_CLASS(kaXenonCompressGeometry, kaCompressGeometryHelper)

public:
    bool compress(kaGeometryAttr2* geometry, kaCompressGeometryAttr2* settings) override;
    void init() override;
    void done() override;
    virtual bool compressNormals(Gfx::kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings);
    virtual bool compressWeights(Gfx::kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings);
    virtual bool compressTexcoords(Gfx::kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings);
    virtual bool compressTangents(Gfx::kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings);
    virtual bool compressBinormals(Gfx::kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings);
};

} // namespace Vesk

#endif
