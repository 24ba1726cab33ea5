// Value types of the post-effect math: vectors, matrix, quaternion, constants and quad vertex records.
#include "PfxTestCapture.h"
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PPFX;

namespace {

// Checks the layout and arithmetic of the value types: four-, three- and two-element vectors, the
// 4 x 4 matrix, the quaternion, the epsilon constants, and the sizes and field offsets of the quad
// vertex records. Element access is checked under a Capture so that out-of-range indices can be
// seen being reported. kNaN drives the equality cases, and expectVec4 compares all four channels
// exactly.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Exact comparison per channel, so a result one ulp off fails.
void expectVec4(const VECTORT4<float>& v, float x, float y, float z, float w)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

} // namespace

TEST(PfxMathTypes, Vector4ConstructorsAndColourNames)
{
    expectVec4(VECTORT4<float>(1.0f, 2.0f, 3.0f, 4.0f), 1.0f, 2.0f, 3.0f, 4.0f);
    expectVec4(VECTORT4<float>(2.5f), 2.5f, 2.5f, 2.5f, 2.5f);
    // The identity tag gives (1, 1, 0, 0) for a vector, unlike the all-equal scalar constructor.
    expectVec4(VECTORT4<float>(EPFX_IDENTITY_TAG), 1.0f, 1.0f, 0.0f, 0.0f);

    VECTORT4<float> c(0.1f, 0.2f, 0.3f, 0.4f);
    // The colour names share the addresses of the position names.
    EXPECT_EQ(&c.r, &c.x);
    EXPECT_EQ(&c.g, &c.y);
    EXPECT_EQ(&c.b, &c.z);
    EXPECT_EQ(&c.a, &c.w);
    EXPECT_EQ(static_cast<int>(VECTORT4<float>::ELMS), 4);
    // No padding: exactly four floats.
    EXPECT_EQ(sizeof(VECTORT4<float>), 4 * sizeof(float));
}

TEST(PfxMathTypes, Vector4ElementAccessChecksTheIndex)
{
    PfxTest::Capture capture;
    VECTORT4<float> v(1.0f, 2.0f, 3.0f, 4.0f);
    const VECTORT4<float>& cv = v;
    for (int i = 0; i < 4; ++i) {
        // All three accessors return references into m_v.
        EXPECT_EQ(&v.RefElement(i), &v.m_v[i]);
        EXPECT_EQ(&cv.GetElement(i), &v.m_v[i]);
        EXPECT_EQ(&v[i], &v.m_v[i]);
    }
    EXPECT_EQ(cv.GetElement(3), 4.0f);
    EXPECT_TRUE(capture.asserts().empty());

    // An index out of range is reported; the reference is still formed.
    volatile int bad = 4;
    // The out-of-range reference is only compared as an address, never read.
    const float* p = &cv.GetElement(bad);
    EXPECT_EQ(p, v.m_v + 4);
    ASSERT_EQ(capture.asserts().size(), 1u);
    // The recorded condition is the asserted expression itself; the text names the header and
    // carries the PPFX ERROR prefix.
    EXPECT_EQ(capture.asserts()[0].condition, L"i >= 0 && i < ELMS");
    const std::string text = capture.text();
    EXPECT_NE(text.find("VectorT.h("), std::string::npos) << text;
    EXPECT_NE(text.find(" PPFX ERROR: PFX_ASSERT(i >= 0 && i < ELMS) failed.\n"), std::string::npos) << text;

    volatile int negative = -1;
    (void)v.RefElement(negative);
    EXPECT_EQ(capture.asserts().size(), 2u);
}

TEST(PfxMathTypes, Vector4Operators)
{
    const VECTORT4<float> a(1.0f, 2.0f, 3.0f, 4.0f);
    const VECTORT4<float> b(0.5f, -1.0f, 2.0f, 8.0f);
    expectVec4(a + b, 1.5f, 1.0f, 5.0f, 12.0f);
    expectVec4(a - b, 0.5f, 3.0f, 1.0f, -4.0f);
    expectVec4(-a, -1.0f, -2.0f, -3.0f, -4.0f);
    expectVec4(a * 2.0f, 2.0f, 4.0f, 6.0f, 8.0f);
    // Vector-by-vector division works per component: 1 / 0.5 = 2 and 2 / -1 = -2.
    expectVec4(a / b, 2.0f, -2.0f, 1.5f, 0.5f);
    VECTORT4<float> c = a;
    // Compound operators return a reference to the left operand.
    EXPECT_EQ(&(c *= 3.0f), &c);
    expectVec4(c, 3.0f, 6.0f, 9.0f, 12.0f);
    expectVec4(a, 1.0f, 2.0f, 3.0f, 4.0f); // operands unchanged

    // Division by a scalar multiplies by the reciprocal: 5/3 and 7/3 differ from 5 * (1/3) and 7 * (1/3).
    const VECTORT4<float> d(5.0f, 7.0f, 1.0f, 2.0f);
    const float k = 1.0f / 3.0f;
    // Guards that the two roundings really differ in float, so the next check can tell division
    // from multiplication by the reciprocal.
    ASSERT_NE(5.0f / 3.0f, 5.0f * k);
    expectVec4(d / 3.0f, 5.0f * k, 7.0f * k, 1.0f * k, 2.0f * k);
}

TEST(PfxMathTypes, EqualityTreatsNaNAsUnequal)
{
    const VECTORT4<float> v(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_TRUE(v == VECTORT4<float>(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_FALSE(v == VECTORT4<float>(1.0f, 2.0f, 3.0f, 5.0f));
    const VECTORT4<float> n(1.0f, kNaN, 3.0f, 4.0f);
    // A NaN channel makes == false even against itself.
    EXPECT_FALSE(n == n);

    const VECTORT3<float> a(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(a != VECTORT3<float>(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(a != VECTORT3<float>(1.0f, 2.0f, 4.0f));
    EXPECT_TRUE(a != VECTORT3<float>(0.0f, 2.0f, 3.0f));
    const VECTORT3<float> m(kNaN, 2.0f, 3.0f);
    EXPECT_TRUE(m != m);
    // 0 and -0 compare equal, so != is false.
    EXPECT_FALSE(VECTORT3<float>(0.0f, 0.0f, 0.0f) != VECTORT3<float>(-0.0f, 0.0f, 0.0f));
}

TEST(PfxMathTypes, Vector3And2Operators)
{
    const VECTORT3<float> a(1.0f, 2.0f, 3.0f);
    const VECTORT3<float> b(4.0f, 6.0f, 8.0f);
    const VECTORT3<float> s = a + b;
    const VECTORT3<float> d = b - a;
    const VECTORT3<float> m = a * 2.0f;
    EXPECT_EQ(s.x, 5.0f);
    EXPECT_EQ(s.z, 11.0f);
    EXPECT_EQ(d.y, 4.0f);
    EXPECT_EQ(m.z, 6.0f);
    VECTORT3<float> c = a;
    c *= -1.0f;
    EXPECT_EQ(c.x, -1.0f);
    EXPECT_EQ(c.z, -3.0f);

    VECTORT2<float> v(3.0f, -4.0f);
    v *= 0.5f;
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
}

TEST(PfxMathTypes, AbsOfVector4)
{
    // EXPECT_EQ treats -0 and 0 as equal, so only the magnitude of the third channel is checked.
    expectVec4(Abs(VECTORT4<float>(-1.0f, 2.0f, -0.0f, -3.5f)), 1.0f, 2.0f, 0.0f, 3.5f);
}

TEST(PfxMathTypes, MatrixLayoutAndAccess)
{
    MATRIXT44<float> m(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f,
                       15.0f);
    EXPECT_EQ(sizeof(m), 16 * sizeof(float));
    for (int i = 0; i < 16; ++i) {
        // Storage is row-major: flat index i is row i / 4, column i % 4, e.g. 6 is (1, 2).
        EXPECT_EQ(m.RefFlatElement(i), static_cast<float>(i));
        EXPECT_EQ(&m(i / 4, i % 4), &m.RefFlatElement(i));
        EXPECT_EQ(reinterpret_cast<const float*>(&m) + i, &m.RefFlatElement(i));
    }
    EXPECT_EQ(&m.RefRow(2), &m.RefRow2());
    EXPECT_EQ(m.RefRow0().w, 3.0f);
    EXPECT_EQ(m.RefRow1().x, 4.0f);
    EXPECT_EQ(m.RefRow3().z, 14.0f);
    // RefRow gives a writable reference to the whole row.
    m.RefRow(1) = VECTORT4<float>(-1.0f);
    EXPECT_EQ(m(1, 2), -1.0f);

    const MATRIXT44<float> id(EPFX_IDENTITY_TAG);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(id(r, c), r == c ? 1.0f : 0.0f);
        }
    }
    m.SetIdentity();
    // After SetIdentity the matrix passes the identity check.
    EXPECT_TRUE(GPUMath_MatrixIsIdentity(&m));
}

TEST(PfxMathTypes, MatrixProductAppliesLeftFirstAndSquaresInPlace)
{
    const MATRIXT44<float> a(1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 3.0f, 0.0f, 4.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 3.0f,
                             1.0f);
    const MATRIXT44<float> b(2.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 1.0f, 0.0f, 5.0f, 0.0f, 0.0f,
                             1.0f);
    // Integer entries: every product and sum is exact.
    const MATRIXT44<float> ab = a * b;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float e = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // Row i of a times column j of b is the usual product, so a row vector multiplied
                // by a * b passes through a first.
                e += a(i, k) * b(k, j);
            }
            EXPECT_EQ(ab(i, j), e) << i << "," << j;
        }
    }
    // A translation in row 3 applies after the rotation part of the left matrix.
    MATRIXT44<float> t;
    GPUMath_MatrixTranslation(&t, 10.0f, 20.0f, 30.0f);
    MATRIXT44<float> s;
    GPUMath_MatrixScaling(&s, 2.0f, 2.0f, 2.0f);
    const MATRIXT44<float> st = s * t;
    // s * t scales and then translates, so the translation stays 10; t * s scales it to 20.
    EXPECT_EQ(st(3, 0), 10.0f);
    const MATRIXT44<float> ts = t * s;
    EXPECT_EQ(ts(3, 0), 20.0f);

    MATRIXT44<float> sq = a;
    // Squaring in place must use the old values throughout.
    EXPECT_EQ(&(sq *= sq), &sq);
    const MATRIXT44<float> expected = a * a;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sq.RefFlatElement(i), expected.RefFlatElement(i)) << i;
    }
    MATRIXT44<float> c = a;
    // Arguments are output, left, right: c becomes b * a even though it is also the right operand.
    GPUMath_MatrixMultiply(&c, &b, &c); // output aliasing the right operand
    const MATRIXT44<float> ba = b * a;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(c.RefFlatElement(i), ba.RefFlatElement(i)) << i;
    }
}

TEST(PfxMathTypes, QuaternionLayoutAndOperators)
{
    // Same four floats as a vector.
    EXPECT_EQ(sizeof(QUATERNIONT<float>), sizeof(VECTORT4<float>));
    const QUATERNIONT<float> q(1.0f, 2.0f, 3.0f, 4.0f);
    const QUATERNIONT<float> r(0.5f, 0.5f, 0.5f, 0.5f);
    const QUATERNIONT<float> sum = q + r;
    const QUATERNIONT<float> diff = q - r;
    const QUATERNIONT<float> neg = -q;
    const QUATERNIONT<float> scaled = q * 0.5f;
    EXPECT_EQ(sum.w, 4.5f);
    EXPECT_EQ(diff.x, 0.5f);
    EXPECT_EQ(neg.y, -2.0f);
    EXPECT_EQ(scaled.z, 1.5f);
    // The operators leave q unchanged.
    EXPECT_EQ(q.w, 4.0f);
}

TEST(PfxMathTypes, Epsilons)
{
    EXPECT_EQ(CONSTNUM<float>::EPSILON, std::ldexp(1.0f, -23));
    // 2^-23 is float's machine epsilon; double's is 2^-52.
    EXPECT_EQ(CONSTNUM<float>::EPSILON, std::numeric_limits<float>::epsilon());
    EXPECT_EQ(CONSTNUM<double>::EPSILON, std::ldexp(1.0, -52));
}

TEST(PfxMathTypes, QuadVertexRecordsMatchTheirStrides)
{
    // The position takes 16 bytes (four floats) and each texture coordinate 8 bytes (two floats),
    // so a record with n coordinates has 16 + 8n bytes.
    EXPECT_EQ(sizeof(GPUVERTEX_P), 16u);
    EXPECT_EQ(sizeof(GPUVERTEX_PT1), 24u);
    EXPECT_EQ(sizeof(GPUVERTEX_PT2), 32u);
    EXPECT_EQ(sizeof(GPUVERTEX_PT3), 40u);
    GPUVERTEX_PT3 v;
    const char* base = reinterpret_cast<const char*>(&v);
    // The fields lie in declared order with no padding between them.
    EXPECT_EQ(reinterpret_cast<const char*>(&v.m_vPosition) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.m_vTexCoord0) - base, 16);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.m_vTexCoord1) - base, 24);
    EXPECT_EQ(reinterpret_cast<const char*>(&v.m_vTexCoord2) - base, 32);
}
