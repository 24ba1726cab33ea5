#ifndef BASKEN_KAOBJECTSTRINGMAP_H
#define BASKEN_KAOBJECTSTRINGMAP_H

// kaObjectStringMap: engine objects by name. The map holds one reference per object.
// Names compare with regard to case unless setCaseSensitive(false) is called (meant to be
// chosen while the map is empty). Adding under a name that is there already replaces the
// entry.

#include <basken/kaObject.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class BASKEN_API kaObjectStringMap : public kaObject {
    KA_DECLARE_CLASS(kaObjectStringMap, kaObject)

public:
    kaObjectStringMap();
    ~kaObjectStringMap() override;

    void setCaseSensitive(bool caseSensitive) { _caseSensitive = caseSensitive; }
    bool isCaseSensitive() const { return _caseSensitive; }

    // False for a null or empty name or a null object.
    bool addObject(const char* name, kaObject* object);
    // The object under the name (no reference added); null when there is none.
    kaObject* findObject(const char* name) const;
    // True when an entry was removed.
    bool removeByName(const char* name);
    void removeAll();
    int getCount() const { return _count; }
    // Entry by position (0..count-1), in the order added; null outside.
    kaObject* getObject(int index) const;
    const char* getName(int index) const;

    void userRelease() override;

private:
    struct Entry {
        kaStringRef name;
        kaObject* object;
    };
    int indexOf(const char* name) const;

    Entry* _entries;
    int _count;
    int _capacity;
    bool _caseSensitive;
};

} // namespace Vesk

#endif
