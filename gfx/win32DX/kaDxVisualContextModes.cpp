// kaDxVisualContext: render modes (alpha test, blending, stencil, culling, depth, fill, shading,
// colour mask, clipping, dither, normal normalisation), the engine-to-Direct3D conversion tables,
// and fog.
//
// Every setter stores its value and writes its Direct3D render state at once, whether or not the
// value changed; each render state written counts one KA_GFX_STATISTIC_STATE_CHANGE_COUNT. A value
// outside its enumeration is reported and changes nothing. Without a device the render modes are
// only stored (setupModes writes them once the device exists); fog setters without a device change
// nothing. The process-wide switches of the disable extension keep their states off.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/kaDxContextExtensions.h"

#include <basken/kaArkCore.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Each table below is indexed by the engine's enumeration value, so its order must follow that
// enumeration. This compare table serves the alpha, depth and stencil functions alike.
const DWORD gDX_COMPARE_FUNCTION[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                                      D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
const DWORD gDX_SHADE_MODE[] = {D3DSHADE_FLAT, D3DSHADE_GOURAUD};
const DWORD gDX_FILL_MODE[] = {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT};
const DWORD gDX_BLEND_MODE[] = {D3DBLEND_ZERO,      D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,   D3DBLEND_INVSRCCOLOR,
                                D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA,  D3DBLEND_DESTCOLOR,  D3DBLEND_INVDESTCOLOR,
                                D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};
const DWORD gDX_BLEND_EQUATION[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                    D3DBLENDOP_MAX};
const DWORD gDX_STENCIL_OP[] = {D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO,    D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT,
                                D3DSTENCILOP_INCR, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_DECR,    D3DSTENCILOP_INVERT};
// Index: culling on x 2 + cull mode.
const DWORD gDX_CULL_MODE[] = {D3DCULL_NONE, D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
// Indexed by depth test: 0 for off, 1 for on.
const DWORD gDX_ZBUF_STATE[] = {D3DZB_FALSE, D3DZB_TRUE};
const DWORD gDX_FOG_MODE[] = {D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
// Several engine filters map to the same Direct3D filter; only the last entry selects anisotropic
// filtering.
const DWORD gDX_TEXTURE_FILTER[] = {D3DTEXF_POINT,  D3DTEXF_LINEAR, D3DTEXF_POINT,      D3DTEXF_POINT,
                                    D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC};
// Four engine modes collapse onto two: entries 0 and 2 clamp, and entries 1 and 3 wrap.
const DWORD gDX_TEXTURE_ADDRESS[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP};
const DWORD gDX_TEXTURE_COORD_SOURCE[] = {D3DTSS_TCI_PASSTHRU, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTSS_TCI_SPHEREMAP,
                                          D3DTSS_TCI_CAMERASPACENORMAL, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR};
const DWORD gDX_PRIMITIVE[] = {D3DPT_POINTLIST,    D3DPT_LINELIST,      D3DPT_LINESTRIP,
                               D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};

// Pairs a table with its length, so convertVelmoraEnums_Dx can check the value against the bounds.
struct ConversionTable {
    const DWORD* values;
    int count;
};

// N is deduced from the array, so a table's count cannot drift from its contents.
template <int N>
constexpr ConversionTable table(const DWORD (&values)[N])
{
    return {values, N};
}

// Indexed by ENUM_TYPE, so the order must match that enumeration from ENUM_COMPARE_FUNCTION to
// ENUM_PRIMITIVE; convertVelmoraEnums_Dx uses the type directly as the index.
const ConversionTable gConversionTables[] = {
    table(gDX_COMPARE_FUNCTION), table(gDX_SHADE_MODE),     table(gDX_FILL_MODE),       table(gDX_BLEND_MODE),
    table(gDX_BLEND_EQUATION),   table(gDX_STENCIL_OP),     table(gDX_CULL_MODE),       table(gDX_ZBUF_STATE),
    table(gDX_FOG_MODE),         table(gDX_TEXTURE_FILTER), table(gDX_TEXTURE_ADDRESS), table(gDX_TEXTURE_COORD_SOURCE),
    table(gDX_PRIMITIVE)};

bool disabled(kaDisableExt::KA_GFX_DISABLE_STATE state)
{
    return kaDxDisableExt::isDisabled(state);
}

// Direct3D takes the float states used below (fog density, start and end) as the float's bit
// pattern in a DWORD. memcpy copies the bits without a pointer cast. Example: 1.0f gives
// 0x3F800000.
DWORD floatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// value x 255 truncated toward zero, its low byte.
DWORD colorByte(float value)
{
    // Example: 0.5 gives 127.5, truncated to 127. 1.2 gives 306, whose low byte is 50, so values
    // outside 0..1 wrap instead of clamping.
    return static_cast<DWORD>(static_cast<int>(value * 255.0f)) & 0xFF;
}

} // namespace

// Passes the call site and the call text on for error reports, and casts bool and enum values to
// DWORD.
#define KA_DX_RENDER_STATE(state, value, text) \
    writeRenderState(state, static_cast<DWORD>(value), __FILE__, __LINE__, text)

void kaDxVisualContext::writeRenderState(D3DRENDERSTATETYPE state, DWORD value, const char* file, int line,
                                         const char* callText)
{
    // Without a device nothing is written or counted. The statistic counts every call that is
    // made, whatever its result.
    if (!deviceExists_Dx()) return;
    kaCheckDXCall(file, line, callText, getDevice(this)->SetRenderState(state, value));
    addStatistic(KA_GFX_STATISTIC_STATE_CHANGE_COUNT, 1);
}

int kaDxVisualContext::convertVelmoraEnums_Dx(ENUM_TYPE type, int value)
{
    // A bad type or a bad value both give 0 after a report, and that 0 is what the caller then
    // writes.
    if (type < ENUM_COMPARE_FUNCTION || type > ENUM_PRIMITIVE) {
        kaReportError("Invalid internal enum type");
        return 0;
    }
    const ConversionTable& conversion = gConversionTables[type];
    // Example: ENUM_SHADE_MODE has two entries, so 0 and 1 convert, while 2 is reported and gives
    // 0.
    if (value < 0 || value >= conversion.count) {
        kaReportInternalError(__FILE__, __LINE__, "(value >= 0) && (value < conversion.count)");
        return 0;
    }
    return static_cast<int>(conversion.values[value]);
}

// --- Alpha test ---

void kaDxVisualContext::setAlphaTestState(bool enable)
{
    // The stored state already includes the disable switch, so the getter returns the state the
    // device gets.
    _alphaTestEnabled = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_ALPHATEST);
    // KA_CHECK only reports. Without a device the value is still stored, and writeRenderState
    // skips the write; setupModes sends it later.
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_ALPHATESTENABLE, _alphaTestEnabled,
                       "getDevice(this)->SetRenderState(D3DRS_ALPHATESTENABLE, _alphaTestEnabled)");
}

bool kaDxVisualContext::getAlphaTestState() const
{
    return _alphaTestEnabled;
}

void kaDxVisualContext::setAlphaFunc(KA_GFX_ALPHA_FUNCTION afunc)
{
    // A bad function is reported and leaves both the stored value and the device unchanged.
    if (!((afunc >= KA_GFX_ALPHA_FUNCTION_NEVER) && (afunc <= KA_GFX_ALPHA_FUNCTION_ALWAYS))) {
        KA_CHECK((afunc >= KA_GFX_ALPHA_FUNCTION_NEVER) && (afunc <= KA_GFX_ALPHA_FUNCTION_ALWAYS));
        return;
    }
    _alphaFunc = afunc;
    KA_CHECK(deviceExists_Dx());
    // Indexes the table directly, relying on the range check above.
    KA_DX_RENDER_STATE(D3DRS_ALPHAFUNC, gDX_COMPARE_FUNCTION[afunc],
                       "getDevice(this)->SetRenderState(D3DRS_ALPHAFUNC, gDX_COMPARE_FUNCTION[afunc])");
}

KA_GFX_ALPHA_FUNCTION kaDxVisualContext::getAlphaFunc()
{
    return _alphaFunc;
}

void kaDxVisualContext::setAlphaRefValue(float value)
{
    _alphaRefValue = value;
    KA_CHECK(deviceExists_Dx());
    // The reference in 0..1 becomes a byte: 0.5 gives 127 and 1.0 gives 255. The float is stored
    // unscaled for the getter.
    KA_DX_RENDER_STATE(D3DRS_ALPHAREF, static_cast<int>(value * 255.0f),
                       "getDevice(this)->SetRenderState(D3DRS_ALPHAREF, (DWORD)(value * 255.0f))");
}

float kaDxVisualContext::getAlphaRefValue() const
{
    return _alphaRefValue;
}

// --- Clipping, colour mask, shading ---

void kaDxVisualContext::setViewportClippingState(bool enable)
{
    // The request is ANDed with the disable switch, the same pattern as the alpha test.
    _viewportClipEnabled = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_CLIPPING);
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_CLIPPING, _viewportClipEnabled,
                       "getDevice(this)->SetRenderState(D3DRS_CLIPPING, _viewportClipEnabled)");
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
    // Example: red and alpha only gives D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA. All
    // false writes 0, so no channel is written.
    const DWORD mask = (red ? D3DCOLORWRITEENABLE_RED : 0) | (green ? D3DCOLORWRITEENABLE_GREEN : 0) |
        (blue ? D3DCOLORWRITEENABLE_BLUE : 0) | (alpha ? D3DCOLORWRITEENABLE_ALPHA : 0);
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_COLORWRITEENABLE, mask, "getDevice(this)->SetRenderState(D3DRS_COLORWRITEENABLE, mask)");
}

void kaDxVisualContext::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const
{
    red = _colorMaskR;
    green = _colorMaskG;
    blue = _colorMaskB;
    alpha = _colorMaskA;
}

void kaDxVisualContext::setShadingMode(KA_GFX_SHADING_MODE mode)
{
    // A mode outside facet..smooth is reported and changes nothing.
    if (!((mode >= KA_GFX_SHADING_MODE_FACET) && (mode <= KA_GFX_SHADING_MODE_SMOOTH))) {
        KA_CHECK((mode >= KA_GFX_SHADING_MODE_FACET) && (mode <= KA_GFX_SHADING_MODE_SMOOTH));
        return;
    }
    _shadingMode = mode;
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_SHADEMODE, gDX_SHADE_MODE[mode],
                       "getDevice(this)->SetRenderState(D3DRS_SHADEMODE, gDX_SHADE_MODE[mode])");
}

KA_GFX_SHADING_MODE kaDxVisualContext::getShadingMode()
{
    return _shadingMode;
}

// --- Culling ---

void kaDxVisualContext::setCullFaceState(bool enable)
{
    _cullFaceEnabled = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_CULLFACE);
    KA_CHECK(deviceExists_Dx());
    if (_cullFaceEnabled) {
        // This check only reports; the write below still happens.
        KA_CHECK((_cullFaceMode == KA_GFX_CULL_FACE_MODE_BACK) || (_cullFaceMode == KA_GFX_CULL_FACE_MODE_FRONT));
    }
    // The index is 2 when culling is on, plus the cull mode. Example: culling on with mode 1 gives
    // index 3, D3DCULL_CCW; culling off gives index 0 or 1, both D3DCULL_NONE.
    const DWORD mode = convertVelmoraEnums_Dx(ENUM_CULL_MODE, (_cullFaceEnabled ? 2 : 0) + _cullFaceMode);
    KA_DX_RENDER_STATE(D3DRS_CULLMODE, mode, "getDevice(this)->SetRenderState(D3DRS_CULLMODE, cullMode)");
}

bool kaDxVisualContext::getCullFaceState() const
{
    return _cullFaceEnabled;
}

void kaDxVisualContext::setCullFaceMode(KA_GFX_CULL_FACE_MODE mode)
{
    KA_CHECK(deviceExists_Dx());
    if (!((mode == KA_GFX_CULL_FACE_MODE_BACK) || (mode == KA_GFX_CULL_FACE_MODE_FRONT))) {
        KA_CHECK((mode == KA_GFX_CULL_FACE_MODE_BACK) || (mode == KA_GFX_CULL_FACE_MODE_FRONT));
        return;
    }
    _cullFaceMode = mode;
    // With culling off, the mode is only stored; setCullFaceState sends it once culling is turned
    // on.
    if (!_cullFaceEnabled) return;
    KA_CHECK(deviceExists_Dx());
    // Indexes the table directly, relying on the check above for the range.
    const DWORD cullMode = gDX_CULL_MODE[2 + mode];
    KA_DX_RENDER_STATE(D3DRS_CULLMODE, cullMode, "getDevice(this)->SetRenderState(D3DRS_CULLMODE, cullMode)");
}

KA_GFX_CULL_FACE_MODE kaDxVisualContext::getCullFaceMode()
{
    return _cullFaceMode;
}

// --- Depth ---

void kaDxVisualContext::setDepthTestState(bool enable)
{
    _depthTestEnabled = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_DEPTHTEST);
    KA_CHECK(deviceExists_Dx());
    // The bool becomes the table index: off gives D3DZB_FALSE and on gives D3DZB_TRUE.
    KA_DX_RENDER_STATE(D3DRS_ZENABLE, gDX_ZBUF_STATE[_depthTestEnabled ? 1 : 0],
                       "getDevice(this)->SetRenderState(D3DRS_ZENABLE, gDX_ZBUF_STATE[_depthTestEnabled])");
}

bool kaDxVisualContext::getDepthTestState() const
{
    return _depthTestEnabled;
}

void kaDxVisualContext::setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION func)
{
    KA_CHECK(deviceExists_Dx());
    if (!((func >= KA_GFX_DEPTH_TEST_FUNCTION_NEVER) && (func <= KA_GFX_DEPTH_TEST_FUNCTION_ALWAYS))) {
        KA_CHECK((func >= KA_GFX_DEPTH_TEST_FUNCTION_NEVER) && (func <= KA_GFX_DEPTH_TEST_FUNCTION_ALWAYS));
        return;
    }
    // Stored only after the range check, so a bad function leaves the previous one in place.
    _depthTestFunc = func;
    KA_DX_RENDER_STATE(D3DRS_ZFUNC, gDX_COMPARE_FUNCTION[func],
                       "getDevice(this)->SetRenderState(D3DRS_ZFUNC, gDX_COMPARE_FUNCTION[func])");
}

KA_GFX_DEPTH_TEST_FUNCTION kaDxVisualContext::getDepthTestFunction()
{
    return _depthTestFunc;
}

void kaDxVisualContext::setDepthWriteState(bool enable)
{
    // Depth writes have no disable switch, so the request is stored as given.
    _depthWriteEnabled = enable;
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_ZWRITEENABLE, enable, "getDevice(this)->SetRenderState(D3DRS_ZWRITEENABLE, enable)");
}

bool kaDxVisualContext::getDepthWriteState() const
{
    return _depthWriteEnabled;
}

void kaDxVisualContext::setRenderMode(KA_GFX_RENDER_MODE mode)
{
    KA_CHECK(deviceExists_Dx());
    if (!((mode >= KA_GFX_RENDER_MODE_FILL) && (mode <= KA_GFX_RENDER_MODE_POINTS))) {
        KA_CHECK((mode >= KA_GFX_RENDER_MODE_FILL) && (mode <= KA_GFX_RENDER_MODE_POINTS));
        return;
    }
    // Stored only after the range check; fill, wireframe and points map to the three Direct3D fill
    // modes in order.
    _fillMode = mode;
    KA_DX_RENDER_STATE(D3DRS_FILLMODE, gDX_FILL_MODE[mode],
                       "getDevice(this)->SetRenderState(D3DRS_FILLMODE, gDX_FILL_MODE[mode])");
}

KA_GFX_RENDER_MODE kaDxVisualContext::getRenderMode()
{
    return _fillMode;
}

// --- Blending ---

void kaDxVisualContext::setBlendingState(bool enable)
{
    _blendingEnabled = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_BLENDING);
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_ALPHABLENDENABLE, _blendingEnabled,
                       "getDevice(this)->SetRenderState(D3DRS_ALPHABLENDENABLE, _blendingEnabled)");
}

bool kaDxVisualContext::getBlendingState() const
{
    return _blendingEnabled;
}

void kaDxVisualContext::setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION srcMode,
                                                     KA_GFX_BLENDING_FUNCTION destMode)
{
    KA_CHECK(deviceExists_Dx());
    // Both modes are checked before either is stored, so one invalid mode leaves the pair
    // unchanged.
    const bool destValid =
        (destMode >= KA_GFX_BLENDING_FUNCTION_ZERO) && (destMode <= KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE);
    const bool srcValid =
        (srcMode >= KA_GFX_BLENDING_FUNCTION_ZERO) && (srcMode <= KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE);
    KA_CHECK((destMode >= KA_GFX_BLENDING_FUNCTION_ZERO) &&
             (destMode <= KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE));
    KA_CHECK((srcMode >= KA_GFX_BLENDING_FUNCTION_ZERO) && (srcMode <= KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE));
    if (!destValid || !srcValid) return;
    _srcBlendMode = srcMode;
    _destBlendMode = destMode;
    // Two render states are written, so two state changes are counted.
    KA_DX_RENDER_STATE(D3DRS_SRCBLEND, gDX_BLEND_MODE[srcMode],
                       "getDevice(this)->SetRenderState(D3DRS_SRCBLEND, gDX_BLEND_MODE[srcMode])");
    KA_DX_RENDER_STATE(D3DRS_DESTBLEND, gDX_BLEND_MODE[destMode],
                       "getDevice(this)->SetRenderState(D3DRS_DESTBLEND, gDX_BLEND_MODE[destMode])");
}

void kaDxVisualContext::getBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION& source,
                                                     KA_GFX_BLENDING_FUNCTION& destination) const
{
    source = _srcBlendMode;
    destination = _destBlendMode;
}

void kaDxVisualContext::setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION equation)
{
    if (equation < KA_GFX_BLENDING_EQUATION_ADD || equation > KA_GFX_BLENDING_EQUATION_MAX) {
        kaReportError("Unknown blend equation %d.", static_cast<int>(equation));
        return;
    }
    // The extension's operation: not counted as a state change.
    if (deviceExists_Dx()) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetRenderState(D3DRS_BLENDOP, gDX_BLEND_EQUATION[equation])",
                      getDevice(this)->SetRenderState(D3DRS_BLENDOP, gDX_BLEND_EQUATION[equation]));
    }
    // Stored even without a device, so setupModes can write it later.
    _blendEquation = equation;
}

// --- Stencil ---

void kaDxVisualContext::setStencilState(bool enable)
{
    // Unlike the setters above, there is no device KA_CHECK here; without a device the state is
    // only stored.
    _stencilState = enable && !disabled(kaDisableExt::KA_GFX_DISABLE_STENCIL);
    KA_DX_RENDER_STATE(D3DRS_STENCILENABLE, _stencilState,
                       "getDevice(this)->SetRenderState(D3DRS_STENCILENABLE, _stencilState)");
    // Only a notice is given: stencil stays enabled even when the current render destination has
    // no stencil bits. Nothing is checked when no destination is current (_currentBuf -1) or its
    // index is not allocated.
    if (_stencilState && _currentBuf != -1 && _pBufList && _pBufList->isIndexAllocated(_currentBuf)) {
        const RenderDestination* buf = _pBufList->getElement(_currentBuf);
        if (buf->_iStencilBits < 1)
            kaReportNotice("Stencil enabled, but render target does not contain any stencil planes.");
    }
}

bool kaDxVisualContext::getStencilState() const
{
    return _stencilState;
}

void kaDxVisualContext::setStencilRefVal(unsigned int value)
{
    // Stored and sent without validation, as are both masks below.
    _stencilRefVal = value;
    KA_DX_RENDER_STATE(D3DRS_STENCILREF, value, "getDevice(this)->SetRenderState(D3DRS_STENCILREF, value)");
}

unsigned int kaDxVisualContext::getStencilRefVal() const
{
    return _stencilRefVal;
}

void kaDxVisualContext::setStencilFunc(KA_GFX_STENCIL_FUNCTION func)
{
    if (!((func >= KA_GFX_STENCIL_FUNCTION_NEVER) && (func <= KA_GFX_STENCIL_FUNCTION_ALWAYS))) {
        KA_CHECK((func >= KA_GFX_STENCIL_FUNCTION_NEVER) && (func <= KA_GFX_STENCIL_FUNCTION_ALWAYS));
        return;
    }
    // Kept as an unsigned int and cast back to the enum in getStencilFunc.
    _stencilFunc = static_cast<unsigned int>(func);
    KA_DX_RENDER_STATE(D3DRS_STENCILFUNC, gDX_COMPARE_FUNCTION[func],
                       "getDevice(this)->SetRenderState(D3DRS_STENCILFUNC, gDX_COMPARE_FUNCTION[func])");
}

KA_GFX_STENCIL_FUNCTION kaDxVisualContext::getStencilFunc()
{
    return static_cast<KA_GFX_STENCIL_FUNCTION>(_stencilFunc);
}

void kaDxVisualContext::setStencilOps(KA_GFX_STENCIL_OPERATION sf, KA_GFX_STENCIL_OPERATION zp,
                                      KA_GFX_STENCIL_OPERATION zf)
{
    const auto valid = [](KA_GFX_STENCIL_OPERATION op) {
        return (op >= KA_GFX_STENCIL_OPERATION_KEEP) && (op <= KA_GFX_STENCIL_OPERATION_INVERT);
    };
    // All three are checked first, so one bad operation leaves all three and the device unchanged.
    if (!valid(sf) || !valid(zp) || !valid(zf)) {
        kaReportInternalError(__FILE__, __LINE__,
                              "(op >= KA_GFX_STENCIL_OPERATION_KEEP) && (op <= KA_GFX_STENCIL_OPERATION_INVERT)");
        return;
    }
    _stencilOpSF = static_cast<unsigned int>(sf);
    _stencilOpZP = static_cast<unsigned int>(zp);
    _stencilOpZF = static_cast<unsigned int>(zf);
    // Three render states are written, so three state changes are counted.
    KA_DX_RENDER_STATE(D3DRS_STENCILFAIL, gDX_STENCIL_OP[sf],
                       "getDevice(this)->SetRenderState(D3DRS_STENCILFAIL, gDX_STENCIL_OP[sf])");
    KA_DX_RENDER_STATE(D3DRS_STENCILPASS, gDX_STENCIL_OP[zp],
                       "getDevice(this)->SetRenderState(D3DRS_STENCILPASS, gDX_STENCIL_OP[zp])");
    KA_DX_RENDER_STATE(D3DRS_STENCILZFAIL, gDX_STENCIL_OP[zf],
                       "getDevice(this)->SetRenderState(D3DRS_STENCILZFAIL, gDX_STENCIL_OP[zf])");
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
    KA_DX_RENDER_STATE(D3DRS_STENCILMASK, mask, "getDevice(this)->SetRenderState(D3DRS_STENCILMASK, mask)");
}

unsigned int kaDxVisualContext::getStencilReadMask() const
{
    return _stencilRMask;
}

void kaDxVisualContext::setStencilWriteMask(unsigned int mask)
{
    _stencilWMask = mask;
    KA_DX_RENDER_STATE(D3DRS_STENCILWRITEMASK, mask, "getDevice(this)->SetRenderState(D3DRS_STENCILWRITEMASK, mask)");
}

unsigned int kaDxVisualContext::getStencilWriteMask() const
{
    return _stencilWMask;
}

// --- Dither, normals ---

void kaDxVisualContext::setDitherState(bool enable)
{
    // The base class stores the dither state; only the device write is added here.
    kaVisualContext::setDitherState(enable);
    KA_DX_RENDER_STATE(D3DRS_DITHERENABLE, enable, "getDevice(this)->SetRenderState(D3DRS_DITHERENABLE, enable)");
}

void kaDxVisualContext::setNormalizeNormalsState(bool enable)
{
    // The request is stored as given, so getNormalizeNormalsState returns it even when the device
    // is sent TRUE below.
    _bNormalizeNormalsState = enable;
    // Generated reflection vectors and emulated sphere maps need unit normals.
    for (int stage = 0; !enable && stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        // Example: a false request with stage 1 using camera-space reflection vectors sends TRUE.
        // The loop stops as soon as enable becomes true.
        if (_texCoordSource[stage] == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC ||
            (_texCoordSource[stage] == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP && _disableHardwareSphereMapping))
            enable = true;
    }
    KA_DX_RENDER_STATE(D3DRS_NORMALIZENORMALS, enable,
                       "getDevice(this)->SetRenderState(D3DRS_NORMALIZENORMALS, (DWORD)enable)");
}

bool kaDxVisualContext::getNormalizeNormalsState() const
{
    return _bNormalizeNormalsState;
}

// --- Set-up after the device was made or reset ---

void kaDxVisualContext::setupModes()
{
    // Replays every stored mode to the device. convertVelmoraEnums_Dx is used instead of direct
    // indexing, so an out-of-range stored value gives a report rather than a table read past the
    // end.
    KA_CHECK(deviceExists_Dx());
    KA_DX_RENDER_STATE(D3DRS_ALPHATESTENABLE, _alphaTestEnabled,
                       "getDevice(this)->SetRenderState(D3DRS_ALPHATESTENABLE, _alphaTestEnabled)");
    KA_DX_RENDER_STATE(D3DRS_ALPHAFUNC, convertVelmoraEnums_Dx(ENUM_COMPARE_FUNCTION, _alphaFunc),
                       "getDevice(this)->SetRenderState(D3DRS_ALPHAFUNC, gDX_COMPARE_FUNCTION[_alphaFunc])");
    KA_DX_RENDER_STATE(D3DRS_ALPHAREF, static_cast<int>(_alphaRefValue * 255.0f),
                       "getDevice(this)->SetRenderState(D3DRS_ALPHAREF, (DWORD)(_alphaRefValue * 255.0f))");
    KA_DX_RENDER_STATE(D3DRS_SHADEMODE, convertVelmoraEnums_Dx(ENUM_SHADE_MODE, _shadingMode),
                       "getDevice(this)->SetRenderState(D3DRS_SHADEMODE, gDX_SHADE_MODE[_shadingMode])");
    // Chosen inline rather than from gDX_CULL_MODE: off gives none, front gives D3DCULL_CCW and
    // any other mode gives D3DCULL_CW.
    DWORD cullMode = D3DCULL_NONE;
    if (_cullFaceEnabled) {
        KA_CHECK((_cullFaceMode == KA_GFX_CULL_FACE_MODE_BACK) || (_cullFaceMode == KA_GFX_CULL_FACE_MODE_FRONT));
        cullMode = _cullFaceMode == KA_GFX_CULL_FACE_MODE_FRONT ? D3DCULL_CCW : D3DCULL_CW;
    }
    KA_DX_RENDER_STATE(D3DRS_CULLMODE, cullMode, "getDevice(this)->SetRenderState(D3DRS_CULLMODE, cullMode)");
    KA_DX_RENDER_STATE(D3DRS_ZENABLE, gDX_ZBUF_STATE[_depthTestEnabled ? 1 : 0],
                       "getDevice(this)->SetRenderState(D3DRS_ZENABLE, gDX_ZBUF_STATE[_depthTestEnabled])");
    KA_DX_RENDER_STATE(D3DRS_ZFUNC, convertVelmoraEnums_Dx(ENUM_COMPARE_FUNCTION, _depthTestFunc),
                       "getDevice(this)->SetRenderState(D3DRS_ZFUNC, gDX_COMPARE_FUNCTION[_depthTestFunc])");
    KA_DX_RENDER_STATE(D3DRS_FILLMODE, convertVelmoraEnums_Dx(ENUM_FILL_MODE, _fillMode),
                       "getDevice(this)->SetRenderState(D3DRS_FILLMODE, gDX_FILL_MODE[_fillMode])");
    KA_DX_RENDER_STATE(D3DRS_ALPHABLENDENABLE, _blendingEnabled,
                       "getDevice(this)->SetRenderState(D3DRS_ALPHABLENDENABLE, _blendingEnabled)");
    KA_DX_RENDER_STATE(D3DRS_SRCBLEND, convertVelmoraEnums_Dx(ENUM_BLEND_MODE, _srcBlendMode),
                       "getDevice(this)->SetRenderState(D3DRS_SRCBLEND, gDX_BLEND_MODE[_srcBlendMode])");
    KA_DX_RENDER_STATE(D3DRS_DESTBLEND, convertVelmoraEnums_Dx(ENUM_BLEND_MODE, _destBlendMode),
                       "getDevice(this)->SetRenderState(D3DRS_DESTBLEND, gDX_BLEND_MODE[_destBlendMode])");
    // The blend operation is the blend-equation extension's state: written, not counted (the sixteen
    // states of culling, depth, fill, blending and stencil count fifteen).
    if (deviceExists_Dx()) {
        kaCheckDXCall(
            __FILE__, __LINE__, "getDevice(this)->SetRenderState(D3DRS_BLENDOP, gDX_BLEND_EQUATION[_blendEquation])",
            getDevice(this)->SetRenderState(
                D3DRS_BLENDOP, static_cast<DWORD>(convertVelmoraEnums_Dx(ENUM_BLEND_EQUATION, _blendEquation))));
    }
    KA_DX_RENDER_STATE(D3DRS_STENCILENABLE, _stencilState,
                       "getDevice(this)->SetRenderState(D3DRS_STENCILENABLE, _stencilState)");
    // Written in the order fail, depth-fail, pass, whereas setStencilOps writes fail, pass,
    // depth-fail.
    KA_DX_RENDER_STATE(D3DRS_STENCILFAIL, convertVelmoraEnums_Dx(ENUM_STENCIL_OP, static_cast<int>(_stencilOpSF)),
                       "getDevice(this)->SetRenderState(D3DRS_STENCILFAIL, gDX_STENCIL_OP[_stencilOpSF])");
    KA_DX_RENDER_STATE(D3DRS_STENCILZFAIL, convertVelmoraEnums_Dx(ENUM_STENCIL_OP, static_cast<int>(_stencilOpZF)),
                       "getDevice(this)->SetRenderState(D3DRS_STENCILZFAIL, gDX_STENCIL_OP[_stencilOpZF])");
    KA_DX_RENDER_STATE(D3DRS_STENCILPASS, convertVelmoraEnums_Dx(ENUM_STENCIL_OP, static_cast<int>(_stencilOpZP)),
                       "getDevice(this)->SetRenderState(D3DRS_STENCILPASS, gDX_STENCIL_OP[_stencilOpZP])");
    KA_DX_RENDER_STATE(D3DRS_STENCILFUNC, convertVelmoraEnums_Dx(ENUM_COMPARE_FUNCTION, static_cast<int>(_stencilFunc)),
                       "getDevice(this)->SetRenderState(D3DRS_STENCILFUNC, gDX_COMPARE_FUNCTION[_stencilFunc])");
    KA_DX_RENDER_STATE(D3DRS_STENCILREF, _stencilRefVal,
                       "getDevice(this)->SetRenderState(D3DRS_STENCILREF, _stencilRefVal)");
    KA_DX_RENDER_STATE(D3DRS_STENCILMASK, _stencilRMask,
                       "getDevice(this)->SetRenderState(D3DRS_STENCILMASK, _stencilRMask)");
    KA_DX_RENDER_STATE(D3DRS_STENCILWRITEMASK, _stencilWMask,
                       "getDevice(this)->SetRenderState(D3DRS_STENCILWRITEMASK, _stencilWMask)");
    // The registry value normalizeNormals in the graphics section overrides the stored state and
    // defaults to it. A value that differs is logged, and setNormalizeNormalsState below makes it
    // the stored state.
    bool normalize = _bNormalizeNormalsState;
    kaGetRegistryValue(ArkCore_function()->getRegistry(), KA_REGISTRY_SECTION_GFX, "normalizeNormals", normalize,
                       _bNormalizeNormalsState);
    if (normalize != _bNormalizeNormalsState) kaReportInfo("normalizeNormals = %d", normalize ? 1 : 0);
    // Also forces normalization on when a stage needs unit normals.
    setNormalizeNormalsState(normalize);
    // When a back render destination exists with fewer than 24 colour bits, for example 16,
    // dithering is switched on. Deeper buffers keep the dither state, which is not rewritten here.
    if (_backRenderDestinationHandle != -1 && getColorBitsPerPixel(_backRenderDestinationHandle | HANDLE_BUFFER) < 24)
        setDitherState(true);
}

// --- Fog ---

void kaDxVisualContext::setFogState(bool enable)
{
    // The fog setters differ from the modes above: without a device nothing changes, not even the
    // stored value.
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    // The disable switch overrides the request, so the getter then returns false.
    if (disabled(kaDisableExt::KA_GFX_DISABLE_FOG)) enable = false;
    _fogEnable = enable;
    KA_DX_RENDER_STATE(D3DRS_FOGENABLE, enable, "getDevice(this)->SetRenderState(D3DRS_FOGENABLE, (DWORD)enable)");
    // Only fog enable and fog mode raise DIRTY_FOG; density, colour, near and far do not.
    setDirtyFlags(DIRTY_FOG);
}

bool kaDxVisualContext::getFogState() const
{
    return _fogEnable;
}

void kaDxVisualContext::setFogDensity(float density)
{
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    _fogDensity = density;
    // Sent as raw float bits through floatBits.
    KA_DX_RENDER_STATE(D3DRS_FOGDENSITY, floatBits(density),
                       "getDevice(this)->SetRenderState(D3DRS_FOGDENSITY, *((LPDWORD) (&density)) )");
}

float kaDxVisualContext::getFogDensity() const
{
    return _fogDensity;
}

void kaDxVisualContext::setFogMode(KA_GFX_FOG_MODE mode)
{
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    if (!((mode >= KA_GFX_FOG_MODE_LINEAR) && (mode <= KA_GFX_FOG_MODE_EXP2))) {
        KA_CHECK((mode >= KA_GFX_FOG_MODE_LINEAR) && (mode <= KA_GFX_FOG_MODE_EXP2));
        return;
    }
    _fogMode = mode;
    // The mode is written as D3DRS_FOGVERTEXMODE, the per-vertex fog mode.
    KA_DX_RENDER_STATE(D3DRS_FOGVERTEXMODE, gDX_FOG_MODE[mode],
                       "getDevice(this)->SetRenderState(D3DRS_FOGVERTEXMODE, gDX_FOG_MODE[mode])");
    setDirtyFlags(DIRTY_FOG);
}

KA_GFX_FOG_MODE kaDxVisualContext::getFogMode()
{
    return _fogMode;
}

void kaDxVisualContext::setFogColor(const kaVec4f& color)
{
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    _fogColor = color;
    // Packs A8R8G8B8 from w, x, y, z. Example: (1, 0.5, 0, 1) gives 0xFFFF7F00.
    const DWORD dxColor =
        (colorByte(color.w) << 24) | (colorByte(color.x) << 16) | (colorByte(color.y) << 8) | colorByte(color.z);
    KA_DX_RENDER_STATE(D3DRS_FOGCOLOR, dxColor, "getDevice(this)->SetRenderState(D3DRS_FOGCOLOR, dxColor)");
}

void kaDxVisualContext::getFogColor(kaVec4f& color) const
{
    color = _fogColor;
}

void kaDxVisualContext::setFogNear(float fogNear)
{
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    _fogNear = fogNear;
    // Fog start and end are sent as raw float bits, like the density.
    KA_DX_RENDER_STATE(D3DRS_FOGSTART, floatBits(fogNear),
                       "getDevice(this)->SetRenderState(D3DRS_FOGSTART, *((LPDWORD) (&fogNear)) )");
}

float kaDxVisualContext::getFogNear() const
{
    return _fogNear;
}

void kaDxVisualContext::setFogFar(float fogFar)
{
    if (!deviceExists_Dx()) {
        KA_CHECK(deviceExists_Dx());
        return;
    }
    _fogFar = fogFar;
    KA_DX_RENDER_STATE(D3DRS_FOGEND, floatBits(fogFar),
                       "getDevice(this)->SetRenderState(D3DRS_FOGEND, *((LPDWORD) (&fogFar)) )");
}

float kaDxVisualContext::getFogFar() const
{
    return _fogFar;
}

void kaDxVisualContext::setupFog()
{
    // Replays the stored fog values. Each setter returns early without a device, so the replay has
    // effect only once a device exists.
    setFogState(_fogEnable);
    setFogMode(_fogMode);
    setFogDensity(_fogDensity);
    setFogColor(_fogColor);
    setFogNear(_fogNear);
    setFogFar(_fogFar);
}

} // namespace Gfx
} // namespace Vesk
