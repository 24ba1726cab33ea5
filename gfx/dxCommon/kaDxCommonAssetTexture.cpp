#include "dxCommon/kaDxCommonAssetTexture.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxCommonAssetTexture, KA_ABSTRACT) {}

} // namespace Gfx
} // namespace Vesk
