#include "win32DX9/kaDx9AssetTexture.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9AssetTexture, KA_CONCRETE)
{
    KA_GFX_PROXY_OF(kaAssetTexture);
}

} // namespace Gfx
} // namespace Vesk
