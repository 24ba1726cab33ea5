#ifndef WYNDLE_KAATTRSET_H
#define WYNDLE_KAATTRSET_H

// kaAttrSet: the attributes of one scene-graph node, in order (reflected field _attributes, a
// kaAttrList created with the set). The optimizer's passes walk a set and work on the geometry
// attributes in it.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <mirrel/kaAttr.h>
#include <wyndle/wyndleApi.h>

namespace Vesk {

class WYNDLE_API kaAttrSet : public kaNamedObject {
    KA_DECLARE_CLASS(kaAttrSet, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, attributes)

public:
    kaAttrSet() {}

    kaAttrList* getAttributes() const { return _attributes; }
    int getCount() const { return _attributes ? _attributes->getCount() : 0; }
    kaAttr* get(int index) const { return _attributes ? _attributes->get(index) : nullptr; }
    // The index of the new attribute, -1 when the set cannot grow.
    int append(kaAttr* attribute) { return _attributes ? _attributes->append(attribute) : -1; }

protected:
    kaSmartPointer<kaAttrList> _attributes;
};

} // namespace Vesk

#endif
