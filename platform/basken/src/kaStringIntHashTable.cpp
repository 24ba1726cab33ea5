/*
 * Maps non-empty names to ints using a fixed array of buckets, with each name's slot given by its
 * hash modulo the bucket count. Each bucket is a list of names with a parallel int list, so
 * position i in one pairs with position i in the other, and _numElements counts pairs across all
 * buckets. A slot's bucket is made on the first insert into it. Before a bucket is used,
 * checkedBucket compares its two lists and, if they disagree, reports this and empties the bucket.
 * setBucketCount must run before any insert, and it discards every pair.
 */
#include <basken/kaStringIntHashTable.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaStringIntHashBucket, KA_CONCRETE)
{
    // The value list is constructed along with the bucket.
    KA_FIELD(valueList)->setConstruct(true);
    KA_DEPENDS_ON(kaIntList);
}

KA_REFLECT_CLASS(kaCoreReflection, kaStringIntHashTable, KA_CONCRETE)
{
    KA_FIELD(numElements)->setDefault(0);
    KA_LIST_ELEMENT_CLASS(kaStringIntHashBucket);
}

kaIntList* kaStringIntHashBucket::getValueList()
{
    // Made on demand in the bucket's own pool; the result is null if allocation fails.
    if (!_valueList)
        _valueList = kaIntList::instantiateRefFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                              "kaStringIntHashBucket", __FILE__, __LINE__, 0);
    return _valueList;
}

kaStringIntHashTable::kaStringIntHashTable() : _numElements(0) {}

bool kaStringIntHashTable::setBucketCount(int count)
{
    // A negative count is treated as zero. With zero buckets, every lookup and insert reports an
    // error and fails.
    if (count < 0) count = 0;
    removeAll();
    _numElements = 0;
    if (!kaDataList::setCapacity(count, getElementSize())) return false;
    return setCount(count);
}

kaStringIntHashBucket* kaStringIntHashTable::getBucket(int slot) const
{
    if (slot < 0 || slot >= _count) return nullptr;
    return static_cast<kaStringIntHashBucket*>(getArray()[slot]);
}

int kaStringIntHashTable::slotOf(const char* name) const
{
    if (_count <= 0) {
        kaReportError("kaStringIntHashTable has no buckets.");
        return -1;
    }
    // The hash is reduced modulo an unsigned count, so the slot is never negative: with 8 buckets,
    // a hash of 21 gives slot 5.
    return static_cast<int>(kaStringRef::computeHash(name) % static_cast<unsigned int>(_count));
}

kaStringIntHashBucket* kaStringIntHashTable::checkedBucket(int slot) const
{
    kaStringIntHashBucket* bucket = getBucket(slot);
    if (bucket && !bucket->isInSync()) {
        kaReportError("kaStringIntHashTable bucket with %d names and %d values: its pairs are dropped",
                      bucket->getCount(), bucket->getValueList() ? bucket->getValueList()->getCount() : 0);
        const int dropped = bucket->getCount();
        bucket->removeAll();
        if (kaIntList* values = bucket->getValueList()) values->removeAll();
        // The pair count is lowered by the number of dropped names, clamped at zero; the
        // const_cast is there because const lookups also run this check.
        const_cast<kaStringIntHashTable*>(this)->_numElements = _numElements > dropped ? _numElements - dropped : 0;
    }
    return bucket;
}

kaStringIntHashBucket* kaStringIntHashTable::find(const char* name, int& index) const
{
    index = -1;
    // Null or empty names are never stored, so they are never found.
    if (!name || !*name) return nullptr;
    const int slot = slotOf(name);
    kaStringIntHashBucket* bucket = slot < 0 ? nullptr : checkedBucket(slot);
    if (bucket) index = bucket->find(name);
    // The bucket is returned only when the name is in it; otherwise index stays -1.
    return index < 0 ? nullptr : bucket;
}

bool kaStringIntHashTable::lookup(const char* name, int& value) const
{
    int index;
    kaStringIntHashBucket* bucket = find(name, index);
    if (!bucket) return false;
    value = bucket->getValueList()->get(index);
    return true;
}

bool kaStringIntHashTable::insert(const char* name, int value)
{
    if (!name || !*name) return false;
    const int slot = slotOf(name);
    if (slot < 0) return false;
    kaStringIntHashBucket* bucket = checkedBucket(slot);
    if (!bucket) {
        kaSmartPointer<kaStringIntHashBucket> made(kaStringIntHashBucket::instantiateRefFromPoolTracked(
            getMemoryPool(), kaCoreReflection::tag, "Core", "kaStringIntHashTable", __FILE__, __LINE__, 0));
        if (!made) return false;
        set(slot, made);
        bucket = made;
    }
    kaIntList* values = bucket->getValueList();
    if (!values) return false;
    const int index = bucket->find(name);
    // For an existing name, the value is overwritten and the pair count is unchanged.
    if (index >= 0) {
        values->set(index, value);
        return true;
    }
    if (bucket->append(kaStringRef(name)) < 0) return false;
    // If appending the value fails, the name is removed again so the two lists stay parallel.
    if (values->append(value) < 0) {
        bucket->remove(bucket->getCount() - 1);
        return false;
    }
    ++_numElements;
    return true;
}

bool kaStringIntHashTable::remove(const char* name)
{
    int index;
    kaStringIntHashBucket* bucket = find(name, index);
    if (!bucket) return false;
    // The same position is removed from both lists to keep the pairing.
    bucket->remove(index);
    bucket->getValueList()->remove(index);
    --_numElements;
    return true;
}

void kaStringIntHashTable::removeAllElements()
{
    // Buckets stay allocated and are only emptied, so the bucket count is unchanged.
    for (int slot = 0; slot < _count; ++slot) {
        if (kaStringIntHashBucket* bucket = getBucket(slot)) {
            bucket->removeAll();
            if (kaIntList* values = bucket->getValueList()) values->removeAll();
        }
    }
    _numElements = 0;
}

} // namespace Vesk
