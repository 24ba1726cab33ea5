// Inside of kaRegistry, shared by its source files.
#ifndef BASKEN_KAREGISTRYDATA_H
#define BASKEN_KAREGISTRYDATA_H

#include <basken/kaRegistry.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vesk {

namespace registryDetail {
// Key equality of the registry's tables; it counts its comparisons (kaRegistry::getKeyComparisonCount).
struct KeyEqual {
    bool operator()(const std::string& a, const std::string& b) const;
};
typedef std::unordered_map<std::string, size_t, std::hash<std::string>, KeyEqual> KeyTable;
} // namespace registryDetail

struct kaRegistry::Data {
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        // Position of each key in entries, by the key in lower case.
        registryDetail::KeyTable index;
    };

    mutable std::mutex lock;
    std::vector<Section> sections;
    // Index of each section, by its name in lower case.
    registryDetail::KeyTable sectionIndex;

    // The helpers below expect the lock to be held, except copy, which takes it.
    Section* section(int index);
    const Section* section(int index) const { return const_cast<Data*>(this)->section(index); }
    const std::string* find(int index, const char* key) const;
    bool store(int index, const char* key, const std::string& value);
    bool remove(int index, const char* key);
    int findSection(const char* name) const;
    int addSection(const char* name);
    void reset();
    bool copy(int index, const char* key, std::string& out) const
    {
        std::lock_guard<std::mutex> guard(lock);
        const std::string* value = find(index, key);
        if (value) out = *value;
        return value != nullptr;
    }
};

namespace registryDetail {
// Integer text (decimal or 0x hexadecimal) in the range of int or unsigned int.
bool parseLong(const std::string& text, long long& out);
// Integer text within [low, high]: an optional sign and decimal digits (leading zeros
// change nothing), or 0x and hexadecimal digits.
bool parseInteger(const std::string& text, long long low, long long high, long long& out);
// Decimal number with an optional fraction and exponent that a float holds (no hexadecimal,
// infinity or not-a-number; a value past the float range is refused).
bool parseFloat(const std::string& text, float& out);
// The text in lower case (ASCII).
std::string lowerCase(const std::string& text);
// Splits a list value at commas, trimming each element; an empty value gives no element.
std::vector<std::string> splitList(const std::string& text);
} // namespace registryDetail

} // namespace Vesk

#endif
