#include "dxCommon/kaDxShaderConstantHelper.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxShaderConstantHelper, KA_CONCRETE)
{
    KA_GFX_PROXY_OF(kaShaderConstantHelper);
}

void kaDxShaderConstantHelper::updateShaderConstants(bool, kaGfxShaderConstantList*, bool) {}

} // namespace Gfx
} // namespace Vesk
