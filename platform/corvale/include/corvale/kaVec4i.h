// Four-int vector (integer shader constants).
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaTVector.h>

namespace Vesk {

// scale multiplies each component as a float and truncates the product toward zero, so 3 scaled by
// 0.5 gives 1.
class CORVALE_API kaVec4i : public kaTVector<kaVec4i, int, 4> {
public:
    // kaTVector indexes from &x, so x, y, z and w must stay adjacent and in this order.
    int x, y, z, w;

    kaVec4i() : x(0), y(0), z(0), w(0) {}
    kaVec4i(int x_, int y_, int z_, int w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(int x_, int y_, int z_, int w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }
};

} // namespace Vesk
