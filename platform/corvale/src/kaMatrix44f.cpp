/*
 * Implements the row-major 4 x 4 matrix, in which points are row vectors on the left. invert,
 * invertAffine and multiply build their result in a local array and copy it into _m only at the
 * end, so the source or an operand may be this matrix. Both inverses refuse only an exactly zero
 * determinant, and in that case they leave this matrix untouched.
 */
#include <corvale/kaMatrix44f.h>

#include <corvale/kaVec3f.h>

#include <cstring>

namespace Vesk {

kaMatrix44f::kaMatrix44f()
{
    makeIdentity();
}

kaMatrix44f::kaMatrix44f(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                         float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
{
    const float values[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
    // A float[4][4] is contiguous, so copying the row-ordered array fills _m row by row.
    std::memcpy(_m, values, sizeof(_m));
}

kaMatrix44f::kaMatrix44f(const float* values)
{
    // values must point to at least sixteen floats, which are read row by row.
    std::memcpy(_m, values, sizeof(_m));
}

bool kaMatrix44f::operator==(const kaMatrix44f& m) const
{
    // Uses exact float comparison: any NaN element makes two matrices unequal, and 0 equals -0.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(_m[r][c] == m._m[r][c])) return false;
    return true;
}

void kaMatrix44f::makeIdentity()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) _m[r][c] = (r == c) ? 1.0f : 0.0f;
}

bool kaMatrix44f::invert(const kaMatrix44f& source)
{
    // Cofactor expansion through the 2x2 minors of the top and bottom row pairs.
    const float(&a)[4][4] = source._m;
    // s0..s5 are the 2x2 minors of rows 0 and 1, and c0..c5 are those of rows 2 and 3, with
    // matching column pairs; det expands the matrix over these pairs.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exactly zero determinant is refused; a nearly singular matrix gives very large
    // elements instead of false.
    if (det == 0.0f) return false;
    // Each adjugate entry is multiplied by k. For diag(2, 2, 2, 1), det = s0 * c5 = 4 * 2 = 8, so
    // r[0][0] = 2 * 2 / 8 = 0.5 and r[3][3] = 2 * 4 / 8 = 1.
    const float k = 1.0f / det;
    float r[4][4];
    r[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    r[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    r[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    r[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    r[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    r[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    r[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    r[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    r[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    r[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    r[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    r[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    r[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    r[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    r[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    r[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    // The copy comes only after all sixteen entries have been computed from a, which may be _m
    // itself.
    std::memcpy(_m, r, sizeof(_m));
    return true;
}

bool kaMatrix44f::invertAffine(const kaMatrix44f& source)
{
    const float(&a)[4][4] = source._m;
    // Inverse of the upper 3x3 part by its adjugate.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    // det expands the 3x3 part along row 0 with the cofactors c00, c01 and c02, which also become
    // column 0 of the inverse.
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // The source's column 3 is never read; only an exactly zero 3x3 determinant is refused.
    if (det == 0.0f) return false;
    const float k = 1.0f / det;
    float r[4][4];
    r[0][0] = c00 * k;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
    r[1][0] = c01 * k;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
    r[2][0] = c02 * k;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
    // Translation: -t x R^-1.
    for (int c = 0; c < 3; ++c) r[3][c] = -(a[3][0] * r[0][c] + a[3][1] * r[1][c] + a[3][2] * r[2][c]);
    // Column 3 is set to (0, 0, 0, 1) whatever the source holds. For an identity 3x3 part with
    // translation (1, 2, 3), the loop above gives row 3 = (-1, -2, -3).
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    r[3][3] = 1.0f;
    std::memcpy(_m, r, sizeof(_m));
    return true;
}

void kaMatrix44f::transpose()
{
    // Each pair above the diagonal is swapped once; starting c at r + 1 keeps a pair from being
    // swapped back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) {
            const float t = _m[r][c];
            _m[r][c] = _m[c][r];
            _m[c][r] = t;
        }
}

void kaMatrix44f::transpose(const kaMatrix44f& source)
{
    // Copies source, then transposes the copy in place, so passing this matrix simply transposes
    // it.
    if (&source != this) *this = source;
    transpose();
}

void kaMatrix44f::setTranslation(const kaVec3f& translation)
{
    // Writes row 3 only; the 3x3 part and column 3 keep their values.
    _m[3][0] = translation.x;
    _m[3][1] = translation.y;
    _m[3][2] = translation.z;
}

void kaMatrix44f::getTranslation(kaVec3f& translation) const
{
    translation.set(_m[3][0], _m[3][1], _m[3][2]);
}

void kaMatrix44f::multiply(const kaMatrix44f& a, const kaMatrix44f& b)
{
    float r[4][4];
    // r[i][j] is row i of a dotted with column j of b. With points on the left, a is applied
    // first: p x (a x b) = (p x a) x b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] =
                a._m[i][0] * b._m[0][j] + a._m[i][1] * b._m[1][j] + a._m[i][2] * b._m[2][j] + a._m[i][3] * b._m[3][j];
    // The result is copied at the end because preMultiply and postMultiply pass this matrix as a
    // or b.
    std::memcpy(_m, r, sizeof(_m));
}

void kaMatrix44f::postScale(const kaVec3f& s)
{
    // Every row is scaled, including the translation row, so the translation is scaled as well;
    // column 3 is left untouched.
    for (int r = 0; r < 4; ++r) {
        _m[r][0] *= s.x;
        _m[r][1] *= s.y;
        _m[r][2] *= s.z;
    }
}

kaMatrix44f kaMatrix44f::operator*(const kaMatrix44f& m) const
{
    // r starts as the identity, and multiply overwrites all of it.
    kaMatrix44f r;
    r.multiply(*this, m);
    return r;
}

} // namespace Vesk
