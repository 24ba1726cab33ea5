#ifndef BASKEN_KAMETAENUM_H
#define BASKEN_KAMETAENUM_H

// kaMetaEnum: the run-time description of an enumeration (its name and the name
// of each value). The name and value tables are kept, not copied: pass static data.
//
// An enumeration, its description and the description's getter come from one list
// of X(name, value) entries:
//
//   // header
//   #define KA_GFX_CULL_MODE_VALUES(X) X(KA_GFX_CULL_NONE, 0) X(KA_GFX_CULL_CW, 1) X(KA_GFX_CULL_CCW, 2)
//   (a long list goes on over several lines, each ended by a backslash)
//   KA_DECLARE_ENUM(KA_GFX_CULL_MODE, KA_GFX_CULL_MODE_VALUES)  // enum KA_GFX_CULL_MODE { ... };
//   KA_DECLARE_META_ENUM(DRAVIK_API, KA_GFX_CULL_MODE)           // kaMetaEnum* getKA_GFX_CULL_MODEMetaEnum();
//   // one source file, in the enumeration's namespace
//   KA_DEFINE_META_ENUM(KA_GFX_CULL_MODE, KA_GFX_CULL_MODE_VALUES)
//
// The getter builds the description once (thread-safe) under the enumeration's name
// ("KA_GFX_CULL_MODE") with each entry's name as written. An enumeration declared by
// hand can still take KA_DEFINE_META_ENUM: the list's values are then not used, the
// enumerators are.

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

// clang-format off
#define KA_ENUM_ENTRY_(name, value) name = (value),
#define KA_META_ENUM_NAME_(name, value) #name,
#define KA_META_ENUM_VALUE_(name, value) static_cast<int>(name),

#define KA_DECLARE_ENUM(Name, LIST) enum Name { LIST(KA_ENUM_ENTRY_) }

#define KA_DECLARE_META_ENUM(Api, Name) Api ::Vesk::kaMetaEnum* get##Name##MetaEnum()

#define KA_DEFINE_META_ENUM(Name, LIST) \
    ::Vesk::kaMetaEnum* get##Name##MetaEnum() \
    { \
        static const char* const names[] = {LIST(KA_META_ENUM_NAME_)}; \
        static const int values[] = {LIST(KA_META_ENUM_VALUE_)}; \
        static ::Vesk::kaMetaEnum* const metaEnum = ::Vesk::kaMetaEnum::createMetaEnum( \
            #Name, names, values, static_cast<int>(sizeof(values) / sizeof(values[0]))); \
        return metaEnum; \
    }
// clang-format on

#endif
