/*
 * Reflects the resolver's reference field as ref-counted and not persisted; setReference stores an
 * object through the smart-pointer assign helper, and resolveObject always returns false.
 */
#include <hollin/kaObjectRefResolver.h>

#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>
#include <hollin/kaHollinReflection.h>

namespace Vesk {

KA_REFLECT_CLASS(kaHollinReflection, kaObjectRefResolver, KA_CONCRETE)
{
    KA_FIELD(reference)->setRefCounted(true)->setPersistent(false);
}

bool kaObjectRefResolver::resolveObject(kaObject*, kaMetaField*)
{
    return false;
}

void kaObjectRefResolver::setReference(kaObject* object)
{
    kaSmartPointerAssign(_reference, object);
}

} // namespace Vesk
