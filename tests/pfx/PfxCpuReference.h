// CPU reference of the post-effect passes: what a pass should draw, computed from the definitions (sampler
// emulation, the half-pixel quad mapping, the encodings, the render target's quantisation), never from the
// product's pass code or kernel builders. Later pass tests build on the same pieces:
//
//   PfxRef::Image src = PfxRef::Image::Gradient(64, 64);
//   PfxRef::Sampler sampler{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER};
//   PfxRef::Image expected = PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
//       return PfxRef::Sample(src, sampler, u, v) * 0.5f; });
//   PfxRef::Quantize(expected, PfxRef::TARGET_UNORM8);
//   EXPECT_TRUE(PfxRef::Compare(readBack, expected, PfxRef::TARGET_UNORM8));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PfxRef {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    Color() = default;
    Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    explicit Color(float s) : r(s), g(s), b(s), a(s) {}
    float& operator[](int i) { return (&r)[i]; }
    float operator[](int i) const { return (&r)[i]; }
    Color operator+(const Color& o) const { return Color(r + o.r, g + o.g, b + o.b, a + o.a); }
    Color operator-(const Color& o) const { return Color(r - o.r, g - o.g, b - o.b, a - o.a); }
    Color operator*(const Color& o) const { return Color(r * o.r, g * o.g, b * o.b, a * o.a); }
    Color operator*(float s) const { return Color(r * s, g * s, b * s, a * s); }
};

struct Image {
    int width = 0, height = 0;
    std::vector<Color> pixels;

    Image() = default;
    Image(int w, int h, Color fill = Color()) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    Color& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Color& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    // Test images: smooth gradients in r and g with b and a patterns, a two-colour checkerboard of cells of
    // `cell` texels, and an HDR ramp with values from 0 to `peak` (above 1).
    static Image Gradient(int w, int h);
    static Image Checkerboard(int w, int h, int cell, Color a, Color b);
    static Image HdrRamp(int w, int h, float peak);
};

// Packed sampler state modes of the GPU layer: filter in bits 0-1, address in bits 2-3.
enum Filter { FILTER_LINEAR = 0, FILTER_POINT = 1 };
enum Address { ADDRESS_BORDER = 0, ADDRESS_CLAMP = 1, ADDRESS_MIRROR = 2, ADDRESS_WRAP = 3 };
struct Sampler {
    Filter filter = FILTER_LINEAR;
    Address address = ADDRESS_BORDER;
    Color border = Color(0.0f);
    static Sampler FromMode(int mode) { return Sampler{Filter(mode & 1), Address((mode >> 2) & 3), Color(0.0f)}; }
};

// Direct3D 9 sampling of level 0: texel centres at (i + 0.5) / size; bilinear weights from u * size - 0.5.
Color Sample(const Image& image, const Sampler& sampler, float u, float v);

// A quad over the target pixels [x, x + w) x [y, y + h) with the texture rectangle (umin, vmin, umax, vmax):
// pixel (px, py) gets shade(u, v) at u = umin + (px + 0.5 - x) / w (umax - umin), likewise v, which is
// where Direct3D 9 samples the quad shifted by half a pixel. Pixels outside keep `background`.
struct Rect {
    float x, y, w, h;
};
struct TexRect {
    float umin, vmin, umax, vmax;
};
Image DrawQuad(int targetWidth, int targetHeight, Rect rect, TexRect tex,
               const std::function<Color(float, float)>& shade, const Image* background = nullptr);

// The HDR encodings of the passes (pfx/shaders/encodings.psi), for the maximum mapping luminance M and the
// luminance unit U.
enum Encoding { ENC_RGB = 0, ENC_REINHARDRGB, ENC_REINHARDRGBLUM, ENC_LOGRGB, ENC_LOGRGBLUM, ENC_RGBALUM };
struct Curve {
    float M = 64.0f, U = 1.0f;
    // k of the LOG curves: e^k - 1 = W k, by the iteration the shaders' factors are made with.
    float LogCurvature() const;
};
Color Decode(Encoding e, const Color& c, const Curve& curve);
Color Encode(Encoding e, const Color& c, const Curve& curve);
// The decode and encode sides of an encoding pair index (the technique suffix order, 0 to 20).
void FormatEncodings(int format, Encoding* decode, Encoding* encode);

// Render-target storage.
enum Target { TARGET_UNORM8, TARGET_FLOAT16, TARGET_FLOAT32, TARGET_UNORM16 };
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float f);
// Float16 targets round to nearest, or cut towards zero as some devices store what they draw.
float HalfTowardZero(float f);
void Quantize(Image& image, Target target, bool halfTowardZero = false);

// Within 1 LSB (8-bit) or 1e-3 relative (float16 and 16-bit integers; 1e-3 absolute near 0). On failure
// `report` names the worst pixel and both values.
bool Compare(const Image& actual, const Image& expected, Target target, std::string* report = nullptr,
             int channels = 4);

} // namespace PfxRef

namespace PfxRef {

// The tone-map pass (pfx/shaders/ps_TonemapHDR.pst), written from the maths of the shader's head comment and
// the curves' definitions. `curve` holds M and U as the pass hands them to the shaders (a pre-mapped operator
// with M / U and 1).
struct ToneMap {
    int op = 2;
    Curve curve;
    float exposure = 1.0f;            // the scene factor (the pass divides by U for the operators that do not apply it)
    float glareScale = 0.0f;          // the glare factor
    const float* preMatrix = nullptr; // row-major 4 x 4 for row vectors (r, g, b, 1), after the exposure
    const float* matrix = nullptr;
    bool vignette = false;
    // Simulated vignette: power of the cosine, start and range of the mechanical falloff, tangent of the half
    // field of view (the pass's second, third, fourth and first values).
    bool vignetteSim = false;
    float simPower = 0.0f, simStart = 0.0f, simRange = 1.0f, simTangent = 0.0f;
    float gamma = 1.0f;        // 1: none
    float ditherAmount = 0.0f; // 0: none
    Color alphaWeights;
};
// The operator applied after the pre-map is undone (its post tone-map), on linear rgb.
Color ToneCurve(int postOperator, const Color& linear, const Curve& curve);
// The whole pixel: scene and glare texels, the vignette coordinates (set 2) and the dither texel's red.
Color ToneMapPixel(const ToneMap& t, const Color& scene, const Color& glare, float du, float dv, float dither);
// The post tone-map of an operator id.
int PostOperator(int op);
// Per-channel forward curves (L >= 0).
float ReinhardCurve(float L, const Curve& c);
float LogCurve(float L, const Curve& c);

// The vignettes of pfx/shaders/vignette.psi at the vignette coordinate (du, dv): the plain one, or the simulated
// lens vignette (power of the cosine, start and range of the mechanical falloff, tangent of the half field of
// view); 1 without either.
float VignetteFactor(bool vignette, bool sim, float simPower, float simStart, float simRange, float simTangent,
                     float du, float dv);

// The bright pass (pfx/shaders/ps_BrightPass.pst), from the maths of its head comment: kind 0 (pass-through) is
// kind 1 with threshold 0. `texel` is the decoded source texel.
struct BrightPass {
    int kind = 1;
    float sourceScale = 1.0f, outputScale = 1.0f, threshold = 0.0f, remapWhite = 1.0f;
    bool vignette = false, vignetteSim = false;
    float simPower = 0.0f, simStart = 0.0f, simRange = 1.0f, simTangent = 0.0f;
};
Color BrightPassPixel(const BrightPass& b, const Color& texel, float du, float dv);

} // namespace PfxRef
