// kaDxVisualContext: the material, the global vertex colour and its emulation through the material.
//
// Material setters only store and mark DIRTY_MATERIAL; updateMaterial sends the material, the
// specular switch and (under the emulation) the emissive source at draw time. The colour mode goes
// to the device at once (four material-source render states).
//
// The global vertex colour is the colour of geometry without vertex colours. The default pixel
// pipeline sends it as texture factor; in the Direct3D fixed-function and pixel-shader pipelines it
// is emulated, when the settings allow: such geometry is drawn with lighting on, every light off,
// and a material whose emissive colour is the global colour ("useMaterialVertexColorEmulation"
// keeps the emulation on; "disableMaterialVertexColorEmulation", on by default, keeps it off
// unless the first is set).
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The material sources of each colour mode: diffuse, specular, ambient, emissive (1 = vertex colour).
const DWORD gMaterialSources[6][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0},
                                      {1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};

} // namespace

// Keeps one pool-allocated InternalMaterial per context, holding the D3DMATERIAL9 the caller
// edits, a second D3DMATERIAL9 used only by the vertex-colour emulation, and the colour mode.
// While _material is null, the colour and shininess setters return early, their getters leave the
// output untouched or give 0 or NONE, and updateMaterial sends nothing. setupMaterial reads the
// two registry settings and then replays the specular switch, the colour mode and the emulation
// state so the device and the dirty flags agree with them. At draw time updateMaterial chooses
// which of the two materials reaches SetMaterial and derives D3DRS_SPECULARENABLE from the switch
// and that material's specular colour.
void kaDxVisualContext::initMaterial()
{
    // The same pool tag and the value 16 are passed back to kaFreeTracked in uninitMaterial.
    _material = static_cast<InternalMaterial*>(kaMemory::kaMallocFromPoolTracked(
        sizeof(InternalMaterial), getMemoryPool(), 16, "Gfx", "InternalMaterial", __FILE__, __LINE__, 0));
    // On failure _material stays null, and every method below that reads it checks for that first.
    if (!_material) {
        kaReportError("The material of the visual context could not be made.");
        return;
    }
    // Zeroing leaves both materials black with alpha 0 and a shininess of 0 until the setters fill
    // them.
    std::memset(_material, 0, sizeof(InternalMaterial));
    _material->_colorMode = KA_GFX_MATERIAL_COMPONENT_NONE;
    kaVec4f color;
    getColor(color);
    // The emulation material starts with the current global colour, so it holds a sensible value
    // even before updateMaterial refreshes it; only emissive rgb and diffuse alpha matter, because
    // with every light off the emissive term gives the lit colour and the diffuse alpha gives its
    // alpha.
    _material->_emulationMaterial.Emissive.r = color.x;
    _material->_emulationMaterial.Emissive.g = color.y;
    _material->_emulationMaterial.Emissive.b = color.z;
    _material->_emulationMaterial.Diffuse.a = color.w;
}

void kaDxVisualContext::uninitMaterial()
{
    // Clearing the pointer makes a second call skip the free and turns later material setters into
    // no-ops.
    if (_material) kaMemory::kaFreeTracked(_material, 16, "Gfx", "InternalMaterial", __FILE__, __LINE__, 0);
    _material = nullptr;
}

// --- Global vertex colour ---

void kaDxVisualContext::setColor(unsigned int color)
{
    // The colour is stored after kaDxSwapRedBlue, and getColor applies the same function on the
    // way out.
    _globalVertexColor = kaDxSwapRedBlue(color);
    // Under the emulation the colour reaches the device through the emulation material in
    // updateMaterial, otherwise through the default pixel pipeline, so only the stage that uses it
    // is marked.
    setDirtyFlags(getMaterialVertexColorEmulationState() ? DIRTY_MATERIAL : DIRTY_DEFAULT_PIXEL_PIPELINE);
}

void kaDxVisualContext::setColor(const kaVec4f& color)
{
    // Packing first means both overloads share one storage path and one dirty-flag choice.
    setColor(color.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT));
}

unsigned int kaDxVisualContext::getColor() const
{
    return kaDxSwapRedBlue(_globalVertexColor);
}

void kaDxVisualContext::getColor(kaVec4f& color) const
{
    // The value round-trips through the packed unsigned int, so the floats read back are those of
    // the packed form, not the ones passed to setColor.
    color.unpackColor(getColor(), KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

// --- Material values ---

void kaDxVisualContext::setMaterialShininess(float shininess)
{
    if (!_material) return;
    // Power is the D3DMATERIAL9 specular exponent; like every value here, it reaches the device
    // only at the next updateMaterial.
    _material->_dxMaterial.Power = shininess;
    setDirtyFlags(DIRTY_MATERIAL);
}

float kaDxVisualContext::getMaterialShininess() const
{
    return _material ? _material->_dxMaterial.Power : 0.0f;
}

void kaDxVisualContext::setMaterialDiffuse(const kaVec4f& color)
{
    if (!_material) return;
    _material->_dxMaterial.Diffuse = kaDxColorValue(color);
    setDirtyFlags(DIRTY_MATERIAL);
}

void kaDxVisualContext::getMaterialDiffuse(kaVec4f& color) const
{
    // With no material, the output keeps whatever the caller put in it.
    if (_material) color = kaDxColorVector(_material->_dxMaterial.Diffuse);
}

void kaDxVisualContext::setMaterialEmissive(const kaVec4f& color)
{
    if (!_material) return;
    _material->_dxMaterial.Emissive = kaDxColorValue(color);
    setDirtyFlags(DIRTY_MATERIAL);
}

void kaDxVisualContext::getMaterialEmissive(kaVec4f& color) const
{
    if (_material) color = kaDxColorVector(_material->_dxMaterial.Emissive);
}

void kaDxVisualContext::setMaterialAmbient(const kaVec4f& color)
{
    if (!_material) return;
    _material->_dxMaterial.Ambient = kaDxColorValue(color);
    setDirtyFlags(DIRTY_MATERIAL);
}

void kaDxVisualContext::getMaterialAmbient(kaVec4f& color) const
{
    if (_material) color = kaDxColorVector(_material->_dxMaterial.Ambient);
}

void kaDxVisualContext::setMaterialSpecular(const kaVec4f& color)
{
    if (!_material) return;
    // A specular colour with zero red, green and blue makes updateMaterial switch
    // D3DRS_SPECULARENABLE off even while the specular state is on.
    _material->_dxMaterial.Specular = kaDxColorValue(color);
    setDirtyFlags(DIRTY_MATERIAL);
}

void kaDxVisualContext::getMaterialSpecular(kaVec4f& color) const
{
    if (_material) color = kaDxColorVector(_material->_dxMaterial.Specular);
}

void kaDxVisualContext::setMaterial(const kaVec4f& ambient, const kaVec4f& diffuse, const kaVec4f& specular,
                                    const kaVec4f& emissive, float shininess)
{
    // All five values are written before one dirty mark, so a single updateMaterial sends them
    // together.
    if (!_material) return;
    _material->_dxMaterial.Ambient = kaDxColorValue(ambient);
    _material->_dxMaterial.Diffuse = kaDxColorValue(diffuse);
    _material->_dxMaterial.Specular = kaDxColorValue(specular);
    _material->_dxMaterial.Emissive = kaDxColorValue(emissive);
    _material->_dxMaterial.Power = shininess;
    setDirtyFlags(DIRTY_MATERIAL);
}

void kaDxVisualContext::setMaterialSpecularState(bool enable)
{
    // The flag lives outside _material, so it is kept even when the allocation failed.
    _specularEnabled = enable;
    setDirtyFlags(DIRTY_MATERIAL);
}

bool kaDxVisualContext::getMaterialSpecularState() const
{
    return _specularEnabled;
}

void kaDxVisualContext::setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT mode)
{
    if (_material) _material->_colorMode = mode;
    setDirtyFlags(DIRTY_MATERIAL);
    KA_CHECK(deviceExists_Dx());
    // The four render states below are counted as four state changes.
    addStatistic(KA_GFX_STATISTIC_STATE_CHANGE_COUNT, 4);
    // Out-of-range modes stop here, before the value is used as a row of gMaterialSources.
    if (mode < KA_GFX_MATERIAL_COMPONENT_NONE || mode > KA_GFX_MATERIAL_COMPONENT_EMISSIVE) {
        kaReportError("Invalid material color mode.");
        return;
    }
    if (!deviceExists_Dx()) return;
    IDirect3DDevice9* device = getDevice(this);
    // The mode is the row index: a mode of value 3 picks {1, 0, 1, 0}, so diffuse and ambient come
    // from the vertex's first colour (D3DMCS_COLOR1), and specular and emissive come from the
    // material.
    const DWORD* sources = gMaterialSources[mode];
    // Each call passes its own text so that a failure report names the exact state and value being
    // set.
    kaCheckDXCall(__FILE__, __LINE__,
                  sources[0] ? "getDevice(this)->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1)"
                             : "getDevice(this)->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL)",
                  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, sources[0] ? D3DMCS_COLOR1 : D3DMCS_MATERIAL));
    kaCheckDXCall(__FILE__, __LINE__,
                  sources[1] ? "getDevice(this)->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR1)"
                             : "getDevice(this)->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL)",
                  device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, sources[1] ? D3DMCS_COLOR1 : D3DMCS_MATERIAL));
    kaCheckDXCall(__FILE__, __LINE__,
                  sources[2] ? "getDevice(this)->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1)"
                             : "getDevice(this)->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL)",
                  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, sources[2] ? D3DMCS_COLOR1 : D3DMCS_MATERIAL));
    // While the emulation is on, updateMaterial writes the emissive source again on each update.
    kaCheckDXCall(__FILE__, __LINE__,
                  sources[3] ? "getDevice(this)->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1)"
                             : "getDevice(this)->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL)",
                  device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, sources[3] ? D3DMCS_COLOR1 : D3DMCS_MATERIAL));
}

KA_GFX_MATERIAL_COMPONENT kaDxVisualContext::getMaterialColorMode()
{
    return _material ? static_cast<KA_GFX_MATERIAL_COMPONENT>(_material->_colorMode) : KA_GFX_MATERIAL_COMPONENT_NONE;
}

// --- Emulation ---

bool kaDxVisualContext::getMaterialVertexColorEmulationState() const
{
    return _materialVertexColorEmulationState;
}

void kaDxVisualContext::setMaterialVertexColorEmulationState(bool request)
{
    // Worked through: with useMaterialVertexColorEmulation set, the result is true whatever is
    // requested; otherwise, with disableMaterialVertexColorEmulation set, it is false; with
    // neither set, the request is taken as it is.
    bool state = request || _forceMaterialVertexColorEmulation;
    if (!_forceMaterialVertexColorEmulation && _disableMaterialVertexColorEmulation) state = false;
    if (state != _materialVertexColorEmulationState) {
        // Only a real change marks the material, the lighting and the default pixel pipeline,
        // because the global colour moves between the pipeline and the material.
        setDirtyFlags(DIRTY_MATERIAL | DIRTY_LIGHTING_STATE | DIRTY_DEFAULT_PIXEL_PIPELINE);
        if (!state) {
            // Undo the device disables of the emulation.
            setActiveLightsEnabled_Dx(true, "getDevice(this)->LightEnable(light->_dxLightIndex, true)");
        }
    }
    _materialVertexColorEmulationState = state;
}

void kaDxVisualContext::setupMaterial()
{
    const kaRegistry* registry = ArkCore_function()->getRegistry();
    // The force flag's current value is its own default, so a missing key keeps what the context
    // already had; the disable flag defaults to true.
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "useMaterialVertexColorEmulation",
                       _forceMaterialVertexColorEmulation, _forceMaterialVertexColorEmulation);
    if (_forceMaterialVertexColorEmulation) kaReportDetail("useMaterialVertexColorEmulation = true");
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "disableMaterialVertexColorEmulation",
                       _disableMaterialVertexColorEmulation, true);
    if (_disableMaterialVertexColorEmulation) kaReportDetail("disableMaterialVertexColorEmulation = true");
    // When both are set, setMaterialVertexColorEmulationState lets the force flag win, and this
    // warning reports it.
    if (_forceMaterialVertexColorEmulation && _disableMaterialVertexColorEmulation)
        kaReportWarning("disableMaterialVertexColorEmulation and useMaterialVertexColorEmulation are mutually "
                        "exclusive.\ndisableMaterialVertexColorEmulation  will be ignored.");
    // The replays below must follow the registry reads: the emulation state is re-evaluated
    // against the new flags, and the colour-mode call resends its four render states.
    setDirtyFlags(DIRTY_MATERIAL);
    setMaterialSpecularState(_specularEnabled);
    setMaterialColorMode(getMaterialColorMode());
    // Passing the current state as the request keeps it, unless the settings now force it on or
    // off.
    setMaterialVertexColorEmulationState(_materialVertexColorEmulationState);
}

void kaDxVisualContext::updateMaterial()
{
    if (!_material) return;
    D3DMATERIAL9* material = &_material->_dxMaterial;
    if (getMaterialVertexColorEmulationState()) {
        DWORD emissiveSource = D3DMCS_MATERIAL;
        // With lighting on or with per-vertex colours, the caller's material is used, and only
        // then does the emissive source follow the colour mode: EMISSIVE gives D3DMCS_COLOR1, and
        // any other mode gives D3DMCS_MATERIAL.
        if (_lightingEnabled || geometryHasVertexColors_Dx()) {
            if (_material->_colorMode == KA_GFX_MATERIAL_COMPONENT_EMISSIVE) emissiveSource = D3DMCS_COLOR1;
        } else {
            // Unlit geometry without vertex colours gets the emulation material, refreshed from
            // the global colour on each update so that setColor changes show up; its emissive
            // source stays D3DMCS_MATERIAL.
            material = &_material->_emulationMaterial;
            kaVec4f color;
            getColor(color);
            material->Emissive.r = color.x;
            material->Emissive.g = color.y;
            material->Emissive.b = color.z;
            // Specular stays zero from the memset, so the test below switches D3DRS_SPECULARENABLE
            // off for this geometry.
            material->Diffuse.a = color.w;
        }
        writeRenderState(D3DRS_EMISSIVEMATERIALSOURCE, emissiveSource, __FILE__, __LINE__,
                         "getDevice(this)->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, emissiveSource)");
    }
    // The specular alpha is not looked at.
    if (_specularEnabled &&
        (material->Specular.r != 0.0f || material->Specular.g != 0.0f || material->Specular.b != 0.0f))
        writeRenderState(D3DRS_SPECULARENABLE, TRUE, __FILE__, __LINE__,
                         "getDevice(this)->SetRenderState(D3DRS_SPECULARENABLE, true)");
    else
        writeRenderState(D3DRS_SPECULARENABLE, FALSE, __FILE__, __LINE__,
                         "getDevice(this)->SetRenderState(D3DRS_SPECULARENABLE, false)");
    // The render states above are written before this device check; only SetMaterial is skipped
    // when no device exists.
    if (deviceExists_Dx())
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetMaterial(material)",
                      getDevice(this)->SetMaterial(material));
}

} // namespace Gfx
} // namespace Vesk
