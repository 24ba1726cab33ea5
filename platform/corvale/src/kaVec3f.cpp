/*
 * Implements the out-of-line kaVec3f operations: length, normalisation, cross product, distance,
 * the row-vector transforms by kaMatrix44f and the octant code. Cross and the transforms compute
 * into locals before set, so an argument to cross may be this vector.
 */
#include <corvale/kaVec3f.h>

#include <corvale/kaMatrix44f.h>

#include <cmath>

namespace Vesk {

const kaVec3f kaVec3f::XVector(1.0f, 0.0f, 0.0f);
const kaVec3f kaVec3f::YVector(0.0f, 1.0f, 0.0f);
const kaVec3f kaVec3f::ZVector(0.0f, 0.0f, 1.0f);

float kaVec3f::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

float kaVec3f::normalize()
{
    const float len = length();
    // A NaN length also fails this test, leaving the vector unchanged.
    if (len > 0.0f) {
        const float k = 1.0f / len;
        x *= k;
        y *= k;
        z *= k;
    }
    return len;
}

void kaVec3f::cross(const kaVec3f& a, const kaVec3f& b)
{
    const float cx = a.y * b.z - a.z * b.y;
    const float cy = a.z * b.x - a.x * b.z;
    const float cz = a.x * b.y - a.y * b.x;
    set(cx, cy, cz);
}

float kaVec3f::distance(const kaVec3f& v) const
{
    return (*this - v).length();
}

void kaVec3f::transformPoint(const kaMatrix44f& m)
{
    // Row 3 adds the translation. Column 3 is ignored, so there is no perspective divide.
    const float px = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    const float py = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    const float pz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    set(px, py, pz);
}

void kaVec3f::transformVector(const kaMatrix44f& m)
{
    const float vx = x * m[0][0] + y * m[1][0] + z * m[2][0];
    const float vy = x * m[0][1] + y * m[1][1] + z * m[2][1];
    const float vz = x * m[0][2] + y * m[1][2] + z * m[2][2];
    set(vx, vy, vz);
}

KA_MATH_SPATIAL_REGION kaVec3f::getOctant() const
{
    int region = 0;
    // Bit 0 marks negative x, bit 1 negative y and bit 2 negative z, so (1, -2, -3) gives 6. Zero
    // counts as non-negative, so the zero vector is region 0.
    if (x < 0.0f) region |= 1;
    if (y < 0.0f) region |= 2;
    if (z < 0.0f) region |= 4;
    return static_cast<KA_MATH_SPATIAL_REGION>(region);
}

} // namespace Vesk
