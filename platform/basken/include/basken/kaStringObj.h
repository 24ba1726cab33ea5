#ifndef BASKEN_KASTRINGOBJ_H
#define BASKEN_KASTRINGOBJ_H

// kaStringObj: an engine object that holds one text (reflected text field _value, a kaStringRef),
// for lists of texts and for values that must be objects (shader defines).

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaStringRef.h>

namespace Vesk {

class BASKEN_API kaStringObj : public kaObject {
    KA_DECLARE_CLASS(kaStringObj, kaObject)
    KA_DECLARE_FIELD(kaStringMetaField, value)

public:
    kaStringObj() {}

    const char* getText() const { return _value.getText(); }
    const kaStringRef& getValue() const { return _value; }
    void setText(const char* text) { _value = text; }
    void setValue(const kaStringRef& value) { _value = value; }

protected:
    kaStringRef _value;
};

} // namespace Vesk

#endif
