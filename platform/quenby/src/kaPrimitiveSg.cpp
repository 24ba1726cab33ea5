/*
 * Builds geometry attributes for a subdivided plane drawn as triangles, a plane's grid lines, and
 * three coordinate axes. Each creator fills a list of position and colour vertices. build then
 * copies the positions, and colours as bytes, into vertex data blocks for just the attributes the
 * vertex format asks for, and wraps them with the primitive type. planeFrame supplies both plane
 * creators with the centre and two in-plane directions. An allocation failure or an unusable plane
 * normal gives an empty pointer.
 */
#include <quenby/kaPrimitiveSg.h>

#include <corvale/kaMathLists.h>
#include <corvale/kaPlane.h>
#include <corvale/kaVec3f.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexData.h>

#include <cmath>
#include <vector>

namespace Vesk {
namespace Primitive {
namespace Sg {

namespace {

using Gfx::kaVertexData;

// Shared by every pool-tracked allocation in this file.
const unsigned int kTag = 0x10000;

struct Vertex {
    kaVec3f position;
    kaVec4f color;
};

// Turns a float colour into four bytes by packing it in the default colour-space format and
// unpacking that same format.
kaVec4uc toBytes(const kaVec4f& color)
{
    kaVec4uc bytes;
    bytes.unpackColor(color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT), KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    return bytes;
}

// Fails on a failed allocation, a null list, an array without an object list, or a negative append
// result; the list becomes component 0, of size 1, of the given type.
bool attach(Gfx::kaVertexArray2* array, kaVertexData::KA_VERTEX_COMPONENT_TYPE type, kaDataList* list)
{
    kaSmartPointer<kaVertexData> block;
    block.adopt(kaVertexData::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
    if (!block || !list || !array->getObjectList()) return false;
    block->setComponentType(type);
    block->setComponentIndex(0);
    block->setComponentSize(1);
    block->setData(list);
    return array->getObjectList()->append(block) >= 0;
}

// Positions and colours are each written only when the format asks for them, one per vertex in
// input order; any allocation or attach failure returns an empty pointer, and unitID is narrowed
// to short.
kaSmartPointer<kaGeometryAttr2> build(unsigned int unitID, const Gfx::kaVertexFormat& format,
                                      Gfx::KA_GFX_DRAW primitive, const std::vector<Vertex>& vertices)
{
    kaSmartPointer<kaGeometryAttr2> geometry;
    geometry.adopt(kaGeometryAttr2::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
    kaSmartPointer<Gfx::kaVertexArray2> array;
    array.adopt(Gfx::kaVertexArray2::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
    if (!geometry || !array) return kaSmartPointer<kaGeometryAttr2>();
    const int n = static_cast<int>(vertices.size());
    if (format.hasPositions()) {
        kaSmartPointer<kaVec3fList> positions;
        positions.adopt(kaVec3fList::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
        if (!positions || !positions->setCount(n)) return kaSmartPointer<kaGeometryAttr2>();
        for (int i = 0; i < n; ++i) positions->getArray()[i] = vertices[static_cast<size_t>(i)].position;
        if (!attach(array, kaVertexData::KA_VERTEX_COMPONENT_POSITION, positions))
            return kaSmartPointer<kaGeometryAttr2>();
    }
    if (format.hasVertexColors()) {
        kaSmartPointer<kaVec4ucList> colors;
        colors.adopt(kaVec4ucList::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
        if (!colors || !colors->setCount(n)) return kaSmartPointer<kaGeometryAttr2>();
        for (int i = 0; i < n; ++i) colors->getArray()[i] = toBytes(vertices[static_cast<size_t>(i)].color);
        if (!attach(array, kaVertexData::KA_VERTEX_COMPONENT_COLOR, colors)) return kaSmartPointer<kaGeometryAttr2>();
    }
    geometry->setUnitID(static_cast<short>(unitID));
    geometry->setVertexArray(array);
    geometry->setPrimitive(primitive);
    return geometry;
}

// The plane's centre and its two unit directions; false for a plane without a usable normal.
bool planeFrame(const kaPlane* plane, kaVec3f& center, kaVec3f& u, kaVec3f& v)
{
    if (!plane) return false;
    kaVec3f n = plane->getNormal();
    const float length = n.normalize();
    // The !(length > 0) form also rejects a NaN length, so a zero or non-finite normal fails.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    const kaVec3f axes[3] = {kaVec3f::XVector, kaVec3f::YVector, kaVec3f::ZVector};
    // Picks the axis least aligned with the normal and removes its normal part, which keeps u far
    // from zero length; e.g. normal (0,0,2) becomes (0,0,1), ties keep X, and u is (1,0,0).
    int least = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(n[i]) < std::fabs(n[least])) least = i;
    u = axes[least] - n * n[least];
    u.normalize();
    v.cross(n, u);
    // The unit normal scaled by -distance over the raw normal's length; for normal (0,0,2) and
    // distance 4 this is (0,0,-2).
    center = n * (-plane->getDistance() / length);
    return true;
}

// Zero divisions count as one, so the divisions by d1 and d2 below never divide by zero.
unsigned int atLeastOne(unsigned int divisions)
{
    return divisions < 1 ? 1 : divisions;
}

} // namespace

kaSmartPointer<kaGeometryAttr2> createPlane(unsigned int unitID, Gfx::kaVertexFormat format, const kaPlane* plane,
                                            float extent1, float extent2, unsigned int divisions1,
                                            unsigned int divisions2, kaVec4f color)
{
    kaVec3f center, u, v;
    if (!planeFrame(plane, center, u, v)) return kaSmartPointer<kaGeometryAttr2>();
    const unsigned int d1 = atLeastOne(divisions1), d2 = atLeastOne(divisions2);
    std::vector<Vertex> vertices;
    // Each cell becomes two unindexed triangles, a-b-c and a-c-d, so six vertices per cell.
    vertices.reserve(static_cast<size_t>(d1) * d2 * 6);
    auto corner = [&](unsigned int i, unsigned int j) {
        // Maps i in [0, d1] to [-extent1/2, extent1/2] along u, and j likewise along v; e.g. d1 2
        // and extent1 4 give -2, 0 and 2.
        return Vertex{center + u * (extent1 * (static_cast<float>(i) / d1 - 0.5f)) +
                          v * (extent2 * (static_cast<float>(j) / d2 - 0.5f)),
                      color};
    };
    for (unsigned int j = 0; j < d2; ++j) {
        for (unsigned int i = 0; i < d1; ++i) {
            const Vertex a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
            vertices.insert(vertices.end(), {a, b, c, a, c, d});
        }
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_TRIANGLES, vertices);
}

kaSmartPointer<kaGeometryAttr2> createPlaneGrid(unsigned int unitID, Gfx::kaVertexFormat format, const kaPlane* plane,
                                                float extent1, float extent2, unsigned int divisions1,
                                                unsigned int divisions2, kaVec4f color)
{
    kaVec3f center, u, v;
    if (!planeFrame(plane, center, u, v)) return kaSmartPointer<kaGeometryAttr2>();
    const unsigned int d1 = atLeastOne(divisions1), d2 = atLeastOne(divisions2);
    std::vector<Vertex> vertices;
    // d1+1 lines across v, one at each u step, plus d2+1 lines across u, with two vertices each.
    vertices.reserve((static_cast<size_t>(d1) + d2 + 2) * 2);
    const kaVec3f halfU = u * (extent1 * 0.5f), halfV = v * (extent2 * 0.5f);
    for (unsigned int i = 0; i <= d1; ++i) {
        const kaVec3f along = center + u * (extent1 * (static_cast<float>(i) / d1 - 0.5f));
        vertices.push_back(Vertex{along - halfV, color});
        vertices.push_back(Vertex{along + halfV, color});
    }
    for (unsigned int j = 0; j <= d2; ++j) {
        const kaVec3f along = center + v * (extent2 * (static_cast<float>(j) / d2 - 0.5f));
        vertices.push_back(Vertex{along - halfU, color});
        vertices.push_back(Vertex{along + halfU, color});
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_LINES, vertices);
}

kaSmartPointer<kaGeometryAttr2> createAxis(unsigned int unitID, Gfx::kaVertexFormat format, float length, bool bothWays,
                                           kaVec4f xColor, kaVec4f yColor, kaVec4f zColor)
{
    const kaVec3f axes[3] = {kaVec3f::XVector, kaVec3f::YVector, kaVec3f::ZVector};
    const kaVec4f colors[3] = {xColor, yColor, zColor};
    std::vector<Vertex> vertices;
    for (int i = 0; i < 3; ++i) {
        // Each axis is one two-vertex segment in its own colour, running to +length from -length
        // when bothWays is set, or from a default kaVec3f otherwise.
        vertices.push_back(Vertex{bothWays ? axes[i] * -length : kaVec3f(), colors[i]});
        vertices.push_back(Vertex{axes[i] * length, colors[i]});
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_LINES, vertices);
}

} // namespace Sg
} // namespace Primitive
} // namespace Vesk
