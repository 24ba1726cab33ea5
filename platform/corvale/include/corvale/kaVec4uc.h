// Four unsigned bytes (RGBA colours: x red, y green, z blue, w alpha). Sums and differences wrap around;
// scale rounds and saturates.
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaTVector.h>

namespace Vesk {

class CORVALE_API kaVec4uc : public kaTVector<kaVec4uc, unsigned char, 4> {
public:
    unsigned char x, y, z, w;

    kaVec4uc() : x(0), y(0), z(0), w(0) {}
    kaVec4uc(unsigned char x_, unsigned char y_, unsigned char z_, unsigned char w_) : x(x_), y(y_), z(z_), w(w_) {}

    void set(unsigned char x_, unsigned char y_, unsigned char z_, unsigned char w_)
    {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }

    unsigned int packColor(KA_MATH_COLORSPACE_FORMAT format) const;
    void unpackColor(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format);
};

} // namespace Vesk
