/*
 * Defines the reflection of the six math value lists, each tied to kaMathReflection and to one
 * element meta field. The vec3f, vec4f and matrix lists use the library's own meta fields; the
 * others use the generic struct meta field.
 */
#include <corvale/kaMathLists.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaMathReflection.h>

namespace Vesk {

KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec2fList, kaStructMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec3fList, kaVec3fMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec4fList, kaVec4fMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec3ucList, kaStructMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec4ucList, kaStructMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaMathReflection, kaMatrix44fList, kaMatrix44fMetaField::getMetaField())

} // namespace Vesk
