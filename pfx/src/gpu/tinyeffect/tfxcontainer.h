// The compiled effect container: one image that holds the effect's text (techniques and global parameters),
// a table of 256-byte program records and the programs' Direct3D 9 shader code.
//
//   offset 0       16 bytes  ".tfxo file", NUL-padded
//   offset 16      16 bytes  payload size: bytes behind this 64-byte header (decimal ASCII, NUL-padded)
//   offset 32      16 bytes  text size T, the text's NUL included
//   offset 48       8 bytes  program count N
//   offset 56       8 bytes  program format name (empty: Direct3D 9 bytecode)
//   offset 64       T bytes  text
//   64 + T    256 x N bytes  records: name (224 bytes), code offset (16), code size (16)
//   C                        code area; C = 64 + T + 256 N, rounded up to 16 for "cgnv1" and "cgnv2"
//
// Images come from outside the library: TfxoLocateImage checks every offset, size and count of the header
// and the records, and every program's token stream, against the image's size before anything else reads
// it, so that a damaged image is refused without a read outside it.
#pragma once

#include "PfxBase.h"

#include <cstddef>

namespace PPFX {

enum ETFX_PROGRAMFORMAT : int32_t {
    TFXPFMT_D3D9 = 0,          // Direct3D 9 shader bytecode: empty or unknown name
    TFXPFMT_CGNV1 = 1,         // "cgnv1"
    TFXPFMT_CGNV2ELF_PACK = 2, // "cgnv2"
    TFXPFMT_CGSTRIP = 3,       // "cgstrip"
};

constexpr size_t TFXO_HEADER_SIZE = 64;
constexpr size_t TFXO_RECORD_SIZE = 256;
constexpr size_t TFXO_RECORD_NAME_SIZE = 224;
constexpr size_t TFXO_FORMAT_NAME_SIZE = 8;

// Where the parts of a checked image lie.
struct TFXO_LAYOUT {
    size_t m_uiImageSize; // 64 + payload size
    size_t m_uiTextSize;  // T
    int m_nPrograms;      // N
    char m_szFormatName[TFXO_FORMAT_NAME_SIZE];
    ETFX_PROGRAMFORMAT m_eFormat;
    size_t m_uiRecordTable; // offsets from the image's first byte
    size_t m_uiCodeArea;
};

// Whether the C string at the start of the data is ".tfxo file" (the data holding `size` bytes).
bool TfxoIsContainer(const void* pData, size_t size);

// The header's number field as the container writes it: decimal digits up to the first non-digit within the
// field's width. False for a negative number or one above 0x7FFFFFFF.
bool TfxoReadNumber(const uint8_t* pField, size_t width, size_t* pValue);

// Decimal digits only (the empty text included) give a record index; false for any other text. An index
// above 0x7FFFFFFF is returned as 0x7FFFFFFF.
bool TfxoParseIndex(const char* pszText, int* pIndex);

// The image's size from its header (64 + payload size); false when the header does not fit in `available`
// bytes or its payload size is not a number.
bool TfxoReadImageSize(const uint8_t* pImage, size_t available, size_t* pImageSize);

// Checks an image of `imageSize` bytes (as TfxoReadImageSize gave it) and fills the layout. On a damaged
// image the result is E_FAIL, *ppszReason says what is wrong and *piProgram (when given) is the program
// record at fault (-1: none).
HRESULT TfxoLocateImage(const uint8_t* pImage, size_t imageSize, TFXO_LAYOUT* pLayout, const char** ppszReason,
                        int* piProgram = nullptr);

// Record i of a checked image: its name (at most 224 characters, not always NUL-terminated in the image:
// compared through TfxoRecordNameEquals), code and code size.
const uint8_t* TfxoRecord(const uint8_t* pImage, const TFXO_LAYOUT& layout, int index);
bool TfxoRecordNameEquals(const uint8_t* pRecord, const char* pszName);
void TfxoRecordCode(const uint8_t* pImage, const TFXO_LAYOUT& layout, int index, const uint8_t** ppCode,
                    uint32_t* pSize);

// Whether `size` bytes are a whole Direct3D 9 shader token stream that Direct3D and D3DX can read without
// running past its end: the version token of a vertex or pixel shader version of shader models 1 to 3
// (vs_1_0 to vs_3_0, ps_1_0 to ps_3_0), then only instructions that version has, each with exactly the
// parameter tokens it takes, and comments of at least one token, all inside; the end token last, and a
// well-formed constant table when there is one, of types D3DX can set (numbers of 1 to 4 rows and columns,
// structures with members) and of at most a few thousand constants in all, every element and member
// counted. *pVersion gets the version token; when the stream is refused, *ppszReason (when given) says why.
bool TfxoIsShaderCode(const uint8_t* pCode, size_t size, uint32_t* pVersion, const char** ppszReason = nullptr);

} // namespace PPFX
