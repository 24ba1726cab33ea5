/*
 * Drives a fuzzing run over the core library with four kinds of input: object files built from
 * seed graphs, settings texts loaded into a registry, numeric texts converted by the registry, and
 * memory files. run() installs a report handler that counts errors and warnings, builds a Runner
 * that shares the input total among the kinds by weight, and calls each kind's loop in turn. Each
 * loop stores its current input in shared globals so record() and currentInput() can reach it,
 * compares the library's answers with a small model, and looks for leaks by measuring memory
 * before and after. Problems are described in Results, and the inputs behind them may be written
 * to a folder.
 */
#include "kaCoreFuzz.h"

#include "kaFuzzClasses.h"

#include <kaFuzzShare.h>

#include <basken/kaBoolList.h>
#include <basken/kaCompoundMetaField.h>
#include <basken/kaContext.h>
#include <basken/kaCoreRegistration.h>
#include <basken/kaDirectory.h>
#include <basken/kaFileContext.h>
#include <basken/kaHandlePool.h>
#include <basken/kaIntHashTable.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaObjectReferences.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringObj.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace Vesk {
namespace Fuzz {

namespace {

// ---------------------------------------------------------------------------
// Shared state

Bytes gInput;
// Kind of the input held in gInput, as currentInput() reports it; each loop sets it before an
// input and run() puts back "none" at the end.
const char* gKind = "none";
// Inputs started across all kinds, counted by tick() and read by progress() with an atomic load.
std::atomic<unsigned long long> gProgress(0);
// Builders added through addSeed(), kept in a function-local static so the list exists on first
// use; makeSeeds() calls each builder anew.
std::vector<std::pair<std::string, std::function<kaObject*()>>>& extraSeeds()
{
    static std::vector<std::pair<std::string, std::function<kaObject*()>>> seeds;
    return seeds;
}

// Tallies of reports by level. conversions() compares the warning count before and after each read
// to tell a refused value from an accepted one.
struct ReportCounts {
    long long errors = 0;
    long long warnings = 0;
    long long others = 0;
};
ReportCounts gReports;

// Installed by run() as the report handler: counts each report by its level and always answers
// continue, so no report stops the run.
int countReport(KA_REPORT_LEVEL level, const char*, void*)
{
    if (level == KA_REPORT_LEVEL_ERROR) ++gReports.errors;
    else if (level == KA_REPORT_LEVEL_WARNING) ++gReports.warnings;
    else ++gReports.others;
    return KA_REPORT_ANSWER_CONTINUE;
}

// Holds the options, results and random source of one run; each kind's loop is a member, so it
// counts into results and saves inputs through record().
struct Runner {
    Options options;
    Results results;
    Rng rng;
    long long saved = 0;
    long long objectFileTotal = -1; // object files in all, truncations included (-1: no total)
    explicit Runner(const Options& o) : options(o), rng(o.seed)
    {
        // A negative total keeps the per-kind counts as given. Otherwise the total is shared by
        // weight among the kinds left on; with all of them on, the weights 42, 1, 2 and 5 sum to
        // 50, so conversions take 5/50. objectFileTotal then keeps the object files' share.
        if (o.inputs < 0) return;
        std::vector<long long> weights;
        // A kind switched off (its count 0) takes no share of the total.
        for (const Kind& kind : Results::kinds()) weights.push_back(o.*(kind.inputs) == 0 ? 0 : kind.weight);
        const std::vector<long long> parts = FuzzHarness::shareOut(o.inputs, weights);
        // Writes each share back through the kind's pointer to a member of Options, in the order
        // of kinds(), so weights and parts line up index for index.
        for (size_t i = 0; i < parts.size(); ++i) options.*(Results::kinds()[i].inputs) = parts[i];
        objectFileTotal = options.objectFileInputs;
    }

    // Counts one leak or one mismatch in the given kind's counts, then describes it and saves the
    // input.
    void problem(Counts& counts, bool leak, const char* kind, const std::string& what)
    {
        (leak ? counts.leaks : counts.mismatches) += 1;
        record(kind, what);
    }

    // Describes a problem already counted, and saves the input.
    void record(const char* kind, const std::string& what)
    {
        // Only the first 50 descriptions are kept; counting goes on regardless.
        if (results.problems.size() < 50) results.problems.push_back(std::string(kind) + ": " + what);
        // At most 200 inputs are saved per run, numbered by saved, which advances only when a file
        // name is made.
        if (options.saveFolder && saved < 200) {
            char path[1024];
            std::snprintf(path, sizeof(path), "%s/fuzz-%s-%lld.bin", options.saveFolder, kind, saved++);
            // Turns spaces after the folder into dashes, so the kind "object file" with saved at 0
            // gives "fuzz-object-file-0.bin", while spaces in the folder itself stay.
            for (char* p = path + std::strlen(options.saveFolder); *p; ++p)
                if (*p == ' ') *p = '-';
            // A file that cannot be opened is skipped; the description is still kept.
            if (std::FILE* file = std::fopen(path, "wb")) {
                std::fwrite(gInput.data(), 1, gInput.size(), file);
                std::fclose(file);
            }
        }
    }

    // Counts one more input across all kinds and prints a line every progressEvery inputs; a
    // progressEvery of 0 or less turns the printing off.
    void tick(const char* kind)
    {
        const unsigned long long done = ++gProgress;
        if (options.progressEvery > 0 && done % static_cast<unsigned long long>(options.progressEvery) == 0) {
            std::printf("[fuzz] %llu inputs (now: %s), %lld problems\n", done, kind, results.failures());
            std::fflush(stdout);
        }
    }

    // The four input loops; run() calls them in the order conversions, settings, memory files,
    // object files.
    void objectFiles();
    void settings();
    void conversions();
    void memoryFiles();
};

// ---------------------------------------------------------------------------
// Using what a file gave

int compareBytes(const void* first, const void* second, void* userData)
{
    // userData points at the element size in bytes, so two elements compare as raw bytes; used by
    // find and bubbleSort on lists of plain values.
    return std::memcmp(first, second, *static_cast<size_t*>(userData));
}

unsigned int scrambleHash(int key)
{
    // The multiplication is unsigned and wraps on overflow, so negative keys hash too; set on a
    // table, it replaces the hash the table started with.
    return static_cast<unsigned int>(key) * 2654435761u;
}

// Reads every element of a list that a file gave, then calls its changing routines. The branch is
// chosen by the list's dynamic class: object pointer lists (with int hash tables handled inside
// that branch), lists of text references, handle pools, and otherwise lists of plain values
// handled through their element size. Results feed a volatile sink so the reads cannot be dropped.
void useList(kaDataList* list, Rng& rng)
{
    // Volatile, so every read that feeds it really happens, and a bad pointer or length from the
    // file is actually touched.
    volatile size_t sink = 0;
    if (kaObjectPointerList* objects = dynamic_cast<kaObjectPointerList*>(list)) {
        for (int i = 0; i < objects->getCount(); ++i) {
            kaObject* element = objects->get(i);
            if (element && element->getMeta()) sink = sink + std::strlen(element->getMeta()->getName());
            if (kaStringObj* text = kaStringObj::dynamicCast(element)) sink = sink + std::strlen(text->getText());
        }
        // Remembered so that setCount can restore the count after the append, insert and remove
        // steps.
        const int count = objects->getCount();
        kaStringObj* extra = kaStringObj::_instantiateFromPool(nullptr);
        // Appending and then removing the last element leaves the count as it was; a negative
        // index from append skips the remove.
        if (objects->append(extra) >= 0) objects->remove(objects->getCount() - 1);
        kaObject::release(extra);
        // Exercises a null element at index 0, removed again when the insert succeeds.
        if (objects->insert(0, nullptr)) objects->remove(0);
        sink = sink + static_cast<size_t>(objects->find(nullptr, 0) + 1);
        objects->setCount(count);
        sink = sink + (objects->search(kaNamedObject::getk_name(), "fuzz") != nullptr);
        // Reached only when the list is also an object pointer list. The value size is 4 or 8,
        // matching the seed tables of 4-byte and 8-byte values. Keys -2 to 11 mix present and
        // absent keys, and of the four keys inserted from 100, three are removed so that 103
        // stays.
        if (kaIntHashTable* table = kaIntHashTable::dynamicCast(list)) {
            const int size = rng.chance(70) ? 4 : 8;
            unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            if (rng.chance(30)) table->setHashFunc(&scrambleHash);
            for (int key = -2; key < 12; ++key) table->lookup(key, value, size);
            for (int key = 100; key < 104; ++key) table->insert(key, value, size);
            for (int key = 100; key < 104; ++key) table->lookup(key, value, size);
            for (int key = 100; key < 103; ++key) table->remove(key, size);
            if (rng.chance(10)) table->removeAllElements();
        }
        return;
    }
    // Reads each text, then appends a known text and removes it at the index find gives; sometimes
    // grows the count by two or empties the list.
    if (kaStringRefList* texts = kaStringRefList::dynamicCast(list)) {
        for (int i = 0; i < texts->getCount(); ++i) sink = sink + std::strlen(texts->get(i).getText());
        if (texts->append(kaStringRef("fuzz text")) >= 0) texts->remove(texts->find("fuzz text"));
        if (rng.chance(10)) texts->setCount(texts->getCount() + 2);
        if (rng.chance(10)) texts->removeAll();
        return;
    }
    if (kaHandlePool* pool = kaHandlePool::dynamicCast(list)) {
        // Record sizes: mostly 16, the size the seed pool was built with, and sometimes 1 or 64,
        // so a pool is also used with a record size it was not made for.
        static const int sizes[] = {16, 16, 16, 1, 64};
        const int size = sizes[rng.below(5)];
        // Indices run from -1 to the capacity inclusive, so one index on each side of the valid
        // range is asked about as well.
        for (int i = -1; i <= pool->getCapacity(); ++i) {
            if (pool->isIndexAllocated(i)) {
                // Reads the last byte of each allocated record, the one furthest from its start.
                if (char* record = static_cast<char*>(pool->getElement(i, size))) sink = sink + record[size - 1];
            }
        }
        std::vector<int> taken;
        // Takes up to three free records, fills each with 0x5a bytes and frees them all again; a
        // negative index ends the taking early.
        for (int k = 0; k < 3; ++k) {
            const int index = pool->getFreeElement(size);
            if (index < 0) break;
            if (void* record = pool->getElement(index, size)) std::memset(record, 0x5a, static_cast<size_t>(size));
            taken.push_back(index);
        }
        for (int index : taken) pool->freeElement(index);
        // Sometimes grows the capacity by three records of the chosen size.
        if (rng.chance(10)) pool->setCapacity(pool->getCapacity() + 3, size);
        return;
    }
    // Lists of plain values (and untyped lists): the routines of the core list with the class's size.
    size_t size = static_cast<size_t>(list->getElementSize());
    // Elements are copied through the 256-byte buffer below, so a size of 0 or one over 256 is not
    // used.
    if (size == 0 || size > 256) return;
    unsigned char value[256] = {};
    const int count = list->getCount();
    // Appends one zeroed element and removes it again, which leaves the count unchanged when the
    // append succeeds.
    if (list->append(1, value, static_cast<int>(size))) list->remove(list->getCount() - 1, 1, static_cast<int>(size));
    sink = sink + static_cast<size_t>(list->find(value, &compareBytes, 0, &size, static_cast<int>(size)) + 1);
    // Sorting compares raw bytes through compareBytes, with the element size passed as its user
    // data.
    if (rng.chance(20)) list->bubbleSort(&compareBytes, &size, static_cast<int>(size));
    if (rng.chance(10)) list->resizeAndSetCount(count + 1, static_cast<int>(size));
    if (rng.chance(10)) list->clearAll(static_cast<int>(size));
    // Reads the very last byte of the data, at count times size minus one; 3 elements of 4 bytes
    // end at byte 11.
    if (list->getCount() > 0 && list->getData()) {
        const unsigned char* bytes = static_cast<const unsigned char*>(list->getData());
        sink = sink + bytes[static_cast<size_t>(list->getCount()) * size - 1];
    }
}

// Exercises one object that a file gave. It reads the class and object names, the fields of the
// test record class, context extensions and directory entries, and hands data lists to useList.
// Sometimes it makes a copy, at times from a memory pool with a tight limit, and compares the copy
// with the original. Objects without a class description are left alone.
void useObject(kaObject* object, Rng& rng)
{
    volatile size_t sink = 0;
    kaMetaObject* meta = object->getMeta();
    if (!meta) return;
    sink = sink + std::strlen(meta->getName());
    if (kaNamedObject* named = kaNamedObject::dynamicCast(object)) sink = sink + std::strlen(named->getName());
    if (kaFuzzRecord* record = kaFuzzRecord::dynamicCast(object)) {
        sink = sink + std::strlen(record->_label.getText()) + record->_bytes[5];
        if (record->_peer) sink = sink + std::strlen(record->_peer->getName());
        if (record->_samples) sink = sink + kaMemory::getBlockSize(record->_samples);
    }
    if (kaContext* context = kaContext::dynamicCast(object)) {
        sink = sink + (context->getExt("kaContextExt") != nullptr) + (context->getExt("kaIntList") != nullptr);
    }
    if (kaDirectory* directory = kaDirectory::dynamicCast(object)) {
        sink = sink + (directory->findEntry("fuzz") != nullptr) + (directory->findEntryByRef(object) != nullptr);
    }
    if (kaDataList* list = kaDataList::dynamicCast(object)) useList(list, rng);
    // Copies are made only for classes that are valid and can be constructed, and then only part
    // of the time.
    if (rng.chance(20) && meta->isValid() && meta->canConstruct()) {
        // Sometimes into a pool that runs dry part way.
        kaMemoryPool* pool = nullptr;
        if (rng.chance(30)) {
            pool = kaMemoryPool::_instantiateFromPool(nullptr);
            // The limit is the class's allocation size plus less than 256 bytes, so copying an
            // object that owns more can run out part way and createCopy may give null.
            pool->setLimit(meta->getAllocSize() + rng.below(256));
        }
        // The first argument is drawn at random, so both of its settings are used.
        kaObject* copy = object->createCopy(rng.chance(50), pool);
        if (copy) {
            sink = sink + object->isAlike(copy, true);
            if (kaDataList* list = kaDataList::dynamicCast(copy)) useList(list, rng);
            kaObject::release(copy);
        }
        kaObject::release(pool);
    }
    // Cleaning comes last, after any copy has been made and released.
    if (rng.chance(5)) object->clean();
}

// ---------------------------------------------------------------------------
// Seeds

kaStringObj* text(const char* value)
{
    // Returns a new text object; the caller holds the reference from instantiation and releases it
    // once something else holds the text.
    kaStringObj* object = kaStringObj::_instantiateFromPool(nullptr);
    object->setText(value);
    return object;
}

// Builds a named test record whose fields all follow from number: for 3, weight 1.5, flag true (3
// is odd), precise 3.75 and bytes 3 to 8.
kaFuzzRecord* record(const char* name, int number)
{
    kaFuzzRecord* r = kaFuzzRecord::_instantiateFromPool(nullptr);
    r->setName(name);
    r->_number = number;
    r->_weight = 0.5f * static_cast<float>(number);
    r->_flag = (number & 1) != 0;
    r->_precise = 1.25 * number;
    r->_label = "label";
    for (int i = 0; i < 6; ++i) r->_bytes[i] = static_cast<unsigned char>(number + i);
    return r;
}

// Builds the graphs written into seed object files, each a name and a list of roots. Each object
// other than a root is released here once another object in the graph holds it, so the roots are
// the only references handed to the caller.
std::vector<std::pair<std::string, std::vector<kaObject*>>> coreSeedGraphs()
{
    std::vector<std::pair<std::string, std::vector<kaObject*>>> graphs;

    { // records: counting and plain references, an owned list, texts and a block
        kaFuzzRecord* a = record("a", 1);
        kaFuzzRecord* b = record("b", 2);
        kaFuzzRecord* c = record("c", 3);
        // b and c are reached from a in more than one way, and b's peer points back at a, so the
        // graph has shared objects and a loop through the peers.
        a->_next = b;
        a->_peer = c;
        b->_peer = a;
        a->_items->append(b);
        a->_items->append(c);
        kaStringObj* t = text("one");
        a->_items->append(t);
        kaObject::release(t);
        // A null entry among the items.
        a->_items->append(nullptr);
        kaFuzzRecord* d = record("d", 4);
        c->_items->append(d);
        c->_next = d;
        kaObject::release(d);
        a->_texts.adopt(kaStringRefList::_instantiateFromPool(nullptr));
        a->_texts->append(kaStringRef("alpha"));
        a->_texts->append(kaStringRef("beta"));
        // An empty text reference as the last text.
        a->_texts->append(kaStringRef());
        a->_samples = static_cast<float*>(kaMemory::kaMallocTracked(3 * sizeof(float), 0x10000, nullptr));
        // Fills the tracked block of three floats with 0, 1.5 and 3.
        for (int i = 0; i < 3; ++i) a->_samples[i] = 1.5f * static_cast<float>(i);
        kaObject::release(b);
        kaObject::release(c);
        graphs.push_back({"records", {a}});
    }
    { // tables of 4-byte and 8-byte values
        kaIntHashTable* table = kaIntHashTable::_instantiateFromPool(nullptr);
        // Eight buckets for twelve keys (0, 3, ..., 33, each with the value key * 7), so at least
        // one bucket holds more than one entry.
        table->setBucketCount(8);
        for (int key = 0; key < 12; ++key) {
            const int value = key * 7;
            table->insert(key * 3, &value, sizeof(value));
        }
        kaIntHashTable* wide = kaIntHashTable::_instantiateFromPool(nullptr);
        // Three buckets for five keys with 8-byte values; the last, 4 * 1000000007 = 4000000028,
        // needs more than 32 bits.
        wide->setBucketCount(3);
        for (int key = 0; key < 5; ++key) {
            const long long value = key * 1000000007LL;
            wide->insert(key, &value, sizeof(value));
        }
        graphs.push_back({"hash tables", {table, wide}});
    }
    { // a handle pool of 16-byte records
        kaHandlePool* pool = kaHandlePool::_instantiateFromPool(nullptr);
        // Room for 8 records of 16 bytes; three are taken, the first filled with ones and the
        // second freed again, so the pool holds both used and freed records.
        pool->setCapacity(8, 16);
        const int a = pool->getFreeElement(16);
        const int b = pool->getFreeElement(16);
        pool->getFreeElement(16);
        std::memset(pool->getElement(a, 16), 1, 16);
        pool->freeElement(b);
        graphs.push_back({"handle pool", {pool}});
    }
    { // contexts with extensions, a context list
        kaContext* context = kaContext::_instantiateFromPool(nullptr);
        kaContextExt* ext = kaContextExt::_instantiateFromPool(nullptr);
        // The extension is released right after being appended, so the extension list holds it.
        context->getExtList()->append(ext);
        kaObject::release(ext);
        kaContextList* list = kaContextList::_instantiateFromPool(nullptr);
        list->append(context);
        kaObject::release(context);
        graphs.push_back({"contexts", {list}});
    }
    { // a directory with entries
        // A directory file with a name and base path, one entry that refers to a text and one
        // external entry with no reference set.
        kaKABFile* file = kaKABFile::_instantiateFromPool(nullptr);
        file->setName("fuzz.kab");
        file->setBasePath("data/");
        kaDirEntry* entry = kaDirEntry::_instantiateFromPool(nullptr);
        entry->setName("entry");
        kaStringObj* t = text("target");
        entry->setRef(t);
        kaObject::release(t);
        file->appendEntry(entry);
        kaObject::release(entry);
        kaExternalDirEntry* external = kaExternalDirEntry::_instantiateFromPool(nullptr);
        external->setName("external");
        file->appendEntry(external);
        kaObject::release(external);
        graphs.push_back({"directory", {file}});
    }
    { // value lists in an object list, beside lists of texts and a non-counting list
        kaObjectList* root = kaObjectList::_instantiateFromPool(nullptr);
        kaIntList* ints = kaIntList::_instantiateFromPool(nullptr);
        for (int i = 0; i < 6; ++i) ints->append(i * i - 3);
        kaFloatList* floats = kaFloatList::_instantiateFromPool(nullptr);
        floats->append(1.5f);
        floats->append(-2.0f);
        kaDoubleList* doubles = kaDoubleList::_instantiateFromPool(nullptr);
        doubles->append(3.25);
        kaUnsignedShortList* shorts = kaUnsignedShortList::_instantiateFromPool(nullptr);
        shorts->append(65535);
        shorts->append(7);
        kaCharList* chars = kaCharList::_instantiateFromPool(nullptr);
        chars->append('x');
        kaBoolList* bools = kaBoolList::_instantiateFromPool(nullptr);
        bools->append(true);
        bools->append(false);
        kaStringObjList* strings = kaStringObjList::_instantiateFromPool(nullptr);
        kaStringObj* s1 = text("first");
        kaStringObj* s2 = text("second");
        strings->append(s1);
        strings->append(s2);
        // This list does not count references; s1 and ints are also held by other lists in the
        // graph, so its entries are objects owned elsewhere.
        kaNonRefCountedObjectList* plain = kaNonRefCountedObjectList::_instantiateFromPool(nullptr);
        plain->append(s1);
        plain->append(ints);
        kaStringRefList* refs = kaStringRefList::_instantiateFromPool(nullptr);
        refs->append(kaStringRef("x"));
        refs->append(kaStringRef("y"));
        // root holds each list after this loop, so the creator's references are dropped one by
        // one.
        for (kaObject* object :
             std::vector<kaObject*>{ints, floats, doubles, shorts, chars, bools, strings, plain, refs}) {
            root->append(object);
            kaObject::release(object);
        }
        // s1 and s2 stay alive through the strings list.
        kaObject::release(s1);
        kaObject::release(s2);
        graphs.push_back({"lists", {root}});
    }
    { // two roots and a null root
        kaStringRefList* refs = kaStringRefList::_instantiateFromPool(nullptr);
        refs->append(kaStringRef("only"));
        kaNamedObject* named = kaNamedObject::_instantiateFromPool(nullptr);
        named->setName("named");
        // Three roots with a null in the middle, so a null root is written and read in its place
        // among the others.
        graphs.push_back({"roots", {refs, nullptr, named}});
    }
    return graphs;
}

// Turns each core graph and then each builder added by addSeed into a seed through makeSeed; a
// graph that makeSeed refuses is left out, and one Seed value is reused for each attempt.
std::vector<Seed> makeSeeds()
{
    std::vector<Seed> seeds;
    Seed seed;
    for (auto& graph : coreSeedGraphs())
        if (makeSeed(graph.first.c_str(), graph.second, seed)) seeds.push_back(seed);
    for (auto& extra : extraSeeds())
        if (makeSeed(extra.first.c_str(), {extra.second()}, seed)) seeds.push_back(seed);
    return seeds;
}

} // namespace

// ---------------------------------------------------------------------------
// Object files

void Runner::objectFiles()
{
    // Seeds are made here, after run() has registered the classes the graphs use.
    const std::vector<Seed> seeds = makeSeeds();
    // Without seeds nothing can be mutated, which is counted as a single mismatch.
    if (seeds.empty()) {
        results.problems.push_back("object files: no seed could be written");
        ++results.objectFiles.mismatches;
        return;
    }
    ObjectFileRound round;
    round.seeds = &seeds;
    round.inputs = options.objectFileInputs;
    round.total = objectFileTotal;
    round.everyTruncation = options.everyTruncation;
    round.classNameFilter = options.classNameFilter;
    round.useObject = &useObject;
    // Only when a user callback is given are the roots handed on, as the objects reachable from
    // them with 2000 as the limit.
    if (options.objectUser) {
        round.useRoots = [this](const std::vector<kaObject*>& roots, Rng&) {
            options.objectUser(reachable(roots, 2000));
        };
    }
    // Called before each input: the input goes into gInput so record() can save it and
    // currentInput() returns it, and progress advances.
    round.starting = [this](const Bytes& input) {
        gInput = input;
        gKind = "object file";
        tick("object files");
    };
    // A leak only describes and saves the input here; this callback does not touch the counts.
    round.leak = [this](const Bytes&, const std::string& what) { record("object file", what); };
    runObjectFiles(round, rng, results.objectFiles);
}

// ---------------------------------------------------------------------------
// Setting conversions: a model of the documented grammar

namespace {

// Strips leading and trailing white space; text of only white space gives an empty string.
std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// An integer as the grammar reads it, with no limit on its digits; false for other text.
bool modelInteger(const std::string& raw, bool& negative, std::string& digits, int& base)
{
    const std::string text = trimmed(raw);
    size_t i = 0;
    negative = false;
    base = 10;
    // A hex prefix counts only with something after it and no sign before it: "0x10" is 16, while
    // "-0x10" and "0x" fail as decimal digits.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Leading zeros stay decimal, so "010" reads as 10 and "08" as 8.
    digits = text.substr(i);
    // Empty text, or a sign alone, is not an integer.
    if (digits.empty()) return false;
    for (char c : digits) {
        const bool ok = base == 10 ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                   : std::isxdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) return false;
    }
    return true;
}

// The value of the digits when it is at most limit.
bool modelMagnitude(const std::string& digits, int base, unsigned long long limit, unsigned long long& value)
{
    value = 0;
    for (char c : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // Refuses before multiplying whenever value * base + digit would pass limit, so the
        // arithmetic never overflows.
        if (value > (limit - static_cast<unsigned long long>(digit)) / static_cast<unsigned long long>(base))
            return false;
        value = value * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(digit);
    }
    return true;
}

bool modelInt(const std::string& text, long long low, long long high, long long& out)
{
    bool negative;
    std::string digits;
    int base;
    if (!modelInteger(text, negative, digits, base)) return false;
    unsigned long long magnitude;
    // Magnitudes are capped at 2^40, past every range asked for, so the long long below cannot
    // overflow; "99999999999" passes this cap and fails only on range.
    if (!modelMagnitude(digits, base, 1ULL << 40, magnitude)) return false;
    const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // "-0" gives 0, which lies in every range asked for, including 0 to UINT_MAX.
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// Words are compared without case after trimming, so "On" is true and "FALSE" false. Other text is
// read as an integer from INT_MIN to UINT_MAX and is true when non-zero: "0x10" is true and "00"
// false.
bool modelBool(const std::string& raw, bool& out)
{
    std::string text = trimmed(raw);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"1", "true", "yes", "on"})
        if (text == word) return out = true, true;
    for (const char* word : {"0", "false", "no", "off"})
        if (text == word) return out = false, true;
    long long value;
    if (modelInt(raw, -2147483648LL, 4294967295LL, value)) return out = value != 0, true;
    return false;
}

// 1: a float, 0: refused, -1: at the edge of the float range (either answer is sound).
int modelFloat(const std::string& raw, double& value)
{
    const std::string text = trimmed(raw);
    size_t i = 0, mantissa = 0;
    // Digits before or after an optional point form the mantissa; at least one is needed, so ".",
    // "inf" and "nan" are refused while "1." and ".5" are read.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++mantissa;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++mantissa;
    }
    if (mantissa == 0) return 0;
    // An exponent mark needs digits after its optional sign: "1e" and "1e+" are refused, "1e-50"
    // is read.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent;
        if (exponent == 0) return 0;
    }
    // Anything left over, such as a hex "x" or a comma, refuses the text.
    if (i != text.size()) return 0;
    value = std::strtod(text.c_str(), nullptr);
    const double magnitude = std::fabs(value);
    // Magnitudes above 3.4028236e38, like "3.5e38" and "1e39", are refused; those above
    // 3.4028234e38 up to that bound, such as "3.4028235e38", sit at the edge and give -1.
    if (magnitude > 3.4028236e38) return 0;
    if (magnitude > 3.4028234e38) return -1;
    return 1;
}

// Joins one to four random pieces, sometimes adds up to twelve more digits and sometimes one
// character with a code from 1 to 126, so no zero byte ever enters the text.
std::string numericText(Rng& rng)
{
    // Pieces mix digits, signs, hex prefixes, exponent marks, words, white space and numbers on
    // each side of the 32-bit integer limits and the float limit, so joined pieces often land just
    // inside or just outside a rule of the grammar.
    static const char* const pieces[] = {"0",
                                         "1",
                                         "7",
                                         "9",
                                         "00",
                                         "010",
                                         "08",
                                         "-",
                                         "+",
                                         "0x",
                                         "0X",
                                         "ff",
                                         "FF",
                                         "1f",
                                         "g",
                                         ".",
                                         "e",
                                         "E",
                                         "e+",
                                         "e-",
                                         " ",
                                         "\t",
                                         "inf",
                                         "nan",
                                         "INF",
                                         "NaN",
                                         "x",
                                         "2147483647",
                                         "2147483648",
                                         "4294967295",
                                         "4294967296",
                                         "-2147483648",
                                         "-2147483649",
                                         "99999999999",
                                         "1e38",
                                         "3.4028235e38",
                                         "3.5e38",
                                         "1e39",
                                         "1e-50",
                                         "yes",
                                         "On",
                                         "off",
                                         "true",
                                         "FALSE",
                                         "0x7fffffff",
                                         "0x80000000",
                                         "0xffffffff",
                                         "0x100000000",
                                         "000000000000000000001",
                                         ",",
                                         "5"};
    std::string text;
    for (unsigned int n = 1 + rng.below(4); n > 0; --n) text += pieces[rng.below(sizeof(pieces) / sizeof(pieces[0]))];
    if (rng.chance(20)) {
        for (unsigned int n = 1 + rng.below(12); n > 0; --n) text += static_cast<char>('0' + rng.below(10));
    }
    if (rng.chance(5)) text += static_cast<char>(1 + rng.below(126));
    return text;
}

} // namespace

void Runner::conversions()
{
    // Each input is one numeric text, stored as a value in a fresh registry and read back as int,
    // unsigned int, bool and float; each read is judged by the model and by the change in the
    // warning count.
    for (long long n = 0; n < options.conversionInputs; ++n) {
        const std::string text = numericText(rng);
        gInput.assign(text.begin(), text.end());
        gKind = "conversion";
        Counts& counts = results.conversions;
        ++counts.inputs;
        // Measured before the registry exists, so anything the reads leave allocated shows up as a
        // difference once it is destroyed.
        const MemoryLevel level = measureMemory();
        // A registry of the input's own, so that everything the conversions made is released with it.
        std::unique_ptr<kaRegistry> registry(new kaRegistry);
        registry->setValue(0, "value", text.c_str());
        {
            // Accepted: text that some type reads; refused: text that none does.
            long long integer;
            bool flag;
            double real;
            // Accepted and refused only sort the inputs for the results; they do not decide
            // whether a read is a problem.
            const bool readable =
                modelInt(text, INT_MIN, UINT_MAX, integer) || modelBool(text, flag) || modelFloat(text, real) != 0;
            ++(readable ? counts.accepted : counts.refused);
        }
        auto check = [&](bool sound, const char* what) {
            if (!sound) problem(counts, false, "conversion", std::string(what) + " of \"" + text + "\"");
        };
        {
            long long expected;
            const bool valid = modelInt(text, INT_MIN, INT_MAX, expected);
            const long long warnings = gReports.warnings;
            int out = 12345;
            const bool exists = registry->getValue(0, "value", out, 12345);
            // A value the model reads comes back exactly with no new warning; one it refuses
            // leaves the default 12345 and raises exactly one warning. "4294967295" is refused
            // here and read by the unsigned check below.
            check(exists &&
                      (valid ? out == expected && gReports.warnings == warnings
                             : out == 12345 && gReports.warnings == warnings + 1),
                  "int");
        }
        {
            long long expected;
            // Only 0 to UINT_MAX is valid, so "-1" must leave 12345 and warn once, while "-0"
            // reads as 0.
            const bool valid = modelInt(text, 0, UINT_MAX, expected);
            const long long warnings = gReports.warnings;
            unsigned int out = 12345;
            const bool exists = registry->getValue(0, "value", out, 12345u);
            check(exists &&
                      (valid ? out == static_cast<unsigned int>(expected) && gReports.warnings == warnings
                             : out == 12345u && gReports.warnings == warnings + 1),
                  "unsigned int");
        }
        {
            bool expected = false;
            const bool valid = modelBool(text, expected);
            const long long warnings = gReports.warnings;
            // The default is true, so a refused text leaves it true, while "off" turns it to
            // false.
            bool out = true;
            const bool exists = registry->getValue(0, "value", out, true);
            check(exists &&
                      (valid ? out == expected && gReports.warnings == warnings
                             : out && gReports.warnings == warnings + 1),
                  "bool");
        }
        {
            double expected = 0.0;
            const int valid = modelFloat(text, expected);
            const long long warnings = gReports.warnings;
            // 0.125 is exact as a float, so the untouched default compares exactly with ==.
            float out = 0.125f;
            const bool exists = registry->getValue(0, "value", out, 0.125f);
            const bool refused = out == 0.125f && gReports.warnings == warnings + 1;
            // A read matches the model when no warning came and the float equals the double, lies
            // within a relative 1.2e-7 of it, or the expected size is below 1.2e-38, where any
            // finite result is taken. At the float edge (valid is -1) either a refusal or such a
            // read is sound.
            const bool readAsModel = gReports.warnings == warnings && std::isfinite(out) &&
                (static_cast<double>(out) == expected ||
                 std::fabs(static_cast<double>(out) - expected) <= std::fabs(expected) * 1.2e-7 ||
                 std::fabs(expected) < 1.2e-38);
            check(exists && (valid == 1 ? readAsModel : valid == 0 ? refused : (refused || readAsModel)), "float");
        }
        // Destroyed before measuring, so the registry's own allocations are not counted as left
        // behind.
        registry.reset();
        if (!(measureMemory() == level)) problem(counts, true, "conversion", "blocks or texts left behind");
        tick("conversions");
    }
}

// ---------------------------------------------------------------------------
// Settings texts

void Runner::settings()
{
    // Three base texts with sections, keys differing only in case, quotes, comments, lists, hex
    // and out-of-range numbers, and empty keys or values; each input starts from one of them.
    static const char* const seeds[] = {
        "; settings\n[GFX]\nwidth = 640\nheight=480\nfullScreen = yes\nname = \"  spaced  \"\nlist = a, b ,c\n",
        "top = 1\n[Core]\n[core]\nKey = 2\nkey = 3\n# comment\n[ Extra ]\n x = 0x10 \n y = -1\n",
        "[MEMORY]\nlimit=4294967295\nratio=1.5e3\n[REPORT]\nlevel=08\n[FILE]\npath=\"c:/x y\"\nempty=\n=novalue\n"};
    // Lines inserted at random places; several are malformed, such as an unclosed section or an
    // unclosed quote.
    static const char* const lines[] = {
        "[GFX]", "[gfx]", "[New Section]", "[]", "[", "]", "key = 1", "KEY = 2", "a=\"\"", "a=\"", "list = ,,", "= x",
        "x =", "; c", "# c", "[x]\n[x]", "v = 1e39", "v = nan", "v = 010", "v = -0", "\r", "\t[\tT\t]\t",
        // Keys that readers of sections into objects know (fields of the math library's classes).
        "normal = 0, 1, 0", "distance = -2", "octant = KA_MATH_SPATIAL_REGION_NNP", "plane = GFX", "other = Core",
        "normal = 1,,2", "distance = 1e99"};
    // Keys read from every section and used to build random key lines.
    static const char* const keys[] = {"width", "height", "fullScreen", "name", "list",  "top", "key", "x",       "y",
                                       "limit", "ratio",  "level",      "path", "empty", "a",   "v",   "missing", ""};
    for (long long n = 0; n < options.settingsInputs; ++n) {
        std::string text = seeds[rng.below(3)];
        for (unsigned int k = rng.below(6); k > 0; --k) {
            // A line comes from the list above or is a numeric text; sometimes it is replaced by
            // "key = number" with one of the first 17 keys.
            std::string line = rng.chance(70) ? lines[rng.below(sizeof(lines) / sizeof(lines[0]))] : numericText(rng);
            if (rng.chance(30)) line = std::string(keys[rng.below(17)]) + " = " + numericText(rng);
            // The insertion point is any byte position, so a line can land inside another one and
            // split it.
            const size_t at = rng.below(static_cast<unsigned int>(text.size() + 1));
            text.insert(at, line + "\n");
        }
        if (rng.chance(20)) {
            // Many keys in one section.
            text += "[Bulk]\n";
            // Up to 399 keys, from the highest k number down to k1, all in one section.
            for (unsigned int k = rng.below(400); k > 0; --k)
                text += "k" + std::to_string(k) + " = " + numericText(rng) + "\n";
        }
        Bytes bytes(text.begin(), text.end());
        // Mutation can bring in any byte; zeros are then turned into spaces so the text runs to
        // the terminator added last.
        if (rng.chance(30)) mutateBytes(bytes, rng);
        for (unsigned char& c : bytes)
            if (c == 0) c = ' ';
        bytes.push_back(0);
        gInput = bytes;
        gKind = "settings";
        Counts& counts = results.settings;
        ++counts.inputs;
        const MemoryLevel level = measureMemory();
        {
            kaRegistry registry;
            // The result of loading is not checked: every text counts as accepted, and the reads
            // and writes below run on whatever was loaded.
            registry.loadFromText(reinterpret_cast<const char*>(bytes.data()));
            ++counts.accepted;
            kaStringRefList* list = kaStringRefList::_instantiateFromPool(nullptr);
            // Sections from -1 to the count inclusive, so one index below and one past the valid
            // range are read too.
            for (int section = -1; section <= registry.getSectionCount(); ++section) {
                volatile size_t sink = std::strlen(registry.getSectionName(section).getText());
                for (const char* key : keys) {
                    bool b;
                    int i;
                    unsigned int u;
                    float f;
                    kaStringRef s;
                    registry.getValue(section, key, b, false);
                    registry.getValue(section, key, i, 0);
                    registry.getValue(section, key, u, 0u);
                    registry.getValue(section, key, f, 0.0f);
                    registry.getValue(section, key, s, kaStringRef());
                    registry.getValue(section, key, *list);
                    sink = sink + std::strlen(s.getText());
                    for (int e = 0; e < list->getCount(); ++e) sink = sink + std::strlen(list->get(e).getText());
                }
                // Values written are read back as written.
                const int written = static_cast<int>(rng.next());
                int back = 0;
                if (registry.setValue(section, "fuzzWritten", written) &&
                    !(registry.getValue(section, "fuzzWritten", back, 0) && back == written)) {
                    problem(counts, false, "settings", "an int written did not read back");
                }
                // Removes one of the first 17 keys from each section in turn.
                registry.removeValue(section, keys[rng.below(17)]);
                (void)sink;
            }
            kaObject::release(list);
            // The optional callback gets the filled registry before it goes out of scope.
            if (options.sectionReader) options.sectionReader(registry);
        }
        // Measured after the registry was destroyed at the end of the block above.
        if (!(measureMemory() == level)) problem(counts, true, "settings", "blocks or texts left behind");
        tick("settings");
    }
}

// ---------------------------------------------------------------------------
// Memory files

namespace {

// A file as a disk file behaves for the calls of kaMemoryFile: positions past the end allowed.
struct FileModel {
    // Content registered as the memory file.
    Bytes bytes;
    // Where the next read starts; may lie past the end after a seek.
    long long position = 0;
    // Set when a read or line read runs into the end and cleared by a successful seek; compared
    // with isEndOfFile().
    bool atEnd = false;
};

// Mostly a small offset from -16 to 79, and sometimes one of the listed extremes at the limits of
// long and far beyond any file.
long long offsetFor(Rng& rng)
{
    static const long long odd[] = {0,
                                    1,
                                    -1,
                                    LONG_MAX,
                                    LONG_MIN,
                                    static_cast<long long>(LONG_MAX) + 1,
                                    -static_cast<long long>(LONG_MAX),
                                    1LL << 40,
                                    -(1LL << 40)};
    if (rng.chance(15)) return odd[rng.below(sizeof(odd) / sizeof(odd[0]))];
    return static_cast<long long>(rng.below(96)) - 16;
}

} // namespace

void Runner::memoryFiles()
{
    // The file context is one instance used by every input; only its memory target is added and
    // removed per input.
    kaFileContext* context = kaFileContext::getInstance();
    for (long long n = 0; n < options.memoryFileInputs; ++n) {
        Counts& counts = results.memoryFiles;
        ++counts.inputs;
        ++counts.accepted; // every sequence runs to its end
        gKind = "memory file";
        const MemoryLevel level = measureMemory();
        FileModel model;
        // 0 to 63 bytes of lowercase letters with some newlines, so line reads meet short and long
        // lines, and an empty file is possible.
        model.bytes.resize(rng.below(64));
        for (unsigned char& c : model.bytes)
            c = static_cast<unsigned char>(rng.chance(15) ? '\n' : 'a' + rng.below(26));
        gInput = model.bytes;
        // The bytes are registered under a name and opened by that name, so the memory file reads
        // the model's own bytes.
        kaMemoryFile::setMemoryFile("fuzz.bin", model.bytes.data(), model.bytes.size());
        kaMemoryFile* file = kaMemoryFile::_instantiateFromPool(nullptr);
        const bool opened = file->open("fuzz.bin", "rb");
        if (!opened) problem(counts, false, "memory file", "a registered block did not open");
        auto mismatch = [&](const char* what) { problem(counts, false, "memory file", what); };
        // Up to 24 random steps: reads come twice as often as seeks, line reads or state checks.
        for (unsigned int step = 0; opened && step < 24; ++step) {
            switch (rng.below(5)) {
            case 0:
            case 1: { // read
                const size_t size = 1 + rng.below(8);
                size_t count = rng.below(12);
                if (rng.chance(5)) count = SIZE_MAX / size;
                // Room for 12 items of up to 8 bytes plus 8 guard bytes, all set to 0xcd first so
                // that a write past fit * size shows.
                unsigned char buffer[12 * 8 + 8];
                std::memset(buffer, 0xcd, sizeof(buffer));
                const size_t fit = count > 12 ? 12 : count;
                const size_t got = file->read(buffer, size, fit);
                const long long available = model.position < static_cast<long long>(model.bytes.size())
                    ? static_cast<long long>(model.bytes.size()) - model.position
                    : 0;
                // Only whole items are read: with 10 bytes left, size 3 and fit 4, 3 items (9
                // bytes) are expected and the end is reached.
                size_t expected = fit;
                if (static_cast<long long>(expected * size) > available) {
                    expected = static_cast<size_t>(available) / size;
                    model.atEnd = true;
                }
                if (got != expected ||
                    (got && std::memcmp(buffer, model.bytes.data() + model.position, got * size) != 0))
                    mismatch("read");
                // The byte just after the items asked for keeps its 0xcd.
                if (buffer[fit * size] != 0xcd && fit * size < sizeof(buffer)) mismatch("read past its count");
                // The model follows what the file really read, so one mismatch is not repeated by
                // every later step.
                model.position += static_cast<long long>(got * size);
                break;
            }
            case 2: { // seek
                // 7 is not a valid origin and is expected to be refused.
                const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END, 7};
                const int origin = origins[rng.below(4)];
                const long long offset = offsetFor(rng);
                // Offsets that do not fit in a long are not passed on, which matters where long
                // has 32 bits.
                if (offset < LONG_MIN || offset > LONG_MAX) break;
                const bool done = file->seek(static_cast<long>(offset), origin);
                long long base = origin == SEEK_CUR ? model.position
                    : origin == SEEK_END            ? static_cast<long long>(model.bytes.size())
                                                    : 0;
                const long long target = base + offset;
                // Seeking past the end is allowed; a target below 0 or above LONG_MAX is refused
                // and leaves the model where it was. SEEK_END with -1 on 10 bytes gives 9.
                const bool expected = origin != 7 && target >= 0 && target <= LONG_MAX;
                if (done != expected) mismatch("seek");
                if (expected) {
                    model.position = target;
                    model.atEnd = false;
                }
                break;
            }
            case 3: { // a line
                char line[16];
                const int size = static_cast<int>(rng.below(17));
                // size runs from 0 to 16, which the buffer holds.
                const bool got = file->readLine(line, size);
                // A size of 0 fails, and so does any read at or past the end, which also sets the
                // end flag.
                bool expected = size > 0;
                if (expected && model.position >= static_cast<long long>(model.bytes.size())) {
                    model.atEnd = true;
                    expected = false;
                }
                if (got != expected) mismatch("readLine");
                if (got) {
                    std::string want;
                    // Expected text: up to size - 1 bytes, ending after a newline if one comes
                    // first; "ab\ncd" read from 0 gives "ab\n" with size 8 and "ab" with size 3.
                    while (static_cast<int>(want.size()) < size - 1 &&
                           model.position < static_cast<long long>(model.bytes.size())) {
                        const char c = static_cast<char>(model.bytes[static_cast<size_t>(model.position++)]);
                        want += c;
                        if (c == '\n') break;
                    }
                    if (want != line) mismatch("readLine text");
                }
                break;
            }
            default:
                // Compares position, end flag and size with the model.
                if (file->getPosition() != model.position || file->isEndOfFile() != model.atEnd ||
                    file->getFileSize() != static_cast<long>(model.bytes.size()))
                    mismatch("position, size or end of file");
                break;
            }
        }
        // Closed, released and unregistered before the archive part, so the final memory level
        // covers both parts.
        file->close();
        kaObject::release(file);
        kaMemoryFile::removeMemoryFile("fuzz.bin");

        // The memory target of the file context: writes and reads at any offset; a file holds at most LONG_MAX
        // bytes, and a write that would end beyond that is refused before anything is allocated.
        kaMemoryArchive* archive = kaMemoryArchive::_instantiateFromPool(nullptr);
        context->addTarget("fuzzmemory", archive);
        kaObject::release(archive);
        // Expected contents, built from each accepted write; growing fills any gap with zeros.
        Bytes written;
        kaFileDescriptor* out = context->open("fuzzmemory", "out.bin", 1);
        unsigned char data[64];
        for (unsigned char& c : data) c = static_cast<unsigned char>(rng.below(256));
        if (!out) mismatch("memory target did not open for writing");
        // Six writes of 0 to 32 bytes from data at offsets -8 to 71, and sometimes far out.
        for (unsigned int step = 0; out && step < 6; ++step) {
            const size_t size = rng.below(33);
            long long offset = static_cast<long long>(rng.below(80)) - 8;
            if (rng.chance(15)) {
                // Far offsets, every one beyond what the file holds (one that is not would allocate gigabytes).
                const long long far[] = {(1LL << 52) + rng.below(100), LLONG_MAX - rng.below(40),
                                         (1LL << 40) + rng.below(100),
                                         LONG_MAX - static_cast<long long>(size) + 1 + rng.below(8)};
                offset = far[rng.below(4)];
            }
            // Each write takes its bytes from the buffer set on the descriptor.
            context->setBuffer(out, data, sizeof(data));
            const bool done = context->write(out, size, offset);
            // A write is accepted when its offset is not negative and its end stays within
            // LONG_MAX.
            const bool expected = offset >= 0 && offset <= LONG_MAX - static_cast<long long>(size);
            if (done != expected) mismatch("memory target write");
            if (done) {
                if (written.size() < static_cast<size_t>(offset) + size)
                    written.resize(static_cast<size_t>(offset) + size);
                std::memcpy(written.data() + offset, data, size);
            }
        }
        context->close(out);
        kaFileDescriptor* in = context->open("fuzzmemory", "out.bin", 0);
        if (!in) mismatch("memory target did not open for reading");
        for (unsigned int step = 0; in && step < 6; ++step) {
            unsigned char buffer[64];
            const size_t size = rng.below(40);
            long long offset = static_cast<long long>(rng.below(100)) - 8;
            if (rng.chance(15)) offset = LLONG_MAX - rng.below(40);
            context->setBuffer(in, buffer, sizeof(buffer));
            const bool done = context->read(in, size, offset);
            // A read succeeds only when it lies wholly within what was written: with 40 bytes
            // written, 10 bytes at offset 30 succeed and 11 do not.
            const bool expected = offset >= 0 && static_cast<unsigned long long>(offset) <= written.size() &&
                size <= written.size() - static_cast<size_t>(offset);
            if (done != expected || (done && size && std::memcmp(buffer, written.data() + offset, size) != 0))
                mismatch("memory target read");
        }
        context->close(in);
        // Removed each input, so the next input adds a fresh archive under the same name.
        context->removeTarget("fuzzmemory");
        if (!(measureMemory() == level)) problem(counts, true, "memory file", "blocks or texts left behind");
        tick("memory files");
    }
}

// ---------------------------------------------------------------------------

const std::vector<Kind>& Results::kinds()
{
    // Shares of a total: a tenth conversions, a fiftieth settings texts, a twenty-fifth memory files, the
    // rest object files.
    static const std::vector<Kind> table = {
        {"object files", &Results::objectFiles, &Options::objectFileInputs, 42},
        {"settings", &Results::settings, &Options::settingsInputs, 1},
        {"memory files", &Results::memoryFiles, &Options::memoryFileInputs, 2},
        {"conversions", &Results::conversions, &Options::conversionInputs, 5},
    };
    return table;
}

// Sums inputs over all kinds through each kind's pointer to its Counts member; leaks() and
// mismatches() below do the same for their fields.
long long Results::inputs() const
{
    long long sum = 0;
    for (const Kind& kind : kinds()) sum += (this->*kind.counts).inputs;
    return sum;
}

long long Results::leaks() const
{
    long long sum = 0;
    for (const Kind& kind : kinds()) sum += (this->*kind.counts).leaks;
    return sum;
}

long long Results::mismatches() const
{
    long long sum = 0;
    for (const Kind& kind : kinds()) sum += (this->*kind.counts).mismatches;
    return sum;
}

// Registers a builder for an extra seed root; a null name is kept as empty text, and the builder
// runs again each time makeSeeds() does.
void addSeed(const char* name, const std::function<kaObject*()>& build)
{
    extraSeeds().push_back({name ? name : "", build});
}

// Returns the input being worked on and, when kind is not null, its kind; outside a run these are
// empty and "none".
const Bytes& currentInput(const char** kind)
{
    if (kind) *kind = gKind;
    return gInput;
}

// Number of inputs started so far, as counted by tick().
unsigned long long progress()
{
    return gProgress.load();
}

Results run(const Options& options)
{
    // Classes are registered first, so seed graphs and object files can use them.
    Core::kaArkRegisterForKABFiles();
    kaFuzzRecord::arkRegister();
    // The file context is created before any input is measured, so its creation falls outside
    // every memory level.
    kaFileContext::getInstance();
    kaReportHandler previous = nullptr;
    void* previousData = nullptr;
    // The previous handler and its data are kept to be put back at the end; countReport is where
    // conversions() reads its warnings from.
    previous = kaGetReportHandler(&previousData);
    kaSetReportHandler(&countReport, nullptr);

    Runner runner(options);
    // All kinds draw one after another from the same random source started at options.seed.
    runner.conversions();
    runner.settings();
    runner.memoryFiles();
    runner.objectFiles();

    kaSetReportHandler(previous, previousData);
    // Cleared so that currentInput() reports no input once the run is over.
    gInput.clear();
    gKind = "none";
    return runner.results;
}

} // namespace Fuzz
} // namespace Vesk
