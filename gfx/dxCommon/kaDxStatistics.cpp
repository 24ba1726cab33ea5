// kaDxStatistics: the process-wide statistic counters of the Direct3D classes (see kaDxStatistics.h).
#include "dxCommon/kaDxStatistics.h"

namespace Vesk {
namespace Gfx {

namespace {

// Registration order and flags of the thirteen counters.
const kaDxStatistics::Counter kCounters[kaDxStatistics::COUNTER_COUNT] = {
    {KA_GFX_STATISTIC_FRAME_COUNT, false, false, true},
    {KA_GFX_STATISTIC_VERTEX_COUNT, true, false, true},
    {KA_GFX_STATISTIC_TRIANGLE_COUNT, true, false, true},
    {KA_GFX_STATISTIC_TEXTURE_COUNT, true, false, false},
    {KA_GFX_STATISTIC_TEXTURE_ALLOCATED, false, false, false},
    {KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED, false, false, false},
    {KA_GFX_STATISTIC_DRAW_CALL_COUNT, true, false, true},
    {KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT, true, false, true},
    {KA_GFX_STATISTIC_GPU_BLEND_VERTEX_COUNT, true, false, true},
    {KA_GFX_STATISTIC_TRANSFORM_COUNT, true, false, true},
    {KA_GFX_STATISTIC_STATE_CHANGE_COUNT, true, false, true},
    {KA_GFX_STATISTIC_REMAIN_TIME, true, true, true},
    {KA_GFX_STATISTIC_DRAWING_TIME, true, true, true},
};

// Indexed in the same order as kCounters, so an index from counterIndex addresses both arrays; the
// values are shared by the whole process.
long long gCounters[kaDxStatistics::COUNTER_COUNT] = {};

// Linear search over the 13 counters; a statistic missing from kCounters gives -1.
int counterIndex(KA_GFX_STATISTIC statistic)
{
    for (int i = 0; i < kaDxStatistics::COUNTER_COUNT; ++i) {
        if (kCounters[i].statistic == statistic) return i;
    }
    return -1;
}

} // namespace

// No range check: the index must be between 0 and COUNTER_COUNT - 1.
const kaDxStatistics::Counter& kaDxStatistics::getCounter(int index)
{
    return kCounters[index];
}

// The returned pointer addresses the live counter, so a write through it changes what get and add
// see.
long long* kaDxStatistics::getValue(int index)
{
    return &gCounters[index];
}

void kaDxStatistics::add(KA_GFX_STATISTIC statistic, long long amount)
{
    const int index = counterIndex(statistic);
    // A statistic without a counter is dropped silently.
    if (index >= 0) gCounters[index] += amount;
}

long long kaDxStatistics::get(KA_GFX_STATISTIC statistic)
{
    const int index = counterIndex(statistic);
    return index >= 0 ? gCounters[index] : 0;
}

void kaDxStatistics::reset()
{
    // Sets values only; the registration table stays as it is.
    for (long long& counter : gCounters) counter = 0;
}

} // namespace Gfx
} // namespace Vesk
