#ifndef CORVALE_KABOX_H
#define CORVALE_KABOX_H

// kaBox: a convex volume bounded by six planes (kaPlane, inside where normal . p + distance
// is positive), for example a view frustum: planes 0 and 1 bound x, 2 and 3 bound y, 4 and
// 5 bound z (near and far). The planes are created with the box (reflected field _planes,
// six object references).
//
// getCorners writes the eight corners, each the meeting point of one plane of each pair:
// corner i lies on plane 4 + (i & 1), plane 0 + ((i >> 1) & 1) and plane 2 + ((i >> 2) & 1).
// So corner 0 is on planes 4, 0, 2 and corner 1 on planes 5, 0, 2 (the far end of the
// same edge). A corner of three planes that do not meet in one point is (0, 0, 0).

#include <basken/kaObject.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaPlane.h>
#include <corvale/kaVec3f.h>

namespace Vesk {

class CORVALE_API kaBox : public kaObject {
    KA_DECLARE_CLASS(kaBox, kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, planes)

public:
    enum { PLANE_COUNT = 6, CORNER_COUNT = 8 };

    kaBox();

    // Plane 0..5; null for another index (or a box built without its planes).
    kaPlane* getPlane(int index) const;
    // Sets plane index (normal, distance and the normal's octant); false for a missing plane.
    bool setPlane(int index, const kaVec3f& normal, float distance);
    // Writes the eight corners (see above); false (corners untouched) when a plane is missing.
    bool getCorners(kaVec3f* corners) const;

protected:
    kaPlane* _planes[PLANE_COUNT];
};

} // namespace Vesk

#endif
