#ifndef HOLLIN_KAOBJECTREGISTRYMAP_H
#define HOLLIN_KAOBJECTREGISTRYMAP_H

// kaObjectRegistryMap: fills the reflected fields of an engine object from one section of the
// settings registry.
//
// Each key of the section names a reflected field of the object's class, without the field's
// leading underscore ("color" for the field "_color"); with a key prefix, the key is the prefix,
// a dot and that name ("grid.color"). Fields whose key is absent keep their values. Keys that name no
// field are ignored. Values are texts, read by the field's kind:
//   bool                  1, true, yes, on / 0, false, no, off (any case), or an integer (non-zero: true)
//   integers              an optional sign and decimal digits, or 0x and hexadecimal digits, within
//                         the range of the field
//   float, double         a decimal number with an optional exponent
//   enumeration           an entry's name or its integer value
//   string                the text as it stands
//   kaVec3f, kaVec4f      three or four numbers separated by commas
//   object reference      the name of another section, loaded in turn into the object the field
//                         holds (a new object of the field's class when it holds none); a section
//                         loaded before under the same map is not loaded again: the field shares
//                         that object (the map's loaded symbols, section name to object)
// Blanks around values and list elements are ignored.
//
// load(object, registry, section, type, keyPrefix) answers true when the section exists and every
// key that names a field holds a value of the field's kind (a referenced section likewise); the
// object then holds the values. A failed load leaves the fields read before the failure changed.
// When `object` holds no object, one of `type` is made first (in the map's memory pool) and kept in
// `object`. Fields of other kinds (raw pointers, memory blocks, structures, arrays) cannot be set
// from a section: a key naming one fails the load.

#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <hollin/hollinApi.h>

namespace Vesk {

class kaRegistry;
class kaObjectList;
class kaStringRefList;

class HOLLIN_API kaObjectRegistryMap : public kaObject {
    KA_DECLARE_CLASS(kaObjectRegistryMap, kaObject)

public:
    kaObjectRegistryMap();
    ~kaObjectRegistryMap() override;

    bool load(kaSmartPointer<kaObject>& object, kaRegistry* registry, const char* section, kaMetaObject* type,
              const char* keyPrefix);
    // Forgets the sections loaded so far (and releases the map's references to their objects).
    void removeAllLoadedSymbols();
    int getLoadedSymbolCount() const;
    // The object loaded from a section under this map; null when none was.
    kaObject* findLoadedSymbol(const char* section) const;

private:
    bool loadInto(kaObject* object, kaRegistry* registry, int section, const char* sectionName, const char* keyPrefix);
    bool loadField(kaObject* object, kaMetaField* field, const char* text, kaRegistry* registry);
    void addSymbol(const char* section, kaObject* object);

    kaObjectList* _symbolObjects;
    kaStringRefList* _symbolNames;
};

} // namespace Vesk

#endif
