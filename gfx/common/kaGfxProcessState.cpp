/*
 * Puts the graphics library's process-wide state back in one call. The last-opened Direct3D
 * context is cleared here directly; the rest is cleared through each owner's own reset.
 */
#include "common/kaGfxProcessState.h"

#include <kaGfx/kaVisualContext.h>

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
}

} // namespace Gfx
} // namespace Vesk
