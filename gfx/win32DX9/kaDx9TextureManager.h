#ifndef GFX_WIN32DX9_KADX9TEXTUREMANAGER_H
#define GFX_WIN32DX9_KADX9TEXTUREMANAGER_H

// kaDx9TextureManager: the texture manager that instantiating kaTextureManager creates. Its assets
// are kaDx9AssetTexture objects. The placeholder that stands in for textures not loaded is a 1 x 1
// opaque white texture; unloading an asset releases its Direct3D texture and palette (taking its
// estimated memory off the allocated-texture statistic) and has every stage of the context drop it.

#include <kaGfx/kaTextureManager.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9TextureManager : public kaTextureManager {
    KA_DECLARE_CLASS(kaDx9TextureManager, kaTextureManager)

public:
    kaDx9TextureManager() {}

protected:
    void allocateDefaultCatchAllPlaceholderResources(kaAsset* asset) override;
    void deallocateResources(kaAsset* asset) override;
    kaMetaObject* getManagedAssetMeta() override;
};

} // namespace Gfx
} // namespace Vesk

#endif
