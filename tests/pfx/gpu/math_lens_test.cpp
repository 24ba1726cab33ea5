// Camera and lens relations.
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PPFX;

TEST(PfxMathLens, FocalLengthFromFieldOfView)
{
    struct Case {
        float tanHalfFov;
        float imageSize;
        float focusDistance;
        float focalLength;
    };
    const Case cases[] = {
        {1.0f, 36.0f, 0.0f, 18.0f},  // focused at infinity: h / (2t)
        {1.0f, 36.0f, -5.0f, 18.0f}, // negative distances too
        {1.0f, 36.0f, 18.0f, 9.0f},
        {0.5f, 24.0f, 100.0f, 100.0f * 24.0f * 0.5f / (0.5f * 100.0f + 12.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(GPUMath_GetFocalLengthFromTanHalfFov(c.tanHalfFov, c.imageSize, c.focusDistance), c.focalLength)
            << c.tanHalfFov << " " << c.focusDistance;
    }
    const float nan = std::nanf("");
    EXPECT_FLOAT_EQ(GPUMath_GetFocalLengthFromTanHalfFov(1.0f, 36.0f, nan), 18.0f);

    // The full-angle form takes the tangent of the half angle itself.
    const float fov = 1.5707964f;
    EXPECT_NEAR(GPUMath_GetFocalLengthFromFieldOfView(fov, 36.0f, 0.0f), 18.0f, 1e-5f);
    EXPECT_NEAR(GPUMath_GetFocalLengthFromFieldOfView(fov, 36.0f, 18.0f), 9.0f, 1e-5f);
    EXPECT_EQ(GPUMath_GetFocalLengthFromFieldOfView(0.8f, 36.0f, 50.0f),
              GPUMath_GetFocalLengthFromTanHalfFov(Tan(0.4f), 36.0f, 50.0f));
}

TEST(PfxMathLens, ThinLensImageDistance)
{
    EXPECT_EQ(GPUMath_ThinLensImageDistance(50.0f, 100.0f), 100.0f);
    EXPECT_EQ(GPUMath_ThinLensImageDistanceRef(50.0f, 100.0f), 100.0f);
    // The 9 lens focused at 18 forms its image at h / (2t) = 18.
    EXPECT_EQ(GPUMath_ThinLensImageDistance(9.0f, 18.0f), 18.0f);
    // An object in the focal plane images at infinity; a zero lens gives NaN.
    EXPECT_TRUE(std::isinf(GPUMath_ThinLensImageDistance(50.0f, 50.0f)));
    EXPECT_TRUE(std::isnan(GPUMath_ThinLensImageDistance(0.0f, 0.0f)));
}

TEST(PfxMathLens, ProjectedDepthRoundTrip)
{
    const float planes[][2] = {{1.0f, 100.0f}, {0.5f, 64.0f}, {0.25f, 4096.0f}};
    for (const auto& p : planes) {
        const float n = p[0];
        const float f = p[1];
        EXPECT_EQ(GPUMath_DepthToProjectedZ(n, f, n), 0.0f);
        EXPECT_EQ(GPUMath_DepthToProjectedZ(n, f, f), 1.0f);
        EXPECT_EQ(GPUMath_ProjectedZToDepth(n, f, 0.0f), n);
        EXPECT_EQ(GPUMath_ProjectedZToDepth(n, f, 1.0f), f);
        for (float z : {2.0f, 10.0f, 50.0f}) {
            const float p2 = GPUMath_DepthToProjectedZ(n, f, z);
            EXPECT_GT(p2, 0.0f);
            EXPECT_LT(p2, 1.0f);
            EXPECT_NEAR(GPUMath_ProjectedZToDepth(n, f, p2), z, z * 1e-5f) << n << " " << f;
        }
    }
}
