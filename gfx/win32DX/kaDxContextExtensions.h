#ifndef GFX_WIN32DX_KADXCONTEXTEXTENSIONS_H
#define GFX_WIN32DX_KADXCONTEXTEXTENSIONS_H

// The Direct3D classes of the visual context's extensions (kaContextExtensions.h). Each keeps the
// context it is attached to (no reference) and forwards to the Direct3D visual context's own
// operations; the disable extension sets process-wide switches that the context's state setters
// read (a switched-off feature stays off whatever the setter is asked).
//
//   kaDxBlendEquationExt   applyEquation sets the context's blend operation
//   kaDxDisableExt         abstract; its Direct3D 9 class is kaDx9DisableExt
//   kaDxMultiTextureExt    abstract; its Direct3D 9 class is kaDx9MultiTextureExt. Stage types and
//                          arguments pass unchanged; functions are mapped to the context's stage
//                          functions (REPLACE selects argument 1)

#include <kaGfx/kaContextExtensions.h>

namespace Vesk {
namespace Gfx {

class kaVisualContext;
class kaDxVisualContext;

class DRAVIK_API kaDxBlendEquationExt : public kaBlendEquationExt {
    KA_DECLARE_CLASS(kaDxBlendEquationExt, kaBlendEquationExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)

public:
    kaDxBlendEquationExt() : _context(nullptr) {}

    // Attaches and stores the context (null detaches); a context that is not a Direct3D one is
    // reported and stored all the same.
    void setContext(kaContext* context) override;
    void applyEquation() override;

protected:
    kaVisualContext* _context;
};

class DRAVIK_API kaDxDisableExt : public kaDisableExt {
    KA_DECLARE_CLASS(kaDxDisableExt, kaDisableExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)

public:
    kaDxDisableExt() : _context(nullptr) {}

    void setContext(kaContext* context) override;
    // Sets the switch of a state; states without a switch (10, 11, 12) are ignored.
    void setDisableCapability(KA_GFX_DISABLE_STATE state, bool disable) override;
    // The switch as 0 or 1; -1 for a state without a switch.
    int getDisableCapability(KA_GFX_DISABLE_STATE state) override;

    // The switch as the context's state setters read it (false for a state without a switch).
    static bool isDisabled(KA_GFX_DISABLE_STATE state);
    // Turns every switch off again.
    static void resetSwitches();

protected:
    kaDxVisualContext* _context;
};

class DRAVIK_API kaDxMultiTextureExt : public kaMultiTextureExt {
    KA_DECLARE_CLASS(kaDxMultiTextureExt, kaMultiTextureExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)

public:
    // clang-format off
#define KA_TEXTURE_FUNCTION_DX_VALUES(X) \
    X(KA_MULTITEXTURE_FUNCTION_REPLACE, 0) X(KA_MULTITEXTURE_FUNCTION_MODULATE, 1) \
    X(KA_MULTITEXTURE_FUNCTION_ADD, 2) X(KA_MULTITEXTURE_FUNCTION_SUBTRACT, 3) \
    X(KA_MULTITEXTURE_FUNCTION_SELECTARG1, 4) X(KA_MULTITEXTURE_FUNCTION_SELECTARG2, 5) \
    X(KA_MULTITEXTURE_FUNCTION_MODULATE_2X, 6) X(KA_MULTITEXTURE_FUNCTION_MODULATE_4X, 7) \
    X(KA_MULTITEXTURE_FUNCTION_ADD_SIGNED, 8) X(KA_MULTITEXTURE_FUNCTION_ADD_SIGNED_2X, 9) \
    X(KA_MULTITEXTURE_FUNCTION_ADD_SMOOTH, 10) X(KA_MULTITEXTURE_FUNCTION_BLEND_TEXTURE_ALPHA, 11) \
    X(KA_MULTITEXTURE_FUNCTION_BLEND_PREV_STAGE_ALPHA, 12) X(KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR, 13) \
    X(KA_MULTITEXTURE_FUNCTION_MODULATE_ONE_MINUS_ALPHA_ADD_COLOR, 14) \
    X(KA_MULTITEXTURE_FUNCTION_BLEND_DIFFUSE_ALPHA, 15)
    // clang-format on
    // The stage functions the Direct3D extension takes (the three of kaMultiTextureExt first).
    KA_GFX_DECLARE_ENUM(TEXTURE_FUNCTION_DX, KA_TEXTURE_FUNCTION_DX_VALUES);
    static kaMetaEnum* getTEXTURE_FUNCTION_DXMetaEnum();

    kaDxMultiTextureExt() : _context(nullptr) {}

    // Attaches and stores the context; a context that is not a Direct3D one is reported and stored
    // all the same.
    void setContext(kaContext* context) override;
    void setTextureStageType(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_STAGE_TYPE stageType) override;
    // A function outside 0-15 is reported and not applied.
    void setTextureStageFunction(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_FUNCTION function) override;
    void setTextureStageArgument(int stage, TEXTURE_FUNCTION_TYPE type, int argument, TEXTURE_ARGUMENT source,
                                 unsigned int value) override;

    // The context's stage function of an extension function value; -1 outside 0-15.
    static int mapFunction(int function);

protected:
    kaDxVisualContext* _context;
};

} // namespace Gfx
} // namespace Vesk

#endif
