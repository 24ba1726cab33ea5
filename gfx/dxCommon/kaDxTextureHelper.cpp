// kaDxTextureHelper: the texture store of a Direct3D visual context (see kaDxTextureHelper.h).
#include "dxCommon/kaDxTextureHelper.h"

#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxImage.h"
#include "dxCommon/kaDxStatistics.h"
#include "dxCommon/kaDxTextureFormatChoice.h"
#include "dxCommon/kaDxTextureUpload.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>

#include <hollin/kaRegistryValue.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Reports at internal-error level, at the site of the call.
#define kaReportInternal(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR, __VA_ARGS__)

// Returns an array of count image pointers from the pool with every slot null. It returns null
// when count is 0 or less, or when the allocation fails. The null slots let releaseImageArray and
// kaSmartPointerAssign treat unfilled slots as empty.
kaImage** allocateImageArray(int count, kaMemoryPool* pool)
{
    if (count <= 0) return nullptr;
    void* block = kaMemory::kaMallocFromPoolTracked(sizeof(kaImage*) * static_cast<size_t>(count), pool, 16, "Gfx",
                                                    "kaDxTextureHelper images", __FILE__, __LINE__, 0);
    if (block) std::memset(block, 0, sizeof(kaImage*) * static_cast<size_t>(count));
    return static_cast<kaImage**>(block);
}

// Each slot's reference is dropped before the block is freed. The caller's pointer is then nulled,
// so a second call returns at once. count must not exceed the size the array was allocated with.
void releaseImageArray(kaImage**& images, int count)
{
    if (!images) return;
    for (int i = 0; i < count; ++i) kaSmartPointerAssign(images[i], static_cast<kaImage*>(nullptr));
    kaMemory::kaFreeTracked(images, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    images = nullptr;
}

// Bytes of video memory of a texture: level 0, then a sixteenth of the previous term per mip level.
int estimateVideoMemory(int width, int height, int bitsPerPixel, int mipLevels, bool cube)
{
    // Level 0 is in bytes. For example, 256x256 at 32 bits gives 262144; two mip levels then add
    // 16384 and 1024, for 279552 in all, and a cube map multiplies that by 6. The sum is narrowed
    // to int on return.
    long long term = (static_cast<long long>(width) * height * bitsPerPixel) >> 3;
    long long size = term;
    for (int i = 0; i < mipLevels; ++i) {
        term = static_cast<long long>(static_cast<unsigned long long>(term) >> 4);
        size += term;
    }
    if (cube) size *= 6;
    return static_cast<int>(size);
}

// The site flag that copyImage_Dx checks through kaIsReportSiteSilenced before it reports its
// slow-path notice.
kaReportSiteFlag gSlowPathNotice = 0;

} // namespace

// --- Texture ---

void Texture::reset()
{
    // The byte-wise clear drops pointers without releasing them, so reset() alone owns nothing.
    // release() frees the texture, images and palette first and calls reset() last.
    std::memset(this, 0, sizeof(Texture));
    _pixelFormat = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    _minFilter = KA_GFX_TEXTURE_FILTER_NEAREST;
    _magFilter = KA_GFX_TEXTURE_FILTER_NEAREST;
    _wrapS = KA_GFX_TEXTURE_WRAP_REPEAT;
    _wrapT = KA_GFX_TEXTURE_WRAP_REPEAT;
    _source = KA_GFX_TEXTURE_SOURCE_IMAGE;
    // The format is marked unknown so that createDXTexture calls chooseTextureFormat before it
    // creates anything.
    _componentFormat._dxFormat = D3DFMT_UNKNOWN;
    // A size of -1 stands until internalCreateTexture records the adjusted size.
    _width = -1;
    _height = -1;
    _type = KA_GFX_TEXTURE_USAGE_INVALID;
    _inputDxFormat = D3DFMT_UNKNOWN;
    _state = TEX_NOT_DEFINED;
    // This runs after the clear, so _paletteId ends at -1 rather than 0.
    resetPalette();
}

void Texture::release()
{
    // The order matters: the image arrays are released while _numImages and _numMipMaps still hold
    // their counts. Calling reset() earlier would zero the counts and leave the slot references
    // held.
    if (_dxTexture) _dxTexture->Release();
    _dxTexture = nullptr;
    releaseImageArray(_images, _numImages);
    releaseImageArray(_mipmapInfo, _numMipMaps);
    releasePalette();
    reset();
}

void Texture::resetPalette()
{
    _palette = nullptr;
    _paletteId = -1;
    _paletteSize = 0;
}

void Texture::releasePalette()
{
    if (_palette) {
        // A palette in use is expected to have a non-negative id, which updateTexturePalette
        // assigns.
        if (_paletteId < 0) kaReportError("_paletteId (%d) doesnt match estimation", _paletteId);
        kaMemory::kaFreeTracked(_palette, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    }
    resetPalette();
}

IDirect3DTexture9* Texture::castTexture9() const
{
    // _dxTexture holds either a plain or a cube texture through its base interface, so each cast
    // first checks the recorded usage.
    KA_CHECK(_type == KA_GFX_TEXTURE_USAGE_DEFAULT);
    return static_cast<IDirect3DTexture9*>(_dxTexture);
}

IDirect3DCubeTexture9* Texture::castCubeTexture9() const
{
    KA_CHECK(_type == KA_GFX_TEXTURE_USAGE_CUBEMAP);
    return static_cast<IDirect3DCubeTexture9*>(_dxTexture);
}

int Texture::getLevelCount() const
{
    // Returns 0 before createDXTexture has made the Direct3D texture.
    return _dxTexture ? static_cast<int>(_dxTexture->GetLevelCount()) : 0;
}

// --- The store ---

KA_GFX_REFLECT_CLASS(kaDxTextureHelper, KA_CONCRETE)
{
    // The device and context pointers are not persisted. The texture list is constructed together
    // with the object, and the other defaults match the constructor's initial values.
    KA_FIELD(dxDevice)->setPersistent(false);
    KA_FIELD(context)->setPersistent(false);
    KA_FIELD(texList)->setConstruct(true);
    KA_FIELD(forceSquareTextures)->setDefault(false);
    KA_FIELD(prefer16BitTextures)->setDefault(false);
    KA_FIELD(discardOriginalTextureImages)->setDefault(false);
    KA_FIELD(preloadTextures)->setDefault(false);
    KA_FIELD(forceMipMaps)->setDefault(false);
    KA_FIELD(textureReductionFactor)->setDefault(0);
    KA_FIELD(minTextureDimension)->setDefault(32);
    KA_FIELD(textureFilter)->setDefault(0);
    KA_FIELD(mipMapMinFilter)->setDefault(0);
    KA_FIELD(mipMapMagFilter)->setDefault(0);
    KA_FIELD(mipMapMipFilter)->setDefault(0);
    KA_DEPENDS_ON(kaDxDevice);
    KA_DEPENDS_ON(kaVisualContext);
    KA_DEPENDS_ON(kaTextureHandlePool);
}

kaDxTextureHelper::kaDxTextureHelper()
    : _context(nullptr), _forceSquareTextures(false), _prefer16BitTextures(false), _discardOriginalTextureImages(false),
      _preloadTextures(false), _forceMipMaps(false), _textureReductionFactor(0), _minTextureDimension(32),
      _textureFilter(0), _mipMapMinFilter(0), _mipMapMagFilter(0), _mipMapMipFilter(0)
{
    for (int i = 0; i < NUM_SAMPLERS; ++i) {
        _dxTexture[i] = nullptr;
        _type[i] = KA_GFX_TEXTURE_USAGE_INVALID;
    }
}

// The base class is set up first. The filters are then set to point sampling with no mip
// filtering, registry values may override them along with the flags and list capacity, and finally
// every sampler is cleared.
void kaDxTextureHelper::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    const kaRegistry* registry = ArkCore_function() ? ArkCore_function()->getRegistry() : nullptr;
    _textureFilter = D3DX_FILTER_POINT;
    _mipMapMinFilter = D3DTEXF_POINT;
    _mipMapMagFilter = D3DTEXF_POINT;
    _mipMapMipFilter = D3DTEXF_NONE;
    int capacity = kaVisualContext::KA_GFX_VC_TEXTURE_ARRAY_DEFAULT_SIZE;
    if (registry) {
        const int section = KA_REGISTRY_SECTION_GFX;
        // Each read passes the field's current value as its default, so an absent key leaves the
        // value set above. KA_GFX_VC_TEXTURE_ARRAY_SIZE only sets the list capacity.
        kaGetRegistryValue(registry, section, "KA_GFX_VC_TEXTURE_ARRAY_SIZE", capacity, capacity, false);
        kaGetRegistryValue(registry, section, "forceSquareTextures", _forceSquareTextures, _forceSquareTextures, true);
        kaGetRegistryValue(registry, section, "prefer16BitTextures", _prefer16BitTextures, _prefer16BitTextures, true);
        kaGetRegistryValue(registry, section, "discardOriginalTextureImages", _discardOriginalTextureImages,
                           _discardOriginalTextureImages, true);
        kaGetRegistryValue(registry, section, "preloadTextures", _preloadTextures, _preloadTextures, true);
        kaGetRegistryValue(registry, section, "forceMipMaps", _forceMipMaps, _forceMipMaps, false);
        kaGetRegistryValue(registry, section, "textureReductionFactor", _textureReductionFactor,
                           _textureReductionFactor, false);
        kaGetRegistryValue(registry, section, "minTextureDimension", _minTextureDimension, _minTextureDimension, false);
        kaGetRegistryValue(registry, section, "textureFilter", _textureFilter, _textureFilter, false);
        kaGetRegistryValue(registry, section, "mipMapMinFilter", _mipMapMinFilter, _mipMapMinFilter, false);
        kaGetRegistryValue(registry, section, "mipMapMagFilter", _mipMapMagFilter, _mipMapMagFilter, false);
        kaGetRegistryValue(registry, section, "mipMapMipFilter", _mipMapMipFilter, _mipMapMipFilter, false);
    }
    // The capacity bounds the indices that handles can address, as checked in getTexture and
    // freeTexture.
    if (_texList) _texList->setCapacity(capacity);
    for (int i = 0; i < NUM_SAMPLERS; ++i) SetTexture(i, nullptr, KA_GFX_TEXTURE_USAGE_INVALID);
}

void kaDxTextureHelper::userRelease()
{
    // The outstanding textures are released before the list pointer is dropped, because
    // releaseOutstandingTextures walks that list.
    releaseOutstandingTextures();
    _texList = nullptr;
    kaObject::userRelease();
}

void kaDxTextureHelper::releaseOutstandingTextures()
{
    if (_texList) {
        // The walk runs from the highest index down, and every slot still allocated is an
        // outstanding texture. With a context, deletion goes through the context's deleteTexture.
        // Without one, the texture's resources are released here and its slot is freed. Either
        // way, an info report names the handle.
        for (int i = _texList->getCapacity() - 1; i >= 0; --i) {
            if (!_texList->isIndexAllocated(i)) continue;
            // A handle is the slot index OR'd with HANDLE_TEXTURE, and HANDLE_MASK takes the index
            // back out.
            const int handle = i | HANDLE_TEXTURE;
            if (_context) {
                _context->deleteTexture(handle);
            } else {
                _texList->getElement(i)->release();
                freeTexture(handle);
            }
            kaReportInfo("Outstanding texture allocation at handle=%d. (G003)", handle);
        }
    }
}

void kaDxTextureHelper::setDxDevice(kaDxDevice* device)
{
    _dxDevice = device;
}

IDirect3DDevice9* kaDxTextureHelper::getDevice() const
{
    // Without a device set through setDxDevice, the result is null with an error report, and every
    // caller that needs the device then returns early.
    if (!_dxDevice) {
        kaReportError("You can't dereference a null pointer");
        return nullptr;
    }
    return _dxDevice->getDevice();
}

Texture* kaDxTextureHelper::getTexture(int handle) const
{
    const int texHandle = handle;
    // With no list, or an index at or beyond capacity, the result is null. An unallocated index
    // within range is reported, yet its element is still returned.
    KA_CHECK(texHandle & HANDLE_TEXTURE);
    const int index = handle & HANDLE_MASK;
    if (!_texList || index >= _texList->getCapacity()) return nullptr;
    if (!_texList->isIndexAllocated(index)) kaReportError("Invalid handle: 0x%08x", handle);
    return _texList->getElement(index);
}

void kaDxTextureHelper::freeTexture(int handle)
{
    const int texHandle = handle;
    KA_CHECK(texHandle & HANDLE_TEXTURE);
    const int index = handle & HANDLE_MASK;
    if (!_texList) return;
    // An out-of-range or unallocated index is reported and nothing is freed.
    if (index >= _texList->getCapacity()) {
        kaReportError("Invalid texture handle being freed (%d)", index);
        return;
    }
    if (!_texList->isIndexAllocated(index)) {
        kaReportError("Invalid handle: 0x%08x", handle);
        return;
    }
    _texList->freeElement(index);
}

void kaDxTextureHelper::getTextureInfo_Dx(int handle, void*& texture, void*& palette) const
{
    const Texture* tex = getTexture(handle);
    texture = tex ? tex->_dxTexture : nullptr;
    // The palette id travels out as a pointer-sized integer. It is -1 when the handle has no
    // texture or the texture has no palette.
    palette = reinterpret_cast<void*>(static_cast<intptr_t>(tex ? tex->_paletteId : -1));
}

IDirect3DSurface9* kaDxTextureHelper::getRenderDestinationSurface(kaVisualContext* context, int handle) const
{
    // The surface comes from the context's services and is null when the context has none.
    // copyImage_Dx releases the surface it gets here.
    kaDxContextServices* dx = kaDxContextServices::of(context);
    return dx ? dx->getColorSurface_Dx(handle) : nullptr;
}

void kaDxTextureHelper::SetTexture(int sampler, IDirect3DBaseTexture9* texture, KA_GFX_TEXTURE_USAGE usage)
{
    // This only records the binding, for samplers 0 to NUM_SAMPLERS-1. applyDx is what hands it to
    // the device.
    if (sampler < 0 || sampler >= NUM_SAMPLERS) {
        kaReportError("SetTexture() 0 <= sampler < 16. (%d)", sampler);
        return;
    }
    _dxTexture[sampler] = texture;
    _type[sampler] = usage;
}

void kaDxTextureHelper::GetTexture(int sampler, IDirect3DBaseTexture9*& texture, KA_GFX_TEXTURE_USAGE& usage) const
{
    if (sampler < 0 || sampler >= NUM_SAMPLERS) {
        kaReportError("SetTexture() 0 <= sampler < 16. (%d)", sampler);
        texture = nullptr;
        usage = KA_GFX_TEXTURE_USAGE_INVALID;
        return;
    }
    texture = _dxTexture[sampler];
    usage = _type[sampler];
}

void kaDxTextureHelper::applyDx(int sampler)
{
    // A bad sampler or a missing device skips the call without a report.
    if (sampler < 0 || sampler >= NUM_SAMPLERS || !getDevice()) return;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetTexture(sampler, _dxTexture[sampler])",
                  getDevice()->SetTexture(static_cast<DWORD>(sampler), _dxTexture[sampler]));
}

// --- Creation ---

void kaDxTextureHelper::adjustSize(int& width, int& height) const
{
    // Forcing square takes the larger side. For example, 100x300 becomes 300x300, with a notice.
    if (_forceSquareTextures) {
        const int side = std::max(width, height);
        if (side != width || side != height) {
            kaReportNotice("Forcing texture with dimensions %dx%d to be square.", width, height);
        }
        width = height = side;
    }
    // Reduction shifts each side and then raises it to the minimum. For example, with factor 2 and
    // minimum 32, 512 becomes 128 and 64 becomes 32.
    if (_textureReductionFactor > 0) {
        width >>= _textureReductionFactor;
        height >>= _textureReductionFactor;
        if (width <= _minTextureDimension) width = _minTextureDimension;
        if (height <= _minTextureDimension) height = _minTextureDimension;
    }
}

int kaDxTextureHelper::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                     unsigned int mode, unsigned int levels, kaMemoryPool* pool)
{
    return internalCreateTexture(width, height, format, source, mode, levels, 1, KA_GFX_TEXTURE_USAGE_DEFAULT, pool);
}

int kaDxTextureHelper::internalCreateTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                             KA_GFX_TEXTURE_SOURCE source, unsigned int mode, unsigned int levels,
                                             int images, KA_GFX_TEXTURE_USAGE usage, kaMemoryPool* pool)
{
    // This check runs before _forceMipMaps adds the auto-mipmap flag, so the forced flag is not
    // checked against the source.
    KA_CHECK((source != KA_GFX_TEXTURE_SOURCE_BUFFER_REF) || ((mode & KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS) == 0));
    if (_forceMipMaps) mode |= KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS;
    if (!_texList) return -1;
    // No free slot, or no list, gives -1 as the failure handle.
    const int index = _texList->getFreeElement();
    if (index < 0) return -1;
    // levels counts level 0 as well. So 0 or 1 gives no mip levels, and 4 gives 3.
    const int mipLevels = levels < 2 ? 0 : static_cast<int>(levels) - 1;
    KA_CHECK(width > 0);
    KA_CHECK(height > 0);

    Texture* tex = _texList->getElement(index);
    tex->reset();
    // An image count of 0 or less is taken as one image.
    tex->_numImages = images > 0 ? images : 1;
    tex->_type = usage;
    // Any other usage is reported, but the slot is still filled and returned as a handle.
    if (usage != KA_GFX_TEXTURE_USAGE_DEFAULT && usage != KA_GFX_TEXTURE_USAGE_CUBEMAP) {
        kaReportInternal("Invalid texture type.");
    }
    tex->_images = allocateImageArray(tex->_numImages, pool);
    tex->_pixelFormat = format;
    tex->_source = source;
    tex->_mode = mode;
    tex->_numMipMaps = mipLevels;
    // A BUFFER source gets no mip image array. Mip images come from the helper's own pool, while
    // the image array comes from the pool passed in.
    if (mipLevels > 0 && source != KA_GFX_TEXTURE_SOURCE_BUFFER) {
        tex->_mipmapInfo = allocateImageArray(mipLevels, getMemoryPool());
        KA_CHECK(tex->_mipmapInfo);
    }
    // loadTexture refuses a texture in this state until internalSetTextureSource moves it on.
    tex->_state = Texture::TEX_NOT_BOUND_TO_IMAGE;

    // The recorded size is the adjusted one. createDXTexture may correct it again to what the
    // hardware accepts.
    adjustSize(width, height);
    computeTextureFormatFromPixelFormat(format, &tex->_componentFormat);
    // The pixel format fills the bit counts. The Direct3D format is cleared so that it is chosen
    // at load time.
    tex->_componentFormat._dxFormat = D3DFMT_UNKNOWN;
    tex->_width = width;
    tex->_height = height;
    // An uninterpreted format leaves _intensityAlpha false, as reset() set it. Any other format
    // sets it exactly when the description has no RGB bits.
    if (!kaImage::isUninterpreted(format)) tex->_intensityAlpha = !tex->_componentFormat.hasRGB();
    return index | HANDLE_TEXTURE;
}

bool kaDxTextureHelper::internalSetTextureSource(int handle, kaImage** images, unsigned int level)
{
    KA_CHECK(_dxDevice);
    KA_CHECK(images);
    Texture* tex = getTexture(handle);
    KA_CHECK(tex);
    if (!tex || !images) return false;
    KA_CHECK(tex->_state != Texture::TEX_NOT_DEFINED);
    KA_CHECK(tex->_source == KA_GFX_TEXTURE_SOURCE_IMAGE);
    if (tex->_source != KA_GFX_TEXTURE_SOURCE_IMAGE) return false;

    // Each bound image is either the caller's own image, when it is null or already in platform
    // order, or a copy from the helper's pool. Only multi-image textures swap the copy's component
    // order. When the copy cannot be allocated, the original image is bound.
    const KA_GFX_IMAGE_ORDER platform = kaImage::getPlatformSpecificOrder();
    // The image to bind: the image itself, or a copy (reordered to the platform order when asked).
    auto bound = [this, platform](kaImage* image, bool reorder) -> kaSmartPointer<kaImage> {
        kaSmartPointer<kaImage> result = image;
        if (!image || image->getComponentOrder() == platform) return result;
        if (image->getComponentOrder() != KA_GFX_IMAGE_ORDER_DEFAULT) {
            kaReportError("order (%d) not matching estimation", static_cast<int>(image->getComponentOrder()));
        }
        kaSmartPointer<kaImage> copy;
        copy.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaDxTextureHelper source copy",
                                                       __FILE__, __LINE__, 0));
        if (!copy) return result;
        copy->copy(image, true);
        // A single image keeps its order: the upload's conversion reorders it.
        if (reorder) copy->swapComponentOrder();
        return copy;
    };

    // images must hold _numImages entries when there are several. A single image goes to
    // _images[0] at level 0, or to _mipmapInfo[level-1] at a higher level. A level above
    // _numMipMaps returns false; for example, 3 mip maps accept levels 1 to 3.
    if (tex->_numImages > 1) {
        for (int i = 0; i < tex->_numImages; ++i) {
            // The old image's reference is dropped before the new image is bound into the slot.
            kaSmartPointerAssign(tex->_images[i], static_cast<kaImage*>(nullptr));
            kaSmartPointer<kaImage> image = bound(images[i], true);
            kaSmartPointerAssign(tex->_images[i], image.getRaw());
        }
    } else if (level == 0) {
        kaSmartPointer<kaImage> image = bound(images[0], false);
        if (tex->_images) kaSmartPointerAssign(tex->_images[0], image.getRaw());
    } else {
        KA_CHECK(tex->_numMipMaps > (int)level - 1);
        if (tex->_numMipMaps > static_cast<int>(level) - 1 && tex->_mipmapInfo) {
            kaSmartPointer<kaImage> image = bound(images[0], false);
            kaSmartPointerAssign(tex->_mipmapInfo[level - 1], image.getRaw());
        } else {
            return false;
        }
    }

    // Once a Direct3D texture exists, the new source is uploaded at once and the state is left as
    // it was.
    if (tex->_dxTexture) return updateTextureImage(tex);

    // For compressed data, the DXT format is taken from the first image. Mismatched or non-DXT
    // formats are only reported; false comes only when the device rejects the first image's
    // format.
    if (tex->_componentFormat.group == TEXTURE_FORMAT_GROUP_COMPRESSED) {
        kaDxImage* first = kaDxImage::dynamicCast(images[0]);
        tex->_inputDxFormat = first ? static_cast<D3DFORMAT>(first->getD3dFormat()) : D3DFMT_UNKNOWN;
        for (int i = 1; i < tex->_numImages; ++i) {
            kaDxImage* other = kaDxImage::dynamicCast(images[i]);
            const D3DFORMAT format = other ? static_cast<D3DFORMAT>(other->getD3dFormat()) : D3DFMT_UNKNOWN;
            if (format != tex->_inputDxFormat) {
                kaReportError("d3dfmt (%u) of (%d)th image is not matching others", static_cast<unsigned int>(format),
                              i);
            }
        }
        if (!isDxtFormat(tex->_inputDxFormat)) {
            kaReportError("format (%u) is not a supported dds format", static_cast<unsigned int>(tex->_inputDxFormat));
        }
        if (!_dxDevice || !_dxDevice->checkD3dFormat(tex->_inputDxFormat)) return false;
    }
    // From this state, loadTexture creates the Direct3D texture and fills it.
    tex->_state = Texture::TEX_SOURCE_DEFINED;
    return true;
}

bool kaDxTextureHelper::loadTexture(int handle)
{
    Texture* tex = getTexture(handle);
    if (!tex) return false;
    // The states form a ladder. The two undefined states fail, a defined source is created and
    // filled, and a loaded or active texture succeeds without work.
    switch (tex->_state) {
    case Texture::TEX_NOT_DEFINED:
    case Texture::TEX_NOT_BOUND_TO_IMAGE:
        return false;
    case Texture::TEX_SOURCE_DEFINED:
        KA_CHECK((tex->_dxTexture == NULL && tex->_type == KA_GFX_TEXTURE_USAGE_DEFAULT) ||
                 (tex->_dxTexture == NULL && tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP));
        if (!createDXTexture(handle)) return false;
        if (!updateTextureImage(tex)) {
            // The texture that could not be filled goes again: a later load makes a new one.
            kaDxStatistics::add(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, -static_cast<long long>(tex->_videoMemorySize));
            // The amount createDXTexture added to the statistic has just been taken off. The
            // reference and recorded size are cleared here while the state stays
            // TEX_SOURCE_DEFINED.
            tex->_dxTexture->Release();
            tex->_dxTexture = nullptr;
            tex->_videoMemorySize = 0;
            return false;
        }
        KA_CHECK((tex->_dxTexture != NULL && tex->_type == KA_GFX_TEXTURE_USAGE_DEFAULT) ||
                 (tex->_dxTexture != NULL && tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP));
        tex->_state = Texture::TEX_LOADED;
        return true;
    case Texture::TEX_LOADED:
    case Texture::TEX_ACTIVE:
        return true;
    default:
        kaReportError("Invalid texture state.");
        return false;
    }
}

// Every setter is called with allowClosest true, so the nearest available format is accepted. In
// the RGBA case, index bits pass palettized true, which that setter reports as an error before it
// carries on.
bool kaDxTextureHelper::chooseTextureFormat(int handle)
{
    Texture* tex = getTexture(handle);
    if (!tex) return false;
    const TextureFormat& d = tex->_componentFormat;
    switch (kaDxFormatChoiceKind(tex->_pixelFormat, d)) {
    case KA_DX_FORMAT_CHOICE_BUMP_MAP:
        return setTextureComponentSizeBumpmap_Dx(handle, d.bitsRed, d.bitsGreen, d.bitsBlue, d.bitsAlpha, true);
    case KA_DX_FORMAT_CHOICE_COMPRESSED:
        return setTextureComponentSize_Dx(handle, tex->_inputDxFormat, true);
    case KA_DX_FORMAT_CHOICE_RGBA:
        return setTextureComponentSize(handle, d.bitsRed, d.bitsGreen, d.bitsBlue, d.bitsAlpha, d.bitsIndex > 0, true);
    case KA_DX_FORMAT_CHOICE_INDEXED:
        return setTextureComponentSizeIndexed_Dx(handle, d.bitsIndex, d.bitsAlpha, true);
    case KA_DX_FORMAT_CHOICE_DEPTH:
        return setTextureComponentSizeDepth_Dx(handle, d.bitsDepth, d.bitsStencil, true);
    case KA_DX_FORMAT_CHOICE_INTENSITY_ALPHA:
        break;
    }
    // When both counts are zero, the request is reported and still searched, using the
    // intensity-only list.
    if (d.bitsIntensity == 0 && d.bitsAlpha == 0) kaReportError("bitdepths of components doesnt match estimation");
    return setTextureComponentSize(handle, d.bitsIntensity, d.bitsAlpha, false, true);
}

bool kaDxTextureHelper::createDXTexture(int handle)
{
    Texture* tex = getTexture(handle);
    KA_CHECK(tex);
    if (!tex) return false;
    // A format already chosen through one of the setters is kept. Only an unknown format triggers
    // the choice.
    if (tex->_componentFormat._dxFormat == D3DFMT_UNKNOWN && !chooseTextureFormat(handle)) {
        kaReportNotice("Texture could not be created because a valid DirectX format could not be found.");
        return false;
    }
    KA_CHECK(tex->_componentFormat._dxFormat != D3DFMT_UNKNOWN);
    IDirect3DDevice9* device = getDevice();
    if (!device) return false;

    // The count covers level 0 plus the mip levels. With auto mipmaps and no explicit levels, 0
    // asks D3DX for a full chain, which is counted back after creation.
    UINT mipLevels = static_cast<UINT>(tex->_numMipMaps + 1);
    if (tex->_mode & KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS) {
        if (tex->_numMipMaps == 0) {
            mipLevels = 0;
        } else {
            kaReportNotice("Ignoring mode KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS since mipmaps were already "
                           "specified.");
        }
    }
    // A BUFFER source becomes a render target in the default pool. Every other source goes to the
    // managed pool.
    const bool target = tex->_source == KA_GFX_TEXTURE_SOURCE_BUFFER;
    const DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
    const D3DPOOL pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;

    UINT newWidth = static_cast<UINT>(tex->_width);
    UINT newHeight = static_cast<UINT>(tex->_height);
    D3DFORMAT newFormat = tex->_componentFormat._dxFormat;
    // The requirements check may change width, height and format. A changed size is adopted, but
    // the texture is created with the chosen format; newFormat serves only to judge the format
    // that was actually created.
    kaCheckDXCall(
        __FILE__, __LINE__,
        "D3DXCheckTextureRequirements( getDevice(this), &newWidth, &newHeight, NULL, usage, &newFormat, pool)",
        D3DXCheckTextureRequirements(device, &newWidth, &newHeight, nullptr, usage, &newFormat, pool));
    if (static_cast<int>(newWidth) != tex->_width || static_cast<int>(newHeight) != tex->_height) {
        // With forced square textures, the notice about unsupported dimensions is left out and
        // only the correction is reported.
        if (!_forceSquareTextures) {
            kaReportNotice("Textures with dimensions (%dx%d) are not supported by the current hardware.", tex->_width,
                           tex->_height);
        }
        kaReportNotice("Texture dimensions have been corrected to %dx%d.", static_cast<int>(newWidth),
                       static_cast<int>(newHeight));
        tex->_width = static_cast<int>(newWidth);
        tex->_height = static_cast<int>(newHeight);
    }
    KA_CHECK(tex->_width > 0);
    KA_CHECK(tex->_height > 0);

    HRESULT result = D3DERR_INVALIDCALL;
    // Each branch creates into a typed local and stores it only on success, so _dxTexture stays
    // null on failure. Any other usage keeps D3DERR_INVALIDCALL and fails.
    if (tex->_type == KA_GFX_TEXTURE_USAGE_DEFAULT) {
        IDirect3DTexture9* created = nullptr;
        result =
            kaCheckDXCall(__FILE__, __LINE__,
                          "D3DXCreateTexture(getDevice(this), tex->_width, tex->_height, mipLevels, usage, "
                          "tex->_componentFormat._dxFormat, pool, (IDirect3DTexture9**)&tex->_dxTexture)",
                          D3DXCreateTexture(device, static_cast<UINT>(tex->_width), static_cast<UINT>(tex->_height),
                                            mipLevels, usage, tex->_componentFormat._dxFormat, pool, &created));
        if (result == D3D_OK) tex->_dxTexture = created;
    } else if (tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP) {
        IDirect3DCubeTexture9* created = nullptr;
        result = kaCheckDXCall(__FILE__, __LINE__,
                               "D3DXCreateCubeTexture(getDevice(this), tex->_width, mipLevels, usage, "
                               "tex->_componentFormat._dxFormat, pool, (IDirect3DCubeTexture9**)&tex->_dxTexture)",
                               D3DXCreateCubeTexture(device, static_cast<UINT>(tex->_width), mipLevels, usage,
                                                     tex->_componentFormat._dxFormat, pool, &created));
        if (result == D3D_OK) tex->_dxTexture = created;
    }
    if (result != D3D_OK || !tex->_dxTexture) {
        // Running out of memory marks the context services as needing defragmentation. Creation is
        // not retried here.
        if (result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY) {
            if (kaDxContextServices* dx = kaDxContextServices::of(_context)) dx->setNeedDefragment(true);
        }
        return false;
    }

    // For a full chain, _numMipMaps becomes the level count minus one. For example, 256x256 gives
    // 9 levels and so 8 mip maps.
    if (mipLevels == 0) tex->_numMipMaps = static_cast<int>(tex->_dxTexture->GetLevelCount()) - 1;
    D3DSURFACE_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    const HRESULT described = tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP
        ? kaCheckDXCall(__FILE__, __LINE__, "tex->castCubeTexture9()->GetLevelDesc(0, &desc)",
                        tex->castCubeTexture9()->GetLevelDesc(0, &desc))
        : kaCheckDXCall(__FILE__, __LINE__, "tex->castTexture9()->GetLevelDesc(0, &desc)",
                        tex->castTexture9()->GetLevelDesc(0, &desc));
    if (described == D3D_OK) {
        KA_CHECK(tex->_width == (int)desc.Width);
        KA_CHECK(tex->_height == (int)desc.Height);
        tex->_width = static_cast<int>(desc.Width);
        tex->_height = static_cast<int>(desc.Height);
        // Only a format that differs from both the requested one and the checked one counts as a
        // change. In that case the description is recomputed from the created format.
        if (desc.Format != tex->_componentFormat._dxFormat && desc.Format != newFormat) {
            kaReportNotice("DX used a different format than requested.");
            tex->_componentFormat._dxFormat = desc.Format;
            computeTextureFormat(desc.Format, &tex->_componentFormat);
        }
        // The estimate is added only when the level description was read. loadTexture subtracts it
        // again if filling fails.
        tex->_videoMemorySize = estimateVideoMemory(tex->_width, tex->_height, tex->_componentFormat.bitsPerPixel,
                                                    tex->_numMipMaps, tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP);
        kaDxStatistics::add(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, tex->_videoMemorySize);
    }
    return true;
}

bool kaDxTextureHelper::updateTextureImage(Texture* tex)
{
    KA_CHECK(tex != NULL);
    if (!tex) return false;
    // Image i fills level 0 of face i. A plain texture has one image and so uses face 0. Without
    // an image array, null is passed as the image.
    for (int i = 0; i < tex->_numImages; ++i) {
        if (!updateTextureLevel(tex, 0, tex->_images ? tex->_images[i] : nullptr, static_cast<unsigned int>(i))) {
            kaReportError("Attempt to load image failed.\nThe most common cause of this is that the source image\nis "
                          "not in a compatible format.");
            return false;
        }
    }
    // After a successful upload, the discard setting drops the source references. Later updates
    // then see null images.
    if (_discardOriginalTextureImages && tex->_images) {
        for (int i = 0; i < tex->_numImages; ++i) kaSmartPointerAssign(tex->_images[i], static_cast<kaImage*>(nullptr));
    }
    // Explicit mip images fill levels 1 and up. Auto mode instead box-filters every lower level
    // from level 0 with D3DX.
    if (tex->_numMipMaps > 0) {
        if (!(tex->_mode & KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS)) {
            if (tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP) {
                // Lower levels of a cube map are never bound: they stay as created.
                kaReportWarning("Pre-generated mipmaps are currently not supported for cube map textures");
                return true;
            }
            for (int iLevel = 0; iLevel < tex->_numMipMaps; ++iLevel) {
                kaImage* image = tex->_mipmapInfo ? tex->_mipmapInfo[iLevel] : nullptr;
                KA_CHECK(tex->_mipmapInfo[iLevel]);
                // A level without its image is left as created.
                if (!image) continue;
                // Slot iLevel of _mipmapInfo holds the image for texture level iLevel+1.
                if (!updateTextureLevel(tex, static_cast<unsigned int>(iLevel + 1), image, 0)) {
                    kaReportError("Attempt to load mipmap image failed.\nThe most likely cause of this is that the "
                                  "source image \nis not in a compatible format.");
                    return false;
                }
                if (_discardOriginalTextureImages) {
                    kaSmartPointerAssign(tex->_mipmapInfo[iLevel], static_cast<kaImage*>(nullptr));
                }
            }
        } else {
            // Indexed images only draw a notice, and the filtering still runs.
            if (tex->_componentFormat.bitsIndex > 0) {
                kaReportNotice("KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS will not work correctly for indexed "
                               "(palletized) images.");
            }
            const HRESULT result = tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP
                ? kaCheckDXCall(__FILE__, __LINE__,
                                "D3DXFilterCubeTexture(tex->_dxTexture, NULL, D3DX_DEFAULT, D3DX_FILTER_BOX)",
                                D3DXFilterCubeTexture(tex->castCubeTexture9(), nullptr, D3DX_DEFAULT, D3DX_FILTER_BOX))
                : kaCheckDXCall(__FILE__, __LINE__,
                                "D3DXFilterTexture(tex->_dxTexture, NULL, D3DX_DEFAULT, D3DX_FILTER_BOX)",
                                D3DXFilterTexture(tex->_dxTexture, nullptr, D3DX_DEFAULT, D3DX_FILTER_BOX));
            if (result != D3D_OK) {
                kaReportNotice("Could not auto-generate mip-maps.");
                return false;
            }
        }
    }
    return true;
}

bool kaDxTextureHelper::updateTextureLevel(Texture* tex, unsigned int level, kaImage* image, unsigned int face)
{
    // Without a Direct3D texture there is no surface to write, so the upload fails.
    if (!tex || !tex->_dxTexture) return false;
    IDirect3DSurface9* surface = nullptr;
    HRESULT result;
    // A cube map selects the surface by face through cubeFace. A plain texture ignores face.
    if (tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP) {
        result = kaCheckDXCall(
            __FILE__, __LINE__, "tex->castCubeTexture9()->GetCubeMapSurface(face, level, &surface)",
            tex->castCubeTexture9()->GetCubeMapSurface(kaDxTextureUpload::cubeFace(face), level, &surface));
    } else {
        result = kaCheckDXCall(__FILE__, __LINE__, "tex->castTexture9()->GetSurfaceLevel(level, &surface)",
                               tex->castTexture9()->GetSurfaceLevel(level, &surface));
    }
    if (result != D3D_OK) {
        kaReportNotice("Could not get texture surface.");
        return false;
    }
    KA_CHECK(surface);
    if (!surface) return false;
    // The upload receives the texture's Direct3D format, the intensity-alpha flag, the helper's
    // pool and filter, and a callback. Any kaDxImage handed to the callback goes to
    // updateTexturePalette for this texture.
    return kaDxTextureUpload::uploadLevel(surface, image, tex->_componentFormat._dxFormat, tex->_intensityAlpha,
                                          getMemoryPool(), true, static_cast<DWORD>(_textureFilter),
                                          [this, tex](kaDxImage* converted) { updateTexturePalette(tex, converted); });
}

bool kaDxTextureHelper::updateTexturePalette(Texture* tex, kaDxImage* image)
{
    // An image without a palette, or a failed palette allocation, leaves the texture as it is and
    // still reports success.
    if (!tex || !kaDxTextureUpload::hasPalette(image)) return true;
    if (!tex->_palette) tex->_palette = kaDxTextureUpload::newPalette(getMemoryPool(), "kaDxTextureHelper palette");
    if (!tex->_palette) return true;
    int count = 0;
    // extractPalette takes the id by reference, together with the context services, which are null
    // when there is no context.
    tex->_paletteId = 0; // without a Direct3D context
    kaDxTextureUpload::extractPalette(image, tex->_palette, count, tex->_paletteId, kaDxContextServices::of(_context));
    // The entries are set on the device under that id when a device exists. The entry count is
    // stored either way.
    if (getDevice()) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->SetPaletteEntries((kaUnsignedInt)(tex->_paletteId), tex->_palette)",
                      getDevice()->SetPaletteEntries(static_cast<UINT>(tex->_paletteId), tex->_palette));
    }
    tex->_paletteSize = count;
    return true;
}

bool kaDxTextureHelper::copyImage_Dx(kaImage* sourceImage, int sourceX, int sourceY, int width, int height, int handle,
                                     int destX, int destY)
{
    KA_CHECK(sourceX >= 0);
    KA_CHECK(sourceY >= 0);
    KA_CHECK(width >= 0);
    KA_CHECK(height >= 0);
    KA_CHECK(sourceImage != NULL);
    if (!sourceImage) return false;
    KA_CHECK(sourceImage->getData() != NULL);
    KA_CHECK(destX >= 0);
    KA_CHECK(destY >= 0);
    if (!sourceImage->getData()) return false;

    IDirect3DSurface9* destSurface = getRenderDestinationSurface(_context, handle);
    if (!destSurface) {
        kaReportError("Invalid destination handle.");
        return false;
    }
    D3DSURFACE_DESC destDesc;
    std::memset(&destDesc, 0, sizeof(destDesc));
    kaCheckDXCall(__FILE__, __LINE__, "destSurface->GetDesc(&destDesc)", destSurface->GetDesc(&destDesc));

    const int imageWidth = sourceImage->getWidth();
    const int imageHeight = sourceImage->getHeight();
    // The source rectangle is clamped into the image. For example, a 100x50 image with sourceX 90
    // and width 30 gives x 90 and w 10.
    const int x = std::max(0, std::min(sourceX, imageWidth - 1));
    const int y = std::max(0, std::min(sourceY, imageHeight - 1));
    const int w = std::max(0, std::min(width, imageWidth - x));
    const int h = std::max(0, std::min(height, imageHeight - y));

    kaSmartPointer<kaImage> tempImageRef;
    D3DFORMAT srcDXFormat = D3DFMT_UNKNOWN;
    RECT srcRect;
    kaDxImage* dxImage = kaDxImage::dynamicCast(sourceImage);
    // A kaDxImage with a known format is uploaded straight from its own data using the clipped
    // rectangle. Any other image first has its region cut out (unless it is the whole image) and
    // converted toward the destination's format, and its rectangle then starts at 0,0.
    if (dxImage && dxImage->getDxFormat() != D3DFMT_UNKNOWN) {
        tempImageRef = sourceImage;
        srcDXFormat = dxImage->getDxFormat();
        srcRect = {x, y, x + w, y + h};
    } else {
        if (!kaIsReportSiteSilenced(&gSlowPathNotice)) {
            kaReportAtSite(&gSlowPathNotice, KA_REPORT_LEVEL_NOTICE,
                           "kaDxVisualContext::setTextureRegion() using slow-path (extra format conversions).");
        }
        kaSmartPointer<kaImage> region = sourceImage;
        if (x != 0 || y != 0 || w != imageWidth || h != imageHeight) {
            region.adopt(kaImage::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "kaDxTextureHelper region",
                                                             __FILE__, __LINE__, 0));
            if (region) region->copySubImage(sourceImage, x, y, w, h);
        }
        // If the region copy could not be allocated, nothing is converted, tempImageRef stays
        // empty and the upload is skipped.
        if (region) srcDXFormat = convertToDxCompatibleFormat(tempImageRef, destDesc.Format, region, false);
        if (!tempImageRef) kaReportError("invalid tempImageRef (%x) ", 0u);
        srcRect = {0, 0, w, h};
    }
    const int surfaceWidth = static_cast<int>(destDesc.Width);
    const int surfaceHeight = static_cast<int>(destDesc.Height);
    // The destination origin is clamped inside the surface and the extent is cut at its edge. For
    // example, a 64-wide surface with destX 60 and w 10 gives right 64, a width of 4.
    const int dx = std::max(0, std::min(destX, surfaceWidth - 1));
    const int dy = std::max(0, std::min(destY, surfaceHeight - 1));
    RECT destRect = {dx, dy, dx + std::min(w, surfaceWidth - dx), dy + std::min(h, surfaceHeight - dy)};
    // The source rectangle takes the size of the destination rectangle: no stretching.
    srcRect.right = srcRect.left + (destRect.right - destRect.left);
    srcRect.bottom = srcRect.top + (destRect.bottom - destRect.top);
    HRESULT result = E_FAIL;
    // The upload runs only with data, a known format and a non-empty region. Otherwise result
    // stays E_FAIL and false is returned.
    if (tempImageRef && tempImageRef->getData() && srcDXFormat != D3DFMT_UNKNOWN && w > 0 && h > 0) {
        result = kaCheckDXCall(__FILE__, __LINE__,
                               "D3DXLoadSurfaceFromMemory(destSurface, NULL, &destRect, tempImageRef->getData(), "
                               "srcDXFormat, tempImageRef->getBytesPerRow(), NULL, &srcRect, D3DX_FILTER_NONE, 0)",
                               D3DXLoadSurfaceFromMemory(destSurface, nullptr, &destRect, tempImageRef->getData(),
                                                         srcDXFormat, static_cast<UINT>(tempImageRef->getBytesPerRow()),
                                                         nullptr, &srcRect, D3DX_FILTER_NONE, 0));
    }
    // The surface is released whether or not the upload ran.
    destSurface->Release();
    return result == D3D_OK;
}

// --- Format choice ---

Texture* kaDxTextureHelper::componentSizeTarget(int handle)
{
    // This shared gate for the format setters returns null once the Direct3D texture exists,
    // because its format is fixed from then on. An unallocated slot within range is reported but
    // still returned.
    const int texHandle = handle;
    KA_CHECK(texHandle & HANDLE_TEXTURE);
    const int index = handle & HANDLE_MASK;
    if (_texList && index < _texList->getCapacity() && !_texList->isIndexAllocated(index)) {
        kaReportError("Invalid handle: 0x%08x", handle);
    }
    Texture* tex = (_texList && index < _texList->getCapacity()) ? _texList->getElement(index) : nullptr;
    KA_CHECK(tex);
    if (!tex) return nullptr;
    if (tex->_dxTexture && (tex->_type == KA_GFX_TEXTURE_USAGE_DEFAULT || tex->_type == KA_GFX_TEXTURE_USAGE_CUBEMAP)) {
        kaReportError("setTextureComponentSize() can not be called on a texture that has already been loaded.");
        return nullptr;
    }
    return tex;
}

bool kaDxTextureHelper::setTextureComponentSize(int handle, unsigned int red, unsigned int green, unsigned int blue,
                                                unsigned int alpha, bool palettized, bool allowClosest)
{
    if (palettized) kaReportError("Palletized textures not implemented");
    Texture* tex = componentSizeTarget(handle);
    if (!tex) return false;
    // Each component is clamped to 32 bits before any comparison. The request then holds only
    // these four counts and their sum.
    red = std::min(red, 32u);
    green = std::min(green, 32u);
    blue = std::min(blue, 32u);
    alpha = std::min(alpha, 32u);
    DXTextureFormat request;
    std::memset(&request, 0, sizeof(request));
    request.bitsRed = static_cast<unsigned char>(red);
    request.bitsGreen = static_cast<unsigned char>(green);
    request.bitsBlue = static_cast<unsigned char>(blue);
    request.bitsAlpha = static_cast<unsigned char>(alpha);
    request.bitsPerPixel = request.getColorBits();
    const kaDXTextureFormatList* list = _dxDevice ? _dxDevice->getTextureFormats() : nullptr;
    // Without allowClosest, only the first device format matching all four counts exactly is
    // accepted.
    if (!allowClosest) {
        for (int i = 0; list && i < list->getCount(); ++i) {
            const DXTextureFormat& entry = list->get(i);
            if (entry.bitsRed == red && entry.bitsGreen == green && entry.bitsBlue == blue &&
                entry.bitsAlpha == alpha) {
                static_cast<TextureFormat&>(tex->_componentFormat) = request;
                tex->_componentFormat._dxFormat = entry._dxFormat;
                return true;
            }
        }
        kaReportNotice("Unable to find a texture format as requested");
        return false;
    }
    DXTextureFormat best;
    // The closest search skips formats with low alpha bits. An exact match keeps the request's
    // description. Otherwise the found entry's whole description is stored, and false comes only
    // when nothing qualified, which leaves a zeroed description with an unknown format.
    findClosestRgbaFormat(_dxDevice, red, green, blue, alpha, true, &best);
    if (best._dxFormat != D3DFMT_UNKNOWN && best.bitsRed == red && best.bitsGreen == green && best.bitsBlue == blue &&
        best.bitsAlpha == alpha) {
        // An exact match keeps the requested description.
        static_cast<TextureFormat&>(tex->_componentFormat) = request;
        tex->_componentFormat._dxFormat = best._dxFormat;
        return true;
    }
    tex->_componentFormat = best;
    return best._dxFormat != D3DFMT_UNKNOWN;
}

bool kaDxTextureHelper::setTextureComponentSize(int handle, unsigned int intensity, unsigned int alpha, bool palettized,
                                                bool allowClosest)
{
    if (palettized) {
        kaReportError("Palletized textures are not supported in setTextureComponentSize.");
        return false;
    }
    Texture* tex = componentSizeTarget(handle);
    if (!tex || !_dxDevice) return false;
    TextureFormat request;
    // request holds the description as findIntensityAlphaFormat left it, with counts clamped to 8.
    // So without allowClosest, a request of more than 8 bits fails; for example, intensity 16
    // becomes 8, which is not 16.
    const D3DFORMAT format = findIntensityAlphaFormat(_dxDevice, intensity, alpha, &request);
    if (format == D3DFMT_UNKNOWN) return false;
    if (!allowClosest && (request.bitsIntensity != intensity || request.bitsAlpha != alpha)) {
        kaReportInfo("There is no exact match for the requested texture format.");
        kaReportInfo("The closest matching format has the following characteristics:");
        kaReportInfo("%d bitsRed, %d bitsGreen, %d bitsBlue, %d bitsAlpha, %d bitsIntensity", request.bitsRed,
                     request.bitsGreen, request.bitsBlue, request.bitsAlpha, request.bitsIntensity);
        return false;
    }
    static_cast<TextureFormat&>(tex->_componentFormat) = request;
    tex->_componentFormat._dxFormat = format;
    // _intensityAlpha makes later uploads treat the data as intensity-alpha.
    tex->_intensityAlpha = true;
    return true;
}

bool kaDxTextureHelper::setTextureComponentSizeIndexed_Dx(int handle, unsigned int index, unsigned int alpha,
                                                          bool allowClosest)
{
    Texture* tex = componentSizeTarget(handle);
    if (!tex || !_dxDevice) return false;
    TextureFormat request;
    // The helper's 16-bit preference picks the candidate lists that stay at 16 bits.
    const D3DFORMAT format = findIndexedFormat(_dxDevice, index, alpha, _prefer16BitTextures, &request);
    if (format == D3DFMT_UNKNOWN) return false;
    if (!allowClosest && (request.bitsIndex != index || request.bitsAlpha != alpha)) {
        kaReportInfo("There is no exact match for the requested texture format.");
        kaReportInfo("The closest matching format has the following characteristics:");
        kaReportInfo("%d bitsRed, %d bitsGreen, %d bitsBlue, %d bitsAlpha, %d bitsIntensity, %d bitsIndex",
                     request.bitsRed, request.bitsGreen, request.bitsBlue, request.bitsAlpha, request.bitsIntensity,
                     request.bitsIndex);
        return false;
    }
    static_cast<TextureFormat&>(tex->_componentFormat) = request;
    tex->_componentFormat._dxFormat = format;
    tex->_intensityAlpha = false;
    return true;
}

bool kaDxTextureHelper::setTextureComponentSize_Dx(int handle, D3DFORMAT format, bool)
{
    Texture* tex = componentSizeTarget(handle);
    if (!tex || !_dxDevice) return false;
    if (!isDxtFormat(format)) {
        kaReportError("format (%u) is not a supported dds format", static_cast<unsigned int>(format));
        return false;
    }
    // The single-entry list accepts the exact DXT format or nothing.
    const D3DFORMAT candidates[] = {format, D3DFMT_UNKNOWN};
    TextureFormat found;
    std::memset(&found, 0, sizeof(found));
    const D3DFORMAT chosen = _dxDevice->findTextureFormat(&found, candidates);
    if (chosen == D3DFMT_UNKNOWN) return false;
    static_cast<TextureFormat&>(tex->_componentFormat) = found;
    tex->_componentFormat._dxFormat = chosen;
    tex->_intensityAlpha = false;
    return true;
}

bool kaDxTextureHelper::setTextureComponentSizeDepth_Dx(int handle, unsigned int depth, unsigned int stencil, bool)
{
    Texture* tex = componentSizeTarget(handle);
    if (!tex || !_dxDevice) return false;
    // The device makes its own depth-stencil choice, and the description is then derived from that
    // format.
    const D3DFORMAT format = _dxDevice->getDepthStencilFormat(static_cast<int>(depth), static_cast<int>(stencil), 1);
    if (format == D3DFMT_UNKNOWN) return false;
    computeTextureFormat(format, &tex->_componentFormat);
    tex->_componentFormat._dxFormat = format;
    tex->_intensityAlpha = false;
    return true;
}

bool kaDxTextureHelper::setTextureComponentSizeBumpmap_Dx(int handle, unsigned int u, unsigned int v, unsigned int wOrL,
                                                          unsigned int qOrX, bool)
{
    Texture* tex = componentSizeTarget(handle);
    if (!tex || !_dxDevice) return false;
    const kaDxBumpMapFormat* row = findBumpMapFormat(tex->_pixelFormat);
    if (!row) {
        kaMetaEnum* names = getKA_GFX_TEXTURE_FORMATMetaEnum();
        const char* name = names ? names->getEnumName(tex->_pixelFormat) : nullptr;
        kaReportInternal("Unrecognized DX Bumpmap format requested (%s).", name ? name : "?");
        return false;
    }
    // A bit mismatch is only reported, and the row's format is still used.
    if (u != row->u || v != row->v || wOrL != row->w || qOrX != row->q) {
        if (row->format == D3DFMT_L6V5U5) {
            kaReportError("Asked for KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, but bits don't match (U=%d, V=%d, L=%d, X=%d", u,
                          v, wOrL, qOrX);
        } else {
            kaReportError("Asked for KA_GFX_TEXTURE_FORMAT_%s_DX, but bits don't match (U=%d, V=%d, WorL=%d, QorX=%d",
                          row->name, u, v, wOrL, qOrX);
        }
    }
    const D3DFORMAT candidates[] = {row->format, D3DFMT_UNKNOWN};
    TextureFormat found;
    std::memset(&found, 0, sizeof(found));
    // When the device supports the row's format, the description comes from findTextureFormat,
    // whose return value is not used, and the row's format is set in any case.
    if (_dxDevice->checkD3dFormat(row->format)) {
        _dxDevice->findTextureFormat(&found, candidates);
        static_cast<TextureFormat&>(tex->_componentFormat) = found;
        tex->_componentFormat._dxFormat = row->format;
        tex->_intensityAlpha = false;
        return true;
    }
    // An unsupported format gives a report suited to the row and always returns false.
    if (row->format == D3DFMT_V16U16 && _dxDevice->checkD3dFormat(D3DFMT_V8U8)) {
        kaReportError("KA_GFX_TEXTURE_FORMAT_V16U16_DX format requested, mapping directly to D3DFMT_V16U16, but "
                      "D3DFMT_V16U16 is not supported by hardware. D3DFMT_V8U8 is supported, but there is no kaImage "
                      "conversion function for this. Prepare data in V8U8 format to work around this and by all "
                      "means notify the Velmora team that auto-conversion is required for this case.");
    } else if (row->format == D3DFMT_L6V5U5) {
        kaReportError("KA_GFX_TEXTURE_FORMAT_L6V5U5_DX format requested, but D3DFMT_L6V5U5 is not supported by "
                      "hardware.");
    } else {
        kaReportError("KA_GFX_TEXTURE_FORMAT_%s_DX format requested, mapping directly to D3DFMT_%s, but D3DFMT_%s is "
                      "not supported by hardware. Is there another format this should map to? Please let the "
                      "Velmora team know.",
                      row->name, row->name, row->name);
    }
    return false;
}

void kaDxTextureHelper::getTextureComponentSize(int handle, unsigned int& red, unsigned int& green, unsigned int& blue,
                                                unsigned int& alpha, bool& palettized) const
{
    const Texture* tex = getTexture(handle);
    // An unknown handle leaves every output as the caller passed it.
    if (!tex) return;
    red = tex->_componentFormat.bitsRed;
    green = tex->_componentFormat.bitsGreen;
    blue = tex->_componentFormat.bitsBlue;
    alpha = tex->_componentFormat.bitsAlpha;
    palettized = tex->_componentFormat.bitsIndex > 0;
}

void kaDxTextureHelper::getTextureComponentSize(int handle, unsigned int& intensity, unsigned int& alpha,
                                                bool& palettized) const
{
    const Texture* tex = getTexture(handle);
    if (!tex) return;
    intensity = tex->_componentFormat.bitsIntensity;
    alpha = tex->_componentFormat.bitsAlpha;
    palettized = tex->_componentFormat.bitsIndex > 0;
}

D3DFORMAT kaDxTextureHelper::convertToDxCompatibleFormat(kaSmartPointer<kaImage>& outImage, D3DFORMAT textureFormat,
                                                         kaImage* source, bool dstIsIntensityAlpha)
{
    // Forwards to the shared upload conversion with the helper's pool. The converted image goes
    // into outImage, and the returned format is the one the data was converted to.
    return kaDxTextureUpload::convertForDevice(outImage, textureFormat, source, dstIsIntensityAlpha, getMemoryPool(),
                                               true);
}

} // namespace Gfx
} // namespace Vesk
