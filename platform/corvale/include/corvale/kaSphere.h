#ifndef CORVALE_KASPHERE_H
#define CORVALE_KASPHERE_H

// kaSphere: a centre and a radius. An empty sphere (a new one, or after empty()) has the
// radius -1 and contains nothing. Reflected fields: _center (kaVec3f), _radius (float, -1).

#include <basken/kaObject.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaVec3f.h>

namespace Vesk {

class CORVALE_API kaSphere : public kaObject {
    KA_DECLARE_CLASS(kaSphere, kaObject)
    KA_DECLARE_FIELD(kaVec3fMetaField, center)
    KA_DECLARE_FIELD(kaFloatMetaField, radius)

public:
    kaSphere();

    // Centre (0, 0, 0), radius -1.
    void empty();
    bool isEmpty() const { return _radius < 0.0f; }
    const kaVec3f& getCenter() const { return _center; }
    float getRadius() const { return _radius; }
    void setCenter(const kaVec3f& center) { _center = center; }
    void setRadius(float radius) { _radius = radius; }

protected:
    kaVec3f _center;
    float _radius;
};

} // namespace Vesk

#endif
