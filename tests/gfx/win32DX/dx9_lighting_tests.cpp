// The Direct3D 9 context's lights, light constants and material on a real device: light records and
// what reaches the device (GetLight, GetLightEnable), the enable limit and the dense active lists,
// the light constants of shaders and their draw-time rewrite, the material with its colour sources
// and specular rule, the global vertex colour and its emulation, and lit fixed-function draws.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include "win32DX/kaDxContextExtensions.h"

#include <basken/kaReport.h>
#include <corvale/kaVec3f.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Copies a Direct3D colour into a vector in r, g, b, a order, so device readbacks compare directly
// with the engine's kaVec4f values.
kaVec4f vec(const D3DCOLORVALUE& c)
{
    return kaVec4f(c.r, c.g, c.b, c.a);
}

// Fixture whose helpers read state back from the real device or from the context's shader constant
// table; every case starts with an opened context because SetUp asserts opens().
class Dx9LightingTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        ASSERT_TRUE(opens());
    }

    // Reads the device's copy of a light; the engine handle is translated through
    // getLightHandle_Dx first, and the zeroed struct is what comes back if GetLight writes
    // nothing.
    D3DLIGHT9 deviceLight(int handle)
    {
        D3DLIGHT9 light;
        std::memset(&light, 0, sizeof(light));
        device()->GetLight(static_cast<DWORD>(context()->getLightHandle_Dx(handle)), &light);
        return light;
    }

    bool deviceEnabled(int handle)
    {
        BOOL on = FALSE;
        // GetLightEnable is queried with the engine handle itself; in the shown cases the Direct3D
        // index equals the handle, as the pool check on _dxLightIndex bears out.
        device()->GetLightEnable(static_cast<DWORD>(handle), &on);
        return on != FALSE;
    }

    DWORD state(D3DRENDERSTATETYPE type)
    {
        // The starting value remains only if GetRenderState does not write, so a failed query
        // never passes for a real zero.
        DWORD value = 0xDEADBEEF;
        device()->GetRenderState(type, &value);
        return value;
    }

    kaVec4f element(const char* name, int index)
    {
        // Looks the constant up by name through its index; a missing constant, or one that is not
        // a vector array with a list, yields (-9,-9,-9,-9), which no light constant checked here
        // holds.
        const kaVCConstant* constant =
            context()->getShaderConstantHelper()->getConstant(context()->findShaderConstantIndex(kaStringRef(name)));
        if (!constant || constant->_kind != KA_VC_CONSTANT_VECTOR_ARRAY || !constant->_list)
            return kaVec4f(-9, -9, -9, -9);
        return static_cast<kaVec4fList*>(constant->_list)->get(index);
    }

    kaVec4f vector(const char* name)
    {
        // Preset to -9 so a name the context does not know leaves an obviously wrong vector
        // instead of a plausible zero.
        kaVec4f value(-9, -9, -9, -9);
        context()->getVectorConstant(kaStringRef(name), value);
        return value;
    }

    unsigned short changes(const char* name)
    {
        const kaVCConstant* constant =
            context()->getShaderConstantHelper()->getConstant(context()->findShaderConstantIndex(kaStringRef(name)));
        // The change count is compared before and after an update to tell whether a constant was
        // rewritten; an unknown name answers 0.
        return constant ? constant->_changeCount : 0;
    }

    // The draw-time updates a draw runs when the groups are dirty.
    void update()
    {
        // The three updates run in the draw's order: lighting switch, then light state (for
        // material or light changes, since the products depend on both), then the material;
        // clearing every flag afterwards makes the next call start clean.
        if (context()->isAnythingDirty(kaDxVisualContext::DIRTY_LIGHTING_STATE))
            ContextPeek::runUpdateLightingState(context());
        if (context()->isAnythingDirty(kaDxVisualContext::DIRTY_MATERIAL | kaDxVisualContext::DIRTY_LIGHTS))
            ContextPeek::runUpdateLightState(context());
        if (context()->isAnythingDirty(kaDxVisualContext::DIRTY_MATERIAL)) ContextPeek::runUpdateMaterial(context());
        context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    }

    // A quad facing the camera (engine normal +z) over the whole target; answers the centre pixel.
    DWORD drawLitQuad()
    {
        // Returns the marker instead of a colour if beginDraw fails, which expectColor then
        // rejects.
        if (!context()->beginDraw()) return 0xDEADBEEF;
        device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device()->SetTexture(0, nullptr);
        // The stage passes the lit diffuse colour through untextured, so the pixel read back is
        // the lighting result alone.
        device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        update();
        // A strip spanning -1..1 in x and y, every vertex with normal (0,0,1); the centre pixel is
        // masked to its RGB bytes.
        const LitVertex quad[4] = {{-1, -1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}};
        device()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex));
        const DWORD pixel = readPixel(kWidth / 2, kHeight / 2) & 0xFFFFFF;
        context()->endDraw();
        return pixel;
    }
};

void expectColor(DWORD expected, DWORD actual)
{
    // Compares blue, green and red bytes one at a time with a tolerance of 2, leaving room for
    // rounding such as 0.5 x 255 = 127.5 landing on 0x7F.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((expected >> shift) & 0xFF), static_cast<int>((actual >> shift) & 0xFF), 2)
            << std::hex << expected << " " << actual;
}

} // namespace

// The pool starts with room for eight lights; the ninth createLight doubles it to 16 and still
// hands out a valid handle.
TEST_F(Dx9LightingTest, NewLightsHaveTheDefaultsAndThePoolGrows)
{
    EXPECT_EQ(8, ContextPeek::lightPool(context())->getCapacity());
    int handles[9];
    for (int i = 0; i < 9; ++i) handles[i] = context()->createLight(KA_GFX_LIGHT_TYPE_SPOT);
    EXPECT_EQ(16, ContextPeek::lightPool(context())->getCapacity());
    EXPECT_LE(0, handles[8]);
    const int h = handles[0];
    EXPECT_FALSE(context()->getLightState(h));
    EXPECT_EQ(KA_GFX_LIGHT_TYPE_SPOT, context()->getLightType(h));
    kaVec4f c;
    context()->getLightDiffuse(h, c);
    EXPECT_EQ(kaVec4f(1, 1, 1, 1), c);
    context()->getLightSpecular(h, c);
    EXPECT_EQ(kaVec4f(0, 0, 0, 1), c);
    context()->getLightAmbient(h, c);
    EXPECT_EQ(kaVec4f(0.6f, 0.6f, 0.6f, 0.6f), c);
    kaVec3f v;
    context()->getLightDirection(h, v);
    EXPECT_EQ(kaVec3f(0, 0, 1), v);
    context()->getLightAttenuation(h, v);
    EXPECT_EQ(kaVec3f(1, 0, 0), v);
    EXPECT_FLOAT_EQ(std::sqrt(FLT_MAX), context()->getLightRange_Dx(h));
    EXPECT_NEAR(90.0f, context()->getLightCutoffAngle(h), 1e-3f);
    const InternalLightObj* record = ContextPeek::light(context(), h);
    // A new light is in no active list (-1) and carries a mask of fields to write at the first
    // update; spot, directional and point lights each start with a different mask.
    EXPECT_EQ(-1, record->_lightTableIndex);
    EXPECT_EQ(h, record->_dxLightIndex);
    EXPECT_EQ(0x3Fu, record->_dirtyFields);
    EXPECT_EQ(0x17u,
              ContextPeek::light(context(), context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL))->_dirtyFields);
    EXPECT_EQ(0x2Fu, ContextPeek::light(context(), context()->createLight(KA_GFX_LIGHT_TYPE_POINT))->_dirtyFields);

    kaReportCapture reports;
    // Type 3 lies outside the light types, so creation fails with -1 and one report.
    EXPECT_EQ(-1, context()->createLight(static_cast<KA_GFX_LIGHT_TYPE>(3)));
    EXPECT_EQ(1, reports.countContaining("Invalid light type."));
    context()->setLightDiffuse(200, kaVec4f());
    EXPECT_FALSE(context()->getLightState(-5));
    // Bad handles are reported as eight hex digits: 200 is 0x000000c8, and -5 appears as its two's
    // complement 0xfffffffb.
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x000000c8"));
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0xfffffffb"));
}

TEST_F(Dx9LightingTest, ParametersReachTheDeviceAtOnceConverted)
{
    const int h = context()->createLight(KA_GFX_LIGHT_TYPE_SPOT);
    seam().resetCalls();
    context()->setLightDiffuse(h, kaVec4f(0.1f, 0.2f, 0.3f, 0.4f));
    // Setters write the device immediately, one SetLight per call, rather than waiting for a draw.
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetLight"));
    EXPECT_EQ(kaVec4f(0.1f, 0.2f, 0.3f, 0.4f), vec(deviceLight(h).Diffuse));
    EXPECT_EQ(D3DLIGHT_SPOT, deviceLight(h).Type);

    context()->setLightCutoffAngle(h, 45.0f);
    // The device's Phi is the full cone in radians, twice the cutoff: 45 degrees is pi/4, doubled
    // to pi/2; the getter converts back to 45.
    EXPECT_NEAR(1.5707963f, deviceLight(h).Phi, 1e-6f);
    EXPECT_NEAR(45.0f, context()->getLightCutoffAngle(h), 1e-4f);
    kaReportCapture reports;
    // A cutoff above 90 is reported and clamped to 90, so Phi becomes pi and the getter answers
    // 90.
    context()->setLightCutoffAngle(h, 120.0f);
    EXPECT_EQ(1, reports.countContaining("Spot light cutoff angle must be <= 90."));
    EXPECT_FLOAT_EQ(3.1415927f, deviceLight(h).Phi);
    EXPECT_NEAR(90.0f, context()->getLightCutoffAngle(h), 1e-4f);

    context()->setLightFalloffRate(h, 0.5f);
    // The device receives 32 for a falloff rate of 0.5 while the getter keeps 0.5; the same 32
    // shows up later in the attenuation constant's w.
    EXPECT_FLOAT_EQ(32.0f, deviceLight(h).Falloff);
    EXPECT_FLOAT_EQ(0.5f, context()->getLightFalloffRate(h));
    context()->setLightAttenuation(h, kaVec3f(0.5f, 0.25f, 0.125f));
    // The attenuation vector maps component by component, so its second component 0.25 becomes
    // Attenuation1.
    EXPECT_FLOAT_EQ(0.25f, deviceLight(h).Attenuation1);
    context()->setLightRange_Dx(h, 12.0f);
    EXPECT_FLOAT_EQ(12.0f, deviceLight(h).Range);

    // Position and direction are placed by the model-view matrix current at the call; the getters
    // answer what was given, and a later model-view change does not move the light.
    kaMatrix44f modelView;
    modelView.setTranslation(kaVec3f(10, 0, 0));
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
    context()->setLightPosition(h, kaVec3f(1, 2, 3));
    context()->setLightDirection(h, kaVec3f(0, 0, -1));
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, kaMatrix44f());
    kaVec3f v;
    context()->getLightPosition(h, v);
    EXPECT_EQ(kaVec3f(1, 2, 3), v);
    // The translation (10,0,0) applies to the point: x = 1 + 10 = 11; the direction ignores the
    // translation and keeps z = -1.
    EXPECT_FLOAT_EQ(11.0f, deviceLight(h).Position.x);
    EXPECT_FLOAT_EQ(-1.0f, deviceLight(h).Direction.z);
    EXPECT_FLOAT_EQ(0.0f, deviceLight(h).Direction.x);

    // The scene ambient: packed without clamping, written and counted at once.
    const long long before = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT);
    context()->setSceneAmbient(kaVec4f(1.0f, 0.5f, 0.0f, 1.0f));
    // Each channel becomes a byte by multiplying by 255 and truncating: 0.5 gives 127 = 0x7F and
    // alpha 1 gives 0xFF.
    EXPECT_EQ(0xFFFF7F00u, state(D3DRS_AMBIENT));
    context()->setSceneAmbient(kaVec4f(1.5f, 0.0f, 0.0f, 1.0f));
    // Without clamping, 1.5 x 255 = 382 = 0x17E, and only the low byte 0x7E survives in the red
    // position.
    EXPECT_EQ(0xFF7E0000u, state(D3DRS_AMBIENT));
    // Both ambient calls count as one state change each.
    EXPECT_EQ(2, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT) - before);
}

TEST_F(Dx9LightingTest, EnableLimitAndSwapWithTheLast)
{
    int p[3];
    for (int& h : p) h = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    for (int h : p) EXPECT_TRUE(context()->setLightState(h, true));
    for (int h : p) EXPECT_TRUE(deviceEnabled(h));
    EXPECT_EQ(3, ContextPeek::activeLightCount(context()));
    // Enabling an enabled light sends nothing.
    seam().resetCalls();
    EXPECT_TRUE(context()->setLightState(p[1], true));
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::LightEnable"));

    // Disabling the first moves the third into its place, with all its fields marked.
    ContextPeek::light(context(), p[2])->_dirtyFields = 0;
    EXPECT_TRUE(context()->setLightState(p[0], false));
    EXPECT_FALSE(deviceEnabled(p[0]));
    kaIntList* points = ContextPeek::activeLights(context(), KA_GFX_LIGHT_TYPE_POINT);
    ASSERT_EQ(2, points->getCount());
    EXPECT_EQ(p[2], points->get(0));
    EXPECT_EQ(p[1], points->get(1));
    EXPECT_EQ(0, ContextPeek::light(context(), p[2])->_lightTableIndex);
    // The moved light now owns element 0 of the point constants, so it carries the same mask as a
    // fresh point light and is rewritten into that slot.
    EXPECT_EQ(0x2Fu, ContextPeek::light(context(), p[2])->_dirtyFields);
    EXPECT_EQ(-1, ContextPeek::light(context(), p[0])->_lightTableIndex);

    // The limit counts all types.
    ContextPeek::maxActiveLights(context()) = 3;
    const int d = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    EXPECT_TRUE(context()->setLightState(d, true));
    kaReportCapture reports;
    EXPECT_FALSE(context()->setLightState(p[0], true));
    EXPECT_EQ(1,
              reports.countContaining("Attempted to enable more lights than are supported by this device (max = 3)."));
    // A refused enable leaves both the record and the device off.
    EXPECT_FALSE(context()->getLightState(p[0]));
    EXPECT_FALSE(deviceEnabled(p[0]));

    // Deleting an enabled light disables it first; its handle is handed out next.
    context()->deleteLight(d);
    EXPECT_EQ(2, ContextPeek::activeLightCount(context()));
    EXPECT_FALSE(deviceEnabled(d));
    // The deleted light's freed handle is the next one created, whatever the new type.
    EXPECT_EQ(d, context()->createLight(KA_GFX_LIGHT_TYPE_SPOT));
}

TEST_F(Dx9LightingTest, LightingSwitchAndSetupLightingAfterAReset)
{
    context()->setLightingState(true);
    EXPECT_TRUE(context()->getLightingState());
    // The switch is not sent at once; it only marks the lighting group, and the device state reads
    // 1 only after update().
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_LIGHTING_STATE));
    update();
    EXPECT_EQ(1u, state(D3DRS_LIGHTING));
    kaSmartPointer<kaDisableExt> ext;
    ext.adopt(kaDisableExt::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    // While the lighting disable capability is set, a request to turn lighting on leaves it off;
    // clearing the capability afterwards keeps later steps unaffected.
    ext->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_LIGHTING, true);
    context()->setLightingState(true);
    EXPECT_FALSE(context()->getLightingState());
    ext->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_LIGHTING, false);

    // A reset sends every light, its enable and the scene ambient again.
    const int a = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    const int b = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    context()->setLightDiffuse(a, kaVec4f(0.5f, 0.5f, 0.5f, 1.0f));
    context()->setLightState(a, true);
    context()->setSceneAmbient(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    seam().resetCalls();
    // The reset must restore each light's enable (a on, b off), a's diffuse, and the packed
    // ambient with blue 1.0 in the low byte (0xFF0000FF).
    ASSERT_TRUE(context()->resetDevice());
    EXPECT_TRUE(deviceEnabled(a));
    EXPECT_FALSE(deviceEnabled(b));
    EXPECT_FLOAT_EQ(0.5f, deviceLight(a).Diffuse.r);
    EXPECT_EQ(0xFF0000FFu, state(D3DRS_AMBIENT));
    // After the reset the point light carries its full mask again, so its constants are rewritten
    // at the next update.
    EXPECT_EQ(0x2Fu, ContextPeek::light(context(), a)->_dirtyFields);
}

TEST_F(Dx9LightingTest, LightConstantsAreMadeAndRewrittenForTheMarkedFields)
{
    // Each light constant array has one element per possible active light.
    const int count = ContextPeek::maxActiveLights(context());
    const char* const arrays[] = {"light.directional.ambient",
                                  "light.directional.diffuse",
                                  "light.directional.specular",
                                  "light.directional.direction",
                                  "light.point.ambient",
                                  "light.point.diffuse",
                                  "light.point.specular",
                                  "light.point.position",
                                  "light.point.attenuation",
                                  "light.spot.ambient",
                                  "light.spot.diffuse",
                                  "light.spot.specular",
                                  "light.spot.direction",
                                  "light.spot.position",
                                  "light.spot.attenuation",
                                  "light.directional.ambientmaterial",
                                  "light.directional.diffusematerial",
                                  "light.directional.specularmaterial",
                                  "light.point.ambientmaterial",
                                  "light.point.diffusematerial",
                                  "light.point.specularmaterial",
                                  "light.spot.ambientmaterial",
                                  "light.spot.diffusematerial",
                                  "light.spot.specularmaterial"};
    for (const char* name : arrays) {
        kaVec4fList* list = nullptr;
        ASSERT_TRUE(context()->getVectorArrayConstant(kaStringRef(name), list)) << name;
        ASSERT_NE(nullptr, list) << name;
        EXPECT_EQ(count, list->getCount()) << name;
    }
    // Directional lights have no position constant, so the lookup answers -1.
    EXPECT_EQ(-1, context()->findShaderConstantIndex(kaStringRef("light.directional.position")));
    for (const char* name :
         {"lightmodel.sceneambientmaterial", "lightmodel.lightingambient", "lightmodel.lightingambientnonspot"})
        EXPECT_EQ(kaVec4f(0, 0, 0, 0), vector(name)) << name;

    // With no enabled light an update writes nothing and only clears the lights' mark.
    context()->setMaterialAmbient(kaVec4f(0.5f, 0.5f, 0.5f, 1.0f));
    // The material change sets the material mark, yet with no enabled light the light model stays
    // zero.
    ContextPeek::runUpdateLightState(context());
    EXPECT_EQ(kaVec4f(0, 0, 0, 0), vector("lightmodel.lightingambient"));
    EXPECT_FALSE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_LIGHTS));
    update();

    // Two point lights: elements 0 and 1 of the point constants, in enabling order.
    const int p0 = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    const int p1 = context()->createLight(KA_GFX_LIGHT_TYPE_POINT);
    context()->setLightDiffuse(p1, kaVec4f(0.25f, 0.5f, 0.75f, 1.0f));
    context()->setLightPosition(p1, kaVec3f(1, 2, 3));
    context()->setLightAttenuation(p1, kaVec3f(1, 0.5f, 0.25f));
    context()->setLightFalloffRate(p1, 0.5f);
    context()->setLightState(p0, true);
    context()->setLightState(p1, true);
    context()->setMaterial(kaVec4f(0.5f, 0.5f, 0.5f, 0.3f), kaVec4f(1.0f, 0.5f, 0.0f, 0.7f),
                           kaVec4f(0.2f, 0.2f, 0.2f, 0.9f), kaVec4f(0.1f, 0.0f, 0.0f, 1.0f), 8.0f);
    context()->setSceneAmbient(kaVec4f(0.2f, 0.2f, 0.2f, 1.0f));
    update();
    // p0 keeps the default white diffuse; p1 shows its own values.
    EXPECT_EQ(kaVec4f(1, 1, 1, 1), element("light.point.diffuse", 0));
    EXPECT_EQ(kaVec4f(0.25f, 0.5f, 0.75f, 1.0f), element("light.point.diffuse", 1));
    EXPECT_EQ(kaVec4f(1, 2, 3, 0), element("light.point.position", 1));
    // x, y and z carry the attenuation factors, and w the value 32 derived from rate 0.5, as on
    // the device.
    EXPECT_EQ(kaVec4f(1, 0.5f, 0.25f, 32.0f), element("light.point.attenuation", 1));
    EXPECT_EQ(kaVec4f(0.6f, 0.6f, 0.6f, 0.6f), element("light.point.ambient", 1));
    // Light diffuse (0.25,0.5,0.75) times material diffuse (1,0.5,0) gives 0.25, 0.25, 0; w takes
    // the material diffuse alpha 0.7.
    EXPECT_EQ(kaVec4f(0.25f, 0.25f, 0.0f, 0.7f), element("light.point.diffusematerial", 1));
    // Light ambient 0.6 times material ambient 0.5 gives 0.3 in x, y and z.
    EXPECT_EQ(kaVec4f(0.3f, 0.3f, 0.3f, 0.3f), element("light.point.ambientmaterial", 0));
    // The light model: S = G x A + E, N and L = light ambient sums x (A + S); alphas of the diffuse.
    const kaVec4f s = vector("lightmodel.sceneambientmaterial");
    // S.x = 0.2 x 0.5 + 0.1 = 0.2 and S.y = 0.2 x 0.5 + 0 = 0.1, with w the diffuse alpha 0.7.
    EXPECT_NEAR(0.2f, s.x, 1e-6f);
    EXPECT_NEAR(0.1f, s.y, 1e-6f);
    EXPECT_NEAR(0.7f, s.w, 1e-6f);
    const kaVec4f l = vector("lightmodel.lightingambient");
    // The two point lights' ambients sum to 0.6 + 0.6 = 1.2, times A + S: x is 1.2 x 0.7 = 0.84
    // and y is 1.2 x 0.6 = 0.72.
    EXPECT_NEAR(1.2f * (0.5f + 0.2f), l.x, 1e-5f);
    EXPECT_NEAR(1.2f * (0.5f + 0.1f), l.y, 1e-5f);
    EXPECT_NEAR(0.7f, l.w, 1e-6f);
    // With no spot light enabled, the non-spot term equals the full one.
    EXPECT_EQ(l, vector("lightmodel.lightingambientnonspot"));
    // The update clears the light's field marks.
    EXPECT_EQ(0u, ContextPeek::light(context(), p1)->_dirtyFields);

    // A material change rewrites the products and the light model, no per-light constant.
    const unsigned short diffuse = changes("light.point.diffuse");
    const unsigned short product = changes("light.point.diffusematerial");
    context()->setMaterialDiffuse(kaVec4f(0.5f, 0.5f, 0.5f, 0.5f));
    update();
    EXPECT_EQ(diffuse, changes("light.point.diffuse"));
    EXPECT_NE(product, changes("light.point.diffusematerial"));
    // (0.25,0.5,0.75) x 0.5 = (0.125,0.25,0.375), with w the new diffuse alpha 0.5, which the
    // light model's alpha also follows.
    EXPECT_EQ(kaVec4f(0.125f, 0.25f, 0.375f, 0.5f), element("light.point.diffusematerial", 1));
    EXPECT_NEAR(0.5f, vector("lightmodel.lightingambient").w, 1e-6f);

    // Spot and directional direction elements; a directional light's position is marked but has no constant.
    const int spot = context()->createLight(KA_GFX_LIGHT_TYPE_SPOT);
    context()->setLightCutoffAngle(spot, 45.0f);
    context()->setLightState(spot, true);
    const int dir = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    context()->setLightState(dir, true);
    update();
    // The spot direction's w carries the same cone value as the device Phi, pi/2 for a 45 degree
    // cutoff.
    EXPECT_NEAR(1.5707963f, element("light.spot.direction", 0).w, 1e-6f);
    EXPECT_EQ(kaVec4f(0, 0, 1, 0), element("light.directional.direction", 0));
    const unsigned short before = changes("light.directional.direction");
    context()->setLightPosition(dir, kaVec3f(5, 5, 5));
    // The position still reaches the device for a directional light.
    EXPECT_EQ(5.0f, deviceLight(dir).Position.x);
    EXPECT_TRUE(ContextPeek::light(context(), dir)->_dirtyFields & InternalLightObj::LIGHT_FIELD_POSITION);
    update();
    EXPECT_EQ(0u, ContextPeek::light(context(), dir)->_dirtyFields);
    // The update clears the position mark without rewriting the direction constant, so its change
    // count stays the same.
    EXPECT_EQ(before, changes("light.directional.direction"));
}

TEST_F(Dx9LightingTest, MaterialColourSourcesAndTheSpecularRule)
{
    const D3DRENDERSTATETYPE sources[] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                          D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
    // Rows are the six colour modes, and columns the four source states in the order of sources; 1
    // selects the vertex colour and 0 the material.
    const DWORD table[6][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    for (int mode = 0; mode < 6; ++mode) {
        const long long before = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT);
        context()->setMaterialColorMode(static_cast<KA_GFX_MATERIAL_COMPONENT>(mode));
        // Every mode sends all four sources, counted as four state changes.
        EXPECT_EQ(4, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT) - before);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(table[mode][i], state(sources[i])) << mode << " " << i;
    }
    {
        kaReportCapture reports;
        seam().renderStates.clear();
        // Mode 7 is outside the table: it is reported and no render state is sent, yet
        // getMaterialColorMode still answers 7.
        context()->setMaterialColorMode(static_cast<KA_GFX_MATERIAL_COMPONENT>(7));
        EXPECT_EQ(1, reports.countContaining("Invalid material color mode."));
        EXPECT_TRUE(seam().renderStates.empty());
        EXPECT_EQ(7, context()->getMaterialColorMode());
    }
    context()->setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_NONE);

    // Values are kept until the draw-time update sends them.
    const kaVec4f a(0.1f, 0.2f, 0.3f, 0.4f), d(0.5f, 0.6f, 0.7f, 0.8f), s(0.1f, 0.0f, 0.0f, 0.0f), e(0, 0, 0.5f, 1);
    seam().resetCalls();
    context()->setMaterial(a, d, s, e, 8.0f);
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::SetMaterial"));
    kaVec4f out;
    context()->getMaterialAmbient(out);
    EXPECT_EQ(a, out);
    context()->getMaterialEmissive(out);
    EXPECT_EQ(e, out);
    EXPECT_FLOAT_EQ(8.0f, context()->getMaterialShininess());
    update();
    D3DMATERIAL9 material;
    device()->GetMaterial(&material);
    EXPECT_EQ(d, vec(material.Diffuse));
    EXPECT_EQ(a, vec(material.Ambient));
    EXPECT_FLOAT_EQ(8.0f, material.Power);
    // Specular red 0.1 is not black, so the device specular switch is on even though its alpha is
    // 0.
    EXPECT_EQ(1u, state(D3DRS_SPECULARENABLE));
    // Specular off when its colour is black (alpha not looked at) or the switch is off.
    context()->setMaterialSpecular(kaVec4f(0, 0, 0, 1));
    update();
    EXPECT_EQ(0u, state(D3DRS_SPECULARENABLE));
    context()->setMaterialSpecular(s);
    // Restoring a non-black specular does not help while the material's specular switch is off.
    context()->setMaterialSpecularState(false);
    update();
    EXPECT_EQ(0u, state(D3DRS_SPECULARENABLE));
    EXPECT_FALSE(context()->getMaterialSpecularState());
}

TEST_F(Dx9LightingTest, GlobalColourByteOrderAndEmulationSettings)
{
    context()->setColor(0x80402010u);
    EXPECT_EQ(0x80402010u, context()->getColor());
    // The vertex colour swaps the first and third bytes (0x10 and 0x40) and keeps alpha and green.
    EXPECT_EQ(0x80102040u, ContextPeek::globalVertexColor(context()));
    kaVec4f c;
    context()->getColor(c);
    // The vector reads x from the low byte (0x10) and w from the top byte (0x80).
    EXPECT_NEAR(0x10 / 255.0f, c.x, 1e-6f);
    EXPECT_NEAR(0x80 / 255.0f, c.w, 1e-6f);
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    context()->setColor(kaVec4f(1, 0, 0, 1));
    // (1,0,0,1) packs red into the low byte and alpha into the top, giving 0xFF0000FF.
    EXPECT_EQ(0xFF0000FFu, context()->getColor());
    // Without emulation, a colour change marks only the default pixel pipeline, not the material.
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_DEFAULT_PIXEL_PIPELINE));
    EXPECT_FALSE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_MATERIAL));

    // With the settings at their defaults the emulation stays off.
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    context()->setMaterialVertexColorEmulationState(true);
    EXPECT_FALSE(ContextPeek::emulation(context()));
    // The request marks no dirty group either.
    EXPECT_EQ(0u, context()->getDirtyFlags());

    // "useMaterialVertexColorEmulation" keeps it on whatever is requested.
    _settings.set("useMaterialVertexColorEmulation", 1);
    {
        kaReportCapture reports;
        // The setup reads the settings and reports each of the two messages once.
        ContextPeek::runSetupMaterial(context());
        EXPECT_EQ(1, reports.countContaining("useMaterialVertexColorEmulation = true"));
        EXPECT_EQ(
            1,
            reports.countContaining("are mutually exclusive.\ndisableMaterialVertexColorEmulation  will be ignored."));
    }
    EXPECT_TRUE(ContextPeek::emulation(context()));
    context()->setMaterialVertexColorEmulationState(false);
    EXPECT_TRUE(ContextPeek::emulation(context()));
    context()->clearDirtyFlags(kaDxVisualContext::DIRTY_EVERYTHING);
    context()->setColor(0xFF00FF00u);
    // With emulation on, a colour change marks the material, because the emulation material
    // carries the colour.
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_MATERIAL));
}

TEST_F(Dx9LightingTest, EmulationDrawsUncolouredGeometryInTheGlobalColour)
{
    _settings.set("useMaterialVertexColorEmulation", 1);
    ContextPeek::runSetupMaterial(context());
    ASSERT_TRUE(ContextPeek::emulation(context()));
    const int light = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    context()->setLightState(light, true);
    context()->setLightingState(false);
    context()->setColor(kaVec4f(1, 0, 0, 1));
    context()->setMaterialSpecular(kaVec4f(1, 1, 1, 1));
    // Lighting on at the device with every light off; the emulation material (emissive = the colour).
    expectColor(0xFF0000, drawLitQuad());
    EXPECT_EQ(1u, state(D3DRS_LIGHTING));
    EXPECT_FALSE(deviceEnabled(light));
    D3DMATERIAL9 material;
    device()->GetMaterial(&material);
    // Alpha comes from the diffuse alpha 1 while diffuse RGB is 0, and the device specular stays
    // off despite the white specular set before.
    EXPECT_EQ(kaVec4f(1, 0, 0, 0), vec(material.Emissive));
    EXPECT_FLOAT_EQ(1.0f, material.Diffuse.a);
    EXPECT_FLOAT_EQ(0.0f, material.Diffuse.r);
    EXPECT_EQ(DWORD(D3DMCS_MATERIAL), state(D3DRS_EMISSIVEMATERIALSOURCE));
    EXPECT_EQ(0u, state(D3DRS_SPECULARENABLE));

    // Lighting on: the context's own material, the emissive source by the colour mode.
    context()->setLightingState(true);
    context()->setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_EMISSIVE);
    update();
    EXPECT_TRUE(deviceEnabled(light));
    // COLOR1 for the emissive source matches the last row of the colour-mode table, and the device
    // specular is the white given earlier.
    EXPECT_EQ(DWORD(D3DMCS_COLOR1), state(D3DRS_EMISSIVEMATERIALSOURCE));
    device()->GetMaterial(&material);
    EXPECT_EQ(kaVec4f(1, 1, 1, 1), vec(material.Specular));

    // Switching the emulation off sends the active lights enabled again.
    context()->setLightingState(false);
    update();
    // With lighting off under emulation, the enabled light is held off on the device.
    EXPECT_FALSE(deviceEnabled(light));
    _settings.set("useMaterialVertexColorEmulation", 0);
    ContextPeek::runSetupMaterial(context());
    EXPECT_FALSE(ContextPeek::emulation(context()));
    EXPECT_TRUE(deviceEnabled(light));
}

TEST_F(Dx9LightingTest, ALitQuadFollowsTheLightModel)
{
    // A directional light shining along the engine's -z onto a quad facing +z.
    const int light = context()->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    // Direction (0,0,-1) against normal (0,0,1) gives full diffuse.
    context()->setLightDirection(light, kaVec3f(0, 0, -1));
    context()->setLightDiffuse(light, kaVec4f(1, 1, 1, 1));
    context()->setLightAmbient(light, kaVec4f(0, 0, 0, 0));
    context()->setLightState(light, true);
    context()->setLightingState(true);
    context()->setMaterial(kaVec4f(0, 0, 0, 1), kaVec4f(0.5f, 0.25f, 0.0f, 1.0f), kaVec4f(0, 0, 0, 1),
                           kaVec4f(0, 0, 0, 1), 0.0f);
    context()->setSceneAmbient(kaVec4f(0, 0, 0, 0));
    // Diffuse (0.5,0.25,0) x 255 truncates to 0x7F, 0x3F, 0x00; light ambient, scene ambient and
    // emissive add nothing.
    expectColor(0x7F3F00, drawLitQuad());
    // Scene ambient x material ambient and the emissive colour add to it.
    context()->setMaterialAmbient(kaVec4f(0, 0, 1, 1));
    context()->setSceneAmbient(kaVec4f(0.5f, 0.5f, 0.5f, 1));
    context()->setMaterialEmissive(kaVec4f(0, 0.25f, 0, 1));
    // Red 0.5 from diffuse; green 0.25 diffuse + 0.25 emissive = 0.5; blue from scene ambient 0.5
    // x material ambient 1 = 0.5; each channel gives 0x7F.
    expectColor(0x7F7F7F, drawLitQuad());
    // Lit from behind: only ambient and emissive remain.
    context()->setLightDirection(light, kaVec3f(0, 0, 1));
    // With the light along the normal, diffuse drops to zero: red 0, green 0.25 emissive (0x3F),
    // blue 0.5 ambient (0x7F).
    expectColor(0x003F7F, drawLitQuad());
}
