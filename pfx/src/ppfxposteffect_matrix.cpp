// CPostEffect: the four colour matrices. A new operation X is multiplied onto a matrix M as M * X, so it acts
// after the operations already in M (colours are row vectors multiplied on the left).
#include "ppfxposteffect.h"

#include "gpu/GPUMathColor.h"
#include "gpu/GPUMathMatrix.h"

namespace PPFX {

// Returns the same test it asserts, so a release build also refuses a type outside 0 to PFXMTX_NUM
// - 1 before any array is indexed with it.
bool CPostEffect::IsValidMatrixType(int32_t eMatrixType)
{
    PFX_ASSERT(eMatrixType >= 0 && eMatrixType < PFXMTX_NUM);
    return eMatrixType >= 0 && eMatrixType < PFXMTX_NUM;
}

HRESULT CPostEffect::InitializeMatrix(int32_t eMatrixType)
{
    // PFXMTX_ALL is tested before the range check, so it is accepted whether or not its value lies
    // in the range.
    if (eMatrixType == PFXMTX_ALL) {
        for (int i = 0; i < PFXMTX_NUM; ++i) {
            m_amtxTransformMatrix[i].SetIdentity();
            // Clearing the flag makes GetTransformMatrixEnabled report false until the next
            // successful multiply.
            m_abTransformMatrixEnabled[i] = false;
        }
        return S_OK;
    }
    if (!IsValidMatrixType(eMatrixType)) return E_INVALIDARG;
    m_amtxTransformMatrix[eMatrixType].SetIdentity();
    m_abTransformMatrixEnabled[eMatrixType] = false;
    return S_OK;
}

// Writes 16 floats in RefFlatElement order, so the caller's buffer must hold 16. The colour matrix
// is copied whether or not it is enabled.
HRESULT CPostEffect::GetColorMatrix(float* pOutMatrix) const
{
    PFX_ASSERT(pOutMatrix);
    if (!pOutMatrix) return E_INVALIDARG;
    const MATRIXT44<float>& m = m_amtxTransformMatrix[PFXMTX_COLOR];
    for (int i = 0; i < 16; ++i) pOutMatrix[i] = m.RefFlatElement(i);
    return S_OK;
}

// A null matrix or a bad type leaves both the matrix and its enabled flag unchanged.
HRESULT CPostEffect::MultiplyMatrix(int32_t eMatrixType, const MATRIXT44<float>* pMatrix)
{
    PFX_ASSERT(pMatrix);
    if (!pMatrix || !IsValidMatrixType(eMatrixType)) return E_INVALIDARG;
    m_amtxTransformMatrix[eMatrixType] *= *pMatrix;
    // Set even when the multiplied matrix is the identity.
    m_abTransformMatrixEnabled[eMatrixType] = true;
    return S_OK;
}

HRESULT CPostEffect::MultiplyMatrixColorHue(int32_t eMatrixType, float fAngle, bool bYCbCr)
{
    MATRIXT44<float> m;
    // The builder's returned pointer is passed straight on, so a null return is refused by
    // MultiplyMatrix as E_INVALIDARG.
    return MultiplyMatrix(eMatrixType, GPUMath_MatrixColorHue(&m, fAngle, bYCbCr));
}

HRESULT CPostEffect::MultiplyMatrixColorSaturation(int32_t eMatrixType, float fSaturation)
{
    // The single-factor form is the RGB form with one factor for all three channels; contrast
    // works the same way.
    return MultiplyMatrixColorSaturationRGB(eMatrixType, fSaturation, fSaturation, fSaturation);
}

HRESULT CPostEffect::MultiplyMatrixColorSaturationRGB(int32_t eMatrixType, float fSaturationR, float fSaturationG,
                                                      float fSaturationB)
{
    MATRIXT44<float> m;
    return MultiplyMatrix(eMatrixType,
                          GPUMath_MatrixColorSaturation(&m, fSaturationR, fSaturationG, fSaturationB, false));
}

HRESULT CPostEffect::MultiplyMatrixColorBrightness(int32_t eMatrixType, float fBrightness)
{
    MATRIXT44<float> m;
    return MultiplyMatrix(eMatrixType, GPUMath_MatrixColorBrightness(&m, fBrightness));
}

HRESULT CPostEffect::MultiplyMatrixColorContrast(int32_t eMatrixType, float fContrast)
{
    return MultiplyMatrixColorContrastRGB(eMatrixType, fContrast, fContrast, fContrast);
}

HRESULT CPostEffect::MultiplyMatrixColorContrastRGB(int32_t eMatrixType, float fContrastR, float fContrastG,
                                                    float fContrastB)
{
    MATRIXT44<float> m;
    // Unlike the other builders, this one's return value is ignored and the local matrix is passed
    // directly.
    GPUMath_MatrixColorContrast(&m, fContrastR, fContrastG, fContrastB);
    return MultiplyMatrix(eMatrixType, &m);
}

const MATRIXT44<float>* CPostEffect::GetTransformMatrix(int32_t eMatrixType) const
{
    // No assert here: an out-of-range type gives nullptr, and any other result points into the
    // object's own array.
    return eMatrixType >= 0 && eMatrixType < PFXMTX_NUM ? &m_amtxTransformMatrix[eMatrixType] : nullptr;
}

bool CPostEffect::GetTransformMatrixEnabled(int32_t eMatrixType) const
{
    // An out-of-range type reads as disabled rather than indexing the flag array.
    return eMatrixType >= 0 && eMatrixType < PFXMTX_NUM && m_abTransformMatrixEnabled[eMatrixType];
}

} // namespace PPFX
