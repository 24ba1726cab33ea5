/*
 * Matches a table of driver properties against entries parsed from ini text and writes the
 * settings of every matching entry into a registry section. Properties are filled by setProperty,
 * or by each context in detectAllProperties. Entries come from a file, which replaces the previous
 * file entries, or from internal text, which accumulates until removeInternalEntries. An entry
 * matches when each of its match. keys names a known property and its pattern fits that property's
 * text. All state lives in Data, guarded by one mutex.
 */
#include <basken/kaDriverDatabase.h>

#include <basken/kaContext.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kaTextFile.h"

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaDriverVersion, KA_CONCRETE) {}

char* kaDriverVersion::format(char* buffer, int size) const
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%u.%u.%u.%u", static_cast<unsigned int>(_version >> 48),
                      static_cast<unsigned int>((_version >> 32) & 0xffff),
                      static_cast<unsigned int>((_version >> 16) & 0xffff),
                      static_cast<unsigned int>(_version & 0xffff));
    return buffer;
}

void kaDriverVersion::format(kaStringObj* text) const
{
    // 32 bytes hold the longest output, which is four five-digit fields, three dots and the
    // terminator.
    char buffer[32];
    if (text) text->setText(format(buffer, sizeof(buffer)));
}

namespace {

struct Entry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> conditions; // property key, pattern
    std::vector<std::pair<std::string, std::string>> settings;
};

// holds indexes this table by property number, from KA_DRIVER_PROPERTY_API to
// KA_DRIVER_PROPERTY_DRIVER_VERSION.
const char* const kConditionKeys[] = {nullptr, "api", "apiVersion", "vendor", "renderer", "driverVersion"};

bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A trailing '*' turns the rest into a case-insensitive prefix: "abc*" matches "ABCdef", and "*"
// matches anything. Without it the whole value must match, so an empty pattern matches only an
// empty value.
bool matches(const std::string& pattern, const std::string& value)
{
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string head = pattern.substr(0, pattern.size() - 1);
        return value.size() >= head.size() && equalNoCase(head, value.substr(0, head.size()));
    }
    return equalNoCase(pattern, value);
}

// Parses ini text into entries; text before the first [name] forms an entry without a name.
std::vector<Entry> parse(const char* text)
{
    std::vector<Entry> entries;
    bool open = false;
    kaParseIniText(
        text,
        [&](const std::string& name) {
            entries.push_back(Entry{name, {}, {}});
            open = true;
        },
        [&](const std::string& key, const std::string& value) {
            if (!open) {
                entries.push_back(Entry{});
                open = true;
            }
            // compare returns nonzero for keys shorter than six characters, so those become
            // settings; "match.vendor" becomes the condition key "vendor".
            if (key.compare(0, 6, "match.") == 0) entries.back().conditions.emplace_back(key.substr(6), value);
            else entries.back().settings.emplace_back(key, value);
        });
    return entries;
}

} // namespace

struct kaDriverDatabase::Data {
    mutable std::mutex lock;
    kaStringRef properties[KA_DRIVER_PROPERTY_COUNT];
    std::map<int, std::vector<std::pair<kaStringRef, kaStringRef>>> subProperties;
    std::vector<Entry> fileEntries;
    std::vector<Entry> internalEntries;

    // An entry without conditions always holds. An unknown condition key leaves property at 0 and
    // fails the entry instead of being ignored.
    bool holds(const Entry& entry) const
    {
        for (const auto& condition : entry.conditions) {
            int property = 0;
            for (int p = KA_DRIVER_PROPERTY_API; p <= KA_DRIVER_PROPERTY_DRIVER_VERSION; ++p)
                if (equalNoCase(condition.first, kConditionKeys[p])) property = p;
            if (property == 0 || !matches(condition.second, properties[property].getText())) return false;
        }
        return true;
    }

    // Entries are applied in list order, so a later matching entry's setValue comes after an
    // earlier one's for the same key; only successful writes are counted.
    int apply(const std::vector<Entry>& entries, kaRegistry* registry, int section) const
    {
        if (!registry) return 0;
        int written = 0;
        for (const Entry& entry : entries)
            if (holds(entry))
                for (const auto& setting : entry.settings)
                    if (registry->setValue(section, setting.first.c_str(), setting.second.c_str())) ++written;
        return written;
    }
};

kaDriverDatabase::kaDriverDatabase() : _data(new Data) {}

kaDriverDatabase::~kaDriverDatabase()
{
    delete _data;
}

void kaDriverDatabase::setProperty(int property, const char* text)
{
    if (property <= 0 || property >= KA_DRIVER_PROPERTY_COUNT) return;
    std::lock_guard<std::mutex> guard(_data->lock);
    _data->properties[property] = text;
}

kaStringRef kaDriverDatabase::getProperty(int property) const
{
    if (property <= 0 || property >= KA_DRIVER_PROPERTY_COUNT) return kaStringRef();
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->properties[property];
}

void kaDriverDatabase::setSubProperty(int property, const char* name, const char* text)
{
    if (property <= 0 || property >= KA_DRIVER_PROPERTY_COUNT || !name || !*name) return;
    std::lock_guard<std::mutex> guard(_data->lock);
    // operator[] creates the property's list on first use. An existing name keeps its place and
    // only its value is replaced.
    auto& list = _data->subProperties[property];
    const kaStringRef key(name);
    for (auto& entry : list)
        if (entry.first == key) {
            entry.second = text;
            return;
        }
    list.emplace_back(key, kaStringRef(text));
}

kaStringRef kaDriverDatabase::getSubProperty(int property, const char* name) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    auto found = _data->subProperties.find(property);
    // Any property number is accepted here; one that was never set finds no list and yields an
    // empty reference.
    if (found == _data->subProperties.end() || !name) return kaStringRef();
    for (const auto& entry : found->second)
        if (entry.first == name) return entry.second;
    return kaStringRef();
}

int kaDriverDatabase::getSubPropertyCount(int property) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    auto found = _data->subProperties.find(property);
    return found == _data->subProperties.end() ? 0 : static_cast<int>(found->second.size());
}

void kaDriverDatabase::clearProperties()
{
    std::lock_guard<std::mutex> guard(_data->lock);
    for (kaStringRef& property : _data->properties) property.clear();
    _data->subProperties.clear();
}

void kaDriverDatabase::detectAllProperties(kaContextList* contexts)
{
    if (!contexts) return;
    for (int i = 0; i < contexts->getCount(); ++i)
        if (kaContext* context = contexts->get(i)) context->detectDriverDatabaseProperties(this);
}

bool kaDriverDatabase::load(const char* fileName, const char* prefix)
{
    if (!fileName || !*fileName) return false;
    // The prefix is joined as is, with no separator: "data/" and "db.ini" give "data/db.ini".
    std::string path = prefix ? prefix : "";
    path += fileName;
    std::string text;
    return kaReadTextFile(path.c_str(), text) && loadFromText(text.c_str());
}

bool kaDriverDatabase::loadFromText(const char* text)
{
    if (!text) return false;
    // Parsing happens before the lock is taken. The swap then replaces all file entries at once,
    // and any text, even one with no entries, counts as success.
    std::vector<Entry> entries = parse(text);
    std::lock_guard<std::mutex> guard(_data->lock);
    _data->fileEntries.swap(entries);
    return true;
}

int kaDriverDatabase::getEntryCount() const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return static_cast<int>(_data->fileEntries.size());
}

int kaDriverDatabase::applySettings(kaRegistry* registry, int section, bool)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->apply(_data->fileEntries, registry, section);
}

int kaDriverDatabase::applyInternalSettings(kaRegistry* registry, int section, bool)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->apply(_data->internalEntries, registry, section);
}

void kaDriverDatabase::addInternalEntry(const char* text)
{
    if (!text) return;
    std::vector<Entry> entries = parse(text);
    std::lock_guard<std::mutex> guard(_data->lock);
    // Appends to the internal entries, unlike loadFromText, which replaces the file entries.
    for (Entry& entry : entries) _data->internalEntries.push_back(std::move(entry));
}

void kaDriverDatabase::removeInternalEntries()
{
    std::lock_guard<std::mutex> guard(_data->lock);
    _data->internalEntries.clear();
}

} // namespace Vesk
