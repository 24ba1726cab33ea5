#ifndef CORVALE_KAVOLUME_H
#define CORVALE_KAVOLUME_H

// kaVolume: the base of the math library's bounding volumes (abstract). A volume is empty when it
// encloses no point at all; the scene-graph library's bounding-box maker answers one for a node.
// kaAABox: an axis-aligned box given by its minimum and maximum corner (reflected fields _min and
// _max). A new box is empty: its minimum lies above its maximum (the largest float and its negative),
// and extending it by a point makes the box of that point alone.

#include <basken/kaObject.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaVec3f.h>

namespace Vesk {

class CORVALE_API kaVolume : public kaObject {
    KA_DECLARE_CLASS(kaVolume, kaObject)

public:
    virtual bool isEmpty() const = 0;
};

class CORVALE_API kaAABox : public kaVolume {
    KA_DECLARE_CLASS(kaAABox, kaVolume)
    KA_DECLARE_FIELD(kaVec3fMetaField, min)
    KA_DECLARE_FIELD(kaVec3fMetaField, max)

public:
    kaAABox();

    // True when the minimum lies above the maximum on some axis.
    bool isEmpty() const override;
    // Back to the empty box.
    void empty();
    // Grows the box to contain the point.
    void extend(const kaVec3f& point);
    void set(const kaVec3f& min, const kaVec3f& max)
    {
        _min = min;
        _max = max;
    }
    const kaVec3f& getMin() const { return _min; }
    const kaVec3f& getMax() const { return _max; }
    void setMin(const kaVec3f& min) { _min = min; }
    void setMax(const kaVec3f& max) { _max = max; }

protected:
    kaVec3f _min;
    kaVec3f _max;
};

} // namespace Vesk

#endif
