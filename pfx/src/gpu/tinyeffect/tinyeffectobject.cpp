/*
 * Implements the program and global-parameter objects of an effect. A program holds a shader
 * pointer that starts as the all-ones marker, a code pointer and a constant table made on demand,
 * and it answers constant lookups by name, by element and by description through that table. A
 * global parameter frees its value block only when it owns it, so array entries that point into a
 * shared block leave that block alone.
 */
#include "gpu/tinyeffect/tinyeffectobject.h"

#include <cstring>

namespace PPFX {

// The all-ones value differs from null, so a program can tell "not created yet" (this marker) from
// "created but unsupported" (null).
IUnknown* const __s_tfxProgramDummy = reinterpret_cast<IUnknown*>(~static_cast<uintptr_t>(0));

// ---- CTinyEffectProgram --------------------------------------------------------------------------------

CTinyEffectProgram::CTinyEffectProgram(CTinyEffect* pEffect)
    : CTinyEffectObject(pEffect), m_tfxProgram(__s_tfxProgramDummy), m_eProfileType(TFXPTYPE_UNKNOWN), m_uiCodeSize(0),
      m_pCode(nullptr), m_bAvailableProgramParameter(false), m_pD3DShaderParameterTable(nullptr)
{}

CTinyEffectProgram::~CTinyEffectProgram()
{
    // ReleaseShader skips null and the marker, so this call is harmless on a program whose shader
    // was never created.
    ReleaseShader();
    if (m_pD3DShaderParameterTable) {
        m_pD3DShaderParameterTable->Release();
        m_pD3DShaderParameterTable = nullptr;
    }
    for (int i = 0; i < m_apProgramParameter.size(); ++i) PFX_DELETE(m_apProgramParameter[i]);
    m_apProgramParameter.Clear();
}

void CTinyEffectProgram::ReleaseShader()
{
    // Null and the marker hold no interface, so only a real shader is released. Resetting to the
    // marker makes IsCreated false, so SetPassState creates the shader again on the next pass.
    if (m_tfxProgram && m_tfxProgram != __s_tfxProgramDummy) m_tfxProgram->Release();
    m_tfxProgram = __s_tfxProgramDummy;
}

bool CTinyEffectProgram::CheckTable() const
{
    PFX_ASSERT(m_pCode);
    PFX_ASSERT(m_uiCodeSize);
    PFX_ASSERT(m_pD3DShaderParameterTable);
    PFX_ASSERT(m_eProfileType == TFXPTYPE_VERTEX || m_eProfileType == TFXPTYPE_FRAGMENT);
    return m_pD3DShaderParameterTable != nullptr;
}

HRESULT CTinyEffectProgram::CreateConstantTable()
{
    PFX_ASSERT(m_pCode);
    PFX_ASSERT(m_uiCodeSize);
    PFX_ASSERT(m_eProfileType == TFXPTYPE_VERTEX || m_eProfileType == TFXPTYPE_FRAGMENT);
    // The table is made once, and later calls return the existing one. Without a real shader (the
    // marker or null) the result is E_FAIL, even when the code is present.
    if (m_pD3DShaderParameterTable) return S_OK;
    if (!m_tfxProgram || m_tfxProgram == __s_tfxProgramDummy || !m_pCode) return E_FAIL;
    return D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(m_pCode), &m_pD3DShaderParameterTable);
}

D3DXHANDLE CTinyEffectProgram::FindConstant(const char* pszName)
{
    if (!CheckTable()) return nullptr;
    // D3DX reads "[" and "." as a path into a constant's elements and members, and reads past a path that
    // ends badly ("a[1"); a top-level constant's name has neither.
    if (!pszName || std::strpbrk(pszName, "[.")) return nullptr;
    return m_pD3DShaderParameterTable->GetConstantByName(nullptr, pszName);
}

HRESULT CTinyEffectProgram::GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pDesc, UINT* puiCount)
{
    *puiCount = 0;
    if (!hConstant || !CheckTable()) return E_FAIL;
    // At most one description is asked for. On failure the reported count stays 0, so callers can
    // test the count alone.
    UINT uiCount = 1;
    const HRESULT hr = m_pD3DShaderParameterTable->GetConstantDesc(hConstant, pDesc, &uiCount);
    PFX_ASSERT(uiCount <= 1);
    *puiCount = _SUCCEEDED(hr) ? uiCount : 0;
    return hr;
}

bool CTinyEffectProgram::IsParameter(D3DXHANDLE hConstant)
{
    D3DXCONSTANT_DESC desc;
    UINT uiCount = 0;
    return _SUCCEEDED(GetConstantDesc(hConstant, &desc, &uiCount)) && uiCount > 0;
}

bool CTinyEffectProgram::IsParameterUsed(D3DXHANDLE hConstant)
{
    D3DXCONSTANT_DESC desc;
    UINT uiCount = 0;
    // A constant with a description but zero registers counts as a parameter but not as used.
    return _SUCCEEDED(GetConstantDesc(hConstant, &desc, &uiCount)) && uiCount > 0 && desc.RegisterCount > 0;
}

D3DXHANDLE CTinyEffectProgram::FindConstantElement(D3DXHANDLE hConstant, int index)
{
    if (!hConstant || !CheckTable()) return nullptr;
    return m_pD3DShaderParameterTable->GetConstantElement(hConstant, static_cast<UINT>(index));
}

// ---- CTinyEffectGlobalParameter ------------------------------------------------------------------------

CTinyEffectGlobalParameter::CTinyEffectGlobalParameter(CTinyEffect* pEffect)
    : CTinyEffectObject(pEffect), m_eType(ETFXPT_UNKNOWN), m_sizeOfElement(0), m_sizeOfInternalElement(0),
      m_nElements(0), m_bOwnData(false), m_bArray(false), m_pData(nullptr)
{}

CTinyEffectGlobalParameter::~CTinyEffectGlobalParameter()
{
    // Only the first entry of an array owns the block. The other entries point into it and must
    // not free it.
    if (m_bOwnData) PFX_DELETE_ARRAY(m_pData);
    m_pData = nullptr;
}

} // namespace PPFX
