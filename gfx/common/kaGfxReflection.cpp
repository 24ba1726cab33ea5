#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

kaMemoryRefMetaField* kaGfxDeclarePlainStorage(kaClassRegistration& registration, kaMemoryRefMetaField** slot)
{
    kaMemoryRefMetaField* data = registration.replaceInheritedField<kaMemoryRefMetaField>("_data", slot);
    if (data) data->setMemType(kaStructMetaField::getMetaField(), 0);
    return data;
}

} // namespace Gfx
} // namespace Vesk
