// Three unsigned bytes (RGB colours). Sums and differences wrap around; scale rounds and saturates.
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaTVector.h>

namespace Vesk {

class CORVALE_API kaVec3uc : public kaTVector<kaVec3uc, unsigned char, 3> {
public:
    unsigned char x, y, z;

    kaVec3uc() : x(0), y(0), z(0) {}
    kaVec3uc(unsigned char x_, unsigned char y_, unsigned char z_) : x(x_), y(y_), z(z_) {}

    void set(unsigned char x_, unsigned char y_, unsigned char z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
};

} // namespace Vesk
