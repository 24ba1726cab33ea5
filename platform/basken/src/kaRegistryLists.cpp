// The string-list forms of the settings registry.
#include <basken/kaRegistry.h>
#include <basken/kaStringLists.h>

#include <cctype>
#include <string>
#include <vector>

#include "kaRegistryData.h"

namespace Vesk {

namespace registryDetail {

// Text that is all whitespace gives no elements. Otherwise every comma splits the text, so "a,,b"
// gives "a", "" and "b", and "a," gives "a" and "".
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> elements;
    size_t begin = 0;
    bool any = false;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) any = true;
    if (!any) return elements;
    while (true) {
        const size_t comma = text.find(',', begin);
        std::string element = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        size_t first = 0, last = element.size();
        while (first < last && std::isspace(static_cast<unsigned char>(element[first]))) ++first;
        while (last > first && std::isspace(static_cast<unsigned char>(element[last - 1]))) --last;
        elements.push_back(element.substr(first, last - first));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return elements;
}

} // namespace registryDetail

bool kaRegistry::getValue(int section, const char* key, kaStringRefList& out, bool) const
{
    // Emptied first, so a missing key leaves the list empty and returns false.
    out.removeAll();
    std::string text;
    if (!_data->copy(section, key, text)) return false;
    for (const std::string& element : registryDetail::splitList(text)) out.append(kaStringRef(element.c_str()));
    return true;
}

bool kaRegistry::setValue(int section, const char* key, const kaStringRefList& value)
{
    std::string text;
    // Elements are joined with ", ", so an element that contains a comma reads back as two, and an
    // empty list is stored as "", which reads back as no elements.
    for (int i = 0; i < value.getCount(); ++i) {
        if (i) text += ", ";
        text += value.get(i).getText();
    }
    return setValue(section, key, text.c_str());
}

} // namespace Vesk
