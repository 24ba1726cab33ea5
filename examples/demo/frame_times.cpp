// What the post effects cost in frame time (frame_times.h).
#include "frame_times.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Demo {

namespace {

// Student's t for a two-sided 95 % confidence interval, by degrees of freedom: the table to 10, then
// 1.96 + 2.4 / dof, within 0.03 of the true value.
double studentT95(int degreesOfFreedom)
{
    static const double kTable[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228};
    if (degreesOfFreedom <= 10) return kTable[degreesOfFreedom - 1];
    return 1.96 + 2.4 / degreesOfFreedom;
}

} // namespace

void FrameTimes::add(double withEffects, double withoutEffects)
{
    _with.push_back(withEffects * 1000.0);
    _without.push_back(withoutEffects * 1000.0);
}

std::vector<std::string> FrameTimes::describe() const
{
    std::vector<std::string> lines;
    const int frames = static_cast<int>(_with.size());
    if (frames == 0) return lines;
    // The frames after the first, or the first alone.
    const int first = frames > 1 ? 1 : 0;
    const int timed = frames - first;
    double with = 0.0;
    double without = 0.0;
    for (int i = first; i < frames; ++i) {
        with += _with[i];
        without += _without[i];
    }
    with /= timed;
    without /= timed;
    const double cost = with - without;

    char costText[128];
    std::snprintf(costText, sizeof(costText), "%.1f ms a frame", cost);
    if (timed >= 2) {
        // The spread of the frames' differences, their mean's standard error and the half-width of its
        // 95 % interval, rounded up to the tenth of a millisecond shown.
        double squares = 0.0;
        for (int i = first; i < frames; ++i) {
            const double deviation = _with[i] - _without[i] - cost;
            squares += deviation * deviation;
        }
        const double standardError = std::sqrt(squares / (timed - 1) / timed);
        const double noise = std::max(0.1, std::ceil(studentT95(timed - 1) * standardError * 10.0) / 10.0);
        if (std::fabs(cost) <= noise)
            std::snprintf(costText, sizeof(costText), "about 0 ms a frame (within the measurement's +/-%.1f ms)",
                          noise);
    }
    char line[512];
    std::snprintf(line, sizeof(line),
                  "the post effects cost %s: %.1f ms with them (%.1f frames a second), %.1f ms without (%.1f a "
                  "second)",
                  costText, with, 1000.0 / with, without, 1000.0 / without);
    lines.push_back(line);
    if (frames > 1)
        std::snprintf(line, sizeof(line),
                      "(frames 1 to %d, each drawn both ways and copied to memory, wall-clock time; frame 0, which "
                      "also readies the device, took %.1f ms with them and %.1f ms without)",
                      frames - 1, _with[0], _without[0]);
    else
        std::snprintf(line, sizeof(line),
                      "(frame 0, drawn both ways and copied to memory, wall-clock time; it also readies the device)");
    lines.push_back(line);
    return lines;
}

} // namespace Demo
