// GPUCAMERASTATE: a compact camera (orientation, position, off-centre frustum) that the camera motion blur
// passes take for two frames, interpolate and turn back into view, projection and transform matrices.
// Matrices are row-major for row vectors; the camera matrix is the camera-to-world matrix.
#pragma once

#include <ppfx/MatrixT44.h>
#include <ppfx/QuaternionT.h>

namespace PPFX {

struct SOLLUNE_API GPUCAMERASTATE {
    QUATERNIONT<float> m_qRotation;
    VECTORT3<float> m_vPosition;
    float m_fFrustumLeft;
    float m_fFrustumRight;
    float m_fFrustumBottom;
    float m_fFrustumTop;
    float m_fFrustumNear;
    float m_fFrustumFar;

    GPUCAMERASTATE() {}
    GPUCAMERASTATE(const MATRIXT44<float>& mtxCamera, const MATRIXT44<float>& mtxProjection, bool bOpenGL)
    {
        Set(mtxCamera, mtxProjection, bOpenGL);
    }

    void Set(const MATRIXT44<float>& mtxCamera, const MATRIXT44<float>& mtxProjection, bool bOpenGL);
    void SetRotation(const MATRIXT44<float>& mtxCamera);
    void SetPosition(const MATRIXT44<float>& mtxCamera);
    void SetProjection(const MATRIXT44<float>& mtxProjection, bool bOpenGL);
    GPUCAMERASTATE& ClearPosition();

    MATRIXT44<float> GetRotationMatrix() const;
    MATRIXT44<float> GetCameraMatrix(bool bRotation, bool bTranslation) const;
    MATRIXT44<float> GetViewMatrix(bool bRotation, bool bTranslation) const;
    MATRIXT44<float> GetProjectionMatrix(bool bOpenGL, bool bLeftHanded) const;
    MATRIXT44<float> GetTransformMatrix(bool bRotation, bool bTranslation, bool bProjection, bool bOpenGL,
                                        bool bLeftHanded) const;
};
static_assert(sizeof(GPUCAMERASTATE) == 13 * sizeof(float), "GPUCAMERASTATE is 13 floats");

// The state between a (t = 0) and b (t = 1): slerp of the rotations, linear elsewhere; t is not clamped.
SOLLUNE_API GPUCAMERASTATE Lerp(const GPUCAMERASTATE& a, const GPUCAMERASTATE& b, float t);

} // namespace PPFX
