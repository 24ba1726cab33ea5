#ifndef GFX_WII_KAWIIASSETTEXTURE_H
#define GFX_WII_KAWIIASSETTEXTURE_H

// kaWiiAssetTexture and kaWiiTextureManager: the Wii members of the texture-asset family. The asset adds
// nothing to kaAssetTexture; the manager's assets are kaWiiAssetTexture objects. The library registers
// both but creates neither itself (the abstract classes stand for the Direct3D 9 ones).

#include <kaGfx/kaAssetTexture.h>
#include <kaGfx/kaTextureManager.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiAssetTexture : public kaAssetTexture {
    KA_DECLARE_CLASS(kaWiiAssetTexture, kaAssetTexture)

public:
    kaWiiAssetTexture() {}
};

class DRAVIK_API kaWiiTextureManager : public kaTextureManager {
    KA_DECLARE_CLASS(kaWiiTextureManager, kaTextureManager)

public:
    kaWiiTextureManager() {}

protected:
    kaMetaObject* getManagedAssetMeta() override;
};

} // namespace Gfx
} // namespace Vesk

#endif
