#ifndef BASKEN_KASTRINGREF_H
#define BASKEN_KASTRINGREF_H

// kaStringRef: a reference to an interned, immutable, reference-counted text.
//
// Equal texts share one entry, so two references hold the same text exactly when they
// are the same reference (isSameReference, operator== between references). The empty
// text is the null reference: getText() answers "" and getLength() 0. Copying a
// reference adds a count to the entry; the entry goes when its last reference does.
// References may be made, copied and dropped from any thread.
//
// A kaStringRef is one pointer wide but is not plain data: containers must copy it
// through its copy operations (see kaStringRefList), not byte for byte.

#include <basken/BaskenApi.h>

#include <cstddef>

namespace Vesk {

class BASKEN_API kaStringRef {
public:
    kaStringRef() : _entry(nullptr) {}
    kaStringRef(const char* text);
    // The first length characters of text (text need not end there).
    kaStringRef(const char* text, size_t length);
    kaStringRef(const kaStringRef& other);
    kaStringRef(kaStringRef&& other) noexcept : _entry(other._entry) { other._entry = nullptr; }
    ~kaStringRef();

    kaStringRef& operator=(const kaStringRef& other);
    kaStringRef& operator=(kaStringRef&& other) noexcept;
    kaStringRef& operator=(const char* text);

    const char* getText() const;
    operator const char*() const { return getText(); }
    size_t getLength() const;
    bool isEmpty() const { return _entry == nullptr; }
    void clear();

    // Hash of the text (computed once per entry; 0 for the empty text). Stable for the run only.
    unsigned int getHash() const;
    static unsigned int computeHash(const char* text);

    bool isSameReference(const kaStringRef& other) const { return _entry == other._entry; }
    bool operator==(const kaStringRef& other) const { return _entry == other._entry; }
    bool operator!=(const kaStringRef& other) const { return _entry != other._entry; }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Ordering by text (strcmp), the empty text first.
    bool operator<(const kaStringRef& other) const;
    int compare(const kaStringRef& other) const;
    // Case-insensitive comparison of the texts (ASCII).
    bool isEqualNoCase(const char* text) const;

    // Number of distinct texts currently interned (for tests and statistics).
    static size_t getInternedCount();

    struct Entry;

private:
    Entry* _entry;
};

} // namespace Vesk

#endif
