/*
 * Measures elapsed time with the performance counter: a timer keeps the tick count of construction
 * or restart, and elapsed seconds are the tick difference divided by the counter frequency.
 */
#include <basken/kaTimer.h>

#include <windows.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaTimer, KA_CONCRETE) {}

kaTimer::kaTimer() : _startTicks(getCurrentTicks()) {}

void kaTimer::restart()
{
    _startTicks = getCurrentTicks();
}

double kaTimer::getElapsedSecondsDouble() const
{
    // For example 30,000,000 ticks at 10,000,000 per second give 3.0.
    return static_cast<double>(getCurrentTicks() - _startTicks) / static_cast<double>(getTicksPerSecond());
}

float kaTimer::getElapsedSeconds() const
{
    return static_cast<float>(getElapsedSecondsDouble());
}

long long kaTimer::getCurrentTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

long long kaTimer::getTicksPerSecond()
{
    // Read once; a nonpositive frequency becomes 1 so the division never divides by zero.
    static const long long frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1LL;
    }();
    return frequency;
}

} // namespace Vesk
