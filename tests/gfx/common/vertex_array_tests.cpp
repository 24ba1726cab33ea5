// The classic vertex array's shared part: abstract layout, first-generation form, blend weights and
// indices, point-sprite sizes, binormal and tangent accessors, copyVertex and reconfigure.
#include "VertexArrayPeek.h"

#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexArray1_1.h>

#include <basken/kaMetaObject.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture with nothing of its own beyond GfxTest; it only groups the classic array tests.
class VertexArrayTest : public GfxTest {};

} // namespace

TEST_F(VertexArrayTest, AbstractClassesInstantiateAsTheDirect3D9ArrayWhicheverRegistersFirst)
{
    // The platform class first: its registration is under way while the abstract classes register.
    kaDx9VertexArray1_1::arkRegister();
    // All three abstract metas proxy to the Direct3D 9 class, so instantiating any of them yields
    // it.
    for (kaMetaObject* meta :
         {kaVertexArray::getClassMeta(), kaVertexArray1_1::getClassMeta(), kaDxVertexArray1_1::getClassMeta()}) {
        ASSERT_NE(nullptr, meta);
        EXPECT_EQ(kaDx9VertexArray1_1::getClassMeta(), meta->getAbstractProxy()) << meta->getName();
    }
    kaSmartPointer<kaVertexArray> array(kaVertexArray::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, array.getRaw());
    EXPECT_EQ(kaDx9VertexArray1_1::getClassMeta(), array->getMeta());
    // Both Direct3D classes write themselves out as kaVertexArray1_1.
    EXPECT_EQ(kaVertexArray1_1::getClassMeta(), kaDx9VertexArray1_1::getClassMeta()->getWriteProxy());
    EXPECT_EQ(kaVertexArray1_1::getClassMeta(), kaDxVertexArray1_1::getClassMeta()->getWriteProxy());
    EXPECT_EQ(array.getRaw(), kaVertexArray1_1::dynamicCast(array.getRaw()));
}

TEST_F(VertexArrayTest, AbstractLayoutSizes)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    kaVertexFormat format = formatOf(true, true, false, 1);
    format.setHasTangents(true);
    // After makeAbstract, freeing and then allocating measures the abstract layout on its own.
    array->configure(format, 100, 0, nullptr);
    array->makeAbstract(kaVertexArray1_1::getClassMeta());
    array->freeAbstractVertexArrayMemory();
    // 1200 positions + 3600 normals (with room for tangents) + 800 texture coordinates + 1200 tangents.
    EXPECT_EQ(6800u, array->allocateAbstractVertexArrayMemory());
    EXPECT_EQ(3600u, kaMemory::getBlockSize(array->getRawVertexData()[kaVertexArray1_1::SLOT_NORMAL]));
    EXPECT_NE(nullptr, array->getRawVertexData()[kaVertexArray1_1::SLOT_TANGENT]);
    // The binormal slot stays null although the normals block is sized for three vectors per
    // vertex.
    EXPECT_EQ(nullptr, array->getRawVertexData()[kaVertexArray1_1::SLOT_BINORMAL]);
}

TEST_F(VertexArrayTest, FirstGenerationArrayBecomesTheCurrentForm)
{
    // formatOfVertexType turns the packed vertex type into the format checked below. The same
    // value is stored in the array further down.
    const kaVertexFormat format = kaVertexArray1_1::formatOfVertexType(0x33011);
    EXPECT_TRUE(format.hasPositions());
    EXPECT_TRUE(format.hasVertexColors());
    EXPECT_FALSE(format.hasNormals());
    EXPECT_EQ(2, format.getTextureCoordCount());
    EXPECT_EQ(2, format.getBlendIndexCount());
    EXPECT_EQ(0, format.getBlendWeightCount());

    // An array as an older file leaves it: a vertex type, one array per component and per blend index.
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    const unsigned int n = 3;
    // A 16-slot table, zeroed, so that every slot not filled below reads as absent.
    void** table = static_cast<void**>(VertexArrayPeek::block(16 * sizeof(void*)));
    std::memset(table, 0, 16 * sizeof(void*));
    // Each filled slot is sized per vertex: 12 bytes for a position, 4 for a colour, 1 for an
    // index and 8 for a texture coordinate.
    kaVec3f* positions = static_cast<kaVec3f*>(table[0] = VertexArrayPeek::block(n * 12));
    unsigned int* colors = static_cast<unsigned int*>(table[2] = VertexArrayPeek::block(n * 4));
    unsigned char* index0 = static_cast<unsigned char*>(table[7] = VertexArrayPeek::block(n));
    unsigned char* index1 = static_cast<unsigned char*>(table[8] = VertexArrayPeek::block(n));
    kaVec2f* set0 = static_cast<kaVec2f*>(table[11] = VertexArrayPeek::block(n * 8));
    // The second texture set is allocated, because the type calls for two, but left unwritten.
    table[12] = VertexArrayPeek::block(n * 8);
    for (unsigned int v = 0; v < n; ++v) {
        positions[v].set(float(v), 1, 2);
        colors[v] = 0x11223300u + v;
        index0[v] = static_cast<unsigned char>(10 + v);
        index1[v] = static_cast<unsigned char>(20 + v);
        set0[v] = kaVec2f(0.5f * v, 0.25f);
    }
    // The raw fields are set directly, so makeConcrete sees only this state.
    VertexArrayPeek::vdata(array.getRaw()) = table;
    VertexArrayPeek::numVerts(array.getRaw()) = n;
    VertexArrayPeek::vtype(array.getRaw()) = 0x33011;

    kaReportCapture reports;
    array->makeConcrete(kaVertexArray::getClassMeta());
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_EQ(format, array->getVertexFormat());
    // The vertex type is cleared once the format replaces it.
    EXPECT_EQ(0u, VertexArrayPeek::vtype(array.getRaw()));
    EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, array->getReserved1_Dx());
    // The index arrays were folded into the interleaved block of indices and their slots cleared.
    EXPECT_EQ(nullptr, array->getRawVertexData()[7]);
    EXPECT_EQ(nullptr, array->getRawVertexData()[8]);
    const unsigned char* indices = array->getBlendIndices();
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(21, indices[1 * 2 + 1]); // vertex 1, index 1
    // Every vertex keeps its positions, colours, first texture set and both indices through the
    // conversion.
    for (unsigned int v = 0; v < n; ++v) {
        EXPECT_EQ(static_cast<unsigned char>(10 + v), array->getBlendMatrixIndex(0, v));
        EXPECT_EQ(static_cast<unsigned char>(20 + v), array->getBlendMatrixIndex(1, v));
        kaVec3f p;
        array->getPosition(v, p);
        EXPECT_EQ(float(v), p.x);
        EXPECT_EQ(0x11223300u + v, array->getColor(v));
        EXPECT_EQ(0.5f * v, array->getTextureCoord(0, v)->x);
    }
}

TEST_F(VertexArrayTest, ComponentTableOfAnOlderFileIsWidened)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    // A 12-slot table, shorter than the current one.
    void** table = static_cast<void**>(VertexArrayPeek::block(12 * sizeof(void*)));
    for (int i = 0; i < 12; ++i) table[i] = nullptr;
    VertexArrayPeek::vdata(array.getRaw()) = table;
    array->checkVDataSize();
    void** widened = VertexArrayPeek::vdata(array.getRaw());
    // checkVDataSize grows the table to 20 slots, with the new ones null.
    EXPECT_EQ(20 * sizeof(void*), kaMemory::getBlockSize(widened));
    for (int i = 12; i < 20; ++i) EXPECT_EQ(nullptr, widened[i]);
    array->checkVDataSize();
    // A second call leaves a 20-slot table in place.
    EXPECT_EQ(widened, VertexArrayPeek::vdata(array.getRaw()));
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_VERTEX), array->getVertexMemoryPool());
}

TEST_F(VertexArrayTest, SoftwareBlendingWeightsAndIndices)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->setVertexShaderBlendingState_Dx(false); // kept for the configuration
    // This format gives three weights and two blend indices per vertex.
    array->configure(formatOf(true, false, false, 0, 3, 2), 5, 0, nullptr);
    ASSERT_FALSE(array->getVertexShaderBlendingState_Dx());
    EXPECT_EQ(3u, array->getWeightCount());
    kaReportCapture reports;
    const float weights[] = {0.2f, 0.3f, 0.9f};
    // Vertex 4 gets weights 0.2, 0.3 and 0.9; vertex 1 gets 0.8 and 0.6.
    for (unsigned int w = 0; w < 3; ++w) array->setWeight(w, 4, weights[w]);
    array->setWeight(0, 1, 0.8f);
    array->setWeight(1, 1, 0.6f);
    // In-range weights are set without a report.
    EXPECT_EQ(0, reports.count());
    array->validateBlendWeights();
    // validateBlendWeights recomputes the last weight as 1 minus the others. Vertex 4 gets 1 − 0.2
    // − 0.3 = 0.5. For vertex 1, 0.8 + 0.6 = 1.4 already exceeds 1, so it reports and stores 0.
    EXPECT_FLOAT_EQ(0.5f, array->getWeight(2, 4));
    EXPECT_EQ(0.0f, array->getWeight(2, 1));
    EXPECT_EQ(1, reports.countContaining("Sum of blend weights is greater than 1.0f."));

    // Out of range: reported, and stored all the same.
    array->setWeight(0, 2, 1.5f);
    EXPECT_EQ(1, reports.countContaining("in kaVertexArray::setWeight, blend weight out of range"));
    EXPECT_EQ(1.5f, array->getWeight(0, 2));

    // Index 1 of vertex 3 lies at byte 7 with two indices per vertex, whatever the weight count.
    array->setBlendMatrixIndex(1, 3, 77);
    // Vertex 3, index 1 is at 3 × 2 + 1 = 7.
    EXPECT_EQ(77, array->getBlendIndices()[7]);
    array->setBlendMatrixIndex(0, 4, 5);
    reports.clear();
    // Index 2 is refused. Unchecked, it would have landed at 3 × 2 + 2 = 8, on vertex 4's index 0,
    // which keeps its 5.
    array->setBlendMatrixIndex(2, 3, 1);
    EXPECT_EQ(1, reports.countContaining("invalid index for the matrix index"));
    EXPECT_EQ(5, array->getBlendIndices()[8]);
}

TEST_F(VertexArrayTest, PointSpriteSizesAreKeptAsHalfSizes)
{
    kaSmartPointer<kaDx9VertexArray1_1> one = makeVertexArray();
    kaVertexFormat format = formatOf(true, false, false, 0);
    format.setPointSpriteCoordCount(1);
    one->configure(format, 4, 0, nullptr);
    one->setPointSpriteSize(2, 3.0f);
    const float* stored = static_cast<const float*>(one->getRawVertexData()[kaVertexArray1_1::SLOT_POINT_SPRITE]);
    // 3.0 is stored as the half size 1.5, and the getter doubles it back.
    EXPECT_EQ(1.5f, stored[2]);
    EXPECT_EQ(3.0f, one->getPointSpriteSize(2));

    kaSmartPointer<kaDx9VertexArray1_1> two = makeVertexArray();
    format.setPointSpriteCoordCount(2);
    two->configure(format, 4, 0, nullptr);
    two->setPointSpriteSize(1, kaVec2f(2, 4));
    const kaVec2f* pairs = static_cast<const kaVec2f*>(two->getRawVertexData()[kaVertexArray1_1::SLOT_POINT_SPRITE]);
    // (2, 4) is stored as (1, 2).
    EXPECT_EQ(1.0f, pairs[1].x);
    EXPECT_EQ(2.0f, pairs[1].y);
    kaVec2f size;
    two->getPointSpriteSize(1, size);
    EXPECT_EQ(2.0f, size.x);
    EXPECT_EQ(4.0f, size.y);

    kaReportCapture reports;
    // The scalar setter on a two-component array is refused, and the scalar getter returns 0.
    two->setPointSpriteSize(1, 5.0f);
    EXPECT_EQ(0.0f, two->getPointSpriteSize(1));
    one->getPointSpriteSize(0, size);
    // Three reports: the scalar set and scalar get on two, and the vector get on one.
    EXPECT_EQ(3, reports.countContaining("vertex array does not have sprite size data."));
    EXPECT_EQ(1.0f, pairs[1].x);
    one->setPointSpriteSize(9, 1.0f);
    // Index 9 is past the 4 vertices, and the report carries the bounds expression.
    EXPECT_EQ(1, reports.countContaining("(idx >= 0) && (idx < _numVerts)"));

    // The sprite sizes survive a trip through the abstract layout unchanged.
    one->makeAbstract(kaVertexArray1_1::getClassMeta());
    one->makeConcrete(kaVertexArray1_1::getClassMeta());
    EXPECT_EQ(3.0f, one->getPointSpriteSize(2));
}

TEST_F(VertexArrayTest, BinormalAndTangentAccessorsReportMissingComponents)
{
    kaSmartPointer<kaDx9VertexArray1_1> plain = makeVertexArray();
    plain->configure(formatOf(true, true, false, 0), 3, KA_GFX_USAGE_WRITE_ONLY, nullptr);
    kaReportCapture reports;
    // The array has no binormals, so the getter returns null and reports.
    EXPECT_EQ(nullptr, plain->getBinormal(0));
    EXPECT_STREQ("It is illegal to call getBinormal on vertex arrays that are not configured with binormals",
                 reports.getLastText());
    plain->setTangent(0, kaVec3f(1, 0, 0));
    EXPECT_STREQ("It is illegal to call setTangent on vertex arrays that are not configured with tangents.",
                 reports.getLastText());

    // Outside bump-map mode binormals and tangents live in the abstract arrays of the base class.
    kaDx9VertexArray1_1::setDisableVertexShaderBumpmap(true);
    kaSmartPointer<kaDx9VertexArray1_1> bumped = makeVertexArray();
    kaVertexFormat format = formatOf(true, true, false, 1);
    format.setHasBinormals(true);
    format.setHasTangents(true);
    bumped->configure(format, 3, 0, nullptr);
    kaDx9VertexArray1_1::setDisableVertexShaderBumpmap(false);
    EXPECT_FALSE(bumped->getVertexShaderBumpmapState_Dx());
    // Binormals have no offset in the interleaved layout.
    EXPECT_EQ(kaDxVertexArray1_1::INVALID_OFFSET, bumped->getBinormalOffset_Dx());
    bumped->setBinormal(2, kaVec3f(0, 1, 0));
    bumped->setTangent(2, kaVec3f(0, 0, 1));
    // The binormal pointer equals the address vtxBinormalAtSafe gives for vertex 2.
    EXPECT_EQ(reinterpret_cast<const kaVec3f*>(vtxBinormalAtSafe(bumped.getRaw(), 2)), bumped->getBinormal(2));
    EXPECT_EQ(1.0f, bumped->getTangent(2)->z);
    reports.clear();
    bumped->setUsageFlags(KA_GFX_USAGE_WRITE_ONLY);
    kaVec3f read;
    // Under WRITE_ONLY the out-parameter getter still reads the value, but it reports the call.
    bumped->getBinormal(2, read);
    EXPECT_EQ(1.0f, read.y);
    EXPECT_EQ(1,
              reports.countContaining("It is illegal to call getBinormal on vertex arrays configured with "
                                      "KA_GFX_USAGE_WRITE_ONLY."));
    bumped->setBinormal(7, read);
    // Index 7 is past the 3 vertices.
    EXPECT_STREQ("Vertex index greater than total vertex count", reports.getLastText());
}

TEST_F(VertexArrayTest, CopyVertexDerivesTheLastBlendWeight)
{
    kaSmartPointer<kaDx9VertexArray1_1> src = makeVertexArray();
    kaSmartPointer<kaDx9VertexArray1_1> dst = makeVertexArray();
    kaVertexFormat format = formatOf(true, false, false, 2, 3, 3);
    format.setHasSpriteRadians(true);
    src->configure(format, 3, 0, nullptr);
    dst->configure(format, 3, 0, nullptr);
    src->setWeight(0, 0, 0.5f);
    src->setWeight(1, 0, 0.3f);
    src->setWeight(2, 0, 0.9f); // never read
    src->setWeight(0, 1, 0.7f);
    src->setWeight(1, 1, 0.6f);
    for (unsigned int i = 0; i < 3; ++i) src->setBlendMatrixIndex(i, 0, static_cast<unsigned char>(5 + i));
    src->setTextureCoord(1, 0, kaVec2f(3, 4));
    src->setPointSpriteRadian(0, 1.25f);
    dst->setPointSpriteRadian(2, 0.5f);

    kaReportCapture reports;
    // Copies vertex 0 of src into vertex 2 of dst. The last weight is derived as 1 − 0.5 − 0.3 =
    // 0.2, not copied.
    kaVertexArray::copyVertex(dst.getRaw(), 2, src.getRaw(), 0, format);
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(0.5f, dst->getWeight(0, 2));
    EXPECT_EQ(0.3f, dst->getWeight(1, 2));
    EXPECT_NEAR(0.2f, dst->getWeight(2, 2), 1e-6f);
    // Index 2 of src vertex 0 was set to 5 + 2 = 7.
    EXPECT_EQ(7, dst->getBlendMatrixIndex(2, 2));
    EXPECT_EQ(4.0f, dst->getTextureCoord(1, 2)->y);
    EXPECT_EQ(0.5f, dst->getPointSpriteRadian(2)); // angles are not copied

    kaVertexArray::copyVertex(dst.getRaw(), 1, src.getRaw(), 1, format);
    EXPECT_EQ(1, reports.countContaining("Sum of blend weights is greater than 1.0f."));
    // For vertex 1, 0.7 + 0.6 = 1.3 exceeds 1, so it reports once and the derived weight is 0.
    EXPECT_EQ(0.0f, dst->getWeight(2, 1));

    // One weight: always 1, whatever the source holds.
    kaSmartPointer<kaDx9VertexArray1_1> single = makeVertexArray();
    const kaVertexFormat oneWeight = formatOf(true, false, false, 0, 1, 1);
    single->configure(oneWeight, 1, 0, nullptr);
    kaVertexArray::copyVertex(single.getRaw(), 0, src.getRaw(), 1, oneWeight);
    EXPECT_EQ(1.0f, single->getWeight(0, 0));

    reports.clear();
    kaVertexArray::copyVertex(nullptr, 0, src.getRaw(), 0, format);
    // A null destination is reported.
    EXPECT_STREQ("vertex array should not be null", reports.getLastText());
}

TEST_F(VertexArrayTest, ReconfigureKeepsTheCommonComponentsOfTheLeadingVertices)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    // Usage is EDIT_ONCE here, and reconfigure below is given 0.
    array->configure(formatOf(true, true, true, 1), 10, KA_GFX_USAGE_EDIT_ONCE, nullptr);
    for (unsigned int v = 0; v < 10; ++v) {
        array->setPosition(v, kaVec3f(float(v), 0, 0));
        array->setNormal(v, kaVec3f(0, float(v), 0));
        array->setColor(v, 0xFF000000u | v);
        array->setTextureCoord(0, v, kaVec2f(float(v), 1));
    }
    kaReportCapture reports;
    // Positions and colours stay, normals go, a second texture set comes.
    const unsigned int bytes = array->reconfigure(formatOf(true, false, true, 2), 4, 0, nullptr);
    // reconfigure returns a nonzero byte count.
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_EQ(4u, array->getCount());
    // The usage flags from configure survive, although reconfigure was given 0.
    EXPECT_EQ(unsigned(KA_GFX_USAGE_EDIT_ONCE), array->getUsageFlags());
    EXPECT_EQ(formatOf(true, false, true, 2), array->getVertexFormat());
    // Only the first 4 of the 10 vertices are kept, each with its position, colour and first
    // texture set.
    for (unsigned int v = 0; v < 4; ++v) {
        EXPECT_EQ(float(v), array->getPosition(v)->x);
        EXPECT_EQ(0xFF000000u | v, array->getColor(v));
        EXPECT_EQ(float(v), array->getTextureCoord(0, v)->x);
    }
    // Normals are gone from the new format, so the getter returns null.
    EXPECT_EQ(nullptr, array->getNormal(0));
    // The reconfigured array is left interleaved.
    EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, array->getReserved1_Dx());
}
