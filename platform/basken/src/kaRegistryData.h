// Inside of kaRegistry, shared by its source files.
#ifndef BASKEN_KAREGISTRYDATA_H
#define BASKEN_KAREGISTRYDATA_H

#include <basken/kaRegistry.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Vesk {

struct kaRegistry::Data {
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };

    mutable std::mutex lock;
    std::vector<Section> sections;

    // The helpers below expect the lock to be held, except copy, which takes it.
    Section* section(int index);
    const Section* section(int index) const { return const_cast<Data*>(this)->section(index); }
    const std::string* find(int index, const char* key) const;
    bool store(int index, const char* key, const std::string& value);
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
// Splits a list value at commas, trimming each element; an empty value gives no element.
std::vector<std::string> splitList(const std::string& text);
} // namespace registryDetail

} // namespace Vesk

#endif
