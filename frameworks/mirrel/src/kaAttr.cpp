/*
 * Registers the attribute base, whose unit id default 0 matches the constructor, and its list of
 * kaAttr elements; the base apply and setToDefault ignore the context.
 */
#include <mirrel/kaAttr.h>

#include <basken/kaMetaField.h>
#include <mirrel/kaMirrelReflection.h>

namespace Vesk {

KA_REFLECT_CLASS(kaMirrelReflection, kaAttr, KA_CONCRETE)
{
    KA_FIELD(unitID)->setDefault(0);
}

KA_REFLECT_CLASS(kaMirrelReflection, kaAttrList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaAttr);
}

kaAttr::kaAttr() : _unitID(0) {}

void kaAttr::apply(Gfx::kaVisualContext*) {}

void kaAttr::setToDefault(Gfx::kaVisualContext*) {}

} // namespace Vesk
