/*
 * Registers the reflected fields of the abstract asset texture with their defaults, builds a
 * texture holding those same values, and answers whether the Direct3D object for its usage exists,
 * reading it through the subclass's getters.
 */
#include "dxCommon/kaDxCommonAssetTexture.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxCommonAssetTexture, KA_ABSTRACT)
{
    KA_FIELD(type)->setDefault(KA_GFX_TEXTURE_USAGE_DEFAULT)->setGetMetaEnumFunction(&getKA_GFX_TEXTURE_USAGEMetaEnum);
    KA_FIELD(bindCount)->setDefault(0);
    KA_FIELD(videoMemorySize)->setDefault(0);
    KA_FIELD(paletteId)->setDefault(-1);
    KA_FIELD(paletteEntryCount)->setDefault(0);
    KA_FIELD(numMipMaps)->setDefault(0u);
    KA_FIELD(numImages)->setDefault(0u);
    // 0 is D3DFMT_UNKNOWN, so these reflection defaults match the constructor's initial values;
    // change both together.
    KA_FIELD(dxFormat)->setDefault(0);
    KA_FIELD(d3dFormatOfInputIfKnown)->setDefault(0);
}

kaDxCommonAssetTexture::kaDxCommonAssetTexture()
    : _type(KA_GFX_TEXTURE_USAGE_DEFAULT), _bindCount(0), _videoMemorySize(0), _paletteId(-1), _paletteEntryCount(0),
      _numMipMaps(0), _numImages(0), _dxFormat(D3DFMT_UNKNOWN), _d3dFormatOfInputIfKnown(D3DFMT_UNKNOWN)
{}

void kaDxCommonAssetTexture::userResetFields(bool)
{
    _dxFormat = D3DFMT_UNKNOWN;
    _d3dFormatOfInputIfKnown = D3DFMT_UNKNOWN;
}

bool kaDxCommonAssetTexture::dxTextureIsValid() const
{
    if (_type == KA_GFX_TEXTURE_USAGE_DEFAULT) return getDxTexture() != nullptr;
    if (_type == KA_GFX_TEXTURE_USAGE_CUBEMAP) return getDxCubeTexture() != nullptr;
    // Any usage other than 2-D or cube map counts as invalid, whatever Direct3D objects are set.
    return false;
}

} // namespace Gfx
} // namespace Vesk
