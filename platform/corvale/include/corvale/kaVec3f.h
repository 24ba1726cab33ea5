// Three-float vector: points, directions and normals.
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaTVector.h>

namespace Vesk {

class kaMatrix44f;

class CORVALE_API kaVec3f : public kaTVector<kaVec3f, float, 3> {
public:
    float x, y, z;

    static const kaVec3f XVector; // (1, 0, 0)
    static const kaVec3f YVector; // (0, 1, 0)
    static const kaVec3f ZVector; // (0, 0, 1)

    kaVec3f() : x(0.0f), y(0.0f), z(0.0f) {}
    kaVec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }

    float dot(const kaVec3f& v) const { return x * v.x + y * v.y + z * v.z; }
    float length() const;
    // Scales the vector to unit length and returns the length it had; a zero vector stays as it is.
    float normalize();
    // This vector becomes a x b.
    void cross(const kaVec3f& a, const kaVec3f& b);
    float distance(const kaVec3f& v) const;

    // Row-vector transforms (v' = v x m, translation in row 3): a point takes the translation, a vector
    // only the upper 3x3 part.
    void transformPoint(const kaMatrix44f& m);
    void transformVector(const kaMatrix44f& m);

    KA_MATH_SPATIAL_REGION getOctant() const;
};

} // namespace Vesk
