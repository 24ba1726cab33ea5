/*
 * Constructs kaFuzzRecord with zeroed values and null references, and registers its fields with
 * reflection; items is marked to be constructed, and samples is declared as a block of floats
 * marked for destruction.
 */
#include "kaFuzzClasses.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Fuzz {

kaFuzzRecord::kaFuzzRecord()
    : _number(0), _weight(0.0f), _flag(false), _precise(0.0), _bytes{}, _peer(nullptr), _samples(nullptr)
{}

KA_REFLECT_CLASS(kaFuzzReflection, kaFuzzRecord, KA_CONCRETE)
{
    KA_FIELD(number);
    KA_FIELD(weight);
    KA_FIELD(flag);
    KA_FIELD(precise);
    KA_FIELD(label);
    KA_FIELD(bytes);
    KA_FIELD(next);
    KA_FIELD(peer);
    KA_FIELD(items)->setConstruct(true);
    KA_FIELD(texts);
    KA_FIELD(samples)->setMemType(kaFloatMetaField::getMetaField(), sizeof(float))->setDestruct(true);
    KA_DEPENDS_ON(kaObjectList);
    KA_DEPENDS_ON(kaStringRefList);
}

} // namespace Fuzz
} // namespace Vesk
