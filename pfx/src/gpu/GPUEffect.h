// IGPUEffect: the effect interface through which the texture passes talk to their shaders. A GPU resource of
// its device without a Direct3D object of its own; it holds one effect runtime (CTinyEffect) and forwards
// almost every call to it. What it adds: creation from a container image, a description record, the
// refusal of parent handles and semantics, empty arrays answered without the runtime, and the unbinding of
// both shaders when it is destroyed.
//
// Per draw: SetTechnique, value setters, Begin, BeginPass(0), draw, End. On device loss OnLostDevice drops
// the runtime's shaders and texture references; they are made again at the next pass after OnResetDevice.
#pragma once

#include "gpu/GPUResource.h"
#include "gpu/tinyeffect/tinyeffect.h"

namespace PPFX {

class IGPUBaseTexture;

// The effect's description. All words are 0 but the technique count (the pointer word is pointer-sized).
struct GPUFX_EFFECT_DESC {
    const char* Creator; // always null
    uint32_t Parameters; // always 0
    uint32_t Techniques; // the runtime's technique count
    uint32_t Functions;  // always 0
};

class SOLLUNE_API IGPUEffect : public IGPUResource {
public:
    explicit IGPUEffect(IGPUDevice* pGPUDevice);
    ~IGPUEffect() override;

    // A new effect with one reference in *ppEffect, its runtime loaded from `uiImageSize` bytes at pImage.
    // With bReference the runtime reads the caller's memory, which must then outlive the effect. The two
    // reserved arguments are not read. E_INVALIDARG without an out pointer, E_FAIL when the image cannot
    // be loaded.
    static HRESULT CreateEffect(IGPUDevice* pGPUDevice, const void* pImage, uint32_t uiImageSize, uint32_t uiReserved,
                                IGPUEffect** ppEffect, void** ppReserved, bool bReference);

    // Takes one reference to the runtime and describes it.
    HRESULT RegisterTinyEffect(CTinyEffect* pTinyEffect);
    CTinyEffect* GetTinyEffect() const { return m_pTinyEffect; }

    // ---- virtual operations, in their fixed order ----
    virtual HRESULT GetDesc(GPUFX_EFFECT_DESC* pDesc);
    virtual HRESULT OnResetDevice();
    virtual HRESULT OnLostDevice();
    // Parameters are looked up at the top level: a parent handle is reported and ignored.
    virtual TFXHANDLE GetParameterByName(TFXHANDLE hParameter, const char* pszName);
    virtual TFXHANDLE GetParameterBySemantic(TFXHANDLE hParameter, const char* pszSemantic); // always 0
    virtual TFXHANDLE GetParameter(uint32_t uiIndex);
    virtual TFXHANDLE GetTechniqueByName(const char* pszName);
    // Looks up the name with all characters but the first in reverse order ("tech_A" -> "tA_hce").
    virtual TFXHANDLE GetTechniqueByTailReversedName(const char* pszName);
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
    virtual HRESULT ApplyTechniquePrograms(TFXHANDLE hTechnique);
    virtual HRESULT ApplyTechniqueProgramsDefault(TFXHANDLE hTechnique);
    virtual HRESULT SetTechnique(TFXHANDLE hTechnique);
    virtual TFXHANDLE GetCurrentTechnique();
    virtual IDirect3DVertexShader9* GetVertexProgram(TFXHANDLE hTechnique);
    virtual IDirect3DPixelShader9* GetFragmentProgram(TFXHANDLE hTechnique);
    virtual HRESULT Begin(uint32_t* puiPasses, uint32_t uiFlags);
    virtual HRESULT End();
    virtual HRESULT BeginPass(uint32_t uiPass);
    virtual HRESULT CommitChanges();
    virtual const uint8_t* GetVertexProgramCode(TFXHANDLE hTechnique);
    virtual const uint8_t* GetFragmentProgramCode(TFXHANDLE hTechnique);
    virtual uint32_t GetVertexProgramCodeSize(TFXHANDLE hTechnique);
    virtual uint32_t GetFragmentProgramCodeSize(TFXHANDLE hTechnique);

    // The runtime's per-pass trace.
    void SetTraceEnable(bool bEnable);

private:
    GPUFX_EFFECT_DESC m_effectDesc;
    CTinyEffect* m_pTinyEffect; // one reference
};

} // namespace PPFX
