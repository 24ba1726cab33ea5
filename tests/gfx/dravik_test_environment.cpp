// The end-of-run check of dravik_tests: every tracked block the tests made is gone again.
//
// The library adds its converter information to the core's system directory while its classes
// register; the directory and room in its information list are made first (this environment is set
// up before the check, in the order of this file), so that the list's growth is not counted.
#include <kaTestMemoryCheck.h>
#include <kaTestSupport.h>

#include "kaGfxProcessState.h"

#include <basken/kaDirectory.h>
#include <basken/kaResource.h>

namespace {

class SystemDirectoryRoom : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (Vesk::kaDirectory* system = Vesk::kaResource::getSystemDirectory()) {
            Vesk::kaObjectList* infos = system->getInfoList();
            if (infos && infos->getCapacity() < 8) infos->setCapacity(8, static_cast<int>(sizeof(Vesk::kaObject*)));
        }
    }
};

::testing::Environment* const gSystemDirectoryRoom = ::testing::AddGlobalTestEnvironment(new SystemDirectoryRoom);

// The library's process-wide state (current visual context, display accumulators, disable switches)
// is reset with the rest of the process state.
const bool gGfxResetAdded = (Vesk::kaTestAddProcessStateReset(&Vesk::Gfx::kaGfxResetProcessState), true);

} // namespace

KA_TEST_TRACKED_MEMORY_CHECK();
