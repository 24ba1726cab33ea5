// Four-float vector: homogeneous points, shader constants and colours (red, green, blue, alpha in 0..1).
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaTVector.h>

namespace Vesk {

class kaMatrix44f;

class CORVALE_API kaVec4f : public kaTVector<kaVec4f, float, 4> {
public:
    float x, y, z, w;

    static const kaVec4f ZeroVector; // (0, 0, 0, 0)
    static const kaVec4f OneVector;  // (1, 1, 1, 1)

    kaVec4f() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    kaVec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(float x_, float y_, float z_, float w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }

    // Row-vector transforms (v' = v x m): a point by the full 4x4 matrix, a vector (direction, normal) by
    // the upper 3x3 part with w unchanged.
    void transformPoint(const kaMatrix44f& m);
    void transformVector(const kaMatrix44f& m);

    // Colour packing: each component is saturated to 0..1 and rounded to a byte; unpacking divides by 255.
    unsigned int packColor(KA_MATH_COLORSPACE_FORMAT format) const;
    void unpackColor(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format);
};

} // namespace Vesk
