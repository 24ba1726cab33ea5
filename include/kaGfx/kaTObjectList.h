/*
 * Gives engine code lists whose elements come back as T* rather than kaObject*, by wrapping the
 * core object lists in forwarding methods and converting results with an unchecked static_cast.
 * The reference-holding list sends nearly every call straight to kaObjectList, adding only
 * pre-sizing for its bulk append and insert. The non-reference list runs element work through
 * kaTDataListOps<kaObject*> applied to itself. Neither template keeps state of its own: count,
 * capacity and storage belong to the core list and are read here as _count and _capacity.
 */
#ifndef KAGFX_KATOBJECTLIST_H
#define KAGFX_KATOBJECTLIST_H

// Typed lists of engine objects of one class T (T* elements) over the core's object lists:
//
//   kaTObjectList<T>               holds one reference per element (over kaObjectList);
//   kaTNonRefCountedObjectList<T>  holds none (over kaNonRefCountedObjectList). Its element access,
//                                  adding, finding and removing work as the typed data list of
//                                  object pointers (kaTDataList<kaObject*>: the same bounds reports,
//                                  address order); sortedAdd, sortedFind and search are the core list's.
//
// Compare functions take two element addresses (kaObject* const*) and the user data. The lists'
// getElementType() answers T's meta object. A list class of the library derives from one and
// registers with the untyped core list as its reflected parent; the templates' own creation
// functions create plain core lists.

#include <kaGfx/kaTDataList.h>

#include <basken/kaDataList.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

// Adds no fields and no virtual behaviour beyond getElementType. Type safety comes from the T*
// parameters: what comes out is static_cast back to T*, and that cast does no runtime check.
template <class T>
class kaTObjectList : public kaObjectList {
public:
    typedef T ElementType;

    kaTObjectList() {}

    // Creation of plain core lists (a reflected list class has its own creators).
    static kaObjectList* _instantiate() { return kaObjectList::_instantiate(); }
    static kaObjectList* _instantiate(kaMemoryPool* pool) { return kaObjectList::_instantiate(pool); }
    static kaObjectList* _instantiateFromPool(kaMemoryPool* pool) { return kaObjectList::_instantiateFromPool(pool); }
    static kaObjectList* instantiateFromPoolTracked(kaMemoryPool* pool, unsigned int tag, const char* category,
                                                    const char* description = nullptr, const char* file = nullptr,
                                                    int line = 0, int depth = 0)
    {
        // Forwards with depth raised by one, so a caller's default depth of 0 reaches the core as
        // 1, counting this wrapper as an extra level.
        return kaObjectList::instantiateFromPoolTracked(pool, tag, category, description, file, line, depth + 1);
    }

    // T must provide a static getClassMeta(). The answer is T's class meta object, not the core
    // list's.
    virtual kaMetaObject* getElementType() const { return T::getClassMeta(); }

    T* get(int index) const { return cast(kaObjectList::get(index)); }
    // The elements as the core list holds them.
    kaObject* const* getArray() const { return kaObjectList::getArray(); }
    T* getFirst() const { return get(0); }
    // Reads index _count - 1, so on an empty list the core get is asked for index -1.
    T* getLast() const { return get(_count - 1); }
    void set(int index, T* element) { kaObjectList::set(index, element); }
    void setAll(T* element) { kaObjectList::setAll(element); }

    int append(T* element) { return kaObjectList::append(element); }
    // Bulk append of n elements, returning true when every element was added.
    bool append(int n, T* const* elements)
    {
        // Grows the storage once to exactly _count + n before the loop, so the appends below do
        // not each trigger growth. For example, with 3 elements, capacity 4 and n = 3, capacity
        // becomes 6. If this sizing fails, nothing has been appended yet.
        if (n > 0 && _count + n > _capacity && !kaDataList::setCapacity(_count + n, getElementSize())) return false;
        for (int i = 0; i < n; ++i) {
            // A failure part way through returns false, but the elements appended before it stay
            // in the list.
            if (kaObjectList::append(elements[i]) < 0) return false;
        }
        return true;
    }
    int appendUnique(T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::appendUnique(element, compare, userData);
    }
    // Passes the address of the by-value parameter as a one-element array, so single and bulk
    // insertion share one path, including its pre-sizing.
    bool insert(int index, T* element) { return insert(index, 1, &element); }
    bool insert(int index, int n, T* const* elements)
    {
        // Uses the same single growth to _count + n as bulk append. A failure here leaves the list
        // unchanged.
        if (n > 0 && _count + n > _capacity && !kaDataList::setCapacity(_count + n, getElementSize())) return false;
        for (int i = 0; i < n; ++i) {
            // Each element goes to index + i, so the block keeps its given order. Inserting {a, b}
            // at 1 into [x, y] first gives [x, a, y], then [x, a, b, y]. A failure part way leaves
            // the earlier insertions in place.
            if (!kaObjectList::insert(index + i, elements[i])) return false;
        }
        return true;
    }
    // Inserting at index 0 shifts every existing element up by one.
    bool prepend(T* element) { return insert(0, element); }
    bool prepend(int n, T* const* elements) { return insert(0, n, elements); }
    int prependUnique(T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::prependUnique(element, compare, userData);
    }
    // The other list converts to its kaObjectList base, so the core does the copying and takes its
    // own references.
    bool concatenate(const kaTObjectList* other) { return kaObjectList::concatenate(other); }
    int sortedAdd(T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::sortedAdd(element, compare, userData);
    }
    int sortedAddUnique(T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::sortedAddUnique(element, compare, userData);
    }

    int find(const T* element, int start = 0) const { return kaObjectList::find(element, start); }
    int find(const T* element, CompareFunction compare, int start, void* userData) const
    {
        return kaObjectList::find(element, compare, start, userData);
    }
    int sortedFind(const T* element, CompareFunction compare = nullptr, void* userData = nullptr) const
    {
        return kaObjectList::sortedFind(element, compare, userData);
    }
    int removeByValue(const T* element, int start = 0) { return kaObjectList::removeByValue(element, start); }
    int removeByValue(const T* element, CompareFunction compare, int start, void* userData)
    {
        return kaObjectList::removeByValue(element, compare, start, userData);
    }
    int removeAllByValue(const T* element, int start = 0) { return kaObjectList::removeAllByValue(element, start); }
    int removeAllByValue(const T* element, CompareFunction compare, int start, void* userData)
    {
        return kaObjectList::removeAllByValue(element, compare, start, userData);
    }
    int sortedRemoveByValue(const T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::sortedRemoveByValue(element, compare, userData);
    }
    int sortedRemoveAllByValue(const T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaObjectList::sortedRemoveAllByValue(element, compare, userData);
    }

    // Each search overload asks the core list to match one meta field against a value. The core's
    // kaObject* result is cast to T* without any check.
    T* search(const kaIntMetaField* field, int value) const { return cast(kaObjectList::search(field, value)); }
    T* search(const kaUnsignedIntMetaField* field, unsigned int value) const
    {
        return cast(kaObjectList::search(field, value));
    }
    T* search(const kaFloatMetaField* field, float value) const { return cast(kaObjectList::search(field, value)); }
    T* search(const kaStringMetaField* field, const char* value) const
    {
        return cast(kaObjectList::search(field, value));
    }
    T* search(const kaObjectRefMetaField* field, const kaObject* value) const
    {
        return cast(kaObjectList::search(field, value));
    }
    T* search(const kaMemoryRefMetaField* field, const void* value) const
    {
        return cast(kaObjectList::search(field, value));
    }
    T* search(const kaRawRefMetaField* field, const void* value) const
    {
        return cast(kaObjectList::search(field, value));
    }

private:
    static T* cast(kaObject* object) { return static_cast<T*>(object); }
};

// Element access here goes through Ops, while sortedAdd, sortedFind and search still use the core
// list. Both routes work on the same _count and storage.
template <class T>
class kaTNonRefCountedObjectList : public kaNonRefCountedObjectList {
    // The typed data-list operations instantiated for kaObject* elements. Each call passes *this
    // as the list to operate on.
    typedef kaTDataListOps<kaObject*> Ops;

public:
    typedef T ElementType;

    kaTNonRefCountedObjectList() {}

    // Creation of plain core lists (a reflected list class has its own creators).
    static kaNonRefCountedObjectList* _instantiate() { return kaNonRefCountedObjectList::_instantiate(); }
    static kaNonRefCountedObjectList* _instantiate(kaMemoryPool* pool)
    {
        return kaNonRefCountedObjectList::_instantiate(pool);
    }
    static kaNonRefCountedObjectList* _instantiateFromPool(kaMemoryPool* pool)
    {
        return kaNonRefCountedObjectList::_instantiateFromPool(pool);
    }
    static kaNonRefCountedObjectList* instantiateFromPoolTracked(kaMemoryPool* pool, unsigned int tag,
                                                                 const char* category,
                                                                 const char* description = nullptr,
                                                                 const char* file = nullptr, int line = 0,
                                                                 int depth = 0)
    {
        return kaNonRefCountedObjectList::instantiateFromPoolTracked(pool, tag, category, description, file, line,
                                                                     depth + 1);
    }

    virtual kaMetaObject* getElementType() const { return T::getClassMeta(); }

    T* get(int index) const { return cast(Ops::get(*this, index)); }
    kaObject* const* getArray() const { return kaNonRefCountedObjectList::getArray(); }
    T* getFirst() const { return get(0); }
    T* getLast() const { return get(_count - 1); }
    void set(int index, T* element) { Ops::set(*this, index, element); }
    void setAll(T* element) { Ops::setAll(*this, element); }

    // The new element's index, -1 when the list cannot grow.
    int append(T* element) { return Ops::append(*this, element) ? _count - 1 : -1; }
    // Unlike the reference-holding list, bulk append does no pre-sizing, so each Ops::append may
    // grow the storage itself.
    bool append(int n, T* const* elements)
    {
        // Stops at the first failed append and returns false, leaving the earlier elements in the
        // list.
        for (int i = 0; i < n; ++i) {
            if (!Ops::append(*this, elements[i])) return false;
        }
        return true;
    }
    // Calling without a compare function picks the Ops overload that takes none. Passing nullptr
    // explicitly as compare picks the overload below instead, which receives a null compare.
    int appendUnique(T* element) { return Ops::appendUnique(*this, element); }
    int appendUnique(T* element, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::appendUnique(*this, element, compare, userData);
    }
    bool insert(int index, T* element) { return Ops::insert(*this, index, element); }
    bool insert(int index, int n, T* const* elements)
    {
        for (int i = 0; i < n; ++i) {
            // Writes to index + i so the inserted block keeps its order. A failure returns false
            // with the earlier elements already inserted.
            if (!Ops::insert(*this, index + i, elements[i])) return false;
        }
        return true;
    }
    bool prepend(T* element) { return insert(0, element); }
    bool prepend(int n, T* const* elements) { return insert(0, n, elements); }
    int prependUnique(T* element) { return Ops::prependUnique(*this, element); }
    int prependUnique(T* element, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::prependUnique(*this, element, compare, userData);
    }
    bool concatenate(const kaTNonRefCountedObjectList* other)
    {
        // An empty other list answers true without calling Ops. Otherwise the whole array of other
        // is appended in a single bulk call.
        return other->_count > 0 ? Ops::append(*this, other->_count, other->getArray()) : true;
    }
    // Delegates to the core list, so insertion order follows the core's sorted add rather than
    // Ops.
    int sortedAdd(T* element, CompareFunction compare = nullptr, void* userData = nullptr)
    {
        return kaNonRefCountedObjectList::sortedAdd(element, compare, userData);
    }
    int sortedAddUnique(T* element) { return Ops::sortedAddUnique(*this, element); }
    int sortedAddUnique(T* element, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedAddUnique(*this, element, compare, userData);
    }

    // Takes a non-const T* because the value is passed to Ops, whose elements are kaObject*. The
    // reference-holding list's find accepts const T* instead.
    int find(T* element, int start = 0) const { return Ops::find(*this, element, start); }
    int find(T* element, CompareFunction compare, int start, void* userData) const
    {
        return Ops::find(*this, element, compare, start, userData);
    }
    int sortedFind(const T* element, CompareFunction compare = nullptr, void* userData = nullptr) const
    {
        return kaNonRefCountedObjectList::sortedFind(element, compare, userData);
    }
    int removeByValue(T* element, int start = 0) { return Ops::removeByValue(*this, element, start); }
    int removeByValue(T* element, CompareFunction compare, int start, void* userData)
    {
        return Ops::removeByValue(*this, element, compare, start, userData);
    }
    int removeAllByValue(T* element, int start = 0) { return Ops::removeAllByValue(*this, element, start); }
    int removeAllByValue(T* element, CompareFunction compare, int start, void* userData)
    {
        return Ops::removeAllByValue(*this, element, compare, start, userData);
    }
    int sortedRemoveByValue(T* element) { return Ops::sortedRemoveByValue(*this, element); }
    int sortedRemoveByValue(T* element, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedRemoveByValue(*this, element, compare, userData);
    }
    int sortedRemoveAllByValue(T* element) { return Ops::sortedRemoveAllByValue(*this, element); }
    int sortedRemoveAllByValue(T* element, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedRemoveAllByValue(*this, element, compare, userData);
    }

    // The core list performs each search. A match is returned as T* through the unchecked cast,
    // and the core's answer is passed through unchanged when it has no match.
    T* search(const kaIntMetaField* field, int value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }
    T* search(const kaFloatMetaField* field, float value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }
    T* search(const kaStringMetaField* field, const char* value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }
    T* search(const kaObjectRefMetaField* field, const kaObject* value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }
    T* search(const kaMemoryRefMetaField* field, const void* value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }
    T* search(const kaRawRefMetaField* field, const void* value) const
    {
        return cast(kaNonRefCountedObjectList::search(field, value));
    }

private:
    static T* cast(kaObject* object) { return static_cast<T*>(object); }
};

} // namespace Gfx
} // namespace Vesk

#endif
