#ifndef XBOX360_XGHELPERS_H
#define XBOX360_XGHELPERS_H

// Conversion helpers for Xbox 360 data written on the PC.
//
// Half floats (XGFloatToHalf, XGFloatToHalfStream): 16 bits, one sign bit, a 5-bit exponent of bias
// 15 and a 10-bit mantissa, rounded to the nearest value, ties to even. The console's form has no
// infinities or NaNs: the largest exponent is an ordinary one, so magnitudes up to 131008 are held;
// larger magnitudes (also after rounding), infinities and NaNs become 0x7FFF with the sign bit kept.
// Magnitudes below 2^-14 become denormal halves or zero. XGHalfToFloat reads a half of that form back
// exactly. The stream form converts count floats, the source `sourceStride` bytes apart, into halves
// `destinationStride` bytes apart.
//
// Declaration types: a vertex element of an Xbox 360 declaration names its data by a 32-bit type code
// (XGDECLTYPE_*). XGDeclTypeSize answers the bytes of a code (0 for a code it does not know);
// XGDeclTypeSwapUnit answers bits 6-7 of the code, the unit the console reads the data in: 1, bytes
// reversed within each 16-bit unit; 2, within each 32-bit unit (0: bytes stay).
//
// Vertex elements (XGVERTEXELEMENT, 12 bytes): stream, offset (16 bits each), type (32 bits), method,
// usage, usage index, padding (a byte each). A declaration ends with the end element: stream 0xFF,
// offset 0, type XGDECLTYPE_UNUSED (0xFFFFFFFF), the bytes 0.
//
// Byte swapping (destination may be the source itself):
//   XGEndianSwapMemory(destination, source, fields, fieldCount, stride, count): count records of
//     `stride` bytes; each record's fields, one after another from its start, have the widths named by
//     `fields` (XG_FIELD_*), and each field's bytes are reversed (8-bit fields stay). Bytes of a record
//     past its fields are copied.
//   XGEndianSwapVertexBuffer(destination, source, elements, stream, stride, count): copies count
//     vertices of `stride` bytes and reverses, in every vertex, the bytes of each component that the
//     elements (up to the end element) declare for `stream`, by the swap unit of its type over the
//     type's size. Bytes no element covers are copied as they are; a component reaching past the
//     stride is swapped only within the vertex.

#include <cstddef>
#include <cstdint>

enum XGDECLTYPE : std::uint32_t {
    XGDECLTYPE_FLOAT1 = 0x2C83A4,
    XGDECLTYPE_FLOAT2 = 0x2C23A5,
    XGDECLTYPE_FLOAT3 = 0x2A23B9,
    XGDECLTYPE_FLOAT4 = 0x1A23A6,
    XGDECLTYPE_DEC3N = 0x2A2187,
    XGDECLTYPE_UDEC3 = 0x2A2287,
    XGDECLTYPE_UBYTE4N = 0x1A2086,
    XGDECLTYPE_UBYTE4 = 0x1A2286,
    XGDECLTYPE_D3DCOLOR = 0x182886,
    XGDECLTYPE_USHORT2N = 0x2C2059,
    XGDECLTYPE_SHORT2N = 0x2C2159,
    XGDECLTYPE_SHORT2 = 0x2C2359,
    XGDECLTYPE_FLOAT16_2 = 0x2C235F,
    XGDECLTYPE_USHORT4N = 0x1A205A,
    XGDECLTYPE_SHORT4N = 0x1A215A,
    XGDECLTYPE_SHORT4 = 0x1A235A,
    XGDECLTYPE_FLOAT16_4 = 0x1A2360,
    XGDECLTYPE_UNUSED = 0xFFFFFFFFu
};

struct XGVERTEXELEMENT {
    std::uint16_t Stream;
    std::uint16_t Offset;
    std::uint32_t Type;
    std::uint8_t Method;
    std::uint8_t Usage;
    std::uint8_t UsageIndex;
    std::uint8_t Padding;
};
static_assert(sizeof(XGVERTEXELEMENT) == 12, "an Xbox 360 vertex element takes 12 bytes");

enum XG_FIELD_WIDTH { XG_FIELD_8BIT = 0, XG_FIELD_16BIT = 1, XG_FIELD_32BIT = 2, XG_FIELD_64BIT = 3 };

std::uint16_t XGFloatToHalf(float value);
float XGHalfToFloat(std::uint16_t half);
void XGFloatToHalfStream(void* destination, std::size_t destinationStride, const void* source, std::size_t sourceStride,
                         std::size_t count);

unsigned int XGDeclTypeSize(std::uint32_t type);
unsigned int XGDeclTypeSwapUnit(std::uint32_t type);

void XGEndianSwapMemory(void* destination, const void* source, const XG_FIELD_WIDTH* fields, unsigned int fieldCount,
                        unsigned int stride, unsigned int count);
void XGEndianSwapVertexBuffer(void* destination, const void* source, const XGVERTEXELEMENT* elements,
                              std::uint16_t stream, unsigned int stride, unsigned int count);

#endif
