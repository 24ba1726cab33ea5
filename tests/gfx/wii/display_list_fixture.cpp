/*
 * Defines the fixture's single static, 32-byte aligned buffer that all tests share.
 */
#include "WiiDisplayListFixture.h"

namespace WiiTest {

alignas(32) uint8_t WiiDisplayListTest::_buffer[kListSize + kGuardSize];

} // namespace WiiTest
