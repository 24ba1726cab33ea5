#ifndef WYNDLE_KABOUNDINGBOXESMAKER_H
#define WYNDLE_KABOUNDINGBOXESMAKER_H

// kaBoundingBoxesMaker: works out the bounding volume of a scene-graph node.
//
// getBoundingBox(node) answers a new kaAABox (in the maker's memory pool) around the positions of
// every geometry attribute (kaGeometryAttr2) of the node's attribute set and of its children's, at
// any depth: the position block of index 0 of each vertex array (three- or four-float vectors; the
// first three floats count). A node without geometry, or no node, gives an empty box.
// setUseWholeAnimation asks for the box over every frame of an animation rather than the current
// one; the scene graph here is not animated, so both give the same box.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaVolume.h>
#include <wyndle/wyndleApi.h>

namespace Vesk {

class kaNode;

class WYNDLE_API kaBoundingBoxesMaker : public kaObject {
    KA_DECLARE_CLASS(kaBoundingBoxesMaker, Vesk::kaObject)
    KA_DECLARE_FIELD(kaBoolMetaField, useWholeAnimation)

public:
    kaBoundingBoxesMaker() : _useWholeAnimation(false) {}

    void setUseWholeAnimation(bool whole = true) { _useWholeAnimation = whole; }
    bool getUseWholeAnimation() const { return _useWholeAnimation; }

    kaSmartPointer<kaVolume> getBoundingBox(kaNode* node);

protected:
    bool _useWholeAnimation;
};

} // namespace Vesk

#endif
