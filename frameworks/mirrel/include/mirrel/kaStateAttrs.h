#ifndef MIRREL_KASTATEATTRS_H
#define MIRREL_KASTATEATTRS_H

// State attributes of the visual context.
//
// kaOnOffStateAttr: the shared base of the attributes that switch one state on or off (reflected
// field _state, default off); setState / getState. Applying one sets its state on the context:
//   kaTextureStateAttr     texture stage 0          (default off)
//   kaLightingStateAttr    lighting                 (default off)
//   kaBlendStateAttr       blending                 (default off)
//   kaDepthWriteStateAttr  writes to the depth buffer (default on)
// The default in brackets is the visual context's default, which setToDefault takes.
//
// kaBlendFunctionAttr: the blending factors (source, destination), as created source alpha and one
// minus source alpha, which is also the context's default.
//
// kaModelViewMatrixAttr: a model-view matrix (identity when created); applying it sets the
// context's model-view matrix.

#include <corvale/kaMatrix44f.h>
#include <kaGfx/kaGfxEnums.h>
#include <mirrel/kaAttr.h>

namespace Vesk {

class kaMatrix44fMetaField;

class MIRREL_API kaOnOffStateAttr : public kaAttr {
    KA_DECLARE_CLASS(kaOnOffStateAttr, kaAttr)
    KA_DECLARE_FIELD(kaBoolMetaField, state)

public:
    kaOnOffStateAttr();

    void setState(bool on) { _state = on; }
    bool getState() const { return _state; }

protected:
    bool _state;
};

class MIRREL_API kaTextureStateAttr : public kaOnOffStateAttr {
    KA_DECLARE_CLASS(kaTextureStateAttr, kaOnOffStateAttr)

public:
    void apply(Gfx::kaVisualContext* context) override;
    void setToDefault(Gfx::kaVisualContext* context) override;
};

class MIRREL_API kaLightingStateAttr : public kaOnOffStateAttr {
    KA_DECLARE_CLASS(kaLightingStateAttr, kaOnOffStateAttr)

public:
    void apply(Gfx::kaVisualContext* context) override;
    void setToDefault(Gfx::kaVisualContext* context) override;
};

class MIRREL_API kaBlendStateAttr : public kaOnOffStateAttr {
    KA_DECLARE_CLASS(kaBlendStateAttr, kaOnOffStateAttr)

public:
    void apply(Gfx::kaVisualContext* context) override;
    void setToDefault(Gfx::kaVisualContext* context) override;
};

class MIRREL_API kaDepthWriteStateAttr : public kaOnOffStateAttr {
    KA_DECLARE_CLASS(kaDepthWriteStateAttr, kaOnOffStateAttr)

public:
    kaDepthWriteStateAttr();
    void apply(Gfx::kaVisualContext* context) override;
    void setToDefault(Gfx::kaVisualContext* context) override;
};

class MIRREL_API kaBlendFunctionAttr : public kaAttr {
    KA_DECLARE_CLASS(kaBlendFunctionAttr, kaAttr)
    KA_DECLARE_FIELD(kaEnumMetaField, source)
    KA_DECLARE_FIELD(kaEnumMetaField, destination)

public:
    kaBlendFunctionAttr();

    void setFunction(Gfx::KA_GFX_BLENDING_FUNCTION source, Gfx::KA_GFX_BLENDING_FUNCTION destination)
    {
        _source = source;
        _destination = destination;
    }
    Gfx::KA_GFX_BLENDING_FUNCTION getSource() const { return _source; }
    Gfx::KA_GFX_BLENDING_FUNCTION getDestination() const { return _destination; }

    void apply(Gfx::kaVisualContext* context) override;
    void setToDefault(Gfx::kaVisualContext* context) override;

protected:
    Gfx::KA_GFX_BLENDING_FUNCTION _source;
    Gfx::KA_GFX_BLENDING_FUNCTION _destination;
};

class MIRREL_API kaModelViewMatrixAttr : public kaAttr {
    KA_DECLARE_CLASS(kaModelViewMatrixAttr, kaAttr)
    KA_DECLARE_FIELD(kaMatrix44fMetaField, matrix)

public:
    void setMatrix(const kaMatrix44f& matrix) { _matrix = matrix; }
    const kaMatrix44f& getMatrix() const { return _matrix; }

    void apply(Gfx::kaVisualContext* context) override;
    // The default model-view matrix: the identity.
    void setToDefault(Gfx::kaVisualContext* context) override;

protected:
    kaMatrix44f _matrix;
};

} // namespace Vesk

#endif
