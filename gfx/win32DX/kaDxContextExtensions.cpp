/*
 * Direct3D parts of three context extensions: a blend equation pushed to the context, process-wide
 * switches that disable states, and a multitexture stage setup that maps the extension's stage
 * functions onto the context's. Each extension holds its context as a non-owning back pointer set
 * by setContext. The blend and multitexture calls report an internal error and return when that
 * pointer is null. The disable switches live in one static array shared by all extensions, not one
 * per context.
 */
#include "win32DX/kaDxContextExtensions.h"

#include "common/kaNestedMetaEnum.h"
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

// The process-wide switches of the disable extension, one per state that has one.
bool gDisabled[kaDisableExt::KA_GFX_DISABLE_STENCIL + 1] = {};

// States outside TEXTURE..CULLFACE, other than STENCIL, have no switch; every use checks this
// before indexing gDisabled.
bool hasSwitch(int state)
{
    return (state >= kaDisableExt::KA_GFX_DISABLE_TEXTURE && state <= kaDisableExt::KA_GFX_DISABLE_CULLFACE) ||
        state == kaDisableExt::KA_GFX_DISABLE_STENCIL;
}

// The context's stage function of each extension function (REPLACE selects argument 1).
const int kStageFunctions[16] = {0, 2, 5, 8, 0, 1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14};

} // namespace

KA_GFX_DEFINE_NESTED_META_ENUM(kaDxMultiTextureExt, TEXTURE_FUNCTION_DX, KA_TEXTURE_FUNCTION_DX_VALUES)

// The contexts are back pointers: the context holds its extensions, not the other way round.
KA_GFX_REFLECT_CLASS(kaDxBlendEquationExt, KA_CONCRETE)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
}

KA_GFX_REFLECT_CLASS(kaDxDisableExt, KA_ABSTRACT)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaDxMultiTextureExt, KA_ABSTRACT)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
}

// ---------------------------------------------------------------------------
// kaDxBlendEquationExt

void kaDxBlendEquationExt::setContext(kaContext* context)
{
    // A non-Direct3D context is reported but still stored, and the dynamicCast in applyEquation
    // then skips it.
    if (context && !context->isOfType(kaDxVisualContext::getClassMeta())) {
        kaReportInternalError(__FILE__, __LINE__, "context->isOfType(KA_NATIVE_VC_FUNCTYPE::getClassMeta())");
    }
    kaContextExt::setContext(context);
    _context = static_cast<kaVisualContext*>(context);
}

void kaDxBlendEquationExt::applyEquation()
{
    if (!_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return;
    }
    kaDxVisualContext* context = kaDxVisualContext::dynamicCast(_context);
    // A context that is not Direct3D casts to null here, and the equation is silently not applied.
    if (context) context->setBlendingEquation_Dx(static_cast<KA_GFX_BLENDING_EQUATION>(_equation));
}

// ---------------------------------------------------------------------------
// kaDxDisableExt

void kaDxDisableExt::setContext(kaContext* context)
{
    kaContextExt::setContext(context);
    // There is no type check here: a non-Direct3D context just leaves _context null.
    _context = kaDxVisualContext::dynamicCast(context);
}

void kaDxDisableExt::setDisableCapability(KA_GFX_DISABLE_STATE state, bool disable)
{
    // Setting a switch through one extension changes it for every extension and context in the
    // process, and states without a switch are ignored.
    if (hasSwitch(state)) gDisabled[state] = disable;
}

int kaDxDisableExt::getDisableCapability(KA_GFX_DISABLE_STATE state)
{
    // -1 marks a state without a switch, so callers can tell it apart from an off switch (0).
    if (!hasSwitch(state)) return -1;
    return gDisabled[state] ? 1 : 0;
}

bool kaDxDisableExt::isDisabled(KA_GFX_DISABLE_STATE state)
{
    return hasSwitch(state) && gDisabled[state];
}

void kaDxDisableExt::resetSwitches()
{
    // Turns every switch off, including slots that hasSwitch never allows.
    for (bool& disabled : gDisabled) disabled = false;
}

// ---------------------------------------------------------------------------
// kaDxMultiTextureExt

void kaDxMultiTextureExt::setContext(kaContext* context)
{
    if (context && !context->isOfType(kaDxVisualContext::getClassMeta())) {
        kaReportInternalError(__FILE__, __LINE__, "context->isOfType(kaDxVisualContext::getClassMeta())");
    }
    kaContextExt::setContext(context);
    // A non-Direct3D context is reported and stored as null, so later stage calls report the
    // missing context instead.
    _context = kaDxVisualContext::dynamicCast(context);
}

int kaDxMultiTextureExt::mapFunction(int function)
{
    // Example: function 1 maps to 2, and function 4 maps to 0 just like function 0. Values of -1
    // or 16 give -1.
    if (function < 0 || function >= static_cast<int>(sizeof(kStageFunctions) / sizeof(kStageFunctions[0]))) {
        return -1;
    }
    return kStageFunctions[function];
}

void kaDxMultiTextureExt::setTextureStageType(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_STAGE_TYPE stageType)
{
    if (!_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return;
    }
    _context->setTextureStageType_Dx(stage, type, stageType);
}

void kaDxMultiTextureExt::setTextureStageFunction(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_FUNCTION function)
{
    if (!_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return;
    }
    const int mapped = mapFunction(function);
    // An out-of-range function is reported, and the stage is left unchanged.
    if (mapped < 0) {
        kaReportError("Texture stage function %d is out of range [0..15].", static_cast<int>(function));
        return;
    }
    _context->setTextureStageFunc_Dx(stage, type, mapped);
}

void kaDxMultiTextureExt::setTextureStageArgument(int stage, TEXTURE_FUNCTION_TYPE type, int argument,
                                                  TEXTURE_ARGUMENT source, unsigned int value)
{
    if (!_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return;
    }
    _context->setTextureStageArgument_Dx(stage, type, argument, source, value);
}

} // namespace Gfx
} // namespace Vesk
