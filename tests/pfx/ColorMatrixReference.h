// Reference of the colour matrices in double precision: a colour as a row vector through a matrix, and the
// hue rotation worked from its formulas (to YCbCr, chroma rotated about the luma axis, back to RGB).
#pragma once

#include <ppfx/MatrixT44.h>

#include <cmath>

namespace PfxTest {

struct Rgb {
    double r, g, b;
};

// (r, g, b, 1) * m.
inline Rgb ApplyColorMatrix(const PPFX::MATRIXT44<float>& m, const Rgb& c)
{
    const double in[4] = {c.r, c.g, c.b, 1.0};
    double out[3] = {};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) out[j] += in[i] * m(i, j);
    return {out[0], out[1], out[2]};
}

inline Rgb HueByFormula(const Rgb& c, double angle)
{
    const double y = 0.29891 * c.r + 0.58661 * c.g + 0.11448 * c.b;
    const double cb = -0.16874 * c.r - 0.33126 * c.g + 0.5 * c.b;
    const double cr = 0.5 * c.r - 0.41869 * c.g - 0.08131 * c.b;
    const double cb2 = cb * std::cos(angle) - cr * std::sin(angle);
    const double cr2 = cb * std::sin(angle) + cr * std::cos(angle);
    return {y + 1.402 * cr2, y - 0.34414 * cb2 - 0.71414 * cr2, y + 1.772 * cb2};
}

} // namespace PfxTest
