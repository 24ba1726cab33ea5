/*
 * Stores int keys with fixed-size, untyped values in a chained hash table: the table is a list of
 * bucket objects, one per slot. Each bucket is itself a data list of values, kept in step with a
 * separate int list of keys, so the key at index i owns the value at index i. Callers pass the
 * hash and the value size into each call and the table keeps neither, so every call on one table
 * must use the same hash for a key and the same value size. setBucketCount must run before any
 * insert, since with no slots every lookup and insert fails.
 */
#include <basken/kaIntHashTable.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaIntHashBucket, KA_CONCRETE)
{
    KA_FIELD(keyList)->setConstruct(true);
    KA_DEPENDS_ON(kaIntList);
}

KA_REFLECT_CLASS(kaCoreReflection, kaIntHashTable, KA_CONCRETE)
{
    KA_FIELD(numElements)->setDefault(0);
    KA_LIST_ELEMENT_CLASS(kaIntHashBucket);
}

kaIntHashBucket::kaIntHashBucket() {}

// Creates the key list on first use, so calling this on an empty bucket allocates; findKey avoids
// that and gives -1 instead.
kaIntList* kaIntHashBucket::getKeyList()
{
    if (!_keyList)
        _keyList = kaIntList::instantiateRefFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                            "kaIntHashBucket", __FILE__, __LINE__, 0);
    return _keyList;
}

int kaIntHashBucket::findKey(int key) const
{
    return _keyList ? _keyList->find(key) : -1;
}

kaIntHashTable::kaIntHashTable() : _numElements(0), _hashFunction(nullptr) {}

// Negative counts become zero. Resizing drops every bucket and resets the element count, because a
// key's slot depends on the bucket count and old entries would sit in the wrong slot.
bool kaIntHashTable::setBucketCount(int count)
{
    if (count < 0) count = 0;
    removeAll();
    _numElements = 0;
    if (!kaDataList::setCapacity(count, getElementSize())) return false;
    return setCount(count);
}

kaIntHashBucket* kaIntHashTable::getBucket(int slot) const
{
    if (slot < 0 || slot >= _count) return nullptr;
    return static_cast<kaIntHashBucket*>(getArray()[slot]);
}

// Reduces the hash modulo the bucket count: hash 23 with 8 buckets gives slot 7. With no buckets
// it returns -1, which getBucket also turns into null.
int kaIntHashTable::getSlot(unsigned int hash) const
{
    return _count > 0 ? static_cast<int>(hash % static_cast<unsigned int>(_count)) : -1;
}

namespace {

void reportOutOfSync()
{
    kaReportError("_keyList is out of sync with _data list");
}

char* valueAt(kaIntHashBucket* bucket, int index, int valueSize)
{
    return static_cast<char*>(bucket->getData()) + static_cast<size_t>(index) * static_cast<size_t>(valueSize);
}

void reportShortBucket(const kaIntHashBucket* bucket, int valueSize)
{
    kaReportError("kaIntHashTable bucket with %d values of %d bytes has storage for fewer: its pairs are dropped",
                  bucket->getCount(), valueSize);
}

} // namespace

// Returns false only for a non-positive value size. When the bucket's storage cannot hold
// getCount() values of that size, its pairs are dropped: the keys are cleared so both lists stay
// paired, and the table count loses the dropped pairs, clamped at zero. For example, 5 elements
// minus a 3-value bucket leaves 2.
bool kaIntHashTable::checkBucket(kaIntHashBucket* bucket, int valueSize)
{
    if (valueSize <= 0) return false;
    if (bucket->holdsStorage(valueSize)) return true;
    // A bucket read from a file is checked against the value size only here, where it is known.
    reportShortBucket(bucket, valueSize);
    const int dropped = bucket->getCount() > 0 ? bucket->getCount() : 0;
    bucket->checkStorage(valueSize);
    if (kaIntList* keys = bucket->getKeyList()) keys->removeAll();
    _numElements = _numElements > dropped ? _numElements - dropped : 0;
    return true;
}

bool kaIntHashTable::lookupWithHash(int key, unsigned int hash, void* value, int valueSize) const
{
    const int slot = getSlot(hash);
    if (slot < 0) {
        kaReportError("kaIntHashTable has no buckets.");
        return false;
    }
    kaIntHashBucket* bucket = getBucket(slot);
    // A missing bucket means no insert ever reached this slot, so the key is absent.
    if (!bucket || valueSize <= 0) return false;
    if (!bucket->holdsStorage(valueSize)) {
        reportShortBucket(bucket, valueSize);
        return false;
    }
    if (!bucket->isInSync()) reportOutOfSync();
    const int index = bucket->findKey(key);
    // The upper bound guards against a key list that is longer than the value list.
    if (index < 0 || index >= bucket->getCount()) return false;
    // A null value only tests whether the key is present.
    if (value) std::memcpy(value, valueAt(bucket, index, valueSize), static_cast<size_t>(valueSize));
    return true;
}

bool kaIntHashTable::insertWithHash(int key, unsigned int hash, const void* value, int valueSize)
{
    const int slot = getSlot(hash);
    if (slot < 0) {
        kaReportError("kaIntHashTable has no buckets.");
        return false;
    }
    kaIntHashBucket* bucket = getBucket(slot);
    // Buckets are created lazily, on the first insert into their slot.
    if (!bucket) {
        kaSmartPointer<kaIntHashBucket> made(kaIntHashBucket::instantiateRefFromPoolTracked(
            getMemoryPool(), kaCoreReflection::tag, "Core", "kaIntTHashTable.kao", __FILE__, __LINE__, 0));
        if (!made) return false;
        set(slot, made);
        bucket = made;
    }
    if (!checkBucket(bucket, valueSize)) return false;
    if (!bucket->isInSync()) reportOutOfSync();
    const int index = bucket->findKey(key);
    // An existing key has its value overwritten in place, and the element count is left unchanged.
    if (index >= 0 && index < bucket->getCount()) {
        std::memcpy(valueAt(bucket, index, valueSize), value, static_cast<size_t>(valueSize));
        return true;
    }
    kaIntList* keys = bucket->getKeyList();
    // The value is appended before the key. If the key append fails, the value just added is
    // removed, so the two lists keep the same length.
    if (!keys || !bucket->append(1, value, valueSize)) return false;
    if (keys->append(key) < 0) {
        bucket->kaDataList::remove(bucket->getCount() - 1, 1, valueSize);
        return false;
    }
    ++_numElements;
    return true;
}

bool kaIntHashTable::removeWithHash(int key, unsigned int hash, int valueSize)
{
    // An empty table gives slot -1, which getBucket maps to null, so no separate check is needed
    // here.
    kaIntHashBucket* bucket = getBucket(getSlot(hash));
    if (!bucket || !checkBucket(bucket, valueSize)) return false;
    const int index = bucket->findKey(key);
    if (index < 0) return false;
    bucket->getKeyList()->remove(index);
    // The value is removed only if one exists at that index, so a key list longer than the values
    // still loses its key.
    if (index < bucket->getCount()) bucket->kaDataList::remove(index, 1, valueSize);
    --_numElements;
    return true;
}

// Keeps the buckets and the bucket count and only empties them; getKeyList creates a key list for
// any bucket that had none.
void kaIntHashTable::removeAllElements()
{
    for (int slot = 0; slot < _count; ++slot)
        if (kaIntHashBucket* bucket = getBucket(slot)) {
            bucket->removeAll();
            if (kaIntList* keys = bucket->getKeyList()) keys->removeAll();
        }
    _numElements = 0;
}

} // namespace Vesk
