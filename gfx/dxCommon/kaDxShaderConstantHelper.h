#ifndef GFX_DXCOMMON_KADXSHADERCONSTANTHELPER_H
#define GFX_DXCOMMON_KADXSHADERCONSTANTHELPER_H

// kaDxShaderConstantHelper: the Direct3D class of the named shader-constant store (the class an
// abstract kaShaderConstantHelper is made as). The store is complete; sending the changed constants
// to the device's shader registers is not there yet: updateShaderConstants sends nothing.

#include <kaGfx/kaShaderConstantHelper.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxShaderConstantHelper : public kaShaderConstantHelper {
    KA_DECLARE_CLASS(kaDxShaderConstantHelper, kaShaderConstantHelper)

public:
    kaDxShaderConstantHelper() {}

    void updateShaderConstants(bool vertexShader, kaGfxShaderConstantList* constants, bool force) override;
};

} // namespace Gfx
} // namespace Vesk

#endif
