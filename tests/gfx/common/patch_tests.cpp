// Patch tessellation on the processor: a 4 x 4 bicubic patch of the context's classic vertex array
// drawn as a grid of triangles, in arrays of the classes of the context it draws on (the test
// context's arrays belong to no device).
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVisualContext.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// 16 control points in the plane z = 0: x = column, y = row (c along u, r along v); optional colours
// and texture coordinates. Array: the class made (the abstract one gives the Direct3D 9 array).
template <class Array = kaVertexArray>
kaSmartPointer<kaVertexArray> makeControlPoints(bool colors, bool coords, unsigned int count = 16)
{
    // The smart pointer adopts the pooled instance, so the array is released when the last smart
    // pointer to it goes away.
    kaSmartPointer<kaVertexArray> array;
    array.adopt(Array::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasVertexColors(colors);
    format.setTextureCoordCount(coords ? 1 : 0);
    // count is normally 16; passing fewer builds an array too short for a 4 x 4 patch, which the
    // last check of the error test relies on.
    array->configure(format, count, 0, nullptr);
    for (unsigned int i = 0; i < count; ++i) {
        // Point i sits at row i / 4 and column i % 4, so point 6 lies at (2, 1, 0) and point 15,
        // the far corner, at (3, 3, 0).
        const float r = static_cast<float>(i / 4), c = static_cast<float>(i % 4);
        array->setPosition(i, kaVec3f(c, r, 0.0f));
        // Point 0 alone gets the first colour (the red corner of the colour checks); every other
        // point gets the second (green).
        if (colors) array->setColor(i, i == 0 ? 0xFF0000FFu : 0xFF00FF00u);
        // Texture coordinates run from 0 to 1 across the patch, so point 15 has (1, 1).
        if (coords) array->setTextureCoord(0, i, kaVec2f(c / 3.0f, r / 3.0f));
    }
    return array;
}

// Adds nothing to GfxTest; it only names this group of tests.
class PatchTest : public GfxTest {};

} // namespace

TEST_F(PatchTest, DefaultSubdivisionsDrawNineVerticesAndEightTriangles)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaSmartPointer<kaVertexArray> points = makeControlPoints(false, false);
    kaSmartPointer<kaIndexArray> ownIndices;
    ownIndices.adopt(kaIndexArray::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    context->setVertexArray(points.getRaw());
    context->setIndexArray(ownIndices);
    // Drops the calls made by the two setters, so calls holds only what drawPatch itself did.
    context->clearCalls();
    // With no subdivision set, the patch comes out as a 3 x 3 grid: 9 vertices, 4 cells, 8
    // triangles and 24 indices.
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);

    // drawPatch sets its own grid and index arrays, draws, then sets the caller's arrays back
    // before flushing; the next two checks confirm the caller's arrays are in place afterwards.
    const std::vector<std::string> expected = {"setClassicVertexArray(ptr)",
                                               "setIndexArray(ptr)",
                                               "drawIndexed(3,8,0,0,8)",
                                               "draw(3,8,0)",
                                               "setClassicVertexArray(ptr)",
                                               "setIndexArray(ptr)",
                                               "flushDraw()"};
    EXPECT_EQ(expected, context->calls);
    EXPECT_EQ(points.getRaw(), context->getVertexArray());
    EXPECT_EQ(ownIndices.getRaw(), context->getIndexArray());

    kaVertexArray* grid = context->drawnVertices;
    kaIndexArray* indices = context->drawnIndices;
    ASSERT_NE(nullptr, grid);
    ASSERT_NE(nullptr, indices);
    // The grid is a new array, not the control points.
    EXPECT_NE(points.getRaw(), grid);
    EXPECT_EQ(9u, grid->getCount());
    // The grid gains normals although the control points have none, and like them it has no
    // colours.
    EXPECT_TRUE(grid->getVertexFormat().hasNormals());
    EXPECT_FALSE(grid->getVertexFormat().hasVertexColors());
    ASSERT_EQ(24u, indices->getCount());
    EXPECT_EQ(KA_GFX_INDEX_SIZE_16_BIT, indices->getDataSize());
    // Grid rows are 3 vertices apart, so the first cell splits into (0, 3, 1) and (3, 4, 1),
    // sharing the edge from 3 to 1.
    const unsigned int firstCell[6] = {0, 3, 1, 3, 4, 1};
    for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(firstCell[i], indices->getIndex(i)) << i;
    // Index 18 opens the fourth cell, whose first corner is vertex 4 (row 1, column 1); that cell
    // runs 4, 7, 5, 7, 8, 5, so index 22 is vertex 8, the grid's far corner.
    EXPECT_EQ(4u, indices->getIndex(18));
    EXPECT_EQ(8u, indices->getIndex(22));
    // The flat patch: every normal is (0, 0, -1); the grid spans the control points.
    for (unsigned int v = 0; v < 9; ++v) {
        kaVec3f normal;
        grid->getNormal(v, normal);
        EXPECT_EQ(kaVec3f(0.0f, 0.0f, -1.0f), normal) << v;
    }
    kaVec3f centre;
    // Vertex 4 is at u = v = 0.5, where the cubic weights are 1/8, 3/8, 3/8, 1/8: x = (0 + 3 + 6 +
    // 3) / 8 = 1.5, and y the same.
    grid->getPosition(4, centre);
    EXPECT_EQ(kaVec3f(1.5f, 1.5f, 0.0f), centre);
    // Detaches both arrays from the context before the test's smart pointers release them.
    context->setIndexArray(nullptr);
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(PatchTest, OneSubdivisionGivesTheCornersAndARowWeighsAsBernsteinAtOneHalf)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaSmartPointer<kaVertexArray> points = makeControlPoints(true, true);
    context->setVertexArray(points.getRaw());
    // One subdivision per direction gives a 2 x 2 grid holding only the patch corners.
    context->setPatchSubdivision(1, 1);
    context->drawPatch(KA_GFX_DRAW_PATCH_BSPLINE, 4, 4, 0);
    kaVertexArray* grid = context->drawnVertices;
    ASSERT_NE(nullptr, grid);
    ASSERT_EQ(4u, grid->getCount());
    // Grid vertices 0 to 3 correspond, in this order, to control points 0, 3, 12 and 15.
    const unsigned int corners[4] = {0, 3, 12, 15};
    for (unsigned int v = 0; v < 4; ++v) {
        kaVec3f expected, actual;
        points->getPosition(corners[v], expected);
        grid->getPosition(v, actual);
        EXPECT_EQ(expected, actual) << v;
        kaVec2f coord;
        grid->getTextureCoord(0, v, coord);
        kaVec2f expectedCoord;
        points->getTextureCoord(0, corners[v], expectedCoord);
        EXPECT_EQ(expectedCoord, coord) << v;
    }
    // Corner colours carry over unchanged: red at vertex 0, green at vertex 3.
    EXPECT_EQ(points->getColor(0), grid->getColor(0));
    EXPECT_EQ(points->getColor(15), grid->getColor(3));

    // One control point of the first row lifted at a time: at u = 0.5 (v = 0) it weighs 1/8, 3/8,
    // 3/8, 1/8.
    context->setPatchSubdivision(2, 1);
    // Cubic Bernstein weights at t = 0.5: (1 - t)^3, 3t(1 - t)^2, 3t^2(1 - t) and t^3.
    const float weights[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    for (unsigned int c = 0; c < 4; ++c) {
        kaSmartPointer<kaVertexArray> lifted = makeControlPoints(false, false);
        // Only z changes and x stays c; for c = 1 the middle vertex should rise to 8 * 3/8 = 3.
        lifted->setPosition(c, kaVec3f(static_cast<float>(c), 0.0f, 8.0f));
        context->setVertexArray(lifted.getRaw());
        context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
        kaVec3f middle;
        // With (2, 1) subdivisions the first grid row has 3 vertices, so vertex 1 is u = 0.5, v =
        // 0.
        context->drawnVertices->getPosition(1, middle);
        EXPECT_FLOAT_EQ(8.0f * weights[c], middle.z) << c;
    }

    // Colours weigh the same way, rounded once: at the centre the red corner weighs 1/64 and the
    // green points the rest (no channel wraps past 255).
    kaSmartPointer<kaVertexArray> coloured = makeControlPoints(true, false);
    context->setVertexArray(coloured.getRaw());
    context->setPatchSubdivision(2, 2);
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    // Vertex 4 is the centre of the 3 x 3 grid, where the red corner weighs 1/8 * 1/8 = 1/64: 255
    // / 64 rounds to 4 in one channel, and 255 * 63 / 64 = 251.02 rounds to 251 (0xFB) in the
    // other.
    EXPECT_EQ(0xFF00FB04u, context->drawnVertices->getColor(4));
    // Vertex 8 is the far corner, control point 15, which is pure green.
    EXPECT_EQ(0xFF00FF00u, context->drawnVertices->getColor(8));
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(PatchTest, WhatCannotBeTessellatedDrawsNothing)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaReportCapture reports;
    // No vertex array is set yet; the draw is dropped, and the report count checked below shows it
    // reports nothing.
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    kaSmartPointer<kaVertexArray> points = makeControlPoints(false, false);
    context->setVertexArray(points.getRaw());
    context->clearCalls();
    // Only 4 x 4 patches are tessellated; 3 x 3 and 4 x 5 are dropped silently, with no calls and
    // no reports.
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 3, 3, 0);
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 5, 0);
    EXPECT_TRUE(context->calls.empty());
    EXPECT_EQ(0, reports.count());

    struct Case {
        int u, v;
        const char* report;
    };
    // (300, 300) means a 301 x 301 grid of 90601 vertices, beyond the 65536 that 16-bit indices
    // reach.
    const Case cases[] = {{0, 2, "Patch subdivisions (0, 2) must be at least 1."},
                          {2, -1, "Patch subdivisions (2, -1) must be at least 1."},
                          {300, 300,
                           "Patch subdivisions (300, 300) give more vertices than 16-bit indices can "
                           "address."}};
    // The setter stores even invalid counts, as the getter shows; the check and its report happen
    // at draw time.
    for (const Case& c : cases) {
        context->setPatchSubdivision(c.u, c.v);
        int u = 0, v = 0;
        context->getPatchSubdivision(u, v);
        EXPECT_EQ(c.u, u);
        context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
        EXPECT_STREQ(c.report, reports.getLastText());
    }
    // 255 per direction is the largest that passes: 256 x 256 = 65536 vertices, indexed 0 through
    // 65535.
    context->setPatchSubdivision(255, 255);
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    EXPECT_EQ(65536u, context->drawnVertices->getCount());

    // Only 12 control points: the draw reports the shortfall and makes no calls.
    kaSmartPointer<kaVertexArray> few = makeControlPoints(false, false, 12);
    context->setVertexArray(few.getRaw());
    context->setPatchSubdivision(2, 2);
    context->clearCalls();
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    EXPECT_STREQ("A patch needs 16 control points; the vertex array has 12.", reports.getLastText());
    EXPECT_TRUE(context->calls.empty());
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(PatchTest, AContextOfAnotherBackEndTessellatesIntoItsOwnArraysWithoutReports)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // The control points live in the test back end's own array class, not the default one.
    kaSmartPointer<kaVertexArray> points = makeControlPoints<kaGfxTestVertexArray>(true, true);
    context->setVertexArray(points.getRaw());
    kaReportCapture reports;
    context->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    // On failure, prints the first report to show what went wrong.
    EXPECT_EQ(0, reports.count()) << (reports.count() ? reports.getText(0) : "");
    kaVertexArray* grid = context->drawnVertices;
    kaIndexArray* indices = context->drawnIndices;
    ASSERT_NE(nullptr, grid);
    ASSERT_NE(nullptr, indices);
    // Grid and indices are made in the test back end's classes, matching the context that draws
    // them.
    EXPECT_TRUE(grid->isOfType(kaGfxTestVertexArray::getClassMeta()));
    EXPECT_TRUE(indices->isOfType(kaGfxTestIndexArray::getClassMeta()));
    // The grid is the patch's: its centre, the far corner's texture coordinate and colour.
    ASSERT_EQ(9u, grid->getCount());
    kaVec3f centre;
    grid->getPosition(4, centre);
    EXPECT_EQ(kaVec3f(1.5f, 1.5f, 0.0f), centre);
    kaVec2f corner;
    grid->getTextureCoord(0, 8, corner);
    // The far corner's coordinate (1, 1) comes from control point 15, whose c and r are both 3.
    EXPECT_EQ(kaVec2f(1.0f, 1.0f), corner);
    EXPECT_EQ(0xFF00FF00u, grid->getColor(8));
    EXPECT_EQ(24u, indices->getCount());
    // The caller's vertex array is set back after the draw.
    EXPECT_EQ(points.getRaw(), context->getVertexArray());
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}
