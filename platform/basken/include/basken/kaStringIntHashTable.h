#ifndef BASKEN_KASTRINGINTHASHTABLE_H
#define BASKEN_KASTRINGINTHASHTABLE_H

// kaStringIntHashTable: integers by name (names compare by text, with regard to case).
//
// The table is an object list of buckets (kaStringIntHashBucket references), one slot per bucket,
// a slot empty until its first insert. Its owner sizes it with setBucketCount before first use
// (capacity and count of the list equal, every slot empty); it never rehashes. The bucket of a
// name is slot kaStringRef::computeHash(name) modulo the bucket count, so a table read from a file
// finds its names again. A bucket is a list of names (kaStringRefList) with a parallel list of
// values (_valueList, a kaIntList): name i has value i. A name occurs at most once in a table.
//
//   lookup(name, value)   the name's value; false when the name is not there (value unchanged)
//   insert(name, value)   stores the value under the name (a name that is there gets the new value)
//   remove(name)          removes the pair; an absent name changes nothing (false)
// Empty names are never stored. A table without buckets reports an error and stores nothing. A
// bucket whose two lists differ in length (one read from a file) is reported and emptied.

#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>

namespace Vesk {

class BASKEN_API kaStringIntHashBucket : public kaStringRefList {
    KA_DECLARE_CLASS(kaStringIntHashBucket, kaStringRefList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, valueList)

public:
    kaStringIntHashBucket() {}

    kaIntList* getValueList();
    bool isInSync() const { return (_valueList ? _valueList->getCount() : 0) == _count; }

protected:
    kaSmartPointer<kaIntList> _valueList;
};

class BASKEN_API kaStringIntHashTable : public kaObjectList {
    KA_DECLARE_CLASS(kaStringIntHashTable, kaObjectList)
    KA_DECLARE_FIELD(kaIntMetaField, numElements)

public:
    kaStringIntHashTable();

    // Sizes the table: count slots, all empty (existing pairs are dropped).
    bool setBucketCount(int count);
    int getBucketCount() const { return _count; }
    // The bucket of a slot; null for an empty slot or a slot outside the table.
    kaStringIntHashBucket* getBucket(int slot) const;

    int getNumElements() const { return _numElements; }

    bool lookup(const char* name, int& value) const;
    bool insert(const char* name, int value);
    bool remove(const char* name);
    // Drops every pair (buckets stay in their slots, emptied).
    void removeAllElements();

protected:
    int slotOf(const char* name) const;
    // The bucket of the name with its lists in step (a bucket out of step is reported and emptied).
    kaStringIntHashBucket* checkedBucket(int slot) const;
    // The bucket holding the name and its place there; null when the name is not in the table.
    kaStringIntHashBucket* find(const char* name, int& index) const;

    int _numElements;
};

} // namespace Vesk

#endif
