#include "kaGfxProcessState.h"

#include <kaGfx/kaVisualContext.h>

#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "wii/kaWiiVisualContext.h"
#include "win32DX/kaDxContextExtensions.h"
#include "win32DX/kaDxVisualContext.h"

namespace Vesk {
namespace Gfx {

void kaGfxResetProcessState()
{
    kaVisualContext::resetProcessState();
    kaDxDisableExt::resetSwitches();
    kaDxVisualContext::_pCurrentContext = nullptr;
    kaDxVisualContext::resetStatistics();
    kaGfxForgetInitialisation();
    // The geometry switches of the "GFX" settings, back to their defaults.
    gForceVertexBuffers = true;
    kaDxVisualContext::setDumpVertexArrays(false);
    kaDxVertexArray1_1::setInitVertexBufferOnLoad(true);
    kaDxVertexArray1_1::setDisableVertexShaderBlending(false);
    kaDxVertexArray1_1::setDisableVertexShaderBumpmap(false);
    kaDxVertexArray1_1::setUseDynamicVertexBuffersByDefault(true);
    kaDxVertexArray1_1::setWeightedNormalsBlending(false);
    kaDxCommonIndexArray::setInitIndexBufferOnLoad(true);
    // The texture switches and the asset textures' context.
    kaDxVisualContext::setDumpTextureStageSetup(false);
    kaDxVisualContext::setDumpShaderConstants(false);
    kaDxVisualContext::setPrintCompiledShaders(false);
    kaDxCommonAssetLoaderHelper::setVisualContext(nullptr);
    // The Wii back end's own (statistics, first-matrix flag, lighting interfaces, slot pools, display list).
    kaWiiResetProcessState();
}

} // namespace Gfx
} // namespace Vesk
