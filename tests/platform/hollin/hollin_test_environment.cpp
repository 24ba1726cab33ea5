// The end-of-run check of hollin_tests: every tracked block the tests made is gone again.
#include <kaTestMemoryCheck.h>

KA_TEST_TRACKED_MEMORY_CHECK();
