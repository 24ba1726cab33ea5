/*
 * A matrix stack built on kaTDataStack: pushes either duplicate or replace the top, and pre- or
 * post-multiplication changes the top matrix in place.
 */
#include <hollin/kaMatrixStack.h>

#include <basken/kaMetaObject.h>
#include <corvale/kaMathMetaFields.h>
#include <hollin/kaHollinReflection.h>

namespace Vesk {

KA_REFLECT_CLASS(kaHollinReflection, kaMatrixStack, KA_CONCRETE)
{
    // Retypes the inherited _data block as kaMatrix44f elements so that the reflected contents are
    // read as matrices.
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data) data->setMemType(kaMatrix44fMetaField::getMetaField(), sizeof(kaMatrix44f));
}

bool kaMatrixStack::push()
{
    // Copy first: the storage may move while it grows.
    const kaMatrix44f top = isEmpty() ? kaMatrix44f() : getTop();
    return kaTDataStack<kaMatrix44f>::push(top);
}

bool kaMatrixStack::pushPreMultiply(const kaMatrix44f& m)
{
    // m may be a reference into the stack itself, such as getTop(), and the push can move that
    // storage; the copy keeps the operand valid.
    const kaMatrix44f operand = m;
    if (!push()) return false;
    preMultiply(operand);
    return true;
}

bool kaMatrixStack::pushPostMultiply(const kaMatrix44f& m)
{
    const kaMatrix44f operand = m;
    if (!push()) return false;
    postMultiply(operand);
    return true;
}

void kaMatrixStack::preMultiply(const kaMatrix44f& m)
{
    if (isEmpty()) {
        kaReportError("kaMatrixStack::preMultiply() on an empty stack");
        return;
    }
    // The top is the last element, changed in place.
    getArray()[getCount() - 1].preMultiply(m);
}

void kaMatrixStack::postMultiply(const kaMatrix44f& m)
{
    if (isEmpty()) {
        kaReportError("kaMatrixStack::postMultiply() on an empty stack");
        return;
    }
    getArray()[getCount() - 1].postMultiply(m);
}

} // namespace Vesk
