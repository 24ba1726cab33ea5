#ifndef GFX_WIN32DX9_KADX9ASSETTEXTURE_H
#define GFX_WIN32DX9_KADX9ASSETTEXTURE_H

// kaDx9AssetTexture: the asset texture that instantiating kaAssetTexture creates. It holds the
// Direct3D 9 2-D or cube texture (one reference, released by the texture manager's deallocation) and
// the palette entries handed to Direct3D (256 entries, or null).

#include "dxCommon/kaDxCommonAssetTexture.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9AssetTexture : public kaDxCommonAssetTexture {
    KA_DECLARE_CLASS(kaDx9AssetTexture, kaDxCommonAssetTexture)

public:
    kaDx9AssetTexture() : _palette(nullptr), _dxTexture(nullptr), _dxCubeTexture(nullptr) {}

    IDirect3DTexture9* getDxTexture() override { return _dxTexture; }
    const IDirect3DTexture9* getDxTexture() const override { return _dxTexture; }
    IDirect3DCubeTexture9* getDxCubeTexture() override { return _dxCubeTexture; }
    const IDirect3DCubeTexture9* getDxCubeTexture() const override { return _dxCubeTexture; }
    PALETTEENTRY* getPalette() override { return _palette; }
    const PALETTEENTRY* getPalette() const override { return _palette; }
    void setDxTexture(IDirect3DTexture9* texture) override { _dxTexture = texture; }
    void setDxCubeTexture(IDirect3DCubeTexture9* texture) override { _dxCubeTexture = texture; }
    void setPalette(PALETTEENTRY* palette) override { _palette = palette; }
    void initPalette() override;
    void releasePalette() override;
    // Releases what the texture still holds (a texture the manager did not deallocate).
    void userRelease() override;

protected:
    PALETTEENTRY* _palette;
    IDirect3DTexture9* _dxTexture;
    IDirect3DCubeTexture9* _dxCubeTexture;
};

} // namespace Gfx
} // namespace Vesk

#endif
