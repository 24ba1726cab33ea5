#ifndef KAOPT_OPTNATIVEDATA_KAXENONNATIVEGEOMETRYCONVERTER_H
#define KAOPT_OPTNATIVEDATA_KAXENONNATIVEGEOMETRYCONVERTER_H

// kaXenonNativeGeometryConverter: the optimizer's native-geometry converter for the Xenon (Xbox 360).
// process(geometry) lays the components of the geometry's Direct3D vertex array out interleaved as the
// console's vertex fetch reads them (kaXenonVertexLayout), builds the matching vertex declaration, and
// attaches one more vertex-data block of component type STREAM_XENON (index 0, component size = the
// stride) whose kaUnsignedCharList holds, all big-endian:
//
//   bytes 0-15   the header words 1, vertex count N, stride S, declaration bytes D (12 per element)
//   D bytes      the declaration's elements, the end element left out: stream and offset 16-bit,
//                type 32-bit, method, usage, usage index and a zero padding byte
//   N x S bytes  the vertices, each component byte-swapped by the swap unit of its declaration type
//
// Components the Xenon compression packed before are carried over as packed and declared with their
// packed type. The stream number of the declaration is the geometry's unit id. Afterwards the vertex
// array is reset, and when the parameters ask for it (_removeOriginalVertexData, set by
// configure(parameters)) the framework removes the blocks the geometry had before.
//
// process refuses (answers false, reports, and leaves the geometry as it was) a geometry without a
// Direct3D vertex array or stream, without a position block, whose components disagree on the vertex
// count or hold more than 4 blend weights a vertex, whose packed data has a compression type or a
// weight format the layout does not know, whose vertex would exceed 255 bytes, or whose declaration
// would need more than 255 elements.

#include <kaOpt/optNativeData/QuendleApi.h>

#include <brannic/kaNativeGeometryConverter.h>

namespace Vesk {

class QUENDLE_API kaXenonNativeGeometryConverter : public kaNativeGeometryConverter {
    KA_DECLARE_CLASS(kaXenonNativeGeometryConverter, kaNativeGeometryConverter)
    KA_DECLARE_FIELD(kaBoolMetaField, removeOriginalVertexData)

public:
    kaXenonNativeGeometryConverter();
    kaXenonNativeGeometryConverter(const kaXenonNativeGeometryConverter& other);

    using kaNativeGeometryConverter::configure;
    void configure(kaNativeGeometryConverterParameters* parameters) override;
    void init(kaAttrSet* attrSet) override;
    bool process(kaGeometryAttr2* geometry) override;
    void done() override;

    void setRemoveOriginalVertexData(bool remove) { _removeOriginalVertexData = remove; }
    bool getRemoveOriginalVertexData() const { return _removeOriginalVertexData; }

protected:
    bool _removeOriginalVertexData;
};

} // namespace Vesk

#endif
