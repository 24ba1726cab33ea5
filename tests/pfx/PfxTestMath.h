#ifndef TESTS_PFX_PFXTESTMATH_H
#define TESTS_PFX_PFXTESTMATH_H

// Constants the sollune tests' expectations share (one definition for the sources that compile together).

namespace PfxTest {

constexpr float kPi = 3.14159265358979f;

} // namespace PfxTest

#endif
