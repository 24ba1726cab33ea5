#ifndef HOLLIN_KAMATRIXSTACK_H
#define HOLLIN_KAMATRIXSTACK_H

// kaMatrixStack: a stack of kaMatrix44f (reflected parent kaDataList; a new stack is empty).
// Products follow the math library (row vectors, p' = p x M):
//   push()               pushes a copy of the top (the identity on an empty stack)
//   push(m)              pushes m
//   pushPreMultiply(m)   push(), then top = m x top
//   pushPostMultiply(m)  push(), then top = top x m
//   preMultiply(m)       top = m x top
//   postMultiply(m)      top = top x m
// and, from kaTDataStack: getTop, setTop, pop, isEmpty, getCount, getCapacity, setCapacity.
// pre- and postMultiply on an empty stack report an error and change nothing.

#include <basken/kaTDataStack.h>
#include <corvale/kaMatrix44f.h>
#include <hollin/hollinApi.h>

namespace Vesk {

class HOLLIN_API kaMatrixStack : public kaTDataStack<kaMatrix44f> {
    KA_DECLARE_CLASS(kaMatrixStack, kaDataList)

public:
    kaMatrixStack() {}

    bool push();
    bool push(const kaMatrix44f& m) { return kaTDataStack<kaMatrix44f>::push(m); }
    bool pushPreMultiply(const kaMatrix44f& m);
    bool pushPostMultiply(const kaMatrix44f& m);
    void preMultiply(const kaMatrix44f& m);
    void postMultiply(const kaMatrix44f& m);
};

} // namespace Vesk

#endif
