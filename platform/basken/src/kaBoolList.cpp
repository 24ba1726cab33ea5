/*
 * Reflects kaBoolList as a value list whose elements use the bool meta field.
 */
#include <basken/kaBoolList.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {

KA_REFLECT_VALUE_LIST(kaCoreReflection, kaBoolList, kaBoolMetaField::getMetaField())

} // namespace Vesk
