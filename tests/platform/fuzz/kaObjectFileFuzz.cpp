// The object-file side of the mutation fuzzers (see kaObjectFileFuzz.h).
#include "kaObjectFileFuzz.h"

#include <kaFuzzShare.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaObjectReferences.h>
#include <basken/kaStringRef.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>

namespace Vesk {
namespace Fuzz {

// ---------------------------------------------------------------------------
// Mutations

namespace {

// Boundary values for counts, lengths and references: zero and small numbers, powers of two and
// their neighbours, sign-bit words and near-all-ones words.
const uint32_t kInteresting[] = {0,          1,          2,          3,          4,          7,          8,
                                 15,         16,         255,        256,        1023,       1024,       65535,
                                 65536,      65537,      0x7fff,     0x8000,     0x7fffffff, 0x80000000, 0x80000001,
                                 0xffffffff, 0xfffffffe, 0xfffffff0, 0xffff0000, 0x40000000, 0x10000000, 100000};

void overwriteU32(Bytes& bytes, size_t at, uint32_t value)
{
    // Only bytes that fit are written, so the buffer never grows; at two bytes from the end, only
    // the two low bytes of value land.
    for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void mutatePayload(Bytes& payload, Rng& rng, const ObjectFileModel& model)
{
    // Payloads of at least one word get a word replaced 60% of the time; shorter payloads, and the
    // remaining 40%, get a byte-level mutation.
    if (payload.size() >= 4 && rng.chance(60)) {
        // A count, a block header word or a reference: one of the words.
        const size_t words = payload.size() / 4;
        // Half the time the word is among the first four, where block headers and single values
        // sit, otherwise any word; a 20-byte payload has 5 words, so word is below 4 or below 5.
        const size_t word = rng.chance(50) ? rng.below(std::min<size_t>(words, 4)) : rng.below(words);
        uint32_t value = interestingValue(rng);
        // Sometimes the value is an object number from 0 to objects+1, which covers 0 and one past
        // the last object.
        if (rng.chance(30)) value = rng.below(static_cast<unsigned int>(model.objects.size() + 2));
        // Rarely, the value is a word with the high bit set over a string-table index from 0 to
        // the table size.
        if (rng.chance(5)) value = 0x80000000u | rng.below(static_cast<unsigned int>(model.strings.size() + 1));
        overwriteU32(payload, word * 4, value);
        return;
    }
    mutateBytes(payload, rng);
}

void mutateModel(ObjectFileModel& model, Rng& rng, const std::vector<Seed>& seeds,
                 const std::vector<std::string>& classNames)
{
    const unsigned int objects = static_cast<unsigned int>(model.objects.size());
    // Of twelve outcomes, 9 to 11 fall to default, so payload mutations come up one time in four.
    switch (rng.below(12)) {
    case 0: // duplicated object record
        // The record is copied by value, so the duplicate carries the same class index and fields.
        if (objects) model.objects.push_back(model.objects[rng.below(objects)]);
        break;
    case 1: // dropped object record
        if (objects) model.objects.erase(model.objects.begin() + rng.below(objects));
        break;
    case 2: // class swapped for another of the file or any registered one
        if (objects) {
            FileObject& object = model.objects[rng.below(objects)];
            // Half the time the class becomes a registered name, interned through text; otherwise
            // it takes another object's class index, and that object may be the same one.
            if (rng.chance(50) && !classNames.empty())
                object.className =
                    model.text(classNames[rng.below(static_cast<unsigned int>(classNames.size()))].c_str());
            else object.className = model.objects[rng.below(objects)].className;
        }
        break;
    case 3: // duplicated or dropped field record
        if (objects) {
            FileObject& object = model.objects[rng.below(objects)];
            if (!object.fields.empty()) {
                const unsigned int f = rng.below(static_cast<unsigned int>(object.fields.size()));
                if (rng.chance(50)) object.fields.push_back(object.fields[f]);
                else object.fields.erase(object.fields.begin() + f);
            }
        }
        break;
    case 4: // field records moved between objects (a field of one class given to another)
        // Two objects are needed, yet from and to may still be the same record; the field is
        // copied, so from keeps it.
        if (objects > 1) {
            FileObject& from = model.objects[rng.below(objects)];
            FileObject& to = model.objects[rng.below(objects)];
            if (!from.fields.empty())
                to.fields.push_back(from.fields[rng.below(static_cast<unsigned int>(from.fields.size()))]);
        }
        break;
    case 5: // a field renamed
        if (objects) {
            FileObject& object = model.objects[rng.below(objects)];
            if (!object.fields.empty() && !model.strings.empty())
                object.fields[rng.below(static_cast<unsigned int>(object.fields.size()))].name =
                    rng.below(static_cast<unsigned int>(model.strings.size()));
        }
        break;
    case 6: // a payload splice from another seed
    {
        // seeds must not be empty (runObjectFiles returns early when it is). The payload is
        // replaced whole, so its length can change.
        const Seed& other = seeds[rng.below(static_cast<unsigned int>(seeds.size()))];
        if (objects && !other.model.objects.empty()) {
            const FileObject& source =
                other.model.objects[rng.below(static_cast<unsigned int>(other.model.objects.size()))];
            FileObject& object = model.objects[rng.below(objects)];
            if (!source.fields.empty() && !object.fields.empty()) {
                object.fields[rng.below(static_cast<unsigned int>(object.fields.size()))].payload =
                    source.fields[rng.below(static_cast<unsigned int>(source.fields.size()))].payload;
            }
        }
        break;
    }
    case 7: // roots changed
        // Half the time an existing root is replaced; otherwise, and always when there are no
        // roots, one is added. Values run from 0 to objects+1.
        if (!model.roots.empty() && rng.chance(50))
            model.roots[rng.below(static_cast<unsigned int>(model.roots.size()))] = rng.below(objects + 2);
        else model.roots.push_back(rng.below(objects + 2));
        break;
    case 8: // the string table changed
        if (!model.strings.empty()) {
            std::string& s = model.strings[rng.below(static_cast<unsigned int>(model.strings.size()))];
            // The string is cut to a random shorter length, possibly empty, or lengthened by one
            // lowercase letter; an empty string always grows.
            if (rng.chance(50) && !s.empty()) s.resize(rng.below(static_cast<unsigned int>(s.size())));
            else s += static_cast<char>('a' + rng.below(26));
        }
        break;
    default: // payloads: counts, capacities, block headers, references
        if (objects) {
            FileObject& object = model.objects[rng.below(objects)];
            if (!object.fields.empty())
                mutatePayload(object.fields[rng.below(static_cast<unsigned int>(object.fields.size()))].payload, rng,
                              model);
        }
        break;
    }
}

} // namespace

uint32_t interestingValue(Rng& rng)
{
    // 15% of the time a full random word, then 15% of the rest a small negative from 0 down to
    // -63; otherwise an entry of the table.
    if (rng.chance(15)) return static_cast<uint32_t>(rng.next());
    if (rng.chance(15)) return static_cast<uint32_t>(-static_cast<int32_t>(rng.below(64)));
    return kInteresting[rng.below(sizeof(kInteresting) / sizeof(kInteresting[0]))];
}

void mutateBytes(Bytes& bytes, Rng& rng)
{
    // Every case picks a position with rng.below(bytes.size()), so an empty input is left alone.
    if (bytes.empty()) return;
    switch (rng.below(6)) {
    case 0: // bit flips
        // One to four single-bit flips at random positions, and the same byte may be flipped
        // again.
        for (unsigned int n = 1 + rng.below(4); n > 0; --n) bytes[rng.below(bytes.size())] ^= 1u << rng.below(8);
        break;
    case 1: // byte overwritten
        bytes[rng.below(bytes.size())] = static_cast<unsigned char>(rng.chance(50) ? 0xff : rng.below(256));
        break;
    case 2: // a 32-bit value overwritten (aligned or not)
    {
        size_t at = rng.below(bytes.size());
        // 70% of the time the position is rounded down to a multiple of four, so the word lines up
        // with the file's word fields.
        if (rng.chance(70)) at &= ~static_cast<size_t>(3);
        overwriteU32(bytes, at, interestingValue(rng));
        break;
    }
    case 3: // truncation
        // below(size) keeps 0 to size-1 bytes, so the input always gets shorter.
        bytes.resize(rng.below(bytes.size()));
        break;
    case 4: // a range removed or duplicated
    {
        const size_t from = rng.below(bytes.size());
        // The length is 1 to 16 and never runs past the end: starting at byte 10 of 12, below(2)
        // gives a length of 1 or 2.
        const size_t length = 1 + rng.below(std::min<size_t>(16, bytes.size() - from));
        if (rng.chance(50)) bytes.erase(bytes.begin() + from, bytes.begin() + from + length);
        else bytes.insert(bytes.begin() + from, bytes.begin() + from, bytes.begin() + from + length);
        break;
    }
    default: // random bytes inserted
    {
        const size_t at = rng.below(bytes.size() + 1);
        // One to eight random bytes are all inserted at the same place, so they end up in the
        // reverse of the order drawn.
        for (unsigned int n = 1 + rng.below(8); n > 0; --n)
            bytes.insert(bytes.begin() + at, static_cast<unsigned char>(rng.below(256)));
        break;
    }
    }
}

bool makeSeed(const char* name, const std::vector<kaObject*>& roots, Seed& out)
{
    // The roots are written with the real writer and then released whatever the outcome, so the
    // caller's references are consumed.
    kaObjectFileWriter writer;
    Bytes bytes;
    if (writer.writeObjects(roots.data(), static_cast<int>(roots.size())) && writer.getData())
        bytes.assign(writer.getData(), writer.getData() + writer.getSize());
    for (kaObject* root : roots) kaObject::release(root);
    out.name = name ? name : "";
    out.bytes = bytes;
    out.model = ObjectFileModel();
    // A seed counts only if the writer produced bytes and parse reads them back whole; a failed
    // write leaves bytes empty and answers false.
    return !bytes.empty() && ObjectFileModel::parse(bytes.data(), bytes.size(), out.model);
}

std::vector<std::string> registeredClassNames(const std::function<bool(const char*)>& filter)
{
    std::vector<std::string> names;
    for (int i = 0; i < kaMetaObject::getRegisteredTypeCount(); ++i) {
        kaMetaObject* meta = kaMetaObject::getRegisteredType(i);
        // Only valid, named types pass, and those the filter accepts; with no filter, every such
        // type passes.
        if (meta && meta->isValid() && meta->getName() && (!filter || filter(meta->getName())))
            names.push_back(meta->getName());
    }
    return names;
}

Bytes mutant(const Seed& seed, const std::vector<Seed>& seeds, const std::vector<std::string>& classNames, Rng& rng)
{
    Bytes input;
    // 35% of mutants are byte-level changes to the raw seed. The rest are structure-aware: one to
    // three record mutations, then serialize, which rewrites the counts, and 10% of those also get
    // a byte mutation.
    if (rng.chance(35)) {
        input = seed.bytes;
        for (unsigned int k = 1 + rng.below(3); k > 0; --k) mutateBytes(input, rng);
    } else {
        ObjectFileModel model = seed.model;
        for (unsigned int k = 1 + rng.below(3); k > 0; --k) mutateModel(model, rng, seeds, classNames);
        input = model.serialize();
        if (rng.chance(10)) mutateBytes(input, rng);
    }
    return input;
}

// ---------------------------------------------------------------------------
// Object graphs through reflection

std::vector<kaObject*> reachable(const std::vector<kaObject*>& roots, size_t limit)
{
    std::vector<kaObject*> order;
    std::set<kaObject*> seen;
    std::vector<kaObject*> work;
    // Depth-first over counting references only, so objects reached only through plain references
    // are left out; null and repeated roots are skipped.
    for (kaObject* root : roots)
        if (root && seen.insert(root).second) work.push_back(root);
    // limit caps the number of objects visited and returned, not the size of the pending work
    // list.
    while (!work.empty() && order.size() < limit) {
        kaObject* object = work.back();
        work.pop_back();
        order.push_back(object);
        auto edge = [&](kaObject* target, bool counts) {
            // An object is marked seen when it is queued rather than when it is visited, so it is
            // never queued twice.
            if (target && counts && seen.insert(target).second) work.push_back(target);
        };
        kaVisitObjectReferences(object, edge);
    }
    return order;
}

namespace {

// Objects on cycles of counting references (strongly connected, iteratively).
std::vector<kaObject*> onCycles(const std::vector<kaObject*>& objects)
{
    std::unordered_map<kaObject*, size_t> indexOf;
    for (size_t i = 0; i < objects.size(); ++i) indexOf[objects[i]] = i;
    const size_t n = objects.size();
    std::vector<std::vector<size_t>> edges(n);
    std::vector<char> selfLoop(n, 0);
    for (size_t i = 0; i < n; ++i) {
        auto edge = [&](kaObject* target, bool counts) {
            // Only counting references to objects in the given list become edges; targets outside
            // the list are dropped.
            auto found = target && counts ? indexOf.find(target) : indexOf.end();
            if (found == indexOf.end()) return;
            // A self reference makes a component of one member, so it is flagged on its own to be
            // counted as a cycle.
            if (found->second == i) selfLoop[i] = 1;
            edges[i].push_back(found->second);
        };
        kaVisitObjectReferences(objects[i], edge);
    }
    std::vector<int> index(n, -1), low(n, 0), component(n, -1);
    std::vector<char> onStack(n, 0);
    std::vector<size_t> stack;
    int counter = 0, components = 0;
    std::vector<int> size;
    for (size_t start = 0; start < n; ++start) {
        if (index[start] >= 0) continue;
        // Tarjan's algorithm with an explicit call stack: each frame holds a vertex and the index
        // of its next edge, so deep graphs do not use native recursion.
        std::vector<std::pair<size_t, size_t>> call{{start, 0}};
        index[start] = low[start] = counter++;
        stack.push_back(start);
        onStack[start] = 1;
        while (!call.empty()) {
            size_t v = call.back().first;
            // next is a reference into the frame; it is read and incremented before call grows, so
            // the push_back below cannot leave it dangling while it is in use.
            size_t& next = call.back().second;
            if (next < edges[v].size()) {
                const size_t w = edges[v][next++];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    call.push_back({w, 0});
                } else if (onStack[w]) {
                    // A back edge to a vertex still on the stack lowers v's low to that vertex's
                    // index.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // v is the root of a component: every vertex above it on the stack, v included, is
            // popped into component number components.
            if (low[v] == index[v]) {
                int members = 0;
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    component[w] = components;
                    ++members;
                } while (w != v);
                size.push_back(members);
                ++components;
            }
            call.pop_back();
            if (!call.empty()) {
                const size_t parent = call.back().first;
                // On return from a child, its low passes up to the parent, as the recursive form
                // does after the call.
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    std::vector<kaObject*> cyclic;
    for (size_t i = 0; i < n; ++i)
        if (selfLoop[i] || size[static_cast<size_t>(component[i])] > 1) cyclic.push_back(objects[i]);
    return cyclic;
}

} // namespace

void releaseRoots(std::vector<kaObject*>& roots)
{
    // Cycles are searched among at most 100000 objects reachable from the roots through counting
    // references.
    const std::vector<kaObject*> cyclic = onCycles(reachable(roots, 100000));
    // Each cyclic object gets one extra reference while fields are released, so clearing one
    // object's reference to another cannot destroy the other before its own turn comes.
    for (kaObject* object : cyclic) object->ref();
    for (kaObject* object : cyclic) {
        kaMetaObject* meta = object->getMeta();
        // Every reflected field of a cyclic object is released, which drops the references that
        // formed the cycles.
        for (int f = 0; meta && f < meta->getMetaFieldCount(); ++f) meta->getIndexedMetaField(f)->releaseField(object);
    }
    // Dropping the extra references lets the cyclic objects go once nothing else holds them.
    for (kaObject* object : cyclic) object->release();
    for (kaObject*& root : roots) {
        // Each root's own reference is dropped last, and the caller's slot is set to null.
        kaObject::release(root);
        root = nullptr;
    }
}

MemoryLevel measureMemory()
{
    // A set is used because several pool ids may name the same pool, which must be counted once.
    std::set<kaMemoryPool*> pools;
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id) {
        if (kaMemoryPool* pool = kaGetMemoryPool(id)) pools.insert(pool);
    }
    MemoryLevel level;
    for (kaMemoryPool* pool : pools) {
        level.blocks += pool->getBlockCount();
        level.bytes += static_cast<long long>(pool->getBytesInUse());
    }
    // The interned text count is part of the level, so texts left interned count as a leak.
    level.texts = kaStringRef::getInternedCount();
    return level;
}

// ---------------------------------------------------------------------------
// The round

namespace {

// Runs one input; level is the memory before it (moved on after a leak, so that a leak is told once).
bool grown(const MemoryLevel& after, const MemoryLevel& before)
{
    // Growth in any one of the three is growth; a drop in one does not offset a rise in another.
    return after.blocks > before.blocks || after.bytes > before.bytes || after.texts > before.texts;
}

// Reads the input and uses what it gave, then releases it: the number of roots read (-1: refused). A pool
// the file was read into must have no block left (else a leak).
int readAndUse(const ObjectFileRound& round, const Bytes& input, Rng& rng, Counts& counts)
{
    kaObject* roots[4] = {};
    // Most reads hand out every root; some fewer or none, and some go into a pool that runs dry.
    const int maxRoots = rng.chance(85) ? 4 : static_cast<int>(rng.below(2));
    kaMemoryPool* pool = nullptr;
    if (rng.chance(8)) {
        // Now and then a fresh pool with a limit of 64 to 4063 is used, so a read may run out of
        // room partway through.
        pool = kaMemoryPool::_instantiateFromPool(nullptr);
        pool->setLimit(64 + rng.below(4000));
    }
    const int read = kaObjectFile::readBuffer(input.data(), input.size(), maxRoots ? roots : nullptr, maxRoots, pool);
    if (read >= 0) {
        // The first read slots of the array are taken as the roots.
        std::vector<kaObject*> rootList(roots, roots + read);
        // Per-object use is capped at the first 2000 reachable objects.
        const std::vector<kaObject*> objects = reachable(rootList, 2000);
        if (round.useObject)
            for (kaObject* object : objects) round.useObject(object, rng);
        if (round.useRoots) round.useRoots(rootList, rng);
        if (rng.chance(25)) {
            // Written again and read again.
            kaObjectFileWriter writer;
            std::vector<kaObject*> live;
            // Roots read as null are left out of the rewrite.
            for (kaObject* root : rootList)
                if (root) live.push_back(root);
            if (writer.writeObjects(live.data(), static_cast<int>(live.size())) && writer.getData()) {
                kaObject* again[4] = {};
                const int n = kaObjectFile::readBuffer(writer.getData(), writer.getSize(), again, 4);
                // A refused reread gives a negative n, which is treated as no roots.
                std::vector<kaObject*> againList(again, again + (n > 0 ? n : 0));
                // The second copy is released with cycle breaking like the first, so its memory is
                // not mistaken for a leak.
                releaseRoots(againList);
            }
        }
        releaseRoots(rootList);
    }
    if (pool) {
        // After everything read into the pool has been released, any block still counted there is
        // reported as a leak of this input.
        if (pool->getBlockCount() != 0) {
            char text[120];
            std::snprintf(text, sizeof(text), "%d blocks left in the pool the file was read into",
                          pool->getBlockCount());
            ++counts.leaks;
            if (round.leak) round.leak(input, text);
        }
        pool->release();
    }
    return read;
}

// Runs one input; level is the memory before it, moved on after the input. Less memory than before is no
// leak (an input may shrink what the library keeps for the run). More may be what the library keeps for
// the run once it has met something new (a cache of the device's vertex layouts): the input is run again
// with the same random choices, and only memory that grows again is a leak.
void runOne(const ObjectFileRound& round, const Bytes& input, Rng& rng, Counts& counts, MemoryLevel& level)
{
    if (round.starting) round.starting(input);
    ++counts.inputs;
    // A copy of the generator is taken before the run, so a rerun makes the same choices (pool,
    // root count, uses) as the first.
    const Rng choices = rng;
    const int read = readAndUse(round, input, rng, counts);
    if (read < 0) ++counts.refused;
    else ++counts.accepted;
    MemoryLevel after = measureMemory();
    if (grown(after, level)) {
        // The rerun is compared with the level after the first run, so memory kept once is
        // forgiven: if blocks go from 100 to 104 on the first run and stay at 104, there is no
        // leak, while 108 is a leak of 4.
        const MemoryLevel first = after;
        Rng again = choices;
        // The rerun's counts are discarded, so the input counts once in inputs, accepted and
        // refused.
        Counts ignored;
        readAndUse(round, input, again, ignored);
        after = measureMemory();
        if (grown(after, first)) {
            char text[200];
            std::snprintf(
                text, sizeof(text),
                "%s: %ld blocks, %lld bytes and %d texts left behind each time it is run (%zu bytes of input)",
                read < 0 ? "refused" : "accepted", after.blocks - first.blocks, after.bytes - first.bytes,
                static_cast<int>(after.texts) - static_cast<int>(first.texts), input.size());
            ++counts.leaks;
            if (round.leak) round.leak(input, text);
        }
    }
    // The level moves on whether or not a leak was reported, so the next input is not blamed for
    // it.
    level = after;
}

} // namespace

void runObjectFiles(const ObjectFileRound& round, Rng& rng, Counts& counts)
{
    const std::vector<Seed>& seeds = *round.seeds;
    // With no seeds there is nothing to truncate or mutate, and mutateModel needs at least one
    // seed.
    if (seeds.empty()) return;
    const std::vector<std::string> classNames = registeredClassNames(round.classNameFilter);
    MemoryLevel level = measureMemory();
    // Within a total, the truncations take at most half of it (evenly spaced), the mutants the rest.
    long long truncations = 0;
    // Each seed gives size+1 truncations, of lengths 0 through size; a 100-byte seed gives 101.
    for (const Seed& seed : seeds) truncations += static_cast<long long>(seed.bytes.size()) + 1;
    // Without a total, truncations run only when everyTruncation is set; with a total, they always
    // take their share.
    if (!round.everyTruncation && round.total < 0) truncations = 0;
    // Without a total every truncation is picked; with one, at most total/2 are picked, spread
    // evenly. With a total of 1000 and 3000 truncations, 500 are picked and 500 mutants follow;
    // with 300 truncations, all 300 run and then 700 mutants.
    const FuzzHarness::EvenPick pick(truncations, round.total < 0 ? truncations : round.total / 2);
    const long long mutants = round.total < 0 ? round.inputs : round.total - pick.picked();
    long long candidate = 0;
    for (const Seed& seed : seeds) {
        for (size_t length = 0; length <= seed.bytes.size(); ++length) {
            // candidate numbers every truncation of every seed in order, matching the count pick
            // was sized for.
            if (pick.picks(candidate++))
                runOne(round, Bytes(seed.bytes.begin(), seed.bytes.begin() + length), rng, counts, level);
        }
    }
    for (long long n = 0; n < mutants; ++n) {
        // Each mutant starts from a seed chosen at random.
        const Seed& seed = seeds[rng.below(static_cast<unsigned int>(seeds.size()))];
        runOne(round, mutant(seed, seeds, classNames, rng), rng, counts, level);
    }
}

void runObjectFile(const ObjectFileRound& round, const Bytes& input, Rng& rng, Counts& counts)
{
    // Memory is measured just before the single input, so only that input's own growth counts.
    MemoryLevel level = measureMemory();
    runOne(round, input, rng, counts, level);
}

} // namespace Fuzz
} // namespace Vesk
