#ifndef GFX_DXCOMMON_KADXCOMMONASSETTEXTURE_H
#define GFX_DXCOMMON_KADXCOMMONASSETTEXTURE_H

// kaDxCommonAssetTexture: the Direct3D state every asset texture carries, abstract; its Direct3D 9
// class is kaDx9AssetTexture. The Direct3D texture objects and the loading side are not part of this
// build yet.

#include <kaGfx/kaAssetTexture.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonAssetTexture : public kaAssetTexture {
    KA_DECLARE_CLASS(kaDxCommonAssetTexture, kaAssetTexture)

public:
    kaDxCommonAssetTexture() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
