// kaVisualContext: reflection, life cycle, current context, the base answers that are more than a
// line, and the reset of the render state to the engine defaults.
#include <kaGfx/kaVisualContext.h>

#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaTextureManager.h>
#include <kaGfx/kaVertexArray2.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStatisticContext.h>
#include <basken/kaTimer.h>
#include <corvale/kaBox.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaSphere.h>
#include <hollin/kaRegistryValue.h>

namespace Vesk {
namespace Gfx {

// Process-wide current context: the first context instantiated takes it, and only that context
// clears it on release.
kaVisualContext* kaVisualContext::_gVisualContext = nullptr;

// Nested meta enums that reflection uses for these two enumerations.
KA_GFX_DEFINE_NESTED_META_ENUM(kaVisualContext, KA_GFX_DEFAULT_ARRAY_SIZE, KA_GFX_DEFAULT_ARRAY_SIZE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaVisualContext, KA_GFX_MAX_VERTEX_STREAM, KA_GFX_MAX_VERTEX_STREAM_VALUES)

KA_GFX_REFLECT_CLASS(kaVisualContext, KA_ABSTRACT)
{
    // Default of -1 matches the constructor.
    KA_FIELD(contextIndex)->setDefault(-1);
    KA_FIELD(timer)->setResetMethod(3);
    KA_FIELD(showFrameRate)->setDefault(false);
    KA_FIELD(commandLineFrameRate)->setDefault(false);
    KA_FIELD(primitiveCount)->setDefault(0);
    KA_FIELD(frameStartTime)->setDefault(0.0f);
    // Blending and inverse-transpose state is marked not persistent, so it is not saved with the
    // context.
    KA_FIELD(blendMatricesCount)->setDefault(0)->setPersistent(false);
    KA_FIELD(blendIndex)->setDefault(0u)->setPersistent(false);
    // These flags make the field own matrix memory: it is destructed with the context and released
    // on copy and on reset.
    KA_FIELD(inverseTranspose)
        ->setMemType(kaMatrix44fMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true)
        ->setPersistent(false);
    KA_FIELD(blendMatrices)->setPersistent(false);
    KA_FIELD(inverseTransposeCount)->setDefault(0u)->setPersistent(false);
    KA_FIELD(inverseTransposeState)->setDefault(true)->setPersistent(false);
    // 64 bits: no integer kind of the core is that wide, so the field is eight opaque bytes.
    kaRegistration_
        .addField<kaStructMetaField>("_renderingTime", &k_renderingTime, kaFieldOffset_renderingTime(), 1,
                                     sizeof(long long))
        ->setPersistent(false);
    // Same default as the constructor and as `resetToDefault`'s modes group.
    KA_FIELD(scissorType)
        ->setDefault(KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT)
        ->setGetMetaEnumFunction(&getKA_GFX_SCISSOR_TYPEMetaEnum);
    KA_FIELD(viewMatrixHint)->setPersistent(false);
    KA_FIELD(viewMatrixInverse)->setPersistent(false);
    KA_FIELD(viewMatrixDirty)->setDefault(true)->setPersistent(false);
    // Patch subdivisions default to 2 each; the patch tessellation then builds a 3 x 3 vertex
    // grid, drawn as 8 triangles.
    KA_FIELD(patchDivU)->setDefault(2)->setPersistent(false);
    KA_FIELD(patchDivV)->setDefault(2)->setPersistent(false);
    KA_FIELD(vertexArray2)->setPersistent(false);
    KA_FIELD(ditherState)->setDefault(false)->setPersistent(false);
    KA_FIELD(driverDataMemoryPool);
    KA_FIELD(vertexMemoryPool);
    KA_FIELD(internalMemoryPool);
    KA_FIELD(temporaryMemoryPool);
    KA_FIELD(imageMemoryPool);
    KA_FIELD(textureMemoryPool);
    KA_FIELD(statisticsMemoryPool);
    KA_FIELD(listMemoryPool);
    KA_FIELD(statisticContext)->setPersistent(false);
    // Sphere and box are constructed with the context; `getFrustumSphere` and `getFrustumBox`
    // return them.
    KA_FIELD(frustumSphere)->setConstruct(true);
    KA_FIELD(frustumBox)->setConstruct(true);
    KA_FIELD(hfov)->setDefault(0.0f);
    KA_FIELD(vfov)->setDefault(0.0f);
    KA_FIELD(aspect)->setDefault(0.0f);
    KA_FIELD(spriteArray);
    KA_FIELD(useGlobalTextureFilter)->setDefault(false);
    KA_FIELD(useGlobalTextureWrap)->setDefault(false);
    KA_FIELD(textureManager);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaTimer);
    KA_DEPENDS_ON(kaVertexArray2);
    KA_DEPENDS_ON(kaMemoryPool);
    KA_DEPENDS_ON(kaStatisticDataList);
    KA_DEPENDS_ON(kaSphere);
    KA_DEPENDS_ON(kaBox);
    KA_DEPENDS_ON(kaSpriteArray2);
    KA_DEPENDS_ON(kaTextureManager);
}

KA_GFX_REFLECT_CLASS(kaVisualContextList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaVisualContext);
}

// Member defaults mirror the reflected defaults above.
kaVisualContext::kaVisualContext()
    : _contextIndex(-1), _hfov(0.0f), _vfov(0.0f), _aspect(0.0f), _showFrameRate(false), _commandLineFrameRate(false),
      _primitiveCount(0), _frameStartTime(0.0f), _blendMatricesCount(0), _blendIndex(0), _inverseTranspose(nullptr),
      _blendMatrices(nullptr), _inverseTransposeCount(0), _inverseTransposeState(true), _renderingTime(0),
      _scissorType(KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT), _viewMatrixDirty(true), _patchDivU(2), _patchDivV(2),
      _ditherState(false), _useGlobalTextureFilter(false), _useGlobalTextureWrap(false)
{}

// Pools, timer, sprite array, texture manager and matrix pointers are copied member by member; the
// vertex-array slots are copied in the body.
kaVisualContext::kaVisualContext(const kaVisualContext& other)
    : kaContext(other), _contextIndex(other._contextIndex), _driverDataMemoryPool(other._driverDataMemoryPool),
      _vertexMemoryPool(other._vertexMemoryPool), _internalMemoryPool(other._internalMemoryPool),
      _temporaryMemoryPool(other._temporaryMemoryPool), _imageMemoryPool(other._imageMemoryPool),
      _textureMemoryPool(other._textureMemoryPool), _statisticsMemoryPool(other._statisticsMemoryPool),
      _listMemoryPool(other._listMemoryPool), _frustumSphere(other._frustumSphere), _frustumBox(other._frustumBox),
      _hfov(other._hfov), _vfov(other._vfov), _aspect(other._aspect), _timer(other._timer),
      _showFrameRate(other._showFrameRate), _commandLineFrameRate(other._commandLineFrameRate),
      _primitiveCount(other._primitiveCount), _frameStartTime(other._frameStartTime),
      _blendMatricesCount(other._blendMatricesCount), _blendIndex(other._blendIndex),
      _inverseTranspose(other._inverseTranspose), _blendMatrices(other._blendMatrices),
      _inverseTransposeCount(other._inverseTransposeCount), _inverseTransposeState(other._inverseTransposeState),
      _renderingTime(other._renderingTime), _scissorType(other._scissorType), _viewMatrixHint(other._viewMatrixHint),
      _viewMatrixInverse(other._viewMatrixInverse), _viewMatrixDirty(other._viewMatrixDirty),
      _patchDivU(other._patchDivU), _patchDivV(other._patchDivV), _ditherState(other._ditherState),
      _statisticContext(other._statisticContext), _spriteArray(other._spriteArray),
      _useGlobalTextureFilter(other._useGlobalTextureFilter), _useGlobalTextureWrap(other._useGlobalTextureWrap),
      _textureManager(other._textureManager)
{
    // Only the first `KA_GFX_MAX_VERTEX_STREAM_DEFAULT` slots are copied.
    for (int i = 0; i < KA_GFX_MAX_VERTEX_STREAM_DEFAULT; ++i) _vertexArray2[i] = other._vertexArray2[i];
}

kaVisualContext::~kaVisualContext() {}

// ---------------------------------------------------------------------------
// Life cycle and the current context

void kaVisualContext::userAllocateFields(bool full)
{
    kaContext::userAllocateFields(full);
    // The base fields are allocated first; then the timer is created from the system pool and
    // started at once. If creation yields null, no timer runs.
    _timer.adopt(kaTimer::instantiateFromPoolTracked(kaMemoryPoolSystem_function(), 16, "Gfx", nullptr,
                                                     "common/kaVisualContext", __LINE__, 0));
    if (_timer) _timer->start();
}

void kaVisualContext::userInstantiate(bool full)
{
    kaContext::userInstantiate(full);
    // Later contexts leave the existing current context in place.
    if (!_gVisualContext) _gVisualContext = this;
    const kaRegistry* registry = ArkCore_function()->getRegistry();
    // The read starts from the field and also uses it as the default; whatever the read leaves in
    // `value` is stored back into the field.
    bool value = _showFrameRate;
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "showFrameRate", value, _showFrameRate, true);
    _showFrameRate = value;
    value = _commandLineFrameRate;
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "commandLineFrameRate", value, _commandLineFrameRate, true);
    _commandLineFrameRate = value;
    // The view matrix hint starts as identity on every instantiation.
    _viewMatrixHint.makeIdentity();
}

void kaVisualContext::userRelease()
{
    // The timer is dropped before the base release runs.
    _timer = nullptr;
    // Only the current context leaves no current context behind.
    if (_gVisualContext == this) _gVisualContext = nullptr;
    // The base release comes last, after this class's own state is cleared.
    kaContext::userRelease();
}

void kaVisualContext::makeCurrent()
{
    kaContext::makeCurrent();
}

bool kaVisualContext::isCurrent() const
{
    return kaContext::isCurrent();
}

kaVisualContext* kaVisualContext::findVisualContext()
{
    // Reports the deprecation on every call but still returns the current context.
    kaReportDeprecated("kaVisualContext::findVisualContext is being deprecated. Use kaVisualContext::getInstance "
                       "instead.");
    return _gVisualContext;
}

kaTextureManager* kaVisualContext::getTextureManager() const
{
    return _textureManager;
}

const kaSphere* kaVisualContext::getFrustumSphere() const
{
    return _frustumSphere;
}

const kaBox* kaVisualContext::getFrustumBox() const
{
    return _frustumBox;
}

kaTimer* kaVisualContext::getTimer() const
{
    return _timer;
}

// ---------------------------------------------------------------------------
// Base answers

void kaVisualContext::drawIndexed(KA_GFX_DRAW type, int primitiveCount, int indexOffset, int, int)
{
    // The base version ignores the last two arguments (the vertex range) and draws through `draw`
    // with the count and index offset.
    draw(type, primitiveCount, indexOffset);
}

int kaVisualContext::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                   unsigned int mode)
{
    // The five-argument form forwards with a final argument of 1.
    return createTexture(width, height, format, source, mode, 1);
}

void kaVisualContext::setSpriteArray(kaSpriteArray2* array)
{
    _spriteArray = array;
}

kaSpriteArray2* kaVisualContext::getSpriteArray() const
{
    return _spriteArray;
}

void kaVisualContext::drawSprites(int count, int first)
{
    // Without a sprite array the call is reported and nothing is drawn.
    if (!_spriteArray) {
        kaReportError("Did not set kaSpriteArray2.");
        return;
    }
    // The sprite array draws itself with this context.
    _spriteArray->platformDraw(count, first, this);
}

// ---------------------------------------------------------------------------
// Defaults of the render state

namespace {

// An integer setting of section "GFX" that must name a value of its enumeration: a value outside
// [minimum, maximum] is reported and the default is used.
int readEnumSetting(const kaRegistry* registry, const char* key, int defaultValue, int minimum, int maximum)
{
    // Starting from the default means that `value` holds the default unless the read replaces it.
    int value = defaultValue;
    kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, key, value, defaultValue, true);
    // The bounds are inclusive; for example, a `cullMode` above FRONT triggers a warning and BACK
    // is used.
    if (value < minimum || value > maximum) {
        kaReportWarning("The setting %s (%d) is out of range [%d..%d]; the default %d is used.", key, value, minimum,
                        maximum, defaultValue);
        value = defaultValue;
    }
    return value;
}

} // namespace

// Each bit of `mask` selects one group of states, and each group is reset independently. The
// render-mode and modes groups read the "GFX" registry section, so shading, culling and fill mode
// can come from settings instead of fixed values.
void kaVisualContext::resetToDefault(KA_GFX_DEFAULT_STATE mask)
{
    // The mask is converted to an int so each group bit can be tested.
    const int bits = static_cast<int>(mask);
    const kaVec4f black(0.0f, 0.0f, 0.0f, 1.0f);
    const kaVec4f white(1.0f, 1.0f, 1.0f, 1.0f);
    if (bits & KA_GFX_DEFAULT_STATE_LIGHTING) {
        setLightingState(false);
        setNormalizeNormalsState(false);
        setSceneAmbient(kaVec4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (bits & KA_GFX_DEFAULT_STATE_MATERIAL) {
        setColor(white);
        setMaterialShininess(0.0f);
        setMaterialDiffuse(white);
        setMaterialEmissive(black);
        setMaterialAmbient(black);
        setMaterialSpecular(black);
        setMaterialSpecularState(true);
        setMaterialColorMode(KA_GFX_MATERIAL_COMPONENT_NONE);
    }
    if (bits & KA_GFX_DEFAULT_STATE_TEXTURE) {
        int stages = getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES);
        // The stage count is clamped to 1..16, and a reported value above 512 is treated as 1: 8
        // stays 8, 32 becomes 16, 1000 becomes 1, and 0 becomes 1.
        if (stages > 512) stages = 1;
        if (stages > 16) stages = 16;
        if (stages < 1) stages = 1;
        // Every stage within the clamped count is disabled, set to modulate, takes coordinate set
        // 0 from the vertices, and has its texture matrix turned off.
        for (int stage = 0; stage < stages; ++stage) {
            setTextureStageState(stage, false);
            setTextureStageFunc(stage, KA_GFX_TEXTURE_FUNCTION_MODULATE);
            setTextureStageCoordSource(stage, KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, 0);
            setTextureMatrixState(stage, false);
        }
    }
    if (bits & KA_GFX_DEFAULT_STATE_BLEND_MODE) {
        setBlendingState(false);
        // Blending is off, but the function is left as source alpha over one minus source alpha
        // for when it is enabled.
        setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA,
                                     KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
    }
    if (bits & KA_GFX_DEFAULT_STATE_STENCIL) {
        setStencilState(false);
        setStencilRefVal(0);
        setStencilFunc(KA_GFX_STENCIL_FUNCTION_ALWAYS);
        // All stencil bits are read and written.
        setStencilReadMask(0xFFFFFFFFu);
        setStencilWriteMask(0xFFFFFFFFu);
        setStencilOps(KA_GFX_STENCIL_OPERATION_KEEP, KA_GFX_STENCIL_OPERATION_KEEP, KA_GFX_STENCIL_OPERATION_KEEP);
    }
    if (bits & KA_GFX_DEFAULT_STATE_FOG) {
        setFogState(false);
        setFogDensity(0.0f);
        setFogMode(KA_GFX_FOG_MODE_EXP2);
        setFogColor(black);
        setFogNear(1.0f);
        setFogFar(1000.0f);
    }
    if (bits & KA_GFX_DEFAULT_STATE_RENDER_MODE) {
        // The registry is read only when one of these groups is requested.
        const kaRegistry* registry = ArkCore_function()->getRegistry();
        // Default is smooth shading, and any value from facet to smooth is accepted.
        const int shadingMode = readEnumSetting(registry, "shadingMode", KA_GFX_SHADING_MODE_SMOOTH,
                                                KA_GFX_SHADING_MODE_FACET, KA_GFX_SHADING_MODE_SMOOTH);
        setClearColor(black);
        setClearDepth(1.0f);
        setClearStencil(0);
        setVertexBlendingState(false);
        setViewportClippingState(true);
        setColorMask(true, true, true, true);
        setShadingMode(static_cast<KA_GFX_SHADING_MODE>(shadingMode));
    }
    if (bits & KA_GFX_DEFAULT_STATE_MODES) {
        const kaRegistry* registry = ArkCore_function()->getRegistry();
        bool cullEnable = false;
        // Culling stays off unless the registry enables it.
        kaGetRegistryValue(registry, KA_REGISTRY_SECTION_GFX, "cullEnable", cullEnable, false, true);
        // Accepted range runs from back to front, with back as the default.
        const int cullMode = readEnumSetting(registry, "cullMode", KA_GFX_CULL_FACE_MODE_BACK,
                                             KA_GFX_CULL_FACE_MODE_BACK, KA_GFX_CULL_FACE_MODE_FRONT);
        // Accepted range runs from fill to points, with fill as the default.
        const int fillMode = readEnumSetting(registry, "fillMode", KA_GFX_RENDER_MODE_FILL, KA_GFX_RENDER_MODE_FILL,
                                             KA_GFX_RENDER_MODE_POINTS);
        setAlphaTestState(false);
        setAlphaFunc(KA_GFX_ALPHA_FUNCTION_GEQUAL);
        setAlphaRefValue(0.0f);
        setCullFaceState(cullEnable);
        setCullFaceMode(static_cast<KA_GFX_CULL_FACE_MODE>(cullMode));
        setDepthTestState(true);
        setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
        setDepthWriteState(true);
        setRenderMode(static_cast<KA_GFX_RENDER_MODE>(fillMode));
        setDitherState(false);
        setScissorType(KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT);
        // Every default vertex-stream slot is unbound.
        for (unsigned int stream = 0; stream < KA_GFX_MAX_VERTEX_STREAM_DEFAULT; ++stream) {
            setVertexArray(static_cast<kaVertexArray2*>(nullptr), stream);
        }
    }
}

} // namespace Gfx
} // namespace Vesk
