/*
 * Releases the Direct3D 9 resources an asset texture still holds. Each 2-D or cube texture present
 * is released, and its video-memory size is taken off the allocated-texture statistic. The palette
 * is then freed and its fields reset, and the common base release runs last.
 */
#include "win32DX9/kaDx9AssetTexture.h"

#include "win32DX/kaDxVisualContext.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9AssetTexture, KA_CONCRETE) {}

void kaDx9AssetTexture::initPalette()
{
    _palette = nullptr;
    _paletteId = -1;
    _paletteEntryCount = 0;
}

void kaDx9AssetTexture::releasePalette()
{
    if (_palette) {
        // A palette whose id is negative is reported, but it is still freed.
        if (_paletteId < 0) kaReportError("_paletteId (%d) doesnt match estimation", _paletteId);
        kaMemory::kaFreeTracked(_palette, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    }
    // Resetting after the free leaves the pointer null, so a second release frees nothing.
    initPalette();
}

void kaDx9AssetTexture::userRelease()
{
    if (_dxTexture) {
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, -static_cast<long long>(_videoMemorySize));
        _dxTexture->Release();
        _dxTexture = nullptr;
    }
    if (_dxCubeTexture) {
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_TEXTURE_ALLOCATED, -static_cast<long long>(_videoMemorySize));
        _dxCubeTexture->Release();
        _dxCubeTexture = nullptr;
    }
    releasePalette();
    kaDxCommonAssetTexture::userRelease();
}

} // namespace Gfx
} // namespace Vesk
