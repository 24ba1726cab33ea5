#ifndef BASKEN_KATIMER_H
#define BASKEN_KATIMER_H

// kaTimer: measures elapsed wall-clock time with the performance counter.
// A new timer is started; restart() starts it again from zero.

#include <basken/kaObject.h>

namespace Vesk {

class BASKEN_API kaTimer : public kaObject {
    KA_DECLARE_CLASS(kaTimer, kaObject)

public:
    kaTimer();

    void start() { restart(); }
    void restart();
    // Seconds since the timer was (re)started.
    float getElapsedSeconds() const;
    double getElapsedSecondsDouble() const;

    // The performance counter and its ticks per second.
    static long long getCurrentTicks();
    static long long getTicksPerSecond();

private:
    long long _startTicks;
};

} // namespace Vesk

#endif
