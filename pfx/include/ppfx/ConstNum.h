// Numeric constants per scalar type.
#ifndef PPFX_CONSTNUM_H
#define PPFX_CONSTNUM_H

namespace PPFX {

// Declared but never defined, so CONSTNUM with any type other than float or double fails to
// compile as an incomplete type.
template <typename TYPE>
struct CONSTNUM;

template <>
struct CONSTNUM<float> {
    static constexpr float EPSILON = 1.1920928955078125e-07f; // 2^-23
};

template <>
struct CONSTNUM<double> {
    static constexpr double EPSILON = 2.220446049250313080847263336181640625e-16; // 2^-52
};

} // namespace PPFX

#endif
