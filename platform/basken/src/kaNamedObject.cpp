/*
 * Registers kaNamedObject with core reflection as a concrete class exposing its name field.
 */
#include <basken/kaNamedObject.h>

#include <basken/kaMetaObject.h>

namespace Vesk {

kaNamedObject::kaNamedObject() {}

KA_REFLECT_CLASS(kaCoreReflection, kaNamedObject, KA_CONCRETE)
{
    KA_FIELD(name);
}

} // namespace Vesk
