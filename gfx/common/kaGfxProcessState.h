#ifndef GFX_COMMON_KAGFXPROCESSSTATE_H
#define GFX_COMMON_KAGFXPROCESSSTATE_H

// The graphics library's process-wide state back to its state at load: no current visual context,
// empty frame-rate and primitive-count accumulators, every disable switch off, no last-opened
// Direct3D context, the Direct3D statistic counters and snapshots at zero. For test harnesses
// that run many contexts in one process; the library itself never calls it.

#include <kaGfx/DravikApi.h>

namespace Vesk {
namespace Gfx {

DRAVIK_API void kaGfxResetProcessState();

} // namespace Gfx
} // namespace Vesk

#endif
