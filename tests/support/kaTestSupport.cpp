/*
 * Implements the test captures and the process-wide resets through the core's hooks. Each capture
 * saves the handler or recorder in place, with its user data, when it is built. It then installs
 * its own static function with `this` as user data and puts the saved pair back in its destructor,
 * so captures must end in the reverse order of their making. Captured data lives in an Impl and is
 * read and written only under that Impl's mutex. The registry scope takes a registration mark and
 * unregisters everything after it.
 */
#include <kaTestSupport.h>

#include <basken/kaCoreRegistration.h>
#include <basken/kaMetaObject.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Vesk {

// ---------------------------------------------------------------------------
// kaReportCapture

struct kaReportCapture::Impl {
    std::mutex lock;
    kaReportHandler previous = nullptr;
    void* previousData = nullptr;
    int answer = KA_REPORT_ANSWER_CONTINUE;
    std::vector<KA_REPORT_LEVEL> levels;
    std::vector<std::string> texts;
};

kaReportCapture::kaReportCapture(int answer) : _impl(new Impl)
{
    _impl->answer = answer;
    // The replaced handler is kept only to restore it later; unlike the allocation capture,
    // reports are not passed on to it.
    _impl->previous = kaGetReportHandler(&_impl->previousData);
    kaSetReportHandler(&handle, this);
}

kaReportCapture::~kaReportCapture()
{
    kaSetReportHandler(_impl->previous, _impl->previousData);
    delete _impl;
}

// userData is the capture that kaSetReportHandler was given. A null text is stored as "", so
// getText never returns null. The answer read here is the current one, so setAnswer between two
// reports changes what the second report gets.
int kaReportCapture::handle(KA_REPORT_LEVEL level, const char* text, void* userData)
{
    kaReportCapture* capture = static_cast<kaReportCapture*>(userData);
    std::lock_guard<std::mutex> guard(capture->_impl->lock);
    capture->_impl->levels.push_back(level);
    capture->_impl->texts.push_back(text ? text : "");
    return capture->_impl->answer;
}

void kaReportCapture::setAnswer(int answer)
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    _impl->answer = answer;
}

int kaReportCapture::count() const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    return static_cast<int>(_impl->texts.size());
}

int kaReportCapture::count(KA_REPORT_LEVEL level) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    int n = 0;
    for (KA_REPORT_LEVEL l : _impl->levels) n += l == level ? 1 : 0;
    return n;
}

KA_REPORT_LEVEL kaReportCapture::getLevel(int index) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    // A bad index answers KA_REPORT_LEVEL_COUNT, which no stored report carries.
    if (index < 0 || index >= static_cast<int>(_impl->levels.size())) return KA_REPORT_LEVEL_COUNT;
    return _impl->levels[static_cast<size_t>(index)];
}

const char* kaReportCapture::getText(int index) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    if (index < 0 || index >= static_cast<int>(_impl->texts.size())) return "";
    // The pointer stays good only until the next report or clear: a push_back may move the
    // strings.
    return _impl->texts[static_cast<size_t>(index)].c_str();
}

const char* kaReportCapture::getLastText() const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    return _impl->texts.empty() ? "" : _impl->texts.back().c_str();
}

int kaReportCapture::countContaining(const char* text) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    int n = 0;
    // A null text searches for "", which every text contains, so the result equals count().
    for (const std::string& t : _impl->texts) n += t.find(text ? text : "") != std::string::npos ? 1 : 0;
    return n;
}

void kaReportCapture::clear()
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    _impl->levels.clear();
    _impl->texts.clear();
}

// ---------------------------------------------------------------------------
// kaAllocationCapture

struct kaAllocationCapture::Impl {
    // The texts are copied so the record outlives the caller's strings; the has flags keep a null
    // field apart from an empty one.
    struct Entry {
        kaAllocationRecord record;
        std::string category, name, description, file;
        bool hasCategory, hasName, hasDescription, hasFile;
    };
    std::mutex lock;
    kaAllocationRecorder previous = nullptr;
    void* previousData = nullptr;
    // Entries are held by pointer so the record addresses handed out by get and find stay fixed
    // when the vector grows.
    std::vector<Entry*> entries;

    // Points the record's text fields at the Entry's own strings; it must run after the strings
    // are assigned, since the assignment may move their buffers.
    void fix(Entry& entry)
    {
        entry.record.category = entry.hasCategory ? entry.category.c_str() : nullptr;
        entry.record.name = entry.hasName ? entry.name.c_str() : nullptr;
        entry.record.description = entry.hasDescription ? entry.description.c_str() : nullptr;
        entry.record.file = entry.hasFile ? entry.file.c_str() : nullptr;
    }
};

kaAllocationCapture::kaAllocationCapture() : _impl(new Impl)
{
    _impl->previous = kaGetAllocationRecorder(&_impl->previousData);
    kaSetAllocationRecorder(&record, this);
}

kaAllocationCapture::~kaAllocationCapture()
{
    kaSetAllocationRecorder(_impl->previous, _impl->previousData);
    for (Impl::Entry* entry : _impl->entries) delete entry;
    delete _impl;
}

void kaAllocationCapture::record(const kaAllocationRecord& record, void* userData)
{
    kaAllocationCapture* capture = static_cast<kaAllocationCapture*>(userData);
    // The entry is built outside the lock; only the push_back and the forwarding hold it.
    Impl::Entry* entry = new Impl::Entry;
    entry->record = record;
    entry->hasCategory = record.category != nullptr;
    entry->hasName = record.name != nullptr;
    entry->hasDescription = record.description != nullptr;
    entry->hasFile = record.file != nullptr;
    if (record.category) entry->category = record.category;
    if (record.name) entry->name = record.name;
    if (record.description) entry->description = record.description;
    if (record.file) entry->file = record.file;
    capture->_impl->fix(*entry);
    std::lock_guard<std::mutex> guard(capture->_impl->lock);
    capture->_impl->entries.push_back(entry);
    // Passing the record on to the replaced recorder lets nested captures, and any recorder
    // outside them, see every record.
    if (capture->_impl->previous) capture->_impl->previous(record, capture->_impl->previousData);
}

int kaAllocationCapture::count() const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    return static_cast<int>(_impl->entries.size());
}

const kaAllocationRecord* kaAllocationCapture::get(int index) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    if (index < 0 || index >= static_cast<int>(_impl->entries.size())) return nullptr;
    return &_impl->entries[static_cast<size_t>(index)]->record;
}

const kaAllocationRecord* kaAllocationCapture::findObject(const char* className) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    // The search runs newest first, so of two kaImage allocations the second one is returned.
    for (size_t i = _impl->entries.size(); i-- > 0;) {
        const Impl::Entry* entry = _impl->entries[i];
        // Only object-allocation records count, and a null class name matches nothing.
        if (entry->record.kind == kaAllocationRecord::OBJECT_ALLOCATE && entry->hasName && className &&
            entry->name == className) {
            return &entry->record;
        }
    }
    return nullptr;
}

const kaAllocationRecord* kaAllocationCapture::findDescription(const char* description) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    for (size_t i = _impl->entries.size(); i-- > 0;) {
        const Impl::Entry* entry = _impl->entries[i];
        if (entry->hasDescription && description && entry->description == description) return &entry->record;
    }
    return nullptr;
}

void kaAllocationCapture::clear()
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    // Records returned earlier point into the deleted entries and must not be used after clear.
    for (Impl::Entry* entry : _impl->entries) delete entry;
    _impl->entries.clear();
}

// ---------------------------------------------------------------------------

namespace {

std::vector<kaTestProcessStateReset>& processStateResets()
{
    // A function-local static exists from its first call, whatever the order of static
    // initialisation of the callers.
    static std::vector<kaTestProcessStateReset> resets;
    return resets;
}

} // namespace

void kaTestAddProcessStateReset(kaTestProcessStateReset reset)
{
    std::vector<kaTestProcessStateReset>& resets = processStateResets();
    // A null reset is ignored, and the linear scan drops a function already added.
    if (!reset) return;
    for (kaTestProcessStateReset known : resets) {
        if (known == reset) return;
    }
    resets.push_back(reset);
}

void kaTestResetProcessState()
{
    kaResetReportSites();
    kaSetReportHandler(nullptr, nullptr);
    kaSetAllocationRecorder(nullptr, nullptr);
    // The resets run in the order they were added, after the core's hooks are back to their
    // defaults.
    for (kaTestProcessStateReset reset : processStateResets()) reset();
}

kaTestRegistryScope::kaTestRegistryScope() : _mark(0)
{
    // The core's own classes stay registered: they are registered before the mark.
    Core::kaArkRegisterForKABFiles();
    _mark = kaMetaObject::getRegistrationMark();
}

kaTestRegistryScope::~kaTestRegistryScope()
{
    // Unregisters the classes registered after the mark, that is during this scope's life.
    kaMetaObject::unregisterClassesAfter(_mark);
}

} // namespace Vesk
