#ifndef GFX_KAGFXPROCESSSTATE_H
#define GFX_KAGFXPROCESSSTATE_H

// The graphics library's process-wide state back to its state at load: no current visual context,
// empty frame-rate and primitive-count accumulators, every disable switch off, no last-opened
// Direct3D context, the Direct3D statistic counters and snapshots at zero, and the library
// initialiser not yet run (its next call registers its classes again, first). For test harnesses
// that run many contexts in one process; the library itself never calls it.

#include <kaGfx/DravikApi.h>

namespace Vesk {
namespace Gfx {

DRAVIK_API void kaGfxResetProcessState();
// The initialiser's once-flag cleared (part of kaGfxResetProcessState).
void kaGfxForgetInitialisation();

} // namespace Gfx
} // namespace Vesk

#endif
