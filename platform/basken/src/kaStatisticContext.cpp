/*
 * Maps group numbers to a caller's list of statistic records plus an on/off state for each
 * statistic id, all on at first. Groups are held by smart pointers in a map guarded by a mutex;
 * the getters return raw pointers after the lock is released. A value is read by scanning the
 * group's records for the first one with the id and a value pointer. The global context is made on
 * first request and never freed.
 */
#include <basken/kaStatisticContext.h>

#include <basken/kaArkCore.h>
#include <basken/kaMetaObject.h>
#include <basken/kaTimer.h>

#include <map>
#include <mutex>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaStatisticDataList, KA_CONCRETE)
{
    // Describes the inherited _data memory as struct elements of sizeof(kaStatisticData) bytes.
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data) data->setMemType(kaStructMetaField::getMetaField(), sizeof(kaStatisticData));
}

void kaStatisticData::reset()
{
    // An id of -1 marks a record that is not in use.
    _statisticId = -1;
    _value = nullptr;
    _weight = 0;
    for (bool& flag : _flags) flag = false;
}

namespace {

struct Group {
    kaSmartPointer<kaStatisticDataList> records;
    kaSmartPointer<kaBoolList> states;
};

} // namespace

struct kaStatisticContext::Data {
    mutable std::mutex lock;
    std::map<int, Group> groups;
};

kaStatisticContext::kaStatisticContext() : _data(new Data) {}

kaStatisticContext::~kaStatisticContext()
{
    delete _data;
}

long long kaStatisticContext::getCurrentTime()
{
    return kaTimer::getCurrentTicks();
}

long long kaStatisticContext::getTicksPerSecond()
{
    return kaTimer::getTicksPerSecond();
}

bool kaStatisticContext::setStatisticGroup(kaStatisticDataList* records, int group, int idCount)
{
    // Bad arguments are refused before anything is allocated.
    if (!records || group < 0 || idCount < 1) return false;
    kaSmartPointer<kaBoolList> states(
        kaBoolList::instantiateRefFromPoolTracked(kaMemoryPoolStatistics_function(), kaCoreReflection::tag, nullptr,
                                                  "kaStatisticContext", __FILE__, __LINE__, 0));
    // The state list is built before the lock is taken; if that fails, any existing group with
    // this number is left as it was.
    if (!states || !states->setCount(idCount)) return false;
    for (int i = 0; i < idCount; ++i) states->set(i, true);
    std::lock_guard<std::mutex> guard(_data->lock);
    // operator[] creates the group or replaces an existing one, which drops the old references.
    Group& entry = _data->groups[group];
    entry.records = records;
    entry.states = states;
    return true;
}

void kaStatisticContext::removeStatisticGroup(int group)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    _data->groups.erase(group);
}

kaStatisticDataList* kaStatisticContext::getStatisticGroup(int group) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    auto found = _data->groups.find(group);
    return found == _data->groups.end() ? nullptr : found->second.records.getRaw();
}

kaBoolList* kaStatisticContext::getInternalStatisticStateList(int group) const
{
    std::lock_guard<std::mutex> guard(_data->lock);
    auto found = _data->groups.find(group);
    return found == _data->groups.end() ? nullptr : found->second.states.getRaw();
}

void kaStatisticContext::setStatisticState(int group, int statisticId, bool on)
{
    kaBoolList* states = getInternalStatisticStateList(group);
    // An id outside the group's count is ignored here and reads as off in getStatisticState.
    if (states && statisticId >= 0 && statisticId < states->getCount()) states->set(statisticId, on);
}

bool kaStatisticContext::getStatisticState(int group, int statisticId) const
{
    kaBoolList* states = getInternalStatisticStateList(group);
    return states && statisticId >= 0 && statisticId < states->getCount() && states->get(statisticId);
}

bool kaStatisticContext::getStatisticValue(int group, int statisticId, long long& value) const
{
    kaStatisticDataList* records = getStatisticGroup(group);
    if (!records) return false;
    for (int i = 0; i < records->getCount(); ++i) {
        const kaStatisticData& record = records->getArray()[i];
        // Records without a value pointer are skipped, and the first match wins.
        if (record.getStatisticId() == statisticId && record.getValuePointer()) {
            value = record.getValue();
            return true;
        }
    }
    return false;
}

kaStatisticContext* kaArkCore::getGlobalStatisticContext()
{
    static kaStatisticContext* context = new kaStatisticContext;
    return context;
}

} // namespace Vesk
