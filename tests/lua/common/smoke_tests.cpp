/*
 * Builds one test with the kaLuaState header included, and that test always passes.
 */
#include <gtest/gtest.h>
#include <kaLua/kaLuaState.h>
TEST(Smoke, Opens) { EXPECT_TRUE(true); }
