#ifndef VESK_TESTS_KATESTMEMORYCHECK_H
#define VESK_TESTS_KATESTMEMORYCHECK_H

// The end-of-run check of a test executable: every tracked block that the tests took from the
// memory pools is back by the end of the run. One line in one source file of the executable:
//
//   KA_TEST_TRACKED_MEMORY_CHECK();
//
// The count covers every pool bound to a pool id except the core's meta-data pool: classes register
// on their first use during the tests (their meta objects and fields stay for the run), which is
// not a leak of the tests. The core's own singletons that live for the run (the file context and
// its archives, the system directory) are made before the first count.

#include <gtest/gtest.h>

namespace Vesk {

// A new environment doing the check (for ::testing::AddGlobalTestEnvironment).
::testing::Environment* kaTestNewTrackedMemoryCheck();
// Live blocks of every pool bound to an id, the meta-data pool left out.
long kaTestLiveTrackedBlocks();

} // namespace Vesk

#define KA_TEST_TRACKED_MEMORY_CHECK() \
    static ::testing::Environment* const kaTestTrackedMemoryCheck_ = \
        ::testing::AddGlobalTestEnvironment(::Vesk::kaTestNewTrackedMemoryCheck())

#endif
