#include "win32DX9/kaDx9TextureManager.h"

#include "win32DX9/kaDx9AssetTexture.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9TextureManager, KA_CONCRETE)
{
    KA_GFX_PROXY_OF(kaTextureManager);
}

kaMetaObject* kaDx9TextureManager::getManagedAssetMeta()
{
    return kaDx9AssetTexture::getClassMetaSafe();
}

} // namespace Gfx
} // namespace Vesk
