#include "gpu/tinyeffect/tfxcontainer.h"

#include <d3dx9shader.h>

#include <cstring>

namespace PPFX {

namespace {

const char s_szMagic[] = ".tfxo file";
const size_t s_uiMaxNumber = 0x7FFFFFFF;

const uint32_t TOKEN_END = 0x0000FFFF;
const uint32_t OPCODE_COMMENT = 0xFFFE;
const uint32_t OPCODE_DCL = 0x1F;
const uint32_t OPCODE_DEF = 0x51;
const uint32_t OPCODE_DEFI = 0x30;
const uint32_t OPCODE_DEFB = 0x2F;
const uint32_t TOKEN_PARAMETER = 0x80000000u;    // set in every parameter token
const uint32_t TOKEN_PREDICATED = 0x10000000u;   // an instruction with a predicate register parameter
const uint32_t PARAMETER_RELATIVE = 0x00002000u; // a parameter addressed relative to a register
const uint32_t FOURCC_CTAB = 0x42415443;         // 'C' 'T' 'A' 'B'
const int MAX_TYPE_DEPTH = 8;
// D3DX builds one constant of its own for every element and member of a table's types, and finds a handle
// by walking them all: a table may describe this many in all (a whole register file is a few hundred).
const size_t MAX_TABLE_CONSTANTS = 4096;

// Why a program is refused, as the container check reports it.
const char NOT_WHOLE[] = "a program is not a whole shader token stream";
const char UNSETTABLE_TYPE[] = "a program's constant table has a type Direct3D cannot set";
const char TOO_MANY_CONSTANTS[] = "a program's constant table has too many constants";

uint32_t ReadToken(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Shader versions as major << 8 | minor.
constexpr uint16_t Version(int major, int minor)
{
    return static_cast<uint16_t>(major << 8 | minor);
}
const uint16_t ANY_VERSION = 0xFFFF;

enum : uint8_t { VERTEX = 1, PIXEL = 2, BOTH = VERTEX | PIXEL };

struct SHADER_INSTRUCTION {
    uint16_t m_uiOpcode;
    uint8_t m_nDestinations;
    uint8_t m_nSources;
    uint16_t m_uiFirstVersion;
    uint16_t m_uiLastVersion;
    uint8_t m_uShaders; // VERTEX, PIXEL or BOTH
};

// The instruction set of shader models 1 to 3: an opcode, the destination and source parameters it takes,
// the versions it exists in (literal tokens of the def instructions and the two tokens of dcl aside) and the
// shaders that have it.
const SHADER_INSTRUCTION s_aInstructions[] = {
    {0x00, 0, 0, 0, ANY_VERSION, BOTH},                 // nop
    {0x01, 1, 1, 0, ANY_VERSION, BOTH},                 // mov
    {0x2E, 1, 1, Version(2, 0), ANY_VERSION, VERTEX},   // mova
    {0x02, 1, 2, 0, ANY_VERSION, BOTH},                 // add
    {0x03, 1, 2, 0, ANY_VERSION, BOTH},                 // sub
    {0x04, 1, 3, 0, ANY_VERSION, BOTH},                 // mad
    {0x05, 1, 2, 0, ANY_VERSION, BOTH},                 // mul
    {0x06, 1, 1, 0, ANY_VERSION, BOTH},                 // rcp
    {0x07, 1, 1, 0, ANY_VERSION, BOTH},                 // rsq
    {0x08, 1, 2, 0, ANY_VERSION, BOTH},                 // dp3
    {0x09, 1, 2, 0, ANY_VERSION, BOTH},                 // dp4
    {0x0A, 1, 2, 0, ANY_VERSION, BOTH},                 // min
    {0x0B, 1, 2, 0, ANY_VERSION, BOTH},                 // max
    {0x0C, 1, 2, 0, ANY_VERSION, BOTH},                 // slt
    {0x0D, 1, 2, 0, ANY_VERSION, BOTH},                 // sge
    {0x23, 1, 1, 0, ANY_VERSION, BOTH},                 // abs
    {0x0E, 1, 1, 0, ANY_VERSION, BOTH},                 // exp
    {0x0F, 1, 1, 0, ANY_VERSION, BOTH},                 // log
    {0x4E, 1, 1, 0, ANY_VERSION, BOTH},                 // expp
    {0x4F, 1, 1, 0, ANY_VERSION, BOTH},                 // logp
    {0x10, 1, 1, 0, ANY_VERSION, VERTEX},               // lit
    {0x11, 1, 2, 0, ANY_VERSION, BOTH},                 // dst
    {0x12, 1, 3, 0, ANY_VERSION, BOTH},                 // lrp
    {0x13, 1, 1, 0, ANY_VERSION, BOTH},                 // frc
    {0x20, 1, 2, 0, ANY_VERSION, BOTH},                 // pow
    {0x21, 1, 2, 0, ANY_VERSION, BOTH},                 // crs
    {0x22, 1, 3, Version(2, 0), Version(2, 1), VERTEX}, // sgn
    {0x22, 1, 1, Version(3, 0), ANY_VERSION, VERTEX},   // sgn
    {0x24, 1, 1, 0, ANY_VERSION, BOTH},                 // nrm
    {0x25, 1, 3, Version(2, 0), Version(2, 1), BOTH},   // sincos
    {0x25, 1, 1, Version(3, 0), ANY_VERSION, BOTH},     // sincos
    {0x14, 1, 2, 0, ANY_VERSION, BOTH},                 // m4x4
    {0x15, 1, 2, 0, ANY_VERSION, BOTH},                 // m4x3
    {0x16, 1, 2, 0, ANY_VERSION, BOTH},                 // m3x4
    {0x17, 1, 2, 0, ANY_VERSION, BOTH},                 // m3x3
    {0x18, 1, 2, 0, ANY_VERSION, BOTH},                 // m3x2
    {OPCODE_DCL, 0, 0, 0, ANY_VERSION, BOTH},           // dcl
    {OPCODE_DEF, 1, 0, 0, ANY_VERSION, BOTH},           // def
    {OPCODE_DEFB, 1, 0, 0, ANY_VERSION, BOTH},          // defb
    {OPCODE_DEFI, 1, 0, 0, ANY_VERSION, BOTH},          // defi
    {0x26, 0, 1, Version(2, 0), ANY_VERSION, VERTEX},   // rep
    {0x27, 0, 0, Version(2, 0), ANY_VERSION, VERTEX},   // endrep
    {0x28, 0, 1, Version(2, 0), ANY_VERSION, VERTEX},   // if
    {0x29, 0, 2, Version(2, 1), ANY_VERSION, BOTH},     // ifc
    {0x2A, 0, 0, Version(2, 0), ANY_VERSION, VERTEX},   // else
    {0x2B, 0, 0, Version(2, 0), ANY_VERSION, VERTEX},   // endif
    {0x2C, 0, 0, Version(2, 1), ANY_VERSION, BOTH},     // break
    {0x2D, 0, 2, Version(2, 1), ANY_VERSION, BOTH},     // breakc
    {0x60, 0, 1, 0, ANY_VERSION, BOTH},                 // breakp
    {0x19, 0, 1, Version(2, 0), ANY_VERSION, VERTEX},   // call
    {0x1A, 0, 2, Version(2, 0), ANY_VERSION, VERTEX},   // callnz
    {0x1B, 0, 2, Version(2, 0), ANY_VERSION, VERTEX},   // loop
    {0x1C, 0, 0, Version(2, 0), ANY_VERSION, VERTEX},   // ret
    {0x1D, 0, 0, Version(2, 0), ANY_VERSION, VERTEX},   // endloop
    {0x1E, 0, 1, Version(2, 0), ANY_VERSION, VERTEX},   // label
    {0x5E, 1, 2, 0, ANY_VERSION, BOTH},                 // setp
    {0x5F, 1, 2, Version(3, 0), ANY_VERSION, BOTH},     // texldl
    {0x50, 1, 3, Version(1, 0), Version(1, 4), PIXEL},  // cnd
    {0x58, 1, 3, Version(1, 2), Version(3, 0), PIXEL},  // cmp
    {0x5A, 1, 3, Version(2, 0), ANY_VERSION, PIXEL},    // dp2add
    {0x26, 0, 1, Version(2, 1), ANY_VERSION, PIXEL},    // rep
    {0x27, 0, 0, Version(2, 1), ANY_VERSION, PIXEL},    // endrep
    {0x28, 0, 1, Version(2, 1), ANY_VERSION, PIXEL},    // if
    {0x2A, 0, 0, Version(2, 1), ANY_VERSION, PIXEL},    // else
    {0x2B, 0, 0, Version(2, 1), ANY_VERSION, PIXEL},    // endif
    {0x19, 0, 1, Version(2, 1), ANY_VERSION, PIXEL},    // call
    {0x1A, 0, 2, Version(2, 1), ANY_VERSION, PIXEL},    // callnz
    {0x1B, 0, 2, Version(3, 0), ANY_VERSION, PIXEL},    // loop
    {0x1C, 0, 0, Version(2, 1), ANY_VERSION, PIXEL},    // ret
    {0x1D, 0, 0, Version(3, 0), ANY_VERSION, PIXEL},    // endloop
    {0x1E, 0, 1, Version(2, 1), ANY_VERSION, PIXEL},    // label
    {0x40, 1, 0, 0, Version(1, 3), PIXEL},              // texcoord
    {0x40, 1, 1, Version(1, 4), Version(1, 4), PIXEL},  // texcrd
    {0x41, 1, 0, Version(1, 0), Version(3, 0), PIXEL},  // texkill
    {0x42, 1, 0, 0, Version(1, 3), PIXEL},              // tex
    {0x42, 1, 1, Version(1, 4), Version(1, 4), PIXEL},  // texld
    {0x42, 1, 2, Version(2, 0), ANY_VERSION, PIXEL},    // texld
    {0x43, 1, 1, 0, Version(1, 3), PIXEL},              // texbem
    {0x44, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texbeml
    {0x45, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texreg2ar
    {0x46, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texreg2gb
    {0x52, 1, 1, Version(1, 2), Version(1, 3), PIXEL},  // texreg2rgb
    {0x47, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texm3x2pad
    {0x48, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texm3x2tex
    {0x49, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texm3x3pad
    {0x4C, 1, 2, Version(1, 0), Version(1, 3), PIXEL},  // texm3x3spec
    {0x4D, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texm3x3vspec
    {0x4A, 1, 1, Version(1, 0), Version(1, 3), PIXEL},  // texm3x3tex
    {0x53, 1, 1, Version(1, 2), Version(1, 3), PIXEL},  // texdp3tex
    {0x54, 1, 1, Version(1, 3), Version(1, 3), PIXEL},  // texm3x2depth
    {0x55, 1, 1, Version(1, 2), Version(1, 3), PIXEL},  // texdp3
    {0x56, 1, 1, Version(1, 2), Version(1, 3), PIXEL},  // texm3x3
    {0x57, 1, 0, Version(1, 4), Version(1, 4), PIXEL},  // texdepth
    {0x59, 1, 2, Version(1, 4), Version(1, 4), PIXEL},  // bem
    {0x5B, 1, 1, Version(2, 1), ANY_VERSION, PIXEL},    // dsx
    {0x5C, 1, 1, Version(2, 1), ANY_VERSION, PIXEL},    // dsy
    {0x5D, 1, 4, Version(2, 1), ANY_VERSION, PIXEL},    // texldd
    {0xFFFD, 0, 0, 0, ANY_VERSION, PIXEL},              // phase
};

const SHADER_INSTRUCTION* FindInstruction(bool bVertex, uint32_t opcode, uint16_t version)
{
    const uint8_t shader = bVertex ? VERTEX : PIXEL;
    for (const SHADER_INSTRUCTION& instruction : s_aInstructions)
        if (instruction.m_uiOpcode == opcode && (instruction.m_uShaders & shader) &&
            version >= instruction.m_uiFirstVersion && version <= instruction.m_uiLastVersion)
            return &instruction;
    return nullptr;
}

// The versions there are: vs_1_0, vs_1_1, vs_2_0, vs_2_x, vs_3_0; ps_1_0 to ps_1_4, ps_2_0, ps_2_x, ps_3_0.
bool IsShaderVersion(bool bVertex, uint32_t major, uint32_t minor)
{
    switch (major) {
    case 1:
        return minor <= (bVertex ? 1u : 4u);
    case 2:
        return minor <= 1;
    case 3:
        return minor == 0;
    default:
        return false;
    }
}

// The bytes of a constant table (behind its four-character code), as D3DX reads them.
class CConstantTableCheck {
public:
    CConstantTableCheck(const uint8_t* pData, size_t size) : m_pData(pData), m_uiSize(size), m_uiConstants(0) {}

    // Null when D3DX can read and set every constant of the table, else what is wrong.
    const char* Check()
    {
        if (m_uiSize < sizeof(D3DXSHADER_CONSTANTTABLE)) return NOT_WHOLE;
        D3DXSHADER_CONSTANTTABLE header;
        std::memcpy(&header, m_pData, sizeof(header));
        if (header.Size != sizeof(header) || !IsString(header.Creator, true) || !IsString(header.Target, true))
            return NOT_WHOLE;
        if (!IsRange(header.ConstantInfo, static_cast<size_t>(header.Constants) * sizeof(D3DXSHADER_CONSTANTINFO)))
            return NOT_WHOLE;
        for (DWORD i = 0; i < header.Constants; ++i) {
            D3DXSHADER_CONSTANTINFO info;
            std::memcpy(&info, m_pData + header.ConstantInfo + i * sizeof(info), sizeof(info));
            if (!IsString(info.Name, false)) return NOT_WHOLE;
            if (const char* pszFault = CheckType(info.TypeInfo, false, 0, &m_uiConstants)) return pszFault;
            if (info.DefaultValue && !IsRange(info.DefaultValue, static_cast<size_t>(info.RegisterCount) * 16))
                return NOT_WHOLE;
        }
        return nullptr;
    }

private:
    bool IsRange(size_t offset, size_t size) const { return offset <= m_uiSize && size <= m_uiSize - offset; }

    // A NUL-terminated string inside the table; offset 0 is allowed (no string) where D3DX allows it.
    bool IsString(size_t offset, bool optional) const
    {
        if (offset == 0 && optional) return true;
        return offset < m_uiSize && std::memchr(m_pData + offset, 0, m_uiSize - offset) != nullptr;
    }

    // A type as D3DX builds it: one constant for the type, then one per element of an array (each built as
    // the type once more, as an element), or else one per member of a structure. D3DX sets numbers into
    // four-float registers by rows and columns, and a structure element by its rows times columns: numbers
    // of 1 to 4 rows and columns, structures of some rows, columns and members, and members for structures
    // only. *pConstants counts what D3DX would build, up to the table's limit.
    const char* CheckType(size_t offset, bool bElement, int depth, size_t* pConstants) const
    {
        if (depth > MAX_TYPE_DEPTH) return TOO_MANY_CONSTANTS; // deeper than any compiler nests, or holding itself
        if (!IsRange(offset, sizeof(D3DXSHADER_TYPEINFO))) return NOT_WHOLE;
        D3DXSHADER_TYPEINFO type;
        std::memcpy(&type, m_pData + offset, sizeof(type));
        switch (type.Class) {
        case D3DXPC_SCALAR:
        case D3DXPC_VECTOR:
        case D3DXPC_MATRIX_ROWS:
        case D3DXPC_MATRIX_COLUMNS:
            if (type.Rows < 1 || type.Rows > 4 || type.Columns < 1 || type.Columns > 4 || type.StructMembers != 0)
                return UNSETTABLE_TYPE;
            break;
        case D3DXPC_STRUCT:
            if (type.Rows < 1 || type.Columns < 1 || type.StructMembers == 0) return UNSETTABLE_TYPE;
            break;
        default: // objects (samplers) and classes D3DX does not set
            if (type.StructMembers != 0) return UNSETTABLE_TYPE;
            break;
        }
        if (++*pConstants > MAX_TABLE_CONSTANTS) return TOO_MANY_CONSTANTS;

        if (type.Elements > 1 && !bElement) {
            // The elements are alike: one is checked and counted, the others add as many constants.
            size_t element = 0;
            if (const char* pszFault = CheckType(offset, true, depth, &element)) return pszFault;
            if (element > (MAX_TABLE_CONSTANTS - *pConstants) / type.Elements) return TOO_MANY_CONSTANTS;
            *pConstants += element * type.Elements;
            return nullptr;
        }
        if (type.Class != D3DXPC_STRUCT) return nullptr;
        const size_t members = type.StructMemberInfo;
        if (!IsRange(members, static_cast<size_t>(type.StructMembers) * sizeof(D3DXSHADER_STRUCTMEMBERINFO)))
            return NOT_WHOLE;
        for (WORD i = 0; i < type.StructMembers; ++i) {
            D3DXSHADER_STRUCTMEMBERINFO member;
            std::memcpy(&member, m_pData + members + i * sizeof(member), sizeof(member));
            if (!IsString(member.Name, false)) return NOT_WHOLE;
            if (const char* pszFault = CheckType(member.TypeInfo, false, depth + 1, pConstants)) return pszFault;
        }
        return nullptr;
    }

    const uint8_t* m_pData;
    size_t m_uiSize;
    size_t m_uiConstants; // what D3DX builds for the table's types so far
};

// D3DX finds a program's constant table by reading tokens one by one from the version token on, skipping
// the bodies of comments, up to the first comment whose first token is "CTAB" or the end token. The scan
// must stop inside the code; *ppTable is the table found (null without one).
bool ScanForConstantTable(const uint8_t* pCode, size_t count, const uint8_t** ppTable, size_t* pTableSize)
{
    *ppTable = nullptr;
    *pTableSize = 0;
    for (size_t i = 1; i < count; ++i) {
        const uint32_t token = ReadToken(pCode + 4 * i);
        if (token == TOKEN_END) return true;
        if ((token & 0xFFFF) != OPCODE_COMMENT) continue;
        const size_t length = (token >> 16) & 0x7FFF;
        if (length > count - 1 - i) return false;
        if (length >= 1 && ReadToken(pCode + 4 * (i + 1)) == FOURCC_CTAB) {
            *ppTable = pCode + 4 * (i + 2);
            *pTableSize = 4 * (length - 1);
            return true;
        }
        i += length;
    }
    return false;
}

} // namespace

bool TfxoIsContainer(const void* pData, size_t size)
{
    return pData && size >= sizeof(s_szMagic) && std::memcmp(pData, s_szMagic, sizeof(s_szMagic)) == 0;
}

bool TfxoReadNumber(const uint8_t* pField, size_t width, size_t* pValue)
{
    size_t i = 0;
    while (i < width && (pField[i] == ' ' || pField[i] == '\t')) ++i;
    if (i < width && pField[i] == '-') return false;
    if (i < width && pField[i] == '+') ++i;
    size_t value = 0;
    for (; i < width && IsDigit(static_cast<char>(pField[i])); ++i) {
        value = value * 10 + static_cast<size_t>(pField[i] - '0');
        if (value > s_uiMaxNumber) return false;
    }
    *pValue = value;
    return true;
}

bool TfxoParseIndex(const char* pszText, int* pIndex)
{
    size_t value = 0;
    for (const char* p = pszText; *p; ++p) {
        if (!IsDigit(*p)) return false;
        value = value * 10 + static_cast<size_t>(*p - '0');
        if (value > s_uiMaxNumber) value = s_uiMaxNumber;
    }
    *pIndex = static_cast<int>(value);
    return true;
}

bool TfxoReadImageSize(const uint8_t* pImage, size_t available, size_t* pImageSize)
{
    size_t payload = 0;
    if (available < TFXO_HEADER_SIZE || !TfxoReadNumber(pImage + 16, 16, &payload)) return false;
    *pImageSize = TFXO_HEADER_SIZE + payload;
    return true;
}

HRESULT TfxoLocateImage(const uint8_t* pImage, size_t imageSize, TFXO_LAYOUT* pLayout, const char** ppszReason,
                        int* piProgram)
{
    TFXO_LAYOUT& layout = *pLayout;
    std::memset(&layout, 0, sizeof(layout));
    const char* pszReason = nullptr;
    if (piProgram) *piProgram = -1;
    size_t programs = 0;
    if (imageSize < TFXO_HEADER_SIZE) {
        pszReason = "the header does not fit";
    } else if (!TfxoReadNumber(pImage + 32, 16, &layout.m_uiTextSize) || !TfxoReadNumber(pImage + 48, 8, &programs)) {
        pszReason = "a header number is not readable";
    } else if (layout.m_uiTextSize == 0 || layout.m_uiTextSize > imageSize - TFXO_HEADER_SIZE) {
        pszReason = "the text size does not fit the image";
    } else if (!std::memchr(pImage + TFXO_HEADER_SIZE, 0, layout.m_uiTextSize)) {
        pszReason = "the text has no end inside its size";
    } else if (programs > (imageSize - TFXO_HEADER_SIZE - layout.m_uiTextSize) / TFXO_RECORD_SIZE) {
        pszReason = "the program records do not fit the image";
    }
    if (!pszReason) {
        layout.m_uiImageSize = imageSize;
        layout.m_nPrograms = static_cast<int>(programs);
        std::memcpy(layout.m_szFormatName, pImage + 56, TFXO_FORMAT_NAME_SIZE);
        layout.m_szFormatName[TFXO_FORMAT_NAME_SIZE - 1] = '\0';
        const char* name = layout.m_szFormatName;
        layout.m_eFormat = std::strcmp(name, "cgnv1") == 0 ? TFXPFMT_CGNV1
            : std::strcmp(name, "cgnv2") == 0              ? TFXPFMT_CGNV2ELF_PACK
            : std::strcmp(name, "cgstrip") == 0            ? TFXPFMT_CGSTRIP
                                                           : TFXPFMT_D3D9;
        layout.m_uiRecordTable = TFXO_HEADER_SIZE + layout.m_uiTextSize;
        layout.m_uiCodeArea = layout.m_uiRecordTable + TFXO_RECORD_SIZE * programs;
        if (layout.m_eFormat == TFXPFMT_CGNV1 || layout.m_eFormat == TFXPFMT_CGNV2ELF_PACK)
            layout.m_uiCodeArea = (layout.m_uiCodeArea + 15) & ~static_cast<size_t>(15);
        if (layout.m_uiCodeArea > imageSize) pszReason = "the code area starts behind the image";
    }
    for (int i = 0; !pszReason && i < layout.m_nPrograms; ++i) {
        const uint8_t* pRecord = TfxoRecord(pImage, layout, i);
        size_t offset = 0, programCodeSize = 0;
        const size_t codeSize = imageSize - layout.m_uiCodeArea;
        uint32_t version = 0;
        if (!TfxoReadNumber(pRecord + TFXO_RECORD_NAME_SIZE, 16, &offset) ||
            !TfxoReadNumber(pRecord + TFXO_RECORD_NAME_SIZE + 16, 16, &programCodeSize)) {
            pszReason = "a program record's number is not readable";
        } else if (programCodeSize == 0) {
            PFX_ASSERT(programCodeSize > 0);
            pszReason = "a program is empty";
        } else if (offset > codeSize || programCodeSize > codeSize - offset) {
            pszReason = "a program lies outside the code area";
        } else if (layout.m_eFormat != TFXPFMT_CGNV2ELF_PACK &&
                   !TfxoIsShaderCode(pImage + layout.m_uiCodeArea + offset, programCodeSize, &version, &pszReason)) {
            PFX_ASSERT(pszReason);
        }
        if (pszReason && piProgram) *piProgram = i;
    }
    *ppszReason = pszReason;
    return pszReason ? E_FAIL : S_OK;
}

const uint8_t* TfxoRecord(const uint8_t* pImage, const TFXO_LAYOUT& layout, int index)
{
    return pImage + layout.m_uiRecordTable + TFXO_RECORD_SIZE * static_cast<size_t>(index);
}

bool TfxoRecordNameEquals(const uint8_t* pRecord, const char* pszName)
{
    const size_t length = std::strlen(pszName);
    if (length > TFXO_RECORD_NAME_SIZE || std::memcmp(pRecord, pszName, length) != 0) return false;
    return length == TFXO_RECORD_NAME_SIZE || pRecord[length] == 0;
}

void TfxoRecordCode(const uint8_t* pImage, const TFXO_LAYOUT& layout, int index, const uint8_t** ppCode,
                    uint32_t* pSize)
{
    const uint8_t* pRecord = TfxoRecord(pImage, layout, index);
    size_t offset = 0, size = 0;
    TfxoReadNumber(pRecord + TFXO_RECORD_NAME_SIZE, 16, &offset);
    TfxoReadNumber(pRecord + TFXO_RECORD_NAME_SIZE + 16, 16, &size);
    *ppCode = pImage + layout.m_uiCodeArea + offset;
    *pSize = static_cast<uint32_t>(size);
}

namespace {

// What TfxoIsShaderCode finds wrong with the code, or null.
const char* ShaderCodeFault(const uint8_t* pCode, size_t size, uint32_t* pVersion)
{
    if (size % 4 != 0 || size < 8) return NOT_WHOLE;
    const size_t count = size / 4;
    const uint32_t version = ReadToken(pCode);
    const uint32_t kind = version >> 16;
    const uint32_t major = (version >> 8) & 0xFF;
    const uint32_t minor = version & 0xFF;
    const bool bVertex = kind == 0xFFFE;
    if ((kind != 0xFFFE && kind != 0xFFFF) || !IsShaderVersion(bVertex, major, minor)) return NOT_WHOLE;
    *pVersion = version;
    const uint16_t shaderVersion = Version(static_cast<int>(major), static_cast<int>(minor));

    // Direct3D reads instruction by instruction: a known opcode of the version, then its parameters, each a
    // token with bit 31 set (the literals of the def instructions aside). From shader model 2 on, a parameter
    // addressed relative to a register is followed by its address token, and the instruction token carries the
    // number of tokens behind it, which must be exactly those; shader model 1 instructions are as long as their
    // parameters. The end token must close the stream.
    size_t i = 1;
    for (;;) {
        if (i >= count) return NOT_WHOLE;
        const uint32_t token = ReadToken(pCode + 4 * i);
        if (token == TOKEN_END) {
            if (i != count - 1) return NOT_WHOLE;
            break;
        }
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == OPCODE_COMMENT) {
            // Direct3D skips an empty comment but then reads the next token as an instruction, whatever it
            // is; no compiler writes one.
            const size_t length = (token >> 16) & 0x7FFF;
            if (length == 0) return "a program holds an empty comment";
            if (length > count - 1 - i) return NOT_WHOLE;
            i += 1 + length;
            continue;
        }
        if (token & TOKEN_PARAMETER) return NOT_WHOLE;
        const SHADER_INSTRUCTION* pInstruction = FindInstruction(bVertex, opcode, shaderVersion);
        if (!pInstruction) return NOT_WHOLE;

        size_t j = i + 1; // the next token to read
        auto parameter = [&](bool bAddressed) {
            if (j >= count) return false;
            const uint32_t value = ReadToken(pCode + 4 * j++);
            if (!(value & TOKEN_PARAMETER)) return false;
            if (!(value & PARAMETER_RELATIVE) || major < 2) return true;
            if (!bAddressed || j >= count) return false;
            return (ReadToken(pCode + 4 * j++) & TOKEN_PARAMETER) != 0;
        };
        if (opcode == OPCODE_DCL) {
            // The usage token and the declared register.
            if (!parameter(false) || !parameter(false)) return NOT_WHOLE;
        } else if (opcode == OPCODE_DEF || opcode == OPCODE_DEFI || opcode == OPCODE_DEFB) {
            const size_t literals = opcode == OPCODE_DEFB ? 1 : 4;
            if (!parameter(false) || literals > count - j) return NOT_WHOLE;
            j += literals;
        } else {
            size_t parameters = pInstruction->m_nDestinations + pInstruction->m_nSources;
            if (token & TOKEN_PREDICATED) ++parameters;
            for (size_t p = 0; p < parameters; ++p)
                if (!parameter(true)) return NOT_WHOLE;
        }
        if (major >= 2 && ((token >> 24) & 0xF) != j - i - 1) return NOT_WHOLE;
        i = j;
    }

    const uint8_t* pTable = nullptr;
    size_t tableSize = 0;
    if (!ScanForConstantTable(pCode, count, &pTable, &tableSize)) return NOT_WHOLE;
    return pTable ? CConstantTableCheck(pTable, tableSize).Check() : nullptr;
}

} // namespace

bool TfxoIsShaderCode(const uint8_t* pCode, size_t size, uint32_t* pVersion, const char** ppszReason)
{
    const char* pszFault = ShaderCodeFault(pCode, size, pVersion);
    if (ppszReason) *ppszReason = pszFault;
    return !pszFault;
}

} // namespace PPFX
