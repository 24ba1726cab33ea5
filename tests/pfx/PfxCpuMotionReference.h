// CPU reference of the directional and motion blurs, written from their definitions (the recursive plan, the
// programs' head comments in pfx/shaders, camera geometry in double precision), never from the product's
// code. Builds on PfxCpuReference.h (images, samplers, the quad mapping, quantisation).
#pragma once

#include "PfxCpuReference.h"

#include <functional>
#include <vector>

namespace PfxRef {

// 4 x 4 matrix in double, row-major for row vectors (row 3 is the translation row; A * B applies A first).
struct Mat4 {
    double m[4][4] = {};
    static Mat4 Identity();
    static Mat4 FromFloats(const float* values); // 16 values, row by row
    static Mat4 RotationY(double angle);         // row vectors: (x, y, z) -> (x cos + z sin, y, z cos - x sin)
    // Rotation by angle about the unit axis (x, y, z), in the sense RotationY turns about (0, 1, 0).
    static Mat4 RotationAxis(double x, double y, double z, double angle);
    static Mat4 Translation(double x, double y, double z);
    // Left-handed perspective with Direct3D depth (0 at n, 1 at f): m00 = 1 / tanX, m11 = 1 / tanY.
    static Mat4 Perspective(double tanX, double tanY, double n, double f);
    Mat4 operator*(const Mat4& o) const;
    Mat4 Inverse() const;
    void ToFloats(float* values) const;
};
struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};
Vec4 operator*(const Vec4& v, const Mat4& m);

// The recursive blur plan for a length of L pixels, n base samples, odd mode, a pass limit (0: none) and a
// sample spacing of T texels.
struct BlurPlan {
    int passes = 0;
    int finalSamples = 0;
    double spacing = 0;
};
BlurPlan RecursivePlan(double L, int n, bool odd, int limit, double T);

// The destination pixel's texture coordinate (u, v) and its clip-space position (x, y) (-1 to 1, y up) on a
// w x h target with the texture rectangle `tex`.
using PixelShader = std::function<Color(double u, double v, double x, double y)>;
Image DrawPixels(int w, int h, TexRect tex, const PixelShader& shade);

// One pass of the recursive directional blur: sum over k < count of sample(u + k su, v + k sv) * weight.
Image DirectionalPass(const Image& src, const Sampler& sampler, int w, int h, TexRect tex, int count, double su,
                      double sv, Color weight);

// One pass of ps_MotionBlurCameraRotate: sample k at the pixel's (x, y, 0.5, 1) times matrices[k], divided by
// max(w, floorW), mapped by the scale/offset (su, sv, ou, ov); with falloff the weights of the alpha
// (fx, fy as uploaded: afUVWQ_TexCoordScaleOffset[1]) and the weight sum.
struct RotatePass {
    std::vector<Mat4> matrices;
    std::vector<Color> weights;
    double su = 0.5, sv = -0.5, ou = 0.5, ov = 0.5;
    double floorW = 0.001;
    bool falloff = false;
    double fx = 0, fy = 0;
};
Image CameraRotatePass(const Image& src, const Sampler& sampler, int w, int h, const RotatePass& pass);

// The clip-to-clip matrix of one rotation sample: the inverse of (inverse projection times the current
// camera without translation) times (the camera at t, inverted, without translation, times the projection).
Mat4 RotationSampleMatrix(const Mat4& currentCamera, const Mat4& cameraAtT, const Mat4& projection);

// The rotation planner's probes: the longest probe movement over eight steps from the current camera to the
// camera at timeInterval, as the aspect-corrected length and in pixels of a w x h source.
struct ProbeMovement {
    double moved = 0;
    double movedInPixels = 0;
};
ProbeMovement ProbeCameraRotation(const Mat4& currentCamera, const std::function<Mat4(double t)>& cameraAt,
                                  const Mat4& projection, double nearPlane, double farPlane, double timeInterval, int w,
                                  int h);

// The camera-velocity pass (ps_MotionBlurMakeCameraVelocity): depth from `channel` of `depth` decoded with
// (dx, dy); the velocity through `transform` normalised by (nx, ny) and stored with (sx, sy).
struct MakeVelocity {
    int channel = 3;
    double dx = 1, dy = 0;
    Mat4 transform;
    double n = 1, f = 100;
    double nx = 1, ny = 1, sx = 1, sy = 0;
    bool falloff = false;
    double fx = 0, fy = 0; // as uploaded
};
Image CameraVelocity(const Image& depth, const Sampler& sampler, int w, int h, TexRect tex, const MakeVelocity& pass);

// One pass of ps_MotionBlurVelocity (KIND 2 with the flags given).
struct VelocityPass {
    int samples = 5;
    int kind = 2;
    bool signedStore = true;
    bool clamp = false;
    double o0[4] = {}; // stored to blur vector
    double o2[4] = {}; // (k.x, k.y, pixel size, clamp length)
    double tolerance = 0;
    std::vector<Color> weights;
};
Image VelocityBlurPass(const Image& src, const Sampler& srcSampler, const Image& velocity,
                       const Sampler& velocitySampler, int w, int h, TexRect tex, const VelocityPass& pass);

} // namespace PfxRef
