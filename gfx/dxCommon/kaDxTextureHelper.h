#ifndef GFX_DXCOMMON_KADXTEXTUREHELPER_H
#define GFX_DXCOMMON_KADXTEXTUREHELPER_H

// kaDxTextureHelper: the texture store of a Direct3D visual context: a handle pool of Texture records
// behind every texture handle of the context (the handle is the record's index with HANDLE_TEXTURE,
// 0x10000, added), the texture settings of the "GFX" section, and the textures recorded per sampler.
// The context binds it to its device wrapper and to itself when it opens.
//
// An image texture goes through: createTexture (record, state 1), internalSetTextureSource for level
// 0 and each further level (state 2), loadTexture when first needed (Direct3D texture made in the
// closest supported format, every level uploaded, missing levels box-filtered: state 3); the context
// binds it (state 4) and unloads it (back to 2). Setting a source on a texture that already has its
// Direct3D texture uploads at once. The format choice (setTextureComponentSize*) describes the pixel
// format by its component bits and takes the closest format the device lists; the upload converts
// each image to data D3DX reads into that format (convertToDxCompatibleFormat). The rules of the
// choice and the steps of the upload are the ones the asset textures use too
// (kaDxTextureFormatChoice.h, kaDxTextureUpload.h).
//
// Texture: one record of the pool; it holds one reference to its Direct3D texture (_dxTexture, null
// while released) and one to each bound source image.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxHandlePools.h>

#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

#include <d3d9.h>

namespace Vesk {
class kaMemoryPool;

namespace Gfx {

class kaDxDevice;
class kaVisualContext;
class kaImage;
class kaDxImage;

struct DRAVIK_API Texture {
    enum { TEX_NOT_DEFINED = 0, TEX_NOT_BOUND_TO_IMAGE = 1, TEX_SOURCE_DEFINED = 2, TEX_LOADED = 3, TEX_ACTIVE = 4 };

    KA_GFX_TEXTURE_FORMAT _pixelFormat;
    // The packed sampler word: minification filter, magnification filter, U wrap, V wrap (a byte each,
    // in this order from the lowest byte).
    unsigned char _minFilter;
    unsigned char _magFilter;
    unsigned char _wrapS;
    unsigned char _wrapT;
    KA_GFX_TEXTURE_SOURCE _source;
    unsigned int _mode; // KA_GFX_TEXTURE_MODE flags
    DXTextureFormat _componentFormat;
    bool _intensityAlpha;
    int _width;
    int _height;
    KA_GFX_TEXTURE_USAGE _type;
    int _numImages;
    kaImage** _images; // _numImages level-0 images (one reference each)
    IDirect3DBaseTexture9* _dxTexture;
    int _bindCount;
    D3DFORMAT _inputDxFormat;
    int _videoMemorySize;
    PALETTEENTRY* _palette; // 256 entries
    int _paletteId;
    int _paletteSize;
    int _numMipMaps;
    kaImage** _mipmapInfo; // _numMipMaps images of levels 1.. (one reference each)
    int _state;

    // A new record: nothing defined, no Direct3D texture.
    void reset();
    // Releases the Direct3D texture, the images and the palette, then resets the record.
    void release();
    void resetPalette();
    void releasePalette();
    unsigned int getPackedParams() const
    {
        return static_cast<unsigned int>(_minFilter) | (static_cast<unsigned int>(_magFilter) << 8) |
            (static_cast<unsigned int>(_wrapS) << 16) | (static_cast<unsigned int>(_wrapT) << 24);
    }
    IDirect3DTexture9* castTexture9() const;
    IDirect3DCubeTexture9* castCubeTexture9() const;
    // Levels of the Direct3D texture (0 without one).
    int getLevelCount() const;
};

class DRAVIK_API kaDxTextureHelper : public kaObject {
    KA_DECLARE_CLASS(kaDxTextureHelper, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, dxDevice)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)
    KA_DECLARE_FIELD(kaObjectRefMetaField, texList)
    KA_DECLARE_FIELD(kaBoolMetaField, forceSquareTextures)
    KA_DECLARE_FIELD(kaBoolMetaField, prefer16BitTextures)
    KA_DECLARE_FIELD(kaBoolMetaField, discardOriginalTextureImages)
    KA_DECLARE_FIELD(kaBoolMetaField, preloadTextures)
    KA_DECLARE_FIELD(kaBoolMetaField, forceMipMaps)
    KA_DECLARE_FIELD(kaIntMetaField, textureReductionFactor)
    KA_DECLARE_FIELD(kaIntMetaField, minTextureDimension)
    KA_DECLARE_FIELD(kaIntMetaField, textureFilter)
    KA_DECLARE_FIELD(kaIntMetaField, mipMapMinFilter)
    KA_DECLARE_FIELD(kaIntMetaField, mipMapMagFilter)
    KA_DECLARE_FIELD(kaIntMetaField, mipMapMipFilter)

public:
    enum { NUM_SAMPLERS = 16 };

    kaDxTextureHelper();

    void userInstantiate(bool full) override;
    void userRelease() override;
    // Deletes every record still allocated (highest index first) through the context, each followed
    // by the "(G003)" information; the context calls it while it can still reach the store.
    void releaseOutstandingTextures();

    // --- Records, handles, samplers ---
    void setDxDevice(kaDxDevice* device);
    kaDxDevice* getDxDevice() const { return _dxDevice; }
    void setContext(kaVisualContext* context) { _context = context; }
    kaVisualContext* getContext() const { return _context; }
    IDirect3DDevice9* getDevice() const;
    // The record of a handle (a missing HANDLE_TEXTURE bit or an index not allocated is reported);
    // null only for an index beyond the pool.
    Texture* getTexture(int handle) const;
    kaTextureHandlePool* getTexList() const { return _texList; }
    // Gives the index back to the pool; releases nothing (the context releases the record first).
    void freeTexture(int handle);
    void getTextureInfo_Dx(int handle, void*& texture, void*& palette) const;
    // The colour surface of a render destination or texture handle (one reference for the caller).
    IDirect3DSurface9* getRenderDestinationSurface(kaVisualContext* context, int handle) const;
    // The texture and usage recorded for a sampler (0 to 15), and the device call that binds it.
    void SetTexture(int sampler, IDirect3DBaseTexture9* texture, KA_GFX_TEXTURE_USAGE usage);
    void GetTexture(int sampler, IDirect3DBaseTexture9*& texture, KA_GFX_TEXTURE_USAGE& usage) const;
    void applyDx(int sampler);

    // --- Creation and upload ---
    // A new record for the values (state 1); the handle with HANDLE_TEXTURE set.
    virtual int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                              unsigned int mode, unsigned int levels, kaMemoryPool* pool);
    int internalCreateTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                              unsigned int mode, unsigned int levels, int images, KA_GFX_TEXTURE_USAGE usage,
                              kaMemoryPool* pool);
    // Binds one image per face (cube maps: six) to level 0, or one image to a lower level.
    bool internalSetTextureSource(int handle, kaImage** images, unsigned int level);
    // Makes the Direct3D texture of a record whose source is set and uploads every level.
    virtual bool loadTexture(int handle);
    // Makes the record's Direct3D texture (format chosen when still unknown); false when none can be
    // made.
    bool createDXTexture(int handle);
    bool updateTextureImage(Texture* tex);
    bool updateTextureLevel(Texture* tex, unsigned int level, kaImage* image, unsigned int face);
    bool updateTexturePalette(Texture* tex, kaDxImage* image);
    // Copies a rectangle of an image into a texture or render destination (clamped to both).
    virtual bool copyImage_Dx(kaImage* sourceImage, int sourceX, int sourceY, int width, int height, int handle,
                              int destX, int destY);

    // --- Format choice (each: true when _componentFormat now names a Direct3D format) ---
    bool setTextureComponentSize(int handle, unsigned int red, unsigned int green, unsigned int blue,
                                 unsigned int alpha, bool palettized, bool allowClosest);
    bool setTextureComponentSize(int handle, unsigned int intensity, unsigned int alpha, bool palettized,
                                 bool allowClosest);
    bool setTextureComponentSize_Dx(int handle, D3DFORMAT format, bool allowClosest);
    bool setTextureComponentSizeIndexed_Dx(int handle, unsigned int index, unsigned int alpha, bool allowClosest);
    bool setTextureComponentSizeDepth_Dx(int handle, unsigned int depth, unsigned int stencil, bool allowClosest);
    bool setTextureComponentSizeBumpmap_Dx(int handle, unsigned int u, unsigned int v, unsigned int wOrL,
                                           unsigned int qOrX, bool allowClosest);
    void getTextureComponentSize(int handle, unsigned int& red, unsigned int& green, unsigned int& blue,
                                 unsigned int& alpha, bool& palettized) const;
    void getTextureComponentSize(int handle, unsigned int& intensity, unsigned int& alpha, bool& palettized) const;
    // Chooses the format of a record by its description (always the closest supported one).
    bool chooseTextureFormat(int handle);
    // The image as data D3DX reads into a texture of the format: the source itself, a copy in the
    // platform order or a conversion (in outImage); the Direct3D format of that data, D3DFMT_UNKNOWN
    // on failure.
    D3DFORMAT convertToDxCompatibleFormat(kaSmartPointer<kaImage>& outImage, D3DFORMAT textureFormat, kaImage* source,
                                          bool dstIsIntensityAlpha);

    // --- Settings ---
    bool getForceSquareTextures() const { return _forceSquareTextures; }
    void setForceSquareTextures(bool on) { _forceSquareTextures = on; }
    bool getPrefer16BitTextures() const { return _prefer16BitTextures; }
    void setPrefer16BitTextures(bool on) { _prefer16BitTextures = on; }
    bool getDiscardOriginalTextureImages() const { return _discardOriginalTextureImages; }
    void setDiscardOriginalTextureImages(bool on) { _discardOriginalTextureImages = on; }
    bool getPreloadTextures() const { return _preloadTextures; }
    void setPreloadTextures(bool on) { _preloadTextures = on; }
    bool getForceMipMaps() const { return _forceMipMaps; }
    void setForceMipMaps(bool on) { _forceMipMaps = on; }
    int getTextureReductionFactor() const { return _textureReductionFactor; }
    void setTextureReductionFactor(int factor) { _textureReductionFactor = factor; }
    int getMinTextureDimension() const { return _minTextureDimension; }
    void setMinTextureDimension(int dimension) { _minTextureDimension = dimension; }
    int getTextureFilter() const { return _textureFilter; }
    void setTextureFilter(int filter) { _textureFilter = filter; }
    D3DTEXTUREFILTERTYPE getMipMapMinFilter() const { return static_cast<D3DTEXTUREFILTERTYPE>(_mipMapMinFilter); }
    void setMipMapMinFilter(D3DTEXTUREFILTERTYPE filter) { _mipMapMinFilter = filter; }
    D3DTEXTUREFILTERTYPE getMipMapMagFilter() const { return static_cast<D3DTEXTUREFILTERTYPE>(_mipMapMagFilter); }
    void setMipMapMagFilter(D3DTEXTUREFILTERTYPE filter) { _mipMapMagFilter = filter; }
    D3DTEXTUREFILTERTYPE getMipMapMipFilter() const { return static_cast<D3DTEXTUREFILTERTYPE>(_mipMapMipFilter); }
    void setMipMapMipFilter(D3DTEXTUREFILTERTYPE filter) { _mipMapMipFilter = filter; }

protected:
    // The common start of the format choices: the record, or null when the handle is bad or the
    // texture is already loaded.
    Texture* componentSizeTarget(int handle);
    // Width and height as the settings want them (square, reduced, not below the minimum).
    void adjustSize(int& width, int& height) const;

    kaSmartPointer<kaDxDevice> _dxDevice;
    kaVisualContext* _context;
    kaSmartPointer<kaTextureHandlePool> _texList;
    bool _forceSquareTextures;
    bool _prefer16BitTextures;
    bool _discardOriginalTextureImages;
    bool _preloadTextures;
    bool _forceMipMaps;
    int _textureReductionFactor;
    int _minTextureDimension;
    int _textureFilter;
    int _mipMapMinFilter;
    int _mipMapMagFilter;
    int _mipMapMipFilter;
    IDirect3DBaseTexture9* _dxTexture[NUM_SAMPLERS];
    KA_GFX_TEXTURE_USAGE _type[NUM_SAMPLERS];
};

} // namespace Gfx
} // namespace Vesk

#endif
