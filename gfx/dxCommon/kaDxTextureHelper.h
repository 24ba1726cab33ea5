#ifndef GFX_DXCOMMON_KADXTEXTUREHELPER_H
#define GFX_DXCOMMON_KADXTEXTUREHELPER_H

// kaDxTextureHelper: the texture store of a Direct3D visual context: a handle pool of Texture records
// behind every texture handle of the context (the handle is the record's index with HANDLE_TEXTURE,
// 0x10000, added). The context binds it to its device wrapper and to itself when it opens.
//
// This build holds the records and their bookkeeping and makes the Direct3D texture of a record
// whose pixel format has a direct Direct3D counterpart (the textures render destinations draw into);
// uploading images, format matching for every engine format, mip-map generation, palettes and the
// store's settings come with the texture work of the context.
//
// Texture: one record of the pool; it holds one reference to its Direct3D texture (_dxTexture, null
// while released).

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

struct Texture {
    KA_GFX_TEXTURE_FORMAT _format;
    unsigned int _packedParams; // minification filter, magnification filter, U wrap, V wrap (a byte each)
    KA_GFX_TEXTURE_SOURCE _source;
    unsigned int _mode; // KA_GFX_TEXTURE_MODE flags
    int _width;
    int _height;
    KA_GFX_TEXTURE_USAGE _type;
    int _numMipMaps;
    int _numImages;
    kaImage** _images;
    IDirect3DBaseTexture9* _dxTexture;
    DXTextureFormat _componentFormat;
    int _bindCount;
    unsigned int _dxTextureSize;
    void* _palette;
    int _paletteId;
    int _state; // 0 not defined, 1 not bound to an image, 2 source defined, 3 loaded, 4 active

    // A new record: nothing defined, no Direct3D texture.
    void reset();
    // Releases the Direct3D texture and resets the record.
    void release();
    IDirect3DTexture9* castTexture9() const { return static_cast<IDirect3DTexture9*>(_dxTexture); }
    IDirect3DTexture9* getDxTexture() const;
    // Levels of the Direct3D texture (0 without one).
    int getLevelCount() const;
};

class DRAVIK_API kaDxTextureHelper : public kaObject {
    KA_DECLARE_CLASS(kaDxTextureHelper, Vesk::kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, dxDevice)
    KA_DECLARE_FIELD(kaObjectRefMetaField, context)
    KA_DECLARE_FIELD(kaObjectRefMetaField, texList)

public:
    kaDxTextureHelper();

    void userInstantiate(bool full) override;
    void userRelease() override;

    void setDxDevice(kaDxDevice* device);
    kaDxDevice* getDxDevice() const { return _dxDevice; }
    void setContext(kaVisualContext* context) { _context = context; }

    // A new record for the values (state 1); the handle with HANDLE_TEXTURE set.
    int createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                      unsigned int mode, int levels, kaMemoryPool* pool);
    int internalCreateTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                              unsigned int mode, int levels, int images, KA_GFX_TEXTURE_USAGE usage,
                              kaMemoryPool* pool);
    // The record of a handle (an index that is not allocated is reported); null for an index beyond
    // the pool.
    Texture* getTexture(int handle) const;
    kaTextureHandlePool* getTexList() const { return _texList; }
    void freeTexture(int handle);
    // Makes the record's Direct3D texture; false when none can be made.
    bool createDXTexture(int handle);

protected:
    kaSmartPointer<kaDxDevice> _dxDevice;
    kaVisualContext* _context;
    kaSmartPointer<kaTextureHandlePool> _texList;
};

} // namespace Gfx
} // namespace Vesk

#endif
