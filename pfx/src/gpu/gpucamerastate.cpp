/*
 * Splits a camera-to-world matrix and a projection into a quaternion, a position and frustum
 * bounds, then rebuilds camera, view, projection and combined matrices from those fields, with
 * rotation or translation optionally left out. The getters chain: the camera matrix feeds the view
 * matrix through a rigid inverse, and the view matrix is multiplied by the projection to give the
 * transform. Lerp blends two states field by field.
 */
#include "gpu/gpucamerastate.h"

#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathQuaternion.h"
#include "gpu/GPUMathVector.h"

namespace PPFX {

void GPUCAMERASTATE::Set(const MATRIXT44<float>& mtxCamera, const MATRIXT44<float>& mtxProjection, bool bOpenGL)
{
    // The three setters write separate fields, so their order does not change the result.
    SetRotation(mtxCamera);
    SetPosition(mtxCamera);
    SetProjection(mtxProjection, bOpenGL);
}

void GPUCAMERASTATE::SetRotation(const MATRIXT44<float>& mtxCamera)
{
    GPUMath_QuaternionRotationMatrix(&m_qRotation, &mtxCamera);
}

void GPUCAMERASTATE::SetPosition(const MATRIXT44<float>& mtxCamera)
{
    // With row vectors the translation sits in row 3, so a camera at (1, 2, 3) has a bottom row
    // that starts 1, 2, 3.
    m_vPosition = VECTORT3<float>(mtxCamera(3, 0), mtxCamera(3, 1), mtxCamera(3, 2));
}

void GPUCAMERASTATE::SetProjection(const MATRIXT44<float>& mtxProjection, bool bOpenGL)
{
    // Only the six frustum bounds are requested; the other outputs are passed as null and are not
    // kept.
    GPUMath_GetProjectionParameters(&mtxProjection, bOpenGL, nullptr, &m_fFrustumLeft, &m_fFrustumRight,
                                    &m_fFrustumBottom, &m_fFrustumTop, &m_fFrustumNear, &m_fFrustumFar, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

GPUCAMERASTATE& GPUCAMERASTATE::ClearPosition()
{
    m_vPosition = VECTORT3<float>(0.0f, 0.0f, 0.0f);
    return *this;
}

MATRIXT44<float> GPUCAMERASTATE::GetRotationMatrix() const
{
    MATRIXT44<float> m;
    GPUMath_MatrixRotationQuaternion(&m, &m_qRotation);
    return m;
}

MATRIXT44<float> GPUCAMERASTATE::GetCameraMatrix(bool bRotation, bool bTranslation) const
{
    MATRIXT44<float> mtxCamera;
    // Without rotation the camera matrix starts as identity, so only the translation, when
    // requested, remains; with neither flag the result is identity.
    if (bRotation) mtxCamera = GetRotationMatrix();
    else mtxCamera.SetIdentity();
    if (bTranslation) {
        mtxCamera(3, 0) = m_vPosition.x;
        mtxCamera(3, 1) = m_vPosition.y;
        mtxCamera(3, 2) = m_vPosition.z;
    }
    return mtxCamera;
}

MATRIXT44<float> GPUCAMERASTATE::GetViewMatrix(bool bRotation, bool bTranslation) const
{
    const MATRIXT44<float> mtxCamera = GetCameraMatrix(bRotation, bTranslation);
    MATRIXT44<float> mtxView;
    // This matrix holds only a rotation and a translation, with no scale, which is the form a
    // rigid inverse expects.
    GPUMath_MatrixInverseRigid(&mtxView, &mtxCamera);
    return mtxView;
}

MATRIXT44<float> GPUCAMERASTATE::GetProjectionMatrix(bool bOpenGL, bool bLeftHanded) const
{
    MATRIXT44<float> mtxProjection;
    GPUMath_MatrixPerspectiveOffCenter(&mtxProjection, bOpenGL, bLeftHanded, m_fFrustumLeft, m_fFrustumRight,
                                       m_fFrustumBottom, m_fFrustumTop, m_fFrustumNear, m_fFrustumFar);
    return mtxProjection;
}

MATRIXT44<float> GPUCAMERASTATE::GetTransformMatrix(bool bRotation, bool bTranslation, bool bProjection, bool bOpenGL,
                                                    bool bLeftHanded) const
{
    MATRIXT44<float> mtxTransform = GetViewMatrix(bRotation, bTranslation);
    // With row vectors a point goes through the view first and the projection second, so the
    // product is view * projection.
    if (bProjection) mtxTransform = mtxTransform * GetProjectionMatrix(bOpenGL, bLeftHanded);
    return mtxTransform;
}

GPUCAMERASTATE Lerp(const GPUCAMERASTATE& a, const GPUCAMERASTATE& b, float t)
{
    GPUCAMERASTATE s;
    // Only the rotation uses slerp; the position and the frustum bounds are linear, so near planes
    // of 0.1 and 1.0 at t = 0.5 give 0.55.
    GPUMath_QuaternionSlerp(&s.m_qRotation, &a.m_qRotation, &b.m_qRotation, t);
    GPUMath_Vec3Lerp(&s.m_vPosition, &a.m_vPosition, &b.m_vPosition, t);
    s.m_fFrustumLeft = a.m_fFrustumLeft + (b.m_fFrustumLeft - a.m_fFrustumLeft) * t;
    s.m_fFrustumRight = a.m_fFrustumRight + (b.m_fFrustumRight - a.m_fFrustumRight) * t;
    s.m_fFrustumBottom = a.m_fFrustumBottom + (b.m_fFrustumBottom - a.m_fFrustumBottom) * t;
    s.m_fFrustumTop = a.m_fFrustumTop + (b.m_fFrustumTop - a.m_fFrustumTop) * t;
    s.m_fFrustumNear = a.m_fFrustumNear + (b.m_fFrustumNear - a.m_fFrustumNear) * t;
    s.m_fFrustumFar = a.m_fFrustumFar + (b.m_fFrustumFar - a.m_fFrustumFar) * t;
    return s;
}

} // namespace PPFX
