#include <basken/kaRegistry.h>

#include <basken/kaReport.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kaRegistryData.h"
#include "kaTextFile.h"

namespace Vesk {

namespace {

const char* const kBuiltinSections[KA_REGISTRY_SECTION_BUILTIN_COUNT] = {"CORE", "MEMORY", "FILE", "REPORT", "GFX"};

bool equalNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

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

bool parseLong(const std::string& text, long long& out)
{
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0' || errno == ERANGE || value < -2147483648LL || value > 4294967295LL) return false;
    out = value;
    return true;
}

} // namespace registryDetail

kaRegistry::Data::Section* kaRegistry::Data::section(int index)
{
    if (index < 0 || index >= static_cast<int>(sections.size())) return nullptr;
    return &sections[static_cast<size_t>(index)];
}

const std::string* kaRegistry::Data::find(int index, const char* key) const
{
    if (!key || index < 0 || index >= static_cast<int>(sections.size())) return nullptr;
    for (const auto& entry : sections[static_cast<size_t>(index)].entries)
        if (equalNoCase(entry.first, key)) return &entry.second;
    return nullptr;
}

bool kaRegistry::Data::store(int index, const char* key, const std::string& value)
{
    Section* s = section(index);
    if (!s || !key || !*key) return false;
    for (auto& entry : s->entries)
        if (equalNoCase(entry.first, key)) {
            entry.second = value;
            return true;
        }
    s->entries.emplace_back(key, value);
    return true;
}

kaRegistry::kaRegistry() : _data(new Data)
{
    clear();
}

kaRegistry::~kaRegistry()
{
    delete _data;
}

int kaRegistry::findSection(const char* name, bool create)
{
    if (!name) return -1;
    std::lock_guard<std::mutex> guard(_data->lock);
    for (size_t i = 0; i < _data->sections.size(); ++i)
        if (equalNoCase(_data->sections[i].name, name)) return static_cast<int>(i);
    if (!create || !*name) return -1;
    _data->sections.push_back(Data::Section{name, {}});
    return static_cast<int>(_data->sections.size() - 1);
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
        if (!_data->copy(section, key, text)) {
            out = defaultValue;
            return false;
        }
        if (!parse(text, out)) {
            if (what) kaReportWarning("Setting %s is \"%s\", which is not %s.", key, text.c_str(), what);
            out = defaultValue;
        }
        return true;
    } catch (const std::bad_alloc&) {
        kaReportError("Setting %s could not be read: no memory", key ? key : "(null)");
        out = defaultValue;
        return false;
    }
}

namespace {

template <class Integer>
bool parseInteger(const std::string& text, Integer& out)
{
    long long value = 0;
    if (!registryDetail::parseLong(kaTrimText(text), value)) return false;
    out = static_cast<Integer>(value);
    return true;
}

bool parseFloat(const std::string& text, float& out)
{
    const std::string trimmed = kaTrimText(text);
    const char* begin = trimmed.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    if (end == begin || *end != '\0') return false;
    out = value;
    return true;
}

} // namespace

bool kaRegistry::getValue(int section, const char* key, bool& out, bool defaultValue, bool) const
{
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
    return getParsedValue(section, key, out, defaultValue, nullptr, [](const std::string& text, kaStringRef& value) {
        value = text.c_str();
        return true;
    });
}

bool kaRegistry::setValue(int section, const char* key, bool value)
{
    return setValue(section, key, value ? "1" : "0");
}

bool kaRegistry::setValue(int section, const char* key, int value)
{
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
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return setValue(section, key, text);
}

bool kaRegistry::setValue(int section, const char* key, const char* value)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->store(section, key, value ? value : "");
}

bool kaRegistry::removeValue(int section, const char* key)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    Data::Section* s = _data->section(section);
    if (!s || !key) return false;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
        if (equalNoCase(it->first, key)) {
            s->entries.erase(it);
            return true;
        }
    return false;
}

void kaRegistry::clear()
{
    std::lock_guard<std::mutex> guard(_data->lock);
    _data->sections.clear();
    for (const char* name : kBuiltinSections) _data->sections.push_back(Data::Section{name, {}});
}

bool kaRegistry::load(const char* fileName)
{
    if (!fileName) return false;
    std::string text;
    return kaReadTextFile(fileName, text) && loadFromText(text.c_str());
}

bool kaRegistry::loadFromText(const char* text)
{
    if (!text) return false;
    int section = KA_REGISTRY_SECTION_CORE;
    kaParseIniText(
        text,
        [&](const std::string& name) {
            if (!name.empty()) section = findSection(name.c_str(), true);
        },
        [&](const std::string& key, const std::string& value) { setValue(section, key.c_str(), value.c_str()); });
    return true;
}

} // namespace Vesk
