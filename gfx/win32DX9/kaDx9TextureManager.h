#ifndef GFX_WIN32DX9_KADX9TEXTUREMANAGER_H
#define GFX_WIN32DX9_KADX9TEXTUREMANAGER_H

// kaDx9TextureManager: the texture manager that instantiating kaTextureManager creates. Its assets
// are kaDx9AssetTexture objects. Loading into Direct3D textures and the catch-all placeholder texture
// are not part of this build yet.

#include <kaGfx/kaTextureManager.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9TextureManager : public kaTextureManager {
    KA_DECLARE_CLASS(kaDx9TextureManager, kaTextureManager)

public:
    kaDx9TextureManager() {}

protected:
    kaMetaObject* getManagedAssetMeta() override;
};

} // namespace Gfx
} // namespace Vesk

#endif
