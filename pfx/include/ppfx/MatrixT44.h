// 4x4 matrix of the post-effects library. Sixteen values stored row-major; element (row, column) is value
// row * 4 + column. Row vectors (v' = v * M): a translation sits in row 3 and A * B applies A first.
#ifndef PPFX_MATRIXT44_H
#define PPFX_MATRIXT44_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathBase.h"
#include "ppfx/VectorT.h"

namespace PPFX {

template <typename TYPE>
struct MATRIXT44;

// out = M1 * M2, formed in a temporary so that pOut may be pM1 or pM2. Returns pOut.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixMultiply(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM1,
                                                     const MATRIXT44<float>* pM2);

template <typename TYPE>
struct MATRIXT44 {
    VECTORT4<TYPE> m_row[4];

    MATRIXT44() {}
    MATRIXT44(const TYPE& m00, const TYPE& m01, const TYPE& m02, const TYPE& m03, const TYPE& m10, const TYPE& m11,
              const TYPE& m12, const TYPE& m13, const TYPE& m20, const TYPE& m21, const TYPE& m22, const TYPE& m23,
              const TYPE& m30, const TYPE& m31, const TYPE& m32, const TYPE& m33)
    {
        m_row[0] = VECTORT4<TYPE>(m00, m01, m02, m03);
        m_row[1] = VECTORT4<TYPE>(m10, m11, m12, m13);
        m_row[2] = VECTORT4<TYPE>(m20, m21, m22, m23);
        m_row[3] = VECTORT4<TYPE>(m30, m31, m32, m33);
    }
    explicit MATRIXT44(EPFX_IDENTITY) { SetIdentity(); }

    // Unchecked element, row and flat access.
    TYPE& operator()(int row, int column) { return m_row[row].m_v[column]; }
    const TYPE& operator()(int row, int column) const { return m_row[row].m_v[column]; }
    VECTORT4<TYPE>& RefRow(int i) { return m_row[i]; }
    const VECTORT4<TYPE>& RefRow(int i) const { return m_row[i]; }
    VECTORT4<TYPE>& RefRow0() { return m_row[0]; }
    VECTORT4<TYPE>& RefRow1() { return m_row[1]; }
    VECTORT4<TYPE>& RefRow2() { return m_row[2]; }
    VECTORT4<TYPE>& RefRow3() { return m_row[3]; }
    TYPE& RefFlatElement(int i) { return m_row[i >> 2].m_v[i & 3]; }
    const TYPE& RefFlatElement(int i) const { return m_row[i >> 2].m_v[i & 3]; }

    void SetIdentity()
    {
        const TYPE zero = TYPE(0);
        const TYPE one = TYPE(1);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                if (r != c) {
                    m_row[r].m_v[c] = zero;
                }
            }
        }
        for (int i = 0; i < 4; ++i) {
            m_row[i].m_v[i] = one;
        }
    }

    MATRIXT44 operator*(const MATRIXT44& rhs) const
    {
        MATRIXT44 out;
        GPUMath_MatrixMultiply(&out, this, &rhs);
        return out;
    }
    MATRIXT44& operator*=(const MATRIXT44& rhs)
    {
        GPUMath_MatrixMultiply(this, this, &rhs);
        return *this;
    }
};

} // namespace PPFX

#endif
