#ifndef GFX_WII_KAWIICONTEXTEXTENSIONS_H
#define GFX_WII_KAWIICONTEXTEXTENSIONS_H

// The Wii classes of the visual context's extensions (kaContextExtensions.h). Each keeps its own copy of
// the state and forwards it to the Wii context it is attached to (a back pointer: not counted, not
// saved).
//
//   kaWiiBlendEquationExt   applyEquation sets the context's Wii blend mode (BLEND_EQUATION_WII values)
//   kaWiiScissorExt         the scissor switch and window; switching off sets the window to the viewport
//   kaWiiMultiTextureExt    a fixed-function description per stage (stage type, function and two
//                           arguments, for colour and alpha) turned into the settings of the TEV stage
//
//   kaSmartPointer<kaWiiMultiTextureExt> ext(kaWiiMultiTextureExt::instantiateRefTracked(16, "Gfx"));
//   ext->setContext(context);
//   ext->setTextureStageType(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
//                            kaMultiTextureExt::KA_MULTITEXTURE_STAGE_COMBINE1);

#include <kaGfx/kaContextExtensions.h>

namespace Vesk {
namespace Gfx {

class kaWiiVisualContext;

class DRAVIK_API kaWiiBlendEquationExt : public kaBlendEquationExt {
    KA_DECLARE_CLASS(kaWiiBlendEquationExt, kaBlendEquationExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)

public:
    // clang-format off
#define BLEND_EQUATION_WII_VALUES(X) \
    X(ADD, 0) X(SUBTRACT, 1) X(SUBTRACT_SRC_ALPHA, 2) X(SUBTRACT_INV_SRC_ALPHA, 3) X(LOGIC, 4)
    // clang-format on
    KA_GFX_DECLARE_ENUM(BLEND_EQUATION_WII, BLEND_EQUATION_WII_VALUES);
    static kaMetaEnum* getBLEND_EQUATION_WIIMetaEnum();

    kaWiiBlendEquationExt() : _context(nullptr) {}

    // Attaches a Wii context; null is ignored, and the first context attached stays (another one, or a
    // context that is not a Wii context, fails a check).
    void setContext(kaContext* context) override;
    // The equation as the context's Wii blend mode (a failed check without a context; an equation that is
    // no Wii blend mode is reported and not applied).
    void applyEquation() override;

protected:
    kaWiiVisualContext* _context;
};

class DRAVIK_API kaWiiScissorExt : public kaScissorExt {
    KA_DECLARE_CLASS(kaWiiScissorExt, kaScissorExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)
    KA_DECLARE_FIELD(kaBoolMetaField, scissorEnable)
    KA_DECLARE_FIELD(kaIntMetaField, scissorOrgX)
    KA_DECLARE_FIELD(kaIntMetaField, scissorOrgY)
    KA_DECLARE_FIELD(kaIntMetaField, scissorWidth)
    KA_DECLARE_FIELD(kaIntMetaField, scissorHeight)

public:
    kaWiiScissorExt()
        : _context(nullptr), _scissorEnable(false), _scissorOrgX(0), _scissorOrgY(0), _scissorWidth(640),
          _scissorHeight(480)
    {}

    // Stores the context (null detaches; a context that is not a Wii context fails a check and detaches).
    void setContext(kaContext* context) override;
    // Switches the context's scissor; on: the stored window; off: the window becomes the viewport.
    void setState(bool enabled) override;
    bool getState() const override { return _scissorEnable; }
    // Stores the window and sets it on the context.
    void setWindow(int x, int y, int width, int height) override;
    void getWindow(int& x, int& y, int& width, int& height) const override;
    void applyWindow_WII();

protected:
    kaWiiVisualContext* _context;
    bool _scissorEnable;
    int _scissorOrgX;
    int _scissorOrgY;
    int _scissorWidth;
    int _scissorHeight;
};

class DRAVIK_API kaWiiMultiTextureExt : public kaMultiTextureExt {
    KA_DECLARE_CLASS(kaWiiMultiTextureExt, kaMultiTextureExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)
    KA_DECLARE_FIELD(kaCharMetaField, alphaArg)
    KA_DECLARE_FIELD(kaCharMetaField, alphaType)
    KA_DECLARE_FIELD(kaCharMetaField, alphaFunction)
    KA_DECLARE_FIELD(kaCharMetaField, colorArg)
    KA_DECLARE_FIELD(kaCharMetaField, colorType)
    KA_DECLARE_FIELD(kaCharMetaField, colorFunction)

public:
    // clang-format off
#define KA_TEXTURE_FUNCTION_WII_VALUES(X) \
    X(KA_MULTITEXTURE_FUNCTION_REPLACE, 0) X(KA_MULTITEXTURE_FUNCTION_MODULATE, 1) \
    X(KA_MULTITEXTURE_FUNCTION_ADD, 2) X(KA_MULTITEXTURE_FUNCTION_SUBTRACT, 3) \
    X(KA_MULTITEXTURE_FUNCTION_SELECTARG1, 4) X(KA_MULTITEXTURE_FUNCTION_SELECTARG2, 5) \
    X(KA_MULTITEXTURE_FUNCTION_MODULATE_2X, 6) X(KA_MULTITEXTURE_FUNCTION_MODULATE_4X, 7) \
    X(KA_MULTITEXTURE_FUNCTION_ADD_SIGNED, 8) X(KA_MULTITEXTURE_FUNCTION_ADD_SIGNED_2X, 9) \
    X(KA_MULTITEXTURE_FUNCTION_ADD_SMOOTH, 10) X(KA_MULTITEXTURE_FUNCTION_BLEND_TEXTURE_ALPHA, 11) \
    X(KA_MULTITEXTURE_FUNCTION_BLEND_PREV_STAGE_ALPHA, 12) X(KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR, 13) \
    X(KA_MULTITEXTURE_FUNCTION_MODULATE_ONE_MINUS_ALPHA_ADD_COLOR, 14) X(KA_MULTITEXTURE_FUNCTION_EMBOSS_ADD, 15) \
    X(KA_MULTITEXTURE_FUNCTION_EMBOSS_SUBTRACT, 16) X(KA_MULTITEXTURE_FUNCTION_EMBOSS_MODULATE, 17) \
    X(KA_MULTITEXTURE_FUNCTION_REPLACE_BYPASS, 18) X(KA_MULTITEXTURE_FUNCTION_SHADOW_COMPARE16, 19) \
    X(KA_MULTITEXTURE_FUNCTION_SHADOW_COMPARE8, 20) X(KA_MULTITEXTURE_FUNCTION_BYPASS_ADD, 21) \
    X(KA_MULTITEXTURE_FUNCTION_BYPASS_MODULATE, 22) X(KA_MULTITEXTURE_FUNCTION_BYPASS_MODULATE_ADD, 23) \
    X(KA_MULTITEXTURE_FUNCTION_REGISTER0_MODULATE, 24) \
    X(KA_MULTITEXTURE_FUNCTION_REGISTER1_ONE_MINUS_AND_MODULATE, 25) \
    X(KA_MULTITEXTURE_FUNCTION_REGISTER0_MODULATE_INVERT, 26)
    // clang-format on
    // The stage functions the Wii extension takes (the three of kaMultiTextureExt first).
    KA_GFX_DECLARE_ENUM(TEXTURE_FUNCTION_WII, KA_TEXTURE_FUNCTION_WII_VALUES);
    static kaMetaEnum* getTEXTURE_FUNCTION_WIIMetaEnum();

    static const int STAGES = 16;

    kaWiiMultiTextureExt();

    // Stores the context (null detaches; a context that is not a Wii context fails a check and detaches).
    void setContext(kaContext* context) override;
    // Each stores the colour (type 0), alpha (1) or both (2) entry of a stage 0-15 and sends the stage to
    // the context again; a stage, type, argument number, function (0-26) or argument (0-3) outside its
    // range is reported and nothing changes. The modifier is not used.
    void setTextureStageType(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_STAGE_TYPE stageType) override;
    void setTextureStageFunction(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_FUNCTION function) override;
    void setTextureStageArgument(int stage, TEXTURE_FUNCTION_TYPE type, int argument, TEXTURE_ARGUMENT source,
                                 unsigned int modifier) override;

    // The TEV settings of a stage as the extension sends them (values of the context's enumerations).
    struct StageSettings {
        int colorSource;
        int colorInput[4];
        int colorBias, colorScale, colorOp, colorOutput;
        bool colorClamp;
        int alphaInput[4];
        int alphaBias, alphaScale, alphaOp, alphaOutput;
        bool alphaClamp;
    };
    StageSettings updateInternal(int stage) const;

protected:
    void update(int stage);
    // False, reported, for a stage outside 0-15 or a function type outside 0-2.
    bool checkStageAndType(int stage, int type) const;

    kaWiiVisualContext* _context;
    char _alphaArg[2 * STAGES];
    char _alphaType[STAGES];
    char _alphaFunction[STAGES];
    char _colorArg[2 * STAGES];
    char _colorType[STAGES];
    char _colorFunction[STAGES];
};

} // namespace Gfx
} // namespace Vesk

#endif
