// Relations between the perspective camera and the thin-lens camera of the depth of field, and between
// view depth and the [0, 1] depth of a perspective projection.
#ifndef PPFX_GPUMATHLENS_H
#define PPFX_GPUMATHLENS_H

#include "ppfx/PfxApi.h"

namespace PPFX {

// Focal length of the lens focused at distance d (> 0; else at infinity) whose image of size h spans the
// full field of view fov (radians).
SOLLUNE_API float GPUMath_GetFocalLengthFromFieldOfView(const float& fov, const float& h, const float& d);
// The same from t = tan(fov / 2).
SOLLUNE_API float GPUMath_GetFocalLengthFromTanHalfFov(const float& t, const float& h, const float& d);
// d * f / (d - f): the image distance of an object at distance d; infinite at d = f.
SOLLUNE_API float GPUMath_ThinLensImageDistance(float f, float d);
SOLLUNE_API float GPUMath_ThinLensImageDistanceRef(const float& f, const float& d);
// View depth z to projected depth: 0 at the near plane n, 1 at the far plane f.
SOLLUNE_API float GPUMath_DepthToProjectedZ(const float& n, const float& f, const float& z);
// The inverse: projected depth p to view depth.
SOLLUNE_API float GPUMath_ProjectedZToDepth(const float& n, const float& f, const float& p);

} // namespace PPFX

#endif
