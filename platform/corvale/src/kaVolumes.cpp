/*
 * Defines a plane (normal, distance and the normal's octant), a box bounded by plane pointers
 * whose corners are the meeting points of plane triples, and a sphere whose negative radius marks
 * it empty, together with their reflection.
 */
#include <corvale/kaBox.h>
#include <corvale/kaMathReflection.h>
#include <corvale/kaPlane.h>
#include <corvale/kaSphere.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathMetaFields.h>

namespace Vesk {

KA_DEFINE_META_ENUM(KA_MATH_SPATIAL_REGION, KA_MATH_SPATIAL_REGION_VALUES)

// ---- kaPlane

KA_REFLECT_CLASS(kaMathReflection, kaPlane, KA_CONCRETE)
{
    KA_FIELD(normal)->setDefault(kaVec3f(0.0f, 0.0f, 1.0f));
    KA_FIELD(distance)->setDefault(0.0f);
    KA_FIELD(octant)
        ->setGetMetaEnumFunction(&getKA_MATH_SPATIAL_REGIONMetaEnum)
        ->setDefault(KA_MATH_SPATIAL_REGION_PPP);
}

kaPlane::kaPlane() : _normal(0.0f, 0.0f, 1.0f), _distance(0.0f), _octant(KA_MATH_SPATIAL_REGION_PPP) {}

void kaPlane::create(const kaVec3f& normal, float distance)
{
    setNormal(normal);
    _distance = distance;
}

void kaPlane::setNormal(const kaVec3f& normal)
{
    _normal = normal;
    // The octant is cached from the normal, so every change of normal goes through here, create
    // included.
    _octant = normal.getOctant();
}

// ---- kaBox

KA_REFLECT_CLASS(kaMathReflection, kaBox, KA_CONCRETE)
{
    KA_FIELD(planes)->setRefCounted(true)->setConstruct(true);
    KA_DEPENDS_ON(kaPlane);
}

kaBox::kaBox()
{
    // Planes start null, and getPlane, setPlane and getCorners fail until they are set.
    for (kaPlane*& plane : _planes) plane = nullptr;
}

kaPlane* kaBox::getPlane(int index) const
{
    return (index >= 0 && index < PLANE_COUNT) ? _planes[index] : nullptr;
}

bool kaBox::setPlane(int index, const kaVec3f& normal, float distance)
{
    kaPlane* plane = getPlane(index);
    if (!plane) return false;
    plane->create(normal, distance);
    return true;
}

namespace {

// The point on three planes: (-d1 (n2 x n3) - d2 (n3 x n1) - d3 (n1 x n2)) / (n1 . (n2 x n3)).
kaVec3f meet(const kaPlane& a, const kaPlane& b, const kaPlane& c)
{
    kaVec3f bc, ca, ab;
    bc.cross(b.getNormal(), c.getNormal());
    ca.cross(c.getNormal(), a.getNormal());
    ab.cross(a.getNormal(), b.getNormal());
    const float det = a.getNormal().dot(bc);
    // Two parallel normals give a zero determinant, so there is no single point and the origin is
    // answered.
    if (det == 0.0f) return kaVec3f();
    kaVec3f p = bc * -a.getDistance();
    p.add(ca * -b.getDistance());
    p.add(ab * -c.getDistance());
    p.scale(1.0f / det);
    return p;
}

} // namespace

bool kaBox::getCorners(kaVec3f* corners) const
{
    if (!corners) return false;
    for (const kaPlane* plane : _planes)
        if (!plane) {
            kaReportError("kaBox::getCorners: the box has no planes.");
            return false;
        }
    // Bit 0 of the corner index picks plane 4 or 5, bit 1 picks plane 0 or 1, and bit 2 picks
    // plane 2 or 3, so corner 6 (binary 110) meets planes 4, 1 and 3. corners needs room for
    // CORNER_COUNT points.
    for (int i = 0; i < CORNER_COUNT; ++i)
        corners[i] = meet(*_planes[4 + (i & 1)], *_planes[0 + ((i >> 1) & 1)], *_planes[2 + ((i >> 2) & 1)]);
    return true;
}

// ---- kaSphere

KA_REFLECT_CLASS(kaMathReflection, kaSphere, KA_CONCRETE)
{
    KA_FIELD(center);
    KA_FIELD(radius)->setDefault(-1.0f);
}

// A radius of -1 marks the sphere empty, and empty() also returns the center to the origin.
kaSphere::kaSphere() : _radius(-1.0f) {}

void kaSphere::empty()
{
    _center.set(0.0f, 0.0f, 0.0f);
    _radius = -1.0f;
}

} // namespace Vesk
