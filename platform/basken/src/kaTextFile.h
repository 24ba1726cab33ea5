// The core's text formats (settings registry, driver database): whole-file reads and ini parsing.
#pragma once

#include <functional>
#include <string>

namespace Vesk {

// Reads the file at path into text; false when it cannot be opened.
bool kaReadTextFile(const char* path, std::string& text);

// The text without leading and trailing white space.
std::string kaTrimText(const std::string& text);

// Walks ini text line by line: "[name]" lines give onSection the trimmed name, "key = value" lines give
// onValue the trimmed key and value (a value in double quotes loses them). Blank lines, lines starting
// with ';' or '#', lines without '=' and empty keys are passed over.
void kaParseIniText(const char* text, const std::function<void(const std::string& name)>& onSection,
                    const std::function<void(const std::string& key, const std::string& value)>& onValue);

} // namespace Vesk
