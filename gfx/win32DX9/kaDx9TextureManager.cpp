/*
 * Implements the Direct3D 9 texture manager's asset hooks. The placeholder is built through the
 * shared DirectX asset loader helper. Release frees the asset's native textures and palette, sets
 * its state, then has the context refresh each of the asset's logical names on every texture stage
 * it reports. kaDx9AssetTexture is named as the managed asset class.
 */
#include "win32DX9/kaDx9TextureManager.h"

#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "win32DX/kaDxVisualContext.h"
#include "win32DX9/kaDx9AssetTexture.h"

#include <kaGfx/kaImage.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaStringLists.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9TextureManager, KA_CONCRETE) {}

void kaDx9TextureManager::allocateDefaultCatchAllPlaceholderResources(kaAsset* asset)
{
    kaSmartPointer<kaImage> image = instantiateDefaultImage(1, 1, 0xFFFFFFFFu);
    kaSmartPointer<kaImageList> images;
    images.adopt(kaImageList::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx",
                                                         "kaDx9TextureManager placeholder", __FILE__, __LINE__, 0));
    // The helper takes an image list, so the single image is wrapped in one. If either allocation
    // fails, the helper is still called with a null or empty list, and only a kFail result is
    // reported.
    if (images && image) images->append(image);
    if (kaDxCommonAssetLoaderHelper::createNativeTextureFromImage(asset, images) ==
        kaDxCommonAssetLoaderHelper::kFail) {
        kaReportError("Failed to create native default catchall placeholder.");
    }
}

void kaDx9TextureManager::deallocateResources(kaAsset* asset)
{
    kaDx9AssetTexture* texture = asset ? kaDx9AssetTexture::dynamicCast(asset) : nullptr;
    if (!texture) return;
    // The 2D and the cube texture are handled alike. Each one present takes getVideoMemorySize off
    // the statistic before Release, and its pointer is nulled, so a repeated call skips it.
    if (texture->getDxTexture()) {
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_TEXTURE_ALLOCATED,
                                        -static_cast<long long>(texture->getVideoMemorySize()));
        texture->getDxTexture()->Release();
        texture->setDxTexture(nullptr);
    }
    if (texture->getDxCubeTexture()) {
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_TEXTURE_ALLOCATED,
                                        -static_cast<long long>(texture->getVideoMemorySize()));
        texture->getDxCubeTexture()->Release();
        texture->setDxCubeTexture(nullptr);
    }
    texture->releasePalette();
    // A buffer-sourced texture returns to not bound, while every other source counts as released.
    texture->setState(texture->getSource() == KA_GFX_TEXTURE_SOURCE_BUFFER ? KA_GFX_TEXTURE_STATE_NOT_BOUND
                                                                           : KA_GFX_TEXTURE_STATE_RELEASED);
    kaDxVisualContext* context = _visualContext ? kaDxVisualContext::dynamicCast(_visualContext) : nullptr;
    kaStringRefList* names = asset->getLogicalNameUsageList();
    // Without a Direct3D context or a name list the method stops here. With 8 stages and 2 names
    // it makes 16 refreshTexture calls.
    if (!context || !names) return;
    const int stages = context->getCapability(KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES);
    for (int stage = 0; stage < stages; ++stage) {
        for (int i = 0; i < names->getCount(); ++i) context->refreshTexture(names->get(i), stage);
    }
}

// Tells the base manager which asset class it manages.
kaMetaObject* kaDx9TextureManager::getManagedAssetMeta()
{
    return kaDx9AssetTexture::getClassMetaSafe();
}

} // namespace Gfx
} // namespace Vesk
