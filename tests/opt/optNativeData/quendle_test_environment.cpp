// The end-of-run check of quendle_tests: every tracked block the tests made is gone again; the
// graphics library's process-wide state is reset with the rest between tests.
#include <kaTestMemoryCheck.h>
#include <kaTestSupport.h>

#include "common/kaGfxProcessState.h"

namespace {
const bool gGfxResetAdded = (Vesk::kaTestAddProcessStateReset(&Vesk::Gfx::kaGfxResetProcessState), true);
} // namespace

KA_TEST_TRACKED_MEMORY_CHECK();
