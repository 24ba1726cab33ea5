#ifndef BASKEN_KASTRINGLISTS_H
#define BASKEN_KASTRINGLISTS_H

// Lists of texts.
//
// kaStringRefList: a list of kaStringRef values (reflected parent kaDataList). Each element
// holds its count on its text; elements that are removed, dropped by setCount or released
// with the list give it up (released with the list: every slot of its storage, whatever its
// count says). get answers an empty reference for an index outside the list.
// kaStringObjList: an object list of kaStringObj (one reference per element).

#include <basken/kaDataList.h>
#include <basken/kaStringObj.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class BASKEN_API kaStringRefList : public kaDataList {
    KA_DECLARE_CLASS(kaStringRefList, kaDataList)

public:
    kaStringRefList() {}

    int getElementSize() const override { return static_cast<int>(sizeof(kaStringRef)); }

    const kaStringRef& get(int index) const;
    void set(int index, const kaStringRef& value);
    const kaStringRef* getArray() const { return static_cast<const kaStringRef*>(_data); }
    // New elements are empty; dropped elements give up their texts.
    bool setCount(int count);
    bool setCapacity(int capacity) { return kaDataList::setCapacity(capacity, getElementSize()); }
    // The index of the new element, -1 when the list cannot grow.
    int append(const kaStringRef& value);
    bool remove(int index);
    // The first element equal to the text at or after start, else -1.
    int find(const char* text, int start = 0) const;
    void removeAll();

    void userRelease() override;
    // A list read from a file with texts past its count makes the file refused.
    void postRead() override;

protected:
    void releaseStorageElements() override;
};

class BASKEN_API kaStringObjList : public kaObjectList {
    KA_DECLARE_CLASS(kaStringObjList, kaObjectList)

public:
    kaStringObjList() {}
    kaStringObj* get(int index) const { return static_cast<kaStringObj*>(kaObjectList::get(index)); }
};

} // namespace Vesk

#endif
