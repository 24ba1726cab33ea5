/*
 * Ties the texture manager to the visual context and gives its platform versions shared pieces: a
 * context pointer held only while active, a catch-all placeholder hook that only reports, and
 * solid-colour placeholder images filled pixel by pixel.
 */
#include <kaGfx/kaTextureManager.h>

#include <kaGfx/kaVisualContext.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaTextureManager, KA_ABSTRACT)
{
    // A back pointer: no reference on the context.
    KA_FIELD(visualContext)->setRefCounted(false);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaVisualContext);
}

kaTextureManager::kaTextureManager() : _visualContext(nullptr) {}

bool kaTextureManager::activate()
{
    kaAssetManager::activate();
    // The context is looked up on each activation and cleared on deactivation, so it is null while
    // the manager is inactive.
    _visualContext = kaVisualContext::getInstance();
    return true;
}

bool kaTextureManager::deactivate()
{
    kaAssetManager::deactivate();
    _visualContext = nullptr;
    return true;
}

void kaTextureManager::allocateDefaultCatchAllPlaceholderResources(kaAsset*)
{
    // Names the actual manager class when its meta is known.
    kaReportError("allocateDefaultCatchAllPlaceholderResources() not implemented for %s.",
                  getMeta() ? getMeta()->getName() : "kaTextureManager");
}

// Returns whatever was built: null if the image object could not be made, and an image without
// pixels if its memory could not be allocated.
kaSmartPointer<kaImage> kaTextureManager::instantiateDefaultImage(unsigned int width, unsigned int height,
                                                                  unsigned int colour)
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolImageObject_function(), 16, "Gfx", nullptr,
                                                    "common/kaTextureManager", __LINE__, 0));
    if (!image) return image;
    image->setWidth(static_cast<int>(width));
    image->setHeight(static_cast<int>(height));
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->setComponentOrder(kaImage::getPlatformSpecificOrder());
    image->allocateImageMemory();
    unsigned char* pixels = image->getData();
    if (!pixels) return image;
    // Bytes go low byte first: colour 0x11223344 writes 44, 33, 22, 11 into each pixel, whatever
    // component order was set.
    const unsigned char bytes[4] = {static_cast<unsigned char>(colour), static_cast<unsigned char>(colour >> 8),
                                    static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 24)};
    // width × height pixels of 4 bytes each, counted in size_t.
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) std::memcpy(pixels + 4 * i, bytes, 4);
    return image;
}

} // namespace Gfx
} // namespace Vesk
