/*
 * Registers the state attributes and implements their apply and setToDefault. Each apply forwards
 * the attribute's values to the matching setter of the visual context and does nothing for a null
 * context. Each setToDefault ignores the context and only resets the attribute's own values, so
 * the context changes only at the next apply.
 */
#include <mirrel/kaStateAttrs.h>

#include <basken/kaMetaField.h>
#include <corvale/kaMathMetaFields.h>
#include <kaGfx/kaVisualContext.h>
#include <mirrel/kaMirrelReflection.h>

namespace Vesk {

using Gfx::kaVisualContext;

// Abstract; its reflected default false matches the constructor and is inherited by the texture,
// lighting and blend attributes.
KA_REFLECT_CLASS(kaMirrelReflection, kaOnOffStateAttr, KA_ABSTRACT)
{
    KA_FIELD(state)->setDefault(false);
}

kaOnOffStateAttr::kaOnOffStateAttr() : _state(false) {}

KA_REFLECT_CLASS(kaMirrelReflection, kaTextureStateAttr, KA_CONCRETE) {}

void kaTextureStateAttr::apply(kaVisualContext* context)
{
    if (context) context->setTextureStageState(0, _state);
}

// Only the field is reset; texture stage 0 on the context keeps its state until apply.
void kaTextureStateAttr::setToDefault(kaVisualContext*)
{
    _state = false;
}

KA_REFLECT_CLASS(kaMirrelReflection, kaLightingStateAttr, KA_CONCRETE) {}

void kaLightingStateAttr::apply(kaVisualContext* context)
{
    if (context) context->setLightingState(_state);
}

void kaLightingStateAttr::setToDefault(kaVisualContext*)
{
    _state = false;
}

KA_REFLECT_CLASS(kaMirrelReflection, kaBlendStateAttr, KA_CONCRETE) {}

void kaBlendStateAttr::apply(kaVisualContext* context)
{
    if (context) context->setBlendingState(_state);
}

void kaBlendStateAttr::setToDefault(kaVisualContext*)
{
    _state = false;
}

// When replaceInheritedField answers null, the reflected field keeps the inherited default false,
// while the constructor still sets true.
KA_REFLECT_CLASS(kaMirrelReflection, kaDepthWriteStateAttr, KA_CONCRETE)
{
    // Depth writes are on by default: the class's own copy of the inherited field says so.
    if (kaBoolMetaField* state = kaRegistration_.replaceInheritedField<kaBoolMetaField>("_state", nullptr)) {
        state->setDefault(true);
    }
}

// The base constructor has already set _state to false; this overrides it.
kaDepthWriteStateAttr::kaDepthWriteStateAttr()
{
    _state = true;
}

void kaDepthWriteStateAttr::apply(kaVisualContext* context)
{
    if (context) context->setDepthWriteState(_state);
}

void kaDepthWriteStateAttr::setToDefault(kaVisualContext*)
{
    _state = true;
}

KA_REFLECT_CLASS(kaMirrelReflection, kaBlendFunctionAttr, KA_CONCRETE)
{
    // Both reflected defaults match the constructor and setToDefault.
    KA_FIELD(source)
        ->setGetMetaEnumFunction(&Gfx::getKA_GFX_BLENDING_FUNCTIONMetaEnum)
        ->setDefault(Gfx::KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA);
    KA_FIELD(destination)
        ->setGetMetaEnumFunction(&Gfx::getKA_GFX_BLENDING_FUNCTIONMetaEnum)
        ->setDefault(Gfx::KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
}

kaBlendFunctionAttr::kaBlendFunctionAttr()
    : _source(Gfx::KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA),
      _destination(Gfx::KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA)
{}

void kaBlendFunctionAttr::apply(kaVisualContext* context)
{
    if (context) context->setBlendingSourceDestination(_source, _destination);
}

void kaBlendFunctionAttr::setToDefault(kaVisualContext*)
{
    _source = Gfx::KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA;
    _destination = Gfx::KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA;
}

KA_REFLECT_CLASS(kaMirrelReflection, kaModelViewMatrixAttr, KA_CONCRETE)
{
    KA_FIELD(matrix);
}

void kaModelViewMatrixAttr::apply(kaVisualContext* context)
{
    if (context) context->setMatrix(Gfx::KA_GFX_MATRIX_STACK_MODELVIEW, _matrix);
}

// The context keeps its matrix; the identity reaches it at the next apply.
void kaModelViewMatrixAttr::setToDefault(kaVisualContext*)
{
    _matrix.makeIdentity();
}

} // namespace Vesk
