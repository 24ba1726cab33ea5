// kaDxVisualContext: the registration of the Direct3D statistic counters (dxCommon/kaDxStatistics.h)
// with the core's global statistic context, snapshots and the statistics queries.
#include "win32DX/kaDxVisualContext.h"

#include "dxCommon/kaDxStatistics.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <basken/kaStatisticContext.h>

namespace Vesk {
namespace Gfx {

namespace {

// The snapshotted statistics.
const KA_GFX_STATISTIC kSnapshot[8] = {KA_GFX_STATISTIC_FRAME_COUNT,
                                       KA_GFX_STATISTIC_TEXTURE_COUNT,
                                       KA_GFX_STATISTIC_TRIANGLE_COUNT,
                                       KA_GFX_STATISTIC_DRAW_CALL_COUNT,
                                       KA_GFX_STATISTIC_VERTEX_COUNT,
                                       KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT,
                                       KA_GFX_STATISTIC_GPU_BLEND_VERTEX_COUNT,
                                       KA_GFX_STATISTIC_TRANSFORM_COUNT};
// Two readings of the kSnapshot counters, entry i matching kSnapshot[i]. getStatistic moves
// gCurrent into gPrevious and reads fresh values, so getStatisticValue works on the change between
// its last two calls.
long long gPrevious[8] = {};
long long gCurrent[8] = {};

// Points into the global statistic context's state list for group 1. initStatistic sets it and
// resetStatistics clears it; otherwise it stays null.
const bool* gVertexStatisticsSwitch = nullptr;

// Linear search of kSnapshot that returns the position of a statistic, or -1 when it is not
// snapshotted. getStatisticValue only asks for statistics that are in the table.
int snapshotIndex(KA_GFX_STATISTIC statistic)
{
    for (int i = 0; i < 8; ++i) {
        if (kSnapshot[i] == statistic) return i;
    }
    return -1;
}

} // namespace

// Forwards to the static kaDxStatistics store; no state of this context is read or changed.
void kaDxVisualContext::addStatistic(KA_GFX_STATISTIC statistic, long long amount)
{
    kaDxStatistics::add(statistic, amount);
}

long long kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC statistic)
{
    return kaDxStatistics::get(statistic);
}

// Null until initStatistic finds a non-empty state list for group 1, and null again after
// resetStatistics.
const bool* kaDxVisualContext::getVertexStatisticsSwitch()
{
    return gVertexStatisticsSwitch;
}

// Zeroes the counters and both snapshots. The group is removed from the global context only when
// initStatistic left a switch pointer behind.
void kaDxVisualContext::resetStatistics()
{
    kaDxStatistics::reset();
    for (int i = 0; i < 8; ++i) gPrevious[i] = gCurrent[i] = 0;
    if (gVertexStatisticsSwitch) {
        if (kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext())
            global->removeStatisticGroup(1);
        // Cleared after the group is removed, because it points into that group's state list.
        gVertexStatisticsSwitch = nullptr;
    }
}

// Builds one statistic record per kaDxStatistics counter, each pointing at that counter's live
// value. It then registers the list with the global context as group 1, sized for
// KA_GFX_STATISTIC_MAX_COUNT.
void kaDxVisualContext::initStatistic()
{
    // An already set context means initStatistic ran before. The error is reported, and the code
    // still goes on to adopt a new list.
    if (_statisticContext) kaReportError("Invalid initial value for the visual context");
    _statisticContext.adopt(kaStatisticDataList::instantiateFromPoolTracked(kaMemoryPoolStatistics_function(), 16,
                                                                            "Gfx", nullptr, __FILE__, __LINE__));
    // The pool allocation can fail; nothing is registered in that case.
    if (!_statisticContext) return;
    _statisticContext->setCapacity(kaDxStatistics::COUNTER_COUNT);
    _statisticContext->setCount(kaDxStatistics::COUNTER_COUNT);
    // One record is reused for every counter. Only the id, value pointer and flags change per
    // entry; the weight stays 1.
    kaStatisticData record;
    record.reset();
    record.setWeight(1);
    for (int i = 0; i < kaDxStatistics::COUNTER_COUNT; ++i) {
        const kaDxStatistics::Counter& counter = kaDxStatistics::getCounter(i);
        record.setStatisticId(counter.statistic);
        record.setValuePointer(kaDxStatistics::getValue(i));
        record.setFlags(counter.perFrame, counter.isTime, counter.accumulates);
        _statisticContext->set(i, record);
    }
    kaStatisticContext* global = ArkCore_function()->getGlobalStatisticContext();
    if (!global) {
        kaReportError("Invalid global statistic context");
        return;
    }
    global->setStatisticGroup(_statisticContext, 1, KA_GFX_STATISTIC_MAX_COUNT);
    if (kaBoolList* switches = global->getInternalStatisticStateList(1)) {
        // Only the first switch of the group's list is kept; an empty list leaves the pointer
        // null.
        gVertexStatisticsSwitch = switches->getCount() > 0 ? &switches->getArray()[0] : nullptr;
    }
}

// The requested on/off value is ignored. The result only says whether the statistic is supported.
bool kaDxVisualContext::setStatistic(KA_GFX_STATISTIC statistic, bool)
{
    return getStatisticCapability(statistic);
}

// Call this once per measuring interval. Each call moves the current readings to gPrevious, so
// averages cover the time between the last two calls.
bool kaDxVisualContext::getStatistic()
{
    for (int i = 0; i < 8; ++i) {
        gPrevious[i] = gCurrent[i];
        gCurrent[i] = getStatisticCounter(kSnapshot[i]);
    }
    return true;
}

bool kaDxVisualContext::getStatistic(KA_GFX_STATISTIC statistic)
{
    kaReportDeprecated("kaVisualContext::getStatistic(KA_GFX_STATISTIC) is being deprecated. Use "
                       "kaVisualContext::getStatisticCapability() instead.");
    return getStatisticCapability(statistic);
}

// Lists the statistics reported as supported. PARTICLE_UPDATE_COUNT and PARTICLE_COUNT are listed
// here, but getStatisticValue has no case for them and gives -1.
bool kaDxVisualContext::getStatisticCapability(KA_GFX_STATISTIC statistic)
{
    switch (statistic) {
    case KA_GFX_STATISTIC_VERTEX_COUNT:
    case KA_GFX_STATISTIC_TRIANGLE_COUNT:
    case KA_GFX_STATISTIC_TEXTURE_COUNT:
    case KA_GFX_STATISTIC_TEXTURE_ALLOCATED:
    case KA_GFX_STATISTIC_FRAME_COUNT:
    case KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED:
    case KA_GFX_STATISTIC_DRAW_CALL_COUNT:
    case KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT:
    case KA_GFX_STATISTIC_GPU_BLEND_VERTEX_COUNT:
    case KA_GFX_STATISTIC_TRANSFORM_COUNT:
    case KA_GFX_STATISTIC_PARTICLE_UPDATE_COUNT:
    case KA_GFX_STATISTIC_PARTICLE_COUNT:
        return true;
    default:
        return false;
    }
}

// Per-frame averages taken from the last two snapshots. Example: a frame counter of 100 then 110
// and a triangle counter of 5000 then 8000 give 10 frames and 3000 / 10 = 300 triangles per frame.
// FRAME_COUNT gives the frame difference itself. The two allocation statistics give the live
// counter, and any other statistic gives -1.
float kaDxVisualContext::getStatisticValue(KA_GFX_STATISTIC statistic)
{
    const int frameIndex = snapshotIndex(KA_GFX_STATISTIC_FRAME_COUNT);
    const double frames = static_cast<double>(gCurrent[frameIndex] - gPrevious[frameIndex]);
    switch (statistic) {
    case KA_GFX_STATISTIC_VERTEX_COUNT:
    case KA_GFX_STATISTIC_TRIANGLE_COUNT:
    case KA_GFX_STATISTIC_TEXTURE_COUNT:
    case KA_GFX_STATISTIC_DRAW_CALL_COUNT:
    case KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT:
    case KA_GFX_STATISTIC_GPU_BLEND_VERTEX_COUNT:
    case KA_GFX_STATISTIC_TRANSFORM_COUNT: {
        // An interval without frames has no average: 0.
        if (frames == 0.0) return 0.0f;
        const int index = snapshotIndex(statistic);
        return static_cast<float>(static_cast<double>(gCurrent[index] - gPrevious[index]) / frames);
    }
    case KA_GFX_STATISTIC_FRAME_COUNT:
        return static_cast<float>(frames);
    case KA_GFX_STATISTIC_TEXTURE_ALLOCATED:
    case KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED:
        return static_cast<float>(getStatisticCounter(statistic));
    default:
        return -1.0f;
    }
}

// Reports the capacity of each handle pool, not how many handles are in use. A missing pool gives
// 0, null out-pointers are skipped, and cluts and render lists are always 0.
void kaDxVisualContext::getHandleStatistics(unsigned int* renderDestinations, unsigned int* lights,
                                            unsigned int* textures, unsigned int* cluts, unsigned int* renderLists,
                                            unsigned int* shaderConstants, unsigned int* vertexShaders,
                                            unsigned int* pixelShaders)
{
    if (renderDestinations) *renderDestinations = _pBufList ? static_cast<unsigned int>(_pBufList->getCapacity()) : 0;
    if (lights) *lights = _lightList ? static_cast<unsigned int>(_lightList->getCapacity()) : 0;
    if (textures) {
        kaTextureHandlePool* pool = _textureHelper ? _textureHelper->getTexList() : nullptr;
        *textures = pool ? static_cast<unsigned int>(pool->getCapacity()) : 0;
    }
    if (cluts) *cluts = 0;
    if (renderLists) *renderLists = 0;
    if (shaderConstants) {
        kaVCConstantHandlePool* pool = _shaderConstantHelper ? _shaderConstantHelper->getConstantList() : nullptr;
        *shaderConstants = pool ? static_cast<unsigned int>(pool->getCapacity()) : 0;
    }
    if (vertexShaders) *vertexShaders = _pVertexShaders ? static_cast<unsigned int>(_pVertexShaders->getCapacity()) : 0;
    if (pixelShaders) *pixelShaders = _pPixelShaders ? static_cast<unsigned int>(_pPixelShaders->getCapacity()) : 0;
}

} // namespace Gfx
} // namespace Vesk
