/*
 * Builds plane, grid and axis geometry as kaGeometryAttr2 objects. Each builder collects Vertex
 * values and hands them, with a primitive, to build. build creates the attribute and a vertex
 * array and fills one data list per component the format asks for. PlaneLattice turns a kaPlane
 * and the extents into the lattice points that both plane builders sample, and any failure along
 * the way answers a null attribute.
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

// Reflection tag passed to every instantiation here.
const unsigned int kTag = 0x10000;

struct Vertex {
    kaVec3f position;
    kaVec4f color;
};

// Converts through the packed colour, using the default colour-space format both ways, into four
// bytes.
kaVec4uc toBytes(const kaVec4f& color)
{
    kaVec4uc bytes;
    bytes.unpackColor(color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT), KA_MATH_COLORSPACE_FORMAT_DEFAULT);
    return bytes;
}

// Wraps list in a vertex data block of the given type, index 0 and size 1, and appends it. Answers
// false when the block was not created, list or the object list is null, or append answers a
// negative index.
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

// Lists are filled in vertex order, positions before colours; a format with neither still yields
// an attribute, over an array with no data.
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
    // unitID is narrowed to the attribute's short id.
    geometry->setUnitID(static_cast<short>(unitID));
    geometry->setVertexArray(array);
    geometry->setPrimitive(primitive);
    return geometry;
}

// The lattice of a plane's cells: the point of lattice coordinates (i, j), i in 0..d1 along u and j
// in 0..d2 along v, the plane's centre at (d1 / 2, d2 / 2). Not valid for a plane without a usable normal.
class PlaneLattice {
public:
    // Divisions of 0 become 1. The lattice stays invalid without a plane, or when the length that
    // normalize answers is not positive or not finite.
    PlaneLattice(const kaPlane* plane, float extent1, float extent2, unsigned int divisions1, unsigned int divisions2)
        : _valid(false), _extent1(extent1), _extent2(extent2), _d1(divisions1 < 1 ? 1 : divisions1),
          _d2(divisions2 < 1 ? 1 : divisions2)
    {
        if (!plane) return;
        kaVec3f n = plane->getNormal();
        const float length = n.normalize();
        if (!(length > 0.0f) || !std::isfinite(length)) return;
        const kaVec3f axes[3] = {kaVec3f::XVector, kaVec3f::YVector, kaVec3f::ZVector};
        int least = 0;
        // Strict less-than keeps the earlier axis on a tie: for normal (0, 0, 2), n = (0, 0, 1), X
        // and Y tie at 0, so u = X and v = Z x X = Y.
        for (int i = 1; i < 3; ++i)
            if (std::fabs(n[i]) < std::fabs(n[least])) least = i;
        _u = axes[least] - n * n[least];
        _u.normalize();
        _v.cross(n, _u);
        // The distance belongs to the unnormalised normal, so it is divided by length: normal (0,
        // 0, 2) with distance -4 is z = 2, and the centre is (0, 0, 1) x 4 / 2 = (0, 0, 2).
        _center = n * (-plane->getDistance() / length);
        _valid = true;
    }

    bool isValid() const { return _valid; }
    unsigned int divisions1() const { return _d1; }
    unsigned int divisions2() const { return _d2; }
    kaVec3f at(unsigned int i, unsigned int j) const
    {
        // Offsets run from -extent / 2 at index 0 to +extent / 2 at the last division: extent1 4
        // with d1 2 gives -2, 0 and 2 along u.
        return _center + _u * (_extent1 * (static_cast<float>(i) / _d1 - 0.5f)) +
            _v * (_extent2 * (static_cast<float>(j) / _d2 - 0.5f));
    }

private:
    bool _valid;
    float _extent1, _extent2;
    unsigned int _d1, _d2;
    kaVec3f _center, _u, _v;
};

} // namespace

kaSmartPointer<kaGeometryAttr2> createPlane(unsigned int unitID, Gfx::kaVertexFormat format, const kaPlane* plane,
                                            float extent1, float extent2, unsigned int divisions1,
                                            unsigned int divisions2, kaVec4f color)
{
    const PlaneLattice lattice(plane, extent1, extent2, divisions1, divisions2);
    if (!lattice.isValid()) return kaSmartPointer<kaGeometryAttr2>();
    std::vector<Vertex> vertices;
    // Row by row, each cell gives triangles a b c and a c d; d1 2 and d2 3 give 36 vertices, 12
    // triangles.
    for (unsigned int j = 0; j < lattice.divisions2(); ++j) {
        for (unsigned int i = 0; i < lattice.divisions1(); ++i) {
            const Vertex a{lattice.at(i, j), color}, b{lattice.at(i + 1, j), color}, c{lattice.at(i + 1, j + 1), color},
                d{lattice.at(i, j + 1), color};
            vertices.insert(vertices.end(), {a, b, c, a, c, d});
        }
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_TRIANGLES, vertices);
}

kaSmartPointer<kaGeometryAttr2> createPlaneGrid(unsigned int unitID, Gfx::kaVertexFormat format, const kaPlane* plane,
                                                float extent1, float extent2, unsigned int divisions1,
                                                unsigned int divisions2, kaVec4f color)
{
    const PlaneLattice lattice(plane, extent1, extent2, divisions1, divisions2);
    if (!lattice.isValid()) return kaSmartPointer<kaGeometryAttr2>();
    const unsigned int d1 = lattice.divisions1(), d2 = lattice.divisions2();
    std::vector<Vertex> vertices;
    // Each i gives a line along v, then each j a line along u; d1 2 and d2 3 give 14 vertices, 7
    // lines.
    for (unsigned int i = 0; i <= d1; ++i) {
        vertices.push_back(Vertex{lattice.at(i, 0), color});
        vertices.push_back(Vertex{lattice.at(i, d2), color});
    }
    for (unsigned int j = 0; j <= d2; ++j) {
        vertices.push_back(Vertex{lattice.at(0, j), color});
        vertices.push_back(Vertex{lattice.at(d1, j), color});
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_LINES, vertices);
}

kaSmartPointer<kaGeometryAttr2> createAxis(unsigned int unitID, Gfx::kaVertexFormat format, float length, bool bothWays,
                                           kaVec4f xColor, kaVec4f yColor, kaVec4f zColor)
{
    const kaVec3f axes[3] = {kaVec3f::XVector, kaVec3f::YVector, kaVec3f::ZVector};
    const kaVec4f colors[3] = {xColor, yColor, zColor};
    std::vector<Vertex> vertices;
    // Each axis gives one segment in its colour, from -length, or kaVec3f() when not bothWays, to
    // length: 6 vertices, 3 lines.
    for (int i = 0; i < 3; ++i) {
        vertices.push_back(Vertex{bothWays ? axes[i] * -length : kaVec3f(), colors[i]});
        vertices.push_back(Vertex{axes[i] * length, colors[i]});
    }
    return build(unitID, format, Gfx::KA_GFX_DRAW_LINES, vertices);
}

} // namespace Sg
} // namespace Primitive
} // namespace Vesk
