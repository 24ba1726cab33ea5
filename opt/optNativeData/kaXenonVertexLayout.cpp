/*
 * Computes and fills the interleaved vertex layout of a Xenon stream from a list of per-component
 * blocks. validate checks a list before it is applied: equal vertex counts, known compression,
 * weight limits, stride and declaration size. computeVertexCount and computeVertexLayout then
 * derive the count, stride, component flags and blend counts, interleaveVertexData copies each
 * block into its slot of every vertex and stores the slot's offset in the block's user ID, and
 * buildVertexElements writes the matching declaration. Each step walks the list in the same order
 * and skips null and abstract blocks. getComponentBytes gives the per-vertex size that most of
 * them share.
 */
#include <kaOpt/optNativeData/kaXenonVertexLayout.h>

#include "kaXenonTypes.h"

#include <basken/kaReport.h>
#include <corvale/kaVec4uc.h>

#include <cstring>

namespace Vesk {

using namespace Xenon;

namespace {

// The five compression forms interleaveVertexData can copy.
bool isKnownCompression(int type)
{
    return type == UNCOMPRESSED || type == PACKED_UNIT_VECTOR || type == PACKED_WEIGHTS_8 ||
        type == PACKED_WEIGHTS_16 || type == PACKED_TEXCOORD;
}

bool isIndexList(const kaDataList* list)
{
    // Index lists of these three exact classes are laid out as one 4-byte word per vertex.
    return isExact<kaUnsignedCharList>(list) || isExact<kaVec3ucList>(list) || isExact<kaVec4ucList>(list);
}

// Blend weights per vertex by the exact class of the weight list (0 for a list of no handled class).
unsigned int weightsOf(const VD* block)
{
    const kaDataList* list = block->getData();
    // A float list stores one weight per element, so the component size is the count; a packed
    // byte list always counts as 4 lanes.
    if (isExact<kaFloatList>(list)) return block->getComponentSize();
    if (isExact<kaVec2fList>(list)) return 2;
    if (isExact<kaVec3fList>(list)) return 3;
    if (isExact<kaVec4fList>(list)) return 4;
    if (isExact<kaUnsignedCharList>(list)) return 4;
    return 0;
}

bool isPackedWeightFormat(int type)
{
    return type == PACKED_WEIGHTS_16 || type == PACKED_WEIGHTS_8;
}

// Whether the declaration step declares a block of this type and list.
bool isDeclared(const VD* block)
{
    const kaDataList* list = block->getData();
    switch (block->getComponentType()) {
    case VD::KA_VERTEX_COMPONENT_POSITION:
    case VD::KA_VERTEX_COMPONENT_COLOR:
    case VD::KA_VERTEX_COMPONENT_NORMAL:
    case VD::KA_VERTEX_COMPONENT_WEIGHT:
    case VD::KA_VERTEX_COMPONENT_INDEX:
    case VD::KA_VERTEX_COMPONENT_BINORMAL:
    case VD::KA_VERTEX_COMPONENT_TANGENT:
        return true;
    case VD::KA_VERTEX_COMPONENT_TEXCOORD:
    case VD::KA_VERTEX_COMPONENT_CUSTOM:
    case VD::KA_VERTEX_COMPONENT_RADIAN:
        return isExact<kaFloatList>(list) || isExact<kaVec2fList>(list) || isExact<kaVec3fList>(list) ||
            isExact<kaVec4fList>(list) || isExact<kaUnsignedCharList>(list);
    case VD::KA_VERTEX_COMPONENT_SIZE:
        return isExact<kaFloatList>(list) || isExact<kaVec2fList>(list);
    default:
        return false;
    }
}

// The bytes of a list, for copies of runs of its elements that stay inside it.
class ListBytes {
public:
    // A null list is not accepted; the caller has already tested the data.
    explicit ListBytes(const kaDataList* list)
        : _bytes(static_cast<const unsigned char*>(list->getData())),
          _available(static_cast<size_t>(list->getCount()) * static_cast<size_t>(list->getElementSize()))
    {}
    // Copies `bytes` bytes from byte `first` into the vertex, when the list holds them.
    void copy(unsigned char* target, size_t first, size_t bytes) const
    {
        // A run that would pass the list's end is skipped, so that slot keeps whatever the buffer
        // held, zero when the buffer starts zeroed.
        if (first + bytes <= _available) std::memcpy(target, _bytes + first, bytes);
    }

private:
    const unsigned char* _bytes;
    size_t _available;
};

} // namespace

unsigned int kaXenonVertexLayout::getComponentBytes(const VD* block)
{
    const kaDataList* list = block ? block->getData() : nullptr;
    if (!list) return 0;
    // Index blocks always take a 4-byte slot, and an unhandled index list takes none.
    if (block->getComponentType() == VD::KA_VERTEX_COMPONENT_INDEX) return isIndexList(list) ? 4u : 0u;
    // For example, a Vec3f position with component size 1 takes 12 bytes, and a packed normal byte
    // list with component size 4 takes 4.
    return static_cast<unsigned int>(list->getElementSize()) * block->getComponentSize();
}

unsigned int kaXenonVertexLayout::computeVertexCount(const Gfx::kaVertexDataList* list)
{
    bool any = false;
    unsigned int count = 0;
    for (int i = 0; list && i < list->getCount(); ++i) {
        const VD* block = list->get(i);
        // Blocks with component size 0 have no vertex count of their own and are ignored.
        if (!block || block->getAbstract() || block->getComponentSize() == 0) continue;
        const unsigned int elements = block->getData() ? static_cast<unsigned int>(block->getData()->getCount()) : 0u;
        const unsigned int vertices = elements / block->getComponentSize();
        // The smallest count wins; for example, 300 positions and 1200 packed normal bytes at
        // component size 4 both give 300. With no sized block the count is 0.
        if (!any || vertices < count) count = vertices;
        any = true;
    }
    return count;
}

unsigned char kaXenonVertexLayout::computeVertexLayout(Stream* stream)
{
    const Gfx::kaVertexDataList* list = stream ? stream->getVertexDataList() : nullptr;
    unsigned int stride = 0, weights = 0, indices = 0, flags = 0;
    for (int i = 0; list && i < list->getCount(); ++i) {
        const VD* block = list->get(i);
        if (!block || block->getAbstract()) continue;
        const kaDataList* data = block->getData();
        switch (block->getComponentType()) {
        case VD::KA_VERTEX_COMPONENT_POSITION:
            flags |= Stream::HAS_POSITION;
            break;
        case VD::KA_VERTEX_COMPONENT_COLOR:
            flags |= Stream::HAS_DIFFUSE;
            break;
        case VD::KA_VERTEX_COMPONENT_NORMAL:
            flags |= Stream::HAS_NORMAL;
            break;
        case VD::KA_VERTEX_COMPONENT_TEXCOORD:
            flags |= Stream::HAS_TEXCOORD;
            break;
        case VD::KA_VERTEX_COMPONENT_TANGENT:
            flags |= Stream::HAS_TANGENT;
            break;
        case VD::KA_VERTEX_COMPONENT_BINORMAL:
            flags |= Stream::HAS_BINORMAL;
            break;
        case VD::KA_VERTEX_COMPONENT_WEIGHT:
            flags |= Stream::HAS_WEIGHT;
            // With several weight blocks, the last one sets the weight count.
            weights = weightsOf(block);
            // An unpacked byte list as weights is only reported here, and its bytes still count
            // toward the stride.
            if (isExact<kaUnsignedCharList>(data) && !isPackedWeightFormat(block->getCompressionType())) {
                kaReportError("Unsupported blend weight format");
            } else if (weights == 0) {
                kaReportWarning("Blend weights found but type is invalid");
            }
            break;
        case VD::KA_VERTEX_COMPONENT_INDEX:
            // An unhandled index list adds no flag, no index count and no stride.
            if (!isIndexList(data)) continue;
            // A byte list gives its component size as the index count, Vec3uc gives 3 and Vec4uc
            // gives 4.
            indices = isExact<kaUnsignedCharList>(data) ? block->getComponentSize()
                : isExact<kaVec3ucList>(data)           ? 3u
                                                        : 4u;
            flags |= Stream::HAS_INDEX;
            break;
        default:
            break;
        }
        stride += getComponentBytes(block);
    }
    // Counts and flags are set on the stream even when the stride check below fails.
    stream->setComputedWeightCount(static_cast<unsigned char>(weights));
    stream->setComputedIndexCount(static_cast<unsigned char>(indices));
    stream->setComponentFlags(flags);
    if (stride > kMaxStride) {
        kaReportError("A Xenon vertex of %u bytes exceeds the largest stride of %d bytes.", stride, kMaxStride);
        // Zero is the failure value; validate applies the same stride limit earlier.
        return 0;
    }
    return static_cast<unsigned char>(stride);
}

void kaXenonVertexLayout::interleaveVertexData(Stream* stream, unsigned char* buffer, unsigned int count,
                                               unsigned int stride)
{
    Gfx::kaVertexDataList* list = stream ? stream->getVertexDataList() : nullptr;
    // The buffer must hold count * stride bytes; the copies below only zero-fill what they do not
    // reach.
    if (!buffer) return;
    unsigned int offset = 0;
    for (int b = 0; list && b < list->getCount(); ++b) {
        VD* block = list->get(b);
        if (!block || block->getAbstract()) continue;
        // Blocks skipped below keep user ID -1 and move the offset by nothing.
        block->setUserID(-1);
        const kaDataList* data = block->getData();
        if (!data) continue;
        const unsigned int cs = block->getComponentSize();
        const size_t elementBytes = static_cast<size_t>(data->getElementSize());
        const ListBytes source(data);
        unsigned int size = getComponentBytes(block);
        const int compression = block->getCompressionType();
        // Vertex i's slot for this block starts at the block's offset within vertex i.
        auto vertex = [&](unsigned int i) { return buffer + offset + static_cast<size_t>(i) * stride; };
        if (compression == UNCOMPRESSED) {
            switch (block->getComponentType()) {
            case VD::KA_VERTEX_COMPONENT_COLOR:
                if (isKind<kaVec4ucList>(data)) {
                    const kaVec4uc* colors = static_cast<const kaVec4ucList*>(data)->getArray();
                    for (unsigned int i = 0; i < count && i < static_cast<unsigned int>(data->getCount()); ++i) {
                        // Each color is packed to a 32-bit word in the DX color format.
                        const unsigned int word = colors[i].packColor(KA_MATH_COLORSPACE_FORMAT_DX);
                        std::memcpy(vertex(i), &word, 4);
                    }
                } else if (isKind<kaUnsignedIntList>(data)) {
                    const unsigned char* words = static_cast<const unsigned char*>(data->getData());
                    for (unsigned int i = 0; i < count && i < static_cast<unsigned int>(data->getCount()); ++i) {
                        const unsigned char* w = words + static_cast<size_t>(i) * 4;
                        // The first and third bytes of each word trade places and the others stay.
                        const unsigned char swapped[4] = {w[2], w[1], w[0], w[3]};
                        std::memcpy(vertex(i), swapped, 4);
                    }
                } else {
                    continue;
                }
                break;
            case VD::KA_VERTEX_COMPONENT_WEIGHT:
                if (isKind<kaFloatList>(data)) {
                    // A float list of more than 4 weights per vertex gets size 0, so it writes
                    // nothing and takes no room.
                    size = cs <= 4 ? 4 * cs : 0;
                } else if (isKind<kaVec2fList>(data) || isKind<kaVec3fList>(data) || isKind<kaVec4fList>(data)) {
                    size = static_cast<unsigned int>(elementBytes);
                } else {
                    size = 0;
                }
                for (unsigned int i = 0; size > 0 && i < count; ++i) {
                    // A float list holds cs floats per vertex; a vector list holds one element per
                    // vertex.
                    const size_t first = isKind<kaFloatList>(data) ? static_cast<size_t>(i) * cs * 4
                                                                   : static_cast<size_t>(i) * elementBytes;
                    source.copy(vertex(i), first, size);
                }
                break;
            case VD::KA_VERTEX_COMPONENT_INDEX: {
                // Indices always fill a 4-byte slot; unused bytes stay zero.
                size = 4;
                const unsigned char* bytes = static_cast<const unsigned char*>(data->getData());
                const size_t available = static_cast<size_t>(data->getCount()) * elementBytes;
                for (unsigned int i = 0; i < count; ++i) {
                    unsigned char word[4] = {0, 0, 0, 0};
                    if (isKind<kaVec3ucList>(data) || isKind<kaVec4ucList>(data)) {
                        const size_t first = static_cast<size_t>(i) * elementBytes;
                        // A Vec3uc element fills bytes 0-2 and leaves byte 3 zero.
                        if (first + elementBytes <= available) std::memcpy(word, bytes + first, elementBytes);
                    } else if (isKind<kaUnsignedCharList>(data)) {
                        const size_t first = static_cast<size_t>(i) * cs;
                        // A byte list gives cs bytes per vertex, of which at most 4 are copied.
                        for (unsigned int j = 0; j < cs && j < 4 && first + j < available; ++j)
                            word[j] = bytes[first + j];
                    } else {
                        size = 0;
                        // An unhandled list type ends the vertex loop, and size 0 keeps the offset
                        // where it is.
                        break;
                    }
                    std::memcpy(vertex(i), word, 4);
                }
                break;
            }
            default:
                // Other components are copied as raw elements only for these list kinds; any other
                // kind is skipped.
                if (!(isKind<kaFloatList>(data) || isKind<kaVec2fList>(data) || isKind<kaVec3fList>(data) ||
                      isKind<kaVec4fList>(data) || isKind<kaUnsignedIntList>(data) ||
                      isKind<kaUnsignedCharList>(data) || isKind<kaVec3ucList>(data) || isKind<kaVec4ucList>(data))) {
                    continue;
                }
                for (unsigned int i = 0; i < count; ++i)
                    source.copy(vertex(i), static_cast<size_t>(i) * cs * elementBytes, cs * elementBytes);
                break;
            }
        } else if (compression == PACKED_UNIT_VECTOR || compression == PACKED_WEIGHTS_8) {
            // A component size other than 4 is only reported; 4 bytes per vertex are still copied.
            if (cs != 4) kaReportError("Component size must be 4 for these compressed types");
            for (unsigned int i = 0; i < count; ++i) source.copy(vertex(i), static_cast<size_t>(i) * 4, 4);
        } else if (compression == PACKED_TEXCOORD) {
            // Two half floats, 4 bytes per vertex.
            for (unsigned int i = 0; i < count; ++i) source.copy(vertex(i), static_cast<size_t>(i) * 4, 4);
        } else if (compression == PACKED_WEIGHTS_16) {
            // Four 16-bit lanes, 8 bytes per vertex.
            for (unsigned int i = 0; i < count; ++i) source.copy(vertex(i), static_cast<size_t>(i) * 8, 8);
        } else {
            kaReportWarning("Unsupported compression type in vertex data");
            // Size 0 keeps later blocks from moving past an uncopied slot.
            size = 0;
        }
        // The user ID records where this block starts inside each vertex.
        block->setUserID(static_cast<int>(offset));
        offset += size;
    }
}

int kaXenonVertexLayout::buildVertexElements(Gfx::kaDxCommonVertexArray2* array, short unitID,
                                             XGVERTEXELEMENT* elements)
{
    Stream* stream = array ? Stream::dynamicCast(array->getVertexStream()) : nullptr;
    const Gfx::kaVertexDataList* list = stream ? stream->getVertexDataList() : nullptr;
    if (!list || !elements) return 0;
    // Weight and index elements are declared only when vertex shader blending is on.
    const bool blending = stream->getVertexShaderBlendingState();
    unsigned int positions = 0, colors = 0, normals = 0, texcoords = 0, binormals = 0, tangents = 0, sizes = 0;
    unsigned int offset = 0;
    int n = 0;
    for (int b = 0; b < list->getCount(); ++b) {
        const VD* block = list->get(b);
        if (!block || block->getAbstract()) continue;
        const kaDataList* data = block->getData();
        const int c = block->getCompressionType();
        const unsigned int c32 = static_cast<unsigned int>(c);
        // An uncompressed unit vector or position is three floats; a packed one uses its
        // compression type as the declaration type.
        const unsigned int packedOrFloat3 = c == UNCOMPRESSED ? XGDECLTYPE_FLOAT3 : c32;
        unsigned int bytes = getComponentBytes(block);
        unsigned int type = 0, usage = 0, usageIndex = 0;
        switch (block->getComponentType()) {
        case VD::KA_VERTEX_COMPONENT_POSITION:
            // Positions, normals, binormals and tangents number their usage index from the unit ID
            // upward, one per block of that type.
            type = packedOrFloat3, usage = 0, usageIndex = positions++ + static_cast<unsigned int>(unitID);
            break;
        case VD::KA_VERTEX_COMPONENT_COLOR:
            type = XGDECLTYPE_D3DCOLOR, usage = 10, usageIndex = colors++;
            break;
        case VD::KA_VERTEX_COMPONENT_NORMAL:
            type = packedOrFloat3, usage = 3, usageIndex = normals++ + static_cast<unsigned int>(unitID);
            break;
        case VD::KA_VERTEX_COMPONENT_TEXCOORD:
        case VD::KA_VERTEX_COMPONENT_CUSTOM:
        case VD::KA_VERTEX_COMPONENT_RADIAN:
            // Texcoord, custom and radian blocks share one usage index counter; a byte list takes
            // its compression type as the declaration type.
            if (isExact<kaFloatList>(data)) type = XGDECLTYPE_FLOAT1;
            else if (isExact<kaVec2fList>(data)) type = XGDECLTYPE_FLOAT2;
            else if (isExact<kaVec3fList>(data)) type = XGDECLTYPE_FLOAT3;
            else if (isExact<kaVec4fList>(data)) type = XGDECLTYPE_FLOAT4;
            else if (isExact<kaUnsignedCharList>(data)) type = c32;
            else continue;
            usage = 5, usageIndex = texcoords++;
            break;
        case VD::KA_VERTEX_COMPONENT_WEIGHT: {
            if (!blending) continue;
            // The weight count comes from the stream, not from the block, and must be 1 to 4 for
            // an element to be written.
            const unsigned int weights = stream->getInternalWeightCount_Dx();
            if (weights > 4) kaReportError("Vertex shader blending supports a maximum of 4 weights per vertex.");
            if (weights < 1 || weights > 4) {
                KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid blend weight count.");
                continue;
            }
            static const unsigned int floatTypes[4] = {XGDECLTYPE_FLOAT1, XGDECLTYPE_FLOAT2, XGDECLTYPE_FLOAT3,
                                                       XGDECLTYPE_FLOAT4};
            // For example, 3 uncompressed weights give FLOAT3; packed weights use their
            // compression type.
            type = c == UNCOMPRESSED ? floatTypes[weights - 1] : c32;
            // The weight slot's size comes from the declaration type, not from the block's bytes.
            usage = 1, usageIndex = 0, bytes = getDeclTypeSize(type);
            break;
        }
        case VD::KA_VERTEX_COMPONENT_INDEX:
            if (!blending) continue;
            // Indices are always declared as four unsigned bytes.
            type = XGDECLTYPE_UBYTE4, usage = 2, usageIndex = 0, bytes = 4;
            break;
        case VD::KA_VERTEX_COMPONENT_BINORMAL:
            type = packedOrFloat3, usage = 7, usageIndex = binormals++ + static_cast<unsigned int>(unitID);
            break;
        case VD::KA_VERTEX_COMPONENT_TANGENT:
            type = packedOrFloat3, usage = 6, usageIndex = tangents++ + static_cast<unsigned int>(unitID);
            break;
        case VD::KA_VERTEX_COMPONENT_SIZE:
            if (isExact<kaFloatList>(data)) type = XGDECLTYPE_FLOAT1;
            else if (isExact<kaVec2fList>(data)) type = XGDECLTYPE_FLOAT2;
            else continue;
            usage = 4, usageIndex = sizes++;
            break;
        default:
            continue;
        }
        // One slot is left for the terminator the caller writes after the last element.
        if (n >= kMaxElements - 1) {
            kaReportError("A Xenon vertex declaration holds at most %d elements.", kMaxElements - 1);
            break;
        }
        XGVERTEXELEMENT& element = elements[n++];
        element.Stream = static_cast<std::uint16_t>(unitID);
        element.Offset = static_cast<std::uint16_t>(offset);
        element.Type = type;
        element.Method = 0;
        element.Usage = static_cast<std::uint8_t>(usage);
        element.UsageIndex = static_cast<std::uint8_t>(usageIndex);
        element.Padding = 0;
        // Offsets grow only by the bytes of declared elements, in list order.
        offset += bytes;
    }
    return n;
}

unsigned int kaXenonVertexLayout::getDeclTypeSize(unsigned int type)
{
    // The size comes from the graphics library; 0 means an unknown type.
    const unsigned int size = XGDeclTypeSize(type);
    if (size == 0) kaReportWarning("Unknown decl type");
    return size;
}

bool kaXenonVertexLayout::validate(const Gfx::kaVertexDataList* list)
{
    bool counted = false;
    unsigned int count = 0, stride = 0;
    int declared = 0;
    for (int i = 0; list && i < list->getCount(); ++i) {
        const VD* block = list->get(i);
        if (!block || block->getAbstract()) continue;
        const kaDataList* data = block->getData();
        const unsigned int cs = block->getComponentSize();
        if (cs != 0) {
            // Only blocks with a non-zero component size join the count check; the first such
            // block sets the count the rest must match.
            const unsigned int vertices = (data ? static_cast<unsigned int>(data->getCount()) : 0u) / cs;
            if (counted && vertices != count) {
                kaReportError("Invalid vertex count for this configuration");
                return false;
            }
            count = vertices;
            counted = true;
        }
        // An unknown compression stops validation before any stride is summed for that block.
        if (!isKnownCompression(block->getCompressionType())) {
            kaReportWarning("Unsupported compression type in vertex data");
            return false;
        }
        if (block->getComponentType() == VD::KA_VERTEX_COMPONENT_WEIGHT) {
            // A byte list as weights must already be packed to 8 or 16 bits.
            if (isExact<kaUnsignedCharList>(data) && !isPackedWeightFormat(block->getCompressionType())) {
                kaReportError("Unsupported blend weight format");
                return false;
            }
            // Only a float list with component size above 4 can exceed 4 here, since the other
            // classes give at most 4.
            if (weightsOf(block) > 4) {
                kaReportError("Vertex shader blending supports a maximum of 4 weights per vertex.");
                return false;
            }
        }
        stride += getComponentBytes(block);
        if (isDeclared(block)) ++declared;
    }
    // The same stride total that computeVertexLayout later computes, checked here before the
    // stream changes.
    if (stride > kMaxStride) {
        kaReportError("A Xenon vertex of %u bytes exceeds the largest stride of %d bytes.", stride, kMaxStride);
        return false;
    }
    // The declaration needs one spare slot for its terminator, so at most kMaxElements - 1 blocks
    // may be declared.
    if (declared > kMaxElements - 1) {
        kaReportError("A Xenon vertex declaration holds at most %d elements.", kMaxElements - 1);
        return false;
    }
    return true;
}

} // namespace Vesk
