#ifndef BASKEN_KASTATISTICCONTEXT_H
#define BASKEN_KASTATISTICCONTEXT_H

// Statistics: libraries count what they do in their own 64-bit counters and register the
// counters with the global statistic context (kaArkCore::getGlobalStatisticContext) as a
// group of kaStatisticData records.
//
// kaStatisticData: one registered counter: the statistic's id (a number of the library's
// own enumeration), the counter's address, a weight (the counter is read as counter times
// weight; 1 for plain counts) and three flags kept for the readers of the statistics:
//   flag 0  per frame: the value is a count per frame (averaged over frames by readers)
//   flag 1  time: the counter sums ticks of kaStatisticContext::getCurrentTime
//   flag 2  accumulates: the counter only grows (readers take differences between samples)
// reset() clears every part (id -1, no counter, weight 0, flags off).
//
// kaStatisticContext: groups of records by group number. setStatisticGroup registers a list
// of records for a group (the context holds a reference) together with the number of ids of
// the group; every group has a list of switches (a kaBoolList of that many entries, all on
// when the group is registered) that turn the counting of each statistic on and off; the
// libraries read their switches through the address of the list's elements.

#include <basken/kaBoolList.h>
#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class BASKEN_API kaStatisticData {
public:
    kaStatisticData() { reset(); }

    void reset();

    int getStatisticId() const { return _statisticId; }
    void setStatisticId(int id) { _statisticId = id; }
    long long* getValuePointer() const { return _value; }
    void setValuePointer(long long* value) { _value = value; }
    int getWeight() const { return _weight; }
    void setWeight(int weight) { _weight = weight; }
    bool getFlag(int index) const { return index >= 0 && index < FLAG_COUNT && _flags[index]; }
    void setFlag(int index, bool on)
    {
        if (index >= 0 && index < FLAG_COUNT) _flags[index] = on;
    }
    void setFlags(bool perFrame, bool isTime, bool accumulates)
    {
        _flags[0] = perFrame;
        _flags[1] = isTime;
        _flags[2] = accumulates;
    }
    // Counter times weight; 0 without a counter.
    long long getValue() const { return _value ? *_value * _weight : 0; }

    enum { FLAG_PER_FRAME = 0, FLAG_TIME = 1, FLAG_ACCUMULATES = 2, FLAG_COUNT = 3 };

private:
    int _statisticId;
    long long* _value;
    int _weight;
    bool _flags[FLAG_COUNT];
};

// A list of statistic records (reflected parent kaDataList; the records are plain data).
class BASKEN_API kaStatisticDataList : public kaValueList<kaStatisticData> {
    KA_DECLARE_CLASS(kaStatisticDataList, kaDataList)

public:
    kaStatisticDataList() {}
};

class BASKEN_API kaStatisticContext {
public:
    kaStatisticContext();
    ~kaStatisticContext();
    kaStatisticContext(const kaStatisticContext&) = delete;
    kaStatisticContext& operator=(const kaStatisticContext&) = delete;

    // The performance counter and its ticks per second.
    static long long getCurrentTime();
    static long long getTicksPerSecond();

    // Registers (or replaces) a group; false for a null list, a negative group or a count
    // below 1.
    bool setStatisticGroup(kaStatisticDataList* records, int group, int idCount);
    void removeStatisticGroup(int group);
    kaStatisticDataList* getStatisticGroup(int group) const;
    // The switches of a group (null for a group that is not registered).
    kaBoolList* getInternalStatisticStateList(int group) const;
    void setStatisticState(int group, int statisticId, bool on);
    bool getStatisticState(int group, int statisticId) const;
    // The value of the record of that id in the group (counter times weight); false when none.
    bool getStatisticValue(int group, int statisticId, long long& value) const;

    struct Data;

private:
    Data* _data;
};

} // namespace Vesk

#endif
