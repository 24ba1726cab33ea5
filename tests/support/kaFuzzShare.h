#ifndef VESK_TESTS_KAFUZZSHARE_H
#define VESK_TESTS_KAFUZZSHARE_H

// How a fuzzer spends an exact number of inputs (header only): a total shared out among its kinds of
// input, and a budget of candidates (truncations of the seeds, ...) picked evenly from a longer list.

#include <cstddef>
#include <vector>

namespace Vesk {
namespace FuzzHarness {

// `total` shared out in proportion to `weights` (none negative, at least one above zero): the parts add
// up to `total` exactly; what rounding down leaves goes one each to the first parts.
inline std::vector<long long> shareOut(long long total, const std::vector<long long>& weights)
{
    std::vector<long long> parts(weights.size(), 0);
    long long sum = 0;
    for (long long weight : weights) sum += weight;
    if (total <= 0 || sum <= 0) return parts;
    long long given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // total * weight / sum without overflow for any total a run can take.
        parts[i] = total / sum * weights[i] + total % sum * weights[i] / sum;
        given += parts[i];
    }
    for (std::size_t i = 0; given < total; i = (i + 1) % parts.size()) {
        if (weights[i] > 0) {
            ++parts[i];
            ++given;
        }
    }
    return parts;
}

// `budget` of `count` candidates, evenly spaced and the first always among them; every candidate when
// the budget holds them all.
class EvenPick {
public:
    EvenPick(long long count, long long budget)
        : _count(count > 0 ? count : 0), _budget(budget < 0            ? 0
                                                     : budget > _count ? _count
                                                                       : budget)
    {}
    long long picked() const { return _budget; }
    // Whether candidate i (0 to count - 1) is one of the picked.
    bool picks(long long i) const
    {
        if (i < 0 || i >= _count) return false;
        return ceilShare(i + 1) > ceilShare(i);
    }

private:
    // ceil(i * budget / count): grows by one at exactly `budget` of the candidates.
    long long ceilShare(long long i) const
    {
        if (_count == 0) return 0;
        const long long whole = i / _count * _budget;
        const long long rest = i % _count * _budget;
        return whole + (rest + _count - 1) / _count;
    }
    long long _count;
    long long _budget;
};

} // namespace FuzzHarness
} // namespace Vesk

#endif
