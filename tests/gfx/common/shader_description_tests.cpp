// Shader descriptions: constants, defines, sampler sources, their lists, tracked elements and the
// standard input and sampler lists.
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include <kaGfx/kaGfxShader.h>

#include <basken/kaMetaEnum.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Adds nothing to GfxTest; it only gives these tests a fixture name of their own.
class ShaderDescriptionTest : public GfxTest {};

// VD shortens the kaVertexData enum names in the expected table of the standard input list below.
typedef kaVertexData VD;

} // namespace

// Freshly made constants, defines and sampler sources are checked field by field, before anything
// is set on them.
TEST_F(ShaderDescriptionTest, NewDescriptionsHoldTheirDefaults)
{
    kaSmartPointer<kaGfxShaderConstant> constant(kaGfxShaderConstant::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, constant.getRaw());
    EXPECT_EQ(0u, constant->getBaseRegister());
    EXPECT_EQ(1u, constant->getElementSize());
    EXPECT_EQ(4u, constant->getVectorWidth());
    EXPECT_EQ(0u, constant->getElementIndex());
    EXPECT_EQ(1u, constant->getElementCount());
    // The state field handle and the cached index both start at -1, not 0.
    EXPECT_EQ(-1, constant->getStateFieldHandle());
    EXPECT_EQ(-1, constant->getCachedIndex());
    EXPECT_STREQ("", constant->getParameterName());
    ASSERT_NE(nullptr, constant->getModifiers());
    EXPECT_EQ(0, constant->getModifiers()->getCount());
    // The cachedIndex meta field is marked not persistent, so it is not counted among the fields
    // that are saved.
    EXPECT_FALSE(kaGfxShaderConstant::getk_cachedIndex()->isPersistent());
    constant->setParameterName("worldViewProjection");
    EXPECT_STREQ("worldViewProjection", constant->getParameterName());

    // Each constant owns its own modifier list; the list's elements are state modifiers.
    kaSmartPointer<kaGfxShaderConstant> other(kaGfxShaderConstant::instantiateRefTracked(16, "Gfx"));
    // Two constants never hand out the same modifier list, so appending to one list cannot change
    // the other constant.
    EXPECT_NE(constant->getModifiers(), other->getModifiers());
    constant->getModifiers()->append(KA_GFX_STATE_MODIFIER_TRANSPOSE);
    EXPECT_EQ(KA_GFX_STATE_MODIFIER_TRANSPOSE, constant->getModifiers()->get(0));

    kaSmartPointer<kaGfxShaderDefine> define(kaGfxShaderDefine::instantiateRefTracked(16, "Gfx"));
    EXPECT_TRUE(define->getEnabledState());
    EXPECT_EQ(nullptr, define->getValue());
    // setValue takes its own reference to the value: the smart pointer `other` holds one and the
    // define now holds the second.
    define->setValue(other);
    EXPECT_EQ(2, other->getRefCount());
    // Clearing the value drops the define's reference, so `other` can be freed when its smart
    // pointer goes out of scope.
    define->setValue(nullptr);

    kaSmartPointer<kaTextureSamplerSource> sampler(kaTextureSamplerSource::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ(0u, sampler->getTextureUnit());
    EXPECT_EQ(0u, sampler->getSamplerNumber());
    // The texture unit, the sampler number and the reserved field all start at zero.
    EXPECT_EQ(0u, sampler->getReserved());
}

// The modifiers of a constant are written and read through the element kind of the modifier lists,
// which the lists must keep (writing or reading a constant with modifiers used the freed kind).
TEST_F(ShaderDescriptionTest, ConstantsWithModifiersSurviveAnObjectFile)
{
    // Round trip: a constant with a name, an element count of 3 and two modifiers is written to a
    // memory buffer and read back.
    kaSmartPointer<kaGfxShaderConstant> constant(kaGfxShaderConstant::instantiateRefTracked(16, "Gfx"));
    constant->setParameterName("worldViewProjection");
    constant->setElementCount(3);
    constant->getModifiers()->append(KA_GFX_STATE_MODIFIER_TRANSPOSE);
    constant->getModifiers()->append(KA_GFX_STATE_MODIFIER_INVERT);
    kaObjectFileWriter writer;
    kaObject* root = constant.getRaw();
    // writeObjects takes an array of root objects; here it holds just the one constant.
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    kaObject* read = nullptr;
    // readBuffer returns how many objects it read into the array; exactly one is expected.
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    kaSmartPointer<kaGfxShaderConstant> back(kaGfxShaderConstant::dynamicCast(read));
    // The reference that readBuffer handed out is dropped once `back` holds the object, and `back`
    // is null if the cast failed.
    kaObject::release(read);
    ASSERT_NE(nullptr, back.getRaw());
    EXPECT_STREQ("worldViewProjection", back->getParameterName());
    EXPECT_EQ(3u, back->getElementCount());
    // Both modifiers come back in the order they were appended: transpose first, then invert.
    ASSERT_EQ(2, back->getModifiers()->getCount());
    EXPECT_EQ(KA_GFX_STATE_MODIFIER_TRANSPOSE, back->getModifiers()->get(0));
    EXPECT_EQ(KA_GFX_STATE_MODIFIER_INVERT, back->getModifiers()->get(1));
}

// Each typed list reports the class meta of the elements it holds.
TEST_F(ShaderDescriptionTest, ListsAnswerTheirElementClasses)
{
    kaSmartPointer<kaGfxShaderConstantList> constants(kaGfxShaderConstantList::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<kaGfxShaderDefineList> defines(kaGfxShaderDefineList::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<kaTextureSamplerSourceList> samplers(kaTextureSamplerSourceList::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ(kaGfxShaderConstant::getClassMeta(), constants->getElementType());
    EXPECT_EQ(kaGfxShaderDefine::getClassMeta(), defines->getElementType());
    EXPECT_EQ(kaTextureSamplerSource::getClassMeta(), samplers->getElementType());
}

TEST_F(ShaderDescriptionTest, StandardInputList)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    kaSmartPointer<kaVertexDataList> inputs = context->createStandardInputList();
    ASSERT_NE(nullptr, inputs.getRaw());
    // 14 entries: position, weight, index, normal, colour and size, then texture coordinates 0 to
    // 5, then binormal and tangent.
    ASSERT_EQ(14, inputs->getCount());
    struct Entry {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        unsigned int index;
        unsigned int size;
    };
    const Entry expected[14] = {
        {VD::KA_VERTEX_COMPONENT_POSITION, 0, 3}, {VD::KA_VERTEX_COMPONENT_WEIGHT, 0, 4},
        {VD::KA_VERTEX_COMPONENT_INDEX, 0, 4},    {VD::KA_VERTEX_COMPONENT_NORMAL, 0, 3},
        {VD::KA_VERTEX_COMPONENT_COLOR, 0, 4},    {VD::KA_VERTEX_COMPONENT_SIZE, 0, 4},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, 2},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 3, 2},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, 4, 2}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 5, 2},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, 0, 4}, {VD::KA_VERTEX_COMPONENT_TANGENT, 0, 4},
    };
    // Besides type, index and size, each entry's user ID equals its position in the list, and no
    // data is attached yet.
    for (int i = 0; i < 14; ++i) {
        const kaVertexData* entry = inputs->get(i);
        ASSERT_NE(nullptr, entry) << i;
        EXPECT_EQ(expected[i].type, entry->getComponentType()) << i;
        EXPECT_EQ(expected[i].index, entry->getComponentIndex()) << i;
        EXPECT_EQ(expected[i].size, entry->getComponentSize()) << i;
        EXPECT_EQ(i, entry->getUserID()) << i;
        EXPECT_EQ(nullptr, entry->getData()) << i;
    }
    // User ID 8 is the third texture coordinate set (entries 6 to 11 hold indices 0 to 5, so 8 is
    // index 2), and the lookup finds that very entry.
    EXPECT_EQ(inputs->get(8), inputs->findVertexDataByUserID(VD::KA_VERTEX_COMPONENT_TEXCOORD, 8, 2));
}

TEST_F(ShaderDescriptionTest, StandardSamplerListHasOneSamplerPerStage)
{
    // One per texture stage the context reports.
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // maxTextureStages is a plain field of the test context, set directly here.
    context->maxTextureStages = 8;
    kaSmartPointer<kaTextureSamplerSourceList> samplers = context->createStandardSamplerList();
    ASSERT_EQ(8, samplers->getCount());
    for (int i = 0; i < 8; ++i) {
        // Stage i gets texture unit i and sampler number i, and its name is left empty.
        EXPECT_EQ(static_cast<unsigned int>(i), samplers->get(i)->getTextureUnit());
        EXPECT_EQ(static_cast<unsigned int>(i), samplers->get(i)->getSamplerNumber());
        EXPECT_STREQ("", samplers->get(i)->getName());
    }
    context->maxTextureStages = 3;
    // Each call builds a new list from the current stage count; a count of zero gives an empty
    // list rather than an error.
    EXPECT_EQ(3, context->createStandardSamplerList()->getCount());
    context->maxTextureStages = 0;
    EXPECT_EQ(0, context->createStandardSamplerList()->getCount());
}

TEST_F(ShaderDescriptionTest, TrackedElementsAreTwelveBytesOfThreeIntegers)
{
    // One meta field describes every tracked element and is shared by all users.
    kaTrackedElementMetaField* shared = kaTrackedElementMetaField::getMetaField();
    ASSERT_NE(nullptr, shared);
    // A second call hands back the same object.
    EXPECT_EQ(shared, kaTrackedElementMetaField::getMetaField());
    EXPECT_EQ(12u, shared->getSize());
    ASSERT_EQ(3, shared->getSubFieldCount());
    EXPECT_STREQ("which", shared->getSubField(0)->getFieldName());
    EXPECT_STREQ("arg0", shared->getSubField(2)->getFieldName());
    // Three 4-byte integers (which, place, arg0) make 12 bytes, so arg0 sits at offset 8 = 2 × 4.
    EXPECT_EQ(8, shared->getSubField(2)->getOffset());

    // The list stores tracked elements inline, 12 bytes each, instead of as separate objects.
    kaSmartPointer<kaTrackedElementList> list(kaTrackedElementList::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ(12, list->getElementSize());
    kaTrackedElement element;
    element.which = 1;
    element.place = 2;
    element.arg0 = 3;
    list->append(element);
    // getArray exposes the raw element storage; the appended element's arg0 reads back as 3.
    EXPECT_EQ(3, list->getArray()[0].arg0);
    // The list's data field takes the shared meta field as its memory type, tying the list to the
    // 12-byte layout.
    EXPECT_EQ(shared, kaTrackedElementList::getk_data()->getMemType());
}
