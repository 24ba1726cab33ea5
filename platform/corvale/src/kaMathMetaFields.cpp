/*
 * Defines the reflected value meta fields for kaVec3f, kaVec4f and kaMatrix44f under
 * kaMathReflection.
 */
#include <corvale/kaMathMetaFields.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <corvale/kaMathReflection.h>

namespace Vesk {

KA_DEFINE_VALUE_META_FIELD(kaMathReflection, kaVec3fMetaField)
KA_DEFINE_VALUE_META_FIELD(kaMathReflection, kaVec4fMetaField)
KA_DEFINE_VALUE_META_FIELD(kaMathReflection, kaMatrix44fMetaField)

} // namespace Vesk
