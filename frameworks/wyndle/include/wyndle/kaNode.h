#ifndef WYNDLE_KANODE_H
#define WYNDLE_KANODE_H

// kaNode: a node of the scene graph: its attribute set (reflected field _attrSet, created with the
// node) and its child nodes (_children, an object list created with the node, one reference each).
// Nodes carry no transform of their own here: every node's geometry lies in the scene's space.

#include <basken/kaDataList.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <wyndle/kaAttrSet.h>
#include <wyndle/wyndleApi.h>

namespace Vesk {

class WYNDLE_API kaNode : public kaNamedObject {
    KA_DECLARE_CLASS(kaNode, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, attrSet)
    KA_DECLARE_FIELD(kaObjectRefMetaField, children)

public:
    kaNode() {}

    kaAttrSet* getAttrSet() const { return _attrSet; }
    int getChildCount() const { return _children ? _children->getCount() : 0; }
    kaNode* getChild(int index) const;
    void appendChild(kaNode* child);

protected:
    kaSmartPointer<kaAttrSet> _attrSet;
    kaSmartPointer<kaObjectList> _children;
};

} // namespace Vesk

#endif
