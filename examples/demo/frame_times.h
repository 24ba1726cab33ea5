#ifndef VESK_DEMO_FRAME_TIMES_H
#define VESK_DEMO_FRAME_TIMES_H

// What the post effects cost in frame time, from each frame drawn twice: with the effects and without
// them. The first frame also readies the device and is given apart; the others are averaged.
//
// The cost is the mean of the frames' differences (each frame's time with the effects less its time
// without, so that a change of the machine's load between frames cancels out). Its noise is read from
// the spread of those differences: the 95 % confidence half-width of their mean (Student's t times the
// standard error), rounded up to the tenth of a millisecond the cost is shown in (so at least 0.1 ms).
// A cost within it is not told from nothing and reads "about 0 ms"; one beyond it is printed as
// measured. With fewer than two frames after the first there is no spread to read, and the cost is
// printed as measured.

#include <string>
#include <vector>

namespace Demo {

class FrameTimes {
public:
    // One frame's times in seconds, frame 0 first.
    void add(double withEffects, double withoutEffects);
    // The lines the demo prints after a run (each without the "demo: " in front of it).
    std::vector<std::string> describe() const;

private:
    std::vector<double> _with;
    std::vector<double> _without;
};

} // namespace Demo

#endif
