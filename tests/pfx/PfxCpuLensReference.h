// CPU reference of the lens distortion and feedback passes, written from their definitions (the lens fit, the
// programs' head comments in pfx/shaders, the quad builder's coordinate transform), in double precision.
#pragma once

#include "PfxCpuMotionReference.h"

namespace PfxRef {

// The lens fitted to a field of view: the effective field of view, the half-extents of the image in lens
// coordinates and the effective power.
struct LensFit {
    double fov = 0, aspectX = 0, aspectY = 0, power = 0;
};
struct LensSettings {
    double fov = 1, aspect = 1, power = 0;
    double border = 0, pincushionLimit = 0, barrelLimit = 0, pincushionScale = 0;
    int base = 0; // 0 vertical, 1 horizontal, 2 diagonal
    double scale = 1;
    double edgeRatio = 0.1, vignettePower = 0;
};
LensFit FitLens(const LensSettings& lens);
// A point of the whole image (0 to 1) through the lens: screen to source or source to screen.
void MapLensPoint(const LensSettings& lens, bool screenToSource, double& u, double& v);
// The four-tap lens pass over a w x h target reading `src` (of srcWidth x srcHeight texels) over the texture
// rectangle (0, 0)-(umax, vmax).
Image LensDistortion(const Image& src, const Sampler& sampler, int w, int h, double umax, double vmax,
                     const LensSettings& lens);

// The feedback pass: F (the feedback image) moved by the inverse of `position` in the frame centred on the
// texture rectangle (scaled to -1 to 1, stretched by `aspect`) and recoloured by `color` ((r, g, b, 1) times
// the matrix, alpha kept), times w1; plus the current image times w2 (shader mixing), or the target's former
// content times the 8-bit blend factor w2 (blending).
struct FeedbackSettings {
    double w1 = 1, w2 = 0;
    const Mat4* color = nullptr;
    const Mat4* position = nullptr;
    double aspect = 1;
    bool blend = false;
};
Image Feedback(const Image& feedback, const Image& current, const Image& target, const Sampler& sampler, int w, int h,
               TexRect tex, const FeedbackSettings& settings);

} // namespace PfxRef
