// Small linear congruential generator. Each user owns its instance; the sequence depends on the seed alone.
#ifndef PPFX_PFXRANDOM_H
#define PPFX_PFXRANDOM_H

#include "ppfx/PfxApi.h"

#include <cstdint>

namespace PPFX {

class SOLLUNE_API CPfxRandom {
public:
    explicit CPfxRandom(std::uint32_t seed);

    // The state becomes the seed with bit 0 set.
    void SetSeed(std::uint32_t seed);
    // One step: state * 1566083941 + 16777217 modulo 2^32; returns the new state.
    std::uint32_t Next();
    // The next state's upper 18 bits: 0..262143.
    std::uint32_t GetValue();
    // Uniform in [0, range], both ends reachable.
    float GetFloat(float range);
    // Uniform in [-range, range].
    float GetSignedFloat(float range);

private:
    std::uint32_t m_nState;     // current state, odd after seeding
    std::uint32_t m_nPrevState; // state before the latest step; unset until the first step
};

} // namespace PPFX

#endif
