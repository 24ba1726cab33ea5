// kaWiiVisualContext: render modes (blending, alpha test, depth, culling, scissor, clipping, dither, colour
// mask, destination alpha), fog, the video mode and the mode update that writes the marked groups into
// the display list.
#include "wii/kaWiiVisualContext.h"

#include "wii/kaWiiDisplayListPackets.h"
#include "wii/kaWiiInternal.h"

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaWiiVisualContext Context;

// Engine values to hardware values. A value outside a table is reported and sent as the fallback.
uint32_t lookup(const uint32_t* table, int size, int value, const char* what, uint32_t fallback)
{
    // A negative value, or one at or past size, is reported and replaced by the fallback, so an
    // out-of-range engine value still sends a table-free number.
    if (value >= 0 && value < size) return table[value];
    kaReportError("%s %d has no Wii hardware value", what, value);
    return fallback;
}

// Deduces the size from the array, so the count cannot disagree with the table.
template <int N>
uint32_t lookup(const uint32_t (&table)[N], int value, const char* what, uint32_t fallback)
{
    return lookup(table, N, value, what, fallback);
}

// NEVER .. ALWAYS: the same numbers on both sides.
const uint32_t kCompareFunction[] = {0, 1, 2, 3, 4, 5, 6, 7};
// ZERO .. ONE_MINUS_DESTINATION_ALPHA; SOURCE_ALPHA_SATURATE has no hardware factor and is sent as ONE.
const uint32_t kBlendFactor[] = {0, 1, 2, 3, 4, 5, 2, 3, 6, 7, 1};
// KA_GFX_WII_BLEND_MODE to the blend type (1 blend, 2 logic, 3 subtract).
const uint32_t kBlendType[] = {KA_WII_BLEND_BLEND, KA_WII_BLEND_SUBTRACT, KA_WII_BLEND_SUBTRACT, KA_WII_BLEND_SUBTRACT,
                               KA_WII_BLEND_LOGIC};
// KA_GFX_WII_BLEND_LOGIC_MODE to the logic operation.
const uint32_t kLogicOperation[] = {0, 15, 3, 12, 5, 10, 1, 14, 7, 8, 6, 9, 2, 4, 11, 13};
// KA_GFX_CULL_FACE_MODE (BACK, FRONT) to the cull mode of dlSetCullMode.
const uint32_t kCullMode[] = {1, 2};
// KA_GFX_FOG_MODE (LINEAR, EXP, EXP2) to the fog type, perspective and orthographic.
const uint32_t kFogPerspective[] = {2, 4, 5};
// The orthographic entries are the perspective ones plus 8. For example, EXP (index 1) gives 4 for
// perspective and 12 for orthographic.
const uint32_t kFogOrthographic[] = {10, 12, 13};

// For these two modes the TEV group is marked along with the blend group.
bool usesTevForBlending(int mode)
{
    return mode == Context::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA ||
        mode == Context::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA;
}

bool isSet(unsigned int word, Context::KA_GFX_MODE_UPDATE_WII mode)
{
    return (word & (1u << mode)) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Blending

void kaWiiVisualContext::setBlendingState(bool enable)
{
    // Blending is marked even when the value is unchanged; TEV is marked only while the current
    // mode is one of the two TEV modes.
    _bBlendingEnabled = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
    if (usesTevForBlending(_blendMode)) invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

bool kaWiiVisualContext::getBlendingState() const
{
    return _bBlendingEnabled;
}

void kaWiiVisualContext::setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION source,
                                                      KA_GFX_BLENDING_FUNCTION destination)
{
    _blendSrcMode = source;
    _blendDestMode = destination;
    invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
}

void kaWiiVisualContext::getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                                      KA_GFX_BLENDING_FUNCTION& destination) const
{
    source = _blendSrcMode;
    destination = _blendDestMode;
}

void kaWiiVisualContext::setBlendMode_WII(KA_GFX_WII_BLEND_MODE mode)
{
    if (mode == _blendMode) return;
    const int old = _blendMode;
    _blendMode = mode;
    invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
    // Checking the old mode as well means that leaving a TEV mode also marks TEV.
    if (usesTevForBlending(old) || usesTevForBlending(mode)) invalidateMode(KA_GFX_MODE_UPDATE_TEV);
}

void kaWiiVisualContext::setBlendLogicMode_WII(KA_GFX_WII_BLEND_LOGIC_MODE mode)
{
    if (mode == _blendLogicMode) return;
    _blendLogicMode = mode;
    // Outside LOGIC mode nothing is marked. updateBlendMode always sends the logic operation, so
    // the new value goes out with the next blend update.
    if (_blendMode == KA_GFX_WII_BLEND_MODE_LOGIC) invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
}

void kaWiiVisualContext::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    _colorMaskR = red;
    _colorMaskG = green;
    _colorMaskB = blue;
    _colorMaskA = alpha;
    invalidateMode(KA_GFX_MODE_UPDATE_BLEND);
}

void kaWiiVisualContext::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const
{
    red = _colorMaskR;
    green = _colorMaskG;
    blue = _colorMaskB;
    alpha = _colorMaskA;
}

// ---------------------------------------------------------------------------
// Stencil: the Wii has none.

void kaWiiVisualContext::setStencilState(bool) {}

bool kaWiiVisualContext::getStencilState() const
{
    return false;
}

void kaWiiVisualContext::setStencilRefVal(unsigned int) {}

unsigned int kaWiiVisualContext::getStencilRefVal() const
{
    return 0;
}

void kaWiiVisualContext::setStencilFunc(KA_GFX_STENCIL_FUNCTION) {}

KA_GFX_STENCIL_FUNCTION kaWiiVisualContext::getStencilFunc()
{
    return KA_GFX_STENCIL_FUNCTION_NEVER;
}

void kaWiiVisualContext::setStencilOps(KA_GFX_STENCIL_OPERATION, KA_GFX_STENCIL_OPERATION, KA_GFX_STENCIL_OPERATION) {}

void kaWiiVisualContext::getStencilOps(KA_GFX_STENCIL_OPERATION& stencilFail, KA_GFX_STENCIL_OPERATION& pass,
                                       KA_GFX_STENCIL_OPERATION& depthFail) const
{
    stencilFail = pass = depthFail = KA_GFX_STENCIL_OPERATION_KEEP;
}

void kaWiiVisualContext::setStencilReadMask(unsigned int) {}

unsigned int kaWiiVisualContext::getStencilReadMask() const
{
    return 0;
}

void kaWiiVisualContext::setStencilWriteMask(unsigned int) {}

unsigned int kaWiiVisualContext::getStencilWriteMask() const
{
    return 0;
}

// ---------------------------------------------------------------------------
// Scissor, clipping, dither

void kaWiiVisualContext::setScissor(int x, int y, int width, int height)
{
    _scissorOrgX = x;
    _scissorOrgY = y;
    _scissorWidth = width;
    _scissorHeight = height;
    // The window values are always stored, but the scissor group is marked only while the type is
    // INDEPENDENT; setScissorWindow marks it unconditionally.
    if (_scissorType == KA_GFX_SCISSOR_TYPE_INDEPENDENT) invalidateMode(KA_GFX_MODE_UPDATE_SCISSOR);
}

void kaWiiVisualContext::getScissor(int& x, int& y, int& width, int& height) const
{
    x = _scissorOrgX;
    y = _scissorOrgY;
    width = _scissorWidth;
    height = _scissorHeight;
}

void kaWiiVisualContext::setScissorType(KA_GFX_SCISSOR_TYPE type)
{
    if (type == _scissorType) return;
    _scissorType = type;
    invalidateMode(KA_GFX_MODE_UPDATE_SCISSOR);
}

void kaWiiVisualContext::setScissoringState(bool enable)
{
    // Kept as well, so that getScissoringState answers what was set.
    _scissorEnable = enable;
    // Enabling selects the independent scissor, and disabling makes the scissor follow the
    // viewport; setScissorType marks only when the type changes.
    setScissorType(enable ? KA_GFX_SCISSOR_TYPE_INDEPENDENT : KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT);
}

void kaWiiVisualContext::setScissorWindow(int x, int y, int width, int height)
{
    _scissorOrgX = x;
    _scissorOrgY = y;
    _scissorWidth = width;
    _scissorHeight = height;
    invalidateMode(KA_GFX_MODE_UPDATE_SCISSOR);
}

void kaWiiVisualContext::setViewportClippingState(bool enable)
{
    _clippingEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_CLIPPING);
}

bool kaWiiVisualContext::getViewportClippingState() const
{
    return _clippingEnable;
}

void kaWiiVisualContext::setDitherState(bool enable)
{
    // The base class handles the flag itself; this override only adds the dither mark.
    kaVisualContext::setDitherState(enable);
    invalidateMode(KA_GFX_MODE_UPDATE_DITHER);
}

// ---------------------------------------------------------------------------
// Alpha test, culling, depth, shading, render mode, normals, vertex blending

void kaWiiVisualContext::setAlphaTestState(bool enable)
{
    _alphaEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_ATEST);
}

bool kaWiiVisualContext::getAlphaTestState() const
{
    return _alphaEnable;
}

void kaWiiVisualContext::setAlphaFunc(KA_GFX_ALPHA_FUNCTION function)
{
    _alphaFunc = function;
    invalidateMode(KA_GFX_MODE_UPDATE_ATEST);
}

KA_GFX_ALPHA_FUNCTION kaWiiVisualContext::getAlphaFunc()
{
    return _alphaFunc;
}

void kaWiiVisualContext::setAlphaRefValue(float value)
{
    _alphaVal = value;
    invalidateMode(KA_GFX_MODE_UPDATE_ATEST);
}

float kaWiiVisualContext::getAlphaRefValue() const
{
    return _alphaVal;
}

void kaWiiVisualContext::setShadingMode(KA_GFX_SHADING_MODE mode)
{
    // Stored only; no group is marked, so nothing is scheduled for the display list.
    _shadingMode = mode;
}

KA_GFX_SHADING_MODE kaWiiVisualContext::getShadingMode()
{
    return _shadingMode;
}

void kaWiiVisualContext::setCullFaceState(bool enable)
{
    _cullFaceEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_CULL);
}

bool kaWiiVisualContext::getCullFaceState() const
{
    return _cullFaceEnable;
}

void kaWiiVisualContext::setCullFaceMode(KA_GFX_CULL_FACE_MODE mode)
{
    _cullFaceMode = mode;
    invalidateMode(KA_GFX_MODE_UPDATE_CULL);
}

KA_GFX_CULL_FACE_MODE kaWiiVisualContext::getCullFaceMode()
{
    return _cullFaceMode;
}

void kaWiiVisualContext::setDepthTestState(bool enable)
{
    _depthTestEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_DEPTH);
}

bool kaWiiVisualContext::getDepthTestState() const
{
    return _depthTestEnable;
}

void kaWiiVisualContext::setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION function)
{
    _depthTestFunc = function;
    invalidateMode(KA_GFX_MODE_UPDATE_DEPTH);
}

KA_GFX_DEPTH_TEST_FUNCTION kaWiiVisualContext::getDepthTestFunction()
{
    return _depthTestFunc;
}

void kaWiiVisualContext::setDepthWriteState(bool enable)
{
    _bDepthWrite = enable;
    // Both depth-write fields get the same value; the getter and updateDepthFunc read
    // _depthWriteEnable.
    _depthWriteEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_DEPTH);
}

bool kaWiiVisualContext::getDepthWriteState() const
{
    return _depthWriteEnable;
}

void kaWiiVisualContext::setRenderMode(KA_GFX_RENDER_MODE mode)
{
    _renderMode = mode;
}

KA_GFX_RENDER_MODE kaWiiVisualContext::getRenderMode()
{
    return KA_GFX_RENDER_MODE_FILL;
}

void kaWiiVisualContext::setNormalizeNormalsState(bool enable)
{
    // Stored only, with no group marked.
    _bNormalizeNormalsState = enable;
}

bool kaWiiVisualContext::getNormalizeNormalsState() const
{
    return _bNormalizeNormalsState;
}

void kaWiiVisualContext::setVertexBlendingState(bool enable)
{
    // Only a change marks the matrix group.
    if (enable == _bVertexBlendingEnabled) return;
    _bVertexBlendingEnabled = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_MATRICES);
}

bool kaWiiVisualContext::getVertexBlendingState() const
{
    return _bVertexBlendingEnabled;
}

// ---------------------------------------------------------------------------
// Fog

void kaWiiVisualContext::setFogState(bool enable)
{
    _fogEnable = enable;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

bool kaWiiVisualContext::getFogState() const
{
    return _fogEnable;
}

void kaWiiVisualContext::setFogDensity(float density)
{
    _fogDensity = density;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

float kaWiiVisualContext::getFogDensity() const
{
    return _fogDensity;
}

void kaWiiVisualContext::setFogMode(KA_GFX_FOG_MODE mode)
{
    _fogMode = mode;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

KA_GFX_FOG_MODE kaWiiVisualContext::getFogMode()
{
    return _fogMode;
}

void kaWiiVisualContext::setFogColor(const kaVec4f& color)
{
    _fogColor = color;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

void kaWiiVisualContext::getFogColor(kaVec4f& color) const
{
    color = _fogColor;
}

void kaWiiVisualContext::setFogNear(float nearZ)
{
    _fogNear = nearZ;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

float kaWiiVisualContext::getFogNear() const
{
    return _fogNear;
}

void kaWiiVisualContext::setFogFar(float farZ)
{
    _fogFar = farZ;
    invalidateMode(KA_GFX_MODE_UPDATE_FOG);
}

float kaWiiVisualContext::getFogFar() const
{
    return _fogFar;
}

// ---------------------------------------------------------------------------
// Destination alpha and the video mode

void kaWiiVisualContext::setDestinationAlpha_WII(bool enable, unsigned char value)
{
    _dstAlphaEnabled = enable;
    _dstAlphaValue = value;
    // Written to the display list at once instead of through a mode group, so it does not wait for
    // updateModes.
    dlSetDstAlpha(enable ? 1u : 0u, value);
}

void kaWiiVisualContext::getDestinationAlpha_WII(bool& enable, unsigned char& value) const
{
    enable = _dstAlphaEnabled;
    value = _dstAlphaValue;
}

int kaWiiVisualContext::setVideoMode(kaVideoFormat& format)
{
    // Refused with 1 while the context is open; otherwise returns 0.
    if (_iContextOpen) return 1;
    unsigned char bytes[sizeof(kaVideoFormat)];
    // The format is read through byte copies: words[i] holds bytes 4i..4i+3, refreshRate comes
    // from bytes 12..15, the interlace flag from byte 1 and the type from byte 20.
    std::memcpy(bytes, &format, sizeof bytes);
    int words[7];
    std::memcpy(words, bytes, sizeof words);
    float refreshRate;
    std::memcpy(&refreshRate, bytes + 12, sizeof refreshRate);
    _iVideoFieldCount = words[1];
    _iVideoFieldSize = words[2];
    _bVideoInterlaced = bytes[1] != 0;
    _iVideoType = static_cast<char>(bytes[20]);
    // A zero in bytes 16..19 means an interval of 1. A refresh rate strictly between 24 and 31
    // then overrides either value with 2.
    _iVideoSwapInterval = words[4] == 0 ? 1 : words[4];
    // 29.97 Hz and its neighbours: every second retrace.
    if (refreshRate > 24.0f && refreshRate < 31.0f) _iVideoSwapInterval = 2;
    return 0;
}

void kaWiiVisualContext::getVideoMode(kaVideoFormat& format)
{
    unsigned char bytes[sizeof(kaVideoFormat)];
    // Starts from the caller's bytes, so anything not written here keeps its value. This includes
    // bytes 12..15, which setVideoMode reads as the refresh rate.
    std::memcpy(bytes, &format, sizeof bytes);
    bytes[1] = _bVideoInterlaced ? 1 : 0;
    bytes[20] = static_cast<unsigned char>(_iVideoType);
    std::memcpy(bytes + 4, &_iVideoFieldCount, 4);
    std::memcpy(bytes + 8, &_iVideoFieldSize, 4);
    std::memcpy(bytes + 16, &_iVideoSwapInterval, 4);
    std::memcpy(&format, bytes, sizeof bytes);
}

// ---------------------------------------------------------------------------
// Defaults and the mode update

void kaWiiVisualContext::initModes()
{
    // Viewport and scissor start at the full framebuffer size. Only the projection, model-view and
    // texture-0 stacks get a capacity of 4 here.
    _iViewportW = _iFBWidth;
    _iViewportH = _iFBHeight;
    _scissorWidth = _iFBWidth;
    _scissorHeight = _iFBHeight;
    setStackSize(KA_GFX_MATRIX_STACK_PROJECTION, 4);
    setStackSize(KA_GFX_MATRIX_STACK_MODELVIEW, 4);
    setStackSize(KA_GFX_MATRIX_STACK_TEXTURE_0, 4);
    setViewport(_iViewportX, _iViewportY, _iViewportW, _iViewportH, 0.0f, 1.0f);
    setScissor(0, 0, _iViewportW, _iViewportH);
    setViewportClippingState(true);
    // setScissor above marks the scissor only if the type is already independent. This call
    // switches to independent and marks the scissor if the type changes.
    setScissoringState(true);
    // resetToDefault marks every group through makeModesCurrent, so each update runs on the next
    // updateModes.
    resetToDefault(KA_GFX_DEFAULT_STATE_ALL);
}

void kaWiiVisualContext::resetToDefault(KA_GFX_DEFAULT_STATE groups)
{
    kaVisualContext::resetToDefault(groups);
    // Every group is marked after the base reset. Clipping and dither are then set again, which
    // marks their groups once more.
    makeModesCurrent();
    setViewportClippingState(true);
    for (bool& projective : _texStageProjective) projective = false;
    setDitherState(true);
}

void kaWiiVisualContext::makeModesCurrent()
{
    // Every bit is set, so the next updateModes runs every update function.
    _needsValidate = 0xFFFFFFFFu;
    // The draw path writes every vertex format again.
    _previousVertexAttr = 0;
    // The last attribute and every cache key go to zero, and the next cache slot restarts at 0.
    for (unsigned long long& key : _vertexAttrCache) key = 0;
    _vertexAttrCacheNext = 0;
    const bool copyFilter = _copyFilterState;
    // The stored flag is inverted before setCopyFilterState_WII is called with the original value,
    // so the call always receives a value that differs from the stored one.
    _copyFilterState = !copyFilter;
    setCopyFilterState_WII(copyFilter);
}

void kaWiiVisualContext::updateModes()
{
    // The statistic counter may be absent, in which case nothing is counted.
    if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_STATE_VALIDATE_COUNT)) ++*counter;
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_DEPTH)) updateDepthFunc();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_BLEND)) updateBlendMode();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_ATEST)) updateAlphaTest();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_FOG)) updateFog();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_SCISSOR)) updateScissor();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_CULL)) updateCull();
    // Matrices run before texgen. Marking texgen right after updateMatrices makes
    // updateTexGenMatrices run later in this same pass, working from the new matrices.
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_MATRICES)) {
        updateMatrices();
        invalidateMode(KA_GFX_MODE_UPDATE_TEXGEN_MATRICES);
    }
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_LIGHTING)) {
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT)) ++*counter;
        updateLighting();
    }
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_TEX)) updateTextures();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_TEV)) updateTev();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_TEXGEN_MATRICES)) updateTexGenMatrices();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_TEV_SWAP)) updateTevSwap();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_TEV_COLORS)) updateTevColors();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_CLIPPING)) updateViewportClipping();
    if (isSet(_needsValidate, KA_GFX_MODE_UPDATE_DITHER)) updateDither();
    // The whole word is cleared at the end, including any bit that an update set during this pass.
    _needsValidate = 0;
}

void kaWiiVisualContext::updateDepthFunc()
{
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_DEPTH);
    // Compare values pass through unchanged; an unknown function is reported and sent as 7, the
    // table's last entry.
    dlSetZMode(_depthTestEnable ? 1u : 0u, lookup(kCompareFunction, _depthTestFunc, "Depth test function", 7),
               _depthWriteEnable ? 1u : 0u);
}

void kaWiiVisualContext::updateBlendMode()
{
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_BLEND);
    // Disabled blending sends type 0, yet the factor and logic lookups still run and still report
    // bad values. The fallbacks are 1 for the source, 0 for the destination and 5 for the logic
    // operation.
    const uint32_t type = _bBlendingEnabled ? lookup(kBlendType, _blendMode, "Blend mode", KA_WII_BLEND_BLEND) : 0u;
    dlSetBlendMode(type, lookup(kBlendFactor, _blendSrcMode, "Blending function", 1),
                   lookup(kBlendFactor, _blendDestMode, "Blending function", 0),
                   lookup(kLogicOperation, _blendLogicMode, "Logic mode", 5));
}

void kaWiiVisualContext::updateAlphaTest()
{
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_ATEST);
    const uint32_t kAlways = 7;
    // With the test off, or for an unknown function, the comparison is kAlways (7), the same
    // number the table gives for ALWAYS.
    const uint32_t function = _alphaEnable ? lookup(kCompareFunction, _alphaFunc, "Alpha function", kAlways) : kAlways;
    dlSetAlphaCompare(function, Wii::toByte(_alphaVal), 0, kAlways, 0);
}

void kaWiiVisualContext::updateCull()
{
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_CULL);
    // Off sends 0; BACK sends 1 and FRONT sends 2, with 1 as the fallback.
    dlSetCullMode(_cullFaceEnable ? lookup(kCullMode, _cullFaceMode, "Cull face mode", 1) : 0u);
}

void kaWiiVisualContext::updateScissor()
{
    // Only clears its bit; nothing is written to the display list for this group.
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_SCISSOR);
}

void kaWiiVisualContext::updateViewportClipping()
{
    // As with the scissor, only the bit is cleared.
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_CLIPPING);
}

void kaWiiVisualContext::updateDither()
{
    // As with the scissor, only the bit is cleared.
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_DITHER);
}

void kaWiiVisualContext::updateFog()
{
    _needsValidate &= ~(1u << KA_GFX_MODE_UPDATE_FOG);
    // The colour is converted before the projection check, so the fallback path sends it too.
    const _GXColor color = Wii::toRGBA8(_fogColor.x, _fogColor.y, _fogColor.z, _fogColor.w);
    const kaMatrix44f* projection = getMatrix(KA_GFX_MATRIX_STACK_PROJECTION);
    if (!projection) {
        kaReportError("Drawing with no projection matrix set");
        // Without a projection there is no depth range: fog off.
        dlSetFog(0, _fogNear, _fogFar, 0.1f, 1.0f, color);
        return;
    }
    const kaMatrix44f& p = *projection;
    // The matrix is indexed as element = first index x 4 + second, as the trailing comments show.
    const double a = p[3][2]; // element 14
    const double b = p[2][2]; // element 10
    double nearZ = 0.0;
    double farZ = 0.0;
    // Orthographic example with near 1 and far 3: b = -1 and a = -2, so nearZ = ((-2 + 1) / -0.5)
    // * 0.5 = 1 and farZ = -2 / -0.5 - 1 = 3. When b = 1, nearZ stays 0 until the clamp.
    if (p[2][3] == 0.0f) {
        // Orthographic (element 11 is 0).
        if (b != 1.0) nearZ = ((a + 1.0) / (b * 0.5)) * 0.5;
        // The clamps keep nearZ above zero and farZ strictly past nearZ; the negated test also
        // catches a NaN farZ.
        if (nearZ <= 1e-10) nearZ = 1e-10;
        farZ = a / (b / 2.0) - nearZ;
        if (!(farZ > nearZ + 1e-10)) farZ = nearZ + 1e-10;
        // Fog off still sends the derived range, with type 0; an unknown mode is sent as 10, the
        // orthographic LINEAR entry.
        const uint32_t type = _fogEnable ? lookup(kFogOrthographic, _fogMode, "Fog mode", 10) : 0u;
        dlSetFog(type, _fogNear, _fogFar, static_cast<float>(nearZ), static_cast<float>(farZ), color);
        return;
    }
    // Perspective example with near 1 and far 3: b = -2 and a = -3, so nearZ = -3 / -3 = 1 and
    // farZ = -3 / -1 = 3. When b = 1 or b = -1, the matching value stays 0 until the clamps.
    if (b != 1.0) nearZ = a / (b - 1.0);
    if (nearZ <= 1e-10) nearZ = 1e-10;
    if (b != -1.0) farZ = a / (b + 1.0);
    if (!(farZ > nearZ + 1e-10)) farZ = nearZ + 1e-10;
    if (_fogEnable) {
        if (nearZ <= 0.0) kaReportWarning("For fog: nearz (%f) must be > 0.", nearZ);
        if (nearZ >= farZ) kaReportWarning("For fog: farz (%f) must be > nearz (%f)", farZ, nearZ);
    }
    if (nearZ > farZ || nearZ < 0.0) {
        dlSetFog(0, _fogNear, _fogFar, 0.1f, 1.0f, color);
        return;
    }
    // Fog off sends the range with type 0; an unknown mode falls back to 2, the perspective LINEAR
    // entry.
    const uint32_t type = _fogEnable ? lookup(kFogPerspective, _fogMode, "Fog mode", 2) : 0u;
    dlSetFog(type, _fogNear, _fogFar, static_cast<float>(nearZ), static_cast<float>(farZ), color);
}

} // namespace Gfx
} // namespace Vesk
