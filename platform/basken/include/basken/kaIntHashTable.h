#ifndef BASKEN_KAINTHASHTABLE_H
#define BASKEN_KAINTHASHTABLE_H

// kaIntHashTable: a table of values by signed 32-bit key. The value size is not stored:
// callers pass it (the typed layer kaIntTHashTable<T> passes sizeof(T)).
//
// The table is itself an object list of buckets (kaIntHashBucket references), one slot per
// bucket, a slot empty until its first insert. Its owner sizes it before first use with
// setBucketCount (capacity and count of the list equal, every slot empty) and sets its hash
// function (setHashFunc; a new table uses the key itself). The table never rehashes: the
// bucket of a key is slot hash(key) modulo the bucket count (unsigned).
//
// A bucket is a data list of values with a parallel key list (_keyList, a kaIntList): key k
// at position i belongs to value i. A key occurs at most once in a table.
//
//   lookup(key, value, size)   copies the key's value out; false when the key is not there
//   insert(key, value, size)   stores the value under the key (a key that is there keeps
//                              one pair with the new value); buckets are made in the table's pool
//   remove(key, size)          removes the pair; an absent key changes nothing
// A bucket whose key and value lists differ in length is reported ("_keyList is out of
// sync with _data list") by lookup and insert. A table without buckets reports an error
// and answers false (nothing is stored). A bucket whose storage is shorter than its
// capacity x the value size given (a table read from a file: the value size is known only
// to the callers) is reported: lookup answers false, insert and remove empty the bucket first.
// Buckets read from files must be kaIntHashBucket objects (else the file is refused).

#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class BASKEN_API kaIntHashBucket : public kaDataList {
    KA_DECLARE_CLASS(kaIntHashBucket, kaDataList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, keyList)

public:
    kaIntHashBucket();

    kaIntList* getKeyList();
    // Position of the key in the key list, -1 when absent.
    int findKey(int key) const;
    bool isInSync() const { return (_keyList ? _keyList->getCount() : 0) == _count; }

protected:
    kaSmartPointer<kaIntList> _keyList;
};

typedef unsigned int (*kaIntHashFunction)(int key);

class BASKEN_API kaIntHashTable : public kaObjectList {
    KA_DECLARE_CLASS(kaIntHashTable, kaObjectList)
    KA_DECLARE_FIELD(kaIntMetaField, numElements)

public:
    kaIntHashTable();

    // Sizes the table: count slots, all empty (existing buckets are dropped).
    bool setBucketCount(int count);
    int getBucketCount() const { return _count; }
    // The bucket of a slot; null for an empty slot or a slot outside the table.
    kaIntHashBucket* getBucket(int slot) const;
    // The slot of a hash value; -1 for a table without buckets.
    int getSlot(unsigned int hash) const;

    void setHashFunc(kaIntHashFunction function) { _hashFunction = function; }
    kaIntHashFunction getHashFunc() const { return _hashFunction; }
    unsigned int hash(int key) const { return _hashFunction ? _hashFunction(key) : static_cast<unsigned int>(key); }

    // Number of key/value pairs.
    int getNumElements() const { return _numElements; }
    void setNumElements(int count) { _numElements = count; }

    bool lookup(int key, void* value, int valueSize) const { return lookupWithHash(key, hash(key), value, valueSize); }
    bool lookupWithHash(int key, unsigned int hash, void* value, int valueSize) const;
    bool insert(int key, const void* value, int valueSize) { return insertWithHash(key, hash(key), value, valueSize); }
    bool insertWithHash(int key, unsigned int hash, const void* value, int valueSize);
    bool remove(int key, int valueSize) { return removeWithHash(key, hash(key), valueSize); }
    bool removeWithHash(int key, unsigned int hash, int valueSize);
    // Drops every pair (buckets stay in their slots, emptied).
    void removeAllElements();

protected:
    // A bucket whose storage cannot hold its values of that size (one read from a file) is
    // reported and emptied, keys too; false only for a value size that is not positive.
    bool checkBucket(kaIntHashBucket* bucket, int valueSize);

    int _numElements;
    kaIntHashFunction _hashFunction;
};

} // namespace Vesk

#endif
