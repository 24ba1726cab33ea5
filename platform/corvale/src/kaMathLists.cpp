#include <corvale/kaMathLists.h>

#include <basken/kaMetaObject.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaMathReflection.h>

namespace Vesk {

// The storage field of each list names the kind of its elements (for object files).
#define KA_REFLECT_MATH_LIST(List, elementKind, elementSize) \
    KA_REFLECT_CLASS(kaMathReflection, List, KA_CONCRETE) \
    { \
        kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr); \
        if (data) \
            data->setMemType(elementKind, elementSize); \
    }

KA_REFLECT_MATH_LIST(kaVec2fList, kaStructMetaField::getMetaField(), sizeof(kaVec2f))
KA_REFLECT_MATH_LIST(kaVec3fList, kaVec3fMetaField::getMetaField(), sizeof(kaVec3f))
KA_REFLECT_MATH_LIST(kaVec4fList, kaVec4fMetaField::getMetaField(), sizeof(kaVec4f))
KA_REFLECT_MATH_LIST(kaVec3ucList, kaStructMetaField::getMetaField(), sizeof(kaVec3uc))
KA_REFLECT_MATH_LIST(kaVec4ucList, kaStructMetaField::getMetaField(), sizeof(kaVec4uc))
KA_REFLECT_MATH_LIST(kaMatrix44fList, kaMatrix44fMetaField::getMetaField(), sizeof(kaMatrix44f))

} // namespace Vesk
