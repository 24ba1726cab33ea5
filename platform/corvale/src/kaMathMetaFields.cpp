#include <corvale/kaMathMetaFields.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <corvale/kaMathReflection.h>

namespace Vesk {

#define KA_DEFINE_MATH_META_FIELD(Kind) \
    KA_REFLECT_CLASS(kaMathReflection, Kind, KA_CONCRETE) {} \
    Kind* Kind::getMetaField() \
    { \
        static Kind* shared = Kind::_instantiateFromPool(kaMemoryPoolMetaData_function()); \
        return shared; \
    }

KA_DEFINE_MATH_META_FIELD(kaVec3fMetaField)
KA_DEFINE_MATH_META_FIELD(kaVec4fMetaField)
KA_DEFINE_MATH_META_FIELD(kaMatrix44fMetaField)

} // namespace Vesk
