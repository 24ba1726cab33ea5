// CTinyEffect: creation, loading of the container, programs and parameter bindings, device loss.
#include "gpu/tinyeffect/tinyeffect.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace PPFX {

SOLLUNE_API uint32_t gPfxEffectTraceLevel = 0;

namespace {

const char s_szDelimiters[] = " \t\n\r";
const char s_szFieldDelimiters[] = ", \t\n\r";
const char s_szComment[] = "//";
const char s_szQuotes[] = "\"'";
const char s_szGlobalParameter[] = "GlobalParameter:\n";
const char s_szEffect[] = "Effect:\n";

// Largest element count of a global parameter: the element count of a type in a constant table is 16-bit,
// so no program can read a larger array. The parameters together have no more entries either (each element
// is an entry of its own).
const int s_nMaxElements = 0xFFFF;

// atoi of a token, saturating instead of overflowing.
int ReadInt(const GPUString& token)
{
    const char* p = token.GetBuffer();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= INT_MAX) value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

int ElementSize(ETFXPARAMETERTYPE eType)
{
    switch (eType) {
    case ETFXPT_FLOAT:
        return TFX_SIZEOF_FLOAT;
    case ETFXPT_FLOAT4:
        return TFX_SIZEOF_FLOAT4;
    case ETFXPT_FLOAT4x4:
        return TFX_SIZEOF_FLOAT4x4;
    case ETFXPT_SAMPLER:
        return TFX_SIZEOF_SAMPLER;
    default:
        PFX_ASSERT(false);
        return 0;
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One field of a technique line: from the cursor up to the next comma or "//", without leading blanks and
// trailing white space. The cursor moves behind the comma; a comment ends the line.
GPUString TakeField(const char*& cursor, const char* end)
{
    while (cursor < end && IsBlank(*cursor)) ++cursor;
    const char* stop = cursor;
    while (stop < end && *stop != ',' && !(*stop == '/' && stop + 1 < end && stop[1] == '/')) ++stop;
    const char* last = stop;
    while (last > cursor && IsWhite(last[-1])) --last;
    GPUString field(cursor, static_cast<int>(last - cursor), static_cast<int>(last - cursor));
    cursor = stop < end && *stop == ',' ? stop + 1 : end;
    return field;
}

const char* ClassName(D3DXPARAMETER_CLASS eClass)
{
    switch (eClass) {
    case D3DXPC_SCALAR:
        return "scalar";
    case D3DXPC_VECTOR:
        return "vector";
    case D3DXPC_MATRIX_ROWS:
        return "row matrix";
    case D3DXPC_MATRIX_COLUMNS:
        return "column matrix";
    case D3DXPC_OBJECT:
        return "object";
    case D3DXPC_STRUCT:
        return "structure";
    default:
        return "unknown class";
    }
}

// Whether the pass can upload a global parameter of the type into the constant from the parameter's values
// alone. The upload hands D3DX the parameter's first n elements, n being the elements of the constant that
// the program reads (at most the parameter's): n floats to SetFloatArray, n vectors to SetVectorArray, n
// matrices to SetMatrixArray; a single value goes to SetFloat (by value), SetVector or SetMatrix. D3DX sets
// the constant element by element and each element register by register, reads a register's values where the
// setter's layout puts them, and moves on to the next element by what the element's class holds in that
// layout, for as long as the values given last:
// - floats: an element's rows times columns floats one after the other, whatever the class of the number.
// - vectors: each register from a vector of its own. A single-row scalar or vector reads its one row and
//   moves on by a float or a vector, a row matrix reads its rows from as many vectors. A scalar of more rows
//   reads a vector a row but moves on by a float (four rows: 9 floats past the last vector); a column matrix
//   reads its rows four floats apart and moves on by as many vectors as it has rows, but counts only its
//   columns against the vectors given (4,095 four-row, one-column matrices read 262 KB of 64 KB).
// - matrices: a matrix of either order takes one matrix; a single-row scalar or vector reads its row from
//   one as for vectors, and a scalar of more rows reads past them as for vectors.
// - structures: each member is read by its own rows in the setter's layout but placed by the values it
//   holds, so a member of more than one row reads past what is given. Objects (samplers) D3DX does not set
//   from numbers: the pass fails.
// So a number of any class fits a FLOAT parameter, a single-row scalar or vector or a row matrix a FLOAT4
// parameter, a matrix or a single-row scalar or vector a FLOAT4x4 parameter: D3DX then reads no more than the
// n elements given, which lie in the parameter's values (the container check keeps rows and columns of
// numbers within 1 to 4). Samplers are bound by their sampler index, and no setter reads their values;
// parameters of other types fail at the pass.
bool FitsParameterType(const D3DXCONSTANT_DESC& desc, ETFXPARAMETERTYPE eType)
{
    const bool bMatrix = desc.Class == D3DXPC_MATRIX_ROWS || desc.Class == D3DXPC_MATRIX_COLUMNS;
    const bool bRow = (desc.Class == D3DXPC_SCALAR || desc.Class == D3DXPC_VECTOR) && desc.Rows == 1;
    switch (eType) {
    case ETFXPT_FLOAT:
        return bMatrix || desc.Class == D3DXPC_SCALAR || desc.Class == D3DXPC_VECTOR;
    case ETFXPT_FLOAT4:
        return bRow || desc.Class == D3DXPC_MATRIX_ROWS;
    case ETFXPT_FLOAT4x4:
        return bRow || bMatrix;
    default:
        return true;
    }
}

} // namespace

CTinyEffect* CTinyEffect::Create(const void* pData, size_t uiDataSize, IDirect3DDevice9* pD3DDevice, bool bReference)
{
    CTinyEffect* pEffect = PFX_NEW("CTinyEffect") CTinyEffect();
    if (!pEffect) return nullptr;
    if (_FAILED(pEffect->CreateFromMemory(pData, uiDataSize, pD3DDevice, bReference))) {
        pEffect->Release();
        return nullptr;
    }
    return pEffect;
}

CTinyEffect::CTinyEffect()
    : m_bGlobalParameter(false), m_tfxContext(nullptr), m_bSortTechniqueByName(false),
      m_bSortGlobalParameterByName(false), m_bOwnImage(false), m_pTfxoMemImage(nullptr), m_uiTfxoImageSize(0),
      m_nTfxoPrograms(0), m_eProgramFormat(TFXPFMT_D3D9), m_pRecordTable(nullptr), m_pCodeArea(nullptr),
      m_hCurrentTechnique(0), m_uiPassCount(0), m_uiBeginFlags(0), m_uiCurrentPass(0), m_bTraceEnable(false)
{
    std::memset(&m_DeviceCaps, 0, sizeof(m_DeviceCaps));
    std::memset(&m_tfxoLayout, 0, sizeof(m_tfxoLayout));
}

CTinyEffect::~CTinyEffect()
{
    Clear();
}

HRESULT CTinyEffect::OnResetDevice()
{
    return S_OK;
}

HRESULT CTinyEffect::OnLostDevice()
{
    // No texture reference survives the loss; shaders are made again at their next pass. Constant tables and
    // bindings come from the bytecode and stay.
    for (int i = 0; i < m_apGlobalParameter.size(); ++i) {
        CTinyEffectGlobalParameter* pParameter = m_apGlobalParameter[i];
        if (pParameter->m_eType == ETFXPT_SAMPLER && pParameter->m_bOwnData && pParameter->m_pData)
            std::memset(pParameter->m_pData, 0,
                        static_cast<size_t>(pParameter->m_sizeOfElement) *
                            static_cast<size_t>(pParameter->m_nElements));
    }
    for (int i = 0; i < m_apProgram.size(); ++i) m_apProgram[i]->ReleaseShader();
    return S_OK;
}

HRESULT CTinyEffect::SetContext(IDirect3DDevice9* pD3DDevice)
{
    Clear();
    IDirect3DDevice9* tfxContext = pD3DDevice;
    if (!tfxContext) {
        PFX_ASSERT(tfxContext);
        return E_INVALIDARG;
    }
    m_tfxContext = tfxContext;
    m_tfxContext->GetDeviceCaps(&m_DeviceCaps);
    m_bTraceEnable = false;
    return S_OK;
}

void CTinyEffect::Clear()
{
    m_strText.MakeEmpty();
    m_strEffectName.MakeEmpty();
    m_strGlobalParameter.MakeEmpty();
    m_bGlobalParameter = false;
    m_bSortTechniqueByName = false;
    m_bSortGlobalParameterByName = false;
    for (int i = 0; i < m_apTechnique.size(); ++i) PFX_DELETE(m_apTechnique[i]);
    m_apTechnique.Clear();
    for (int i = 0; i < m_apProgram.size(); ++i) PFX_DELETE(m_apProgram[i]);
    m_apProgram.Clear();
    for (int i = 0; i < m_apGlobalParameter.size(); ++i) PFX_DELETE(m_apGlobalParameter[i]);
    m_apGlobalParameter.Clear();
    m_tfxContext = nullptr;
    std::memset(&m_DeviceCaps, 0, sizeof(m_DeviceCaps));
    ReleaseMemImage();
    m_hCurrentTechnique = 0;
    m_uiPassCount = 0;
    m_uiBeginFlags = 0;
    m_uiCurrentPass = 0;
}

void CTinyEffect::ReleaseMemImage()
{
    if (m_bOwnImage) PFX_DELETE_ARRAY(const_cast<uint8_t*>(m_pTfxoMemImage));
    m_bOwnImage = false;
    m_pTfxoMemImage = nullptr;
    m_uiTfxoImageSize = 0;
    std::memset(&m_tfxoLayout, 0, sizeof(m_tfxoLayout));
    m_nTfxoPrograms = 0;
    m_strProgramFormat.MakeEmpty();
    m_eProgramFormat = TFXPFMT_D3D9;
    m_pRecordTable = nullptr;
    m_pCodeArea = nullptr;
}

HRESULT CTinyEffect::CreateFromMemory(const void* pData, size_t uiDataSize, IDirect3DDevice9* pD3DDevice,
                                      bool bReference)
{
    SetContext(pD3DDevice);
    if (!pData) {
        PFX_ASSERT(pData);
        return E_INVALIDARG;
    }
    PFX_TRACE(1, "CTinyEffect::CreateFromMemory(): Create effect from Memory\n");

    if (TfxoIsContainer(pData, uiDataSize)) {
        const uint8_t* pImage = static_cast<const uint8_t*>(pData);
        size_t imageSize = 0;
        if (!TfxoReadImageSize(pImage, uiDataSize, &imageSize) || imageSize > uiDataSize) {
            PFX_ERROR("CTinyEffect::CreateFromMemory(): damaged container: %s.\n", "its size exceeds the data");
            return E_FAIL;
        }
        if (bReference) {
            m_pTfxoMemImage = pImage;
        } else {
            uint8_t* pCopy = PFX_NEW_ARRAY(uint8_t, static_cast<uint32_t>(imageSize));
            if (!pCopy) return E_OUTOFMEMORY;
            std::memcpy(pCopy, pImage, imageSize);
            m_pTfxoMemImage = pCopy;
            m_bOwnImage = true;
        }
        m_uiTfxoImageSize = imageSize;
    } else {
        // A text-only effect: techniques without programs.
        if (!std::memchr(pData, 0, uiDataSize)) {
            PFX_ERROR("CTinyEffect::CreateFromMemory(): damaged effect: %s.\n", "the text has no end");
            return E_FAIL;
        }
        m_strText = static_cast<const char*>(pData);
    }
    return BuildEffect();
}

HRESULT CTinyEffect::BuildEffect()
{
    m_bSortTechniqueByName = true;
    if (m_pTfxoMemImage) {
        const char* pszReason = nullptr;
        int iProgram = -1;
        if (_FAILED(TfxoLocateImage(m_pTfxoMemImage, m_uiTfxoImageSize, &m_tfxoLayout, &pszReason, &iProgram))) {
            if (iProgram >= 0)
                PFX_ERROR("CTinyEffect::BuildEffect(): damaged container: %s (program record %d).\n", pszReason,
                          iProgram);
            else PFX_ERROR("CTinyEffect::BuildEffect(): damaged container: %s.\n", pszReason);
            return E_FAIL;
        }
        m_nTfxoPrograms = m_tfxoLayout.m_nPrograms;
        m_strProgramFormat = m_tfxoLayout.m_szFormatName;
        m_eProgramFormat = m_tfxoLayout.m_eFormat;
        m_pRecordTable = m_pTfxoMemImage + m_tfxoLayout.m_uiRecordTable;
        m_pCodeArea = m_pTfxoMemImage + m_tfxoLayout.m_uiCodeArea;
        m_strText = reinterpret_cast<const char*>(m_pTfxoMemImage + TFXO_HEADER_SIZE);
    }

    // The global parameter section runs from the end of the "GlobalParameter:" line to "Effect:" (whatever
    // follows "Effect:" is not read); the technique text ends with the "GlobalParameter:" line.
    int parameterStart = m_strText.Find(s_szGlobalParameter);
    const int sourceStart = m_strText.Find(s_szEffect, parameterStart > 0 ? parameterStart : 1);
    const int markerLength = static_cast<int>(sizeof(s_szGlobalParameter)) - 2; // without the LF
    if (parameterStart > 0) {
        m_strGlobalParameter = m_strText.MidRange(parameterStart + markerLength, sourceStart > 0 ? sourceStart - 1 : 0);
        m_bGlobalParameter = true;
        m_strText.KeepRange(1, parameterStart + markerLength - 1);
    } else if (sourceStart > 0) {
        parameterStart = m_strText.GetLength() + 1; // not found: past the end
        PFX_ASSERT(sourceStart > parameterStart);
        m_strText.KeepRange(1, sourceStart + static_cast<int>(sizeof(s_szEffect)) - 3);
    }
    PFX_FX_TRACE(1, "CTinyEffect::BuildEffect(): \n\n%s\n\n", m_strText.GetBuffer());

    m_bSortGlobalParameterByName = false;
    HRESULT hr = m_bGlobalParameter ? ParseGlobalParameters() : S_OK;
    if (_SUCCEEDED(hr)) hr = ParseTechniques();
    if (_FAILED(hr)) return hr;
    for (int i = 0; i < m_apProgram.size(); ++i) CreateParameter(m_apProgram[i], i);
    TraceEffect();
    return S_OK;
}

HRESULT CTinyEffect::ParseGlobalParameters()
{
    GPUString section(m_strGlobalParameter);
    GPUString token;
    section.Tokenize(token, s_szDelimiters, s_szComment, s_szQuotes);
    const int count = ReadInt(token);
    for (int i = 0; i < count; ++i) {
        GPUString name, type, elements;
        section.Tokenize(name, s_szFieldDelimiters, s_szComment, s_szQuotes);
        section.Tokenize(type, s_szFieldDelimiters, s_szComment, s_szQuotes);
        section.Tokenize(elements, s_szFieldDelimiters, s_szComment, s_szQuotes);
        if (elements.GetLength() == 0 && section.GetLength() == 0) {
            PFX_ERROR("CTinyEffect::BuildEffect(): damaged effect: %s.\n", "fewer global parameters than counted");
            return E_FAIL;
        }
        const ETFXPARAMETERTYPE eType = static_cast<ETFXPARAMETERTYPE>(ReadInt(type));
        const int nElements = ReadInt(elements);
        if (nElements > s_nMaxElements) {
            PFX_ERROR("CTinyEffect::BuildEffect(): damaged effect: %s.\n", "a global parameter has too many elements");
            return E_FAIL;
        }
        if (nElements > s_nMaxElements - m_apGlobalParameter.size()) {
            PFX_ERROR("CTinyEffect::BuildEffect(): damaged effect: %s.\n",
                      "the global parameters have too many elements in all");
            return E_FAIL;
        }
        PFX_ASSERT(eType == ETFXPT_FLOAT || eType == ETFXPT_FLOAT4 || eType == ETFXPT_FLOAT4x4 ||
                   eType == ETFXPT_SAMPLER);
        if (CreateGlobalParameter(name.GetBuffer(), eType, nElements, false) < 0 && nElements >= 0)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTinyEffect::ParseTechniques()
{
    GPUString text(m_strText);
    GPUString token;
    text.Tokenize(m_strEffectName, s_szDelimiters, s_szComment, s_szQuotes);
    text.Tokenize(token, s_szDelimiters, s_szComment, s_szQuotes);
    const int count = ReadInt(token);

    const char* cursor = text.GetBuffer();
    const char* const end = cursor + text.GetLength();
    while (cursor < end && IsBlank(*cursor)) ++cursor;
    int lines = 0;
    for (const char* line = cursor; line < end; ++lines) {
        const void* lineFeed = std::memchr(line, '\n', static_cast<size_t>(end - line));
        line = lineFeed ? static_cast<const char*>(lineFeed) + 1 : end;
    }
    if (count < 0 || count > lines) {
        PFX_ERROR("CTinyEffect::BuildEffect(): damaged effect: %s.\n", "the technique count does not match the lines");
        return E_FAIL;
    }

    if (!m_apTechnique.Reserve(count)) return E_OUTOFMEMORY;
    for (int i = 0; i < count; ++i) {
        CTinyEffectTechnique* pTechnique = PFX_NEW("CTinyEffectTechnique") CTinyEffectTechnique(this);
        if (!pTechnique) return E_OUTOFMEMORY;
        m_apTechnique.PushBack(pTechnique);
    }

    for (int i = 0; i < count; ++i) {
        const void* lineFeed = std::memchr(cursor, '\n', static_cast<size_t>(end - cursor));
        const char* lineEnd = lineFeed ? static_cast<const char*>(lineFeed) : end;
        const char* field = cursor;
        cursor = lineFeed ? lineEnd + 1 : end;
        while (field < lineEnd && IsBlank(*field)) ++field;

        const void* comma = std::memchr(field, ',', static_cast<size_t>(lineEnd - field));
        const char* nameEnd = comma ? static_cast<const char*>(comma) : lineEnd;
        CTinyEffectTechnique* pTechnique = m_apTechnique[i];
        pTechnique->m_strName = GPUString(field, static_cast<int>(nameEnd - field), static_cast<int>(nameEnd - field));
        field = comma ? nameEnd + 1 : lineEnd;
        const GPUString strVertexProgramName = TakeField(field, lineEnd);
        const GPUString strVertexProgramFile = TakeField(field, lineEnd);
        const GPUString strFragmentProgramName = TakeField(field, lineEnd);
        const GPUString strFragmentProgramFile = TakeField(field, lineEnd);
        PFX_FX_TRACE(1, "pTechnique->m_strName: %s\n", pTechnique->m_strName.GetBuffer());
        PFX_FX_TRACE(1, "strVertexProgramName: %s\n", strVertexProgramName.GetBuffer());
        PFX_FX_TRACE(1, "strVertexProgramFile: %s\n", strVertexProgramFile.GetBuffer());
        PFX_FX_TRACE(1, "strFragmentProgramName: %s\n", strFragmentProgramName.GetBuffer());
        PFX_FX_TRACE(1, "strFragmentProgramFile: %s\n", strFragmentProgramFile.GetBuffer());

        HRESULT hr = CheckProgramReference(strVertexProgramFile, TFXPTYPE_VERTEX);
        if (_SUCCEEDED(hr)) hr = CheckProgramReference(strFragmentProgramFile, TFXPTYPE_FRAGMENT);
        if (_FAILED(hr)) return hr;

        const bool bCreateNow = !m_bGlobalParameter && (i == 0 || i == count - 1 || i == count / 2);
        pTechnique->m_idVertexProgram =
            AddProgram(strVertexProgramName, strVertexProgramFile, TFXPTYPE_VERTEX, bCreateNow);
        PFX_ASSERT(pTechnique->m_idVertexProgram >= 0);
        pTechnique->m_idFragmentProgram =
            AddProgram(strFragmentProgramName, strFragmentProgramFile, TFXPTYPE_FRAGMENT, bCreateNow);
        PFX_ASSERT(pTechnique->m_idFragmentProgram >= 0);
    }
    return S_OK;
}

HRESULT CTinyEffect::CheckProgramReference(const GPUString& strFile, ETFX_PROGRAMTYPE eType)
{
    // A text-only effect has no records: its programs fail when they are first created.
    if (!m_pTfxoMemImage) return S_OK;
    const int index = FindProgramIndex(strFile.GetBuffer());
    if (index < 0) {
        PFX_ERROR("CTinyEffect::BuildEffect(): damaged container: the program reference \"%s\" selects no program.\n",
                  strFile.GetBuffer());
        return E_FAIL;
    }
    if (m_eProgramFormat == TFXPFMT_CGNV2ELF_PACK) return S_OK; // not Direct3D code: never read
    const uint8_t* pCode = nullptr;
    uint32_t uiSize = 0;
    TfxoRecordCode(m_pTfxoMemImage, m_tfxoLayout, index, &pCode, &uiSize);
    uint32_t version;
    std::memcpy(&version, pCode, sizeof(version));
    if ((version >> 16) != (eType == TFXPTYPE_VERTEX ? 0xFFFEu : 0xFFFFu)) {
        PFX_ERROR("CTinyEffect::BuildEffect(): damaged container: the program reference \"%s\" does not select a "
                  "%s program.\n",
                  strFile.GetBuffer(), eType == TFXPTYPE_VERTEX ? "vertex" : "fragment");
        return E_FAIL;
    }
    return S_OK;
}

void CTinyEffect::TraceEffect()
{
    if (gPfxEffectTraceLevel < 1) return;
    PFX_FX_TRACE(1, "\nm_apGlobalParameter.size(): %d\n", m_apGlobalParameter.size());
    for (int i = 0; i < m_apGlobalParameter.size(); ++i) {
        const CTinyEffectGlobalParameter* p = m_apGlobalParameter[i];
        PFX_FX_TRACE(1, "\n");
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_eType: %d: %s\n", i, p->m_eType, GetParameterTypeName(p->m_eType));
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_sizeOfElement: %d\n", i, p->m_sizeOfElement);
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_nElements: %d\n", i, p->m_nElements);
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_sizeOfElement: %d\n", i, p->m_sizeOfElement);
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_strName: %s\n", i, p->m_strName.GetBuffer());
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_strElementName: %s\n", i, p->m_strElementName.GetBuffer());
        // The address's low 32 bits: the line's format has one 32-bit field.
        PFX_FX_TRACE(1, "m_apGlobalParameter[%d]->m_pData: 0x%0x\n", i,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(p->m_pData)));
    }
}

int CTinyEffect::CreateGlobalParameter(const char* pszName, ETFXPARAMETERTYPE eType, int nElements, bool bAllowExist)
{
    const int indexExist = FindGlobalParameter(pszName, false);
    if (indexExist >= 0) {
        if (!bAllowExist) PFX_ASSERT(indexExist < 0);
        return indexExist;
    }
    if (nElements < 0) {
        PFX_ASSERT(nElements >= 0);
        return -1;
    }
    const bool bArray = nElements > 0;
    const int count = bArray ? nElements : 1;
    const int size = ElementSize(eType);
    PFX_FX_TRACE(1, "CTinyEffect::CreateGlobalParameter():\nstrName: %s\neType: %d\nnElements: %d\n", pszName, eType,
                 nElements);

    const size_t bytes = static_cast<size_t>(size) * static_cast<size_t>(count);
    uint8_t* pData = PFX_NEW_ARRAY(uint8_t, static_cast<uint32_t>(bytes));
    if (!pData || !m_apGlobalParameter.Reserve(m_apGlobalParameter.size() + count)) {
        PFX_DELETE_ARRAY(pData);
        return -1;
    }
    std::memset(pData, 0, bytes);
    const int first = m_apGlobalParameter.size();
    for (int i = 0; i < count; ++i) {
        CTinyEffectGlobalParameter* pParameter = PFX_NEW("CTinyEffectGlobalParameter") CTinyEffectGlobalParameter(this);
        if (!pParameter) {
            if (i == 0) PFX_DELETE_ARRAY(pData);
            return -1;
        }
        pParameter->m_eType = eType;
        pParameter->m_sizeOfElement = size;
        pParameter->m_sizeOfInternalElement = size;
        pParameter->m_nElements = count - i;
        pParameter->m_strName = pszName;
        if (bArray) {
            char szIndex[16];
            std::snprintf(szIndex, sizeof(szIndex), "[%d]", i);
            pParameter->m_strElementName = pParameter->m_strName + szIndex;
        } else {
            pParameter->m_strElementName = pszName;
        }
        pParameter->m_bArray = bArray;
        pParameter->m_bOwnData = i == 0;
        pParameter->m_pData = pData + static_cast<size_t>(size) * static_cast<size_t>(i);
        m_apGlobalParameter.PushBack(pParameter);
        PFX_FX_TRACE(1, "\nm_strName       : %s\nm_strElementName: %s\n", pParameter->m_strName.GetBuffer(),
                     pParameter->m_strElementName.GetBuffer());
    }
    return first;
}

int CTinyEffect::AddProgram(const GPUString& strName, const GPUString& strFile, ETFX_PROGRAMTYPE eType, bool bCreateNow)
{
    const int existing = FindProgramByReference(strFile.GetBuffer());
    if (existing >= 0) return existing;

    CTinyEffectProgram* pProgram = PFX_NEW("CTinyEffectProgram") CTinyEffectProgram(this);
    if (!pProgram) return -1;
    pProgram->m_strName = strName;
    pProgram->m_strFile = strFile;
    pProgram->m_eProfileType = eType;
    if (bCreateNow) {
        pProgram->m_tfxProgram = nullptr;
        const HRESULT hr = CreateProgram(pProgram);
        if (_FAILED(hr) && hr != E_NOTIMPL) {
            PFX_ASSERT(_SUCCEEDED(hr));
            PFX_DELETE(pProgram);
            return -1;
        }
    }
    if (!m_apProgram.PushBack(pProgram)) {
        PFX_DELETE(pProgram);
        return -1;
    }
    return m_apProgram.size() - 1;
}

HRESULT CTinyEffect::CreateProgram(CTinyEffectProgram* pProgram)
{
    if (!pProgram) {
        PFX_ASSERT(pProgram);
        return E_INVALIDARG;
    }
    if (!m_pTfxoMemImage) {
        PFX_ASSERT(m_pTfxoMemImage);
        return E_FAIL;
    }
    const uint8_t* pProgramCode = pProgram->m_pCode;
    if (!pProgramCode && m_eProgramFormat != TFXPFMT_CGNV2ELF_PACK) {
        const int index = FindProgramIndex(pProgram->m_strFile.GetBuffer());
        const bool bRecompile = index < 0;
        PFX_ASSERT(!bRecompile);
        if (!bRecompile) {
            TfxoRecordCode(m_pTfxoMemImage, m_tfxoLayout, index, &pProgram->m_pCode, &pProgram->m_uiCodeSize);
            pProgramCode = pProgram->m_pCode;
        }
    }
    if (!pProgramCode) {
        PFX_ASSERT(pProgramCode);
        return E_FAIL;
    }

    const DWORD* pCode = reinterpret_cast<const DWORD*>(pProgramCode);
    const DWORD dwVersion = D3DXGetShaderVersion(pCode) & 0xFFFF;
    IUnknown* pShader = nullptr;
    HRESULT hr = S_OK;
    if (pProgram->m_eProfileType == TFXPTYPE_VERTEX) {
        if (m_tfxContext && (m_DeviceCaps.VertexShaderVersion & 0xFFFF) >= dwVersion) {
            IDirect3DVertexShader9* pVertexShader = nullptr;
            hr = m_tfxContext->CreateVertexShader(pCode, &pVertexShader);
            if (_FAILED(hr))
                PFX_ERROR("CTinyEffect::CreateProgram(): pD3DDevice->CreateVertexShader() failed (0x%x).\n",
                          static_cast<unsigned>(hr));
            else pShader = pVertexShader;
        }
    } else if (m_tfxContext && (m_DeviceCaps.PixelShaderVersion & 0xFFFF) >= dwVersion) {
        IDirect3DPixelShader9* pPixelShader = nullptr;
        hr = m_tfxContext->CreatePixelShader(pCode, &pPixelShader);
        if (_FAILED(hr))
            PFX_ERROR("CTinyEffect::CreateProgram(): pD3DDevice->CreatePixelShader() failed (0x%x).\n",
                      static_cast<unsigned>(hr));
        else pShader = pPixelShader;
    }
    if (pShader) {
        UINT uiCodeSize = 0;
        if (pProgram->m_eProfileType == TFXPTYPE_VERTEX)
            static_cast<IDirect3DVertexShader9*>(pShader)->GetFunction(nullptr, &uiCodeSize);
        else static_cast<IDirect3DPixelShader9*>(pShader)->GetFunction(nullptr, &uiCodeSize);
        PFX_ASSERT(uiCodeSize == pProgram->m_uiCodeSize);
    }
    pProgram->m_tfxProgram = pShader;
    return pShader ? S_OK : E_NOTIMPL;
}

HRESULT CTinyEffect::CreateParameter(CTinyEffectProgram* pProgram, int iProgram)
{
    if (pProgram->m_bAvailableProgramParameter || !pProgram->m_tfxProgram || !pProgram->IsCreated()) return S_OK;
    if (_FAILED(pProgram->CreateConstantTable())) {
        // Code without a constant table reads no global parameter.
        pProgram->m_bAvailableProgramParameter = true;
        return S_OK;
    }
    PFX_FX_TRACE(1, "CTinyEffect::CreateParameter(): \n%d: %s\n", iProgram, pProgram->m_strName.GetBuffer());
    if (!m_bGlobalParameter) {
        pProgram->m_bAvailableProgramParameter = true;
        return S_OK;
    }

    // Each declared parameter once, through its first entry.
    for (int first = 0; first < m_apGlobalParameter.size();) {
        CTinyEffectGlobalParameter* pGlobal = m_apGlobalParameter[first];
        const int next = first + (pGlobal->m_nElements > 0 ? pGlobal->m_nElements : 1);
        const D3DXHANDLE hConstant = pProgram->FindConstant(pGlobal->m_strName.GetBuffer());
        if (!pProgram->IsParameter(hConstant)) {
            first = next;
            continue;
        }
        int nReferenced = 0;
        if (!pGlobal->m_bArray) {
            nReferenced = pProgram->IsParameterUsed(hConstant) ? 1 : 0;
        } else {
            for (int i = 0; i < pGlobal->m_nElements; ++i) {
                const D3DXHANDLE hElement = pProgram->FindConstantElement(hConstant, i);
                if (!hElement) break;
                if (pProgram->IsParameterUsed(hElement)) nReferenced = i + 1;
            }
        }
        if (gPfxEffectTraceLevel >= 1) {
            if (pGlobal->m_bArray) {
                char szReferenced[48] = "";
                if (nReferenced > 0)
                    std::snprintf(szReferenced, sizeof(szReferenced), " %d elements referenced", nReferenced);
                PFX_FX_TRACE(1, "cgParameter name: %s[%d]%s.\n", pGlobal->m_strName.GetBuffer(), pGlobal->m_nElements,
                             szReferenced);
            } else {
                PFX_FX_TRACE(1, "cgParameter name: %s%s.\n", pGlobal->m_strName.GetBuffer(),
                             nReferenced > 0 ? " referenced" : "");
            }
        }

        D3DXCONSTANT_DESC desc;
        UINT uiCount = 0;
        if (nReferenced == 0 || _FAILED(pProgram->GetConstantDesc(hConstant, &desc, &uiCount)) || uiCount == 0)
            std::memset(&desc, 0, sizeof(desc));
        if (nReferenced > 0 && !FitsParameterType(desc, pGlobal->m_eType)) {
            // Its upload would read past the parameter's values: unbound, the constant keeps what the device has.
            PFX_WARNING("CTinyEffect::CreateParameter(): the constant %s of program %s does not fit its global "
                        "parameter, of type %s (it is a %s of %u rows and %u columns); it is not bound.\n",
                        pGlobal->m_strName.GetBuffer(), pProgram->m_strName.GetBuffer(),
                        GetParameterTypeName(pGlobal->m_eType), ClassName(desc.Class), desc.Rows, desc.Columns);
            nReferenced = 0;
        }

        if (nReferenced > 0 && pGlobal->m_eType == ETFXPT_SAMPLER && pGlobal->m_bArray) {
            for (int i = 0; i < nReferenced; ++i) {
                CTinyEffectProgramParameter* pBinding =
                    PFX_NEW("CTinyEffectProgramParameter") CTinyEffectProgramParameter(this);
                if (!pBinding) return E_OUTOFMEMORY;
                D3DXCONSTANT_DESC acd[1];
                UINT uiElementCount = 0;
                pBinding->m_hParameter = pProgram->FindConstantElement(hConstant, i);
                if (_FAILED(pProgram->GetConstantDesc(pBinding->m_hParameter, acd, &uiElementCount)) ||
                    uiElementCount == 0)
                    std::memset(acd, 0, sizeof(acd));
                PFX_ASSERT(acd[0].RegisterCount);
                char szIndex[16];
                std::snprintf(szIndex, sizeof(szIndex), "[%d]", i);
                pBinding->m_strName = pGlobal->m_strName + szIndex;
                pBinding->m_iGlobalParameter = first + i;
                pBinding->m_pGlobalParameter = m_apGlobalParameter[first + i];
                pBinding->m_bArray = false;
                pBinding->m_iElementIndex = i;
                pBinding->m_nElementReferenced = acd[0].RegisterCount ? 1 : 0;
                pBinding->m_iResourceIndex = static_cast<int>(acd[0].RegisterIndex);
                if (!pProgram->m_apProgramParameter.PushBack(pBinding)) {
                    PFX_DELETE(pBinding);
                    return E_OUTOFMEMORY;
                }
            }
        } else if (nReferenced > 0) {
            CTinyEffectProgramParameter* pBinding =
                PFX_NEW("CTinyEffectProgramParameter") CTinyEffectProgramParameter(this);
            if (!pBinding) return E_OUTOFMEMORY;
            pBinding->m_hParameter = hConstant;
            pBinding->m_strName = pGlobal->m_strName;
            pBinding->m_iGlobalParameter = first;
            pBinding->m_pGlobalParameter = pGlobal;
            pBinding->m_bArray = pGlobal->m_bArray;
            pBinding->m_iElementIndex = 0;
            pBinding->m_nElementReferenced = nReferenced;
            pBinding->m_iResourceIndex = static_cast<int>(desc.RegisterIndex);
            if (!pProgram->m_apProgramParameter.PushBack(pBinding)) {
                PFX_DELETE(pBinding);
                return E_OUTOFMEMORY;
            }
        }
        first = next;
    }
    pProgram->m_bAvailableProgramParameter = true;
    return S_OK;
}

int CTinyEffect::FindProgramIndex(const char* pszFile)
{
    int programIndex = -1;
    if (TfxoParseIndex(pszFile, &programIndex)) {
        if (!(programIndex >= 0 && programIndex < m_nTfxoPrograms)) {
            PFX_ASSERT(programIndex >= 0 && programIndex < m_nTfxoPrograms);
            return -1;
        }
        return programIndex;
    }
    for (int i = 0; i < m_nTfxoPrograms; ++i)
        if (TfxoRecordNameEquals(TfxoRecord(m_pTfxoMemImage, m_tfxoLayout, i), pszFile)) return i;
    return -1;
}

const uint8_t* CTinyEffect::GetProgramCode(CTinyEffectProgram* pProgram, uint32_t* puiSize)
{
    if (pProgram && !pProgram->m_pCode && m_pTfxoMemImage && m_eProgramFormat != TFXPFMT_CGNV2ELF_PACK) {
        const int index = FindProgramIndex(pProgram->m_strFile.GetBuffer());
        if (index >= 0)
            TfxoRecordCode(m_pTfxoMemImage, m_tfxoLayout, index, &pProgram->m_pCode, &pProgram->m_uiCodeSize);
    }
    if (puiSize) *puiSize = pProgram ? pProgram->m_uiCodeSize : 0;
    return pProgram ? pProgram->m_pCode : nullptr;
}

uint32_t CTinyEffect::GetProgramCodeSize(CTinyEffectProgram* pProgram)
{
    uint32_t uiSize = 0;
    GetProgramCode(pProgram, &uiSize);
    return uiSize;
}

int CTinyEffect::FindTechnique(const char* pszName)
{
    const int count = m_apTechnique.size();
    if (!pszName || count == 0) return -1;
    if (!m_bSortTechniqueByName) {
        for (int i = 0; i < count; ++i)
            if (m_apTechnique[i]->m_strName == pszName) return i;
        return -1;
    }
    int lo = 0;
    int hi = count - 1;
    for (;;) {
        const int mid = (lo + hi) / 2;
        const int order = std::strcmp(pszName, m_apTechnique[mid]->m_strName.GetBuffer());
        if (order == 0) return mid;
        if (lo >= hi) return -1;
        if (order < 0) hi = mid - 1;
        else lo = mid + 1;
    }
}

int CTinyEffect::FindGlobalParameter(const char* pszName, bool bElementName)
{
    if (!pszName) return -1;
    for (int i = 0; i < m_apGlobalParameter.size(); ++i) {
        if (m_apGlobalParameter[i]->m_strName == pszName) return i;
        if (bElementName && m_apGlobalParameter[i]->m_strElementName == pszName) return i;
    }
    return -1;
}

int CTinyEffect::FindProgramByReference(const char* pszFile)
{
    for (int i = 0; i < m_apProgram.size(); ++i)
        if (m_apProgram[i]->m_strFile == pszFile) return i;
    return -1;
}

const char* CTinyEffect::GetParameterTypeName(int eType)
{
    switch (eType) {
    case ETFXPT_UNKNOWN:
    case ETFXPT_FLOAT:
        return "ETFXPT_FLOAT";
    case ETFXPT_FLOAT4:
        return "ETFXPT_FLOAT4";
    case ETFXPT_FLOAT4x4:
        return "ETFXPT_FLOAT4x4";
    case ETFXPT_SAMPLER:
        return "ETFXPT_SAMPLER";
    default:
        return "invalid ETFXPARAMETERTYPE";
    }
}

} // namespace PPFX
