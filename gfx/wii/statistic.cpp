// kaWiiVisualContext: the process-wide event counters of the Wii back end, their registration with the
// core's statistic context, per-frame snapshots and the statistics queries.
#include "wii/kaWiiVisualContext.h"

#include "common/ArrayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/texture.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaStatisticContext.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// One row of the registration table: the statistic id, and the two flags handed to setFlags as its
// per-frame and time flags.
struct Registration {
    KA_GFX_STATISTIC statistic;
    bool perFrame;
    bool isTime;
};

// Registration order and flags.
const Registration kRegistrations[16] = {
    {KA_GFX_STATISTIC_FRAME_COUNT, false, false},
    {KA_GFX_STATISTIC_TEXTURE_ALLOCATED, true, false},
    {KA_GFX_STATISTIC_VERTEX_COUNT, true, false},
    {KA_GFX_STATISTIC_TRIANGLE_COUNT, true, false},
    {KA_GFX_STATISTIC_TEXTURE_COUNT, true, false},
    {KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT, true, false},
    {KA_GFX_STATISTIC_RENDERLISTED_TRIANGLE_COUNT, true, false},
    {KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT, true, false},
    {KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT, true, false},
    {KA_GFX_STATISTIC_DXT1_TEXTURE_COUNT, true, false},
    {KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT, true, false},
    {KA_GFX_STATISTIC_DRAW_CALL_COUNT, true, false},
    {KA_GFX_STATISTIC_STATE_VALIDATE_COUNT, true, false},
    {KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT, true, false},
    {KA_GFX_STATISTIC_REMAIN_TIME, true, true},
    {KA_GFX_STATISTIC_DRAWING_TIME, true, true},
};

// Counters indexed like kRegistrations, so gCounters[i] is the value behind kRegistrations[i]. The
// registered statistic records point straight at these slots, so the global context reads live
// values. Other code reaches a slot through getStatisticCounter.
long long gCounters[16] = {};
// Raised only by countClear. It has no registration row and is read through getClearCount and the
// snapshots.
long long gClearCount = 0;
// True from a completed initStatistic registration until resetStatistics removes group 1.
bool gRegistered = false;

// Snapshot words: 0 frames, 2 vertices, 3 triangles, 7 texture binds, 8 the clear count's low 32 bits
// (the bits as they are), 9 render-listed vertices, 10 render-listed triangles, 11 indexed vertices,
// 12 blended vertices, 13 DXT1 textures, 14 tiled DXT1 textures.
const int kSnapshotWords = 15;
// One frame's snapshot. companion keeps the full 64-bit clear count, while word 8 carries only its
// low 32 bits.
struct Snapshot {
    float words[kSnapshotWords];
    long long companion;
};
Snapshot gCurrent = {};
Snapshot gPrevious = {};
// Makes the next getStatistic zero gCurrent before shifting it into gPrevious.
bool gFirstSnapshot = true;

// The statistics that getStatisticValue turns into per-frame averages, with their snapshot words.
// Word 8 is absent, so the clear bits are never averaged.
const struct {
    KA_GFX_STATISTIC statistic;
    int word;
} kSnapshotWordOf[] = {
    {KA_GFX_STATISTIC_FRAME_COUNT, 0},
    {KA_GFX_STATISTIC_VERTEX_COUNT, 2},
    {KA_GFX_STATISTIC_TRIANGLE_COUNT, 3},
    {KA_GFX_STATISTIC_TEXTURE_COUNT, 7},
    {KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT, 9},
    {KA_GFX_STATISTIC_RENDERLISTED_TRIANGLE_COUNT, 10},
    {KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT, 11},
    {KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT, 12},
    {KA_GFX_STATISTIC_DXT1_TEXTURE_COUNT, 13},
    {KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT, 14},
};

// Linear search of kSnapshotWordOf; -1 for a statistic with no snapshot word.
int snapshotWord(KA_GFX_STATISTIC statistic)
{
    for (const auto& entry : kSnapshotWordOf) {
        if (entry.statistic == statistic) return entry.word;
    }
    return -1;
}

} // namespace

namespace Wii {

// Returns every counter, the clear count and both snapshots to zero. Group 1 is dropped from the
// global context only if it was registered, but gRegistered is cleared even when no global context
// exists.
void resetStatistics()
{
    for (long long& counter : gCounters) counter = 0;
    gClearCount = 0;
    gCurrent = Snapshot();
    gPrevious = Snapshot();
    gFirstSnapshot = true;
    if (gRegistered) {
        if (kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext())
            global->removeStatisticGroup(1);
        gRegistered = false;
    }
}

void countClear()
{
    ++gClearCount;
}

} // namespace Wii

// Linear search of kRegistrations; the match's index selects the counter. nullptr for any
// statistic that has no registration row.
long long* kaWiiVisualContext::getStatisticCounter(KA_GFX_STATISTIC statistic)
{
    for (int i = 0; i < 16; ++i) {
        if (kRegistrations[i].statistic == statistic) return &gCounters[i];
    }
    return nullptr;
}

long long kaWiiVisualContext::getClearCount()
{
    return gClearCount;
}

// Builds a 16-entry statistic list whose records point at gCounters and registers it as group 1.
// resetStatistics removes that same group id. An existing context is reported but then replaced by
// adopt.
void kaWiiVisualContext::initStatistic()
{
    if (_statisticContext) kaReportError("Invalid initial value for the visual context");
    _statisticContext.adopt(kaStatisticDataList::instantiateFromPoolTracked(getStatisticsMemoryPool(), 16, "Gfx",
                                                                            nullptr, "wii/statistic", __LINE__, 0));
    // If the pool cannot supply the list, nothing is registered and gRegistered stays false.
    if (!_statisticContext) return;
    // Capacity and count are both 16, so set(i) below fills every slot, one per registration row.
    _statisticContext->setCapacity(16);
    _statisticContext->setCount(16);
    for (int i = 0; i < 16; ++i) {
        kaStatisticData record;
        record.setStatisticId(kRegistrations[i].statistic);
        record.setValuePointer(&gCounters[i]);
        record.setWeight(1);
        record.setFlags(kRegistrations[i].perFrame, kRegistrations[i].isTime, false);
        _statisticContext->set(i, record);
    }
    kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext();
    if (!global) {
        kaReportError("Invalid global statistic context");
        return;
    }
    // gRegistered is set only on this path, so resetStatistics never removes a group that was not
    // added.
    global->setStatisticGroup(_statisticContext, 1, KA_GFX_STATISTIC_MAX_COUNT);
    gRegistered = true;
}

// Snapshot step, meant to run once per frame: the old current becomes previous, then each listed
// counter is copied in as a float. On the first call gCurrent is zeroed first, so the first
// interval measures from zero.
bool kaWiiVisualContext::getStatistic()
{
    if (gFirstSnapshot) {
        gCurrent = Snapshot();
        gFirstSnapshot = false;
    }
    gPrevious = gCurrent;
    for (const auto& entry : kSnapshotWordOf) {
        if (const long long* counter = getStatisticCounter(entry.statistic))
            gCurrent.words[entry.word] = static_cast<float>(*counter);
    }
    // The clear count's low 32 bits are copied bit for bit into word 8, not converted to a float
    // value.
    const uint32_t clears = static_cast<uint32_t>(gClearCount);
    std::memcpy(&gCurrent.words[8], &clears, sizeof clears);
    gCurrent.companion = gClearCount;
    return true;
}

// Averages a counter over the frames between the last two snapshots.
float kaWiiVisualContext::getStatisticValue(KA_GFX_STATISTIC statistic)
{
    const float frames = gCurrent.words[0] - gPrevious.words[0];
    // The negated test also rejects a NaN frame delta. It returns -1 before two snapshots differ
    // in frame count, and for any statistic whose enum value lies above DXT1_TILED_TEXTURE_COUNT.
    if (!(frames > 0.0f) || statistic > KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT) return -1.0f;
    switch (statistic) {
    case KA_GFX_STATISTIC_FRAME_COUNT:
        return frames;
    // Texture memory is not averaged: the live counter is returned as is. A zero reading is
    // reported but still returned.
    case KA_GFX_STATISTIC_TEXTURE_ALLOCATED: {
        const long long* memory = getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED);
        if (*memory == 0) kaReportError("Invalid statistic pointer");
        return static_cast<float>(*memory);
    }
    default:
        break;
    }
    // Example: frames 100 then 160 give 60; vertices 30000 then 90000 give (90000 - 30000) / 60 =
    // 1000 per frame.
    const int word = snapshotWord(statistic);
    if (word < 0) return -1.0f;
    return (gCurrent.words[word] - gPrevious.words[word]) / frames;
}

// True only for the statistics listed below; every other one is reported unsupported.
bool kaWiiVisualContext::getStatisticCapability(KA_GFX_STATISTIC statistic)
{
    switch (statistic) {
    case KA_GFX_STATISTIC_VERTEX_COUNT:
    case KA_GFX_STATISTIC_TRIANGLE_COUNT:
    case KA_GFX_STATISTIC_TEXTURE_COUNT:
    case KA_GFX_STATISTIC_TEXTURE_ALLOCATED:
    case KA_GFX_STATISTIC_FRAME_COUNT:
    case KA_GFX_STATISTIC_TEXMEM_SIZE:
    case KA_GFX_STATISTIC_PARTICLE_UPDATE_COUNT:
    case KA_GFX_STATISTIC_PARTICLE_COUNT:
    case KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT:
    case KA_GFX_STATISTIC_RENDERLISTED_TRIANGLE_COUNT:
    case KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT:
    case KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT:
    case KA_GFX_STATISTIC_DXT1_TEXTURE_COUNT:
    case KA_GFX_STATISTIC_DXT1_TILED_TEXTURE_COUNT:
        return true;
    default:
        return false;
    }
}

bool kaWiiVisualContext::getStatistic(KA_GFX_STATISTIC statistic)
{
    kaReportDeprecated("kaVisualContext::getStatistic(KA_GFX_STATISTIC) is being deprecated. Use "
                       "kaVisualContext::getStatisticCapability() instead.");
    return getStatisticCapability(statistic);
}

// Nothing can be switched on or off, so every request fails.
bool kaWiiVisualContext::setStatistic(KA_GFX_STATISTIC, bool)
{
    return false;
}

// Null out-pointers are skipped. Render destinations, lights and textures give their list sizes,
// or 0 when the list is absent. The five other kinds always give 0.
void kaWiiVisualContext::getHandleStatistics(unsigned int* renderDestinations, unsigned int* lights,
                                             unsigned int* textures, unsigned int* cluts, unsigned int* renderLists,
                                             unsigned int* shaderConstants, unsigned int* vertexShaders,
                                             unsigned int* pixelShaders)
{
    if (renderDestinations) *renderDestinations = _pBufList ? static_cast<unsigned int>(_pBufList->getNum()) : 0;
    if (lights) *lights = _pLightList ? static_cast<unsigned int>(_pLightList->getNum()) : 0;
    if (textures) *textures = _pTexList ? static_cast<unsigned int>(_pTexList->getNum()) : 0;
    for (unsigned int* other : {cluts, renderLists, shaderConstants, vertexShaders, pixelShaders}) {
        if (other) *other = 0;
    }
}

} // namespace Gfx
} // namespace Vesk
