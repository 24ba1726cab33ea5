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

namespace kaGfxReflectionDetail {

void takeProxyPlace(kaMetaObject* abstractMeta, kaMetaObject* proxyMeta)
{
    if (abstractMeta && proxyMeta && !abstractMeta->getAbstractProxy()) abstractMeta->setAbstractProxy(proxyMeta);
}

} // namespace kaGfxReflectionDetail

} // namespace Gfx
} // namespace Vesk
