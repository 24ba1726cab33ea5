#ifndef GFX_WIN32DX9_KADX9ASSETTEXTURE_H
#define GFX_WIN32DX9_KADX9ASSETTEXTURE_H

// kaDx9AssetTexture: the asset texture that instantiating kaAssetTexture creates.

#include "dxCommon/kaDxCommonAssetTexture.h"

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9AssetTexture : public kaDxCommonAssetTexture {
    KA_DECLARE_CLASS(kaDx9AssetTexture, kaDxCommonAssetTexture)

public:
    kaDx9AssetTexture() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
