#ifndef CORVALE_KAPLANE_H
#define CORVALE_KAPLANE_H

// kaPlane: the plane of the points p with normal . p + distance = 0; the side the normal
// points to is the inside (normal . p + distance > 0). The octant is the octant of the
// normal (kaVec3f::getOctant), kept with the plane for fast box tests.
// Reflected fields: _normal (kaVec3f, default (0, 0, 1)), _distance (float, 0), _octant
// (KA_MATH_SPATIAL_REGION, PPP).

#include <basken/kaMetaEnum.h>
#include <basken/kaObject.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaVec3f.h>

namespace Vesk {

// The description of KA_MATH_SPATIAL_REGION.
KA_DECLARE_META_ENUM(CORVALE_API, KA_MATH_SPATIAL_REGION);

class CORVALE_API kaPlane : public kaObject {
    KA_DECLARE_CLASS(kaPlane, kaObject)
    KA_DECLARE_FIELD(kaVec3fMetaField, normal)
    KA_DECLARE_FIELD(kaFloatMetaField, distance)
    KA_DECLARE_FIELD(kaEnumMetaField, octant)

public:
    kaPlane();

    // Sets normal and distance; the octant follows the normal.
    void create(const kaVec3f& normal, float distance);
    const kaVec3f& getNormal() const { return _normal; }
    float getDistance() const { return _distance; }
    KA_MATH_SPATIAL_REGION getOctant() const { return _octant; }
    void setNormal(const kaVec3f& normal);
    void setDistance(float distance) { _distance = distance; }
    // normal . point + distance: positive inside, zero on the plane.
    float getSignedDistance(const kaVec3f& point) const { return _normal.dot(point) + _distance; }

protected:
    kaVec3f _normal;
    float _distance;
    KA_MATH_SPATIAL_REGION _octant;
};

} // namespace Vesk

#endif
