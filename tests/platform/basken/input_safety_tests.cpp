// The core under damaged input: object files whose counts, classes and references do not hold,
// lists whose storage is shorter than they say, memory files, the memory target, long chains of
// objects and setting conversions. Each file is crafted record by record (kaFuzzObjectFile.h).
#include <basken/kaContext.h>
#include <basken/kaCoreRegistration.h>
#include <basken/kaFileContext.h>
#include <basken/kaHandlePool.h>
#include <basken/kaIntHashTable.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaRegistry.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>
#include <kaCoreFuzz.h>
#include <kaFuzzObjectFile.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Fuzz;

namespace {

// Live blocks of every pool and interned texts.
struct Level {
    long blocks;
    size_t texts;
};

Level level()
{
    std::set<kaMemoryPool*> pools;
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id) {
        if (kaMemoryPool* pool = kaGetMemoryPool(id)) pools.insert(pool);
    }
    Level now = {0, kaStringRef::getInternedCount()};
    for (kaMemoryPool* pool : pools) now.blocks += pool->getBlockCount();
    return now;
}

#define EXPECT_LEVEL(before, what) \
    do { \
        const Level after_ = level(); \
        EXPECT_EQ((before).blocks, after_.blocks) << (what) << ": blocks left behind"; \
        EXPECT_EQ((before).texts, after_.texts) << (what) << ": texts left behind"; \
    } while (0)

class CoreInputSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        Core::kaArkRegisterForKABFiles();
        kaFileContext::getInstance();
    }
    void TearDown() override { kaTestResetProcessState(); }

    // Reads a crafted file, handing out up to four roots.
    int read(const ObjectFileModel& model, kaObject** roots)
    {
        const Bytes bytes = model.serialize();
        return kaObjectFile::readBuffer(bytes.data(), bytes.size(), roots, 4);
    }
};

Bytes u32s(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values) putU32(out, value);
    return out;
}

// A list record: count, capacity and (unless omitted) storage.
void addList(ObjectFileModel& model, uint32_t object, int count, int capacity, const Bytes* data)
{
    model.addField(object, "_count", intPayload(count));
    model.addField(object, "_capacity", intPayload(capacity));
    if (data) model.addField(object, "_data", *data);
}

} // namespace

// Refusing a file releases what was read so far: lists whose counts the file set beyond their
// storage (or with no storage at all) are released by what their storage holds. The root table
// names no object, so every file is refused after all its fields were read.
TEST_F(CoreInputSafetyTest, RefusedFilesReleaseListsByTheirStorageNotTheirCounts)
{
    const Bytes oneText = textBlockPayload({"a"});
    const Bytes oneRef = refBlockPayload({2});
    const Bytes oneInt = blockPayload(1, 4, u32s({7}));
    const Bytes threeBytes = blockPayload(3, 1, Bytes{1, 2, 3});
    const struct {
        const char* what;
        const char* list;
        int count, capacity;
        const Bytes* data;
        const char* second; // a second object (a list element or a free list)
    } cases[] = {
        {"texts without storage", "kaStringRefList", 1000, 1000, nullptr, nullptr},
        {"texts at a negative count", "kaStringRefList", -5, 3, &oneText, nullptr},
        {"texts past their storage", "kaStringRefList", 3, 3, &oneText, nullptr},
        {"objects past their storage", "kaObjectList", 50, 50, &oneRef, "kaStringObj"},
        {"numbers at a negative capacity", "kaIntList", 100, -1, &oneInt, nullptr},
        {"records past their storage", "kaHandlePool", 7, 7, &threeBytes, "kaUnsignedShortList"},
    };
    for (const auto& c : cases) {
        for (uint32_t root : {99u, 1u}) { // refused by its root table, then read for use
            ObjectFileModel model;
            const uint32_t list = model.addObject(c.list);
            addList(model, list, c.count, c.capacity, c.data);
            if (c.second) {
                const uint32_t second = model.addObject(c.second);
                if (std::strcmp(c.second, "kaUnsignedShortList") == 0) {
                    const Bytes entries = blockPayload(1, 2, Bytes{1, 0});
                    addList(model, second, 9, 9, &entries);
                    model.addField(list, "_freeList", refPayload(second));
                } else {
                    model.addField(second, "_value", textPayload("element"));
                }
            }
            model.roots.push_back(root);
            const Level before = level();
            kaReportCapture reports;
            kaObject* roots[4] = {};
            const int n = read(model, roots);
            if (root == 99) {
                EXPECT_EQ(-1, n) << c.what;
                EXPECT_GE(reports.count(), 1) << c.what;
            }
            for (int i = 0; i < n; ++i) {
                kaDataList* read = kaDataList::dynamicCast(roots[i]);
                ASSERT_NE(nullptr, read) << c.what;
                EXPECT_TRUE(read->holdsStorage(read->getElementSize())) << c.what;
                kaObject::release(roots[i]);
            }
            EXPECT_LEVEL(before, c.what);
        }
    }
}

// A copy whose storage cannot be had (its pool is exhausted) is left empty, not with its source's count.
TEST_F(CoreInputSafetyTest, CopyWithoutMemoryForItsStorageIsEmpty)
{
    const Level before = level();
    {
        kaSmartPointer<kaStringRefList> texts(kaStringRefList::instantiateRefTracked(0x10000, nullptr));
        texts->append(kaStringRef("one"));
        texts->append(kaStringRef("two"));
        texts->append(kaStringRef("three"));
        kaSmartPointer<kaObjectList> objects(kaObjectList::instantiateRefTracked(0x10000, nullptr));
        objects->append(texts);
        for (kaDataList* source : std::vector<kaDataList*>{texts, objects}) {
            kaSmartPointer<kaMemoryPool> pool(kaMemoryPool::instantiateRefTracked(0x10000, nullptr));
            pool->setLimit(source->getMeta()->getAllocSize() + 8); // the object, not its storage
            kaReportCapture reports;
            kaDataList* copy = static_cast<kaDataList*>(source->createCopy(true, pool));
            ASSERT_NE(nullptr, copy);
            EXPECT_GE(reports.count(), 1);
            EXPECT_EQ(0, copy->getCount());
            EXPECT_EQ(0, copy->getCapacity());
            EXPECT_EQ(nullptr, copy->getData());
            copy->release();
        }
        EXPECT_EQ(2, texts->getRefCount()); // its own and the object list's
    }
    EXPECT_LEVEL(before, "copies");
}

// Lists of texts give up every text of their storage: a list read with a count its storage cannot
// hold is emptied with its texts, and one with texts past its count is refused.
TEST_F(CoreInputSafetyTest, TextListsGiveUpEveryTextOfTheirStorage)
{
    const Level before = level();
    {
        ObjectFileModel model; // five texts said, two there: emptied on reading
        const Bytes two = textBlockPayload({"kept one", "kept two"});
        addList(model, model.addObject("kaStringRefList"), 5, 5, &two);
        model.roots.push_back(1);
        kaReportCapture reports;
        kaObject* roots[4] = {};
        ASSERT_EQ(1, read(model, roots));
        EXPECT_EQ(1, reports.countContaining("emptied"));
        EXPECT_EQ(0, static_cast<kaStringRefList*>(roots[0])->getCount());
        kaObject::release(roots[0]);
    }
    EXPECT_LEVEL(before, "emptied list");
    {
        ObjectFileModel model; // one text in use, one past the count
        const Bytes two = textBlockPayload({"in use", "past the count"});
        addList(model, model.addObject("kaStringRefList"), 1, 2, &two);
        model.roots.push_back(1);
        kaReportCapture reports;
        kaObject* roots[4] = {};
        EXPECT_EQ(-1, read(model, roots));
        EXPECT_EQ(1, reports.countContaining("texts past its count"));
    }
    EXPECT_LEVEL(before, "texts past the count");
}

// Hash buckets and handle pools read from files are checked against the record size their callers
// pass, which the file cannot give; handle pools must have count = capacity and a sound free list.
TEST_F(CoreInputSafetyTest, BucketsAndHandlePoolsAreCheckedAgainstTheRealRecordSize)
{
    const Level before = level();
    {
        ObjectFileModel model; // one bucket of two 1-byte values, used with 8-byte values
        const uint32_t table = model.addObject("kaIntHashTable");
        const uint32_t bucket = model.addObject("kaIntHashBucket");
        const uint32_t keys = model.addObject("kaIntList");
        const Bytes buckets = refBlockPayload({bucket});
        addList(model, table, 1, 1, &buckets);
        model.addField(table, "_numElements", intPayload(2));
        const Bytes values = blockPayload(2, 1, Bytes{0x11, 0x22});
        addList(model, bucket, 2, 2, &values);
        model.addField(bucket, "_keyList", refPayload(keys));
        const Bytes keyValues = blockPayload(2, 4, u32s({5, 9}));
        addList(model, keys, 2, 2, &keyValues);
        model.roots.push_back(table);
        kaObject* roots[4] = {};
        ASSERT_EQ(1, read(model, roots));
        kaIntHashTable* read = kaIntHashTable::dynamicCast(roots[0]);
        ASSERT_NE(nullptr, read);
        kaReportCapture reports;
        long long value = 0;
        EXPECT_FALSE(read->lookup(5, &value, sizeof(value)));
        EXPECT_EQ(1, reports.countContaining("has storage for fewer"));
        value = 0x0123456789abcdefLL;
        EXPECT_TRUE(read->insert(9, &value, sizeof(value))); // the bucket is emptied first
        long long back = 0;
        EXPECT_TRUE(read->lookup(9, &back, sizeof(back)));
        EXPECT_EQ(value, back);
        EXPECT_FALSE(read->lookup(5, &back, sizeof(back)));
        EXPECT_EQ(1, read->getNumElements());
        kaObject::release(roots[0]);
    }
    EXPECT_LEVEL(before, "hash table");

    const struct {
        const char* what;
        int count, capacity;
        std::vector<unsigned short> free;
        bool accepted;
    } pools[] = {
        {"count below the capacity", 2, 4, {3}, false},
        {"a free index out of range", 4, 4, {3, 4}, false},
        {"a free index twice", 4, 4, {2, 2}, false},
        {"more free indices than records", 4, 4, {0, 1, 2, 3, 0}, false},
        {"sound, with 1-byte records", 4, 4, {3, 2}, true},
    };
    for (const auto& p : pools) {
        ObjectFileModel model;
        const uint32_t pool = model.addObject("kaHandlePool");
        const uint32_t freeList = model.addObject("kaUnsignedShortList");
        const Bytes records =
            blockPayload(static_cast<uint32_t>(p.capacity), 1, Bytes(static_cast<size_t>(p.capacity)));
        addList(model, pool, p.count, p.capacity, &records);
        model.addField(pool, "_freeList", refPayload(freeList));
        Bytes entries;
        for (unsigned short index : p.free) entries.insert(entries.end(), {static_cast<unsigned char>(index), 0});
        const Bytes entryBlock = blockPayload(static_cast<uint32_t>(p.free.size()), 2, entries);
        addList(model, freeList, static_cast<int>(p.free.size()), static_cast<int>(p.free.size()), &entryBlock);
        model.roots.push_back(pool);
        kaReportCapture reports;
        kaObject* roots[4] = {};
        const int n = read(model, roots);
        EXPECT_EQ(p.accepted ? 1 : -1, n) << p.what;
        if (n == 1) {
            kaHandlePool* read = kaHandlePool::dynamicCast(roots[0]);
            ASSERT_NE(nullptr, read);
            EXPECT_TRUE(read->isIndexAllocated(0));
            EXPECT_FALSE(read->isIndexAllocated(3));
            EXPECT_EQ(nullptr, read->getElement(0, 16)); // 16-byte records do not fit 4 bytes
            reports.clear();
            EXPECT_EQ(3, read->getFreeElement(16)); // emptied, then sized anew: 0..3 free, highest first
            EXPECT_EQ(1, reports.countContaining("emptied"));
            ASSERT_NE(nullptr, read->getElement(3, 16));
            std::memset(read->getElement(3, 16), 0x5a, 16);
            kaObject::release(roots[0]);
        } else {
            EXPECT_GE(reports.count(), 1) << p.what;
        }
        EXPECT_LEVEL(before, p.what);
    }
}

// Lists read from files hold only objects of their element class.
TEST_F(CoreInputSafetyTest, ListsReadFromFilesHoldOnlyTheirElementClass)
{
    const struct {
        const char* list;
        const char* element;
        bool accepted;
    } cases[] = {
        {"kaStringObjList", "kaIntList", false}, {"kaStringObjList", "kaStringObj", true},
        {"kaContextList", "kaIntList", false},   {"kaContextList", "kaContext", true},
        {"kaIntHashTable", "kaIntList", false},  {"kaIntHashTable", "kaIntHashBucket", true},
        {"kaObjectList", "kaIntList", true},     {"kaNonRefCountedObjectList", "kaStringObj", true},
    };
    const Level before = level();
    for (const auto& c : cases) {
        ObjectFileModel model;
        const uint32_t list = model.addObject(c.list);
        const uint32_t element = model.addObject(c.element);
        const Bytes refs = refBlockPayload({element});
        addList(model, list, 1, 1, &refs);
        model.roots.push_back(list);
        if (std::strcmp(c.list, "kaNonRefCountedObjectList") == 0) model.roots.push_back(element);
        kaReportCapture reports;
        kaObject* roots[4] = {};
        const int n = read(model, roots);
        EXPECT_EQ(c.accepted, n > 0) << c.list << " of " << c.element;
        if (n > 0) {
            if (kaStringObjList* texts = kaStringObjList::dynamicCast(roots[0])) {
                EXPECT_STREQ("", texts->get(0)->getText());
            }
            for (int i = 0; i < n; ++i) kaObject::release(roots[i]);
        } else {
            EXPECT_EQ(1, reports.countContaining("wrong class")) << c.list << " of " << c.element;
        }
    }
    {
        // The extension list of a context is a plain object list: its other objects are passed over.
        ObjectFileModel model;
        const uint32_t context = model.addObject("kaContext");
        const uint32_t list = model.addObject("kaObjectList");
        const uint32_t other = model.addObject("kaIntList");
        model.addField(context, "_extList", refPayload(list));
        const Bytes refs = refBlockPayload({other});
        addList(model, list, 1, 1, &refs);
        model.roots.push_back(context);
        kaObject* roots[4] = {};
        ASSERT_EQ(1, read(model, roots));
        kaContext* read = kaContext::dynamicCast(roots[0]);
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(nullptr, read->getExt("kaIntList"));
        kaObject::release(roots[0]);
    }
    EXPECT_LEVEL(before, "element classes");
}

// What outlives the read: objects past a list's count, plain references to objects that go with
// the read, and cycles that nothing handed out keeps.
TEST_F(CoreInputSafetyTest, ObjectsThatWouldLeakOrDangleAreRefusedOrReleased)
{
    const Level before = level();
    const struct {
        const char* what;
        bool accepted;
        int maxRoots;
    } cases[] = {
        {"an object past the count", false, 4},
        {"a non-counting list whose object goes", false, 4},
        {"a non-counting list whose object is kept", true, 4},
        {"a second root kept only by the first root's non-counting list", false, 1},
        {"a cycle that no root keeps", true, 4},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        ObjectFileModel model;
        switch (k) {
        case 0: {
            const uint32_t list = model.addObject("kaObjectList");
            const uint32_t a = model.addObject("kaStringObj");
            const uint32_t b = model.addObject("kaStringObj");
            const Bytes refs = refBlockPayload({a, b});
            addList(model, list, 1, 2, &refs);
            model.roots.push_back(list);
            break;
        }
        case 1:
        case 2: {
            const uint32_t root = model.addObject("kaObjectList");
            const uint32_t plain = model.addObject("kaNonRefCountedObjectList");
            const uint32_t text = model.addObject("kaStringObj");
            const Bytes rootRefs = k == 1 ? refBlockPayload({plain}) : refBlockPayload({plain, text});
            addList(model, root, k == 1 ? 1 : 2, k == 1 ? 1 : 2, &rootRefs);
            const Bytes plainRefs = refBlockPayload({text});
            addList(model, plain, 1, 1, &plainRefs);
            model.roots.push_back(root);
            break;
        }
        case 3: {
            const uint32_t plain = model.addObject("kaNonRefCountedObjectList");
            const uint32_t text = model.addObject("kaStringObj");
            const Bytes refs = refBlockPayload({text});
            addList(model, plain, 1, 1, &refs);
            model.roots = {plain, text};
            break;
        }
        default: {
            const uint32_t root = model.addObject("kaStringObj");
            const uint32_t a = model.addObject("kaObjectList");
            const uint32_t b = model.addObject("kaObjectList");
            const Bytes toB = refBlockPayload({b});
            const Bytes toA = refBlockPayload({a});
            addList(model, a, 1, 1, &toB);
            addList(model, b, 1, 1, &toA);
            model.roots.push_back(root);
            break;
        }
        }
        const Bytes bytes = model.serialize();
        kaReportCapture reports;
        kaObject* roots[4] = {};
        const int n = kaObjectFile::readBuffer(bytes.data(), bytes.size(), roots, cases[k].maxRoots);
        EXPECT_EQ(cases[k].accepted, n > 0) << cases[k].what;
        for (int i = 0; i < n; ++i) kaObject::release(roots[i]);
        EXPECT_LEVEL(before, cases[k].what);
    }
}

// A memory file is read as a disk file would be: positions past the end are allowed and read nothing.
TEST_F(CoreInputSafetyTest, MemoryFilesNeverReadOutsideTheirBlock)
{
    static const char block[] = "abc\ndef"; // 7 bytes
    kaMemoryFile::setMemoryFile("safety.bin", block, 7);
    kaSmartPointer<kaMemoryFile> file;
    file.adopt(kaMemoryFile::_instantiateFromPool(nullptr));
    ASSERT_TRUE(file->open("safety.bin", "rb"));
    const struct {
        long offset;
        int origin;
        bool sought;
        long position; // after the seek
        size_t read;   // bytes a read of 4 then gets
    } steps[] = {
        {20, SEEK_SET, true, 20, 0},
        {0, SEEK_END, true, 7, 0},
        {-2, SEEK_END, true, 5, 2},
        {1000, SEEK_CUR, true, 1007, 0},
        {-2000, SEEK_CUR, false, 1007, 0},
        {LONG_MAX, SEEK_CUR, false, 1007, 0},
        {LONG_MAX, SEEK_SET, true, LONG_MAX, 0},
        {-1, SEEK_SET, false, LONG_MAX, 0},
        {1, SEEK_SET, true, 1, 4},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.sought, file->seek(step.offset, step.origin)) << step.offset;
        EXPECT_EQ(step.position, file->getPosition()) << step.offset;
        char buffer[8] = {};
        EXPECT_EQ(step.read, file->read(buffer, 1, 4)) << step.offset;
        EXPECT_EQ(0, std::memcmp(buffer, block + (step.read ? step.position : 0), step.read));
        if (step.read < 4) {
            EXPECT_TRUE(file->isEndOfFile());
        }
        if (step.position >= 7) {
            char line[8];
            EXPECT_FALSE(file->readLine(line, sizeof(line)));
        }
    }
    file->close();
    kaMemoryFile::removeMemoryFile("safety.bin");
}

// Writing far away in the memory target fails with a report instead of throwing out of the context.
TEST_F(CoreInputSafetyTest, MemoryTargetRefusesWritesItCannotHold)
{
    kaFileContext* context = kaFileContext::getInstance();
    kaFileDescriptor* out = context->open("memory", "far.bin", 1);
    ASSERT_NE(nullptr, out);
    unsigned char data[16] = {1, 2, 3};
    context->setBuffer(out, data, sizeof(data));
    kaReportCapture reports;
    EXPECT_FALSE(context->write(out, 16, 1LL << 52));
    EXPECT_FALSE(context->write(out, 16, LLONG_MAX - 4));
    EXPECT_FALSE(context->write(out, 16, -1));
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_TRUE(context->write(out, 3, 8));
    EXPECT_EQ(11, out->getFileSize());
    context->close(out);
    kaFileDescriptor* in = context->open("memory", "far.bin", 0);
    ASSERT_NE(nullptr, in);
    unsigned char back[16] = {};
    context->setBuffer(in, back, sizeof(back));
    EXPECT_FALSE(context->read(in, 4, LLONG_MAX - 2));
    EXPECT_FALSE(context->read(in, 4, 9));
    EXPECT_TRUE(context->read(in, 3, 8));
    EXPECT_EQ(0, std::memcmp(back, data, 3));
    context->close(in);
}

// A memory file holds at most LONG_MAX bytes (2 GiB - 1, what a kaFile position reaches). A write that would
// end beyond that is refused at once, with a report that says why, before the file's buffer grows towards the
// offset (a 4-byte write at 2^40 would otherwise ask for a terabyte); the file keeps its bytes.
TEST_F(CoreInputSafetyTest, MemoryTargetRefusesWritesBeyondWhatAFileHoldsBeforeAllocating)
{
    kaFileContext* context = kaFileContext::getInstance();
    kaFileDescriptor* out = context->open("memory", "limit.bin", 1);
    ASSERT_NE(nullptr, out);
    unsigned char data[4] = {1, 2, 3, 4};
    context->setBuffer(out, data, sizeof(data));
    ASSERT_TRUE(context->write(out, 4, 0));
    const long long offsets[] = {1LL << 40, 1LL << 32, static_cast<long long>(LONG_MAX) - 2};
    for (const long long offset : offsets) {
        kaReportCapture reports;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(context->write(out, 4, offset)) << offset;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0) << offset << ": refused only after trying the allocation";
        EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR)) << offset;
        EXPECT_EQ(1, reports.countContaining("the 2147483647 bytes a memory file holds")) << reports.getLastText();
        EXPECT_EQ(4, out->getFileSize());
    }
    context->close(out);
    kaFileDescriptor* in = context->open("memory", "limit.bin", 0);
    ASSERT_NE(nullptr, in);
    unsigned char back[4] = {};
    context->setBuffer(in, back, sizeof(back));
    EXPECT_TRUE(context->read(in, 4, 0));
    EXPECT_EQ(0, std::memcmp(back, data, 4));
    context->close(in);
}

// Releasing a long chain of objects, each holding the next, does not recurse once per object.
TEST_F(CoreInputSafetyTest, LongChainsAreReleasedWithoutExhaustingTheStack)
{
    const Level before = level();
    kaObjectList* head = kaObjectList::instantiateFromPoolTracked(nullptr, 0x10000, nullptr);
    kaObjectList* last = head;
    for (int i = 0; i < 30000; ++i) {
        kaObjectList* next = kaObjectList::instantiateFromPoolTracked(nullptr, 0x10000, nullptr);
        last->append(next);
        next->release();
        last = next;
    }
    head->release();
    EXPECT_LEVEL(before, "chain");
}

// Setting conversions follow the documented grammar: decimal (leading zeros are decimal) or 0x
// hexadecimal, range-checked for the type asked; a float is decimal and within the float range.
// Anything else is warned about and gives the default.
TEST_F(CoreInputSafetyTest, SettingConversionsFollowTheGrammar)
{
    kaRegistry registry;
    const struct {
        const char* text;
        bool isInt;
        int intValue;
        bool isUnsigned;
        unsigned int unsignedValue;
    } integers[] = {
        {"010", true, 10, true, 10},
        {"08", true, 8, true, 8},
        {"-0", true, 0, true, 0},
        {"+5", true, 5, true, 5},
        {"0x10", true, 16, true, 16},
        {"0x7fffffff", true, INT_MAX, true, 0x7fffffffu},
        {"0xffffffff", false, 0, true, 0xffffffffu},
        {"-0x10", false, 0, false, 0},
        {"2147483647", true, INT_MAX, true, 2147483647u},
        {"2147483648", false, 0, true, 2147483648u},
        {"-2147483648", true, INT_MIN, false, 0},
        {"4294967295", false, 0, true, 4294967295u},
        {"4294967296", false, 0, false, 0},
        {"-1", true, -1, false, 0},
        {"99999999999999999999999", false, 0, false, 0},
        {"1.0", false, 0, false, 0},
        {"0x", false, 0, false, 0},
        {"12abc", false, 0, false, 0},
    };
    for (const auto& i : integers) {
        registry.setValue(0, "number", i.text);
        kaReportCapture reports;
        int asInt = 77;
        unsigned int asUnsigned = 77;
        EXPECT_TRUE(registry.getValue(0, "number", asInt, 77));
        EXPECT_TRUE(registry.getValue(0, "number", asUnsigned, 77u));
        EXPECT_EQ(i.isInt ? i.intValue : 77, asInt) << i.text;
        EXPECT_EQ(i.isUnsigned ? i.unsignedValue : 77u, asUnsigned) << i.text;
        EXPECT_EQ((i.isInt ? 0 : 1) + (i.isUnsigned ? 0 : 1), reports.count(KA_REPORT_LEVEL_WARNING)) << i.text;
    }
    const struct {
        const char* text;
        bool valid;
        float value;
    } floats[] = {
        {"1.5e3", true, 1500.0f}, {" 2.5 ", true, 2.5f}, {".5", true, 0.5f},        {"5.", true, 5.0f},
        {"-0.25", true, -0.25f},  {"1e-50", true, 0.0f}, {"3.4e38", true, 3.4e38f}, {"1e39", false, 0},
        {"-1e39", false, 0},      {"inf", false, 0},     {"nan", false, 0},         {"0x1p3", false, 0},
        {"e5", false, 0},         {"1e", false, 0},      {"1.5f", false, 0},        {".", false, 0},
    };
    for (const auto& f : floats) {
        registry.setValue(0, "real", f.text);
        kaReportCapture reports;
        float out = 9.0f;
        EXPECT_TRUE(registry.getValue(0, "real", out, 9.0f));
        EXPECT_EQ(f.valid ? f.value : 9.0f, out) << f.text;
        EXPECT_EQ(f.valid ? 0 : 1, reports.count(KA_REPORT_LEVEL_WARNING)) << f.text;
    }
}

// Many keys in one section and many handles in one pool take linear work: counted in key comparisons
// and free-list visits (a search through the section or the free list per call would make some 10^8).
TEST_F(CoreInputSafetyTest, ManySettingsAndManyHandlesTakeLinearTime)
{
    const unsigned long long comparisons = kaRegistry::getKeyComparisonCount();
    kaRegistry registry;
    std::string text = "[Bulk]\n";
    for (int i = 0; i < 20000; ++i) text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ASSERT_TRUE(registry.loadFromText(text.c_str()));
    const int bulk = registry.findSection("bulk");
    int value = -1;
    EXPECT_TRUE(registry.getValue(bulk, "KEY19999", value, -1));
    EXPECT_EQ(19999, value);
    EXPECT_TRUE(registry.removeValue(bulk, "key0"));
    EXPECT_TRUE(registry.getValue(bulk, "key1", value, -1));
    EXPECT_EQ(1, value);
    EXPECT_LE(kaRegistry::getKeyComparisonCount() - comparisons, 20000u);

    const unsigned long long visits = kaHandlePool::getFreeListVisitCount();
    kaSmartPointer<kaHandlePool> pool(kaHandlePool::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(pool->setCapacity(65536, 8));
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(65535 - i, pool->getFreeElement(8));
    for (int i = 0; i < 65536; ++i) pool->freeElement(i);
    for (int i = 0; i < 65536; ++i) ASSERT_FALSE(pool->isIndexAllocated(i)) << i;
    kaReportCapture reports;
    pool->freeElement(12); // already free
    EXPECT_EQ(1, reports.count());
    EXPECT_LE(kaHandlePool::getFreeListVisitCount() - visits, 4u * 65536u);
}

// A short fixed-seed round of the core's fuzzer (tools/dev fuzz core runs the long one).
TEST_F(CoreInputSafetyTest, ShortFuzzRoundFindsNoFault)
{
    Options options;
    options.seed = 20261214;
    options.objectFileInputs = 3000;
    options.everyTruncation = false;
    options.settingsInputs = 200;
    options.memoryFileInputs = 300;
    options.conversionInputs = 1500;
    const Results results = run(options);
    EXPECT_EQ(5000, results.inputs());
    EXPECT_GT(results.objectFiles.accepted, 0);
    EXPECT_GT(results.objectFiles.refused, 0);
    EXPECT_EQ(0, results.failures());
    for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
}

// A total of inputs (tools/dev fuzz core --inputs N) runs exactly that many, shared among the kinds; every
// kind (conversions too) is checked for leaks.
TEST_F(CoreInputSafetyTest, AFuzzTotalRunsExactlyThatManyInputs)
{
    struct Case {
        long long total, objectFiles, settings, memoryFiles, conversions;
    } const cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1, 0, 0, 0},
        {7, 6, 1, 0, 0},
        {50, 42, 1, 2, 5},
        {3001, 2521, 60, 120, 300},
        {20000, 16800, 400, 800, 2000},
    };
    for (const Case& c : cases) {
        Options options;
        options.seed = 7;
        options.inputs = c.total;
        const Results results = run(options);
        EXPECT_EQ(c.total, results.inputs()) << c.total;
        EXPECT_EQ(c.objectFiles, results.objectFiles.inputs) << c.total;
        EXPECT_EQ(c.settings, results.settings.inputs) << c.total;
        EXPECT_EQ(c.memoryFiles, results.memoryFiles.inputs) << c.total;
        EXPECT_EQ(c.conversions, results.conversions.inputs) << c.total;
        EXPECT_EQ(0, results.failures()) << c.total;
        for (const std::string& problem : results.problems) ADD_FAILURE() << problem;
    }
}
