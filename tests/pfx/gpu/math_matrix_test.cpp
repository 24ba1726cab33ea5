// Matrix builders and inverses, quaternion conversion and interpolation, vector length and normalisation.
#include "PfxTestCapture.h"
#include "PfxTestMath.h"
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PPFX;
using PfxTest::kPi;

namespace {

// Builds a matrix from 16 floats in the same order as the sixteen-argument constructor, so the
// literal arrays in these tests read in that constructor's element order.
MATRIXT44<float> makeMatrix(const float (&v)[16])
{
    return MATRIXT44<float>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                            v[14], v[15]);
}

// Compares all sixteen elements through RefFlatElement. A tolerance of 0 makes this an exact
// check, used where two results must match bit for bit, such as in-place against separate-output
// calls. Each failure names the flat index and the case label.
void expectMatrixNear(const MATRIXT44<float>& m, const MATRIXT44<float>& e, float tol, const char* what)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.RefFlatElement(i), e.RefFlatElement(i), tol) << what << " element " << i;
    }
}

// Transforms (x, y, z, w) by m into a separate output, so the aliasing path of
// GPUMath_Vec4Transform is not exercised here.
VECTORT4<float> transform(float x, float y, float z, float w, const MATRIXT44<float>& m)
{
    const VECTORT4<float> v(x, y, z, w);
    VECTORT4<float> out;
    GPUMath_Vec4Transform(&out, &v, &m);
    return out;
}

// Each component is checked on its own so a failure shows which one drifted.
void expectQuatNear(const QUATERNIONT<float>& q, float x, float y, float z, float w, float tol, const char* what)
{
    EXPECT_NEAR(q.x, x, tol) << what;
    EXPECT_NEAR(q.y, y, tol) << what;
    EXPECT_NEAR(q.z, z, tol) << what;
    EXPECT_NEAR(q.w, w, tol) << what;
}

} // namespace

// Every matrix starts filled with 7s, so any element a builder leaves unwritten survives as a 7
// and fails the exact comparison. Each builder must also return its output pointer.
TEST(PfxMathMatrix, BuildersWriteEveryElement)
{
    const float junk = 7.0f;
    MATRIXT44<float> m(junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk);
    EXPECT_EQ(GPUMath_MatrixIdentity(&m), &m);
    EXPECT_TRUE(GPUMath_MatrixIsIdentity(&m));
    // A single off-diagonal value as small as 1e-30 must already fail the identity test, so that
    // test compares exactly rather than within a tolerance.
    m(2, 1) = 1e-30f;
    EXPECT_FALSE(GPUMath_MatrixIsIdentity(&m));

    m = MATRIXT44<float>(junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk,
                         junk);
    EXPECT_EQ(GPUMath_MatrixScaling(&m, 2.0f, 3.0f, 4.0f), &m);
    expectMatrixNear(m, makeMatrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0.0f, "scaling");

    m = MATRIXT44<float>(junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk, junk,
                         junk);
    EXPECT_EQ(GPUMath_MatrixTranslation(&m, 1.0f, 2.0f, 3.0f), &m);
    // The translation sits in flat elements 12 to 14, the last row. This matches Vec4Transform
    // multiplying a row vector on the left.
    expectMatrixNear(m, makeMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), 0.0f, "translation");
}

TEST(PfxMathMatrix, Rotations)
{
    MATRIXT44<float> rz;
    GPUMath_MatrixRotationZ(&rz, kPi / 2.0f);
    // With row vectors, m(0,1) = sin(90°) = 1 sends +x to +y, so (1,0,0,1) comes out as (0,1,0,1).
    EXPECT_NEAR(rz(0, 1), 1.0f, 1e-7f); // m01 = sin
    const VECTORT4<float> x = transform(1.0f, 0.0f, 0.0f, 1.0f, rz);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    EXPECT_NEAR(x.z, 0.0f, 1e-6f);
    // The rotation must leave the homogeneous row and column as identity.
    EXPECT_EQ(rz(3, 3), 1.0f);
    EXPECT_EQ(rz(2, 3), 0.0f);

    MATRIXT44<float> rx;
    GPUMath_MatrixRotationX(&rx, kPi / 2.0f);
    // Rx(90°) sends +y to +z.
    const VECTORT4<float> y = transform(0.0f, 1.0f, 0.0f, 1.0f, rx);
    EXPECT_NEAR(y.x, 0.0f, 1e-6f);
    EXPECT_NEAR(y.y, 0.0f, 1e-6f);
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);

    // An axis that is not unit length is normalised first; the axis itself stays fixed.
    const VECTORT3<float> axis(0.0f, 3.0f, 4.0f);
    // The axis (0,3,4) has length 5, so its unit direction is (0, 0.6, 0.8). A point on that axis
    // must come out unchanged for any angle, here 1.2.
    MATRIXT44<float> ra;
    GPUMath_MatrixRotationAxis(&ra, &axis, 1.2f);
    const VECTORT4<float> a = transform(0.0f, 0.6f, 0.8f, 1.0f, ra);
    EXPECT_NEAR(a.x, 0.0f, 1e-6f);
    EXPECT_NEAR(a.y, 0.6f, 1e-6f);
    EXPECT_NEAR(a.z, 0.8f, 1e-6f);
}

TEST(PfxMathMatrix, RotationAboutZeroAxisIsReported)
{
    // Capture records library assertions instead of letting them stop the run. It exposes both the
    // structured list and the printed text.
    PfxTest::Capture capture;
    const VECTORT3<float> zero(0.0f, 0.0f, 0.0f);
    MATRIXT44<float> m;
    // Even with a zero axis the call still returns the output pointer. Exactly one assertion must
    // be raised, and its condition must be the library's own expression text, both in the record
    // and in the printed message.
    EXPECT_EQ(GPUMath_MatrixRotationAxis(&m, &zero, 0.5f), &m);
    ASSERT_EQ(capture.asserts().size(), 1u);
    EXPECT_EQ(capture.asserts()[0].condition, L"vNormAxis != VECTORT3<TYPE>( TYPE(0.0), TYPE(0.0), TYPE(0.0) )");
    EXPECT_NE(
        capture.text().find("PFX_ASSERT(vNormAxis != VECTORT3<TYPE>( TYPE(0.0), TYPE(0.0), TYPE(0.0) )) failed.\n"),
        std::string::npos);
}

TEST(PfxMathMatrix, GeneralInverse)
{
    struct Case {
        const char* name;
        float m[16];
    };
    // Several cases have a zero at (0,0) or elsewhere on the diagonal, so elimination without
    // pivoting would divide by zero. The projection-like case copies z into w through m(2,3) = 1
    // and has m(3,3) = 0.
    const Case cases[] = {
        {"scaled rotation and translation", {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 5, -6, 7, 1}},
        {"zero pivots need column swaps", {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"dense", {4, -2, 1, 3, 3, 6, -4, 2, 2, 1, 8, -5, 1, 3, -2, 7}},
        {"projection-like", {1.5f, 0, 0, 0, 0, 2, 0, 0, 0.2f, -0.1f, 1.01f, 1, 0, 0, -1.01f, 0}},
    };
    for (const Case& c : cases) {
        const MATRIXT44<float> m = makeMatrix(c.m);
        MATRIXT44<float> inv;
        EXPECT_EQ(GPUMath_MatrixInverse(&inv, &m), &inv);
        // m * inv is compared with the identity within 2e-6, which allows for rounding in the
        // elimination.
        expectMatrixNear(m * inv, MATRIXT44<float>(EPFX_IDENTITY_TAG), 2e-6f, c.name);
        MATRIXT44<float> inPlace = m;
        // Source and destination alias here. The result must still be bit-identical to the
        // separate-output inverse, so the routine cannot overwrite elements it still has to read.
        GPUMath_MatrixInverse(&inPlace, &inPlace);
        expectMatrixNear(inPlace, inv, 0.0f, c.name);
    }

    // Diagonal entries that are powers of two invert exactly (1/2, 1/4, 1/8), so the tolerance is
    // 0.
    const MATRIXT44<float> diag = makeMatrix({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1});
    MATRIXT44<float> inv;
    GPUMath_MatrixInverse(&inv, &diag);
    expectMatrixNear(inv, makeMatrix({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1}), 0.0f, "diagonal");
}

TEST(PfxMathMatrix, SingularInverseLeavesOutputUntouched)
{
    // Both matrices have determinant 0: the first has an all-zero second row, and the second has a
    // second row equal to twice the first.
    const float zeroRow[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 1, 0, 0, 1};
    const float dependentRows[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1};
    for (const float* v : {zeroRow, dependentRows}) {
        float copy[16];
        for (int i = 0; i < 16; ++i) {
            copy[i] = v[i];
        }
        const MATRIXT44<float> m = makeMatrix(copy);
        // The output is preset to identity with a marker 42 at (1,2), so any write on failure
        // would show. The call must still return the output pointer.
        MATRIXT44<float> out(EPFX_IDENTITY_TAG);
        out(1, 2) = 42.0f;
        const MATRIXT44<float> before = out;
        EXPECT_EQ(GPUMath_MatrixInverse(&out, &m), &out);
        expectMatrixNear(out, before, 0.0f, "singular");
    }
}

TEST(PfxMathMatrix, RigidInverseAndTransposedRotation)
{
    MATRIXT44<float> t;
    // Inverting a pure translation by (1,2,3) must give exactly the translation by (-1,-2,-3).
    GPUMath_MatrixTranslation(&t, 1.0f, 2.0f, 3.0f);
    MATRIXT44<float> inv;
    GPUMath_MatrixInverseRigid(&inv, &t);
    MATRIXT44<float> expected;
    GPUMath_MatrixTranslation(&expected, -1.0f, -2.0f, -3.0f);
    expectMatrixNear(inv, expected, 0.0f, "translation");

    // The axis (1,2,-2) has length 3. The rotation is then followed by t, giving a rigid transform
    // whose rigid inverse must agree with the general inverse within 5e-6.
    const VECTORT3<float> axis(1.0f, 2.0f, -2.0f);
    MATRIXT44<float> rigid;
    GPUMath_MatrixRotationAxis(&rigid, &axis, 0.7f);
    rigid *= t;
    MATRIXT44<float> rigidInv;
    GPUMath_MatrixInverseRigid(&rigidInv, &rigid);
    MATRIXT44<float> generalInv;
    GPUMath_MatrixInverse(&generalInv, &rigid);
    expectMatrixNear(rigidInv, generalInv, 5e-6f, "rigid");
    // Inverting in place must reproduce the separate-output rigid inverse exactly.
    GPUMath_MatrixInverseRigid(&rigid, &rigid); // in place
    expectMatrixNear(rigid, rigidInv, 0.0f, "rigid in place");

    // The upper 3×3 block is transposed, so 2 at (0,1) moves to (1,0). The fourth column and the
    // translation row, 4, 8, 12 and 13 to 16, are replaced by 0 and 1.
    MATRIXT44<float> withTranslation = makeMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    GPUMath_MatrixTransposeRotation(&withTranslation, &withTranslation);
    expectMatrixNear(withTranslation, makeMatrix({1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 0, 0, 0, 1}), 0.0f,
                     "transposed rotation");
}

TEST(PfxMathMatrix, QuaternionOfMatrixBranches)
{
    struct Case {
        const char* name;
        float m[16];
        float q[4];
    };
    // The identity has trace 3 and gives w = 1. Each 180° case has trace -1 and a single positive
    // diagonal entry, giving w = 0 and the quaternion along that axis. The 90° case gives z = w =
    // cos 45°.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"180 about x", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"180 about y", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 1, 0, 0}},
        {"180 about z", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 0}},
        // 90 degrees about z: m01 = sin.
        {"90 about z", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0.70710678f, 0.70710678f}},
    };
    for (const Case& c : cases) {
        const MATRIXT44<float> m = makeMatrix(c.m);
        QUATERNIONT<float> q;
        EXPECT_EQ(GPUMath_QuaternionRotationMatrix(&q, &m), &q);
        expectQuatNear(q, c.q[0], c.q[1], c.q[2], c.q[3], 1e-6f, c.name);
        MATRIXT44<float> back;
        GPUMath_MatrixRotationQuaternion(&back, &q);
        // Converting back must reproduce the matrix, which also pins the sign convention of m01.
        expectMatrixNear(back, m, 1e-6f, c.name);
    }
}

TEST(PfxMathMatrix, QuaternionMatrixRoundTrip)
{
    const float quats[][4] = {
        {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f},
        {-0.5f, 0.5f, -0.5f, 0.5f},
        {0.9f, -0.1f, 0.3f, 0.3f}, // negative trace
        {0.1f, 0.95f, -0.2f, -0.2f},
        {0.05f, -0.2f, 0.97f, 0.1f},
    };
    for (const auto& v : quats) {
        // The inputs are normalised because the matrix round trip can only give back a unit
        // quaternion.
        const QUATERNIONT<float> q = Normalize(QUATERNIONT<float>(v[0], v[1], v[2], v[3]));
        MATRIXT44<float> m;
        GPUMath_MatrixRotationQuaternion(&m, &q);
        QUATERNIONT<float> r;
        GPUMath_QuaternionRotationMatrix(&r, &m);
        // q and -q are the same rotation, so the result is sign-aligned with the input through
        // their dot product before comparing.
        const float sign = Dot(q, r) < 0.0f ? -1.0f : 1.0f;
        expectQuatNear(r * sign, q.x, q.y, q.z, q.w, 2e-6f, "round trip");
    }
}

TEST(PfxMathMatrix, Slerp)
{
    // (0,0,s,c) with s and c of π/8 is a 45° turn about z, halfway between the identity and
    // (0,0,h,h), a 90° turn, where h = √0.5.
    const float s = std::sin(kPi / 8.0f);
    const float c = std::cos(kPi / 8.0f);
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        float q1[4];
        float q2[4];
        float t;
        float expected[4];
    };
    // "shorter arc" negates q2, and the result must be the same as for the unnegated q2. "q and
    // -q" are one rotation, so every t returns q1. "extrapolation" runs t = 2 from 0° to 45° and
    // lands at 90°.
    const Case cases[] = {
        {"halfway to 90 about z", {0, 0, 0, 1}, {0, 0, h, h}, 0.5f, {0, 0, s, c}},
        {"start", {0, 0, 0, 1}, {0, 0, h, h}, 0.0f, {0, 0, 0, 1}},
        {"end", {0, 0, 0, 1}, {0, 0, h, h}, 1.0f, {0, 0, h, h}},
        {"inputs are normalised", {0, 0, 0, 2}, {0, 0, 3 * h, 3 * h}, 0.5f, {0, 0, s, c}},
        {"shorter arc", {0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f, {0, 0, s, c}},
        {"q and -q", {0, 0.6f, 0, 0.8f}, {0, -0.6f, 0, -0.8f}, 0.3f, {0, 0.6f, 0, 0.8f}},
        {"unnormalised q and -q", {0, 3, 0, 4}, {0, -3, 0, -4}, 0.7f, {0, 0.6f, 0, 0.8f}},
        {"extrapolation", {0, 0, 0, 1}, {0, 0, s, c}, 2.0f, {0, 0, h, h}},
    };
    for (const Case& k : cases) {
        const QUATERNIONT<float> q1(k.q1[0], k.q1[1], k.q1[2], k.q1[3]);
        const QUATERNIONT<float> q2(k.q2[0], k.q2[1], k.q2[2], k.q2[3]);
        QUATERNIONT<float> out;
        EXPECT_EQ(GPUMath_QuaternionSlerp(&out, &q1, &q2, k.t), &out);
        expectQuatNear(out, k.expected[0], k.expected[1], k.expected[2], k.expected[3], 2e-6f, k.name);
        // The pointer form and the value-returning Slerp must agree.
        expectQuatNear(Slerp(q1, q2, k.t), k.expected[0], k.expected[1], k.expected[2], k.expected[3], 2e-6f, k.name);
        // Normalising the inputs must not write back into them.
        EXPECT_EQ(q1.w, k.q1[3]); // inputs unchanged
    }

    // Nearly equal rotations take the normalised linear path.
    const QUATERNIONT<float> a(0.0f, 0.0f, 0.0f, 1.0f);
    // b differs from a by 2e-4 in z. After normalising, their dot is within 4 epsilon of 1, which
    // the ASSERT_LT checks before demanding a result exactly equal to the normalised Lerp.
    const QUATERNIONT<float> b = Normalize(QUATERNIONT<float>(0.0f, 0.0f, 2e-4f, 1.0f));
    ASSERT_LT(std::fabs(Dot(a, b) - 1.0f), 4.0f * CONSTNUM<float>::EPSILON);
    const QUATERNIONT<float> mid = Slerp(a, b, 0.5f);
    const QUATERNIONT<float> expected = Normalize(Lerp(a, b, 0.5f));
    expectQuatNear(mid, expected.x, expected.y, expected.z, expected.w, 0.0f, "near-equal");

    // Lerp does not normalise: 0.75·(0,0,0,2) + 0.25·(2,0,0,0) = (0.5, 0, 0, 1.5).
    const QUATERNIONT<float> l = Lerp(QUATERNIONT<float>(0, 0, 0, 2), QUATERNIONT<float>(2, 0, 0, 0), 0.25f);
    expectQuatNear(l, 0.5f, 0.0f, 0.0f, 1.5f, 0.0f, "lerp");
}

TEST(PfxMathMatrix, LengthAndNormalisation)
{
    struct Case {
        float v[3];
        float length;
        float normalised[3];
    };
    // The zero vector must have length 0 and normalise to zero rather than NaN.
    const Case cases[] = {
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
        {{1, 0, 0}, 1.0f, {1, 0, 0}},
        {{3, 4, 0}, 5.0f, {0.6f, 0.8f, 0}},
        {{0, -2, 0}, 2.0f, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        const VECTORT3<float> v(c.v[0], c.v[1], c.v[2]);
        EXPECT_EQ(GPUMath_Vec3Length(&v), c.length);
        EXPECT_EQ(Length(v), c.length);
        VECTORT3<float> n;
        EXPECT_EQ(GPUMath_Vec3Normalize(&n, &v), &n);
        EXPECT_NEAR(n.x, c.normalised[0], 1e-7f);
        EXPECT_NEAR(n.y, c.normalised[1], 1e-7f);
        EXPECT_EQ(n.z, c.normalised[2]);
        VECTORT3<float> inPlace = v;
        GPUMath_Vec3Normalize(&inPlace, &inPlace);
        // In-place normalisation and the value-returning Normalize must both match n exactly.
        EXPECT_FALSE(inPlace != n);
        EXPECT_FALSE(Normalize(v) != n);
    }
    // A squared length of exactly 1 is copied without a square root.
    const VECTORT3<float> unit(0.6f, 0.8f, 0.0f);
    // 0.6² + 0.8² may or may not round to exactly 1 in float, so the copy check runs only when it
    // does.
    const float sq = GPUMath_Vec3LengthSq(&unit);
    VECTORT3<float> copy;
    GPUMath_Vec3Normalize(&copy, &unit);
    if (sq == 1.0f) {
        EXPECT_FALSE(copy != unit);
    }

    const VECTORT2<float> v2(-3.0f, 4.0f);
    // For (-3, 4), 9 + 16 = 25 and its square root is exactly 5.
    EXPECT_EQ(GPUMath_Vec2LengthSq(&v2), 25.0f);
    EXPECT_EQ(GPUMath_Vec2Length(&v2), 5.0f);
    EXPECT_EQ(Length(v2), 5.0f);

    const VECTORT4<float> v4(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(GPUMath_Vec4LengthSq(&v4), 4.0f);
    VECTORT4<float> n4;
    GPUMath_Vec4Normalize(&n4, &v4);
    // (1,1,1,1) has length 2, giving 0.5 in every component. A zero 4-vector must stay zero.
    EXPECT_TRUE(n4 == VECTORT4<float>(0.5f));
    const VECTORT4<float> zero4(0.0f);
    GPUMath_Vec4Normalize(&n4, &zero4);
    EXPECT_TRUE(n4 == zero4);

    QUATERNIONT<float> q(0.0f, 0.0f, 3.0f, 4.0f);
    // (0,0,3,4) divided by its length 5 gives (0,0,0.6,0.8), even when normalised in place.
    GPUMath_QuaternionNormalize(&q, &q);
    expectQuatNear(q, 0.0f, 0.0f, 0.6f, 0.8f, 1e-7f, "quaternion");
    EXPECT_EQ(GPUMath_QuaternionDot(&q, &q), Dot(q, q));

    const VECTORT3<float> a(1.0f, 2.0f, 3.0f);
    const VECTORT3<float> b(3.0f, 6.0f, -1.0f);
    VECTORT3<float> l;
    EXPECT_EQ(GPUMath_Vec3Lerp(&l, &a, &b, 0.25f), &l);
    // a + 0.25·(b - a) = (1,2,3) + 0.25·(2,4,-4) = (1.5, 3, 2).
    EXPECT_FALSE(l != VECTORT3<float>(1.5f, 3.0f, 2.0f));
}
