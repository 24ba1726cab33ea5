#ifndef GFX_WII_KAWIIINTERNAL_H
#define GFX_WII_KAWIIINTERNAL_H

// Helpers shared by the Wii context's source files.

#include "wii/kaWiiDisplayListPackets.h"

#include <basken/kaReport.h>

#include <cmath>
#include <cstdint>

namespace Vesk {
class kaRegistry;

namespace Gfx {
namespace Wii {

// The run of reports made once: advanced by kaWiiResetProcessState.
extern unsigned int gReportRun;

// The settings registry the context reads its "GFX" keys from.
kaRegistry* registry();

// A colour channel as the hardware takes it: times 255, truncated toward zero, the low 8 bits.
inline uint8_t toByte(float value)
{
    const float scaled = value * 255.0f;
    if (!(std::fabs(scaled) < 2147483648.0f)) return 0; // not a number, or too large for any byte to mean it
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu);
}

inline _GXColor toRGBA8(float r, float g, float b, float a)
{
    return _GXColor{toByte(r), toByte(g), toByte(b), toByte(a)};
}

// Adds one to the count of clears (not a registered statistic).
void countClear();

// The process-wide state of each source file back to its state at load (kaWiiResetProcessState).
void resetStatistics();
void resetMatrices();
void resetLighting();
void resetBuffers();
void resetTextures();
void resetTextureBinding();

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

// A report made on its first occurrence in a run, whatever the report handler answers.
#define KA_WII_REPORT_FIRST_TIME(report, ...) \
    do { \
        static unsigned int kaWiiReportRun_ = 0; \
        if (kaWiiReportRun_ != ::Vesk::Gfx::Wii::gReportRun) { \
            kaWiiReportRun_ = ::Vesk::Gfx::Wii::gReportRun; \
            report(__VA_ARGS__); \
        } \
    } while (0)

#endif
