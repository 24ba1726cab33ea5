#ifndef BASKEN_KAREGISTRY_H
#define BASKEN_KAREGISTRY_H

// kaRegistry: the engine's settings registry, reached through kaArkCore::getRegistry().
//
// Settings are text values under a key in a section. Sections are found by name and
// addressed by index; the first five exist from the start with fixed indices (see
// KA_REGISTRY_SECTION), so "GFX" is always section 4; other sections get the next index
// when they are created. Section names and keys compare without regard to case.
//
// Values are kept as text and converted when they are read:
//   bool         "1", "true", "yes", "on" / "0", "false", "no", "off" (any case), or an integer (non-zero: true)
//   int          an optional sign and decimal digits (leading zeros change nothing: "010" is
//                ten), or 0x and hexadecimal digits, within the range of the type asked for
//                (int or unsigned int: "-1" is no unsigned int, "4294967295" no int)
//   float        an optional sign, decimal digits with an optional fraction and an optional
//                exponent, within the range of a float (no hexadecimal, infinity or not-a-number)
//   string       the text itself
//   string list  elements separated by commas, each without surrounding blanks; an empty value is an empty list
// Each typed getValue answers true when the key exists and then gives its value; when
// the key is missing (or the section index is not valid) it answers false and gives
// the default. A stored text that does not convert to the asked type is reported as a
// warning and the default is given (the answer stays true: the key exists).
// The trailing flag of the getValue forms is accepted for the callers' sake and changes nothing.
//
// Settings files (load, loadFromText) are ini texts:
//   ; or # start a comment line
//   [Section]          starts (or returns to) a section
//   key = value        a setting; a value in double quotes keeps its blanks, quotes removed
// Settings before the first section header go to section 0.
//
// All operations may be called from any thread.

#include <basken/BaskenApi.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class kaStringRefList;

enum KA_REGISTRY_SECTION {
    KA_REGISTRY_SECTION_CORE = 0,
    KA_REGISTRY_SECTION_MEMORY = 1,
    KA_REGISTRY_SECTION_FILE = 2,
    KA_REGISTRY_SECTION_REPORT = 3,
    KA_REGISTRY_SECTION_GFX = 4,
    KA_REGISTRY_SECTION_BUILTIN_COUNT = 5
};

class BASKEN_API kaRegistry {
public:
    kaRegistry();
    ~kaRegistry();
    kaRegistry(const kaRegistry&) = delete;
    kaRegistry& operator=(const kaRegistry&) = delete;

    // Index of the named section; -1 when it does not exist and create is false.
    int findSection(const char* name, bool create = false);
    int getSectionCount() const;
    // Keys compared by the lookups of every registry of the process so far: a lookup compares the key
    // with the few of its section that share its hash, however many the section holds.
    static unsigned long long getKeyComparisonCount();
    // Name of a section; empty for an index that is not valid.
    kaStringRef getSectionName(int section) const;

    bool hasKey(int section, const char* key) const;
    // The stored text of a key (no conversion); false and an empty text when missing.
    bool getText(int section, const char* key, kaStringRef& out) const;

    bool getValue(int section, const char* key, bool& out, bool defaultValue, bool flag = false) const;
    bool getValue(int section, const char* key, int& out, int defaultValue, bool flag = false) const;
    bool getValue(int section, const char* key, unsigned int& out, unsigned int defaultValue, bool flag = false) const;
    bool getValue(int section, const char* key, float& out, float defaultValue, bool flag = false) const;
    bool getValue(int section, const char* key, kaStringRef& out, const kaStringRef& defaultValue,
                  bool flag = false) const;
    // String list: the list is emptied, then filled with the elements when the key exists.
    bool getValue(int section, const char* key, kaStringRefList& out, bool flag = false) const;

    // Setters store the value's text, creating the key. An index that is not valid changes nothing
    // and answers false.
    bool setValue(int section, const char* key, bool value);
    bool setValue(int section, const char* key, int value);
    bool setValue(int section, const char* key, unsigned int value);
    bool setValue(int section, const char* key, float value);
    bool setValue(int section, const char* key, const char* value);
    bool setValue(int section, const char* key, const kaStringRef& value)
    {
        return setValue(section, key, value.getText());
    }
    bool setValue(int section, const char* key, const kaStringRefList& value);

    // Removes a key; false when it was not there.
    bool removeValue(int section, const char* key);
    // Removes every key of every section and every section beyond the built-in ones.
    void clear();

    // Reads an ini text or file into the registry (existing keys are overwritten). A file
    // that cannot be read answers false and changes nothing.
    bool load(const char* fileName);
    bool loadFromText(const char* text);

private:
    template <class T, class Parse>
    bool getParsedValue(int section, const char* key, T& out, const T& defaultValue, const char* what,
                        Parse parse) const;

    struct Data;
    Data* _data;
};

} // namespace Vesk

#endif
