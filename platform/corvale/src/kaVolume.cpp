/*
 * Reflects the abstract volume and an axis-aligned box. The box's empty state is the inverted
 * bounds, min at FLT_MAX and max at -FLT_MAX, set by construction, by empty() and by the reflected
 * defaults.
 */
#include <corvale/kaVolume.h>

#include <basken/kaMetaObject.h>
#include <corvale/kaMathReflection.h>

#include <cfloat>

namespace Vesk {

namespace {
const kaVec3f kEmptyMin(FLT_MAX, FLT_MAX, FLT_MAX);
const kaVec3f kEmptyMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
} // namespace

KA_REFLECT_CLASS(kaMathReflection, kaVolume, KA_ABSTRACT) {}

KA_REFLECT_CLASS(kaMathReflection, kaAABox, KA_CONCRETE)
{
    KA_FIELD(min)->setDefault(kEmptyMin);
    KA_FIELD(max)->setDefault(kEmptyMax);
}

kaAABox::kaAABox() : _min(kEmptyMin), _max(kEmptyMax) {}

bool kaAABox::isEmpty() const
{
    // The box is empty when any axis has min above max, and the negated form also counts NaN
    // bounds as empty.
    return !(_min.x <= _max.x && _min.y <= _max.y && _min.z <= _max.z);
}

void kaAABox::empty()
{
    _min = kEmptyMin;
    _max = kEmptyMax;
}

void kaAABox::extend(const kaVec3f& point)
{
    _min.makeMin(point);
    _max.makeMax(point);
}

} // namespace Vesk
