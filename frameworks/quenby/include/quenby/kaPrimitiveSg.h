#ifndef QUENBY_KAPRIMITIVESG_H
#define QUENBY_KAPRIMITIVESG_H

// Builders of primitive geometry as scene-graph geometry attributes. Each answers a new
// kaGeometryAttr2 (one reference, held by the answer) over a new second-generation vertex array, or
// null when it cannot build one. The first argument is the unit id the attribute gets; the vertex
// format says which components the vertices carry: positions (kaVec3fList) and vertex colours
// (kaVec4ucList, one colour for every vertex) are built, other components are not.
//
// Planes lie in a kaPlane (points p with normal . p + distance = 0), centred on the plane's point
// nearest the origin (-distance x the unit normal). Their two directions u and v: u is the world axis
// least aligned with the normal (X before Y before Z on a tie) made perpendicular to it, v = normal x u;
// so the plane of normal Z spans X and Y, of normal X spans Y and Z, of normal Y spans X and -Z.
// Extents are full side lengths along u and v; divisions below 1 count as 1.
//
//   createPlane      the filled plane: divisions1 x divisions2 cells of two triangles each
//                    (triangle list, 6 vertices a cell)
//   createPlaneGrid  the grid lines of the cells: divisions1 + 1 lines along v and divisions2 + 1 along
//                    u, edges included (line list)
//   createAxis       three lines from the origin along X, Y and Z of the given length, in the three
//                    colours (line list); both ways: from -length to +length

#include <basken/kaSmartPointer.h>
#include <corvale/kaVec4f.h>
#include <kaGfx/kaVertexFormat.h>
#include <mirrel/kaGeometryAttr2.h>
#include <quenby/quenbyApi.h>

namespace Vesk {

class kaPlane;

namespace Primitive {
namespace Sg {

QUENBY_API kaSmartPointer<kaGeometryAttr2> createPlane(unsigned int unitID, Gfx::kaVertexFormat format,
                                                       const kaPlane* plane, float extent1, float extent2,
                                                       unsigned int divisions1, unsigned int divisions2, kaVec4f color);
QUENBY_API kaSmartPointer<kaGeometryAttr2> createPlaneGrid(unsigned int unitID, Gfx::kaVertexFormat format,
                                                           const kaPlane* plane, float extent1, float extent2,
                                                           unsigned int divisions1, unsigned int divisions2,
                                                           kaVec4f color);
QUENBY_API kaSmartPointer<kaGeometryAttr2> createAxis(unsigned int unitID, Gfx::kaVertexFormat format, float length,
                                                      bool bothWays, kaVec4f xColor, kaVec4f yColor, kaVec4f zColor);

} // namespace Sg
} // namespace Primitive
} // namespace Vesk

#endif
