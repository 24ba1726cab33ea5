/*
 * A 32-bit linear congruential generator whose top 18 bits are scaled into integers and floats;
 * each draw advances the state once.
 */
#include "gpu/PfxRandom.h"

namespace PPFX {

CPfxRandom::CPfxRandom(std::uint32_t seed)
{
    SetSeed(seed);
}

void CPfxRandom::SetSeed(std::uint32_t seed)
{
    // Setting bit 0 keeps the state odd, so a seed of 0 starts at 1.
    m_nState = seed | 1u;
}

std::uint32_t CPfxRandom::Next()
{
    m_nPrevState = m_nState;
    m_nState = m_nState * 1566083941u + 16777217u;
    return m_nState;
}

std::uint32_t CPfxRandom::GetValue()
{
    return Next() >> 14;
}

float CPfxRandom::GetFloat(float range)
{
    const std::uint32_t value = GetValue();
    return static_cast<float>(static_cast<double>(value) / 262143.0 * static_cast<double>(range));
}

float CPfxRandom::GetSignedFloat(float range)
{
    const float v = GetFloat(1.0f);
    // 2v - 1 maps [0, 1] to [-1, 1] before scaling, so v = 0.75 gives 0.5 * range.
    return static_cast<float>((static_cast<double>(v) + static_cast<double>(v) - 1.0) * static_cast<double>(range));
}

} // namespace PPFX
