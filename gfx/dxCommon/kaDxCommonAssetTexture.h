#ifndef GFX_DXCOMMON_KADXCOMMONASSETTEXTURE_H
#define GFX_DXCOMMON_KADXCOMMONASSETTEXTURE_H

// kaDxCommonAssetTexture: the Direct3D state every asset texture carries, abstract; its Direct3D 9
// class is kaDx9AssetTexture, which holds the Direct3D texture objects and the palette entries. The
// asset-texture loader helper (kaDxCommonAssetLoaderHelper) creates and fills them; the visual context
// binds them by logical name.
//
// A new asset texture is 2-D, without palette (-1), with both Direct3D formats unknown.

#include <kaGfx/kaAssetTexture.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonAssetTexture : public kaAssetTexture {
    KA_DECLARE_CLASS(kaDxCommonAssetTexture, kaAssetTexture)
    KA_DECLARE_FIELD(kaEnumMetaField, type)
    KA_DECLARE_FIELD(kaIntMetaField, bindCount)
    KA_DECLARE_FIELD(kaIntMetaField, videoMemorySize)
    KA_DECLARE_FIELD(kaIntMetaField, paletteId)
    KA_DECLARE_FIELD(kaIntMetaField, paletteEntryCount)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numMipMaps)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numImages)
    KA_DECLARE_FIELD(kaIntMetaField, dxFormat)
    KA_DECLARE_FIELD(kaIntMetaField, d3dFormatOfInputIfKnown)

public:
    kaDxCommonAssetTexture();

    virtual IDirect3DTexture9* getDxTexture() = 0;
    virtual const IDirect3DTexture9* getDxTexture() const = 0;
    virtual IDirect3DCubeTexture9* getDxCubeTexture() = 0;
    virtual const IDirect3DCubeTexture9* getDxCubeTexture() const = 0;
    virtual PALETTEENTRY* getPalette() = 0;
    virtual const PALETTEENTRY* getPalette() const = 0;
    // Stored as given: no reference taken, the old value not released.
    virtual void setDxTexture(IDirect3DTexture9* texture) = 0;
    virtual void setDxCubeTexture(IDirect3DCubeTexture9* texture) = 0;
    virtual void setPalette(PALETTEENTRY* palette) = 0;
    virtual void initPalette() = 0;
    virtual void releasePalette() = 0;
    // Both Direct3D formats back to unknown; nothing else.
    void userResetFields(bool release) override;

    KA_GFX_TEXTURE_USAGE getType() const { return _type; }
    void setType(KA_GFX_TEXTURE_USAGE type) { _type = type; }
    int getBindCount() const { return _bindCount; }
    void setBindCount(int count) { _bindCount = count; }
    int getVideoMemorySize() const { return _videoMemorySize; }
    void setVideoMemorySize(int size) { _videoMemorySize = size; }
    int getPaletteId() const { return _paletteId; }
    void setPaletteId(int id) { _paletteId = id; }
    int getPaletteEntryCount() const { return _paletteEntryCount; }
    void setPaletteEntryCount(int count) { _paletteEntryCount = count; }
    unsigned int getNumMipMaps() const { return _numMipMaps; }
    void setNumMipMaps(unsigned int count) { _numMipMaps = count; }
    unsigned int getNumImages() const { return _numImages; }
    void setNumImages(unsigned int count) { _numImages = count; }
    D3DFORMAT getDxFormat() const { return static_cast<D3DFORMAT>(_dxFormat); }
    void setDxFormat(D3DFORMAT format) { _dxFormat = static_cast<int>(format); }
    D3DFORMAT getD3dFormatOfInputIfKnown() const { return static_cast<D3DFORMAT>(_d3dFormatOfInputIfKnown); }
    void setD3dFormatOfInputIfKnown(D3DFORMAT format) { _d3dFormatOfInputIfKnown = static_cast<int>(format); }
    // True when the Direct3D texture of the usage (2-D or cube map) exists.
    bool dxTextureIsValid() const;

protected:
    KA_GFX_TEXTURE_USAGE _type;
    int _bindCount;
    int _videoMemorySize;
    int _paletteId;
    int _paletteEntryCount;
    unsigned int _numMipMaps;
    unsigned int _numImages;
    int _dxFormat;
    int _d3dFormatOfInputIfKnown;
};

} // namespace Gfx
} // namespace Vesk

#endif
