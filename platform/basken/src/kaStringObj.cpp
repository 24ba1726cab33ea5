/*
 * Registers kaStringObj as a concrete reflected class with its value field.
 */
#include <basken/kaStringObj.h>

#include <basken/kaMetaObject.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaStringObj, KA_CONCRETE)
{
    KA_FIELD(value);
}

} // namespace Vesk
