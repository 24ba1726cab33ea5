#ifndef HOLLIN_KAINTHISTOGRAM_H
#define HOLLIN_KAINTHISTOGRAM_H

// Histograms: counts of samples in equal-width bins over a value range.
//
// initialize(binCount, lowest, highest) sets up binCount bins that cover lowest..highest
// (for integers both ends included: initialize(256, 0, 255) gives one bin per byte value)
// and clears the counts. A sample below the range counts in bin 0, one above it in the
// last bin. A histogram that is not initialized has no bin and ignores samples.

#include <type_traits>
#include <vector>

namespace Vesk {

template <class T>
class kaTHistogram {
public:
    kaTHistogram() : _lowest(T()), _highest(T()), _sampleCount(0) {}
    kaTHistogram(int binCount, T lowest, T highest) : kaTHistogram() { initialize(binCount, lowest, highest); }

    void initialize(int binCount, T lowest, T highest)
    {
        _bins.assign(binCount > 0 ? static_cast<size_t>(binCount) : 0u, 0u);
        _lowest = lowest;
        _highest = highest < lowest ? lowest : highest;
        _sampleCount = 0;
    }
    void clear()
    {
        _bins.assign(_bins.size(), 0u);
        _sampleCount = 0;
    }

    int getBinCount() const { return static_cast<int>(_bins.size()); }
    T getLowest() const { return _lowest; }
    T getHighest() const { return _highest; }

    // Bin of a value (clamped to the bins); -1 when there is no bin.
    int getBin(T value) const
    {
        const int count = getBinCount();
        if (count == 0) return -1;
        if (!(value > _lowest)) return 0;
        if (!(value < _highest)) return count - 1;
        const double width = span() / count;
        const int bin = static_cast<int>((static_cast<double>(value) - static_cast<double>(_lowest)) / width);
        return bin < count ? bin : count - 1;
    }

    void addSample(T value)
    {
        const int bin = getBin(value);
        if (bin < 0) return;
        ++_bins[static_cast<size_t>(bin)];
        ++_sampleCount;
    }

    // Samples counted in a bin; 0 for a bin that does not exist.
    unsigned int getBinValue(int bin) const
    {
        return (bin >= 0 && bin < getBinCount()) ? _bins[static_cast<size_t>(bin)] : 0u;
    }
    unsigned int getSampleCount() const { return _sampleCount; }

private:
    // Width of the covered range: integers include both ends.
    double span() const
    {
        const double s = static_cast<double>(_highest) - static_cast<double>(_lowest);
        return std::is_integral<T>::value ? s + 1.0 : s;
    }

    std::vector<unsigned int> _bins;
    T _lowest;
    T _highest;
    unsigned int _sampleCount;
};

class kaIntHistogram : public kaTHistogram<int> {
public:
    kaIntHistogram() = default;
    kaIntHistogram(int binCount, int lowest, int highest) : kaTHistogram<int>(binCount, lowest, highest) {}
};

} // namespace Vesk

#endif
