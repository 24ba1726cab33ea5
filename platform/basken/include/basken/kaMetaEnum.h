#ifndef BASKEN_KAMETAENUM_H
#define BASKEN_KAMETAENUM_H

// kaMetaEnum: the run-time description of an enumeration (its name and the name
// of each value). Built once by an enumeration's getter:
//
//   kaMetaEnum* getKA_GFX_CAPABILITYMetaEnum()
//   {
//       static kaMetaEnum* metaEnum = nullptr;
//       if (!metaEnum) metaEnum = kaMetaEnum::createMetaEnum("KA_GFX_CAPABILITY", names, values, count);
//       return metaEnum;
//   }
//
// The name and value tables are kept, not copied: pass static data.

#include <basken/BaskenApi.h>

namespace Vesk {

class BASKEN_API kaMetaEnum {
public:
    // A new enumeration description, or the registered one of that name (the first made wins).
    static kaMetaEnum* createMetaEnum(const char* name, const char* const* names, const int* values, int count);
    // The enumeration registered under that name, or null.
    static kaMetaEnum* findMetaEnum(const char* name);

    const char* getName() const { return _name; }
    int getCount() const { return _count; }
    // Name of the first entry with that value; null when no entry has it.
    const char* getEnumName(int value) const;
    // Value of the entry of that name; false (value untouched) when there is none.
    bool getEnumValue(const char* name, int& value) const;
    const char* getIndexedName(int index) const;
    int getIndexedValue(int index) const;

private:
    kaMetaEnum(const char* name, const char* const* names, const int* values, int count);
    ~kaMetaEnum() = default;

    const char* _name;
    const char* const* _names;
    const int* _values;
    int _count;
    kaMetaEnum* _next;
};

} // namespace Vesk

#endif
