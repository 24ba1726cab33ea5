// What the filter and blur passes of CTextureUtil share beside the members: the checks of a forced
// sub-rectangle (each failed one logged with its own condition text) and small tap helpers.
#pragma once

#include "gpu/GPUMathScalar.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

#include <cmath>
#include <initializer_list>

// Inside a filter with the parameters uiForceSubWidth and uiForceSubHeight: logs the failed check of the
// forced width (height) against one texture's GPU size and clears the flag `ok`.
#define PFX_ASSERT_SUBWIDTH(ok, pTex) \
    do { \
        PFX_ASSERT(uiForceSubWidth <= pTex->GetGPUWidth()); \
        if (uiForceSubWidth > pTex->GetGPUWidth()) ok = false; \
    } while (0)
#define PFX_ASSERT_SUBHEIGHT(ok, pTex) \
    do { \
        PFX_ASSERT(uiForceSubHeight <= pTex->GetGPUHeight()); \
        if (uiForceSubHeight > pTex->GetGPUHeight()) ok = false; \
    } while (0)

namespace PPFX {

// A finite value (no NaN, no infinity).
inline bool IsFiniteValue(float f)
{
    return std::isfinite(f);
}

// The largest magnitude of the four components and its channel (the first wins a tie).
inline float LargestComponent(const VECTORT4<float>& v, int* piChannel)
{
    int iChannel = 0;
    for (int c = 1; c < 4; ++c)
        if (v[c] > v[iChannel]) iChannel = c;
    if (piChannel) *piChannel = iChannel;
    return v[iChannel];
}

} // namespace PPFX
