/*
 * Interns texts: each distinct nonempty text has one heap Entry holding its count, hash, length
 * and characters, found through a locked table keyed by the entry's own characters. A kaStringRef
 * holds a pointer to an entry, or null for the empty text. Copies add a count, and destruction or
 * reassignment drops one; the last drop removes the entry from the table and frees it. Equal texts
 * thus share one entry while any reference to them lives.
 */
#include <basken/kaStringRef.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace Vesk {

struct kaStringRef::Entry {
    std::atomic<int> count;
    unsigned int hash;
    size_t length;
    // Allocated with length extra bytes, so text holds the length characters plus the terminator.
    char text[1];
};

namespace {

// The intern table. Entries are counted outside the lock while their count stays above
// one; the last count is only dropped under the lock, so a lookup never finds an entry
// that is being freed.
struct InternTable {
    std::mutex lock;
    std::unordered_map<std::string_view, kaStringRef::Entry*> entries;
};

InternTable& table()
{
    // Never destroyed: references held by statics of other libraries may outlive this one's statics.
    static InternTable* instance = new InternTable;
    return *instance;
}

kaStringRef::Entry* intern(const char* text, size_t length)
{
    // Null and empty texts have no entry; a failed allocation also yields null, the empty text.
    if (!text || length == 0) return nullptr;
    InternTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.entries.find(std::string_view(text, length));
    if (found != t.entries.end()) {
        found->second->count.fetch_add(1);
        return found->second;
    }
    void* memory = std::malloc(sizeof(kaStringRef::Entry) + length);
    if (!memory) return nullptr;
    kaStringRef::Entry* entry = static_cast<kaStringRef::Entry*>(memory);
    new (&entry->count) std::atomic<int>(1);
    entry->length = length;
    std::memcpy(entry->text, text, length);
    entry->text[length] = '\0';
    entry->hash = 0;
    // The key views the entry's own characters, so it stays valid exactly as long as the entry
    // does.
    t.entries.emplace(std::string_view(entry->text, length), entry);
    entry->hash = kaStringRef::computeHash(entry->text);
    return entry;
}

void addRef(kaStringRef::Entry* entry)
{
    if (entry) entry->count.fetch_add(1);
}

void dropRef(kaStringRef::Entry* entry)
{
    if (!entry) return;
    int count = entry->count.load();
    // Counts above one drop without the lock; a failed exchange reloads count and the loop
    // retries.
    while (count > 1) {
        if (entry->count.compare_exchange_weak(count, count - 1)) return;
    }
    InternTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // While the lock was awaited, an intern may have raised the count again; only a drop from one
    // erases and frees the entry.
    if (entry->count.fetch_sub(1) == 1) {
        t.entries.erase(std::string_view(entry->text, entry->length));
        entry->count.~atomic<int>();
        std::free(entry);
    }
}

} // namespace

kaStringRef::kaStringRef(const char* text) : _entry(text ? intern(text, std::strlen(text)) : nullptr) {}

kaStringRef::kaStringRef(const char* text, size_t length) : _entry(nullptr)
{
    if (text) {
        const void* end = std::memchr(text, '\0', length);
        // Length stops at the first NUL: ("ab\0cd", 5) interns "ab".
        if (end) length = static_cast<size_t>(static_cast<const char*>(end) - text);
        _entry = intern(text, length);
    }
}

kaStringRef::kaStringRef(const kaStringRef& other) : _entry(other._entry)
{
    addRef(_entry);
}

kaStringRef::~kaStringRef()
{
    dropRef(_entry);
}

kaStringRef& kaStringRef::operator=(const kaStringRef& other)
{
    if (_entry != other._entry) {
        // Equal entries skip both steps, so assigning a reference to itself or to a sharer of its
        // entry changes no count.
        addRef(other._entry);
        dropRef(_entry);
        _entry = other._entry;
    }
    return *this;
}

kaStringRef& kaStringRef::operator=(kaStringRef&& other) noexcept
{
    if (this != &other) {
        dropRef(_entry);
        _entry = other._entry;
        other._entry = nullptr;
    }
    return *this;
}

kaStringRef& kaStringRef::operator=(const char* text)
{
    // Interning before dropping keeps text valid when it points into this reference's own entry.
    Entry* entry = text ? intern(text, std::strlen(text)) : nullptr;
    dropRef(_entry);
    _entry = entry;
    return *this;
}

const char* kaStringRef::getText() const
{
    return _entry ? _entry->text : "";
}

size_t kaStringRef::getLength() const
{
    return _entry ? _entry->length : 0;
}

void kaStringRef::clear()
{
    dropRef(_entry);
    _entry = nullptr;
}

unsigned int kaStringRef::getHash() const
{
    return _entry ? _entry->hash : 0;
}

unsigned int kaStringRef::computeHash(const char* text)
{
    // FNV-1a.
    unsigned int hash = 2166136261u;
    // Empty and null texts hash to 0, matching getHash of an empty reference.
    if (!text || !*text) return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

bool kaStringRef::operator==(const char* text) const
{
    // Null and "" equal only an empty reference.
    if (!text || !*text) return _entry == nullptr;
    return _entry && std::strcmp(_entry->text, text) == 0;
}

int kaStringRef::compare(const kaStringRef& other) const
{
    // One entry per text makes equal pointers mean equal texts; otherwise strcmp gives the order.
    if (_entry == other._entry) return 0;
    return std::strcmp(getText(), other.getText());
}

bool kaStringRef::operator<(const kaStringRef& other) const
{
    return compare(other) < 0;
}

bool kaStringRef::isEqualNoCase(const char* text) const
{
    const char* a = getText();
    const char* b = text ? text : "";
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the shorter text; only both ending together means equal, so "ab" and "ABC"
    // differ.
    return *a == *b;
}

size_t kaStringRef::getInternedCount()
{
    InternTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.entries.size();
}

} // namespace Vesk
