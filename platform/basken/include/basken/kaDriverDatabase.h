#ifndef BASKEN_KADRIVERDATABASE_H
#define BASKEN_KADRIVERDATABASE_H

// kaDriverDatabase: what is known of the graphics driver, and settings to override for
// particular cards (kaArkCore::getDriverDatabase()).
//
// Properties are texts by number (KA_DRIVER_PROPERTY): the contexts fill them when asked
// (detectAllProperties calls detectDriverDatabaseProperties of each listed context). A
// property may also hold named sub-properties (the capabilities property holds one per
// capability).
//
// A database file lists entries, each a set of conditions on the properties and the
// settings it overrides when they hold. It is an ini text:
//   [any entry name]
//   match.api = dx9              conditions: match.api, match.apiVersion, match.vendor,
//   match.vendor = 000010DE      match.renderer, match.driverVersion; each compares the
//   match.renderer = 00000391-*  property without regard to case; a '*' at the end matches
//   forceSquareTextures = 1      any rest; a missing condition always holds
//   ... any other key is a setting: applySettings writes it into the registry section
// Entries apply in file order, so a later entry wins. load() keeps the entries of one file
// (a new load replaces them). The built-in entries (applyInternalSettings) are given with
// addInternalEntry; the database starts without any.

#include <basken/kaObject.h>
#include <basken/kaStringObj.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class kaRegistry;
class kaContextList;

enum KA_DRIVER_PROPERTY {
    KA_DRIVER_PROPERTY_API = 1,
    KA_DRIVER_PROPERTY_API_VERSION = 2,
    KA_DRIVER_PROPERTY_VENDOR = 3,
    KA_DRIVER_PROPERTY_RENDERER = 4,
    KA_DRIVER_PROPERTY_DRIVER_VERSION = 5,
    KA_DRIVER_PROPERTY_CAPABILITIES = 8,
    KA_DRIVER_PROPERTY_COUNT = 9
};

class BASKEN_API kaDriverDatabase {
public:
    kaDriverDatabase();
    ~kaDriverDatabase();
    kaDriverDatabase(const kaDriverDatabase&) = delete;
    kaDriverDatabase& operator=(const kaDriverDatabase&) = delete;

    // Properties 1..KA_DRIVER_PROPERTY_COUNT-1; other numbers are ignored (get: empty).
    void setProperty(int property, const char* text);
    kaStringRef getProperty(int property) const;
    void setSubProperty(int property, const char* name, const char* text);
    kaStringRef getSubProperty(int property, const char* name) const;
    int getSubPropertyCount(int property) const;
    // Forgets every property and sub-property.
    void clearProperties();

    // Asks every context of the list to store its properties (kaContext::detectDriverDatabaseProperties).
    void detectAllProperties(kaContextList* contexts);

    // Reads a database file (the prefix, when not empty, is put before the file name); false when
    // it cannot be read (the entries of an earlier file stay).
    bool load(const char* fileName, const char* prefix = nullptr);
    bool loadFromText(const char* text);
    int getEntryCount() const;

    // Writes the settings of the matching entries of the loaded file into the registry section.
    // Answers the number of settings written. The flag is passed on to the registry unchanged.
    int applySettings(kaRegistry* registry, int section, bool flag);
    // The same for the built-in entries.
    int applyInternalSettings(kaRegistry* registry, int section, bool flag);
    // Adds a built-in entry from its ini text (one entry, without the [name] line).
    void addInternalEntry(const char* text);
    void removeInternalEntries();

    struct Data;

private:
    Data* _data;
};

// kaDriverVersion: a 64-bit driver version (four 16-bit parts, the most significant first,
// as Windows reports it) and its text "a.b.c.d".
class BASKEN_API kaDriverVersion : public kaObject {
    KA_DECLARE_CLASS(kaDriverVersion, kaObject)

public:
    kaDriverVersion() : _version(0) {}
    void setVersion(unsigned long long version) { _version = version; }
    unsigned long long getVersion() const { return _version; }
    // Writes the text into the buffer (cut to size - 1 characters); answers the buffer.
    char* format(char* buffer, int size) const;
    // Gives the text to a string object.
    void format(kaStringObj* text) const;

private:
    unsigned long long _version;
};

} // namespace Vesk

#endif
