// The SIMD pixel runs shared by the converters and the Direct3D table: every run, through SSE2 and (where the
// processor has it) AVX2, against its rule computed pixel by pixel, on lengths that leave a tail.
#include "common/kaPixelRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Vesk::Gfx;

namespace {

// Deterministic bytes from a linear congruential generator with a fixed seed, so every run tests
// the same pixels; each byte takes bits 16 to 23 of the state.
std::vector<uint8_t> noise(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    unsigned int seed = 2024;
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// Reads element i, 2 or 4 bytes wide, as an integer; on the x86 hosts these SSE2 and AVX2 paths
// run on, the copied bytes fill the low-order end.
uint32_t wordAt(const std::vector<uint8_t>& v, size_t i, size_t bytes)
{
    uint32_t w = 0;
    std::memcpy(&w, v.data() + i * bytes, bytes);
    return w;
}

// The single-precision luminance: each product and each sum rounded to float.
uint32_t luminanceRule(const uint8_t* p)
{
    // volatile keeps each product and sum as a separately rounded float, so the compiler can
    // neither fuse nor widen them, and the rule matches the single-precision steps.
    volatile float a = p[0] * 0.299f;
    volatile float b = p[1] * 0.587f;
    volatile float c = p[2] * 0.114f;
    volatile float sum = a + b;
    sum = sum + c;
    // Adding 0.5 then truncating rounds to nearest for these non-negative sums; white (255, 255,
    // 255) gives 255.
    sum = sum + 0.5f;
    return static_cast<uint32_t>(sum);
}

// 1013 is odd, so no vector width divides it and every path ends on a tail.
const int kCount = 1000 + 13; // whole vectors of every width, then a tail

} // namespace

TEST(PixelRuns, NarrowingAndLuminanceFollowTheirRulesOnEveryPath)
{
    const std::vector<uint8_t> in = noise(4 * kCount);
    // SSE2 always runs; AVX2 runs only when the processor reports it.
    std::vector<bool> paths = {false};
    if (kaPixelRuns::hasAvx2()) paths.push_back(true);
    for (bool avx2 : paths) {
        SCOPED_TRACE(avx2 ? "AVX2" : "SSE2");
        std::vector<uint8_t> out4444(2 * kCount), out5551(2 * kCount), out565(2 * kCount), lum(kCount);
        kaPixelRuns::narrow16<kaPixelRuns::kTo4444>(out4444.data(), in.data(), kCount, avx2);
        kaPixelRuns::narrow16<kaPixelRuns::kTo5551>(out5551.data(), in.data(), kCount, avx2);
        kaPixelRuns::narrow16<kaPixelRuns::kTo565>(out565.data(), in.data(), kCount, avx2);
        kaPixelRuns::luminance8(lum.data(), in.data(), kCount, avx2);
        for (int i = 0; i < kCount; ++i) {
            const uint8_t* p = in.data() + 4 * i;
            const uint32_t r = p[0], g = p[1], b = p[2], a = p[3];
            // Red takes the low bits and alpha (blue for 565) the high: opaque red (255, 0, 0,
            // 255) becomes 0xF00F in 4444. ASSERT stops at the first bad pixel.
            ASSERT_EQ((a >> 4) << 12 | (b >> 4) << 8 | (g >> 4) << 4 | r >> 4, wordAt(out4444, i, 2)) << i;
            ASSERT_EQ((a >> 7) << 15 | (b >> 3) << 10 | (g >> 3) << 5 | r >> 3, wordAt(out5551, i, 2)) << i;
            ASSERT_EQ((b >> 3) << 11 | (g >> 2) << 5 | r >> 3, wordAt(out565, i, 2)) << i;
            ASSERT_EQ(luminanceRule(p), lum[static_cast<size_t>(i)]) << i;
        }
    }
}

TEST(PixelRuns, WideningFollowsItsRules)
{
    const std::vector<uint8_t> in = noise(2 * kCount);
    struct Case {
        kaPixelRuns::Widen16 kind;
        const char* name;
    } const cases[] = {{kaPixelRuns::kFrom4444, "4444"},
                       {kaPixelRuns::kFrom5551Scaled, "5551 scaled"},
                       {kaPixelRuns::kFrom5551Replicated, "5551 replicated"},
                       {kaPixelRuns::kFrom565Shifted, "565 shifted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(4 * kCount);
        kaPixelRuns::widen16(out.data(), in.data(), kCount, c.kind);
        for (int i = 0; i < kCount; ++i) {
            const uint32_t v = wordAt(in, i, 2);
            uint32_t expected = 0;
            for (int field = 0; field < 4; ++field) {
                uint32_t byte = 0;
                if (c.kind == kaPixelRuns::kFrom4444) {
                    // Multiplying by 17 spreads 0 to 15 over 0 to 255: 15 * 17 = 255.
                    byte = ((v >> (4 * field)) & 0xF) * 17;
                } else if (c.kind == kaPixelRuns::kFrom565Shifted) {
                    // The shifted 565 rule leaves the low bits zero and makes alpha 255.
                    const uint32_t fields[4] = {(v & 0x1F) << 3, ((v >> 5) & 0x3F) << 2, (v >> 11) << 3, 255};
                    byte = fields[field];
                } else if (field == 3) {
                    byte = (v >> 15) ? 255 : 0;
                } else {
                    const uint32_t f = (v >> (5 * field)) & 0x1F;
                    // The two 5551 rules differ: f = 16 scales to 131 (131.6 truncated) but
                    // replicates to 128 | 4 = 132.
                    byte = c.kind == kaPixelRuns::kFrom5551Scaled ? static_cast<uint32_t>(f / 31.0 * 255.0)
                                                                  : (f << 3) | (f >> 2);
                }
                expected |= byte << (8 * field);
            }
            ASSERT_EQ(expected, wordAt(out, i, 4)) << i;
        }
    }
}
