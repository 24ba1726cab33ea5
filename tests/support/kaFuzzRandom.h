#ifndef VESK_TESTS_KAFUZZRANDOM_H
#define VESK_TESTS_KAFUZZRANDOM_H

// The random numbers of the mutation fuzzers (xorshift64*): the same seed gives the same inputs.

#include <cstddef>

namespace Vesk {
namespace FuzzHarness {

struct Random {
    unsigned long long state;
    explicit Random(unsigned long long seed) : state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    unsigned long long next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // 0 to n - 1 (0 for n 0).
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
    unsigned char byte() { return static_cast<unsigned char>(next() >> 56); }
};

} // namespace FuzzHarness
} // namespace Vesk

#endif
