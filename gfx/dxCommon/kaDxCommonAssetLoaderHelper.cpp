/*
 * Turns decoded images into DirectX 9 textures for asset textures. createNativeTextureFromImage
 * sets the layout, size and pixel format on the asset and marks it NOT_BOUND. setTextureSource
 * then moves it to RELEASED, and loadTexture creates the device texture through createDxTexture
 * and fills it through updateTextureImage and updateTextureLevel, moving it to LOADED. The device
 * format is picked by the findCompatibleFormat family, which branches by format kind into device
 * queries. The device and the texture-helper settings come from the static context through
 * kaDxContextServices. Without them, format queries give D3DFMT_UNKNOWN and the settings fall back
 * to defaults.
 */
#include "dxCommon/kaDxCommonAssetLoaderHelper.h"

#include "common/kaNestedMetaEnum.h"

#include "dxCommon/kaDxCommonAssetTexture.h"
#include "dxCommon/kaDxCommonTextureLoaderImage.h"
#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxDevice.h"
#include "dxCommon/kaDxImage.h"
#include "dxCommon/kaDxStatistics.h"
#include "dxCommon/kaDxTextureFormatChoice.h"
#include "dxCommon/kaDxTextureHelper.h"
#include "dxCommon/kaDxTextureUpload.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <d3dx9tex.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxCommonAssetLoaderHelper, KA_CONCRETE) {}

KA_GFX_DEFINE_NESTED_META_ENUM(kaDxCommonAssetLoaderHelper, ReturnValue, KA_DX_ASSET_LOADER_RETURN_VALUES)

kaVisualContext* kaDxCommonAssetLoaderHelper::_visualContext = nullptr;

namespace {

// Every helper below reaches the device and settings through this, so all of them follow whatever
// context getContext returns at call time.
kaDxContextServices* services()
{
    return kaDxContextServices::of(kaDxCommonAssetLoaderHelper::getContext());
}

kaDxDevice* dxDevice()
{
    kaDxContextServices* context = services();
    return context ? context->getDxDevice() : nullptr;
}

kaDxTextureHelper* store()
{
    kaDxContextServices* context = services();
    return context ? context->getTextureHelper() : nullptr;
}

// Without a device, every candidate search ends in D3DFMT_UNKNOWN, which createDxTexture reports
// as kInvalidFormat.
D3DFORMAT findIn(const D3DFORMAT* candidates, TextureFormat* description)
{
    kaDxDevice* device = dxDevice();
    return device ? device->findTextureFormat(description, candidates) : D3DFMT_UNKNOWN;
}

// Narrows a size to 16 bits, reporting one that does not fit.
unsigned short narrow(unsigned int value, const char* condition)
{
    // An oversized value is still cast and keeps only its low 16 bits. For example, 70000 becomes
    // 4464 after the report.
    if (value > 0xFFFF) kaReportInternalError(__FILE__, __LINE__, condition);
    return static_cast<unsigned short>(value);
}

} // namespace

kaDxVisualContext* kaDxCommonAssetLoaderHelper::getVisualContext()
{
    kaDxContextServices* context = services();
    return context ? context->getDxVisualContext() : nullptr;
}

IDirect3DDevice9* kaDxCommonAssetLoaderHelper::getDxDevice()
{
    kaDxDevice* device = dxDevice();
    return device ? device->getDevice() : nullptr;
}

kaDxCommonAssetLoaderHelper::ReturnValue kaDxCommonAssetLoaderHelper::createNativeTextureFromImage(kaAsset* asset,
                                                                                                   kaImageList* images)
{
    // Only the first image decides the size and pixel format; the whole list is passed on for
    // layout and upload.
    kaImage* image = images && images->getCount() > 0 ? images->get(0) : nullptr;
    if (!asset) kaReportError("Parameter asset cannot be NULL.");
    if (!image) kaReportError("Parameter pImage cannot be NULL.");
    kaDxCommonAssetTexture* texture = asset ? kaDxCommonAssetTexture::dynamicCast(asset) : nullptr;
    if (!texture || !image) return kFail;
    // The layout is set first because the upload loop reads the image and mip-map counts chosen
    // here.
    determineTextureLayout(asset, texture->getType(), static_cast<unsigned int>(images->getCount()));
    KA_CHECK(image->getWidth() > 0);
    KA_CHECK(image->getHeight() > 0);
    unsigned short width = narrow(static_cast<unsigned int>(image->getWidth()), "width fits in 16 bits");
    unsigned short height = narrow(static_cast<unsigned int>(image->getHeight()), "height fits in 16 bits");
    adjustTextureDimensions(width, height);
    texture->setWidth(width);
    texture->setHeight(height);
    texture->setFormat(image->getPixelFormat());
    texture->setSource(KA_GFX_TEXTURE_SOURCE_IMAGE);
    // NOT_BOUND passes the state check in setTextureSource. If setTextureSource succeeds it moves
    // the texture to RELEASED, the only state in which loadTexture creates a device texture.
    texture->setState(KA_GFX_TEXTURE_STATE_NOT_BOUND);
    TextureFormat description;
    computeTextureFormatFromPixelFormat(image->getPixelFormat(), &description);
    ReturnValue result = setTextureSource(texture, images, 0, description);
    // When setTextureSource succeeds, the asset size is recorded even if loadTexture then fails.
    if (result == kSuccess) {
        result = loadTexture(texture, images, description);
        if (result != kSuccess) {
            kaReportWarning("kaDxCommonAssetLoaderHelper::loadTexture failed to load texture \"%s\".",
                            asset->getFileName().getText());
        }
        asset->setAssetSize(estimateImageNativeDataSize(image));
    } else {
        kaReportError("kaDxCommonAssetLoaderHelper::setTextureSource failed to update the image \"%s\".",
                      image->getNameRef().getText());
    }
    return result;
}

// Takes the mip-map count from the number of list entries. For example, a default texture with 4
// entries gets 1 image and 3 mip-maps. A cube map with 18 entries gets 6 images and (18 - 6) / 6 =
// 2 mip-maps. Array, volume and unknown usages keep 1 image and no mip-maps.
void kaDxCommonAssetLoaderHelper::determineTextureLayout(kaAsset* asset, KA_GFX_TEXTURE_USAGE usage, unsigned int count)
{
    kaDxCommonAssetTexture* texture = asset ? kaDxCommonAssetTexture::dynamicCast(asset) : nullptr;
    if (!texture) return;
    unsigned int images = 1;
    unsigned int mipMaps = 0;
    switch (usage) {
    case KA_GFX_TEXTURE_USAGE_DEFAULT:
        mipMaps = count > 0 ? count - 1 : 0;
        break;
    case KA_GFX_TEXTURE_USAGE_CUBEMAP:
        images = 6;
        mipMaps = (count - 6) / 6;
        break;
    case KA_GFX_TEXTURE_USAGE_ARRAY:
    case KA_GFX_TEXTURE_USAGE_VOLUME:
        break;
    default:
        kaReportNotice("Unsupported Txb usage (%d) found. Assuming 1 image with no mipmaps.", static_cast<int>(usage));
        break;
    }
    texture->setNumImages(images);
    texture->setNumMipMaps(mipMaps);
}

// Without a texture helper the size is left as given. For example, 512x256 forced square becomes
// 512x512, and a reduction factor of 1 with a minimum of 64 then gives 256x256. With a factor of
// 4, 512 >> 4 = 32 is raised to the minimum of 64. Squaring happens before the reduction.
void kaDxCommonAssetLoaderHelper::adjustTextureDimensions(unsigned short& width, unsigned short& height)
{
    KA_CHECK(width > 0);
    KA_CHECK(height > 0);
    kaDxTextureHelper* helper = store();
    if (!helper) return;
    if (helper->getForceSquareTextures()) {
        const unsigned short side = std::max(width, height);
        if (side != width || side != height) {
            kaReportNotice("Forcing texture with dimensions %dx%d to be square.\n", width, height);
        }
        width = height = side;
    }
    const int factor = helper->getTextureReductionFactor();
    if (factor > 0) {
        const int minimum = helper->getMinTextureDimension();
        int w = width >> factor;
        int h = height >> factor;
        if (w <= minimum) w = minimum;
        if (h <= minimum) h = minimum;
        width = static_cast<unsigned short>(w);
        height = static_cast<unsigned short>(h);
    }
}

kaDxCommonAssetLoaderHelper::ReturnValue kaDxCommonAssetLoaderHelper::setTextureSource(kaDxCommonAssetTexture* texture,
                                                                                       kaImageList* images,
                                                                                       unsigned int,
                                                                                       const TextureFormat& description)
{
    KA_CHECK(texture);
    KA_CHECK(dxDevice());
    KA_CHECK(images);
    if (!texture || !images || images->getCount() == 0) return kFail;
    KA_CHECK(texture->getState() != KA_GFX_TEXTURE_STATE_NOT_DEFINED);
    KA_CHECK(texture->getSource() == KA_GFX_TEXTURE_SOURCE_IMAGE);
    // A texture that already has a device texture is re-uploaded in place and keeps its state.
    if (texture->getDxTexture() || texture->getDxCubeTexture()) {
        return updateTextureImage(texture, images, description.isIntensityAlpha());
    }
    // Compressed input must be a DXT format the device accepts. For a single image, that format is
    // read from the image; otherwise the format stored on the texture is used.
    if (description.group == TEXTURE_FORMAT_GROUP_COMPRESSED) {
        if (texture->getNumImages() == 1) {
            kaDxImage* first = kaDxImage::dynamicCast(images->get(0));
            texture->setD3dFormatOfInputIfKnown(first ? static_cast<D3DFORMAT>(first->getD3dFormat()) : D3DFMT_UNKNOWN);
        }
        const D3DFORMAT input = texture->getD3dFormatOfInputIfKnown();
        if (!isDxtFormat(input))
            kaReportError("format (%u) is not a supported dds format", static_cast<unsigned int>(input));
        if (!dxDevice() || !dxDevice()->checkD3dFormat(input)) return kFail;
    }
    texture->setState(KA_GFX_TEXTURE_STATE_RELEASED);
    return kSuccess;
}

// Loading proceeds by state. NOT_DEFINED and NOT_BOUND fail because setTextureSource has not run.
// RELEASED creates and fills the texture, reaching LOADED only if the upload succeeds. LOADED and
// ACTIVE need no work.
kaDxCommonAssetLoaderHelper::ReturnValue kaDxCommonAssetLoaderHelper::loadTexture(kaDxCommonAssetTexture* texture,
                                                                                  kaImageList* images,
                                                                                  const TextureFormat& description)
{
    if (!texture) return kFail;
    switch (texture->getState()) {
    case KA_GFX_TEXTURE_STATE_NOT_DEFINED:
    case KA_GFX_TEXTURE_STATE_NOT_BOUND:
        return kFail;
    case KA_GFX_TEXTURE_STATE_RELEASED: {
        KA_CHECK(!texture->dxTextureIsValid());
        kaImage* first = images && images->getCount() > 0 ? images->get(0) : nullptr;
        if (!first) return kFail;
        const ReturnValue created = createDxTexture(texture, first->getPixelFormat());
        if (created != kSuccess) return created;
        const ReturnValue uploaded = updateTextureImage(texture, images, description.isIntensityAlpha());
        if (uploaded == kSuccess) texture->setState(KA_GFX_TEXTURE_STATE_LOADED);
        return uploaded;
    }
    case KA_GFX_TEXTURE_STATE_LOADED:
    case KA_GFX_TEXTURE_STATE_ACTIVE:
        return kSuccess;
    default:
        kaReportError("Invalid texture state.");
        return kFail;
    }
}

// The device format is chosen only while it is still unknown, so a recreated texture keeps its
// earlier choice. A cube map asks for 0 levels, which makes D3DX build the full chain; its mip-map
// count is read back after creation. A texture whose source is a buffer becomes a render target in
// the default pool; any other texture goes in the managed pool.
kaDxCommonAssetLoaderHelper::ReturnValue kaDxCommonAssetLoaderHelper::createDxTexture(kaDxCommonAssetTexture* texture,
                                                                                      KA_GFX_TEXTURE_FORMAT format)
{
    KA_CHECK(texture);
    if (!texture) return kFail;
    if (texture->getDxFormat() == D3DFMT_UNKNOWN) {
        if (texture->dxTextureIsValid()) {
            kaReportError("The specified texture is already created and cannot be re-created.");
        }
        texture->setDxFormat(findCompatibleFormat(format, texture->getD3dFormatOfInputIfKnown()));
        if (texture->getDxFormat() == D3DFMT_UNKNOWN) {
            kaReportNotice("Texture could not be created because a valid DirectX format could not be found.");
            return kInvalidFormat;
        }
    }
    const bool cube = texture->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP;
    if (cube) texture->setNumMipMaps(0);
    const UINT levels = cube ? 0 : texture->getNumMipMaps() + 1;
    const bool buffer = texture->getSource() == KA_GFX_TEXTURE_SOURCE_BUFFER;
    const DWORD usage = buffer ? D3DUSAGE_RENDERTARGET : 0;
    const D3DPOOL pool = buffer ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    IDirect3DDevice9* device = getDxDevice();
    if (!device) {
        kaReportError("DX device cannot be NULL. Make sure that the device has been initialized correctly.");
        return kFail;
    }
    UINT width = texture->getWidth();
    UINT height = texture->getHeight();
    D3DFORMAT checkedFormat = texture->getDxFormat();
    // D3DX may change the width, height and format to ones the hardware supports. The texture
    // takes the new size. checkedFormat is kept only to tell later whether a format change was
    // already expected.
    kaCheckDXCall(__FILE__, __LINE__,
                  "D3DXCheckTextureRequirements( getDxDevice(), &newWidth, &newHeight, NULL, usage, &newFormat, pool)",
                  D3DXCheckTextureRequirements(device, &width, &height, nullptr, usage, &checkedFormat, pool));
    if (width != texture->getWidth() || height != texture->getHeight()) {
        if (!(store() && store()->getForceSquareTextures())) {
            kaReportNotice("Textures with dimensions (%hdx%hd) are not supported by the current hardware.\n",
                           static_cast<short>(texture->getWidth()), static_cast<short>(texture->getHeight()));
        }
        kaReportNotice("Texture dimensions have been corrected to %hdx%hd.\n", static_cast<short>(width),
                       static_cast<short>(height));
        texture->setWidth(narrow(width, "newWidth fits in 16 bits"));
        texture->setHeight(narrow(height, "newHeight fits in 16 bits"));
    }
    HRESULT result;
    // Only default and cube textures are created; array and volume usages return kFail here.
    if (texture->getType() == KA_GFX_TEXTURE_USAGE_DEFAULT) {
        IDirect3DTexture9* created = nullptr;
        result = kaCheckDXCall(__FILE__, __LINE__,
                               "D3DXCreateTexture(getDxDevice(), texture->getWidth(), texture->getHeight(), mipLevels, "
                               "usage, texture->getDxFormat(), pool, &texture)",
                               D3DXCreateTexture(device, texture->getWidth(), texture->getHeight(), levels, usage,
                                                 texture->getDxFormat(), pool, &created));
        if (SUCCEEDED(result)) texture->setDxTexture(created);
    } else if (cube) {
        IDirect3DCubeTexture9* created = nullptr;
        result = kaCheckDXCall(
            __FILE__, __LINE__,
            "D3DXCreateCubeTexture(getDxDevice(), texture->getWidth(), mipLevels, usage, "
            "texture->getDxFormat(), pool, &cubeTexture)",
            D3DXCreateCubeTexture(device, texture->getWidth(), levels, usage, texture->getDxFormat(), pool, &created));
        if (SUCCEEDED(result)) texture->setDxCubeTexture(created);
    } else {
        return kFail;
    }
    // Out-of-memory results are checked before the general failure test so that callers can tell
    // them apart as kOutOfMemory.
    if (result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY) return kOutOfMemory;
    if (FAILED(result)) return kFail;
    D3DSURFACE_DESC desc;
    HRESULT described;
    if (cube) {
        texture->setNumMipMaps(texture->getDxCubeTexture()->GetLevelCount() - 1);
        described = kaCheckDXCall(__FILE__, __LINE__, "GetLevelDesc(0, &desc)",
                                  texture->getDxCubeTexture()->GetLevelDesc(0, &desc));
    } else {
        described = kaCheckDXCall(__FILE__, __LINE__, "GetLevelDesc(0, &desc)",
                                  texture->getDxTexture()->GetLevelDesc(0, &desc));
    }
    if (SUCCEEDED(described)) {
        KA_CHECK(texture->getWidth() == desc.Width);
        KA_CHECK(texture->getHeight() == desc.Height);
        texture->setWidth(narrow(desc.Width, "desc.Width fits in 16 bits"));
        texture->setHeight(narrow(desc.Height, "desc.Height fits in 16 bits"));
        // The texture adopts the surface's format only when it matches neither the requested
        // format nor the one D3DX predicted.
        if (desc.Format != texture->getDxFormat() && desc.Format != checkedFormat) {
            kaReportNotice("DX used a different format than requested.");
            texture->setDxFormat(desc.Format);
        }
    }
    // The estimate is added to the texture-allocation statistic each time a texture is created.
    texture->setVideoMemorySize(static_cast<int>(estimateTextureVideoMemorySize(texture)));
    kaDxStatistics::add(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, texture->getVideoMemorySize());
    return kSuccess;
}

kaDxCommonAssetLoaderHelper::ReturnValue
kaDxCommonAssetLoaderHelper::updateTextureImage(kaDxCommonAssetTexture* texture, kaImageList* images,
                                                bool intensityAlpha)
{
    KA_CHECK(texture);
    if (!texture || !images) return kFail;
    // For a 2-D texture with 1 image and 2 mip-maps, entries 0 to 2 fill levels 0 to 2. For a cube
    // map, entries 0 to 5 fill the six faces. The first entry that fails to upload stops the loop.
    const unsigned int count = texture->getNumImages() + texture->getNumMipMaps();
    // Entry i goes to level i (2-D) or to face i (cube maps); never past the list or the six faces.
    for (unsigned int i = 0; i < count && static_cast<int>(i) < images->getCount(); ++i) {
        if (texture->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP && i >= 6) break;
        if (!updateTextureLevel(texture, i, images->get(static_cast<int>(i)), i, intensityAlpha)) {
            kaReportError("Attempt to load image failed.\nThe most common cause of this is that the source "
                          "image\nis not in a compatible format.");
            return kFail;
        }
    }
    return kSuccess;
}

// The index serves as both level and face. A cube face always gets level 0 of that face, and a 2-D
// texture gets the given level. Without a texture helper the point filter is used. The callback
// lets the upload hand back a converted image so its palette reaches the texture.
bool kaDxCommonAssetLoaderHelper::updateTextureLevel(kaDxCommonAssetTexture* texture, unsigned int level,
                                                     kaImage* image, unsigned int face, bool intensityAlpha)
{
    if (!texture) return false;
    const bool cube = texture->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP;
    IDirect3DSurface9* surface = nullptr;
    HRESULT result;
    D3DSURFACE_DESC desc;
    if (cube) {
        IDirect3DCubeTexture9* cubeTexture = texture->getDxCubeTexture();
        if (!cubeTexture) return false;
        // Faces take the list's entries at the top level.
        const UINT cubeLevel = 0;
        cubeTexture->GetLevelDesc(cubeLevel, &desc);
        result =
            kaCheckDXCall(__FILE__, __LINE__, "texture->getDxCubeTexture()->GetCubeMapSurface(face, level, &surface)",
                          cubeTexture->GetCubeMapSurface(kaDxTextureUpload::cubeFace(face), cubeLevel, &surface));
    } else {
        IDirect3DTexture9* plain = texture->getDxTexture();
        if (!plain || FAILED(plain->GetLevelDesc(level, &desc))) return false;
        result = kaCheckDXCall(__FILE__, __LINE__, "texture->getDxTexture()->GetSurfaceLevel(level, &surface)",
                               plain->GetSurfaceLevel(level, &surface));
    }
    if (result != D3D_OK) {
        kaReportNotice("Could not get texture surface.");
        return false;
    }
    KA_CHECK(surface);
    if (!surface) return false;
    const DWORD filter = store() ? static_cast<DWORD>(store()->getTextureFilter()) : D3DX_FILTER_POINT;
    return kaDxTextureUpload::uploadLevel(
        surface, image, texture->getDxFormat(), intensityAlpha, kaMemoryPoolImageObject_function(), false, filter,
        [texture](kaDxImage* converted) { updateTexturePalette(texture, converted); });
}

// The palette array is created on first use. extractPalette may assign a palette id, which is
// stored back and then used to load the entries into the device. An image without a palette leaves
// the texture unchanged and still counts as success.
bool kaDxCommonAssetLoaderHelper::updateTexturePalette(kaDxCommonAssetTexture* texture, kaDxImage* image)
{
    if (!texture || !kaDxTextureUpload::hasPalette(image)) return true;
    if (!texture->getPalette()) {
        texture->setPalette(kaDxTextureUpload::newPalette(texture->getMemoryPool(), "kaDx9AssetTexture palette"));
    }
    int count = 0;
    int paletteId = texture->getPaletteId();
    kaDxTextureUpload::extractPalette(image, texture->getPalette(), count, paletteId, services());
    texture->setPaletteId(paletteId);
    IDirect3DDevice9* device = getDxDevice();
    if (device && texture->getPalette()) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(getVisualContext())->SetPaletteEntries((kaUnsignedInt)(texture->getPaletteId()), "
                      "texture->getPalette())",
                      device->SetPaletteEntries(static_cast<UINT>(texture->getPaletteId()), texture->getPalette()));
    }
    texture->setPaletteEntryCount(count);
    return true;
}

D3DFORMAT kaDxCommonAssetLoaderHelper::convertToDxCompatibleFormat(kaSmartPointer<kaImage>& outImage,
                                                                   D3DFORMAT textureFormat, kaImage* source,
                                                                   bool dstIsIntensityAlpha)
{
    return kaDxTextureUpload::convertForDevice(outImage, textureFormat, source, dstIsIntensityAlpha,
                                               kaMemoryPoolImageObject_function(), false);
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormat(KA_GFX_TEXTURE_FORMAT format, D3DFORMAT inputFormat)
{
    TextureFormat d;
    computeTextureFormatFromPixelFormat(format, &d);
    // Intensity-alpha formats, and any kind the switch does not list, fall through to the
    // intensity-alpha search below the switch.
    switch (kaDxFormatChoiceKind(format, d)) {
    case KA_DX_FORMAT_CHOICE_BUMP_MAP:
        return findCompatibleFormatBumpMap(format, d.bitsRed, d.bitsGreen, d.bitsBlue, d.bitsAlpha);
    case KA_DX_FORMAT_CHOICE_COMPRESSED:
        return findCompatibleFormatCompressed(inputFormat);
    case KA_DX_FORMAT_CHOICE_RGBA:
        return findCompatibleFormat(d.bitsRed, d.bitsGreen, d.bitsBlue, d.bitsAlpha, d.bitsIndex > 0, true);
    case KA_DX_FORMAT_CHOICE_INDEXED:
        return findCompatibleFormatIndexed(d.bitsIndex, d.bitsAlpha);
    case KA_DX_FORMAT_CHOICE_DEPTH:
        return findCompatibleFormatDepth(d.bitsDepth, d.bitsStencil);
    case KA_DX_FORMAT_CHOICE_INTENSITY_ALPHA:
        break;
    }
    if (d.bitsIntensity == 0 && d.bitsAlpha == 0) kaReportError("bitdepths of components does not match estimation");
    return findCompatibleFormat(d.bitsIntensity, d.bitsAlpha, false, true);
}

// Bit counts are capped at 32. When allowClosest is false, only an exact match is returned. For
// example, asking for 5-6-5-0 when the closest format is 8-8-8-0 gives D3DFMT_UNKNOWN.
D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormat(unsigned int red, unsigned int green, unsigned int blue,
                                                            unsigned int alpha, bool palettized, bool allowClosest)
{
    if (palettized) kaReportError("Palletized textures not implemented for findCompatibleFormat RGBA.");
    red = std::min(red, 32u);
    green = std::min(green, 32u);
    blue = std::min(blue, 32u);
    alpha = std::min(alpha, 32u);
    DXTextureFormat found;
    const D3DFORMAT closest = findClosestRgbaFormat(dxDevice(), red, green, blue, alpha, false, &found);
    const bool exact =
        found.bitsRed == red && found.bitsGreen == green && found.bitsBlue == blue && found.bitsAlpha == alpha;
    return allowClosest || exact ? closest : D3DFMT_UNKNOWN;
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormat(unsigned int intensity, unsigned int alpha, bool palettized,
                                                            bool)
{
    if (palettized) {
        kaReportError("Palletized textures are not supported in findCompatibleD3dFormat for intensity-alpha.");
        return D3DFMT_UNKNOWN;
    }
    TextureFormat found;
    return findIntensityAlphaFormat(dxDevice(), intensity, alpha, &found);
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormatCompressed(D3DFORMAT format)
{
    if (!isDxtFormat(format)) return D3DFMT_UNKNOWN;
    // The list holds just the input DXT format and ends with D3DFMT_UNKNOWN, so the device either
    // accepts that one format or none.
    const D3DFORMAT list[] = {format, D3DFMT_UNKNOWN};
    TextureFormat found;
    return findIn(list, &found);
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormatBumpMap(KA_GFX_TEXTURE_FORMAT format, unsigned int,
                                                                   unsigned int, unsigned int, unsigned int)
{
    const kaDxBumpMapFormat* row = findBumpMapFormat(format);
    if (!row) {
        kaReportInternalError(__FILE__, __LINE__, "Unrecognized DX Bumpmap format requested.");
        return D3DFMT_UNKNOWN;
    }
    const D3DFORMAT wanted = row->format;
    kaDxDevice* device = dxDevice();
    if (device && device->checkD3dFormat(wanted)) return wanted;
    kaReportError("Bump-map format (%d) requested, but %s is not supported by hardware.", static_cast<int>(format),
                  getD3dFormatName(wanted));
    return D3DFMT_UNKNOWN;
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormatDepth(unsigned int depth, unsigned int stencil)
{
    // Depth is capped at 32 bits and stencil at 8 before the candidate list for that pair is
    // searched.
    depth = std::min(depth, 32u);
    stencil = std::min(stencil, 8u);
    if (stencil == 0 && depth == 0) kaReportError("bitsDepth (%u) is zero", depth);
    TextureFormat request;
    std::memset(&request, 0, sizeof(request));
    request.bitsDepth = static_cast<unsigned char>(depth);
    request.bitsStencil = static_cast<unsigned char>(stencil);
    return findIn(getDepthCandidates(depth, stencil), &request);
}

D3DFORMAT kaDxCommonAssetLoaderHelper::findCompatibleFormatIndexed(unsigned int index, unsigned int alpha)
{
    const bool prefer16 = store() && store()->getPrefer16BitTextures();
    TextureFormat found;
    return findIndexedFormat(dxDevice(), index, alpha, prefer16, &found);
}

int kaDxCommonAssetLoaderHelper::configureStagingImage(kaAssetRequest* request, kaImage* image,
                                                       kaImageLoader* imageLoader)
{
    return kaDxCommonTextureLoaderImage::decodeImage(request, image, imageLoader);
}

// The estimate is the pixel bytes plus the object size from the meta class, and the same two
// amounts for the colour table when there is one. Negative size estimates count as zero.
unsigned int kaDxCommonAssetLoaderHelper::estimateImageNativeDataSize(const kaImage* image)
{
    if (!image) return 0;
    int size = 0;
    unsigned int components = 0;
    int rowBytes = 0;
    kaImage::estimateImageSize(image->getPixelFormat(), static_cast<unsigned int>(image->getWidth()),
                               static_cast<unsigned int>(image->getHeight()), size, components, rowBytes);
    unsigned int total = static_cast<unsigned int>(size > 0 ? size : 0);
    if (image->getMeta()) total += static_cast<unsigned int>(image->getMeta()->getAllocSize());
    const kaClut* clut = image->getClut();
    if (clut) {
        int clutSize = 0;
        kaImage::estimateImageSize(clut->getPixelFormat(), static_cast<unsigned int>(clut->getNumEntries()), 1,
                                   clutSize, components, rowBytes);
        total += static_cast<unsigned int>(clutSize > 0 ? clutSize : 0);
        if (clut->getMeta()) total += static_cast<unsigned int>(clut->getMeta()->getAllocSize());
    }
    return total;
}

// Starts from width x height x bits per pixel / 8 and adds the previous amount shifted right by 4
// for each mip-map. For example, 256x256 at 32 bits gives 262144. With 2 mip-maps this adds 16384
// and 1024, for 279552 in all. A cube map multiplies the total by 6.
unsigned int kaDxCommonAssetLoaderHelper::estimateTextureVideoMemorySize(const kaDxCommonAssetTexture* texture)
{
    KA_CHECK(texture);
    if (!texture) return 0;
    TextureFormat d;
    computeTextureFormatFromPixelFormat(texture->getFormat(), &d);
    const int bitsPerPixel = d.bitsPerPixel & 0xFF;
    long long term = (static_cast<long long>(texture->getWidth()) * texture->getHeight() * bitsPerPixel) >> 3;
    unsigned long long size = static_cast<unsigned long long>(term);
    unsigned long long level = static_cast<unsigned long long>(term);
    for (unsigned int i = 0; i < texture->getNumMipMaps(); ++i) {
        level >>= 4;
        size += level;
    }
    if (texture->getType() == KA_GFX_TEXTURE_USAGE_CUBEMAP) size *= 6;
    return static_cast<unsigned int>(size);
}

} // namespace Gfx
} // namespace Vesk
