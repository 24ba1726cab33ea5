#include "wii/kaWiiLongList.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaWiiLongList, KA_CONCRETE)
{
    // No integer kind of the core is 64 bits wide: the elements are 8-byte plain values.
    if (kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", &k_data))
        data->setMemType(kaStructMetaField::getMetaField(), sizeof(long long));
}

} // namespace Gfx
} // namespace Vesk
