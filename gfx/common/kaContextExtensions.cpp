/*
 * Registers reflection for the graphics context extension classes: their nested enumerations,
 * their fields with defaults and, for most of them, a platform proxy. The constructors below set
 * the same values as the registered defaults, so a constructed object and one reset to its
 * defaults agree.
 */
#include <kaGfx/kaContextExtensions.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaBlendEquationExt, BLEND_EQUATION, KA_BLEND_EQUATION_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDisableExt, KA_GFX_DISABLE_STATE, KA_GFX_DISABLE_STATE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaMultiTextureExt, TEXTURE_FUNCTION_TYPE, KA_TEXTURE_FUNCTION_TYPE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaMultiTextureExt, TEXTURE_STAGE_TYPE, KA_TEXTURE_STAGE_TYPE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaMultiTextureExt, TEXTURE_FUNCTION, KA_TEXTURE_FUNCTION_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaMultiTextureExt, TEXTURE_ARGUMENT, KA_TEXTURE_ARGUMENT_VALUES)

// The equation is an enumeration field without a description of its own: back ends keep their own
// values in it.
KA_GFX_REFLECT_CLASS(kaBlendEquationExt, KA_ABSTRACT)
{
    // ADD must stay in step with the constructor's _equation(ADD).
    KA_FIELD(equation)->setDefault(ADD);
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaDecalExt, KA_ABSTRACT)
{
    KA_FIELD(decalOffset)->setDefault(0u);
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaDisableExt, KA_ABSTRACT)
{
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaMultiTextureExt, KA_ABSTRACT)
{
    KA_GFX_PLATFORM_PROXY();
}

// kaScissorExt and kaUserUCodeExt register no fields and no platform proxy.
KA_GFX_REFLECT_CLASS(kaScissorExt, KA_ABSTRACT) {}

KA_GFX_REFLECT_CLASS(kaLineWidthExt, KA_ABSTRACT)
{
    // 1.0f must stay in step with the constructor's _fWidth(1.0f).
    KA_FIELD(fWidth)->setDefault(1.0f);
}

KA_GFX_REFLECT_CLASS(kaUserUCodeExt, KA_ABSTRACT) {}

// Each initialiser here mirrors a setDefault in the registrations above; change both together.
kaBlendEquationExt::kaBlendEquationExt() : _equation(ADD) {}

kaDecalExt::kaDecalExt() : _decalOffset(0) {}

kaLineWidthExt::kaLineWidthExt() : _fWidth(1.0f) {}

} // namespace Gfx
} // namespace Vesk
