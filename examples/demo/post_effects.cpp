// The demo's post effects through sollune's extension of the visual context (post_effects.h).
#include "post_effects.h"

#include "scene.h"

#include <ppfx/PfxSceneTypes.h>
#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include <kaGfx/kaVisualContext.h>

#include <basken/kaDataList.h>

#include <d3d9.h>

#include <string>

using namespace Vesk;
using namespace PPFX;

namespace Demo {

DemoPostEffects::DemoPostEffects()
    : _active(false), _ranDepthOfField(false), _ranGlare(false), _ranVignette(false), _ranColorMatrix(false)
{}

DemoPostEffects::~DemoPostEffects()
{
    detach();
}

bool DemoPostEffects::attach(Gfx::kaVisualContext* context, int width, int height)
{
    detach();
    _extension.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "demo",
                                                                  __FILE__, __LINE__));
    if (!_extension || kaPPFXContextExt::getInstance() != _extension.getRaw()) {
        _error = "the post-effect extension cannot be made";
        detach();
        return false;
    }
    _extension->setContext(context);
    if (!_extension->getVisualContext()) {
        _error = "the post-effect extension does not attach to this visual context";
        detach();
        return false;
    }
    // An HDR scene: the dynamic range mode in the flags word, and 16-bit float effect buffers, which the
    // scene buffer takes too.
    PFX_INITPARAM param;
    param.m_eEffectBufferFormat = D3DFMT_A16B16G16R16F;
    // The foreground blurred too: an edge quality with front blur, and the depth of field's buffers in 16-bit
    // integers, so that the pipeline stores the factor in a form that reaches in front of the focus distance
    // (the scene is drawn at kSceneLuminanceScale, which keeps it within those buffers' white).
    param.m_eDepthOfFieldEdgeQuality = PFXDOFEDGE_MEDIUM;
    param.m_eApertureFilterFormat = D3DFMT_A16B16G16R16;
    param.m_uiGlareBufferWidth = stageBufferWidth(width, height, kGlareBufferDivisor);
    param.m_uiDepthOfFieldBufferWidth = stageBufferWidth(width, height, kDepthOfFieldBufferDivisor);
    if (!_extension->configure(kGlareQuality, kDepthOfFieldQuality, PFXDR_HDR, &param)) {
        _error = "the post effects cannot be set up for frames of " + std::to_string(width) + " x " +
            std::to_string(height) + " with a 16-bit float scene on this device";
        detach();
        return false;
    }
    if (_extension->getDynamicRangeMode() != PFXDR_HDR) {
        _error = "the post effects do not keep the scene in high dynamic range on this device";
        detach();
        return false;
    }
    _active = true;
    return true;
}

std::string DemoPostEffects::describe() const
{
    if (!_active) return "post effects: none (" + _error + ")";
    std::string text = "post effects:";
    const char* separator = " ";
    const auto add = [&](bool ran, const char* name) {
        if (!ran) return;
        text += separator;
        text += name;
        separator = ", ";
    };
    add(_ranDepthOfField, "depth of field");
    add(_ranGlare, "glare");
    add(true, "tone map");
    add(_ranVignette, "vignette");
    add(_ranColorMatrix, "colour matrix");
    return text;
}

void DemoPostEffects::beginScene(const kaDemoShot& shot)
{
    if (!_active) return;
    kaPPFXContextExt& ext = *_extension;
    ext.setRenderScenePerspective(kNearPlane, kFarPlane, kFieldOfViewY * 3.14159265f / 180.0f);
    ext.setRenderSceneElapsedTime(static_cast<float>(DemoScript::kFrameStep));
    ext.setRenderSceneLuminanceScale(kSceneLuminanceScale);

    ext.setDepthOfFieldEnable(shot._depthOfFieldOn);
    ext.setDepthOfFieldByFnumber(shot._focusDistance, shot._fNumber, kImagePlaneSize);

    const bool glare = shot._glareOn && shot._glareShape != PFXGS_DISABLE;
    ext.setGlareShape(glare ? static_cast<EPFX_GLARESHAPE>(shot._glareShape) : PFXGS_DISABLE);
    ext.setGlareParameters(glare ? shot._glareStrength : 0.0f, shot._glareThreshold, PFXGBP_THRESHOLD_REMAP,
                           kGlareRemapFactor);

    ext.setTonemapFunction(static_cast<EPFX_TONEMAP>(shot._toneMap), kToneMapMappingFactor);
    ext.setTonemapExposure(shot._exposure);

    const bool vignette = shot._vignetteOn && shot._vignette != 0.0f;
    ext.setVignetteParameters(vignette ? shot._vignette : 0.0f, kVignetteFovDependence);

    ext.initializeMatrix(PFXMTX_COLOR);
    if (shot._colorMatrixOn) {
        ext.multiplyMatrixColorSaturation(PFXMTX_COLOR, shot._saturation);
        ext.multiplyMatrixColorHue(PFXMTX_COLOR, shot._hue * 3.14159265f / 180.0f);
    }

    _ranDepthOfField = _ranDepthOfField || shot._depthOfFieldOn;
    _ranGlare = _ranGlare || glare;
    _ranVignette = _ranVignette || vignette;
    _ranColorMatrix = _ranColorMatrix || shot._colorMatrixOn;

    ext.beginPostEffectScene(0, nullptr, 1.0f, 0, -1);
}

void DemoPostEffects::endScene()
{
    if (!_active) return;
    // The chain sets its own shaders, targets and states: the device state the scene was drawn with
    // comes back afterwards, so that the next frame draws as this one did.
    _extension->endPostEffectScene(PFXENDSCENE_DEVICESTATE, 0);
}

void DemoPostEffects::detach()
{
    _active = false;
    if (!_extension) return;
    // Detached, then taken off the context's list of extensions (which holds it too), it goes with the
    // last reference: the post effects give back their device resources while the context still lives.
    Gfx::kaVisualContext* context = _extension->getVisualContext();
    _extension->setContext(nullptr);
    if (context && context->getExtList()) context->getExtList()->removeByValue(_extension.getRaw());
    _extension = static_cast<kaPPFXContextExt*>(nullptr);
}

DepthFactor DemoPostEffects::depthFactor() const
{
    if (!_active) return DepthFactor{1.0f, 0.0f, 0.0f};
    const VECTORT4<float> scaleOffset = _extension->getDepthFactorScaleOffset();
    return DepthFactor{_extension->getDepthFactorBaseDistance(), scaleOffset.x, scaleOffset.y};
}

} // namespace Demo
