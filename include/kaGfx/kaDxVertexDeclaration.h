#ifndef KAGFX_KADXVERTEXDECLARATION_H
#define KAGFX_KADXVERTEXDECLARATION_H

// Direct3D 9 vertex declarations of the second-generation streams.
//
// buildStreamVertexElements writes one D3DVERTEXELEMENT9 per component that a stream's interleaved
// vertex holds, in the order of the stream's vertex-data list (abstract blocks are skipped), each with
// its Direct3D type, usage, usage index and byte offset:
//
//   POSITION / NORMAL / BINORMAL / TANGENT   FLOAT3 (or the block's compression type); usage index
//                                            = stream index + those already seen in the stream
//   COLOR                                    D3DCOLOR; usage index = colours already seen
//   TEXCOORD, CUSTOM, RADIAN                 FLOAT1..FLOAT4 by exact list class (kaFloatList ...
//                                            kaVec4fList); kaUnsignedCharList: the compression type,
//                                            else UNUSED; one shared usage-index counter
//   WEIGHT, INDEX                            only under vertex-shader blending: FLOATn (n = the
//                                            stream's weight count, or the compression type), UBYTE4
//   SIZE                                     PSIZE, FLOAT1 (kaFloatList) or FLOAT2 (kaVec2fList)
//
// Other components (and list classes outside the table) add no element and no offset.
//
// kaDxVertexElementList: a typed data list of D3DVERTEXELEMENT9 (each stream keeps one, filled the first
// time the visual context needs it). kaIntVertexDeclarationHashTable: the visual context's cache of
// IDirect3DVertexDeclaration9 by layout key (it holds one reference to each declaration).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaIntTHashTable.h>
#include <kaGfx/kaTDataList.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class kaVertexStream;

class DRAVIK_API kaDxVertexElementList : public kaTDataNoOperatorList<D3DVERTEXELEMENT9> {
    KA_DECLARE_CLASS(kaDxVertexElementList, Vesk::kaDataList)
};

class DRAVIK_API kaIntVertexDeclarationHashTable : public kaIntTHashTable<IDirect3DVertexDeclaration9*> {
    KA_DECLARE_CLASS(kaIntVertexDeclarationHashTable, Vesk::kaIntHashTable)
};

// Bytes of one Direct3D declaration type; 0 (with a warning) for an unknown one, UNUSED included.
DRAVIK_API int getDeclTypeSize(int declType);

// Writes the elements of a stream, tagged with streamIndex, to elements (the caller gives room for all
// of them) and returns how many it wrote.
DRAVIK_API int buildStreamVertexElements(const kaVertexStream* stream, int streamIndex, D3DVERTEXELEMENT9* elements);

} // namespace Gfx
} // namespace Vesk

#endif
