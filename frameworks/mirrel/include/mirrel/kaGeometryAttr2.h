#ifndef MIRREL_KAGEOMETRYATTR2_H
#define MIRREL_KAGEOMETRYATTR2_H

// kaGeometryAttr2: a piece of geometry, a second-generation vertex array (reflected field
// _vertexArray, one reference held) drawn as one kind of primitive (_primitive, default triangles).
// Applying it draws every whole primitive of the array's vertices (the vertex count of position
// stream 0) through stream 0 of the visual context, with the context's current states and matrices;
// an attribute without array or vertices draws nothing. setToDefault does nothing.

#include <basken/kaSmartPointer.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaVertexArray2.h>
#include <mirrel/kaAttr.h>

namespace Vesk {

class MIRREL_API kaGeometryAttr2 : public kaAttr {
    KA_DECLARE_CLASS(kaGeometryAttr2, kaAttr)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArray)
    KA_DECLARE_FIELD(kaEnumMetaField, primitive)

public:
    kaGeometryAttr2();

    kaSmartPointer<Gfx::kaVertexArray2> getVertexArray() const { return _vertexArray; }
    void setVertexArray(Gfx::kaVertexArray2* array) { _vertexArray = array; }
    Gfx::KA_GFX_DRAW getPrimitive() const { return _primitive; }
    void setPrimitive(Gfx::KA_GFX_DRAW primitive) { _primitive = primitive; }
    // Whole primitives of the array's vertices.
    int getPrimitiveCount() const;

    void apply(Gfx::kaVisualContext* context) override;

protected:
    kaSmartPointer<Gfx::kaVertexArray2> _vertexArray;
    Gfx::KA_GFX_DRAW _primitive;
};

} // namespace Vesk

#endif
