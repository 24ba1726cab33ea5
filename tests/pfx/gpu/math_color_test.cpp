// Colour matrix builders of the pipeline's colour matrices: brightness and hue, checked by what they do to
// colours against the formulas worked in double precision.
#include "ColorMatrixReference.h"
#include "PfxTestCapture.h"
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

using namespace PPFX;
using PfxTest::ApplyColorMatrix;
using PfxTest::HueByFormula;
using PfxTest::Rgb;

namespace {

const Rgb s_colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.8, 0.4, 0.1}, {0.25, 0.5, 0.75}, {2.0, 1.5, 0.0}};

} // namespace

TEST(PfxMathColorHue, BrightnessScalesTheColour)
{
    MATRIXT44<float> m;
    EXPECT_EQ(GPUMath_MatrixColorBrightness(&m, 1.5f), &m);
    for (const Rgb& c : s_colours) {
        const Rgb out = ApplyColorMatrix(m, c);
        EXPECT_DOUBLE_EQ(out.r, 1.5 * c.r);
        EXPECT_DOUBLE_EQ(out.g, 1.5 * c.g);
        EXPECT_DOUBLE_EQ(out.b, 1.5 * c.b);
    }
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_EQ(m(0, 3), 0.0f);
}

TEST(PfxMathColorHue, HueRotations)
{
    for (double angle : {0.0, 0.5, 1.5707963267948966, -2.0, 3.0}) {
        SCOPED_TRACE(angle);
        MATRIXT44<float> m;
        EXPECT_EQ(GPUMath_MatrixColorHue(&m, static_cast<float>(angle), true), &m);
        for (const Rgb& c : s_colours) {
            const Rgb out = ApplyColorMatrix(m, c);
            const Rgb expected = HueByFormula(c, static_cast<float>(angle));
            EXPECT_NEAR(out.r, expected.r, 2e-6);
            EXPECT_NEAR(out.g, expected.g, 2e-6);
            EXPECT_NEAR(out.b, expected.b, 2e-6);
        }
        EXPECT_EQ(m(3, 3), 1.0f);
    }

    // Angle 0: the identity within the rounding of the coefficients in YCbCr mode, exactly about the grey axis.
    MATRIXT44<float> m;
    GPUMath_MatrixColorHue(&m, 0.0f, true);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, 1e-3) << i << "," << j;
    GPUMath_MatrixColorHue(&m, 0.0f, false);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, 1e-7) << i << "," << j;

    // About the grey axis: greys stay, a third of a turn moves red to green, green to blue, blue to red.
    GPUMath_MatrixColorHue(&m, static_cast<float>(2.0 * 3.141592653589793 / 3.0), false);
    for (const Rgb& c : s_colours) {
        const Rgb out = ApplyColorMatrix(m, c);
        EXPECT_NEAR(out.r, c.b, 1e-6);
        EXPECT_NEAR(out.g, c.r, 1e-6);
        EXPECT_NEAR(out.b, c.g, 1e-6);
    }
    GPUMath_MatrixColorHue(&m, 1.0f, false);
    const Rgb grey = ApplyColorMatrix(m, {0.3, 0.3, 0.3});
    EXPECT_NEAR(grey.r, 0.3, 1e-6);
    EXPECT_NEAR(grey.g, 0.3, 1e-6);
    EXPECT_NEAR(grey.b, 0.3, 1e-6);
}
