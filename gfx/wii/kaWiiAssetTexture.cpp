// kaWiiAssetTexture and kaWiiTextureManager: the Wii's texture assets.
#include "wii/kaWiiAssetTexture.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaWiiAssetTexture, KA_CONCRETE) {}

KA_GFX_REFLECT_CLASS(kaWiiTextureManager, KA_CONCRETE) {}

kaMetaObject* kaWiiTextureManager::getManagedAssetMeta()
{
    return kaWiiAssetTexture::getClassMetaSafe();
}

} // namespace Gfx
} // namespace Vesk
