// 4 x 4 float matrix. Storage is row-major, element (row, column); points are row vectors multiplied on the
// left (p' = p x M), so the translation lies in row 3. A new matrix is the identity.
#pragma once

#include <corvale/corvaleApi.h>

namespace Vesk {

class kaVec3f;

class CORVALE_API kaMatrix44f {
public:
    kaMatrix44f();
    kaMatrix44f(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                float m21, float m22, float m23, float m30, float m31, float m32, float m33);
    // Sixteen floats in row order.
    explicit kaMatrix44f(const float* values);

    float* operator[](int row) { return _m[row]; }
    const float* operator[](int row) const { return _m[row]; }
    float& operator()(int row, int column) { return _m[row][column]; }
    float operator()(int row, int column) const { return _m[row][column]; }
    float* getData() { return &_m[0][0]; }
    const float* getData() const { return &_m[0][0]; }

    bool operator==(const kaMatrix44f& m) const;
    bool operator!=(const kaMatrix44f& m) const { return !(*this == m); }

    void makeIdentity();
    // This matrix becomes the inverse of source (source may be this matrix). A singular source leaves this
    // matrix unchanged and answers false.
    bool invert(const kaMatrix44f& source);
    bool invert() { return invert(*this); }
    // Inverse of an affine source (upper 3x3 part and translation; column 3 taken as (0, 0, 0, 1)).
    bool invertAffine(const kaMatrix44f& source);
    void transpose();
    void transpose(const kaMatrix44f& source);

    void setTranslation(const kaVec3f& translation);
    void getTranslation(kaVec3f& translation) const;

    // this = a x b; a and b may be this matrix.
    void multiply(const kaMatrix44f& a, const kaMatrix44f& b);
    // this = m x this.
    void preMultiply(const kaMatrix44f& m) { multiply(m, *this); }
    // this = this x m.
    void postMultiply(const kaMatrix44f& m) { multiply(*this, m); }
    // this = this x scaling(s): columns 0, 1 and 2 are multiplied by s.x, s.y and s.z.
    void postScale(const kaVec3f& s);

    kaMatrix44f operator*(const kaMatrix44f& m) const;

private:
    float _m[4][4];
};

} // namespace Vesk
