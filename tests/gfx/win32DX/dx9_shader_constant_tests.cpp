// Shader constants of the Direct3D 9 context on a real device: the state modifiers that read the
// context's matrices, the cached matrix constants, the upload of a shader's constant list to the
// device registers (only what changed, per register stamp) with every value kind, the raw register
// operations with their reports, and the vertex pipeline mode.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include <kaGfx/kaGfxShader.h>

#include <basken/kaReport.h>
#include <corvale/kaVec3f.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Compares the four components one at a time within 1e-5, so a failure names `what` and the
// component that differs.
void expectNear(const kaVec4f& expected, const kaVec4f& actual, const char* what)
{
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], actual[i], 1e-5f) << what << " component " << i;
}

// Uses the same tolerance over all sixteen entries, and a failure names the row and column that
// differ.
void expectNear(const kaMatrix44f& expected, const kaMatrix44f& actual, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), 1e-5f) << what << " " << r << "," << c;
}

// scribble writes this value into registers. A register that still holds it after an upload was
// not sent, because no value the tests upload has a component of -9.
const kaVec4f kJunk(-9, -9, -9, -9);

// Each test gets a context opened on a device, that context's constant store, and an empty
// constant list that `add` fills and `upload` sends.
class Dx9ShaderConstantTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        // A failed ASSERT in SetUp ends SetUp and gtest then skips the test body, so the tests can
        // use the store without checking it again.
        ASSERT_TRUE(opens());
        _store = context()->getShaderConstantHelper();
        ASSERT_NE(nullptr, _store);
        // Each test gets a fresh list, so no constant description carries over from an earlier
        // test.
        _list = makeTracked<kaGfxShaderConstantList>();
    }
    void TearDown() override
    {
        // The list is released before the base class closes the context.
        _list = nullptr;
        Dx9ContextTest::TearDown();
    }

    // A description of the list: the store entry `name` feeds `count` elements of `size` registers
    // from `base` on.
    kaGfxShaderConstant* add(const char* name, unsigned int base, unsigned int size = 1, unsigned int count = 1,
                             std::vector<KA_GFX_STATE_MODIFIER> modifiers = {})
    {
        // Builds the description. The store entry is looked up by `name`, and its values go to
        // `count` elements of `size` registers each, starting at `base`; a 4x4 matrix, for
        // example, is size 4 and count 1. Modifiers are applied in the order given.
        kaSmartPointer<kaGfxShaderConstant> c(kaGfxShaderConstant::instantiateRefTracked(16, "Gfx"));
        c->setName(name);
        c->setBaseRegister(base);
        c->setElementSize(size);
        c->setElementCount(count);
        for (KA_GFX_STATE_MODIFIER m : modifiers) c->getModifiers()->append(m);
        _list->append(c.getRaw());
        // The raw pointer lets a test set more on the description once it is in the list, such as
        // the element index.
        return c.getRaw();
    }
    void upload(bool vertex = true, bool onlyChanged = true)
    {
        // `vertex` picks the vertex or pixel registers. With `onlyChanged` false, every constant
        // is sent whatever the register stamps say, as the matrix test shows after a scribble.
        _store->updateShaderConstants(vertex, _list, onlyChanged);
    }

    // Float registers of either stage, read from the device; overwritten with junk by scribble.
    kaVec4f floatRegister(unsigned int r, bool vertex = true)
    {
        kaVec4f v;
        // Reads straight from the device rather than from the store, so the value is what the
        // device really holds.
        if (vertex) device()->GetVertexShaderConstantF(r, &v.x, 1);
        else device()->GetPixelShaderConstantF(r, &v.x, 1);
        return v;
    }
    void scribble(unsigned int first, unsigned int count, bool vertex = true)
    {
        // Writes kJunk to the half-open range [first, first + count), one register per device
        // call.
        for (unsigned int r = first; r < first + count; ++r) {
            if (vertex) device()->SetVertexShaderConstantF(r, &kJunk.x, 1);
            else device()->SetPixelShaderConstantF(r, &kJunk.x, 1);
        }
    }
    kaMatrix44f matrixRegisters(unsigned int first)
    {
        kaMatrix44f m;
        // Reads four consecutive registers, sixteen floats, into the matrix data in register
        // order; a matrix sent from register 4, for example, is read from registers 4 to 7.
        device()->GetVertexShaderConstantF(first, m.getData(), 4);
        return m;
    }
    int stamp(const char* name)
    {
        // Builds the stamp the store writes on each register it sends: the constant's index in the
        // upper 16 bits and its change count in the lower 16. Index 3 with two changes gives
        // 0x30002. A register nothing has written reads 0 in these tests.
        const int index = _store->findShaderConstantIndex(kaStringRef(name));
        return (index << 16) | _store->getConstant(index)->_changeCount;
    }

    kaDxShaderConstantHelper* _store = nullptr;
    kaSmartPointer<kaGfxShaderConstantList> _list;
};

} // namespace

TEST_F(Dx9ShaderConstantTest, StampArraysFollowTheDeviceAndGoWithTheStore)
{
    const D3DCAPS9* caps = getDeviceCaps(context());
    ASSERT_NE(nullptr, caps);
    ASSERT_GT(caps->MaxVertexShaderConst, 0u);
    // The store sizes its float register stamps by the vertex constant count the device reports.
    EXPECT_EQ(static_cast<int>(caps->MaxVertexShaderConst), _store->getNumFloatRegisters());

    // A device reporting no vertex-shader constants gets 16 float registers.
    releaseContext();
    // The seam edits the caps seen by the next open. With zero constants reported, the store falls
    // back to 16 float registers.
    seam().editCaps = [](D3DCAPS9& c) { c.MaxVertexShaderConst = 0; };
    ASSERT_TRUE(opens());
    EXPECT_EQ(16, context()->getShaderConstantHelper()->getNumFloatRegisters());

    // Activating without a context is reported (the store still works with 16 registers).
    kaSmartPointer<kaShaderConstantHelper> loose;
    // This store is made with no context. activate(nullptr) reports once and still sizes 16
    // registers, and deactivate frees them, leaving a count of 0.
    loose.adopt(kaShaderConstantHelper::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    kaReportCapture reports;
    loose->activate(nullptr);
    EXPECT_EQ(1, reports.countContaining("vc==NULL, in kaDxShaderConstantHelper::activate()"));
    EXPECT_EQ(16, kaDxShaderConstantHelper::dynamicCast(loose)->getNumFloatRegisters());
    loose->deactivate();
    EXPECT_EQ(0, kaDxShaderConstantHelper::dynamicCast(loose)->getNumFloatRegisters());
}

TEST_F(Dx9ShaderConstantTest, TransformModifiersReadTheContextMatrices)
{
    // Model-view: scale 2, then move by (1, 2, 3). View: move by (0, 0, -5), so the model is the
    // model-view moved back by (0, 0, 5).
    const kaMatrix44f modelView(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    // Row vectors with the translation in row 3: the point (1, 1, 1, 1) becomes (2 + 1, 2 + 2, 2 +
    // 3, 1) = (3, 4, 5, 1) through the full model-view.
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
    // The model is derived as the model-view with this view undone, which here is the scale of 2
    // followed by a translation of (1, 2, 8).
    context()->setViewMatrixHint(translation(0, 0, -5));
    // The expectations below only hold if this context, whose matrices were just set, is the
    // global instance.
    ASSERT_EQ(static_cast<kaVisualContext*>(context()), kaVisualContext::getInstance());
    struct Case {
        KA_GFX_STATE_MODIFIER modifier;
        kaVec4f expected; // for the point (1, 1, 1, 1)
    };
    // XFORM33 uses only the upper 3x3 and keeps w, so the scale alone gives (2, 2, 2, 1).
    // TRANSPOSED dots each matrix row with the point: model row 3, (1, 2, 8, 1), gives w = 12.
    // INVERTED undoes the model: ((1-1)/2, (1-2)/2, (1-8)/2) = (0, -0.5, -3.5).
    const Case cases[] = {
        {KA_GFX_STATE_MODIFIER_XFORM33_MODEL, kaVec4f(2, 2, 2, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM33_TRANSPOSED_MODEL, kaVec4f(2, 2, 2, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_MODEL, kaVec4f(3, 4, 10, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_TRANSPOSED_MODEL, kaVec4f(2, 2, 2, 12)},
        {KA_GFX_STATE_MODIFIER_XFORM44_INVERTED_MODEL, kaVec4f(0, -0.5f, -3.5f, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM33_VIEW, kaVec4f(1, 1, 1, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_VIEW, kaVec4f(1, 1, -4, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_TRANSPOSED_VIEW, kaVec4f(1, 1, 1, -4)},
        {KA_GFX_STATE_MODIFIER_XFORM44_INVERTED_VIEW, kaVec4f(1, 1, 6, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM33_MODELVIEW, kaVec4f(2, 2, 2, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM33_INVERTED_MODELVIEW, kaVec4f(0.5f, 0.5f, 0.5f, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_MODELVIEW, kaVec4f(3, 4, 5, 1)},
        {KA_GFX_STATE_MODIFIER_XFORM44_TRANSPOSED_MODELVIEW, kaVec4f(2, 2, 2, 7)},
        {KA_GFX_STATE_MODIFIER_XFORM44_INVERTED_MODELVIEW, kaVec4f(0, -0.5f, -1, 1)},
    };
    // Each modifier runs alone on a fresh one-point list, so no case sees the result of another.
    for (const Case& c : cases) {
        kaSmartPointer<kaGfxStateModifierList> modifiers = makeTracked<kaGfxStateModifierList>();
        modifiers->append(c.modifier);
        kaSmartPointer<kaVec4fList> values = makeTracked<kaVec4fList>();
        values->append(kaVec4f(1, 1, 1, 1));
        _store->applyModifiers(values.getRaw(), modifiers.getRaw());
        // to_string of the enum labels a failure with the modifier's value.
        expectNear(c.expected, values->get(0), std::to_string(c.modifier).c_str());
    }

    // Modifiers run in turn; an invalid one ends the call and leaves what came before it.
    struct Sequence {
        std::vector<KA_GFX_STATE_MODIFIER> modifiers;
        kaVec4f expected; // for the direction (1, 1, 1, 0)
        int reports;
    };
    // With w = 0 the translation drops out, so (1, 1, 1, 0) becomes (2, 2, 2, 0) and W_ONE then
    // sets w to 1. In the second sequence TRANSPOSE raises the report and ends the call before
    // W_ONE, so w stays 0.
    const Sequence sequences[] = {
        {{KA_GFX_STATE_MODIFIER_XFORM44_MODELVIEW, KA_GFX_STATE_MODIFIER_W_ONE}, kaVec4f(2, 2, 2, 1), 0},
        {{KA_GFX_STATE_MODIFIER_XFORM44_MODELVIEW, KA_GFX_STATE_MODIFIER_TRANSPOSE, KA_GFX_STATE_MODIFIER_W_ONE},
         kaVec4f(2, 2, 2, 0),
         1},
    };
    for (const Sequence& s : sequences) {
        kaSmartPointer<kaGfxStateModifierList> modifiers = makeTracked<kaGfxStateModifierList>();
        for (KA_GFX_STATE_MODIFIER m : s.modifiers) modifiers->append(m);
        kaSmartPointer<kaVec4fList> values = makeTracked<kaVec4fList>();
        values->append(kaVec4f(1, 1, 1, 0));
        // A capture per sequence, so each count covers only that sequence's call.
        kaReportCapture reports;
        _store->applyModifiers(values.getRaw(), modifiers.getRaw());
        expectNear(s.expected, values->get(0), "sequence");
        EXPECT_EQ(s.reports, reports.countContaining("Invalid or inappropriate state modifier 1"));
    }

    // With an identity view the model is the model-view.
    context()->setViewMatrixHint(kaMatrix44f());
    kaSmartPointer<kaVec4fList> model = makeTracked<kaVec4fList>();
    kaSmartPointer<kaVec4fList> modelViewPoints = makeTracked<kaVec4fList>();
    // Both lists get the same two points, which then go through the model and the model-view in
    // turn.
    for (kaVec4fList* list : {model.getRaw(), modelViewPoints.getRaw()}) {
        list->append(kaVec4f(1, -2, 0.5f, 1));
        list->append(kaVec4f(4, 0, -3, 1));
    }
    kaSmartPointer<kaGfxStateModifierList> toModel = makeTracked<kaGfxStateModifierList>();
    toModel->append(KA_GFX_STATE_MODIFIER_XFORM44_MODEL);
    kaSmartPointer<kaGfxStateModifierList> toModelView = makeTracked<kaGfxStateModifierList>();
    toModelView->append(KA_GFX_STATE_MODIFIER_XFORM44_MODELVIEW);
    _store->applyModifiers(model.getRaw(), toModel.getRaw());
    _store->applyModifiers(modelViewPoints.getRaw(), toModelView.getRaw());
    for (int i = 0; i < 2; ++i) expectNear(modelViewPoints->get(i), model->get(i), "identity view");
}

TEST_F(Dx9ShaderConstantTest, CachedMatrixConstantsWithTheProjectionDepthFix)
{
    // Row 2 holds 1, 1 and row 3 holds -1, 0 in columns 2 and 3.
    const kaMatrix44f projection(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0);
    // Only entry (3, 2) differs from the projection that was set: -1 becomes -0.5, and the other
    // fifteen entries are kept.
    const kaMatrix44f adjusted(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -0.5f, 0);
    const kaMatrix44f modelView = translation(1, 2, 3);
    context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, projection);
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
    context()->setViewMatrixHint(translation(0, 0, -5));
    // Refreshes the named matrix constants from the current stacks and the view hint.
    ContextPeek::runUpdateCachedConstants(context());

    struct Expected {
        const char* name;
        kaMatrix44f matrix; // before the transpose
    };
    // mvp is the model-view times the stored projection, in row-vector order. The model is the
    // model-view with the view (0, 0, -5) undone, a translation of (1, 2, 3 + 5).
    const Expected expected[] = {
        {"matrix.modelview", modelView},
        {"matrix.projection", adjusted},
        {"matrix.mvp", modelView * adjusted},
        {"matrix.model", translation(1, 2, 8)},
    };
    for (const Expected& e : expected) {
        kaMatrix44f stored;
        // The store keeps each matrix transposed, so it is transposed back before the comparison.
        ASSERT_TRUE(context()->getMatrixConstant(kaStringRef(e.name), stored)) << e.name;
        stored.transpose();
        expectNear(e.matrix, stored, e.name);
    }

    // A refresh with nothing changed counts no change; a new model-view changes all but the projection.
    std::vector<int> before;
    // A stamp holds the index and the change count, so an unchanged stamp means no change was
    // counted.
    for (const Expected& e : expected) before.push_back(stamp(e.name));
    ContextPeek::runUpdateCachedConstants(context());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], stamp(expected[i].name)) << expected[i].name;
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, translation(0, 1, 0));
    ContextPeek::runUpdateCachedConstants(context());
    // Only index 1, the projection, keeps its stamp; the model-view, mvp and model all follow the
    // new model-view.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(i == 1, before[i] == stamp(expected[i].name)) << expected[i].name;
}

TEST_F(Dx9ShaderConstantTest, AMatrixIsSentOnlyWhenItsRegistersDoNotHoldIt)
{
    const kaMatrix44f a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const kaMatrix44f b = translation(7, 8, 9);
    context()->setMatrixConstant(kaStringRef("test.matrix"), a);
    // The matrix takes the four registers c4 to c7.
    kaGfxShaderConstant* c = add("test.matrix", 4, 4);

    kaReportCapture reports;
    // The first upload looks the name up, reports once that no cached index was found, and keeps
    // the index it finds on the description for later uploads.
    upload();
    EXPECT_EQ(1, reports.countContaining("Cached index not found for state test.matrix"));
    EXPECT_EQ(_store->findShaderConstantIndex(kaStringRef("test.matrix")), c->getCachedIndex());
    EXPECT_EQ(a, matrixRegisters(4));
    // Each of the four registers carries the constant's stamp, while register 8, just past them,
    // stays unstamped.
    for (unsigned int r = 4; r < 8; ++r)
        EXPECT_EQ(stamp("test.matrix"), _store->getRegisterStamp(true, KA_VC_CONSTANT_MATRIX, r));
    EXPECT_EQ(0, _store->getRegisterStamp(true, KA_VC_CONSTANT_MATRIX, 8));

    // Nothing sent: the registers keep what was written behind the store's back.
    scribble(4, 4);
    // The stamps still match the constant, so this upload sends nothing and the junk stays in
    // place.
    upload();
    // Setting an equal matrix counts no change, so the upload after it sends nothing either.
    context()->setMatrixConstant(kaStringRef("test.matrix"), a);
    upload();
    expectNear(kJunk, floatRegister(4), "unchanged");
    expectNear(kJunk, floatRegister(7), "unchanged");

    // Another value, or an upload of everything, sends registers 4 to 7 again.
    context()->setMatrixConstant(kaStringRef("test.matrix"), b);
    // The new value raises the change count, so the stamps differ and all four registers are sent.
    upload();
    EXPECT_EQ(b, matrixRegisters(4));
    scribble(4, 4);
    // With onlyChanged false the junk is overwritten even though the stamps match.
    upload(true, false);
    EXPECT_EQ(b, matrixRegisters(4));
    EXPECT_EQ(1, reports.countContaining("Cached index not found")); // the index stays cached
}

TEST_F(Dx9ShaderConstantTest, ConstantsSharingRegistersAreBothSentAgain)
{
    context()->setVectorConstant(kaStringRef("test.first"), kaVec4f(1, 1, 1, 1));
    context()->setVectorConstant(kaStringRef("test.second"), kaVec4f(2, 2, 2, 2));
    add("test.first", 10);
    // Both descriptions feed register 10.
    add("test.second", 10);
    for (int round = 0; round < 3; ++round) {
        // Each overwrites the other's stamp, so every upload sends both, the second last.
        seam().resetCalls();
        upload();
        // One device call per constant each round: the second replaces the first's stamp, so the
        // first is sent again in the next round.
        EXPECT_EQ(2, seam().calls("IDirect3DDevice9::SetVertexShaderConstantF")) << round;
        expectNear(kaVec4f(2, 2, 2, 2), floatRegister(10), "second wins");
    }
    // Alone, a constant is sent once and then holds its registers.
    _list->remove(1);
    // After the second description is removed, register 10 still holds its stamp. The first upload
    // therefore sends the first constant, and the second upload finds the first's own stamp and
    // sends nothing.
    seam().resetCalls();
    upload();
    upload();
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetVertexShaderConstantF"));
    expectNear(kaVec4f(1, 1, 1, 1), floatRegister(10), "first alone");
}

TEST_F(Dx9ShaderConstantTest, EachKindGoesToItsRegisters)
{
    // Never set: no value, nothing sent, no stamp.
    add("test.unset", 20);
    // A vector through NORMALIZE3: sent normalised, stored as it was.
    context()->setVectorConstant(kaStringRef("test.direction"), kaVec4f(3, 0, 4, 2));
    // (3, 0, 4) has length 5, so the register gets (0.6, 0, 0.8) with w kept at 2, while the store
    // keeps the value unnormalised.
    add("test.direction", 21, 1, 1, {KA_GFX_STATE_MODIFIER_NORMALIZE3});
    // A matrix through TRANSPOSE.
    const kaMatrix44f m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    context()->setMatrixConstant(kaStringRef("test.transposed"), m);
    // The four registers from 22 receive the transpose of m.
    add("test.transposed", 22, 4, 1, {KA_GFX_STATE_MODIFIER_TRANSPOSE});
    // A vector array of 8 elements over a list of 5.
    kaSmartPointer<kaVec4fList> five = makeTracked<kaVec4fList>();
    for (int i = 0; i < 5; ++i) five->append(kaVec4f(float(i), 0, 0, 1));
    context()->setVectorArrayConstant(kaStringRef("test.palette"), five);
    // Eight elements from register 30 over a list of five: registers 30 to 34 get the values, and
    // 35 to 37 are left unwritten but still carry the stamp.
    add("test.palette", 30, 1, 8);
    // An empty vector array sends nothing and still stamps.
    kaSmartPointer<kaVec4fList> empty = makeTracked<kaVec4fList>();
    context()->setVectorArrayConstant(kaStringRef("test.empty"), empty);
    // Registers 40 and 41 are stamped but neither is written.
    add("test.empty", 40, 1, 2);
    // A matrix array: two matrices, the second sent first through the element index.
    kaSmartPointer<kaMatrix44fList> matrices = makeTracked<kaMatrix44fList>();
    matrices->append(translation(1, 0, 0));
    matrices->append(translation(0, 2, 0));
    context()->setMatrixArrayConstant(kaStringRef("test.bones"), matrices);
    // Element index 1 starts at the second matrix. Only one matrix remains from there, so
    // registers 50 to 53 get it and 54 to 57 are left alone.
    add("test.bones", 50, 4, 2)->setElementIndex(1);
    // Integer and bool registers.
    context()->setIntegerConstant(kaStringRef("test.loops"), kaVec4i(3, 1, 2, 0));
    // Integer register 2, which belongs to a register file separate from float register 2.
    add("test.loops", 2);
    context()->setBoolConstant(kaStringRef("test.skin"), 1);
    add("test.skin", 5);
    kaSmartPointer<kaIntList> flags = makeTracked<kaIntList>();
    flags->append(1);
    flags->append(0);
    flags->append(1);
    context()->setBoolArrayConstant(kaStringRef("test.flags"), flags);
    // Four bool registers from 8 over three flags: registers 8, 9 and 10 get 1, 0 and 1, and
    // register 11 is stamped without being written.
    add("test.flags", 8, 1, 4);

    // Before the upload every float register the list uses reads junk and the first 16 bool
    // registers read false, so each value that is sent shows up.
    scribble(0, 64);
    const int zeros[16] = {};
    device()->SetVertexShaderConstantB(0, zeros, 16);
    upload();

    expectNear(kJunk, floatRegister(20), "unset");
    EXPECT_EQ(0, _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR, 20));
    expectNear(kaVec4f(0.6f, 0, 0.8f, 2), floatRegister(21), "normalised");
    kaVec4f stored;
    ASSERT_TRUE(context()->getVectorConstant(kaStringRef("test.direction"), stored));
    EXPECT_EQ(kaVec4f(3, 0, 4, 2), stored);
    kaMatrix44f transposed;
    transposed.transpose(m);
    EXPECT_EQ(transposed, matrixRegisters(22));
    for (unsigned int i = 0; i < 8; ++i) {
        if (i < 5) expectNear(kaVec4f(float(i), 0, 0, 1), floatRegister(30 + i), "palette");
        else expectNear(kJunk, floatRegister(30 + i), "past the palette");
        // The stamp covers all eight elements, including the three past the end of the list.
        EXPECT_EQ(stamp("test.palette"), _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR_ARRAY, 30 + i)) << i;
    }
    expectNear(kJunk, floatRegister(40), "empty");
    EXPECT_EQ(stamp("test.empty"), _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR_ARRAY, 41));
    // From the element index on, only what the list holds: one matrix of the eight registers.
    EXPECT_EQ(translation(0, 2, 0), matrixRegisters(50));
    expectNear(kJunk, floatRegister(54), "past the bones");
    int ints[4] = {};
    device()->GetVertexShaderConstantI(2, ints, 1);
    EXPECT_EQ(kaVec4i(3, 1, 2, 0), kaVec4i(ints[0], ints[1], ints[2], ints[3]));
    EXPECT_EQ(stamp("test.loops"), _store->getRegisterStamp(true, KA_VC_CONSTANT_INTEGER, 2));
    // Integer stamps are kept apart from float stamps.
    EXPECT_EQ(0, _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR, 2)); // int registers are their own
    BOOL bools[16] = {};
    device()->GetVertexShaderConstantB(0, bools, 16);
    EXPECT_TRUE(bools[5]);
    EXPECT_TRUE(bools[8]);
    EXPECT_FALSE(bools[9]);
    EXPECT_TRUE(bools[10]);
    EXPECT_EQ(stamp("test.flags"), _store->getRegisterStamp(true, KA_VC_CONSTANT_BOOL_ARRAY, 11));

    // The same list on the pixel-shader registers: the pixel stamps start empty.
    scribble(0, 32, false);
    upload(false);
    expectNear(kaVec4f(0.6f, 0, 0.8f, 2), floatRegister(21, false), "pixel normalised");
    // Palette element 4 lands at register 34.
    expectNear(kaVec4f(4, 0, 0, 1), floatRegister(34, false), "pixel palette");
    EXPECT_EQ(stamp("test.palette"), _store->getRegisterStamp(false, KA_VC_CONSTANT_VECTOR_ARRAY, 37));
    device()->GetPixelShaderConstantI(2, ints, 1);
    EXPECT_EQ(kaVec4i(3, 1, 2, 0), kaVec4i(ints[0], ints[1], ints[2], ints[3]));
}

TEST_F(Dx9ShaderConstantTest, RegistersBeyondTheDeviceAreNeitherSentNorStamped)
{
    const unsigned int last = static_cast<unsigned int>(_store->getNumFloatRegisters()) - 1;
    kaSmartPointer<kaVec4fList> four = makeTracked<kaVec4fList>();
    for (int i = 0; i < 4; ++i) four->append(kaVec4f(float(i + 1), 0, 0, 0));
    context()->setVectorArrayConstant(kaStringRef("test.edge"), four);
    // Starting at last - 1, four elements would reach last + 2. Only last - 1 and last exist, so
    // only two are sent.
    add("test.edge", last - 1, 1, 4); // two of its four registers exist
    context()->setVectorConstant(kaStringRef("test.outside"), kaVec4f(5, 5, 5, 5));
    // This constant lies wholly beyond the device, so it is neither sent nor stamped.
    add("test.outside", last + 1);
    context()->setIntegerConstant(kaStringRef("test.lastInts"), kaVec4i(1, 2, 3, 4));
    // Three integer registers from 15; the test expects register 15 to receive the vector, with no
    // error report.
    add("test.lastInts", 15, 1, 3);
    // An element index past the list's end reads nothing.
    add("test.edge", 60, 1, 2)->setElementIndex(7);

    scribble(last - 1, 2);
    scribble(60, 2);
    kaReportCapture reports;
    upload();
    expectNear(kaVec4f(1, 0, 0, 0), floatRegister(last - 1), "first existing");
    expectNear(kaVec4f(2, 0, 0, 0), floatRegister(last), "last existing");
    EXPECT_EQ(stamp("test.edge"), _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR_ARRAY, last));
    EXPECT_EQ(0, _store->getRegisterStamp(true, KA_VC_CONSTANT_VECTOR, last + 1));
    int ints[4] = {};
    device()->GetVertexShaderConstantI(15, ints, 1);
    EXPECT_EQ(kaVec4i(1, 2, 3, 4), kaVec4i(ints[0], ints[1], ints[2], ints[3]));
    expectNear(kJunk, floatRegister(60), "element index past the list");
    // Neither the clamping nor the empty read raises an error report.
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));

    // The clamped constant counts as current: the next upload sends nothing.
    scribble(last - 1, 2);
    upload();
    expectNear(kJunk, floatRegister(last), "not sent again");
}

TEST_F(Dx9ShaderConstantTest, RawRegistersReportBadStartsAndDumpWhatTheyWrite)
{
    const kaVec4f v(1, 2, 3, 4);
    const kaVec4i iv(5, 6, 7, 8);
    const int flag = 1;
    kaVec4f out;
    // Raw writes and reads of one register per stage, made through the context.
    context()->setVertexShaderConstantVec4f(3, &v, 1);
    context()->getVertexShaderConstantVec4f(3, &out, 1);
    EXPECT_EQ(v, out);
    context()->setPixelShaderConstantVec4f(4, &v, 1);
    context()->getPixelShaderConstant_Dx(4, &out, 1);
    EXPECT_EQ(v, out);

    kaReportCapture reports;
    seam().resetCalls();
    int bools[2] = {0, 0};
    device()->SetVertexShaderConstantB(0, bools, 2);
    device()->SetPixelShaderConstantB(0, bools, 2);
    // Negative start registers are refused with a report that names the method and the register.
    context()->setVertexShaderConstantBool(-1, &flag, 1);
    context()->setVertexShaderConstantVec4i(-2, &iv, 1);
    context()->setPixelShaderConstantBool(-1, &flag, 1);
    context()->setPixelShaderConstantVec4i(-3, &iv, 1);
    EXPECT_EQ(1, reports.countContaining("setVertexShaderConstantBool: Invalid start register: -1"));
    EXPECT_EQ(1, reports.countContaining("setVertexShaderConstantVec4i: Invalid start register: -2"));
    EXPECT_EQ(1, reports.countContaining("setPixelShaderConstantBool: Invalid start register: -1"));
    EXPECT_EQ(1, reports.countContaining("setPixelShaderConstantVec4i: Invalid start register: -3"));
    // No integer write from a refused call reached the device.
    EXPECT_EQ(0,
              seam().calls("IDirect3DDevice9::SetVertexShaderConstantI") +
                  seam().calls("IDirect3DDevice9::SetPixelShaderConstantI"));

    // The dump switch, read from the settings when a context is made.
    reports.clear();
    context()->setVertexShaderConstantVec4f(3, &v, 1);
    // With the dump setting off, a write produces no notice.
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_NOTICE));
    releaseContext();
    // The setting is read when a context is made, so the context is closed and opened again for it
    // to take effect.
    _settings.set("dumpShaderConstants", 1);
    ASSERT_TRUE(opens());
    EXPECT_TRUE(kaDxVisualContext::getDumpShaderConstants());
    reports.clear();
    const kaVec4f two[2] = {v, kaVec4f(0.5f, 0, 0, 1)};
    const int flags[2] = {1, 0};
    // Two registers from c3 dump as two lines, c3 and c4. Each register written gives one notice,
    // so the six calls give eight.
    context()->setVertexShaderConstantVec4f(3, two, 2);
    context()->setVertexShaderConstantVec4i(1, &iv, 1);
    context()->setVertexShaderConstantBool(6, flags, 2);
    context()->setPixelShaderConstantVec4f(2, &v, 1);
    context()->setPixelShaderConstantVec4i(0, &iv, 1);
    context()->setPixelShaderConstantBool(7, &flag, 1);
    const char* notices[] = {"set vertex c3 = 1.000000 2.000000 3.000000 4.000000",
                             "set vertex c4 = 0.500000 0.000000 0.000000 1.000000",
                             "set vertex int c1 = 5 6 7 8",
                             "set vertex bool c6 = 1",
                             "set vertex bool c7 = 0",
                             "set pixel c2 = 1.000000 2.000000 3.000000 4.000000",
                             "set pixel int c0 = 5 6 7 8",
                             "set pixel bool c7 = 1"};
    for (const char* notice : notices) EXPECT_EQ(1, reports.countContaining(notice)) << notice;
    EXPECT_EQ(8, reports.count(KA_REPORT_LEVEL_NOTICE));
}

TEST_F(Dx9ShaderConstantTest, WithoutADeviceTheRegistersAreLeftAlone)
{
    releaseContext();
    // The context is made but not opened, so it has no device.
    makeContext(); // not opened
    const kaVec4f v(1, 2, 3, 4);
    kaVec4f out(7, 7, 7, 7);
    kaReportCapture reports;
    context()->setVertexShaderConstantVec4f(0, &v, 1);
    context()->getVertexShaderConstantVec4f(0, &out, 1);
    context()->setPixelShaderConstantVec4f(0, &v, 1);
    context()->getPixelShaderConstantVec4f(0, &out, 1);
    EXPECT_EQ(kaVec4f(7, 7, 7, 7), out);
    // Each of the four calls reports the failed device check once, and the reads leave `out` as it
    // was.
    EXPECT_EQ(4, reports.countContaining("the condition 'deviceExists_Dx()' failed."));
}

TEST_F(Dx9ShaderConstantTest, OnlyTheDefaultAndShaderVertexPipelineModesAreTaken)
{
    struct Case {
        int mode;
        KA_GFX_VERTEX_PIPELINE_MODE after;
        bool accepted;
    };
    // KDM and -1 are refused and leave the mode as it was; the two accepted modes set it.
    const Case cases[] = {
        {KA_GFX_VERTEX_PIPELINE_MODE_SHADER, KA_GFX_VERTEX_PIPELINE_MODE_SHADER, true},
        {KA_GFX_VERTEX_PIPELINE_MODE_KDM, KA_GFX_VERTEX_PIPELINE_MODE_SHADER, false},
        {KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT, KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT, true},
        {-1, KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT, false},
    };
    EXPECT_EQ(KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT, context()->getVertexPipelineMode());
    for (const Case& c : cases) {
        // Cleared first, so the dirty bit shows only the effect of this call.
        context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
        kaReportCapture reports;
        context()->setVertexPipelineMode(static_cast<KA_GFX_VERTEX_PIPELINE_MODE>(c.mode));
        EXPECT_EQ(c.after, context()->getVertexPipelineMode()) << c.mode;
        // An accepted mode marks the vertex shader dirty; a refused one marks nothing.
        EXPECT_EQ(c.accepted, context()->isAnythingDirty(kaDxVisualContext::DIRTY_VERTEX_SHADER)) << c.mode;
        const std::string text =
            "Invalid/unsupported mode passed to setVertexPipelineMode (" + std::to_string(c.mode) + ").";
        EXPECT_EQ(c.accepted ? 0 : 1, reports.countContaining(text.c_str())) << c.mode;
    }
}
