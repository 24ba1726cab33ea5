/*
 * Computes the lens fit and the two passes built on it, in double precision. FitLens turns the
 * settings into an effective field of view, half-extents and power; MapLensPoint and
 * LensDistortion call it first, then scale each point's radius r by (tan(r fov/2) / (r
 * tan(fov/2)))^power. Feedback does not use the lens: it reprojects and recolours the feedback
 * image per pixel. Both passes draw through DrawPixels and read with Sample.
 */
#include "PfxCpuLensReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

LensFit FitLens(const LensSettings& lens)
{
    double fov = lens.fov, k = lens.power;
    const double B = lens.border;
    // A border inside (0, pi) ties the power to fov. At or above the border, the power grows with
    // the cube root of the way to barrelLimit and is full from there on. Below it, the power runs
    // from 0 at the border to -power at pincushionLimit, and fov is replaced by a value from
    // pincushionScale.
    if (B > 0 && B < kPi) {
        if (fov >= B) {
            k = lens.barrelLimit > fov ? lens.power * std::cbrt((fov - B) / (lens.barrelLimit - B)) : lens.power;
        } else {
            k = fov > lens.pincushionLimit ? lens.power * (fov - B) / (B - lens.pincushionLimit) : -lens.power;
            const double t = std::min(std::max(1 - (fov - lens.pincushionLimit) / B, 0.0), 1.0);
            fov = std::atan(std::cbrt(std::tan(lens.pincushionScale * t)));
        }
    }
    const double s = std::sqrt(lens.aspect * lens.aspect + 1), h = std::tan(fov / 2);
    LensFit fit;
    double field = fov;
    // The input fov spans the height; bases 1 and 2 widen it so that lens radius 1 falls on the
    // side or corner. Example: aspect 2, base 1, fov pi/2 gives field 2 atan 2 and half-extents 1
    // by 0.5.
    if (lens.base == 0) {
        fit.aspectX = lens.aspect;
        fit.aspectY = 1;
    } else if (lens.base == 1) {
        field = 2 * std::atan(h * lens.aspect);
        fit.aspectX = 1;
        fit.aspectY = 1 / lens.aspect;
    } else {
        field = 2 * std::atan(h * s);
        fit.aspectX = lens.aspect / s;
        fit.aspectY = 1 / s;
    }
    fit.aspectX /= lens.scale;
    fit.aspectY /= lens.scale;
    fit.fov = 2 * std::atan(std::tan(field / 2) * lens.scale);
    fit.power = k;
    return fit;
}

void MapLensPoint(const LensSettings& lens, bool screenToSource, double& u, double& v)
{
    const LensFit fit = FitLens(lens);
    const double px = (u - 0.5) * 2 * fit.aspectX, py = (v - 0.5) * 2 * fit.aspectY;
    const double r = std::hypot(px, py);
    if (r <= 0) {
        u = v = 0.5;
        return;
    }
    const double halfTan = std::tan(fit.fov / 2);
    // The angle is held just under 90 degrees so the tangent stays finite.
    const double factor = screenToSource
        ? std::pow(std::tan(std::min(r * fit.fov / 2, 89.9999 * kPi / 180)) / halfTan / r, fit.power)
        : std::pow(std::atan(r * halfTan) * (2 / fit.fov) / r, fit.power);
    u = px * factor / (2 * fit.aspectX) + 0.5;
    v = py * factor / (2 * fit.aspectY) + 0.5;
}

Image LensDistortion(const Image& src, const Sampler& sampler, int w, int h, double umax, double vmax,
                     const LensSettings& lens)
{
    const LensFit fit = FitLens(lens);
    // g is the vignette's edge band as a fraction of each half-extent, floored so the division
    // stays finite. With g = 0.1, mx is 0 at 90 percent of aspectX and reaches 1 at the edge.
    const double g = std::max(lens.edgeRatio, 0.0001);
    // The four diagonal taps average around the bent point; the mean is scaled by fade squared.
    const double ex = 0.375 * umax / src.width, ey = 0.375 * vmax / src.height;
    return DrawPixels(w, h, TexRect{0, 0, float(umax), float(vmax)}, [&](double u, double v, double, double) {
        const double px = u * 2 * fit.aspectX / umax - fit.aspectX, py = v * 2 * fit.aspectY / vmax - fit.aspectY;
        const double r = std::hypot(px, py), a = r * fit.fov / 2;
        double qx = px, qy = py, fade = 1;
        if (r > 0) {
            const double d = std::tan(std::min(a, 1.570795)) / std::tan(fit.fov / 2) / r;
            const double scale = std::pow(d, fit.power);
            qx *= scale;
            qy *= scale;
            const double mx = std::max(std::fabs(qx) / (fit.aspectX * g) + (g - 1) / g, 0.0);
            const double my = std::max(std::fabs(qy) / (fit.aspectY * g) + (g - 1) / g, 0.0);
            if (lens.vignettePower > 0) fade = std::pow(std::max(1 - mx * mx - my * my, 0.0), lens.vignettePower);
            if (a >= 1.570795) fade = 0;
        }
        const double cu = qx * umax / (2 * fit.aspectX) + umax / 2, cv = qy * vmax / (2 * fit.aspectY) + vmax / 2;
        Color sum;
        const double taps[4][2] = {{-ex, ey}, {-ex, -ey}, {ex, -ey}, {ex, ey}};
        for (const auto& t : taps) sum = sum + Sample(src, sampler, float(cu + t[0]), float(cv + t[1]));
        return sum * float(fade * fade * 0.25);
    });
}

Image Feedback(const Image& feedback, const Image& current, const Image& target, const Sampler& sampler, int w, int h,
               TexRect tex, const FeedbackSettings& s)
{
    const double du = tex.umax - tex.umin, dv = tex.vmax - tex.vmin;
    const double cu = tex.umin + du / 2, cv = tex.vmin + dv / 2;
    const Mat4 inverse = s.position ? s.position->Inverse() : Mat4::Identity();
    // For blending, w2 is clamped to 0..1 and rounded to an 8-bit step: 0.25 gives round(63.75) =
    // 64, so 64 / 255.
    const double blendFactor = std::nearbyint(std::min(std::max(s.w2, 0.0), 1.0) * 255) / 255;
    return DrawPixels(w, h, tex, [&](double u, double v, double x, double y) {
        double fu = u, fv = v;
        if (s.position) {
            // The frame centred on the rectangle, -1 to 1, stretched horizontally by the aspect ratio.
            const Vec4 c = Vec4{(u - cu) * 2 / du * s.aspect, (v - cv) * 2 / dv, 0, 1} * inverse;
            fu = c.x / s.aspect * du / 2 + cu;
            fv = c.y * dv / 2 + cv;
        }
        Color f = Sample(feedback, sampler, float(fu), float(fv));
        if (s.color) {
            const Vec4 c = Vec4{f.r, f.g, f.b, 1} * *s.color;
            f = Color(float(c.x), float(c.y), float(c.z), f.a);
        }
        // Blending reads the target's texel at this same pixel, unfiltered: (x + 1) / 2 * w = px +
        // 0.5, which truncates to px.
        if (s.blend)
            return f * float(s.w1) + target.at(int((x + 1) / 2 * w), int((1 - y) / 2 * h)) * float(blendFactor);
        return f * float(s.w1) + Sample(current, sampler, float(u), float(v)) * float(s.w2);
    });
}

} // namespace PfxRef
