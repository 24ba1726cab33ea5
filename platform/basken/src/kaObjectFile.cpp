/*
 * Serializes graphs of reflected objects into a little-endian binary file and reads them back. The
 * writer numbers objects as it meets them, starting from the roots, and writes each persistent
 * field as a named, length-prefixed payload. It then emits the header, a shared string table, the
 * object records and the root table. Objects that the system directory's infos can name are
 * written as external keys instead of records. The reader creates every object first, then reads
 * fields, fills recorded reference slots, runs the after-read hooks and a lifetime check, and
 * tears down everything it built on any refusal. The active reader is published per thread so that
 * field code can refuse the file or track blocks it read.
 */
#include <basken/kaObjectFile.h>

#include <basken/kaCompoundMetaField.h>
#include <basken/kaDirectory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectReferences.h>
#include <basken/kaReport.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vesk {

namespace {

const unsigned char kMagic[4] = {'V', 'K', 'A', 'B'};
const unsigned int kVersion = 1;
// This value is written in place of a length to mark a null text pointer, keeping null and empty
// text distinct.
const unsigned int kNullText = 0xffffffffu;
// The high bit marks an external reference, and the low bits then index the string table entry
// naming the key. A plain number is a 1-based position in the object list, and 0 is null.
const unsigned int kExternalReference = 0x80000000u;

// Writes the low byte first, so files are little-endian whatever the host; decodeU32 reverses it.
// Example: 0x01020304 becomes the bytes 04 03 02 01.
void appendU32(std::vector<unsigned char>& out, unsigned int value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

unsigned int decodeU32(const unsigned char* bytes)
{
    return static_cast<unsigned int>(bytes[0]) | (static_cast<unsigned int>(bytes[1]) << 8) |
        (static_cast<unsigned int>(bytes[2]) << 16) | (static_cast<unsigned int>(bytes[3]) << 24);
}

// The class an object is written under, and the meta object whose fields are written.
kaMetaObject* writtenType(const kaObject* object)
{
    kaMetaObject* meta = object->getMeta();
    // A class with a write proxy is written under the proxy's name and field list. The reader
    // later creates whatever class that name finds.
    if (meta && meta->getWriteProxy()) return meta->getWriteProxy();
    return meta;
}

// The reader running on this thread (the innermost one), for refuseCurrentFile.
thread_local kaObjectFileReader* gCurrentReader = nullptr;

// A scope guard that makes a reader the current one for this thread and restores the previous
// reader on exit. A read nested in another read, or one left by an exception, leaves the outer
// reader current again.
struct CurrentReader {
    explicit CurrentReader(kaObjectFileReader* reader) : previous(gCurrentReader) { gCurrentReader = reader; }
    ~CurrentReader() { gCurrentReader = previous; }
    CurrentReader(const CurrentReader&) = delete;
    CurrentReader& operator=(const CurrentReader&) = delete;
    kaObjectFileReader* previous;
};

// What outlives the read: the objects the handed-out roots keep through counting references.
// Answers why the file must be refused (a kept object refers without counting to one that goes),
// else null, with the objects that go but keep one another in a cycle marked in garbageCycles.
const char* checkLifetimes(const std::vector<kaObject*>& objects, const std::vector<kaObject*>& handedRoots,
                           std::vector<char>& garbageCycles)
{
    const size_t count = objects.size();
    // Every entry starts cleared, so only objects found on or held from a cycle end up marked.
    garbageCycles.assign(count, 0);
    std::unordered_map<const kaObject*, size_t> indexOf;
    // References to objects outside this list, such as externals or null, find no index and are
    // dropped by the edge lambda.
    for (size_t i = 0; i < count; ++i) indexOf[objects[i]] = i;
    // For each object, counting lists the targets it holds through counted references, and plain
    // lists those it points to without counting.
    std::vector<std::vector<size_t>> counting(count), plain(count);
    for (size_t i = 0; i < count; ++i) {
        auto edge = [&](const kaObject* target, bool counts) {
            auto found = target ? indexOf.find(target) : indexOf.end();
            if (found != indexOf.end()) (counts ? counting : plain)[i].push_back(found->second);
        };
        kaVisitObjectReferences(objects[i], edge);
    }
    // Marks everything reachable from the handed roots through counted references only. These
    // objects stay alive once the reader drops its creation references.
    std::vector<char> kept(count, 0);
    std::vector<size_t> work;
    for (const kaObject* root : handedRoots) {
        auto found = root ? indexOf.find(root) : indexOf.end();
        if (found != indexOf.end() && !kept[found->second]) {
            kept[found->second] = 1;
            work.push_back(found->second);
        }
    }
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        for (size_t target : counting[i]) {
            if (!kept[target]) {
                kept[target] = 1;
                work.push_back(target);
            }
        }
    }
    // A kept object pointing without a count at an object that goes would be left pointing at a
    // destroyed object, so the whole read is refused.
    for (size_t i = 0; i < count; ++i) {
        if (!kept[i]) continue;
        for (size_t target : plain[i]) {
            if (!kept[target])
                return "a kept object refers without a reference to an object that does not outlive the read";
        }
    }
    // Among the objects that go, those that nothing holds go first, then those only they held;
    // what is left holds itself in cycles.
    std::vector<int> holders(count, 0);
    for (size_t i = 0; i < count; ++i) {
        if (kept[i]) continue;
        for (size_t target : counting[i]) {
            if (!kept[target]) ++holders[target];
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (!kept[i] && holders[i] == 0) work.push_back(i);
    }
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        for (size_t target : counting[i]) {
            if (!kept[target] && --holders[target] == 0) work.push_back(target);
        }
    }
    for (size_t i = 0; i < count; ++i) garbageCycles[i] = !kept[i] && holders[i] > 0 ? 1 : 0;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Writer

struct kaObjectFileWriter::Impl {
    std::vector<unsigned char> file;
    // Points at one field's scratch buffer only while writeField runs. The write methods drop any
    // data while it is null.
    std::vector<unsigned char>* payload = nullptr; // where field data goes
    // The string table in first-use order, with its reverse index, so each distinct text is stored
    // once.
    std::vector<std::string> strings;
    std::map<std::string, unsigned int> stringIndex;
    // The objects to write, in numbering order. Position i holds object number i+1.
    std::vector<kaObject*> objects;
    // Also caches external keys, so each object is numbered or looked up only once.
    std::map<const kaObject*, unsigned int> objectNumber;
    // The directory that externalKey resolves into: the one given by setDirectory, or else one
    // created on first need and kept alive by ownDirectory.
    kaDirectory* directory = nullptr;
    kaSmartPointer<kaKABFile> ownDirectory;

    unsigned int stringNumber(const char* text)
    {
        // Null text is interned as the empty string.
        const std::string key(text ? text : "");
        auto found = stringIndex.find(key);
        if (found != stringIndex.end()) return found->second;
        const unsigned int index = static_cast<unsigned int>(strings.size());
        strings.push_back(key);
        stringIndex[key] = index;
        return index;
    }

    // The system directory's infos may take the object over as an external entry: its key.
    bool externalKey(const kaObject* object, unsigned int& number)
    {
        kaDirectory* system = kaResource::getSystemDirectory();
        kaObjectList* infos = system ? system->getInfoList() : nullptr;
        // Without any infos in the system directory nothing can become external, and no directory
        // is created.
        if (!infos || infos->getCount() == 0) return false;
        if (!directory) {
            ownDirectory.adopt(
                kaKABFile::instantiateFromPoolTracked(nullptr, 0x10000, nullptr, "object file", __FILE__, __LINE__, 0));
            directory = ownDirectory.getRaw();
            if (!directory) return false;
        }
        kaObject* target = const_cast<kaObject*>(object);
        // The first info that resolves the object into the directory and leaves an entry for it
        // supplies the key. The key is that entry's name, interned in the string table, with the
        // external bit set.
        for (int i = 0; i < infos->getCount(); ++i) {
            kaInfo* info = kaInfo::dynamicCast(infos->getArray()[i]);
            if (!info || !info->attemptResolve(directory, target)) continue;
            kaDirEntry* entry = directory->findEntryByRef(target);
            if (!entry) continue;
            number = kExternalReference | stringNumber(entry->getName());
            return true;
        }
        return false;
    }

    // Roots are always written into the file; other objects may become external keys.
    unsigned int numberOf(const kaObject* object, bool allowExternal = true)
    {
        // Null is written as number 0.
        if (!object) return 0;
        auto found = objectNumber.find(object);
        if (found != objectNumber.end()) return found->second;
        unsigned int external;
        if (allowExternal && externalKey(object, external)) {
            objectNumber[object] = external;
            return external;
        }
        // A new object is appended here and written later by the record loop in writeAll. The
        // first root therefore gets number 1.
        objects.push_back(const_cast<kaObject*>(object));
        const unsigned int number = static_cast<unsigned int>(objects.size());
        objectNumber[object] = number;
        return number;
    }
};

kaObjectFileWriter::kaObjectFileWriter() : _impl(new Impl) {}

kaObjectFileWriter::~kaObjectFileWriter()
{
    delete _impl;
}

void kaObjectFileWriter::setDirectory(kaDirectory* directory)
{
    _impl->directory = directory;
}

void kaObjectFileWriter::writeU32(unsigned int value)
{
    // Writes land only in the current field payload and are dropped outside writeField.
    if (_impl->payload) appendU32(*_impl->payload, value);
}

void kaObjectFileWriter::writeI32(int value)
{
    writeU32(static_cast<unsigned int>(value));
}

void kaObjectFileWriter::writeFloat(float value)
{
    unsigned int bits;
    // The float's bits are copied unchanged, so the reader recovers the same value, NaN payloads
    // included.
    std::memcpy(&bits, &value, sizeof(bits));
    writeU32(bits);
}

void kaObjectFileWriter::writeBytes(const void* data, size_t size)
{
    if (!_impl->payload || size == 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    _impl->payload->insert(_impl->payload->end(), bytes, bytes + size);
}

// Writes a length prefix without a terminator, or kNullText for null. Example: "ab" writes length
// 2, then its two bytes.
void kaObjectFileWriter::writeString(const char* text)
{
    if (!text) {
        writeU32(kNullText);
        return;
    }
    const size_t length = std::strlen(text);
    writeU32(static_cast<unsigned int>(length));
    writeBytes(text, length);
}

void kaObjectFileWriter::writeObjectRef(const kaObject* object)
{
    // Writes the object's number, or its external key. An object met for the first time is
    // numbered here and queued for writing.
    writeU32(_impl->numberOf(object));
}

// Out of memory anywhere in the write clears the partial file, so getData answers null and false
// is returned.
bool kaObjectFileWriter::writeObjects(kaObject* const* roots, int rootCount)
{
    try {
        return writeAll(roots, rootCount);
    } catch (const std::bad_alloc&) {
        _impl->payload = nullptr;
        _impl->file.clear();
        kaReportError("Object file: no memory to write it");
        return false;
    }
}

// Roots are numbered first and never as externals, so they come first in the object list, in
// order. A root given twice keeps its first number, and a null root is 0. The object list is then
// walked by index while writeField calls append to it, so every object reachable through written
// references is written exactly once. Records are buffered because the header needs the final
// string and object counts.
bool kaObjectFileWriter::writeAll(kaObject* const* roots, int rootCount)
{
    Impl& impl = *_impl;
    impl.file.clear();
    std::vector<unsigned int> rootNumbers;
    for (int i = 0; i < rootCount; ++i) rootNumbers.push_back(impl.numberOf(roots ? roots[i] : nullptr, false));

    // Objects found while writing are appended to the list and written in turn.
    std::vector<unsigned char> records;
    std::vector<unsigned char> fieldPayload;
    for (size_t i = 0; i < impl.objects.size(); ++i) {
        kaObject* object = impl.objects[i];
        kaMetaObject* type = writtenType(object);
        // A failure here drops the whole file, even when earlier records were built.
        if (!type || !type->isValid()) {
            kaReportError("Object file: an object of an unregistered class cannot be written");
            impl.file.clear();
            return false;
        }
        // Each object is bracketed by makeAbstract and makeConcrete with its written type. The
        // pre-write hooks run inside the bracket, before any field is written.
        object->makeAbstract(type);
        object->preFileWrite();
        object->preWrite();
        std::vector<unsigned char> fields;
        unsigned int fieldCount = 0;
        const int count = type->getMetaFieldCount();
        for (int f = 0; f < count; ++f) {
            kaMetaField* field = type->getIndexedMetaField(f);
            // Non-persistent fields are not written at all, so a record lists only persistent
            // fields.
            if (!field->isPersistent()) continue;
            fieldPayload.clear();
            // Each field is written into a scratch buffer of its own, so its byte length is known
            // before the field record is appended.
            impl.payload = &fieldPayload;
            field->writeField(*this, object);
            impl.payload = nullptr;
            // A field record is the index of the field's name, the payload length, then the
            // payload.
            appendU32(fields, impl.stringNumber(field->getFieldName()));
            appendU32(fields, static_cast<unsigned int>(fieldPayload.size()));
            fields.insert(fields.end(), fieldPayload.begin(), fieldPayload.end());
            ++fieldCount;
        }
        object->makeConcrete(type);
        // An object record is the index of its class name and its field count, followed by the
        // field records.
        appendU32(records, impl.stringNumber(type->getName()));
        appendU32(records, fieldCount);
        records.insert(records.end(), fields.begin(), fields.end());
    }

    // Header: magic, version, then the string, object and root counts, in the order readAll
    // expects them.
    impl.file.insert(impl.file.end(), kMagic, kMagic + 4);
    appendU32(impl.file, kVersion);
    appendU32(impl.file, static_cast<unsigned int>(impl.strings.size()));
    appendU32(impl.file, static_cast<unsigned int>(impl.objects.size()));
    appendU32(impl.file, static_cast<unsigned int>(rootNumbers.size()));
    for (const std::string& text : impl.strings) {
        appendU32(impl.file, static_cast<unsigned int>(text.size()));
        impl.file.insert(impl.file.end(), text.begin(), text.end());
    }
    impl.file.insert(impl.file.end(), records.begin(), records.end());
    // The root table comes last, one number per root given.
    for (unsigned int number : rootNumbers) appendU32(impl.file, number);
    return true;
}

const unsigned char* kaObjectFileWriter::getData() const
{
    // Answers null when nothing has been written or the last write failed.
    return _impl->file.empty() ? nullptr : _impl->file.data();
}

size_t kaObjectFileWriter::getSize() const
{
    return _impl->file.size();
}

// ---------------------------------------------------------------------------
// Reader

struct kaObjectFileReader::Impl {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    // Lowered to a field's end only while that field is read; take checks against it, not against
    // size.
    size_t limit = 0; // end of the current field payload (or of the file)
    // Once set, take refuses all further input, so every later read in the same pass fails too.
    bool failed = false;
    kaMemoryPool* pool = nullptr;
    std::vector<std::string> strings;
    std::vector<kaObject*> objects;
    // A reference slot to fill once every object exists. It records the number from the file,
    // whether to add a counted reference, and the class the target must have.
    struct Fixup {
        kaObject** slot;
        unsigned int number;
        bool addReference;
        const kaMetaObject* requiredType;
    };
    std::vector<Fixup> fixups;
    kaDirectory* directory = nullptr;
    std::map<unsigned int, kaObject*> externals; // key string index -> resolved object
    // The blocks given to memory-reference fields (or put in their place by after-read steps), and
    // whether the objects are being released as if empty (the fields then free them).
    std::unordered_set<const void*> readBlocks;
    bool dismantling = false;

    bool take(void* out, size_t bytes)
    {
        // Checking bytes against limit minus position keeps position plus bytes from overflowing.
        // Because limit bounds the check, a field reader can never read past its own payload.
        if (failed || bytes > limit - position) return false;
        if (bytes) std::memcpy(out, data + position, bytes);
        position += bytes;
        return true;
    }
    bool takeU32(unsigned int& value)
    {
        unsigned char bytes[4];
        if (!take(bytes, 4)) return false;
        value = decodeU32(bytes);
        return true;
    }
};

kaObjectFileReader::kaObjectFileReader() : _impl(new Impl) {}

kaObjectFileReader::~kaObjectFileReader()
{
    delete _impl;
}

bool kaObjectFileReader::readU32(unsigned int& value)
{
    return _impl->takeU32(value);
}

bool kaObjectFileReader::readI32(int& value)
{
    unsigned int bits;
    if (!_impl->takeU32(bits)) return false;
    value = static_cast<int>(bits);
    return true;
}

bool kaObjectFileReader::readFloat(float& value)
{
    unsigned int bits;
    if (!_impl->takeU32(bits)) return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool kaObjectFileReader::readBytes(void* data, size_t size)
{
    return _impl->take(data, size);
}

// Allocates length plus one bytes from the owner's pool, or else the default pool, and terminates
// the copy. A kNullText length yields null text and true. A length beyond the remaining payload
// returns false without marking the reader failed.
bool kaObjectFileReader::readString(char*& text, kaObject* owner)
{
    text = nullptr;
    unsigned int length;
    if (!_impl->takeU32(length)) return false;
    if (length == kNullText) return true;
    if (length > getRemaining()) return false;
    kaMemoryPool* pool = owner ? owner->getMemoryPool() : nullptr;
    if (!pool) pool = kaMemoryPoolDefault_function();
    char* copy = static_cast<char*>(pool->allocate(static_cast<size_t>(length) + 1, 0));
    if (!copy) {
        fail("no memory for a text");
        return false;
    }
    // This take cannot fail, since the length was already checked against the remaining bytes.
    _impl->take(copy, length);
    copy[length] = '\0';
    text = copy;
    return true;
}

// Checks the number now but only records the slot, which stays null until readAll's fixup pass
// fills it. A plain number may go up to the object count, because all objects exist before any
// field is read. An external number must index the string table. Zero leaves the slot null with no
// fixup.
bool kaObjectFileReader::readObjectRef(kaObject** slot, bool addReference, const kaMetaObject* requiredType)
{
    unsigned int number;
    if (!_impl->takeU32(number)) return false;
    const bool external = (number & kExternalReference) != 0;
    // Example: with 3 objects, number 3 is accepted and 4 refused. A number with the high bit set
    // is checked as a string index instead.
    if (external ? (number & ~kExternalReference) >= _impl->strings.size() : number > _impl->objects.size()) {
        fail("object reference to no object of the file");
        return false;
    }
    *slot = nullptr;
    if (number != 0) _impl->fixups.push_back(Impl::Fixup{slot, number, addReference, requiredType});
    return true;
}

size_t kaObjectFileReader::getRemaining() const
{
    return _impl->limit - _impl->position;
}

void kaObjectFileReader::fail(const char* reason)
{
    // Only the first failure is reported, with the byte position where it happened.
    if (!_impl->failed) {
        kaReportError("Object file refused: %s (at byte %u)", reason ? reason : "corrupted",
                      static_cast<unsigned int>(_impl->position));
    }
    _impl->failed = true;
}

void kaObjectFileReader::setDirectory(kaDirectory* directory)
{
    _impl->directory = directory;
}

bool kaObjectFileReader::hasFailed() const
{
    return _impl->failed;
}

kaMemoryPool* kaObjectFileReader::getPool() const
{
    return _impl->pool;
}

void kaObjectFileReader::refuseCurrentFile(const char* reason)
{
    // Outside any read on this thread this does nothing.
    if (gCurrentReader) gCurrentReader->fail(reason);
}

void kaObjectFileReader::addReadBlock(void* block)
{
    if (block) _impl->readBlocks.insert(block);
}

void kaObjectFileReader::replaceReadBlock(const void* old, void* replacement)
{
    // Outside a read, or when the block is unchanged, the set is left alone.
    if (!gCurrentReader || old == replacement) return;
    std::unordered_set<const void*>& blocks = gCurrentReader->_impl->readBlocks;
    if (old) blocks.erase(old);
    if (replacement) blocks.insert(replacement);
}

bool kaObjectFileReader::takeBackReadBlock(const void* block)
{
    // Answers true only while dismantling, and only once for each tracked block, since the block
    // is removed from the set here.
    if (!gCurrentReader || !gCurrentReader->_impl->dismantling || !block) return false;
    return gCurrentReader->_impl->readBlocks.erase(block) != 0;
}

// Every pending slot is nulled, so no field is left holding an unresolved number. All objects are
// then dismantled and the reader's creation references dropped. The -1 return passes on as the
// result of readObjects.
int kaObjectFileReader::refuse(const char* reason)
{
    // Every refusal comes here: nothing read from a refused file survives.
    Impl& impl = *_impl;
    fail(reason);
    for (const Impl::Fixup& fixup : impl.fixups) *fixup.slot = nullptr;
    impl.fixups.clear();
    // Counts and sizes the file gave may not match what was allocated: every object goes as if
    // empty, its fields giving up what they hold one by one.
    dismantle(nullptr);
    for (kaObject* object : impl.objects) kaObject::release(object);
    impl.objects.clear();
    return -1;
}

void kaObjectFileReader::dismantle(const bool* which)
{
    // The reader's own reference keeps every object alive meanwhile. The blocks it read into
    // memory-reference fields are freed by the fields (takeBackReadBlock), owned or not: the
    // objects that would free them themselves go as if empty.
    Impl& impl = *_impl;
    impl.dismantling = true;
    for (size_t i = 0; i < impl.objects.size(); ++i) {
        // When which is given, it selects objects by index; when it is null, every object is
        // selected.
        if (which && !which[i]) continue;
        kaObject* object = impl.objects[i];
        kaMetaObject* meta = object->getMeta();
        if (!meta || !meta->isValid()) continue;
        // Fields that are not file data hold what the object made itself: its own release frees them.
        for (int f = 0; f < meta->getMetaFieldCount(); ++f) {
            const kaMetaField* field = meta->getIndexedMetaField(f);
            // Only persistent fields are released here, because those hold what the file put in.
            if (field->isPersistent()) field->releaseField(object);
        }
    }
    impl.dismantling = false;
}

int kaObjectFileReader::readObjects(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool)
{
    // Publishes this reader for the whole read, so field code and hooks can reach it through the
    // static calls.
    CurrentReader current(this);
    try {
        return readAll(data, size, roots, maxRoots, pool);
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere in the read becomes an ordinary refusal, releasing what
        // was built.
        return refuse("no memory to read it");
    }
}

// Returns how many roots were written into roots, at most maxRoots, or -1 after a refusal.
int kaObjectFileReader::readAll(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool)
{
    Impl& impl = *_impl;
    kaDirectory* directory = impl.directory;
    // Clears all state from a previous read, keeping only the directory given by setDirectory.
    impl = Impl();
    impl.directory = directory;
    impl.data = static_cast<const unsigned char*>(data);
    // Null data reads as an empty file and is refused at the magic.
    impl.size = data ? size : 0;
    impl.limit = impl.size;
    impl.pool = pool;

    unsigned char magic[4];
    unsigned int version = 0, stringCount = 0, objectCount = 0, rootCount = 0;
    if (!impl.take(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return refuse("not an object file");
    if (!impl.takeU32(version) || version != kVersion) return refuse("unknown object-file version");
    if (!impl.takeU32(stringCount) || !impl.takeU32(objectCount) || !impl.takeU32(rootCount)) {
        return refuse("truncated header");
    }
    // Each string and object takes at least 4 (8) bytes: refuse counts the file cannot hold.
    if (stringCount > getRemaining() / 4 || objectCount > getRemaining() / 8 || rootCount > getRemaining() / 4) {
        return refuse("counts larger than the file");
    }
    for (unsigned int i = 0; i < stringCount; ++i) {
        unsigned int length;
        if (!impl.takeU32(length) || length > getRemaining()) return refuse("truncated string table");
        // Each string is built with an explicit length, so it may hold any bytes, including zeros.
        impl.strings.emplace_back(reinterpret_cast<const char*>(impl.data + impl.position), length);
        impl.position += length;
    }

    // First pass: the objects' classes; every object is created before any field is read,
    // so that references can point forward and back.
    const size_t recordsStart = impl.position;
    std::vector<kaMetaObject*> fileTypes;
    for (unsigned int i = 0; i < objectCount; ++i) {
        unsigned int className, fieldCount;
        if (!impl.takeU32(className) || !impl.takeU32(fieldCount)) return refuse("truncated object record");
        if (className >= impl.strings.size()) return refuse("bad class name index");
        for (unsigned int f = 0; f < fieldCount; ++f) {
            unsigned int fieldName, length;
            if (!impl.takeU32(fieldName) || !impl.takeU32(length) || length > getRemaining()) {
                return refuse("truncated field record");
            }
            // The first pass only skips field payloads, checking that each one fits in the file.
            impl.position += length;
        }
        // A class name that no registered type matches refuses the whole file.
        kaMetaObject* type = kaMetaObject::findType(impl.strings[className].c_str());
        if (!type) {
            kaReportError("Object file names the class %s, which is not registered", impl.strings[className].c_str());
            return refuse("unknown class");
        }
        kaObject* object = type->createInstanceForRead(pool);
        if (!object) {
            kaReportError("Object file: no object of class %s could be created", type->getName());
            return refuse("object not created");
        }
        fileTypes.push_back(type);
        impl.objects.push_back(object);
    }
    // Marks where the root table starts, so the field pass does not have to reach it.
    const size_t recordsEnd = impl.position;

    // Second pass: the fields.
    impl.position = recordsStart;
    for (unsigned int i = 0; i < objectCount; ++i) {
        kaObject* object = impl.objects[i];
        kaMetaObject* meta = object->getMeta();
        unsigned int className, fieldCount;
        impl.takeU32(className);
        impl.takeU32(fieldCount);
        std::vector<const kaMetaField*> fieldsRead;
        for (unsigned int f = 0; f < fieldCount; ++f) {
            unsigned int fieldName, length;
            impl.takeU32(fieldName);
            impl.takeU32(length);
            const size_t end = impl.position + length;
            // The name index is checked here because the first pass skipped field names without
            // checking them.
            if (fieldName >= impl.strings.size()) return refuse("bad field name index");
            kaMetaField* field = meta ? meta->getMetaField(impl.strings[fieldName].c_str()) : nullptr;
            // Fields the class does not know, and fields that are not persistent, are skipped by
            // their length.
            if (field && field->isPersistent()) {
                // The duplicate search is linear over the fields already read for this object.
                for (const kaMetaField* done : fieldsRead) {
                    if (done == field) return refuse("a field given twice");
                }
                fieldsRead.push_back(field);
                // Narrowing limit to the field's end makes any read past its payload fail.
                impl.limit = end;
                const bool read = field->readField(*this, object);
                impl.limit = impl.size;
                // The field must consume exactly its payload. Example: a field that reads 4 bytes
                // from an 8-byte payload stops 4 short of end, and the file is refused.
                if (!read || impl.failed || impl.position != end)
                    return refuse("field payload does not match its field");
            }
            impl.position = end;
        }
    }
    impl.position = recordsEnd;

    std::vector<unsigned int> rootNumbers;
    for (unsigned int i = 0; i < rootCount; ++i) {
        unsigned int number;
        if (!impl.takeU32(number)) return refuse("truncated root table");
        // A root of 0 is a null root. An external number always exceeds the object count, so it is
        // refused here.
        if (number > objectCount) return refuse("bad root");
        rootNumbers.push_back(number);
    }
    // Trailing bytes refuse the file, so one file's bytes cannot hide anything after the root
    // table.
    if (impl.position != impl.size) return refuse("bytes after the root table");

    // Every object exists: check, then resolve the references (external keys through the infos of
    // the system directory, each key once).
    auto targetOf = [&](unsigned int number) -> kaObject* {
        // A plain number is a 1-based index into objects.
        if (!(number & kExternalReference)) return impl.objects[number - 1];
        const unsigned int key = number & ~kExternalReference;
        auto known = impl.externals.find(key);
        if (known != impl.externals.end()) return known->second;
        kaObject* resolved = nullptr;
        kaDirectory* system = kaResource::getSystemDirectory();
        kaObjectList* infos = system ? system->getInfoList() : nullptr;
        for (int i = 0; infos && i < infos->getCount() && !resolved; ++i) {
            kaInfo* info = kaInfo::dynamicCast(infos->getArray()[i]);
            // The first info that returns non-null resolves the key, looked up against the
            // reader's directory.
            if (info) resolved = static_cast<kaObject*>(info->resolve(impl.strings[key].c_str(), impl.directory));
        }
        // The result is cached even when it is null, so each key is resolved only once per read.
        impl.externals[key] = resolved;
        return resolved;
    };
    // Every fixup is type-checked before any slot is written or any reference added, so a refusal
    // here leaves no counted reference to undo. An unresolved external is null and passes the
    // check.
    for (const Impl::Fixup& fixup : impl.fixups) {
        const kaObject* target = targetOf(fixup.number);
        if (target && fixup.requiredType && !target->isOfType(fixup.requiredType)) {
            return refuse("object reference to an object of the wrong class");
        }
    }
    for (const Impl::Fixup& fixup : impl.fixups) {
        kaObject* target = targetOf(fixup.number);
        // ref ignores null, so an unresolved external gets a null slot and no reference.
        if (fixup.addReference) kaObject::ref(target);
        *fixup.slot = target;
    }
    impl.fixups.clear();

    // Every object checks what it read before any object uses another; a step that refuses the
    // file ends the read at once.
    for (unsigned int i = 0; i < objectCount; ++i) {
        impl.objects[i]->postRead();
        if (impl.failed) return refuse(nullptr);
    }
    for (unsigned int i = 0; i < objectCount; ++i) {
        impl.objects[i]->makeConcrete(fileTypes[i]);
        if (impl.failed) return refuse(nullptr);
    }
    for (unsigned int i = 0; i < objectCount; ++i) {
        impl.objects[i]->postFileRead();
        if (impl.failed) return refuse(nullptr);
    }

    std::vector<kaObject*> handedRoots;
    for (unsigned int number : rootNumbers) {
        // Only the first maxRoots roots are handed out, and none when roots is null. Roots that
        // are not handed out are not kept by the lifetime check.
        if (static_cast<int>(handedRoots.size()) >= maxRoots || !roots) break;
        handedRoots.push_back(number ? impl.objects[number - 1] : nullptr);
    }
    std::vector<char> garbageCycles;
    if (const char* reason = checkLifetimes(impl.objects, handedRoots, garbageCycles)) return refuse(reason);
    // Marks the cycle garbage for dismantling. Releasing its persistent fields drops the counted
    // references inside each cycle, so the release loop below can free those objects. At least one
    // element is allocated.
    std::unique_ptr<bool[]> which(new bool[objectCount ? objectCount : 1]);
    for (unsigned int i = 0; i < objectCount; ++i) which[i] = garbageCycles[i] != 0;
    dismantle(which.get());

    int handed = 0;
    for (kaObject* object : handedRoots) {
        // Each handed root gets its own counted reference before the reader's references go. It
        // survives the release loop and belongs to the caller.
        kaObject::ref(object);
        roots[handed++] = object;
    }
    // The reader's creation references go; what nothing holds goes with them.
    for (kaObject* object : impl.objects) kaObject::release(object);
    impl.objects.clear();
    return handed;
}

// ---------------------------------------------------------------------------
// Files

bool kaObjectFile::writeFile(const char* path, kaObject* const* roots, int rootCount)
{
    kaObjectFileWriter writer;
    // The directory is named after the path so that external entries have a base path. When it
    // cannot be made, the writer creates its own on first need.
    kaSmartPointer<kaKABFile> directory(kaKABFile::instantiateRefTracked(0x10000, nullptr, "object file"));
    if (directory.getRaw()) {
        directory->setName(path);
        directory->setBasePathFromFile(path);
    }
    writer.setDirectory(directory);
    if (!writer.writeObjects(roots, rootCount)) return false;
    // The file is opened only after the data was built, so a failed write leaves any existing file
    // untouched.
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file) {
        kaReportError("Object file %s could not be opened for writing", path ? path : "(null)");
        return false;
    }
    // A short write and a failed close are both treated as failure, since buffered data is flushed
    // at close.
    const bool written = std::fwrite(writer.getData(), 1, writer.getSize(), file) == writer.getSize();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        kaReportError("Object file %s could not be written", path);
        return false;
    }
    return true;
}

int kaObjectFile::readBuffer(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool)
{
    kaObjectFileReader reader;
    // No directory is set here, so external keys resolve against a null directory.
    return reader.readObjects(data, size, roots, maxRoots, pool);
}

// Reads the whole file into memory, then parses it with a directory named after the path.
int kaObjectFile::readFile(const char* path, kaObject** roots, int maxRoots, kaMemoryPool* pool)
{
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        kaReportError("Object file %s could not be opened", path ? path : "(null)");
        return -1;
    }
    std::vector<unsigned char> bytes;
    bool failed;
    try {
        // The read buffer lives on the stack and is copied into bytes chunk by chunk.
        unsigned char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        // fread returns 0 both at end of file and on error; ferror tells the two apart.
        failed = std::ferror(file) != 0;
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        kaReportError("Object file %s: no memory to read it", path);
        return -1;
    }
    std::fclose(file);
    // A read error refuses the file even when some bytes were read.
    if (failed) {
        kaReportError("Object file %s could not be read", path);
        return -1;
    }
    kaSmartPointer<kaKABFile> directory(kaKABFile::instantiateRefTracked(0x10000, nullptr, "object file"));
    if (directory.getRaw()) {
        directory->setName(path);
        directory->setBasePathFromFile(path);
    }
    kaObjectFileReader reader;
    reader.setDirectory(directory);
    return reader.readObjects(bytes.data(), bytes.size(), roots, maxRoots, pool);
}

kaObject* kaObjectFile::readObject(const char* path, kaMemoryPool* pool)
{
    kaObject* root = nullptr;
    // Returns the first root only. The result is null when the file has no roots, its first root
    // is null, or the read is refused.
    return readFile(path, &root, 1, pool) > 0 ? root : nullptr;
}

} // namespace Vesk
