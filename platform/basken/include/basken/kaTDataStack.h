#ifndef BASKEN_KATDATASTACK_H
#define BASKEN_KATDATASTACK_H

// kaTDataStack<T>: a stack of plain values over the core's value list (the last element is
// the top). push adds on top, pop removes the top, getTop/setTop read and write it. On an
// empty stack getTop reports an error and answers a value-initialised T, and setTop and
// pop report an error and change nothing (pop answers false).

#include <basken/kaDataList.h>
#include <basken/kaReport.h>

namespace Vesk {

template <class T>
class kaTDataStack : public kaValueList<T> {
public:
    bool push(const T& value) { return kaValueList<T>::append(value) >= 0; }
    bool pop()
    {
        if (this->isEmpty()) {
            kaReportError("kaTDataStack::pop() on an empty stack");
            return false;
        }
        this->setCountInCapacity(this->getCount() - 1);
        return true;
    }
    const T& getTop() const
    {
        if (this->isEmpty()) {
            kaReportError("kaTDataStack::getTop() on an empty stack");
            static const T none = T();
            return none;
        }
        return this->getArray()[this->getCount() - 1];
    }
    void setTop(const T& value)
    {
        if (this->isEmpty()) {
            kaReportError("kaTDataStack::setTop() on an empty stack");
            return;
        }
        this->getArray()[this->getCount() - 1] = value;
    }
};

} // namespace Vesk

#endif
