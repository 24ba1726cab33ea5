// The Direct3D 9 context's matrix stacks on a real device: the fifteen stacks, the operations on
// their tops, the conversions to Direct3D's conventions (read back with GetTransform), texture
// transforms and their flags, the vertex-blending switch, the view-matrix hint and the standard
// matrix constants, and a fixed-function draw moved by the model-view matrix.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include "win32DX/kaDxContextExtensions.h"

#include <basken/kaReport.h>
#include <corvale/kaVec3f.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <functional>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Builds the engine matrix from the sixteen floats of a D3DMATRIX in row order, so readbacks
// compare element by element.
kaMatrix44f toMatrix(const D3DMATRIX& m)
{
    return kaMatrix44f(&m.m[0][0]);
}

void expectNear(const kaMatrix44f& expected, const kaMatrix44f& actual)
{
    // Element-wise comparison with tolerance 1e-5, reporting the row and column of any mismatch.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), 1e-5f) << r << "," << c;
}

// A right-handed perspective projection with depth -1..1 (row vectors).
kaMatrix44f perspective(float n, float f)
{
    // x scale 1.5 and y scale 2; for n = 1 and f = 100 row 2 ends in 101/-99 and -1, and row 3
    // holds 200/-99 in column 2.
    return kaMatrix44f(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, (f + n) / (n - f), -1.0f, 0, 0, 2.0f * f * n / (n - f), 0);
}

class Dx9MatrixTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        ASSERT_TRUE(opens());
    }

    // Reads a transform back from the device, zeroed first so a failed read gives an all-zero
    // matrix.
    kaMatrix44f transform(D3DTRANSFORMSTATETYPE type)
    {
        D3DMATRIX m;
        std::memset(&m, 0, sizeof(m));
        device()->GetTransform(type, &m);
        return toMatrix(m);
    }

    DWORD flags(int stage)
    {
        // Starts at the marker so flags that were never written cannot pass for 0.
        DWORD value = 0xDEADBEEF;
        device()->GetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, &value);
        return value;
    }

    // Counts SetTransform calls since the last resetCalls, the cost measure used below.
    int transforms() { return seam().calls("IDirect3DDevice9::SetTransform"); }
};

// Negates z; the device view starts as this flip, and views set later are multiplied by it.
const kaMatrix44f kFlipZ(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);

} // namespace

TEST_F(Dx9MatrixTest, FifteenStacksStartWithTheIdentityAndTheViewCarriesTheFlip)
{
    const kaMatrix44f identity;
    // Stacks 0 through NUM_MATRIX_STACKS - 1 each start at the identity.
    for (int stack = 0; stack < kaDxVisualContext::NUM_MATRIX_STACKS; ++stack) {
        const kaMatrix44f* top = context()->getMatrix(static_cast<KA_GFX_MATRIX_STACK>(stack));
        ASSERT_NE(nullptr, top) << stack;
        EXPECT_EQ(identity, *top) << stack;
    }
    EXPECT_FLOAT_EQ(-1.0f, ContextPeek::projectionZscale(context()));
    expectNear(kFlipZ, transform(D3DTS_VIEW));
    expectNear(identity, transform(D3DTS_WORLD));
    // The identity projection: row 2 negated, then each row's third column the mean of the third and fourth.
    expectNear(kaMatrix44f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0.5f, 1), transform(D3DTS_PROJECTION));
}

TEST_F(Dx9MatrixTest, ProjectionDepthIsRemappedAndViewTimesProjectionKeepsTheEngineProduct)
{
    const kaMatrix44f projection = perspective(1.0f, 100.0f);
    seam().resetCalls();
    context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, projection);
    EXPECT_EQ(2, transforms()); // the projection sends the view again
    kaMatrix44f expected = projection;
    // The same conversion by hand: negate row 2, then average columns 2 and 3 in every row.
    for (int c = 0; c < 4; ++c) expected(2, c) = -expected(2, c);
    for (int r = 0; r < 4; ++r) expected(r, 2) = (expected(r, 2) + expected(r, 3)) * 0.5f;
    expectNear(expected, transform(D3DTS_PROJECTION));
    // Points on the near and far planes (engine view space looks down -z) reach depth 0 and 1.
    const kaMatrix44f product = transform(D3DTS_VIEW) * transform(D3DTS_PROJECTION);
    // z = -1 is the near plane and -100 the far plane of perspective(1,100).
    for (float z : {-1.0f, -100.0f}) {
        kaVec4f p(0.0f, 0.0f, z, 1.0f);
        p.transformPoint(product);
        // After the divide, depth lands at 0 for near and 1 for far, where the engine's range is
        // -1..1.
        EXPECT_NEAR(z == -1.0f ? 0.0f : 1.0f, p.z / p.w, 1e-5f);
        kaVec4f q(0.0f, 0.0f, z, 1.0f);
        q.transformPoint(projection);
        // x and w match the engine projection, so the flip and the conversion together remap only
        // depth.
        EXPECT_NEAR(q.x, p.x, 1e-5f);
        EXPECT_NEAR(q.w, p.w, 1e-5f);
    }
}

TEST_F(Dx9MatrixTest, OperationsOnTheTopAndWhatTheyCost)
{
    const kaMatrix44f a = translation(1, 2, 3);
    const kaMatrix44f b = translation(0, 0, 5);
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, a);
    seam().resetCalls();
    context()->pushMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    // Push copies the top without sending anything.
    EXPECT_EQ(0, transforms());
    context()->postMultiply(KA_GFX_MATRIX_STACK_MODELVIEW, b);
    // With row vectors, postMultiply puts b on the right: top = a * b.
    EXPECT_EQ(1, transforms());
    expectNear(a * b, transform(D3DTS_WORLD));
    context()->popMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
    // Pop sends the restored top, the second SetTransform.
    EXPECT_EQ(2, transforms());
    expectNear(a, transform(D3DTS_WORLD));
    context()->pushPreMultiply(KA_GFX_MATRIX_STACK_MODELVIEW, b);
    // pushPreMultiply pushes and then puts b on the left: b * a.
    expectNear(b * a, transform(D3DTS_WORLD));
    context()->preMultiply(KA_GFX_MATRIX_STACK_MODELVIEW, a);
    // preMultiply puts a on the left of b * a: a * b * a.
    expectNear(a * b * a, transform(D3DTS_WORLD));
    context()->pushPostMultiply(KA_GFX_MATRIX_STACK_MODELVIEW, b);
    // pushPostMultiply puts b on the right: a * b * a * b.
    expectNear(a * b * a * b, transform(D3DTS_WORLD));
    kaMatrix44f copy;
    context()->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, copy);
    expectNear(a * b * a * b, copy);

    // Vertex-blend stacks go to the world matrices 1..4, unchanged.
    context()->setMatrix(KA_GFX_MATRIX_STACK_VERTEX_BLEND_2, a);
    // No view flip or depth conversion applies to the blend matrices.
    expectNear(a, transform(D3DTS_WORLDMATRIX(3)));

    // Capacity, an empty stack, and stacks that do not exist.
    context()->setStackSize(KA_GFX_MATRIX_STACK_TEXTURE_3, 32);
    EXPECT_EQ(32, context()->getStackSize(KA_GFX_MATRIX_STACK_TEXTURE_3));
    {
        kaReportCapture reports;
        // Popping the empty stack reports; the reports are then cleared, so the following
        // setMatrix is checked for producing none.
        context()->popMatrix(KA_GFX_MATRIX_STACK_TEXTURE_3);
        reports.clear();
        context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_3, b);
        EXPECT_EQ(0, reports.count());
        expectNear(b, *context()->getMatrix(KA_GFX_MATRIX_STACK_TEXTURE_3));
    }
    seam().resetCalls();
    kaReportCapture reports;
    // -1 and 15 lie just outside the fifteen stacks.
    for (int stack : {-1, 15}) {
        const KA_GFX_MATRIX_STACK s = static_cast<KA_GFX_MATRIX_STACK>(stack);
        context()->setMatrix(s, a);
        context()->pushMatrix(s);
        EXPECT_EQ(nullptr, context()->getMatrix(s));
        EXPECT_EQ(0, context()->getStackSize(s));
    }
    EXPECT_EQ(0, transforms());
    // Each of the four calls reports once per invalid stack, giving four reports each, and none
    // sends a transform.
    EXPECT_EQ(4, reports.countContaining("Invalid matrix stack: -1"));
    EXPECT_EQ(4, reports.countContaining("Invalid matrix stack: 15"));
}

TEST_F(Dx9MatrixTest, TheViewStackAndSetupAll)
{
    const kaMatrix44f view = translation(0, 0, -4);
    context()->setMatrix_Dx(kaDxVisualContext::KA_GFX_MATRIX_STACK_DX_VIEW, view);
    // The Direct3D view stack is sent combined with the z flip.
    expectNear(view * kFlipZ, transform(D3DTS_VIEW));
    context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, perspective(1.0f, 10.0f));
    // Changing the projection resends the view unchanged.
    expectNear(view * kFlipZ, transform(D3DTS_VIEW));
    // runSetupAll leaves stack 14 at the identity and the device view at the bare flip, and sends
    // the projection again converted.
    ContextPeek::runSetupAll(context());
    expectNear(kaMatrix44f(), *context()->getMatrix(static_cast<KA_GFX_MATRIX_STACK>(14)));
    expectNear(kFlipZ, transform(D3DTS_VIEW));
    kaMatrix44f expected = perspective(1.0f, 10.0f);
    for (int c = 0; c < 4; ++c) expected(2, c) = -expected(2, c);
    for (int r = 0; r < 4; ++r) expected(r, 2) = (expected(r, 2) + expected(r, 3)) * 0.5f;
    expectNear(expected, transform(D3DTS_PROJECTION));
}

TEST_F(Dx9MatrixTest, TextureMatricesCountsAndFlags)
{
    const kaMatrix44f m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // AUTO_UPDATE with vertex coordinates: count 2 with the matrix on, the translation moves to row 2.
    context()->setTextureMatrixState(1, true);
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_1, m);
    // -1 is the AUTO_UPDATE count.
    EXPECT_EQ(-1, context()->getTextureTransformCount_Dx(1));
    EXPECT_EQ(DWORD(D3DTTFF_COUNT2), flags(1));
    // Column 3 is copied into column 2 (3 becomes 4, 7 becomes 8) and row 3 into row 2, with (2,2)
    // = 16 while (2,3) keeps 12.
    expectNear(kaMatrix44f(1, 2, 4, 4, 5, 6, 8, 8, 13, 14, 16, 12, 13, 14, 15, 16), transform(D3DTS_TEXTURE1));
    context()->setTextureMatrixState(1, false);
    EXPECT_EQ(0u, flags(1));

    // Explicit count 3, projected; without AUTO_UPDATE and with the matrix off, the flags are 0.
    context()->setTextureTransformCount_Dx(2, 3, true);
    EXPECT_EQ(3, context()->getTextureTransformCount_Dx(2));
    EXPECT_TRUE(context()->getTextureProjectionState_Dx(2));
    // Count and projection are kept while the matrix is off, but the flags stay 0 until it is on.
    EXPECT_EQ(0u, flags(2));
    context()->setTextureMatrixState(2, true);
    EXPECT_EQ(DWORD(D3DTTFF_COUNT3 | D3DTTFF_PROJECTED), flags(2));
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_2, m);
    // With an explicit count, the matrix reaches the device unchanged.
    expectNear(m, transform(D3DTS_TEXTURE2));

    // AUTO_UPDATE derives 3 for camera-space positions, matrix on or off.
    context()->setTextureTransformCount_Dx(3, -1, false);
    // The coordinate source is written directly through ContextPeek.
    ContextPeek::texCoordSource(context())[3] = KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION;
    for (bool on : {false, true}) {
        context()->setTextureMatrixState(3, on);
        EXPECT_EQ(DWORD(D3DTTFF_COUNT3), flags(3)) << on;
    }

    // An emulated sphere map: count 2 and the bias matrix applied.
    ContextPeek::disableHardwareSphereMapping(context()) = true;
    ContextPeek::texCoordSource(context())[4] = KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP;
    context()->setTextureMatrixState(4, false);
    // With hardware sphere mapping disabled, the sphere-map source forces count 2 even with the
    // matrix off.
    EXPECT_EQ(DWORD(D3DTTFF_COUNT2), flags(4));
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_4, translation(0.25f, 0, 0));
    const kaMatrix44f bias(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    // The bias scales by 0.5 and offsets by 0.5, mapping -1..1 to 0..1, applied after the stage
    // matrix.
    expectNear(translation(0.25f, 0, 0) * bias, transform(D3DTS_TEXTURE4));

    // A count out of range is reported and kept; the flags check reports it again.
    kaReportCapture reports;
    context()->setTextureTransformCount_Dx(5, 7, false);
    EXPECT_EQ(1, reports.countContaining("Texture transform count must be in the range 0..4"));
    context()->setTextureMatrixState(5, true);
    // The stored 7 then fails the flags check and is reported with that assertion text.
    EXPECT_EQ(1, reports.countContaining("'_textureTransformCount[stage] >= 0 && _textureTransformCount[stage] <= 4'"));

    // The texture-matrix disable switch keeps the matrix off.
    kaSmartPointer<kaDisableExt> ext;
    ext.adopt(kaDisableExt::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    ext->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_TEXTUREMATRIX, true);
    context()->setTextureMatrixState(6, true);
    // The switch forces the state off, yet the texture-matrix group is still marked dirty.
    EXPECT_FALSE(context()->getTextureMatrixState(6));
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_TEXTURE_MATRIX_STATE));
}

TEST_F(Dx9MatrixTest, VertexBlendingSwitchAndTheStandardConstants)
{
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    context()->setVertexBlendingState(true);
    EXPECT_TRUE(context()->getVertexBlendingState());
    // Turning blending on marks the vertex shader, vertex array and matrix palette groups
    // together.
    EXPECT_TRUE(context()->isEverythingDirty(kaDxVisualContext::DIRTY_VERTEX_SHADER |
                                             kaDxVisualContext::DIRTY_VERTEX_ARRAY |
                                             kaDxVisualContext::DIRTY_MATRIX_PALETTE));
    kaSmartPointer<kaDisableExt> ext;
    ext.adopt(kaDisableExt::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    ext->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_VERTEXBLENDING, true);
    context()->setVertexBlendingState(true);
    EXPECT_FALSE(context()->getVertexBlendingState());

    // The constants made with the stacks.
    kaVec4fList* blending = nullptr;
    ASSERT_TRUE(context()->getVectorArrayConstant(kaStringRef("matrix.blending"), blending));
    ASSERT_NE(nullptr, blending);
    // The palette constant holds 768 vectors, and the texture constant holds one matrix for each
    // of 8 stages.
    EXPECT_EQ(768, blending->getCount());
    kaMatrix44fList* textures = nullptr;
    ASSERT_TRUE(context()->getMatrixArrayConstant(kaStringRef("matrix.texture"), textures));
    ASSERT_NE(nullptr, textures);
    EXPECT_EQ(8, textures->getCount());
    kaVec4f helper;
    ASSERT_TRUE(context()->getVectorConstant(kaStringRef("constant.blendhelper"), helper));
    EXPECT_EQ(kaVec4f(1.0f, 0.5f, 0.0f, 765.01f), helper);
    for (const char* name :
         {"matrix.modelview", "matrix.projection", "matrix.mvp", "matrix.view.inverse", "matrix.model"}) {
        // Prefilled with 2s so that a getter that writes nothing fails the identity check.
        kaMatrix44f m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2);
        EXPECT_TRUE(context()->getMatrixConstant(kaStringRef(name), m)) << name;
        EXPECT_EQ(kaMatrix44f(), m) << name;
    }

    // A change of a stack marks the matrices for the constants.
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, translation(1, 0, 0));
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_MATRICES));

    // The view-matrix hint and its affine inverse.
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    const kaMatrix44f view = translation(3, -2, 7);
    context()->setViewMatrixHint(view);
    // The hint marks the shader constants group.
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_SHADER_CONSTANTS));
    kaMatrix44f m;
    ASSERT_TRUE(context()->getMatrixConstant(kaStringRef("matrix.view"), m));
    EXPECT_EQ(view, m);
    ASSERT_TRUE(context()->getMatrixConstant(kaStringRef("matrix.view.inverse"), m));
    // The affine inverse of a pure translation negates it: (3,-2,7) becomes (-3,2,-7).
    expectNear(translation(-3, 2, -7), m);
}

TEST_F(Dx9MatrixTest, TheModelViewMatrixMovesAFixedFunctionDraw)
{
    for (float shift : {0.0f, 1.0f}) {
        ASSERT_TRUE(context()->beginDraw());
        device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device()->SetTexture(0, nullptr);
        device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // Lighting off, so the white vertex colour reaches the pixel unchanged.
        device()->SetRenderState(D3DRS_LIGHTING, FALSE);
        context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, translation(shift, 0, 0));
        // A quad over the left half of the target, moved right by the model-view matrix.
        const ColoredVertex quad[4] = {
            {-1, -1, 0, 0xFFFFFFFF}, {-1, 1, 0, 0xFFFFFFFF}, {0, -1, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}};
        device()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColoredVertex));
        const DWORD left = readPixel(kWidth / 4, kHeight / 2) & 0xFFFFFF;
        const DWORD right = readPixel(3 * kWidth / 4, kHeight / 2) & 0xFFFFFF;
        context()->endDraw();
        // With shift 0 the left-quarter pixel is white and the right one black; shift 1 moves the
        // quad to x 0..1 and swaps them.
        EXPECT_EQ(shift == 0.0f ? 0xFFFFFFu : 0u, left) << shift;
        EXPECT_EQ(shift == 0.0f ? 0u : 0xFFFFFFu, right) << shift;
    }
}
