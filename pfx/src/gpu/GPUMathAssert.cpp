// Failed checks of the inline math types, reported like PFX_ASSERT at the caller's source position.
#include "ppfx/PfxMathBase.h"

#include "PfxBase.h"

namespace PPFX {

void GPUMath_ReportAssert(const char* condition, const wchar_t* conditionWide, const char* file,
                          const wchar_t* fileWide, int line)
{
    if (gPfxErrorLevel >= 1u) {
        PfxDebugPrintf("%s(%d) : " __DATE__ " PPFX ERROR: ", file, line);
        PfxDebugPrintf("PFX_ASSERT(%s) failed.\n", condition);
    }
    PfxRaiseAssert(conditionWide, fileWide, static_cast<unsigned>(line));
}

} // namespace PPFX
