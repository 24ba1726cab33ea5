// CTinyEffect: the post-effects library's effect runtime. It loads a compiled effect container
// (tfxcontainer.h) into techniques, programs and global parameters, creates the Direct3D 9 shaders from the
// container's bytecode when a pass first needs them, binds each program's shader constants to the global
// parameters by name through the D3DX constant table, and survives device loss by dropping its shaders.
//
// Loading (tinyeffect.cpp): Create -> CreateFromMemory -> BuildEffect. Drawing (tinyeffectpass.cpp):
// parameter values are stored in the effect's own value blocks when they are set and reach the device when
// a pass begins: SetTechnique, setters, Begin, BeginPass(0) (binds both shaders and uploads every parameter
// they read), draw, End.
#pragma once

#include "gpu/GPUReferenceManager.h"
#include "gpu/tinyeffect/tfxcontainer.h"
#include "gpu/tinyeffect/tinyeffectobject.h"

#include <ppfx/MatrixT44.h>
#include <ppfx/VectorT.h>

namespace PPFX {

// Switch of the effect-building traces ("PPFX FX:" lines); 0 at start, changed by no operation.
extern SOLLUNE_API uint32_t gPfxEffectTraceLevel;

#define PFX_FX_TRACE(level, ...) \
    do { \
        if (::PPFX::gPfxEffectTraceLevel >= static_cast<uint32_t>(level)) { \
            ::PPFX::PfxDebugPrintf("%s(%d) : PPFX FX: ", __FILE__, __LINE__); \
            ::PPFX::PfxDebugPrintf(__VA_ARGS__); \
        } \
    } while (0)

// The effect base: its only virtual operation is the destructor.
class SOLLUNE_API __CTinyEffect {
public:
    virtual ~__CTinyEffect() {}
};

class SOLLUNE_API CTinyEffect : public CInheritanceTypedReferenceManager<__CTinyEffect> {
public:
    // Begin flag: leave the samplers' states alone when textures are bound.
    static constexpr uint32_t BEGIN_DONOTAPPLYSAMPLERSTATEMODE = 0x1;

    // A new effect with one reference made from `uiDataSize` bytes at pData, or null when they cannot be
    // loaded. With bReference the effect reads the caller's memory, which must outlive it; otherwise it
    // keeps a copy.
    static CTinyEffect* Create(const void* pData, size_t uiDataSize, IDirect3DDevice9* pD3DDevice, bool bReference);

    CTinyEffect();
    ~CTinyEffect() override;
    CTinyEffect(const CTinyEffect&) = delete;
    CTinyEffect& operator=(const CTinyEffect&) = delete;

    // ---- virtual operations, in their fixed order ----
    virtual HRESULT OnResetDevice();
    virtual HRESULT OnLostDevice();
    virtual TFXHANDLE GetParameterByName(const char* pszName);
    virtual TFXHANDLE GetTechniqueByName(const char* pszName);
    virtual TFXHANDLE GetParameter(uint32_t uiIndex);
    virtual const char* GetTechniqueName(TFXHANDLE hTechnique);
    virtual HRESULT SetFloat(TFXHANDLE hParameter, float fValue);
    virtual HRESULT SetFloatArray(TFXHANDLE hParameter, const float* pfValues, uint32_t uiCount);
    virtual HRESULT SetValue(TFXHANDLE hParameter, const void* pValue);
    virtual HRESULT GetValue(TFXHANDLE hParameter, void* pValue);
    virtual HRESULT SetVectorArray(TFXHANDLE hParameter, const VECTORT4<float>* pVectors, uint32_t uiCount);
    virtual HRESULT GetVectorArray(TFXHANDLE hParameter, VECTORT4<float>* pVectors, uint32_t uiCount);
    virtual HRESULT SetMatrix(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrix);
    virtual HRESULT SetMatrixArray(TFXHANDLE hParameter, const MATRIXT44<float>* pMatrices, uint32_t uiCount);
    virtual HRESULT SetTexture(TFXHANDLE hParameter, IGPUBaseTexture* pTexture);
    // Whether the device can run the technique's two programs; binds nothing.
    virtual HRESULT ApplyTechniquePrograms(TFXHANDLE hTechnique);
    virtual HRESULT SetTechnique(TFXHANDLE hTechnique);
    virtual TFXHANDLE GetCurrentTechnique();
    virtual IDirect3DVertexShader9* GetVertexProgram(TFXHANDLE hTechnique); // 0: the current technique
    virtual IDirect3DPixelShader9* GetFragmentProgram(TFXHANDLE hTechnique);
    virtual HRESULT Begin(uint32_t* puiPasses, uint32_t uiFlags);
    virtual HRESULT End();
    virtual HRESULT BeginPass(uint32_t uiPass);
    virtual HRESULT CommitChanges();

    // ---- called directly by the effect wrapper ----
    const uint8_t* GetVertexProgramCode(TFXHANDLE hTechnique); // 0: the current technique
    const uint8_t* GetFragmentProgramCode(TFXHANDLE hTechnique);
    uint32_t GetVertexProgramCodeSize(TFXHANDLE hTechnique);
    uint32_t GetFragmentProgramCodeSize(TFXHANDLE hTechnique);
    void SetTraceEnable(bool bEnable) { m_bTraceEnable = bEnable; }

    // ---- loading ----
    HRESULT CreateFromMemory(const void* pData, size_t uiDataSize, IDirect3DDevice9* pD3DDevice, bool bReference);
    HRESULT SetContext(IDirect3DDevice9* pD3DDevice);
    void Clear();
    HRESULT BuildEffect();
    // Index of the parameter's first entry; -1 when nothing was created.
    int CreateGlobalParameter(const char* pszName, ETFXPARAMETERTYPE eType, int nElements, bool bAllowExist);
    // Index of the program with that reference (an existing one is shared), or -1.
    int AddProgram(const GPUString& strName, const GPUString& strFile, ETFX_PROGRAMTYPE eType, bool bCreateNow);
    HRESULT CreateProgram(CTinyEffectProgram* pProgram);
    HRESULT CreateParameter(CTinyEffectProgram* pProgram, int iProgram);
    // Record index of a reference (decimal digits: an index, else a record name), or -1.
    int FindProgramIndex(const char* pszFile);
    const uint8_t* GetProgramCode(CTinyEffectProgram* pProgram, uint32_t* puiSize = nullptr);
    uint32_t GetProgramCodeSize(CTinyEffectProgram* pProgram);
    int FindTechnique(const char* pszName);
    int FindGlobalParameter(const char* pszName, bool bElementName);
    int FindProgramByReference(const char* pszFile);
    static const char* GetParameterTypeName(int eType);

    // ---- state ----
    IDirect3DDevice9* GetContext() const { return m_tfxContext; }
    const D3DCAPS9& GetDeviceCaps() const { return m_DeviceCaps; }
    const GPUString& GetEffectName() const { return m_strEffectName; }
    int GetTechniqueCount() const { return m_apTechnique.size(); }
    int GetProgramCount() const { return m_apProgram.size(); }
    int GetGlobalParameterCount() const { return m_apGlobalParameter.size(); }
    CTinyEffectTechnique* GetTechniqueObject(int index) const { return m_apTechnique[index]; }
    CTinyEffectProgram* GetProgramObject(int index) const { return m_apProgram[index]; }
    CTinyEffectGlobalParameter* GetGlobalParameterObject(int index) const { return m_apGlobalParameter[index]; }
    const uint8_t* GetImage() const { return m_pTfxoMemImage; }
    bool OwnsImage() const { return m_bOwnImage; }
    int GetImageProgramCount() const { return m_nTfxoPrograms; }
    ETFX_PROGRAMFORMAT GetProgramFormat() const { return m_eProgramFormat; }
    const uint8_t* GetCodeArea() const { return m_pCodeArea; }
    uint32_t GetPassCount() const { return m_uiPassCount; }

private:
    void ReleaseMemImage();
    // The technique of a handle (0: the current one) or null.
    CTinyEffectTechnique* TechniqueOf(TFXHANDLE hTechnique) const;
    CTinyEffectProgram* ProgramOf(int iProgram) const;
    // The global parameter of a handle when its type is one of the accepted ones (a bit per type), or null.
    CTinyEffectGlobalParameter* ParameterOf(TFXHANDLE hParameter, uint32_t uiTypeMask) const;
    HRESULT ParseGlobalParameters();
    HRESULT ParseTechniques();
    HRESULT CheckProgramReference(const GPUString& strFile, ETFX_PROGRAMTYPE eType);
    void TraceEffect();
    HRESULT SetPassState();
    HRESULT CheckProgramParameters(CTinyEffectProgram* pProgram);
    HRESULT UploadProgramParameters(CTinyEffectProgram* pProgram);

    GPUString m_strText;
    GPUString m_strEffectName;
    GPUString m_strGlobalParameter;
    bool m_bGlobalParameter;
    IDirect3DDevice9* m_tfxContext; // not reference-counted
    D3DCAPS9 m_DeviceCaps;
    bool m_bSortTechniqueByName;
    bool m_bSortGlobalParameterByName;
    CTfxArray<CTinyEffectTechnique*> m_apTechnique;
    CTfxArray<CTinyEffectProgram*> m_apProgram;
    CTfxArray<CTinyEffectGlobalParameter*> m_apGlobalParameter;
    bool m_bOwnImage;
    const uint8_t* m_pTfxoMemImage;
    size_t m_uiTfxoImageSize;
    TFXO_LAYOUT m_tfxoLayout;
    int m_nTfxoPrograms;
    GPUString m_strProgramFormat;
    ETFX_PROGRAMFORMAT m_eProgramFormat;
    const uint8_t* m_pRecordTable;
    const uint8_t* m_pCodeArea;
    TFXHANDLE m_hCurrentTechnique;
    uint32_t m_uiPassCount;
    uint32_t m_uiBeginFlags;
    uint32_t m_uiCurrentPass;
    bool m_bTraceEnable;
};

} // namespace PPFX
