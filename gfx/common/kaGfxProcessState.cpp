#include "common/kaGfxProcessState.h"

#include <kaGfx/kaVisualContext.h>

#include "win32DX/kaDxContextExtensions.h"

namespace Vesk {
namespace Gfx {

void kaGfxResetProcessState()
{
    kaVisualContext::resetProcessState();
    kaDxDisableExt::resetSwitches();
}

} // namespace Gfx
} // namespace Vesk
