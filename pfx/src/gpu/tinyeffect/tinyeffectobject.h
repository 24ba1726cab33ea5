// The objects an effect (CTinyEffect, tinyeffect.h) owns: techniques, programs, global parameters (one entry
// per array element) and the bindings of a program's shader constants to the global parameters.
#pragma once

#include "gpu/tinyeffect/tfxarray.h"
#include "gpu/tinyeffect/tfxstring.h"

#include <d3d9.h>
#include <d3dx9shader.h>

namespace PPFX {

class CTinyEffect;
class IGPUBaseTexture;

// Parameter and technique handles: the 0-based index in the effect's list plus 1; 0 is no handle.
typedef uint32_t TFXHANDLE;

enum ETFXPARAMETERTYPE : int32_t {
    ETFXPT_UNKNOWN = 0,
    ETFXPT_FLOAT = 1,
    ETFXPT_FLOAT4 = 2,
    ETFXPT_FLOAT4x4 = 3,
    ETFXPT_SAMPLER = 4,
};

enum ETFX_PROGRAMTYPE : int32_t {
    TFXPTYPE_UNKNOWN = 0,
    TFXPTYPE_VERTEX = 1,
    TFXPTYPE_FRAGMENT = 2,
};

// Bytes of one element by type. A SAMPLER element holds one texture pointer (pointer-sized in memory).
constexpr int TFX_SIZEOF_FLOAT = 4;
constexpr int TFX_SIZEOF_FLOAT4 = 16;
constexpr int TFX_SIZEOF_FLOAT4x4 = 64;
constexpr int TFX_SIZEOF_SAMPLER = static_cast<int>(sizeof(IGPUBaseTexture*));

// m_tfxProgram of a program whose shader is not created yet (the all-ones pointer).
extern SOLLUNE_API IUnknown* const __s_tfxProgramDummy;

class SOLLUNE_API CTinyEffectObject {
public:
    explicit CTinyEffectObject(CTinyEffect* pEffect) : m_pEffect(pEffect) {}

    CTinyEffect* m_pEffect; // the owner
    GPUString m_strName;
};

class SOLLUNE_API CTinyEffectTechnique : public CTinyEffectObject {
public:
    explicit CTinyEffectTechnique(CTinyEffect* pEffect)
        : CTinyEffectObject(pEffect), m_idVertexProgram(-1), m_idFragmentProgram(-1)
    {}

    int m_idVertexProgram; // indices into the effect's programs
    int m_idFragmentProgram;
};

class CTinyEffectGlobalParameter;

// A binding of one constant of a program's constant table to a global parameter.
class SOLLUNE_API CTinyEffectProgramParameter : public CTinyEffectObject {
public:
    explicit CTinyEffectProgramParameter(CTinyEffect* pEffect)
        : CTinyEffectObject(pEffect), m_hParameter(nullptr), m_iGlobalParameter(-1), m_pGlobalParameter(nullptr),
          m_nElementReferenced(0), m_bArray(false), m_iElementIndex(0), m_iResourceIndex(0)
    {}

    D3DXHANDLE m_hParameter; // the constant in the program's table
    int m_iGlobalParameter;  // index of the global parameter entry
    CTinyEffectGlobalParameter* m_pGlobalParameter;
    int m_nElementReferenced; // elements to upload; 0: the shader does not read the constant
    bool m_bArray;
    int m_iElementIndex;
    int m_iResourceIndex; // first register; the sampler index of a sampler
};

class SOLLUNE_API CTinyEffectProgram : public CTinyEffectObject {
public:
    explicit CTinyEffectProgram(CTinyEffect* pEffect);
    ~CTinyEffectProgram(); // releases the shader and the constant table, deletes the bindings

    CTinyEffectProgram(const CTinyEffectProgram&) = delete;
    CTinyEffectProgram& operator=(const CTinyEffectProgram&) = delete;

    // The constant table of the code (D3DXGetShaderConstantTable), made once; E_FAIL without a shader.
    HRESULT CreateConstantTable();
    // A top-level constant of the table by name, or null (also for a name holding "[" or ".").
    D3DXHANDLE FindConstant(const char* pszName);
    // The constant exists: its description can be had.
    bool IsParameter(D3DXHANDLE hConstant);
    // The constant exists and occupies registers.
    bool IsParameterUsed(D3DXHANDLE hConstant);
    D3DXHANDLE FindConstantElement(D3DXHANDLE hConstant, int index);
    // The constant's description (count 0 when there is none).
    HRESULT GetConstantDesc(D3DXHANDLE hConstant, D3DXCONSTANT_DESC* pDesc, UINT* puiCount);
    // Releases the shader (when one was created) and returns the program to the not-created state.
    void ReleaseShader();
    bool IsCreated() const { return m_tfxProgram != __s_tfxProgramDummy; }

    GPUString m_strFile;    // the technique line's reference that selects the code
    IUnknown* m_tfxProgram; // vertex or pixel shader; __s_tfxProgramDummy: not created; null: unsupported
    ETFX_PROGRAMTYPE m_eProfileType;
    uint32_t m_uiCodeSize; // both taken from the image at first use
    const uint8_t* m_pCode;
    bool m_bAvailableProgramParameter; // the bindings are built
    CTfxArray<CTinyEffectProgramParameter*> m_apProgramParameter;
    ID3DXConstantTable* m_pD3DShaderParameterTable;

private:
    bool CheckTable() const;
};

class SOLLUNE_API CTinyEffectGlobalParameter : public CTinyEffectObject {
public:
    explicit CTinyEffectGlobalParameter(CTinyEffect* pEffect);
    ~CTinyEffectGlobalParameter(); // frees the value block when it owns it

    CTinyEffectGlobalParameter(const CTinyEffectGlobalParameter&) = delete;
    CTinyEffectGlobalParameter& operator=(const CTinyEffectGlobalParameter&) = delete;

    ETFXPARAMETERTYPE m_eType;
    int m_sizeOfElement;
    int m_sizeOfInternalElement;
    int m_nElements;            // elements from this entry to the end of its array (1 for a single value)
    GPUString m_strElementName; // "<name>[<i>]" for array entry i, else the name
    bool m_bOwnData;            // only the first entry of an array owns the block
    bool m_bArray;
    uint8_t* m_pData; // this element's bytes inside the block
};

} // namespace PPFX
