#ifndef GFX_DXCOMMON_KADXSTATISTICS_H
#define GFX_DXCOMMON_KADXSTATISTICS_H

// kaDxStatistics: the process-wide statistic counters of the Direct3D classes (frames, vertices,
// triangles, textures, allocated texture and vertex-buffer memory, draw calls, blended vertices,
// transforms, state changes, times), counted by every Direct3D class and reported by the Direct3D
// visual context (kaDxVisualContext::addStatistic and getStatisticCounter are these counters).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxStatistics {
public:
    // One counter: its statistic and the flags it is registered with in the core's statistics.
    struct Counter {
        KA_GFX_STATISTIC statistic;
        bool perFrame, isTime, accumulates;
    };
    enum { COUNTER_COUNT = 13 };

    // The counters in their registration order, and the value of each.
    static const Counter& getCounter(int index);
    static long long* getValue(int index);

    // Adds to (or reads) the counter of a statistic; a statistic without a counter is ignored (0).
    static void add(KA_GFX_STATISTIC statistic, long long amount);
    static long long get(KA_GFX_STATISTIC statistic);
    // Every counter back to 0.
    static void reset();
};

} // namespace Gfx
} // namespace Vesk

#endif
