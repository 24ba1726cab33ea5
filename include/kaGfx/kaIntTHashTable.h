#ifndef KAGFX_KAINTTHASHTABLE_H
#define KAGFX_KAINTTHASHTABLE_H

// kaIntTHashTable<T>: values of type T by signed 32-bit key, over the core's int-keyed hash table
// (kaIntHashTable: a slot per bucket, slot = hash(key) modulo the bucket count, a key list per
// bucket beside its values, no rehashing). The owner sizes the table (setBucketCount) and sets its
// hash function before first use; a table without buckets refuses every lookup, insert and
// removal with an error report ("kaIntHashTable has no buckets.").
//
// Owners may walk the table directly: for each slot, getBucket(slot), then getBucketElement /
// setBucketElement for each value of a bucket. The template is not a registered class: the
// library's tables derive from it and register with kaIntHashTable as their reflected parent.

#include <basken/kaIntHashTable.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

template <class T>
class kaIntTHashTable : public kaIntHashTable {
public:
    typedef T ValueType;

    kaIntTHashTable() {}

    // Creation of plain core tables (a registered table class has its own creators).
    static kaIntHashTable* _instantiate() { return kaIntHashTable::_instantiate(); }
    static kaIntHashTable* _instantiate(kaMemoryPool* pool) { return kaIntHashTable::_instantiate(pool); }
    static kaIntHashTable* _instantiateFromPool(kaMemoryPool* pool)
    {
        return kaIntHashTable::_instantiateFromPool(pool);
    }
    static kaIntHashTable* instantiateFromPoolTracked(kaMemoryPool* pool, unsigned int tag, const char* category,
                                                      const char* description = nullptr, const char* file = nullptr,
                                                      int line = 0, int depth = 0)
    {
        return kaIntHashTable::instantiateFromPoolTracked(pool, tag, category, description, file, line, depth + 1);
    }

    bool lookup(int key, T& value) const { return lookupWithHash(key, hash(key), value); }
    bool lookup(int key, unsigned int& keyHash, T& value) const
    {
        keyHash = hash(key);
        return lookupWithHash(key, keyHash, value);
    }
    bool lookupWithHash(int key, unsigned int keyHash, T& value) const
    {
        return hasBuckets() && kaIntHashTable::lookupWithHash(key, keyHash, &value, valueSize());
    }
    bool insert(int key, const T& value) { return insert(key, value, hash(key)); }
    bool insert(int key, const T& value, unsigned int keyHash)
    {
        const T copy = value;
        return hasBuckets() && kaIntHashTable::insertWithHash(key, keyHash, &copy, valueSize());
    }
    bool remove(int key) { return remove(key, hash(key)); }
    bool remove(int key, unsigned int keyHash)
    {
        return hasBuckets() && kaIntHashTable::removeWithHash(key, keyHash, valueSize());
    }

    // Value i of a bucket (no test of i).
    static T& getBucketElement(kaIntHashBucket* bucket, int i) { return getBucketArrayInternal(bucket)[i]; }
    static void setBucketElement(kaIntHashBucket* bucket, int i, const T& value)
    {
        getBucketArrayInternal(bucket)[i] = value;
    }
    // Stores the value last (the key list is the caller's).
    static bool appendBucketElement(kaIntHashBucket* bucket, const T& value)
    {
        const T copy = value;
        const int count = bucket->getCount();
        if (!bucket->resizeAndSetCount(count + 1, valueSize())) return false;
        getBucketArrayInternal(bucket)[count] = copy;
        return true;
    }
    static bool removeBucketElement(kaIntHashBucket* bucket, int i) { return bucket->remove(i, 1, valueSize()); }

    // Writes the buckets in use, their keys and value addresses to the standard output.
    void printTable() const
    {
        kaOutput("Table size %d\n", getBucketCount());
        for (int slot = 0; slot < getBucketCount(); ++slot) {
            kaIntHashBucket* bucket = getBucket(slot);
            if (!bucket || bucket->getCount() == 0) continue;
            kaOutput("Bucket %d:\t", slot);
            kaIntList* keys = bucket->getKeyList();
            for (int i = 0; i < bucket->getCount(); ++i) {
                const int key = keys && i < keys->getCount() ? keys->get(i) : 0;
                kaOutput("element %d: (%d : %p)\t", i, key, static_cast<void*>(&getBucketElement(bucket, i)));
            }
            kaOutput("\n");
        }
    }

private:
    static int valueSize() { return static_cast<int>(sizeof(T)); }
    static T* getBucketArrayInternal(kaIntHashBucket* bucket) { return static_cast<T*>(bucket->getData()); }
    // A table without buckets has no slot for any key.
    bool hasBuckets() const
    {
        if (getBucketCount() > 0) return true;
        kaReportError("kaIntHashTable has no buckets.");
        return false;
    }
};

} // namespace Gfx
} // namespace Vesk

#endif
