// Patch tessellation of the visual context: a bicubic patch of 4 x 4 control points (the first 16
// vertices of the context's classic vertex array, row by row, columns along u) evaluated on the
// processor into a grid of (u subdivisions + 1) x (v subdivisions + 1) vertices with positions,
// normals and, when the source has them, colours and the first texture-coordinate set; two
// triangles per grid cell are drawn with one indexed draw, and the temporary arrays are dropped.
// The grid and its indices are arrays of the context's own classes (instantiateVertexArray and
// instantiateIndexArray), so that every back end draws them.
#include <kaGfx/kaVisualContext.h>

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexArray.h>

#include <basken/kaReport.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec4uc.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const int kControlPoints = 16;
// The grid's indices are 16-bit.
const long long kMaxGridVertices = 65536;

// Cubic Bernstein weights of t.
void bernstein(float t, float weights[4])
{
    const float s = 1.0f - t;
    weights[0] = s * s * s;
    weights[1] = 3.0f * t * s * s;
    weights[2] = 3.0f * t * t * s;
    weights[3] = t * t * t;
}

kaVec4uc colorBytes(unsigned int packed)
{
    kaVec4uc bytes;
    std::memcpy(&bytes.x, &packed, 4);
    return bytes;
}

// The weighted sum of the control points' colour bytes, each channel rounded once and clamped
// (rounding each term would let a uniform colour's terms add up past 255 and wrap).
unsigned int packedBytes(const float sums[4])
{
    unsigned char bytes[4];
    for (int k = 0; k < 4; ++k) {
        const float value = sums[k] + 0.5f;
        bytes[k] = value <= 0.0f ? 0 : value >= 255.0f ? 255 : static_cast<unsigned char>(value);
    }
    unsigned int packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

// A window over count vertices from vertex 0 of one component (count 0: all of them).
kaComponentEditInfo window(KA_GFX_VERTEX_COMPONENT type, unsigned int count)
{
    kaComponentEditInfo info;
    info._componentType.setType(type, 0);
    info._startIndex = 0;
    info._numComponents = count;
    return info;
}

} // namespace

void kaVisualContext::setPatchSubdivision(int u, int v)
{
    _patchDivU = u;
    _patchDivV = v;
}

void kaVisualContext::getPatchSubdivision(int& u, int& v)
{
    u = _patchDivU;
    v = _patchDivV;
}

void kaVisualContext::drawPatch(KA_GFX_DRAW_PATCH type, int width, int height, unsigned int flags)
{
    if (!getVertexArray()) return;
    softwareTesselatePatch(type, width, height, flags);
}

void kaVisualContext::softwareTesselatePatch(KA_GFX_DRAW_PATCH, int width, int height, unsigned int)
{
    if (width != 4 || height != 4) return;
    kaVertexArray* source = getVertexArray();
    if (!source) return;
    // What the tessellation reads and writes must exist: 16 control points, at least one cell along
    // each direction, and a grid that 16-bit indices can address.
    if (source->getCount() < static_cast<unsigned int>(kControlPoints)) {
        kaReportError("A patch needs %d control points; the vertex array has %u.", kControlPoints, source->getCount());
        return;
    }
    const int divU = _patchDivU;
    const int divV = _patchDivV;
    if (divU < 1 || divV < 1) {
        kaReportError("Patch subdivisions (%d, %d) must be at least 1.", divU, divV);
        return;
    }
    const long long gridVertices = (static_cast<long long>(divU) + 1) * (static_cast<long long>(divV) + 1);
    if (gridVertices > kMaxGridVertices) {
        kaReportError("Patch subdivisions (%d, %d) give more vertices than 16-bit indices can address.", divU, divV);
        return;
    }
    const int nu = divU + 1;
    const unsigned int n = static_cast<unsigned int>(gridVertices);
    const unsigned int indexCount = static_cast<unsigned int>(divU) * static_cast<unsigned int>(divV) * 6;

    kaVertexFormat format = source->getVertexFormat();
    format.setHasNormals(true);
    kaSmartPointer<kaVertexArray> grid;
    grid.adopt(instantiateVertexArray(nullptr, "common/patch", __LINE__));
    if (!grid) return;
    grid->configure(format, n, 0, this);
    const bool colors = format.hasVertexColors();
    const bool coords = format.getTextureCoordCount() > 0;

    kaComponentEditInfo gridPositions = window(KA_GFX_POSITION, n);
    kaComponentEditInfo gridNormals = window(KA_GFX_NORMAL, n);
    kaComponentEditInfo gridColors = window(KA_GFX_COLOR, n);
    kaComponentEditInfo gridCoords = window(KA_GFX_TEXTURE_COORD, n);
    kaComponentEditInfo sourcePositions = window(KA_GFX_POSITION, 0);
    kaComponentEditInfo sourceColors = window(KA_GFX_COLOR, 0);
    kaComponentEditInfo sourceCoords = window(KA_GFX_TEXTURE_COORD, 0);
    grid->getEditableComponent(&gridPositions, KA_GFX_EDIT_DISCARD_CONTENTS);
    grid->getEditableComponent(&gridNormals, KA_GFX_EDIT_DISCARD_CONTENTS);
    if (colors) grid->getEditableComponent(&gridColors, KA_GFX_EDIT_DISCARD_CONTENTS);
    if (coords) grid->getEditableComponent(&gridCoords, KA_GFX_EDIT_DISCARD_CONTENTS);
    source->getEditableComponent(&sourcePositions, 0);
    if (colors) source->getEditableComponent(&sourceColors, 0);
    if (coords) source->getEditableComponent(&sourceCoords, 0);
    const bool ready = gridPositions._componentData && gridNormals._componentData && sourcePositions._componentData &&
        (!colors || (gridColors._componentData && sourceColors._componentData)) &&
        (!coords || (gridCoords._componentData && sourceCoords._componentData));

    kaSmartPointer<kaIndexArray> indices;
    indices.adopt(instantiateIndexArray(nullptr, "common/patch", __LINE__));
    unsigned short* indexWindow = nullptr;
    if (indices) {
        indices->configure(indexCount, 0, KA_GFX_INDEX_SIZE_16_BIT, this);
        indexWindow = indices->getEditableIndices16(KA_GFX_EDIT_DISCARD_CONTENTS, 0, indexCount);
    }

    if (ready && indexWindow) {
        const float stepU = 1.0f / static_cast<float>(divU);
        const float stepV = 1.0f / static_cast<float>(divV);
        for (int j = 0; j <= divV; ++j) {
            float rowWeights[4];
            bernstein(static_cast<float>(j) * stepV, rowWeights);
            for (int i = 0; i <= divU; ++i) {
                float columnWeights[4];
                bernstein(static_cast<float>(i) * stepU, columnWeights);
                const unsigned int vertex = static_cast<unsigned int>(j * nu + i);
                kaVec3f position;
                float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                kaVec2f coord;
                for (int r = 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) {
                        const unsigned int point = static_cast<unsigned int>(4 * r + c);
                        position.add(kaGetPosition(sourcePositions, point) * columnWeights[c] * rowWeights[r]);
                        if (colors) {
                            const kaVec4uc bytes = colorBytes(kaGetColor(sourceColors, point));
                            const float weight = columnWeights[c] * rowWeights[r];
                            color[0] += bytes.x * weight;
                            color[1] += bytes.y * weight;
                            color[2] += bytes.z * weight;
                            color[3] += bytes.w * weight;
                        }
                        if (coords)
                            coord.add(kaGetTextureCoord2D(sourceCoords, point) * columnWeights[c] * rowWeights[r]);
                    }
                }
                kaGetPosition(gridPositions, vertex) = position;
                if (colors) kaGetColor(gridColors, vertex) = packedBytes(color);
                if (coords) kaGetTextureCoord2D(gridCoords, vertex) = coord;
            }
        }
        unsigned int at = 0;
        for (int j = 0; j < divV; ++j) {
            for (int i = 0; i < divU; ++i) {
                const unsigned int a = static_cast<unsigned int>(j * nu + i);
                const unsigned int b = a + static_cast<unsigned int>(nu);
                const unsigned int cell[6] = {a, b, a + 1, b, b + 1, a + 1};
                for (unsigned int index : cell) indexWindow[at++] = static_cast<unsigned short>(index);
                const kaVec3f& pa = kaGetPosition(gridPositions, a);
                kaVec3f normal;
                normal.cross(kaGetPosition(gridPositions, b) - pa, kaGetPosition(gridPositions, a + 1) - pa);
                normal.normalize();
                kaGetNormal(gridNormals, a) = normal;
                kaGetNormal(gridNormals, a + 1) = normal;
                kaGetNormal(gridNormals, b) = normal;
                kaGetNormal(gridNormals, b + 1) = normal;
            }
        }
    }

    if (indexWindow) indices->commitIndexEdits(indexWindow, 0, 0, indexCount);
    grid->commitComponentEdits(gridPositions, 0);
    source->commitComponentEdits(sourcePositions, KA_GFX_COMMIT_UNCHANGED);
    grid->commitComponentEdits(gridNormals, 0);
    if (colors) {
        grid->commitComponentEdits(gridColors, 0);
        source->commitComponentEdits(sourceColors, KA_GFX_COMMIT_UNCHANGED);
    }
    if (coords) {
        grid->commitComponentEdits(gridCoords, 0);
        source->commitComponentEdits(sourceCoords, KA_GFX_COMMIT_UNCHANGED);
    }
    if (!ready || !indexWindow) return;

    // The context's arrays are put back as they were; the grid arrays go with this call.
    kaSmartPointer<kaVertexArray> keptVertices(source);
    kaSmartPointer<kaIndexArray> keptIndices(getIndexArray());
    setVertexArray(grid.getRaw());
    setIndexArray(indices);
    drawIndexed(KA_GFX_DRAW_TRIANGLES, divU * divV * 2, 0, 0, static_cast<int>(n) - 1);
    setVertexArray(keptVertices.getRaw());
    setIndexArray(keptIndices);
    flushDraw();
}

} // namespace Gfx
} // namespace Vesk
