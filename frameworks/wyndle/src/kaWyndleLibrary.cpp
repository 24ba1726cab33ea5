/*
 * Registers the wyndle classes, gives nodes their child access and computes bounding boxes.
 * getBoundingBox makes a box in the maker's pool. addNode then walks a node's attribute set and
 * its children recursively, and addGeometry extends the box by each position. _useWholeAnimation
 * is not read anywhere in this computation.
 */
#include <wyndle/kaWyndleReflection.h>

#include <wyndle/kaAttrSet.h>
#include <wyndle/kaBoundingBoxesMaker.h>
#include <wyndle/kaNode.h>

#include <basken/kaLibrary.h>
#include <basken/kaMetaField.h>
#include <corvale/kaMathLists.h>
#include <kaGfx/kaVertexArray2.h>
#include <mirrel/kaGeometryAttr2.h>

namespace Vesk {

namespace {
bool gWyndleInitialized = false;
}

void _wyndle_Init()
{
    gWyndleInitialized = true;
}

void wyndle_arkRegister()
{
    kaAttrSet::arkRegister();
    kaNode::arkRegister();
    kaBoundingBoxesMaker::arkRegister();
}

KA_REFLECT_CLASS(kaWyndleReflection, kaAttrSet, KA_CONCRETE)
{
    KA_FIELD(attributes)->setConstruct(true);
    KA_DEPENDS_ON(kaAttrList);
}

KA_REFLECT_CLASS(kaWyndleReflection, kaNode, KA_CONCRETE)
{
    KA_FIELD(attrSet)->setConstruct(true);
    KA_FIELD(children)->setConstruct(true);
    KA_DEPENDS_ON(kaAttrSet);
    KA_DEPENDS_ON(kaObjectList);
}

kaNode* kaNode::getChild(int index) const
{
    // The cast is unchecked: it relies on every child being a kaNode, as appendChild ensures.
    return _children ? static_cast<kaNode*>(_children->get(index)) : nullptr;
}

void kaNode::appendChild(kaNode* child)
{
    // A null child, or a node made without a child list, is silently ignored.
    if (_children && child) _children->append(child);
}

KA_REFLECT_CLASS(kaWyndleReflection, kaBoundingBoxesMaker, KA_CONCRETE)
{
    KA_FIELD(useWholeAnimation)->setDefault(false);
    KA_DEPENDS_ON(kaAABox);
}

namespace {

void addGeometry(kaAABox& box, const kaGeometryAttr2* geometry)
{
    kaSmartPointer<Gfx::kaVertexArray2> array = geometry->getVertexArray();
    // Only the first position block is read; other position blocks of the array are ignored.
    const Gfx::kaVertexData* positions =
        array ? array->findVertexData(Gfx::kaVertexData::KA_VERTEX_COMPONENT_POSITION, 0) : nullptr;
    const kaDataList* list = positions ? positions->getData() : nullptr;
    if (!list) return;
    // A data list of any other type adds nothing. For four-float positions the fourth component is
    // dropped without dividing by it.
    if (const kaVec3fList* v3 = kaVec3fList::dynamicCast(list)) {
        for (int i = 0; i < v3->getCount(); ++i) box.extend(v3->getArray()[i]);
    } else if (const kaVec4fList* v4 = kaVec4fList::dynamicCast(list)) {
        for (int i = 0; i < v4->getCount(); ++i) {
            const kaVec4f& p = v4->getArray()[i];
            box.extend(kaVec3f(p.x, p.y, p.z));
        }
    }
}

void addNode(kaAABox& box, const kaNode* node, int depth)
{
    // The depth cap ends recursion on cyclic or very deep graphs. Example: the root is depth 0, so
    // nodes at depth 1025 and below are ignored. A cycle only extends the box by the same points
    // again.
    if (!node || depth > 1024) return;
    if (const kaAttrSet* set = node->getAttrSet()) {
        for (int i = 0; i < set->getCount(); ++i) {
            // Attributes that are not geometry are skipped.
            if (const kaGeometryAttr2* geometry = kaGeometryAttr2::dynamicCast(set->get(i))) addGeometry(box, geometry);
        }
    }
    for (int i = 0; i < node->getChildCount(); ++i) addNode(box, node->getChild(i), depth + 1);
}

} // namespace

kaSmartPointer<kaVolume> kaBoundingBoxesMaker::getBoundingBox(kaNode* node)
{
    kaSmartPointer<kaAABox> box;
    box.adopt(kaAABox::instantiateFromPoolTracked(getMemoryPool(), 0x10000, nullptr, nullptr, __FILE__, __LINE__));
    // If the box cannot be made, the empty pointer is returned as it is and no node is visited.
    if (box) addNode(*box, node, 0);
    // The returned pointer keeps the box's reference under its base type kaVolume.
    return kaSmartPointer<kaVolume>(box);
}

} // namespace Vesk

// The library object for the core's library loader, which finds it by name in the DLL.
KA_LIBRARY_ENTRY(WYNDLE_API, &Vesk::wyndle_arkRegister)
