// kaDxTextureHelper: the texture records of a Direct3D visual context (see kaDxTextureHelper.h).
#include "dxCommon/kaDxTextureHelper.h"

#include "dxCommon/kaDxDevice.h"

#include <kaGfx/kaVisualContext.h>

#include <basken/kaArkCore.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Direct3D formats that hold an engine format without conversion, best first.
const D3DFORMAT* candidatesFor(KA_GFX_TEXTURE_FORMAT format)
{
    static const D3DFORMAT rgba8888[] = {D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
    static const D3DFORMAT rgb888[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
    static const D3DFORMAT rgb565[] = {D3DFMT_R5G6B5, D3DFMT_UNKNOWN};
    static const D3DFORMAT rgba5551[] = {D3DFMT_A1R5G5B5, D3DFMT_UNKNOWN};
    static const D3DFORMAT rgba4444[] = {D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN};
    static const D3DFORMAT l8[] = {D3DFMT_L8, D3DFMT_UNKNOWN};
    static const D3DFORMAT a8[] = {D3DFMT_A8, D3DFMT_UNKNOWN};
    static const D3DFORMAT la88[] = {D3DFMT_A8L8, D3DFMT_UNKNOWN};
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        return rgba8888;
    case KA_GFX_TEXTURE_FORMAT_RGB_888_24:
        return rgb888;
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return rgb565;
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return rgba5551;
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return rgba4444;
    case KA_GFX_TEXTURE_FORMAT_L_8:
        return l8;
    case KA_GFX_TEXTURE_FORMAT_A_8:
        return a8;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
        return la88;
    default:
        return nullptr;
    }
}

} // namespace

void Texture::reset()
{
    std::memset(this, 0, sizeof(Texture));
    _format = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    // NEAREST, NEAREST, REPEAT, REPEAT
    _packedParams = (KA_GFX_TEXTURE_FILTER_NEAREST) | (KA_GFX_TEXTURE_FILTER_NEAREST << 8) |
        (KA_GFX_TEXTURE_WRAP_REPEAT << 16) | (KA_GFX_TEXTURE_WRAP_REPEAT << 24);
    _type = KA_GFX_TEXTURE_USAGE_INVALID;
    _paletteId = -1;
}

void Texture::release()
{
    if (_dxTexture) _dxTexture->Release();
    _dxTexture = nullptr;
    reset();
}

IDirect3DTexture9* Texture::getDxTexture() const
{
    KA_CHECK(_type == KA_GFX_TEXTURE_USAGE_DEFAULT);
    return castTexture9();
}

int Texture::getLevelCount() const
{
    return _dxTexture ? static_cast<int>(_dxTexture->GetLevelCount()) : 0;
}

KA_GFX_REFLECT_CLASS(kaDxTextureHelper, KA_CONCRETE)
{
    KA_FIELD(dxDevice)->setPersistent(false);
    KA_FIELD(context)->setPersistent(false);
    KA_FIELD(texList)->setConstruct(true);
    KA_DEPENDS_ON(kaDxDevice);
    KA_DEPENDS_ON(kaVisualContext);
    KA_DEPENDS_ON(kaTextureHandlePool);
}

kaDxTextureHelper::kaDxTextureHelper() : _context(nullptr) {}

void kaDxTextureHelper::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    int capacity = kaVisualContext::KA_GFX_VC_TEXTURE_ARRAY_DEFAULT_SIZE;
    if (kaRegistry* registry = ArkCore_function()->getRegistry()) {
        registry->getValue(KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_TEXTURE_ARRAY_SIZE", capacity, capacity, false);
    }
    if (_texList) _texList->setCapacity(capacity);
}

void kaDxTextureHelper::userRelease()
{
    if (_texList) {
        for (int i = 0; i < _texList->getCapacity(); ++i) {
            if (_texList->isIndexAllocated(i)) _texList->getElement(i)->release();
        }
    }
    kaObject::userRelease();
}

void kaDxTextureHelper::setDxDevice(kaDxDevice* device)
{
    _dxDevice = device;
}

int kaDxTextureHelper::createTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format, KA_GFX_TEXTURE_SOURCE source,
                                     unsigned int mode, int levels, kaMemoryPool* pool)
{
    return internalCreateTexture(width, height, format, source, mode, levels, 1, KA_GFX_TEXTURE_USAGE_DEFAULT, pool);
}

int kaDxTextureHelper::internalCreateTexture(int width, int height, KA_GFX_TEXTURE_FORMAT format,
                                             KA_GFX_TEXTURE_SOURCE source, unsigned int mode, int levels, int images,
                                             KA_GFX_TEXTURE_USAGE usage, kaMemoryPool*)
{
    if (!_texList) return -1;
    const int index = _texList->getFreeElement();
    if (index < 0) return -1;
    Texture* texture = _texList->getElement(index);
    texture->reset();
    texture->_width = width;
    texture->_height = height;
    texture->_format = format;
    texture->_source = source;
    texture->_mode = mode;
    texture->_numMipMaps = levels > 1 ? levels - 1 : 0;
    texture->_numImages = images;
    texture->_type = usage;
    texture->_state = 1;
    return index | HANDLE_TEXTURE;
}

Texture* kaDxTextureHelper::getTexture(int handle) const
{
    KA_CHECK(handle & HANDLE_TEXTURE);
    const int index = handle & HANDLE_MASK;
    if (!_texList || index >= _texList->getCapacity()) return nullptr;
    if (!_texList->isIndexAllocated(index)) kaReportError("Invalid handle: 0x%08x", handle);
    return _texList->getElement(index);
}

void kaDxTextureHelper::freeTexture(int handle)
{
    if (_texList) _texList->freeElement(handle & HANDLE_MASK);
}

bool kaDxTextureHelper::createDXTexture(int handle)
{
    Texture* texture = getTexture(handle);
    if (!texture || !_dxDevice || !_dxDevice->getDevice()) return false;
    if (texture->_dxTexture) return true;
    D3DFORMAT format = texture->_componentFormat._dxFormat;
    if (format == D3DFMT_UNKNOWN) {
        const D3DFORMAT* candidates = candidatesFor(texture->_format);
        TextureFormat description;
        std::memset(&description, 0, sizeof(description));
        if (candidates) format = _dxDevice->findTextureFormat(&description, candidates);
        if (format == D3DFMT_UNKNOWN) {
            kaReportError("Texture could not be created because a valid DirectX format could not be found.");
            return false;
        }
        static_cast<TextureFormat&>(texture->_componentFormat) = description;
        texture->_componentFormat._dxFormat = format;
    }
    const bool target = texture->_source == KA_GFX_TEXTURE_SOURCE_BUFFER;
    IDirect3DTexture9* created = nullptr;
    const HRESULT result = kaCheckDXCall(
        __FILE__, __LINE__,
        "getDevice()->CreateTexture(tex->_width, tex->_height, levels, usage, format, pool, &texture, NULL)",
        _dxDevice->getDevice()->CreateTexture(static_cast<UINT>(texture->_width), static_cast<UINT>(texture->_height),
                                              static_cast<UINT>(texture->_numMipMaps + 1),
                                              target ? D3DUSAGE_RENDERTARGET : 0, format,
                                              target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &created, nullptr));
    if (result != D3D_OK || !created) return false;
    texture->_dxTexture = created;
    return true;
}

} // namespace Gfx
} // namespace Vesk
