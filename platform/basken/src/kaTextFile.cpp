/*
 * Reads whole text files and walks ini text: kaParseIniText splits the text into lines, trims each
 * with kaTrimText and sends sections and key-value pairs to the two callbacks in file order.
 */
#include "kaTextFile.h"

#include <cctype>
#include <cstdio>

namespace Vesk {

bool kaReadTextFile(const char* path, std::string& text)
{
    // Binary mode keeps carriage returns; the ini parser's trimming removes them from line ends.
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    // Cleared only after the open succeeds, so a failed call leaves text as it was.
    text.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return true;
}

std::string kaTrimText(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

void kaParseIniText(const char* text, const std::function<void(const std::string& name)>& onSection,
                    const std::function<void(const std::string& key, const std::string& value)>& onValue)
{
    const char* p = text;
    while (p && *p) {
        const char* end = p;
        while (*end && *end != '\n') ++end;
        const std::string line = kaTrimText(std::string(p, end));
        p = *end ? end + 1 : end;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the rest of the line is the name: "[a" gives "a".
            onSection(kaTrimText(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = kaTrimText(line.substr(0, equals));
        std::string value = kaTrimText(line.substr(equals + 1));
        // A lone quote, of size one, is kept as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!key.empty()) onValue(key, value);
    }
}

} // namespace Vesk
