/*
 * Turns a vertex stream's data list into Direct3D 9 vertex elements for one stream index.
 * buildStreamVertexElements walks the list in order and picks a declaration type and usage for
 * each entry it admits. It gives each element the running byte offset within the vertex, then
 * advances by the data's own size or, for blend weights and indices, by the size of the chosen
 * type. getDeclTypeSize supplies those type sizes, and the two helpers pick a texture-coordinate
 * type or let a compression type replace a default.
 */
#include <kaGfx/kaDxVertexDeclaration.h>

#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVertexStream.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxVertexElementList, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, nullptr);
}

KA_GFX_REFLECT_CLASS(kaIntVertexDeclarationHashTable, KA_CONCRETE) {}

// Byte size of a Direct3D 9 declaration type, for example 12 for FLOAT3 and 4 for UBYTE4. An
// unknown type is warned about and gives 0, so an element of that type adds nothing to the offset.
int getDeclTypeSize(int declType)
{
    switch (declType) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        kaReportWarning("Unknown decl type");
        return 0;
    }
}

namespace {

typedef kaVertexData VD;

// Matches the exact class only, not a subclass, so a list derived from kaVec2fList is not treated
// as FLOAT2. A null list never matches.
bool isExactly(const kaDataList* list, kaMetaObject* meta)
{
    return list && list->isOfExactType(meta);
}

// FLOAT1..FLOAT4 by exact list class; for bytes the compression type (UNUSED without one); -1 for a
// class the table does not admit.
int texCoordType(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    if (isExactly(list, kaFloatList::getClassMetaSafe())) return D3DDECLTYPE_FLOAT1;
    if (isExactly(list, kaVec2fList::getClassMetaSafe())) return D3DDECLTYPE_FLOAT2;
    if (isExactly(list, kaVec3fList::getClassMetaSafe())) return D3DDECLTYPE_FLOAT3;
    if (isExactly(list, kaVec4fList::getClassMetaSafe())) return D3DDECLTYPE_FLOAT4;
    // A byte list with no compression type still yields an element, of type UNUSED.
    if (isExactly(list, kaUnsignedCharList::getClassMetaSafe())) {
        return data->getCompressionType() != -1 ? data->getCompressionType() : D3DDECLTYPE_UNUSED;
    }
    return -1;
}

// A compression type of -1 means none, and then the given default type is used.
int typeOrCompression(const kaVertexData* data, int defaultType)
{
    return data->getCompressionType() != -1 ? data->getCompressionType() : defaultType;
}

} // namespace

// The elements array must have room for one entry per non-abstract item in the list. Returns how
// many elements were written. A null stream or a null list writes none and returns 0.
int buildStreamVertexElements(const kaVertexStream* stream, int streamIndex, D3DVERTEXELEMENT9* elements)
{
    const kaVertexDataList* list = stream ? stream->getVertexDataList() : nullptr;
    const kaDxCommonVertexStream* dxStream = kaDxCommonVertexStream::dynamicCast(const_cast<kaVertexStream*>(stream));
    // Blend weights and indices are only declared when the stream blends in the vertex shader;
    // otherwise they are skipped and take no offset.
    const bool shaderBlending = stream && stream->getVertexShaderBlendingState();
    int count = 0;
    unsigned short offset = 0;
    int positions = 0, normals = 0, tangents = 0, binormals = 0, colors = 0, texCoords = 0, sizes = 0;
    for (int e = 0; list && e < list->getCount(); ++e) {
        const kaVertexData* data = list->get(e);
        if (!data || data->getAbstract()) continue;
        const kaDataList* dataList = data->getData();
        // By default the offset advances by the list's element size times the component size. With
        // no data list the advance is 0.
        const int defaultSize = dataList ? dataList->getElementSize() * static_cast<int>(data->getComponentSize()) : 0;
        int type = -1;
        int usage = 0;
        int usageIndex = 0;
        int advance = defaultSize;
        switch (data->getComponentType()) {
        case VD::KA_VERTEX_COMPONENT_POSITION:
            type = typeOrCompression(data, D3DDECLTYPE_FLOAT3);
            usage = D3DDECLUSAGE_POSITION;
            // Positions, normals, binormals and tangents have usage indices offset by the stream
            // index. For example, the first position in stream 1 gets usage index 1. Colours,
            // texture coordinates and sizes count from 0 within each call.
            usageIndex = streamIndex + positions++;
            break;
        case VD::KA_VERTEX_COMPONENT_COLOR:
            type = D3DDECLTYPE_D3DCOLOR;
            usage = D3DDECLUSAGE_COLOR;
            usageIndex = colors++;
            break;
        case VD::KA_VERTEX_COMPONENT_NORMAL:
            type = typeOrCompression(data, D3DDECLTYPE_FLOAT3);
            usage = D3DDECLUSAGE_NORMAL;
            usageIndex = streamIndex + normals++;
            break;
        case VD::KA_VERTEX_COMPONENT_TEXCOORD:
        case VD::KA_VERTEX_COMPONENT_CUSTOM:
        case VD::KA_VERTEX_COMPONENT_RADIAN:
            type = texCoordType(data);
            // Data of a list class the table does not admit is skipped entirely, so no element is
            // written and no offset is used.
            if (type < 0) continue;
            usage = D3DDECLUSAGE_TEXCOORD;
            usageIndex = texCoords++;
            break;
        case VD::KA_VERTEX_COMPONENT_WEIGHT: {
            if (!shaderBlending) continue;
            // The weight count comes from the Direct3D vertex stream. A stream of another kind
            // gives 0, which is reported as invalid and skipped.
            const int weights = dxStream ? dxStream->getInternalWeightCount_Dx() : 0;
            if (weights > 4) kaReportError("Vertex shader blending supports a maximum of 4 weights per vertex.");
            if (weights < 1 || weights > 4) {
                kaReportInternalError(__FILE__, __LINE__, "Invalid blend weight count.");
                continue;
            }
            // The float types are consecutive, so 3 weights give FLOAT3. The advance is then that
            // type's size, 12 bytes, rather than the data's own size. With a compression type, the
            // advance is the size of the compression type instead.
            type = typeOrCompression(data, D3DDECLTYPE_FLOAT1 + (weights - 1));
            usage = D3DDECLUSAGE_BLENDWEIGHT;
            advance = getDeclTypeSize(type);
            break;
        }
        case VD::KA_VERTEX_COMPONENT_INDEX:
            if (!shaderBlending) continue;
            type = D3DDECLTYPE_UBYTE4;
            usage = D3DDECLUSAGE_BLENDINDICES;
            // The four blend indices are packed as bytes, so the offset always moves by 4 for
            // them.
            advance = 4;
            break;
        case VD::KA_VERTEX_COMPONENT_BINORMAL:
            type = typeOrCompression(data, D3DDECLTYPE_FLOAT3);
            usage = D3DDECLUSAGE_BINORMAL;
            usageIndex = streamIndex + binormals++;
            break;
        case VD::KA_VERTEX_COMPONENT_TANGENT:
            type = typeOrCompression(data, D3DDECLTYPE_FLOAT3);
            usage = D3DDECLUSAGE_TANGENT;
            usageIndex = streamIndex + tangents++;
            break;
        case VD::KA_VERTEX_COMPONENT_SIZE:
            // Point sizes are admitted only as exact float or 2-float lists; any other list class
            // is skipped.
            if (isExactly(dataList, kaFloatList::getClassMetaSafe())) type = D3DDECLTYPE_FLOAT1;
            else if (isExactly(dataList, kaVec2fList::getClassMetaSafe())) type = D3DDECLTYPE_FLOAT2;
            else continue;
            usage = D3DDECLUSAGE_PSIZE;
            usageIndex = sizes++;
            break;
        default:
            continue;
        }
        // Elements are written densely in list order, and each element starts where the previous
        // one ended.
        D3DVERTEXELEMENT9& element = elements[count++];
        element.Stream = static_cast<WORD>(streamIndex);
        element.Offset = offset;
        element.Type = static_cast<BYTE>(type);
        element.Method = D3DDECLMETHOD_DEFAULT;
        element.Usage = static_cast<BYTE>(usage);
        element.UsageIndex = static_cast<BYTE>(usageIndex);
        offset = static_cast<unsigned short>(offset + advance);
    }
    return count;
}

} // namespace Gfx
} // namespace Vesk
