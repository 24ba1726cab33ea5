// kaMatrix44f: identity, inverse, transpose, products and scaling.
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>

#include <gtest/gtest.h>

using namespace Vesk;

namespace {

// Compares all sixteen elements, each against an absolute tolerance, and names the row and column
// of any element that differs. A tolerance of 0 demands exact equality but still reports the
// element.
void expectNear(const kaMatrix44f& a, const kaMatrix44f& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "element (" << r << ", " << c << ")";
}

// A rotation about z, a non-uniform scale and a translation.
const kaMatrix44f kAffine(0.0f, 2.0f, 0.0f, 0.0f, -3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 4.0f, 5.0f, 6.0f,
                          1.0f);
// A general matrix with a non-trivial fourth column.
const kaMatrix44f kGeneral(2.0f, 1.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f, 0.0f, 4.0f, 2.0f, 0.0f, 1.0f, 1.0f,
                           5.0f);

} // namespace

// The default constructor gives the identity, and operator== compares every element exactly.
// Changing one off-diagonal element must break equality, and makeIdentity must restore the whole
// matrix.
TEST(MathMatrix, NewMatrixIsTheIdentity)
{
    kaMatrix44f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
    m[1][2] = 7.0f;
    EXPECT_NE(m, kaMatrix44f());
    m.makeIdentity();
    EXPECT_EQ(m, kaMatrix44f());
}

TEST(MathMatrix, InverseTimesMatrixIsTheIdentity)
{
    // kAffine keeps (0, 0, 0, 1) as its fourth column and kGeneral does not, so both kinds of
    // input reach invert.
    for (const kaMatrix44f& source : {kAffine, kGeneral}) {
        kaMatrix44f inverse;
        // invert writes the inverse of its argument into this object and returns true on success.
        ASSERT_TRUE(inverse.invert(source));
        expectNear(source * inverse, kaMatrix44f());
        expectNear(inverse * source, kaMatrix44f());
        // Inverting in place gives the same.
        kaMatrix44f inPlace = source;
        // Passing this object as its own source must give exactly the out-of-place result, so
        // invert has to read all of the source before it overwrites it.
        ASSERT_TRUE(inPlace.invert(inPlace));
        expectNear(inPlace, inverse, 0.0f);
    }
    // Known inverse of a translation.
    kaMatrix44f t;
    // setTranslation on the identity fills row three. The inverse of the translation (1, 2, 3) is
    // (-1, -2, -3), which is exact in float, so EXPECT_EQ can compare it.
    t.setTranslation(kaVec3f(1, 2, 3));
    kaMatrix44f ti;
    ASSERT_TRUE(ti.invert(t));
    kaVec3f back;
    ti.getTranslation(back);
    EXPECT_EQ(back, kaVec3f(-1, -2, -3));
}

TEST(MathMatrix, SingularMatrixIsNotInverted)
{
    kaMatrix44f singular(kGeneral);
    // Row three becomes twice row zero, so the determinant is zero.
    for (int c = 0; c < 4; ++c) singular[3][c] = singular[0][c] * 2.0f;
    kaMatrix44f target(kAffine);
    // A failed invert must leave the destination holding its old value.
    EXPECT_FALSE(target.invert(singular));
    EXPECT_EQ(target, kAffine);
    kaMatrix44f zero(kAffine);
    // Rows 0 and 1 of kAffine are (0, 2, 0, 0) and (-3, 0, 0, 0). Zeroing these four entries
    // empties both rows, so the 3x3 part cannot be inverted.
    zero[0][0] = zero[0][1] = zero[1][0] = zero[1][1] = 0.0f;
    EXPECT_FALSE(target.invertAffine(zero));
    EXPECT_EQ(target, kAffine);
}

TEST(MathMatrix, AffineInverseMatchesTheGeneralInverse)
{
    kaMatrix44f general, affine;
    ASSERT_TRUE(general.invert(kAffine));
    ASSERT_TRUE(affine.invertAffine(kAffine));
    expectNear(affine, general);
    kaVec3f p(1, 2, 3);
    // Row vector times matrix: (1, 2, 3) becomes (0 - 6 + 0 + 4, 2 + 5, 1.5 + 6) = (-2, 7, 7.5).
    // The affine inverse must then bring it back to (1, 2, 3).
    p.transformPoint(kAffine);
    p.transformPoint(affine);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST(MathMatrix, TransposeSwapsRowsAndColumns)
{
    kaMatrix44f t(kGeneral);
    // The in-place transpose, transpose(source) into another matrix, and transpose(u) with u as
    // its own source must all agree exactly.
    t.transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t[r][c], kGeneral[c][r]);
    kaMatrix44f u;
    u.transpose(kGeneral);
    EXPECT_EQ(u, t);
    u.transpose(u);
    EXPECT_EQ(u, kGeneral);
}

TEST(MathMatrix, InverseTransposeOfABlendMatrix)
{
    // The normal matrix the graphics library builds: invert, clear the translation, transpose.
    kaMatrix44f n;
    // Row three is cleared before the transpose so that the inverse's translation does not move
    // into the fourth column. Worked example: the tangent becomes (-3, 2, 0), the normal becomes
    // (1/3, 1/2, 0), and their dot product is -1 + 1 = 0.
    ASSERT_TRUE(n.invert(kAffine));
    n.setTranslation(kaVec3f(0, 0, 0));
    n.transpose();
    // A normal of a plane stays perpendicular to the transformed plane.
    kaVec3f tangent(1, 1, 0), normal(1, -1, 0);
    tangent.transformVector(kAffine);
    normal.transformVector(n);
    EXPECT_NEAR(tangent.dot(normal), 0.0f, 1e-5f);
}

TEST(MathMatrix, ProductsAndPostScale)
{
    kaMatrix44f a(kAffine), b(kGeneral);
    kaMatrix44f ab;
    // multiply(a, b) gives a x b, where element (r, c) is row r of a times column c of b, as the
    // loop below recomputes. EXPECT_FLOAT_EQ allows a few ulps of rounding.
    ab.multiply(a, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += kAffine[r][k] * kGeneral[k][c];
            EXPECT_FLOAT_EQ(ab[r][c], sum);
        }
    kaMatrix44f pre(b);
    // preMultiply(a) on b and postMultiply(b) on a must both equal ab exactly.
    pre.preMultiply(a); // a x b
    EXPECT_EQ(pre, ab);
    kaMatrix44f post(a);
    post.postMultiply(b); // a x b
    EXPECT_EQ(post, ab);
    kaMatrix44f self(a);
    // Passing this object as both operands must still give exactly a * a.
    self.multiply(self, self);
    EXPECT_EQ(self, a * a);

    kaMatrix44f s(kGeneral);
    // Post-scaling by (1, 1, -1) negates column 2 and leaves columns 0, 1 and 3 untouched in every
    // row.
    s.postScale(kaVec3f(1.0f, 1.0f, -1.0f));
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(s[r][0], kGeneral[r][0]);
        EXPECT_EQ(s[r][2], -kGeneral[r][2]);
        EXPECT_EQ(s[r][3], kGeneral[r][3]);
    }
}
