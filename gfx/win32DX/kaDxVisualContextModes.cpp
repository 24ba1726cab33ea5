// kaDxVisualContext: render modes, blending, stencil, matrix stacks, fog, material and lighting.
//
// This build keeps the values the setters are given and answers them; sending them to the device
// (with the disable switches, the statistics and the named matrix constants) is the next step of
// these groups. The matrix stacks do not exist yet: their operations do nothing and getMatrix
// answers null.
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

void kaDxVisualContext::initMatrices() {}
void kaDxVisualContext::setupMatrices() {}
void kaDxVisualContext::uninitMatrices() {}
void kaDxVisualContext::setupModes() {}
void kaDxVisualContext::setupFog() {}
void kaDxVisualContext::initMaterial() {}
void kaDxVisualContext::setupMaterial() {}
void kaDxVisualContext::uninitMaterial() {}
void kaDxVisualContext::initLighting() {}
void kaDxVisualContext::setupLighting() {}
void kaDxVisualContext::uninitLighting() {}

void kaDxVisualContext::setBlendingState(bool enable)
{
    _blendingEnabled = enable;
}

bool kaDxVisualContext::getBlendingState() const
{
    return _blendingEnabled;
}

void kaDxVisualContext::setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source,
                                                     KA_GFX_BLENDING_FUNCTION destination)
{
    _srcBlendMode = source;
    _destBlendMode = destination;
}

void kaDxVisualContext::getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                                     KA_GFX_BLENDING_FUNCTION& destination) const
{
    source = _srcBlendMode;
    destination = _destBlendMode;
}

void kaDxVisualContext::setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION equation)
{
    _blendEquation = equation;
}

void kaDxVisualContext::setStencilState(bool enable)
{
    _stencilState = enable;
}

bool kaDxVisualContext::getStencilState() const
{
    return _stencilState;
}

void kaDxVisualContext::setStencilRefVal(unsigned int value)
{
    _stencilRefVal = value;
}

unsigned int kaDxVisualContext::getStencilRefVal() const
{
    return _stencilRefVal;
}

void kaDxVisualContext::setStencilFunc(KA_GFX_STENCIL_FUNCTION function)
{
    _stencilFunc = static_cast<unsigned int>(function);
}

KA_GFX_STENCIL_FUNCTION kaDxVisualContext::getStencilFunc()
{
    return static_cast<KA_GFX_STENCIL_FUNCTION>(_stencilFunc);
}

void kaDxVisualContext::setStencilOps(KA_GFX_STENCIL_OPERATION stencilFail, KA_GFX_STENCIL_OPERATION pass,
                                      KA_GFX_STENCIL_OPERATION depthFail)
{
    _stencilOpSF = static_cast<unsigned int>(stencilFail);
    _stencilOpZP = static_cast<unsigned int>(pass);
    _stencilOpZF = static_cast<unsigned int>(depthFail);
}

void kaDxVisualContext::getStencilOps(KA_GFX_STENCIL_OPERATION& stencilFail, KA_GFX_STENCIL_OPERATION& pass,
                                      KA_GFX_STENCIL_OPERATION& depthFail) const
{
    stencilFail = static_cast<KA_GFX_STENCIL_OPERATION>(_stencilOpSF);
    pass = static_cast<KA_GFX_STENCIL_OPERATION>(_stencilOpZP);
    depthFail = static_cast<KA_GFX_STENCIL_OPERATION>(_stencilOpZF);
}

void kaDxVisualContext::setStencilReadMask(unsigned int mask)
{
    _stencilRMask = mask;
}

unsigned int kaDxVisualContext::getStencilReadMask() const
{
    return _stencilRMask;
}

void kaDxVisualContext::setStencilWriteMask(unsigned int mask)
{
    _stencilWMask = mask;
}

unsigned int kaDxVisualContext::getStencilWriteMask() const
{
    return _stencilWMask;
}

void kaDxVisualContext::setStackSize(KA_GFX_MATRIX_STACK, int) {}

int kaDxVisualContext::getStackSize(KA_GFX_MATRIX_STACK) const
{
    return 0;
}

void kaDxVisualContext::pushMatrix(KA_GFX_MATRIX_STACK) {}
void kaDxVisualContext::popMatrix(KA_GFX_MATRIX_STACK) {}
void kaDxVisualContext::setMatrix(KA_GFX_MATRIX_STACK, const kaMatrix44f&) {}
void kaDxVisualContext::pushPreMultiply(KA_GFX_MATRIX_STACK, const kaMatrix44f&) {}
void kaDxVisualContext::pushPostMultiply(KA_GFX_MATRIX_STACK, const kaMatrix44f&) {}
void kaDxVisualContext::preMultiply(KA_GFX_MATRIX_STACK, const kaMatrix44f&) {}
void kaDxVisualContext::postMultiply(KA_GFX_MATRIX_STACK, const kaMatrix44f&) {}

const kaMatrix44f* kaDxVisualContext::getMatrix(KA_GFX_MATRIX_STACK) const
{
    return nullptr;
}

void kaDxVisualContext::getMatrix(KA_GFX_MATRIX_STACK, kaMatrix44f&) const {}

void kaDxVisualContext::setVertexBlendingState(bool enable)
{
    _vertexBlendingEnabled = enable;
}

bool kaDxVisualContext::getVertexBlendingState() const
{
    return _vertexBlendingEnabled;
}

void kaDxVisualContext::setAlphaTestState(bool enable)
{
    _alphaTestEnabled = enable;
}

bool kaDxVisualContext::getAlphaTestState() const
{
    return _alphaTestEnabled;
}

void kaDxVisualContext::setAlphaFunc(KA_GFX_ALPHA_FUNCTION function)
{
    _alphaFunc = function;
}

KA_GFX_ALPHA_FUNCTION kaDxVisualContext::getAlphaFunc()
{
    return _alphaFunc;
}

void kaDxVisualContext::setAlphaRefValue(float value)
{
    _alphaRefValue = value;
}

float kaDxVisualContext::getAlphaRefValue() const
{
    return _alphaRefValue;
}

void kaDxVisualContext::setViewportClippingState(bool enable)
{
    _viewportClipEnabled = enable;
}

bool kaDxVisualContext::getViewportClippingState() const
{
    return _viewportClipEnabled;
}

void kaDxVisualContext::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    _colorMaskR = red;
    _colorMaskG = green;
    _colorMaskB = blue;
    _colorMaskA = alpha;
}

void kaDxVisualContext::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const
{
    red = _colorMaskR;
    green = _colorMaskG;
    blue = _colorMaskB;
    alpha = _colorMaskA;
}

void kaDxVisualContext::setCullFaceState(bool enable)
{
    _cullFaceEnabled = enable;
}

bool kaDxVisualContext::getCullFaceState() const
{
    return _cullFaceEnabled;
}

void kaDxVisualContext::setCullFaceMode(KA_GFX_CULL_FACE_MODE mode)
{
    _cullFaceMode = mode;
}

KA_GFX_CULL_FACE_MODE kaDxVisualContext::getCullFaceMode()
{
    return _cullFaceMode;
}

void kaDxVisualContext::setDepthTestState(bool enable)
{
    _depthTestEnabled = enable;
}

bool kaDxVisualContext::getDepthTestState() const
{
    return _depthTestEnabled;
}

void kaDxVisualContext::setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION function)
{
    _depthTestFunc = function;
}

KA_GFX_DEPTH_TEST_FUNCTION kaDxVisualContext::getDepthTestFunction()
{
    return _depthTestFunc;
}

void kaDxVisualContext::setDepthWriteState(bool enable)
{
    _depthWriteEnabled = enable;
}

bool kaDxVisualContext::getDepthWriteState() const
{
    return _depthWriteEnabled;
}

void kaDxVisualContext::setRenderMode(KA_GFX_RENDER_MODE mode)
{
    _fillMode = mode;
}

KA_GFX_RENDER_MODE kaDxVisualContext::getRenderMode()
{
    return _fillMode;
}

// The lighting and material steps of the draw-time state update. Lights and material are only kept
// here yet: nothing reaches the device, and no material emulates vertex colours.
void kaDxVisualContext::updateLightingState() {}
void kaDxVisualContext::updateLightState() {}
void kaDxVisualContext::updateMaterial() {}

bool kaDxVisualContext::getMaterialVertexColorEmulationState() const
{
    return false;
}

} // namespace Gfx
} // namespace Vesk
