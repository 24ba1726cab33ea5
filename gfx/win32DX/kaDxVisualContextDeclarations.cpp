// kaDxVisualContext: vertex declarations. The declaration of the bound arrays is keyed by a 32-bit
// hash of their layout and kept in one cache per array generation (64 buckets, the key is its own
// hash), so that a declaration is created once per layout and then only looked up. Keys are trusted:
// two layouts with one key share the declaration created first. A failed creation leaves a null
// entry that the next lookup tries again.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/kaDxVertexArray2.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <kaGfx/kaDxCommonVertexArray2.h>

#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Both builders write this terminator after the last element they keep.
const D3DVERTEXELEMENT9 kEndElement = D3DDECL_END();

D3DVERTEXELEMENT9 element(int stream, int offset, int type, int usage, int usageIndex)
{
    D3DVERTEXELEMENT9 e;
    e.Stream = static_cast<WORD>(stream);
    e.Offset = static_cast<WORD>(offset);
    e.Type = static_cast<BYTE>(type);
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = static_cast<BYTE>(usage);
    e.UsageIndex = static_cast<BYTE>(usageIndex);
    return e;
}

} // namespace

// Walks every stream slot and skips empty ones. One counter per usage gives consecutive usage
// indices across streams: with two texture sets on stream 0, stream 1's first set is TEXCOORD2.
void kaDxVisualContext::buildVertexElementList_Dx_va1(D3DVERTEXELEMENT9* elements)
{
    int count = 0;
    // Usage indices run across the streams.
    int positions = 0, weights = 0, indices = 0, normals = 0, sizes = 0, colors = 0, texCoords = 0, binormals = 0,
        tangents = 0;
    for (int s = 0; s < MAX_NUM_VERTEX_STREAMS; ++s) {
        kaDxVertexArray1_1* va = _vertexArray[s];
        if (!va) continue;
        const kaVertexFormat& f = va->getVertexFormat();
        // Elements past the buffer are dropped: the last place holds the end element.
        auto add = [&](int offset, int type, int usage, int usageIndex) {
            if (count < MAX_VERTEX_ELEMENTS - 1) elements[count++] = element(s, offset, type, usage, usageIndex);
        };
        if (f.hasPositions()) add(va->getPositionOffset_Dx(), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, positions++);
        const int weightCount = va->getInternalWeightCount_Dx();
        // With more than 4 weights, only the error is reported, and neither blend weights nor
        // blend indices are emitted.
        if (va->getVertexShaderBlendingState_Dx() && weightCount > 4) {
            kaReportError("Vertex shader blending supports a maximum of 4 weights per vertex.");
        } else if (va->getVertexShaderBlendingState_Dx() && weightCount >= 1) {
            // The weight type relies on FLOAT1..FLOAT4 being consecutive: 3 weights give
            // D3DDECLTYPE_FLOAT1 + 2, which is FLOAT3.
            add(va->getBlendWeightOffset_Dx(), D3DDECLTYPE_FLOAT1 + weightCount - 1, D3DDECLUSAGE_BLENDWEIGHT,
                weights++);
            if (f.getBlendIndexCount() > 0) {
                // A count mismatch is reported, but the index element is still added.
                if (f.getBlendIndexCount() != f.getBlendWeightCount()) {
                    kaReportError("Blend index count and blend weight count must be the same.");
                }
                add(va->getBlendIndexOffset_Dx(), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, indices++);
            }
        }
        if (f.hasNormals()) add(va->getNormalOffset_Dx(), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, normals++);
        // A coordinate count of 1 or 2 selects FLOAT1 or FLOAT2; any other count emits no
        // point-size element.
        if (f.getPointSpriteCoordCount() == 1) {
            add(va->getPointSizeOffset_Dx(), D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, sizes++);
        } else if (f.getPointSpriteCoordCount() == 2) {
            add(va->getPointSizeOffset_Dx(), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_PSIZE, sizes++);
        }
        if (f.hasVertexColors()) add(va->getColorOffset_Dx(), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, colors++);
        const int numCoords = f.getTextureCoordCount();
        KA_CHECK(numCoords <= 8);
        for (int set = 0; set < numCoords; ++set) {
            // Each set is two floats, 8 bytes, after the previous one, so set 2 sits at the base
            // offset + 16.
            add(va->getTexCoordOffset_Dx() + 8 * set, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, texCoords++);
        }
        // Binormals and tangents are emitted only while the array's bump-map state is on.
        if (f.hasBinormals() && va->getVertexShaderBumpmapState_Dx()) {
            add(va->getBinormalOffset_Dx(), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, binormals++);
        }
        if (f.hasTangents() && va->getVertexShaderBumpmapState_Dx()) {
            add(va->getTangentOffset_Dx(), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, tangents++);
        }
    }
    elements[count] = kEndElement;
}

// Stops at the first empty slot and skips arrays that are not kaDxCommonVertexArray2.
void kaDxVisualContext::buildVertexElementList2_Dx(D3DVERTEXELEMENT9* elements)
{
    int total = 0;
    for (int s = 0; s < MAX_NUM_VERTEX_STREAMS && _vertexArray2[s]; ++s) {
        kaDxCommonVertexArray2* array = kaDxCommonVertexArray2::dynamicCast(_vertexArray2[s].getRaw());
        if (!array) continue;
        // A stream's elements are built into room of their own first, so that a long list cannot
        // write past the buffer.
        D3DVERTEXELEMENT9 streamElements[MAX_VERTEX_ELEMENTS];
        const int written = array->buildVertexElementList(s, streamElements);
        // The last place is reserved for the end element. When a stream writes more than the room
        // left, only the room's worth is kept and the rest is dropped.
        const int room = MAX_VERTEX_ELEMENTS - 1 - total;
        const int kept = written < room ? written : room;
        if (kept > 0) std::memcpy(elements + total, streamElements, sizeof(D3DVERTEXELEMENT9) * kept);
        total += kept;
        // The error counts the dropped elements as well as the kept ones.
        if (total + (written - kept) >= 255) kaReportError("Vertex element list too long on stream %d", s);
    }
    elements[total] = kEndElement;
}

// The key covers slots only up to the first empty one. Stream flags are summed, so their order
// does not change the key: flags a and b give 7 + 31a + 31b either way.
unsigned int kaDxVisualContext::computeVertexDeclarationHashVA1()
{
    unsigned int key = 7;
    for (int s = 0; s < MAX_NUM_VERTEX_STREAMS && _vertexArray[s]; ++s) {
        key = key + 31u * _vertexArray[s]->getVertexFormat().getFlags();
    }
    return key;
}

// Besides hashing, this fills a stream's cached element list the first time it is empty. Only
// Stream, Usage and Offset enter the key; Type and UsageIndex do not.
unsigned int kaDxVisualContext::computeVertexDeclarationHash()
{
    unsigned int key = 7;
    for (int s = 0; s < MAX_NUM_VERTEX_STREAMS && _vertexArray2[s]; ++s) {
        kaDxCommonVertexArray2* array = kaDxCommonVertexArray2::dynamicCast(_vertexArray2[s].getRaw());
        kaDxCommonVertexStream* stream =
            array ? kaDxCommonVertexStream::dynamicCast(array->getVertexStream()) : nullptr;
        kaDxVertexElementList* list = stream ? stream->getDxVertexDeclaration() : nullptr;
        if (!list) continue;
        if (list->getCount() == 0) {
            D3DVERTEXELEMENT9 built[MAX_VERTEX_ELEMENTS];
            const int count = array->buildVertexElementList(s, built);
            // If setCount fails, the list stays empty and this stream adds nothing to the key.
            if (count > 0 && list->setCount(count)) {
                std::memcpy(list->getArray(), built, sizeof(D3DVERTEXELEMENT9) * count);
            }
        }
        for (int i = 0; i < list->getCount(); ++i) {
            const D3DVERTEXELEMENT9& e = list->getArray()[i];
            key = key * 31u + e.Stream;
            key = key * 31u + e.Usage;
            key = key * 31u + e.Offset;
        }
    }
    return key;
}

// The table is chosen by _usesVertexArray2, and the lookup needs a device and a bound first slot.
// A hit with a non-null entry returns at once. A miss, or a null entry, builds the element list,
// creates a declaration and stores the result under the key.
IDirect3DVertexDeclaration9* kaDxVisualContext::getVertexDeclaration_Dx()
{
    const bool second = _usesVertexArray2;
    kaIntVertexDeclarationHashTable* table = second ? _vertexDeclarationTable : _vertexDeclarationTableVA1;
    if (!table || !deviceExists_Dx()) return nullptr;
    if (second ? !_vertexArray2[0] : !_vertexArray[0]) return nullptr;
    // The unsigned hash is cast to int because the table is keyed by int.
    const int key = static_cast<int>(second ? computeVertexDeclarationHash() : computeVertexDeclarationHashVA1());
    IDirect3DVertexDeclaration9* declaration = nullptr;
    const bool found = table->lookup(key, declaration);
    if (found && declaration) return declaration;
    D3DVERTEXELEMENT9 decl[MAX_VERTEX_ELEMENTS];
    if (second) buildVertexElementList2_Dx(decl);
    else buildVertexElementList_Dx_va1(decl);
    IDirect3DVertexDeclaration9* newDecl = nullptr;
    if (kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->CreateVertexDeclaration(decl, &newDecl)",
                      getDevice(this)->CreateVertexDeclaration(decl, &newDecl)) != D3D_OK) {
        kaReportError("Could not create DirectX vertex declaration.");
        newDecl = nullptr;
    }
    // A failed creation keeps its null entry; the next lookup tries again.
    if (found) table->remove(key);
    table->insert(key, newDecl);
    return newDecl;
}

// Releases every declaration in both tables and nulls its entry in place, keeping the keys.
// _currentDXVertexDeclaration is cleared when it points at one of them. The next
// getVertexDeclaration_Dx finds the null entry and creates the declaration again.
void kaDxVisualContext::releaseVertexDeclarations()
{
    for (kaIntVertexDeclarationHashTable* table :
         {_vertexDeclarationTable.getRaw(), _vertexDeclarationTableVA1.getRaw()}) {
        if (!table) continue;
        for (int slot = 0; slot < table->getBucketCount(); ++slot) {
            kaIntHashBucket* bucket = table->getBucket(slot);
            if (!bucket) continue;
            for (int i = 0; i < bucket->getCount(); ++i) {
                IDirect3DVertexDeclaration9*& declaration =
                    kaIntVertexDeclarationHashTable::getBucketElement(bucket, i);
                if (declaration == _currentDXVertexDeclaration) _currentDXVertexDeclaration = nullptr;
                if (declaration) declaration->Release();
                declaration = nullptr;
            }
        }
    }
}

} // namespace Gfx
} // namespace Vesk
