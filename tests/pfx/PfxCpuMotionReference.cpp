/*
 * Implements the matrix helpers and the blur passes. Every pass builds its image through
 * DrawPixels, which calls a per-pixel function with the pixel centre's texture and clip
 * coordinates. RecursivePlan only computes pass counts and spacing; callers turn a plan into
 * DirectionalPass calls. RotationSampleMatrix supplies the per-sample matrices that
 * CameraRotatePass uses and that ProbeCameraRotation measures. CameraVelocity writes the encoded
 * velocity image that VelocityBlurPass reads back through the o0 mapping.
 */
#include "PfxCpuMotionReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

Mat4 Mat4::Identity()
{
    Mat4 r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

Mat4 Mat4::FromFloats(const float* values)
{
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = values[i];
    return r;
}

void Mat4::ToFloats(float* values) const
{
    for (int i = 0; i < 16; ++i) values[i] = float(m[i / 4][i % 4]);
}

Mat4 Mat4::RotationY(double angle)
{
    // Row vectors: (x, y, z) -> (x cos + z sin, y, -x sin + z cos); the camera's forward axis (0, 0, 1) turns
    // to (sin, 0, cos).
    Mat4 r = Identity();
    r.m[0][0] = std::cos(angle);
    r.m[0][2] = -std::sin(angle);
    r.m[2][0] = std::sin(angle);
    r.m[2][2] = std::cos(angle);
    return r;
}

Mat4 Mat4::RotationAxis(double x, double y, double z, double angle)
{
    // Rodrigues' formula for row vectors: v' = v cos + (a x v) sin + a (a.v)(1 - cos), written as v M.
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Mat4 r = Identity();
    r.m[0][0] = t * x * x + c;
    r.m[0][1] = t * x * y + s * z;
    r.m[0][2] = t * x * z - s * y;
    r.m[1][0] = t * x * y - s * z;
    r.m[1][1] = t * y * y + c;
    r.m[1][2] = t * y * z + s * x;
    r.m[2][0] = t * x * z + s * y;
    r.m[2][1] = t * y * z - s * x;
    r.m[2][2] = t * z * z + c;
    return r;
}

Mat4 Mat4::Translation(double x, double y, double z)
{
    Mat4 r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Mat4 Mat4::Perspective(double tanX, double tanY, double n, double f)
{
    Mat4 r;
    r.m[0][0] = 1 / tanX;
    r.m[1][1] = 1 / tanY;
    // Row vectors give w' = z. Depth (z f - f n) / (f - n) divided by z is 0 at z = n and 1 at z =
    // f.
    r.m[2][2] = f / (f - n);
    r.m[2][3] = 1;
    r.m[3][2] = -f * n / (f - n);
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
}

Mat4 Mat4::Inverse() const
{
    // Gauss-Jordan with partial pivoting.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? m[i][j] : (j - 4 == i ? 1 : 0);
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[p][j]);
        const double d = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j + 4];
    return r;
}

Vec4 operator*(const Vec4& v, const Mat4& m)
{
    const double in[4] = {v.x, v.y, v.z, v.w};
    double out[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) out[j] += in[k] * m.m[k][j];
    return Vec4{out[0], out[1], out[2], out[3]};
}

BlurPlan RecursivePlan(double L, int n, bool odd, int limit, double T)
{
    BlurPlan plan;
    // A spacing above one texel is reduced when the length needs fewer than n such steps, but it
    // never falls below one texel.
    if (T > 1 && L <= T * n) T = std::max(L / n, 1.0);
    // P is the number of samples needed to cover L; 1.1 or fewer means no blur, and the empty plan
    // is returned.
    const double P = L / T + 1;
    if (P <= 1.1) return plan;
    plan.passes = int(std::ceil(std::max(std::log(P) / std::log(double(n)), 1.0)));
    plan.finalSamples = int(std::ceil(n * P / std::pow(double(n), plan.passes)));
    if (plan.finalSamples == 0) plan.finalSamples = n;
    if (odd && plan.finalSamples % 2 == 0) ++plan.finalSamples;
    plan.finalSamples = std::min(plan.finalSamples, n);
    if (limit > 0 && plan.passes > limit) {
        plan.passes = limit;
        plan.finalSamples = n;
    }
    // The taps of all passes number n^(passes-1) * finalSamples and span L. Example: L = 20, n =
    // 4, T = 1 gives P = 21, passes = ceil(log4 21) = 3, finalSamples = ceil(84 / 64) = 2, spacing
    // = 20 / 31.
    plan.spacing = L / (std::pow(double(n), plan.passes - 1) * plan.finalSamples - 1);
    return plan;
}

Image DrawPixels(int w, int h, TexRect tex, const PixelShader& shade)
{
    Image image(w, h);
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            // Clip y points up, so row 0 is the top. For w = 4, pixel 0 has fx = 0.125 and x =
            // -0.75.
            const double fx = (px + 0.5) / w, fy = (py + 0.5) / h;
            const double u = tex.umin + fx * (tex.umax - tex.umin);
            const double v = tex.vmin + fy * (tex.vmax - tex.vmin);
            image.at(px, py) = shade(u, v, 2 * fx - 1, 1 - 2 * fy);
        }
    }
    return image;
}

Image DirectionalPass(const Image& src, const Sampler& sampler, int w, int h, TexRect tex, int count, double su,
                      double sv, Color weight)
{
    return DrawPixels(w, h, tex, [&](double u, double v, double, double) {
        Color sum;
        // The taps start at the pixel and run one way, and all of them share one weight.
        for (int k = 0; k < count; ++k) sum = sum + Sample(src, sampler, float(u + k * su), float(v + k * sv)) * weight;
        return sum;
    });
}

namespace {

double Saturate(double x)
{
    return std::min(std::max(x, 0.0), 1.0);
}

} // namespace

Image CameraRotatePass(const Image& src, const Sampler& sampler, int w, int h, const RotatePass& pass)
{
    // samples holds eight entries, so the pass needs at most eight matrices and as many weights.
    const int n = int(pass.matrices.size());
    Color weightSum;
    for (const Color& c : pass.weights) weightSum = weightSum + c;
    return DrawPixels(w, h, TexRect{-1, 1, 1, -1}, [&](double, double, double x, double y) {
        Color samples[8];
        for (int k = 0; k < n; ++k) {
            const Vec4 g = Vec4{x, y, 0.5, 1} * pass.matrices[size_t(k)];
            // The w floor keeps points at or behind the eye from dividing by zero or flipping
            // sign.
            const double wk = std::max(g.w, pass.floorW);
            const double u = (g.x * pass.su + g.w * pass.ou) / wk, v = (g.y * pass.sv + g.w * pass.ov) / wk;
            samples[k] = Sample(src, sampler, float(u), float(v));
        }
        if (!pass.falloff) {
            Color sum;
            for (int k = 0; k < n; ++k) sum = sum + samples[k] * pass.weights[size_t(k)];
            return sum;
        }
        // With falloff, each tap's deviation from sample 0 counts in proportion to both alphas'
        // saturated weights. When the product is 0, the tap acts as a copy of sample 0. When it is
        // 1, the sum equals the plain weighted sum.
        const double f0 = Saturate(samples[0].a * pass.fx + pass.fy);
        Color sum = samples[0] * weightSum;
        for (int k = 1; k < n; ++k) {
            const double g = Saturate(samples[k].a * pass.fx + pass.fy) * f0;
            sum = sum + (samples[k] - samples[0]) * pass.weights[size_t(k)] * float(g);
        }
        return sum;
    });
}

Mat4 RotationSampleMatrix(const Mat4& currentCamera, const Mat4& cameraAtT, const Mat4& projection)
{
    Mat4 current = currentCamera, atT = cameraAtT;
    // Zeroing row 3 drops both translations, so only the rotation between the two cameras moves a
    // point.
    for (int c = 0; c < 3; ++c) current.m[3][c] = atT.m[3][c] = 0;
    const Mat4 currentInverse = projection.Inverse() * current;
    return (currentInverse * atT.Inverse() * projection).Inverse();
}

ProbeMovement ProbeCameraRotation(const Mat4& currentCamera, const std::function<Mat4(double t)>& cameraAt,
                                  const Mat4& projection, double nearPlane, double farPlane, double timeInterval, int w,
                                  int h)
{
    // hw is the view distance whose Perspective depth is 0.5. Since clip w equals view z, each
    // probe below is that NDC point, (x, y, 0.5), premultiplied by hw.
    const double hw = farPlane * nearPlane / (farPlane - 0.5 * (farPlane - nearPlane));
    std::vector<Vec4> probes;
    probes.push_back(Vec4{0, 0, 0.5 * hw, hw});
    for (double r : {1.0, 0.5, 0.375, 0.25}) {
        const double corners[4][2] = {{-r, -r}, {-r, r}, {r, -r}, {r, r}};
        for (const auto& c : corners) probes.push_back(Vec4{c[0] * hw, c[1] * hw, 0.5 * hw, hw});
    }
    const double aspect = projection.m[1][1] / projection.m[0][0];
    ProbeMovement result;
    for (const Vec4& probe : probes) {
        double px = probe.x / probe.w, py = probe.y / probe.w, sx = 0, sy = 0;
        for (int j = 1; j <= 8; ++j) {
            const Vec4 v = probe * RotationSampleMatrix(currentCamera, cameraAt(j * timeInterval / 8), projection);
            // Dividing by the largest of w, |x| and |y| keeps the point within -1..1, even when it
            // leaves the view.
            const double vw = std::max(v.w, std::max(std::fabs(v.x), std::fabs(v.y)));
            const double x = v.x / vw, y = v.y / vw;
            if (x != px || y != py) {
                sx += std::fabs(x - px);
                sy += std::fabs(y - py);
            } else if (j >= 2) {
                // A step that does not move scales the sums by j / (j - 1), so each step counts as
                // the mean of the earlier ones.
                sx *= double(j) / (j - 1);
                sy *= double(j) / (j - 1);
            }
            px = x;
            py = y;
        }
        // m11 / m00 is tanX / tanY, which weights x by the width's share. NDC spans 2 across, so
        // half the pixel size converts a distance to pixels.
        result.moved = std::max(result.moved, std::hypot(sx * aspect, sy));
        result.movedInPixels = std::max(result.movedInPixels, std::hypot(sx * w / 2, sy * h / 2));
    }
    return result;
}

Image CameraVelocity(const Image& depth, const Sampler& sampler, int w, int h, TexRect tex, const MakeVelocity& pass)
{
    return DrawPixels(w, h, tex, [&](double u, double v, double x, double y) {
        const Color texel = Sample(depth, sampler, float(u), float(v));
        const double z = texel[pass.channel] * pass.dx + pass.dy;
        // This inverts the Perspective depth: z = 0 gives D = n, and z = 1 gives D = f.
        const double D = pass.f * pass.n / (pass.f - (pass.f - pass.n) * z);
        const Vec4 g = Vec4{x * D, y * D, z * D, D} * pass.transform;
        double vx = g.x / g.w - x, vy = g.y / g.w - y;
        if (pass.falloff) {
            const double f = Saturate(z * pass.fx + pass.fy);
            vx *= f;
            vy *= f;
        }
        // Blue keeps the decoded depth, which the velocity pass's kind 2 compares.
        return Color(float(vx * pass.nx * pass.sx + pass.sy), float(vy * pass.ny * pass.sx + pass.sy), float(z), 1.0f);
    });
}

Image VelocityBlurPass(const Image& src, const Sampler& srcSampler, const Image& velocity,
                       const Sampler& velocitySampler, int w, int h, TexRect tex, const VelocityPass& pass)
{
    const int n = pass.samples, half = (n - 1) / 2;
    Color weightSum;
    for (const Color& c : pass.weights) weightSum = weightSum + c;
    auto vectorOf = [&](double sx, double sy) {
        return std::make_pair(sx * pass.o0[0] + pass.o0[2], sy * pass.o0[1] + pass.o0[3]);
    };
    return DrawPixels(w, h, tex, [&](double u, double v, double, double) {
        Color s = Sample(velocity, velocitySampler, float(u), float(v));
        if (!pass.signedStore)
            for (int i = 0; i < 2; ++i)
                if (std::fabs(s[i] - 0.5) < 0.6 / 255) s[i] = 0.5f;
        auto V = vectorOf(s.r, s.g);
        if (pass.clamp) {
            const double length = std::hypot(V.first, V.second);
            const double scale = length > 0 ? std::min(pass.o2[3] / length, 1.0) : 1.0;
            V.first *= scale;
            V.second *= scale;
        }
        const double stepU = V.first * pass.o2[0], stepV = V.second * pass.o2[1];
        const Color centre = Sample(src, srcSampler, float(u), float(v));
        if (pass.kind == 0) {
            Color sum;
            for (int j = 0; j < n; ++j)
                sum = sum +
                    Sample(src, srcSampler, float(u + (j - half) * stepU), float(v + (j - half) * stepV)) *
                        pass.weights[size_t(j)];
            return sum;
        }
        // A tap counts in proportion to how far its velocity projects onto the centre's: fully at
        // the same or a longer projection, and not at all when perpendicular or opposite. The 1e-8
        // keeps a zero vector from dividing by zero.
        const double vv = V.first * V.first + V.second * V.second + 1e-8;
        Color sum = centre * weightSum;
        for (int j = 0; j < n; ++j) {
            if (j == half) continue;
            const double ju = u + (j - half) * stepU, jv = v + (j - half) * stepV;
            const Color c = Sample(src, srcSampler, float(ju), float(jv));
            const Color sj = Sample(velocity, velocitySampler, float(ju), float(jv));
            const auto Vj = vectorOf(sj.r, sj.g);
            double g = Saturate((Vj.first * V.first + Vj.second * V.second) / vv);
            // With kind 2, a tap no deeper than the centre plus the tolerance always counts fully.
            if (pass.kind == 2 && sj.b <= s.b + pass.tolerance) g = 1;
            sum = sum + (c - centre) * pass.weights[size_t(j)] * float(g);
        }
        return sum;
    });
}

} // namespace PfxRef
