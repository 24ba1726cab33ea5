#include <basken/kaBoolList.h>

#include <basken/kaMetaObject.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaBoolList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data)
        data->setMemType(kaBoolMetaField::getMetaField());
}

} // namespace Vesk
