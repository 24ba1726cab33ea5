/*
 * Keeps settings as text in named sections, each an ordered list of key and value pairs with a
 * lower-case index, so section names and keys match in any case. Every public method that touches
 * the tables takes the mutex in Data, hands the work to the Data helpers, and turns std::bad_alloc
 * into a reported error and a failing result. The typed getters copy the value text out under the
 * lock, parse it after the lock is released, and fall back to the caller's default, with a
 * warning, when the text does not parse. The typed setters format the value and store it as text.
 * The constructor calls clear, which adds the builtin sections first in the order of
 * kBuiltinSections. loadFromText feeds INI text through findSection and setValue.
 */
#include <basken/kaRegistry.h>

#include <basken/kaReport.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kaRegistryData.h"
#include "kaTextFile.h"

namespace Vesk {

namespace {

// reset adds these before any other section and in this order, so each one's section index is its
// position in this array.
const char* const kBuiltinSections[KA_REGISTRY_SECTION_BUILTIN_COUNT] = {"CORE", "MEMORY", "FILE", "REPORT", "GFX"};

// Counts KeyEqual calls across all registries; relaxed ordering is enough because it is only a
// tally.
std::atomic<unsigned long long> gKeyComparisons(0);

// ASCII compare that ignores case. Lengths are compared first, so "yes" and "yess" differ without
// a scan. The unsigned char cast keeps tolower defined for bytes above 127.
bool equalNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Tries the words first, then any integer parseLong accepts, with nonzero meaning true: "2" gives
// true and "0x0" gives false. Text that matches neither leaves out untouched and returns false.
bool parseBool(const std::string& text, bool& out)
{
    static const char* const kTrue[] = {"1", "true", "yes", "on"};
    static const char* const kFalse[] = {"0", "false", "no", "off"};
    for (const char* word : kTrue)
        if (equalNoCase(text, word)) return out = true, true;
    for (const char* word : kFalse)
        if (equalNoCase(text, word)) return out = false, true;
    long long value = 0;
    if (registryDetail::parseLong(text, value)) return out = (value != 0), true;
    return false;
}

} // namespace

namespace registryDetail {

// Gives the form that both the section table and the key tables are indexed by.
std::string lowerCase(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Accepts a sign only for decimal text. Parsing stops once the magnitude exceeds 2^40, and only
// then is the result checked against [low, high]. For example, "0xFF" with [0, 255] gives 255,
// while "-1" with low 0 is refused.
bool parseInteger(const std::string& text, long long low, long long high, long long& out)
{
    const char* p = text.c_str();
    const char* const end = p + text.size();
    bool negative = false;
    unsigned int base = 10;
    // The prefix needs at least one digit after it, so "0x" alone is read as decimal and fails at
    // the 'x'. Because the sign branch is skipped here, "-0x10" also fails at the 'x'.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // Empty text or a lone sign is refused.
    if (p == end) return false;
    // Past this the value is out of every range asked for (at most that of unsigned int).
    const unsigned long long limit = 1ULL << 40;
    unsigned long long magnitude = 0;
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        unsigned int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Before this step the magnitude is at most 2^40, so multiplying by 16 and adding 15
        // cannot wrap the 64-bit value before the limit check.
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return false;
    }
    // A magnitude of at most 2^40 fits in long long, so the negation is exact.
    const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (value < low || value > high) return false;
    out = value;
    return true;
}

bool parseLong(const std::string& text, long long& out)
{
    // The range covers both int and unsigned int, so "-1" and "4294967295" both pass.
    return parseInteger(text, -2147483648LL, 4294967295LL, out);
}

// Checks the grammar by hand first, so strtof only ever sees text it consumes in full. strtof on
// its own would also take leading spaces, hexadecimal, "inf" and "nan".
bool parseFloat(const std::string& text, float& out)
{
    // [sign] digits [. [digits]] | [sign] . digits, then [e|E [sign] digits]
    size_t i = 0;
    const size_t n = text.size();
    auto digits = [&]() {
        const size_t first = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - first;
    };
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < n && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits before and after the point are counted together, so "." or "+" gives zero and is
    // refused, while "5." and ".5" pass.
    if (mantissa == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent marker with no digits after it, as in "1e" or "1e+", is refused.
        if (digits() == 0) return false;
    }
    if (i != n) return false;
    // The whole text has matched the grammar, so the end pointer is not needed.
    const float value = std::strtof(text.c_str(), nullptr);
    // Too large for a float: refused (a value too small for one becomes 0 or a denormal).
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

} // namespace registryDetail

// Each hash table lookup that compares keys calls this, in the section table and in every key
// table alike.
bool registryDetail::KeyEqual::operator()(const std::string& a, const std::string& b) const
{
    gKeyComparisons.fetch_add(1, std::memory_order_relaxed);
    return a == b;
}

unsigned long long kaRegistry::getKeyComparisonCount()
{
    return gKeyComparisons.load(std::memory_order_relaxed);
}

// Gives -1 for a null or unknown name; the name is lowered before the lookup.
int kaRegistry::Data::findSection(const char* name) const
{
    if (!name) return -1;
    auto found = sectionIndex.find(registryDetail::lowerCase(name));
    return found == sectionIndex.end() ? -1 : static_cast<int>(found->second);
}

// A name already present in any case returns the existing index and keeps its first spelling. The
// vector is extended first, then the index; if inserting into the index throws, the new section is
// popped so the two stay in step.
int kaRegistry::Data::addSection(const char* name)
{
    const std::string lower = registryDetail::lowerCase(name);
    auto found = sectionIndex.find(lower);
    if (found != sectionIndex.end()) return static_cast<int>(found->second);
    sections.push_back(Section{name, {}, {}});
    try {
        sectionIndex[lower] = sections.size() - 1;
    } catch (...) {
        sections.pop_back();
        throw;
    }
    return static_cast<int>(sections.size() - 1);
}

// After clearing, the builtin sections are added again, so any section added later gets an index
// after them.
void kaRegistry::Data::reset()
{
    sections.clear();
    sectionIndex.clear();
    for (const char* name : kBuiltinSections) addSection(name);
}

// Gives null for any index outside the vector. The pointer may be invalidated by a later push_back
// on sections.
kaRegistry::Data::Section* kaRegistry::Data::section(int index)
{
    if (index < 0 || index >= static_cast<int>(sections.size())) return nullptr;
    return &sections[static_cast<size_t>(index)];
}

// The pointer refers into the entry and stays valid only while the lock is held and the section's
// entries do not change; copy uses it to take the text out under the lock.
const std::string* kaRegistry::Data::find(int index, const char* key) const
{
    if (!key || index < 0 || index >= static_cast<int>(sections.size())) return nullptr;
    const Section& s = sections[static_cast<size_t>(index)];
    auto found = s.index.find(registryDetail::lowerCase(key));
    return found == s.index.end() ? nullptr : &s.entries[found->second].second;
}

// A null or empty key is refused. An existing key, in any case, is overwritten and keeps its
// original spelling and position. A new key is appended, with the same rollback as addSection if
// the index insert throws.
bool kaRegistry::Data::store(int index, const char* key, const std::string& value)
{
    Section* s = section(index);
    if (!s || !key || !*key) return false;
    const std::string lower = registryDetail::lowerCase(key);
    auto found = s->index.find(lower);
    if (found != s->index.end()) {
        s->entries[found->second].second = value;
        return true;
    }
    s->entries.emplace_back(key, value);
    try {
        s->index[lower] = s->entries.size() - 1;
    } catch (...) {
        s->entries.pop_back();
        throw;
    }
    return true;
}

// Erasing from the vector shifts later entries down by one, so every stored position above the
// removed one is decremented. For example, with a, b and c at positions 0, 1 and 2, removing b
// moves c's position from 2 to 1. The cost is linear in the section's size.
bool kaRegistry::Data::remove(int index, const char* key)
{
    Section* s = section(index);
    if (!s || !key) return false;
    auto found = s->index.find(registryDetail::lowerCase(key));
    if (found == s->index.end()) return false;
    const size_t position = found->second;
    s->index.erase(found);
    s->entries.erase(s->entries.begin() + static_cast<ptrdiff_t>(position));
    for (auto& entry : s->index)
        if (entry.second > position) --entry.second;
    return true;
}

kaRegistry::kaRegistry() : _data(new Data)
{
    // Fills in the builtin sections, so even a new registry has them.
    clear();
}

kaRegistry::~kaRegistry()
{
    delete _data;
}

int kaRegistry::findSection(const char* name, bool create)
{
    // A null name returns before the lock is taken.
    if (!name) return -1;
    std::lock_guard<std::mutex> guard(_data->lock);
    try {
        const int found = _data->findSection(name);
        // An empty name is looked up but never created.
        if (found >= 0 || !create || !*name) return found;
        return _data->addSection(name);
    } catch (const std::bad_alloc&) {
        kaReportError("Section %s could not be made: no memory", name);
        return -1;
    }
}

int kaRegistry::getSectionCount() const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return static_cast<int>(_data->sections.size());
}

kaStringRef kaRegistry::getSectionName(int section) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    const Data::Section* s = _data->section(section);
    // A bad index gives an empty reference.
    return s ? kaStringRef(s->name.c_str()) : kaStringRef();
}

bool kaRegistry::hasKey(int section, const char* key) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->find(section, key) != nullptr;
}

bool kaRegistry::getText(int section, const char* key, kaStringRef& out) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    const std::string* value = _data->find(section, key);
    // A missing key sets out to null and returns false.
    out = value ? value->c_str() : nullptr;
    return value != nullptr;
}

// The typed getters: the key's text (false and the default when the key is missing), parsed;
// text that does not parse is warned about ("which is not <what>") and gives the default.
template <class T, class Parse>
bool kaRegistry::getParsedValue(int section, const char* key, T& out, const T& defaultValue, const char* what,
                                Parse parse) const
{
    try {
        std::string text;
        // copy takes the lock itself, so this method never holds it and the parsing below runs
        // unlocked.
        if (!_data->copy(section, key, text)) {
            out = defaultValue;
            return false;
        }
        if (!parse(text, out)) {
            if (what) kaReportWarning("Setting %s is \"%s\", which is not %s.", key, text.c_str(), what);
            out = defaultValue;
        }
        // true means the key exists, even when its text did not parse and the default was used.
        return true;
    } catch (const std::bad_alloc&) {
        kaReportError("Setting %s could not be read: no memory", key ? key : "(null)");
        out = defaultValue;
        return false;
    }
}

namespace {

// Trims the text and bounds it by the limits of Integer. So "-1" is refused for unsigned int,
// "0xFFFFFFFF" is refused for int because it is above its maximum, and "0x7FFFFFFF" gives
// 2147483647.
template <class Integer>
bool parseInteger(const std::string& text, Integer& out)
{
    long long value = 0;
    if (!registryDetail::parseInteger(kaTrimText(text), static_cast<long long>(std::numeric_limits<Integer>::min()),
                                      static_cast<long long>(std::numeric_limits<Integer>::max()), value)) {
        return false;
    }
    // The range check above means the cast cannot change the value.
    out = static_cast<Integer>(value);
    return true;
}

bool parseFloat(const std::string& text, float& out)
{
    return registryDetail::parseFloat(kaTrimText(text), out);
}

} // namespace

bool kaRegistry::getValue(int section, const char* key, bool& out, bool defaultValue, bool) const
{
    // Surrounding spaces are trimmed before the words are matched, so " On " reads as true.
    return getParsedValue(section, key, out, defaultValue, "a bool",
                          [](const std::string& text, bool& value) { return parseBool(kaTrimText(text), value); });
}

bool kaRegistry::getValue(int section, const char* key, int& out, int defaultValue, bool) const
{
    return getParsedValue(section, key, out, defaultValue, "an integer", &parseInteger<int>);
}

bool kaRegistry::getValue(int section, const char* key, unsigned int& out, unsigned int defaultValue, bool) const
{
    return getParsedValue(section, key, out, defaultValue, "an integer", &parseInteger<unsigned int>);
}

bool kaRegistry::getValue(int section, const char* key, float& out, float defaultValue, bool) const
{
    return getParsedValue(section, key, out, defaultValue, "a number", &parseFloat);
}

bool kaRegistry::getValue(int section, const char* key, kaStringRef& out, const kaStringRef& defaultValue, bool) const
{
    // This parse never fails, so a null what is never used for a warning.
    return getParsedValue(section, key, out, defaultValue, nullptr, [](const std::string& text, kaStringRef& value) {
        value = text.c_str();
        return true;
    });
}

bool kaRegistry::setValue(int section, const char* key, bool value)
{
    // Stored as "1" or "0", which parseBool reads back.
    return setValue(section, key, value ? "1" : "0");
}

bool kaRegistry::setValue(int section, const char* key, int value)
{
    // 16 bytes hold "-2147483648" with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return setValue(section, key, text);
}

bool kaRegistry::setValue(int section, const char* key, unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return setValue(section, key, text);
}

bool kaRegistry::setValue(int section, const char* key, float value)
{
    char text[32];
    // Nine significant digits are enough for any float to read back exactly through strtof.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return setValue(section, key, text);
}

bool kaRegistry::setValue(int section, const char* key, const char* value)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    try {
        // A null value is stored as an empty string, so the key still exists.
        return _data->store(section, key, value ? value : "");
    } catch (const std::bad_alloc&) {
        kaReportError("Setting %s could not be stored: no memory", key ? key : "(null)");
        return false;
    }
}

bool kaRegistry::removeValue(int section, const char* key)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    try {
        return _data->remove(section, key);
    } catch (const std::bad_alloc&) {
        kaReportError("Setting %s could not be removed: no memory", key ? key : "(null)");
        return false;
    }
}

void kaRegistry::clear()
{
    std::lock_guard<std::mutex> guard(_data->lock);
    try {
        // If allocation fails partway, only the builtin sections added before the failure exist.
        _data->reset();
    } catch (const std::bad_alloc&) {
        kaReportError("The settings registry could not be cleared: no memory");
    }
}

bool kaRegistry::load(const char* fileName)
{
    if (!fileName) return false;
    std::string text;
    // Fails if the file cannot be read; loadFromText itself fails only on null text.
    return kaReadTextFile(fileName, text) && loadFromText(text.c_str());
}

bool kaRegistry::loadFromText(const char* text)
{
    if (!text) return false;
    // Pairs that come before any section header go to the core section.
    int section = KA_REGISTRY_SECTION_CORE;
    kaParseIniText(
        text,
        [&](const std::string& name) {
            // A header creates its section the first time it is seen, and an empty header keeps
            // the current section. If creation fails, section becomes -1, and the following pairs
            // are refused by store until the next header.
            if (!name.empty()) section = findSection(name.c_str(), true);
        },
        [&](const std::string& key, const std::string& value) { setValue(section, key.c_str(), value.c_str()); });
    return true;
}

} // namespace Vesk
