#ifndef KALUA_KALUAHASHED_H
#define KALUA_KALUAHASHED_H

// Hashed<T, P>: the intrusive, process-wide hash table of one element type T (which derives from
// Hashed<T, P>). Elements carry their link header, enter the table in their constructor (from a key
// or a name) and leave it in their destructor. The table starts with 2^P buckets, doubles before an
// insertion that finds more elements than buckets, halves after a removal that leaves fewer than
// half, never below 2^P, and never rebuilds while an iterator is alive (the last iterator to go
// runs the check). Lookups walk one bucket chain (KeyIterator) and compare names themselves.
// Nothing is locked: one thread at a time.

#include <kaLua/TarrowApi.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Lua {

// h = h * 37 + byte (read as signed 8 bits), from the seed, wrapping at 32 bits.
TARROW_API int hashString(const char* text, int length, int seed);
TARROW_API int hashString(const char* text);
// The 32 bits of an address that enter the keys (its low half).
inline unsigned int hashAddress(const void* address)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address));
}
inline unsigned int hashIndex(unsigned int key, unsigned int size, unsigned int power)
{
    return (key ^ (key >> power)) & (size - 1);
}

template <class T, unsigned int P>
class Hashed {
public:
    Hashed() : _hashKey(0), _hashNext(nullptr), _hashPrev(nullptr) {}
    explicit Hashed(unsigned int key) : _hashKey(0), _hashNext(nullptr), _hashPrev(nullptr) { addToTable(key); }
    explicit Hashed(const char* name) : _hashKey(0), _hashNext(nullptr), _hashPrev(nullptr)
    {
        addToTable(static_cast<unsigned int>(hashString(name)));
    }
    Hashed(const Hashed&) = delete;
    Hashed& operator=(const Hashed&) = delete;
    ~Hashed() { removeFromTable(); }

    unsigned int getHashKey() const { return _hashKey; }

    void addToTable(unsigned int key)
    {
        KA_CHECK_IN("common/kaLuaHashed", _NumIterators == 0);
        checkSize(_Count);
        _hashKey = key;
        T** bucket = &_Table[hashIndex(key, _Size, _Pow)];
        _hashNext = *bucket;
        _hashPrev = nullptr;
        if (*bucket) (*bucket)->_hashPrev = self();
        *bucket = self();
        ++_Count;
    }

    void removeFromTable()
    {
        if (_hashPrev) {
            _hashPrev->_hashNext = _hashNext;
        } else {
            if (!_Table) return;
            T** bucket = &_Table[hashIndex(_hashKey, _Size, _Pow)];
            if (*bucket != self()) return; // not in the table
            *bucket = _hashNext;
        }
        if (_hashNext) _hashNext->_hashPrev = _hashPrev;
        _hashNext = nullptr;
        _hashPrev = nullptr;
        --_Count;
        checkSize(_Count);
    }

    // Walks the chain of a key's bucket; callers compare keys or names themselves.
    class KeyIterator {
    public:
        explicit KeyIterator(unsigned int key) : _current(nullptr), _count(_Count)
        {
            ++_NumIterators;
            if (_Table) _current = _Table[hashIndex(key, _Size, _Pow)];
        }
        ~KeyIterator() { endIteration(_count); }
        T* current() const { return _current; }
        void advance()
        {
            KA_CHECK_IN("common/kaLuaHashed", _current != nullptr);
            if (_current) _current = _current->_hashNext;
        }

    private:
        KeyIterator(const KeyIterator&) = delete;
        KeyIterator& operator=(const KeyIterator&) = delete;
        T* _current;
        unsigned int _count;
    };

    // Walks every element, bucket by bucket from bucket 0, each chain in order.
    class Iterator {
    public:
        Iterator() : _current(nullptr), _bucket(0), _count(_Count)
        {
            ++_NumIterators;
            seekBucket(0);
        }
        ~Iterator() { endIteration(_count); }
        T* current() const { return _current; }
        void advance()
        {
            KA_CHECK_IN("common/kaLuaHashed", _current != nullptr);
            if (!_current) return;
            _current = _current->_hashNext;
            if (!_current) seekBucket(_bucket + 1);
        }

    private:
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        void seekBucket(unsigned int from)
        {
            _current = nullptr;
            if (!_Table) return;
            for (_bucket = from; _bucket < _Size; ++_bucket) {
                if (_Table[_bucket]) {
                    _current = _Table[_bucket];
                    return;
                }
            }
        }
        T* _current;
        unsigned int _bucket;
        unsigned int _count;
    };

    static unsigned int _Pow;
    static unsigned int _Size;
    static T** _Table;
    static unsigned int _Count;
    static int _NumIterators;

private:
    T* self() { return static_cast<T*>(this); }

    static void endIteration(unsigned int countAtStart)
    {
        --_NumIterators;
        if (_Count != countAtStart) checkSize(_Count);
    }

    static T** newBuckets(unsigned int size)
    {
        T** table = static_cast<T**>(
            kaMemory::kaMallocTracked(sizeof(T*) * size, 0x10000, nullptr, nullptr, "common/kaLuaHashed", __LINE__, 0));
        if (table) std::memset(table, 0, sizeof(T*) * size);
        return table;
    }

    static void checkSize(unsigned int count)
    {
        if (!_Table) {
            _Table = newBuckets(_Size);
            return;
        }
        if (_NumIterators > 0) return;
        if (count == 0) {
            kaMemory::kaFreeTracked(_Table, 0x10000, nullptr, nullptr, "common/kaLuaHashed", __LINE__, 0);
            _Table = nullptr;
            _Pow = P;
            _Size = 1u << P;
            return;
        }
        unsigned int power = _Pow;
        if (count > _Size) ++power;
        else if (count < _Size / 2 && power > P) --power;
        if (power == _Pow) return;
        const unsigned int size = 1u << power;
        T** table = newBuckets(size);
        if (!table) return;
        for (unsigned int b = 0; b < _Size; ++b) {
            T* element = _Table[b];
            while (element) {
                T* next = element->_hashNext;
                T** bucket = &table[hashIndex(element->_hashKey, size, power)];
                element->_hashPrev = nullptr;
                element->_hashNext = *bucket;
                if (*bucket) (*bucket)->_hashPrev = element;
                *bucket = element;
                element = next;
            }
        }
        kaMemory::kaFreeTracked(_Table, 0x10000, nullptr, nullptr, "common/kaLuaHashed", __LINE__, 0);
        _Table = table;
        _Size = size;
        _Pow = power;
    }

    unsigned int _hashKey;
    T* _hashNext;
    T* _hashPrev;
};

template <class T, unsigned int P>
unsigned int Hashed<T, P>::_Pow = P;
template <class T, unsigned int P>
unsigned int Hashed<T, P>::_Size = 1u << P;
template <class T, unsigned int P>
T** Hashed<T, P>::_Table = nullptr;
template <class T, unsigned int P>
unsigned int Hashed<T, P>::_Count = 0;
template <class T, unsigned int P>
int Hashed<T, P>::_NumIterators = 0;

} // namespace Lua
} // namespace Vesk

#endif
