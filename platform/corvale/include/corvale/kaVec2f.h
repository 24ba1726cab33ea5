// Two-float vector.
#pragma once

#include <corvale/corvaleApi.h>
#include <corvale/kaTVector.h>

namespace Vesk {

class CORVALE_API kaVec2f : public kaTVector<kaVec2f, float, 2> {
public:
    // kaTVector reaches the components by indexing from &x, so x and y must stay adjacent and in
    // this order.
    float x, y;

    kaVec2f() : x(0.0f), y(0.0f) {}
    kaVec2f(float x_, float y_) : x(x_), y(y_) {}

    void set(float x_, float y_)
    {
        x = x_;
        y = y_;
    }
};

} // namespace Vesk
