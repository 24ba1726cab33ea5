#ifndef BASKEN_KANAMEDOBJECT_H
#define BASKEN_KANAMEDOBJECT_H

// kaNamedObject: an engine object with a name (a copy of the text it is given).
// The name is a reflected string field, "_name", written to object files.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class BASKEN_API kaNamedObject : public kaObject {
    KA_DECLARE_CLASS(kaNamedObject, kaObject)
    KA_DECLARE_FIELD(kaStringMetaField, name)

public:
    kaNamedObject();

    void setName(const char* name) { _name = name; }
    void setName(const kaStringRef& name) { _name = name; }
    // The name; "" when the object has none.
    const char* getName() const { return _name.getText(); }
    const kaStringRef& getNameRef() const { return _name; }

protected:
    kaStringRef _name;
};

} // namespace Vesk

#endif
