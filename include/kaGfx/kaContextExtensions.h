#ifndef KAGFX_KACONTEXTEXTENSIONS_H
#define KAGFX_KACONTEXTEXTENSIONS_H

// The visual context's extensions: optional abilities that a back end gives its context. Each class
// states one ability as a few operations; a back-end class implements it on its own context. To use
// one, instantiate the class (the back end's class is made where there is one), attach it to the
// visual context with setContext and call its operations.
//
//   kaBlendEquationExt   blend equation of colour blending (Direct3D: kaDxBlendEquationExt)
//   kaDecalExt           depth offset for decals on coplanar surfaces (Direct3D 9: kaDx9DecalExt)
//   kaDisableExt         switching render features off (Direct3D 9: kaDx9DisableExt)
//   kaMultiTextureExt    per-stage texture combining (Direct3D 9: kaDx9MultiTextureExt)
//   kaScissorExt         scissor test and window (no class on this build)
//   kaLineWidthExt       line width (declared only)
//   kaUserUCodeExt       user microcode (declared only)

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaContext.h>
#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaBlendEquationExt : public kaContextExt {
    KA_DECLARE_CLASS(kaBlendEquationExt, Vesk::kaContextExt)
    KA_DECLARE_FIELD(kaEnumMetaField, equation)

public:
    // clang-format off
#define KA_BLEND_EQUATION_VALUES(X) \
    X(ADD, 0) X(SUBTRACT, 1) X(REVERSE_SUBTRACT, 2) X(BLEND_EQUATION_COUNT, 3) X(BLEND_CUSTOM_PSX2, 4)
    // clang-format on
    KA_GFX_DECLARE_ENUM(BLEND_EQUATION, KA_BLEND_EQUATION_VALUES);
    static kaMetaEnum* getBLEND_EQUATIONMetaEnum();

    kaBlendEquationExt();

    int getEquation() const
    {
        return _equation;
    }
    // Stores the equation; applyEquation applies it.
    void setEquation(int equation)
    {
        _equation = equation;
    }
    // Applies the equation to the attached context.
    virtual void applyEquation() = 0;

protected:
    int _equation;
};

class DRAVIK_API kaDecalExt : public kaContextExt {
    KA_DECLARE_CLASS(kaDecalExt, Vesk::kaContextExt)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, decalOffset)

public:
    kaDecalExt();

    unsigned int getDecalOffset() const { return _decalOffset; }
    // Stores the offset and, when attached, applies it to the context.
    virtual void setDecalOffset(unsigned int offset) = 0;

protected:
    unsigned int _decalOffset;
};

class DRAVIK_API kaDisableExt : public kaContextExt {
    KA_DECLARE_CLASS(kaDisableExt, Vesk::kaContextExt)

public:
    // clang-format off
#define KA_GFX_DISABLE_STATE_VALUES(X) \
    X(KA_GFX_DISABLE_TEXTURE, 0) X(KA_GFX_DISABLE_LIGHTING, 1) X(KA_GFX_DISABLE_BLENDING, 2) \
    X(KA_GFX_DISABLE_TEXTUREMATRIX, 3) X(KA_GFX_DISABLE_FOG, 4) X(KA_GFX_DISABLE_DEPTHTEST, 5) \
    X(KA_GFX_DISABLE_VERTEXBLENDING, 6) X(KA_GFX_DISABLE_ALPHATEST, 7) X(KA_GFX_DISABLE_CLIPPING, 8) \
    X(KA_GFX_DISABLE_CULLFACE, 9) X(KA_GFX_DISABLE_VERTEXBLENDING_VU1, 10) \
    X(KA_GFX_DISABLE_MATRIX_OPTIMIZATION, 11) X(KA_GFX_DISABLE_PARTICLERENDER_VU1, 12) \
    X(KA_GFX_DISABLE_STENCIL, 13)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_GFX_DISABLE_STATE, KA_GFX_DISABLE_STATE_VALUES);
    static kaMetaEnum* getKA_GFX_DISABLE_STATEMetaEnum();

    kaDisableExt() {}

    virtual void setDisableCapability(KA_GFX_DISABLE_STATE state, bool disable) = 0;
    // 0 or 1 for a feature the extension handles; the base answers -1 (not handled) for every one.
    virtual int getDisableCapability(KA_GFX_DISABLE_STATE)
    {
        return -1;
    }
};

class DRAVIK_API kaMultiTextureExt : public kaContextExt {
    KA_DECLARE_CLASS(kaMultiTextureExt, Vesk::kaContextExt)

public:
    // clang-format off
#define KA_TEXTURE_FUNCTION_TYPE_VALUES(X) \
    X(KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 0) X(KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, 1) \
    X(KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, 2)
#define KA_TEXTURE_STAGE_TYPE_VALUES(X) \
    X(KA_MULTITEXTURE_STAGE_DISABLE, 0) X(KA_MULTITEXTURE_STAGE_COMBINE1, 1) X(KA_MULTITEXTURE_STAGE_COMBINE2, 2)
#define KA_TEXTURE_FUNCTION_VALUES(X) \
    X(KA_MULTITEXTURE_FUNCTION_REPLACE, 0) X(KA_MULTITEXTURE_FUNCTION_MODULATE, 1) \
    X(KA_MULTITEXTURE_FUNCTION_ADD, 2)
#define KA_TEXTURE_ARGUMENT_VALUES(X) \
    X(KA_MULTITEXTURE_ARGUMENT_PREV_STAGE_OUTPUT, 0) X(KA_MULTITEXTURE_ARGUMENT_DIFFUSE, 1) \
    X(KA_MULTITEXTURE_ARGUMENT_SPECULAR, 2) X(KA_MULTITEXTURE_ARGUMENT_TEXTURE, 3)
    // clang-format on
    KA_GFX_DECLARE_ENUM(TEXTURE_FUNCTION_TYPE, KA_TEXTURE_FUNCTION_TYPE_VALUES);
    KA_GFX_DECLARE_ENUM(TEXTURE_STAGE_TYPE, KA_TEXTURE_STAGE_TYPE_VALUES);
    KA_GFX_DECLARE_ENUM(TEXTURE_FUNCTION, KA_TEXTURE_FUNCTION_VALUES);
    KA_GFX_DECLARE_ENUM(TEXTURE_ARGUMENT, KA_TEXTURE_ARGUMENT_VALUES);
    static kaMetaEnum* getTEXTURE_FUNCTION_TYPEMetaEnum();
    static kaMetaEnum* getTEXTURE_STAGE_TYPEMetaEnum();
    static kaMetaEnum* getTEXTURE_FUNCTIONMetaEnum();
    static kaMetaEnum* getTEXTURE_ARGUMENTMetaEnum();

    kaMultiTextureExt() {}

    virtual void setTextureStageType(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_STAGE_TYPE stageType) = 0;
    virtual void setTextureStageFunction(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_FUNCTION function) = 0;
    // argument: which argument of the stage's function; value: passed on to the context with it.
    virtual void setTextureStageArgument(int stage, TEXTURE_FUNCTION_TYPE type, int argument, TEXTURE_ARGUMENT source,
                                         unsigned int value) = 0;
};

class DRAVIK_API kaScissorExt : public kaContextExt {
    KA_DECLARE_CLASS(kaScissorExt, Vesk::kaContextExt)

public:
    kaScissorExt() {}

    virtual void setState(bool enabled) = 0;
    virtual bool getState() const = 0;
    virtual void setWindow(int x, int y, int width, int height) = 0;
    virtual void getWindow(int& x, int& y, int& width, int& height) const = 0;
};

// Declared for the platforms that draw wide lines; no class of the library implements it.
class DRAVIK_API kaLineWidthExt : public kaContextExt {
    KA_DECLARE_CLASS(kaLineWidthExt, Vesk::kaContextExt)
    KA_DECLARE_FIELD(kaFloatMetaField, fWidth)

public:
    kaLineWidthExt();

    // A platform class attaches it itself.
    void setContext(kaContext* context) override = 0;
    virtual void setLineWidth(float width) = 0;
    virtual float getLineWidth() const = 0;

protected:
    float _fWidth;
};

// Declared for the platforms that run user microcode; it carries nothing.
class DRAVIK_API kaUserUCodeExt : public kaContextExt {
    KA_DECLARE_CLASS(kaUserUCodeExt, Vesk::kaContextExt)

public:
    kaUserUCodeExt() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
