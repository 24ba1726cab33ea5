/*
 * Implements the declaration-type size table and the two byte-reversal routines. Each routine
 * first moves stride times count bytes into the destination unless it is the source, then reverses
 * pieces only in the destination through reverseUnits. The vertex routine gathers the matching
 * components once and applies that list to every vertex.
 */
#include <xbox360/XGHelpers.h>

#include <algorithm>
#include <cstring>
#include <vector>

unsigned int XGDeclTypeSize(std::uint32_t type)
{
    switch (type) {
    case XGDECLTYPE_FLOAT1:
    case XGDECLTYPE_DEC3N:
    case XGDECLTYPE_UDEC3:
    case XGDECLTYPE_UBYTE4N:
    case XGDECLTYPE_UBYTE4:
    case XGDECLTYPE_D3DCOLOR:
    case XGDECLTYPE_USHORT2N:
    case XGDECLTYPE_SHORT2N:
    case XGDECLTYPE_SHORT2:
    case XGDECLTYPE_FLOAT16_2:
        return 4;
    case XGDECLTYPE_FLOAT2:
    case XGDECLTYPE_USHORT4N:
    case XGDECLTYPE_SHORT4N:
    case XGDECLTYPE_SHORT4:
    case XGDECLTYPE_FLOAT16_4:
        return 8;
    case XGDECLTYPE_FLOAT3:
        return 12;
    case XGDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

unsigned int XGDeclTypeSwapUnit(std::uint32_t type)
{
    // E.g. XGDECLTYPE_FLOAT3's low byte 0xB9 gives 2, reversal in 32-bit units.
    return (type >> 6) & 3u;
}

namespace {

// Reverses the bytes of each `unit`-byte piece of [bytes, bytes + size); a partial piece at the end stays.
void reverseUnits(unsigned char* bytes, unsigned int size, unsigned int unit)
{
    // Units below 2 leave the bytes untouched.
    if (unit < 2) return;
    for (unsigned int start = 0; start + unit <= size; start += unit) std::reverse(bytes + start, bytes + start + unit);
}

} // namespace

void XGEndianSwapMemory(void* destination, const void* source, const XG_FIELD_WIDTH* fields, unsigned int fieldCount,
                        unsigned int stride, unsigned int count)
{
    if (!destination || !source) return;
    unsigned char* out = static_cast<unsigned char*>(destination);
    // memmove, so overlapping buffers are copied correctly before swapping in the destination.
    if (destination != source) std::memmove(out, source, static_cast<std::size_t>(stride) * count);
    for (unsigned int r = 0; r < count; ++r) {
        unsigned char* record = out + static_cast<std::size_t>(r) * stride;
        unsigned int offset = 0;
        for (unsigned int f = 0; f < fieldCount; ++f) {
            // Width code n means 2^n bytes: 1, 2, 4 or 8.
            const unsigned int width = 1u << static_cast<unsigned int>(fields[f]);
            // Swapping stops at the first field that would pass the stride; later fields of the
            // record stay unswapped.
            if (offset + width > stride) break;
            reverseUnits(record + offset, width, width);
            offset += width;
        }
    }
}

void XGEndianSwapVertexBuffer(void* destination, const void* source, const XGVERTEXELEMENT* elements,
                              std::uint16_t stream, unsigned int stride, unsigned int count)
{
    if (!destination || !source) return;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (destination != source) std::memmove(out, source, static_cast<std::size_t>(stride) * count);
    if (!elements) return;
    // The components of the stream to swap: offset, bytes and swap unit, in declaration order.
    struct Component {
        unsigned int offset, size, unit;
    };
    std::vector<Component> components;
    // Only an element with both stream 0xFF and type UNUSED ends the list; its other bytes are not
    // checked.
    for (const XGVERTEXELEMENT* element = elements; element->Stream != 0xFF || element->Type != XGDECLTYPE_UNUSED;
         ++element) {
        if (element->Stream != stream || element->Offset >= stride) continue;
        const unsigned int swap = XGDeclTypeSwapUnit(element->Type);
        // Swap code 3 is treated like 0, with no reversal.
        const unsigned int unit = swap == 1 ? 2u : swap == 2 ? 4u : 1u;
        // Clipped to the vertex: a FLOAT4 at offset 8 with stride 20 keeps 12 bytes, which is
        // three 4-byte units; an unknown type gives 0 and is dropped.
        const unsigned int size = std::min(XGDeclTypeSize(element->Type), stride - element->Offset);
        if (unit > 1 && size >= unit) components.push_back(Component{element->Offset, size, unit});
    }
    for (unsigned int v = 0; v < count; ++v) {
        unsigned char* vertex = out + static_cast<std::size_t>(v) * stride;
        for (const Component& c : components) reverseUnits(vertex + c.offset, c.size, c.unit);
    }
}
