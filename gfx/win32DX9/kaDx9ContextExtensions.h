#ifndef GFX_WIN32DX9_KADX9CONTEXTEXTENSIONS_H
#define GFX_WIN32DX9_KADX9CONTEXTEXTENSIONS_H

// The Direct3D 9 classes of the visual context's extensions, made when kaDecalExt, kaDisableExt and
// kaMultiTextureExt are instantiated.
//
//   kaDx9DecalExt         setDecalOffset stores the offset and, when attached, sets the device's
//                         depth bias to the offset times the offset scale (default -0.001)
//   kaDx9DisableExt       the process-wide switches of kaDxDisableExt
//   kaDx9MultiTextureExt  the stage combiner of kaDxMultiTextureExt

#include "win32DX/kaDxContextExtensions.h"

namespace Vesk {
namespace Gfx {

class kaDx9VisualContext;

class DRAVIK_API kaDx9DecalExt : public kaDecalExt {
    KA_DECLARE_CLASS(kaDx9DecalExt, kaDecalExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)
    KA_DECLARE_FIELD(kaFloatMetaField, offsetScale)

public:
    kaDx9DecalExt();

    // Attaches and stores the context (null detaches).
    void setContext(kaContext* context) override;
    void setDecalOffset(unsigned int offset) override;
    void setOffsetScale(float scale) { _offsetScale = scale; }
    float getOffsetScale() const { return _offsetScale; }

protected:
    kaVisualContext* _context;
    float _offsetScale;
};

class DRAVIK_API kaDx9DisableExt : public kaDxDisableExt {
    KA_DECLARE_CLASS(kaDx9DisableExt, kaDxDisableExt)

public:
    kaDx9DisableExt() {}
};

class DRAVIK_API kaDx9MultiTextureExt : public kaDxMultiTextureExt {
    KA_DECLARE_CLASS(kaDx9MultiTextureExt, kaDxMultiTextureExt)

public:
    // The same stage functions under the name the Direct3D 9 class gives them.
    KA_GFX_DECLARE_ENUM(TEXTURE_FUNCTION_DX8, KA_TEXTURE_FUNCTION_DX_VALUES);
    static kaMetaEnum* getTEXTURE_FUNCTION_DX8MetaEnum();

    kaDx9MultiTextureExt() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
