#ifndef KAGFX_KATEXTUREMANAGER_H
#define KAGFX_KATEXTUREMANAGER_H

// kaTextureManager: the asset manager of asset textures (kaAssetTexture.h), bound to the current
// visual context while it is active (a plain back pointer: the manager never keeps a context alive).
// Instantiating it gives the Direct3D 9 texture manager (kaDx9TextureManager), which loads the
// textures and makes their catch-all placeholder. The visual context makes and activates its texture
// manager when the setting "enableTextureManager" is on.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>

#include <basken/kaAssetManager.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace Gfx {

class kaVisualContext;

class DRAVIK_API kaTextureManager : public kaAssetManager {
    KA_DECLARE_CLASS(kaTextureManager, Vesk::kaAssetManager)
    KA_DECLARE_FIELD(kaObjectRefMetaField, visualContext)

public:
    kaTextureManager();

    // The asset manager's activation, then the current visual context becomes the manager's.
    bool activate() override;
    // The asset manager's deactivation, then the manager has no visual context.
    bool deactivate() override;

    kaVisualContext* getVisualContext() const { return _visualContext; }
    // Stored without a reference.
    void setVisualContext(kaVisualContext* context) { _visualContext = context; }

protected:
    // Reports that the class gives no placeholder; the platform managers make one.
    void allocateDefaultCatchAllPlaceholderResources(kaAsset* asset) override;
    // A new RGBA 8888 image in the platform order whose every pixel is the 32-bit word colour
    // (little-endian: its lowest byte is the pixel's first byte); the caller holds its one reference.
    kaSmartPointer<kaImage> instantiateDefaultImage(unsigned int width, unsigned int height, unsigned int colour);

    kaVisualContext* _visualContext;
};

} // namespace Gfx
} // namespace Vesk

#endif
