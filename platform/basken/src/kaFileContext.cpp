/*
 * Routes file access through named targets, each a kaFileScheduler holding a counted reference to
 * a kaArchive. open asks the target's archive to attach a Backend to a new kaFileDescriptor. read
 * and write then move bytes between the descriptor's caller-set buffer and the backend at an
 * explicit offset, and close deletes the descriptor and with it the backend. Mode 0 reads and mode
 * 1 writes, and kaDeviceArchive and kaMemoryArchive refuse any other mode. The single context
 * starts with a "disk" target for device files and a "memory" target whose files are byte vectors
 * kept in the archive.
 */
#include <basken/kaFileContext.h>

#include <basken/kaReport.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaArchive, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaDeviceArchive, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaMemoryArchive, KA_CONCRETE) {}

namespace {

class DiskBackend : public kaFileDescriptor::Backend {
public:
    explicit DiskBackend(std::FILE* file) : _file(file) {}
    // The backend owns the FILE and closes it when destroyed, which happens when its descriptor is
    // deleted or given another backend.
    ~DiskBackend() override { std::fclose(_file); }
    long long getSize() const override
    {
        // Measures by seeking to the end and then returning to the saved position.
        const long long position = _ftelli64(_file);
        _fseeki64(_file, 0, SEEK_END);
        const long long size = _ftelli64(_file);
        _fseeki64(_file, position, SEEK_SET);
        return size;
    }
    bool read(void* buffer, size_t size, long long offset) override
    {
        // Each transfer seeks to its own offset first and fails unless every byte was moved.
        return _fseeki64(_file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, size, _file) == size;
    }
    bool write(const void* buffer, size_t size, long long offset) override
    {
        return _fseeki64(_file, offset, SEEK_SET) == 0 && std::fwrite(buffer, 1, size, _file) == size;
    }

private:
    std::FILE* _file;
};

} // namespace

struct kaMemoryArchive::Files {
    mutable std::mutex lock;
    // Files are shared vectors, so an open descriptor keeps its bytes even after the file is
    // removed or replaced in the map.
    std::map<std::string, std::shared_ptr<std::vector<unsigned char>>> files;
};

namespace {

// A file of a memory archive: reads see the bytes as they were at open; writes go to the archive's file.
class MemoryBackend : public kaFileDescriptor::Backend {
public:
    MemoryBackend(kaMemoryArchive* archive, std::shared_ptr<std::vector<unsigned char>> bytes,
                  kaMemoryArchive::Files* files, const char* name)
        : _archive(archive), _bytes(std::move(bytes)), _files(files), _name(name)
    {
        // The archive reference keeps the archive alive while this backend exists, and with it the
        // Files that the archive's destructor would delete.
        _archive->ref();
    }
    ~MemoryBackend() override { _archive->release(); }
    long long getSize() const override
    {
        std::lock_guard<std::mutex> guard(_files->lock);
        return static_cast<long long>(_bytes->size());
    }
    bool read(void* buffer, size_t size, long long offset) override
    {
        std::lock_guard<std::mutex> guard(_files->lock);
        // Checked as an offset within the bytes and a size within what remains, a form that cannot
        // overflow: with 10 bytes, offset 8 and size 3 is refused because only 2 remain.
        if (offset < 0 || static_cast<unsigned long long>(offset) > _bytes->size() ||
            size > _bytes->size() - static_cast<size_t>(offset)) {
            return false;
        }
        if (size) std::memcpy(buffer, _bytes->data() + offset, size);
        return true;
    }
    bool write(const void* buffer, size_t size, long long offset) override
    {
        // Refused before the buffer grows: a far offset would otherwise try to allocate up to it.
        const long long limit = kaMemoryArchive::MAX_FILE_SIZE;
        if (offset < 0 || size > static_cast<unsigned long long>(limit) ||
            offset > limit - static_cast<long long>(size)) {
            kaReportError("Memory file %s cannot be written at offset %lld: %llu bytes there would not lie within "
                          "the %lld bytes a memory file holds",
                          _name.getText(), offset, static_cast<unsigned long long>(size), limit);
            return false;
        }
        std::lock_guard<std::mutex> guard(_files->lock);
        // This sum cannot overflow, since offset plus size was checked against MAX_FILE_SIZE.
        // Growing zero-fills any gap between the old end and offset.
        const size_t end = static_cast<size_t>(offset) + size;
        if (_bytes->size() < end) {
            try {
                _bytes->resize(end);
            } catch (const std::exception&) {
                kaReportError("Memory file %s: no memory to write %u bytes at offset %lld", _name.getText(),
                              static_cast<unsigned int>(size), offset);
                return false;
            }
        }
        if (size) std::memcpy(_bytes->data() + offset, buffer, size);
        return true;
    }

private:
    kaMemoryArchive* _archive;
    std::shared_ptr<std::vector<unsigned char>> _bytes;
    kaMemoryArchive::Files* _files;
    kaStringRef _name;
};

} // namespace

bool kaArchive::openFile(kaFileDescriptor*, const char*, int)
{
    return false;
}

bool kaDeviceArchive::openFile(kaFileDescriptor* descriptor, const char* name, int mode)
{
    // Any mode other than 0 or 1 is refused before the file system is touched.
    if (!descriptor || !name || (mode != 0 && mode != 1)) return false;
    // _preName is prepended without a separator; mode 1 opens with "wb", which truncates an
    // existing file.
    std::string path = _preName.getText();
    path += name;
    std::FILE* file = std::fopen(path.c_str(), mode == 0 ? "rb" : "wb");
    if (!file) return false;
    descriptor->setBackend(new DiskBackend(file));
    return true;
}

kaMemoryArchive::kaMemoryArchive() : _files(new Files) {}

kaMemoryArchive::~kaMemoryArchive()
{
    delete _files;
}

void kaMemoryArchive::setFile(const char* name, const void* data, size_t size)
{
    if (!name) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The bytes are copied; a null data pointer gives an empty file whatever size says.
    auto file = std::make_shared<std::vector<unsigned char>>(bytes, bytes + (data ? size : 0));
    std::lock_guard<std::mutex> guard(_files->lock);
    _files->files[name] = file;
}

bool kaMemoryArchive::getFile(const char* name, const void*& data, size_t& size) const
{
    if (!name) return false;
    std::lock_guard<std::mutex> guard(_files->lock);
    auto found = _files->files.find(name);
    if (found == _files->files.end()) return false;
    // data points into the stored vector, not into a copy; a later setFile or removeFile replaces
    // or drops that vector in the map.
    data = found->second->data();
    size = found->second->size();
    return true;
}

bool kaMemoryArchive::removeFile(const char* name)
{
    if (!name) return false;
    std::lock_guard<std::mutex> guard(_files->lock);
    return _files->files.erase(name) != 0;
}

bool kaMemoryArchive::openFile(kaFileDescriptor* descriptor, const char* name, int mode)
{
    if (!descriptor || !name || (mode != 0 && mode != 1)) return false;
    std::shared_ptr<std::vector<unsigned char>> bytes;
    {
        std::lock_guard<std::mutex> guard(_files->lock);
        auto found = _files->files.find(name);
        // Reading needs an existing file. Writing always starts a new empty vector that replaces
        // any file of that name, so readers opened earlier keep the old bytes.
        if (mode == 0) {
            if (found == _files->files.end()) return false;
            bytes = found->second;
        } else {
            bytes = std::make_shared<std::vector<unsigned char>>();
            _files->files[name] = bytes;
        }
    }
    // The backend is created after the lock is released; it locks Files itself on each call.
    descriptor->setBackend(new MemoryBackend(this, bytes, _files, name));
    return true;
}

kaFileScheduler::kaFileScheduler(const char* name, kaArchive* archive) : _name(name), _archive(archive)
{
    // The scheduler holds its own reference to the archive for its whole lifetime.
    kaObject::ref(_archive);
}

kaFileScheduler::~kaFileScheduler()
{
    kaObject::release(_archive);
}

kaFileDescriptor::kaFileDescriptor(const char* name, int mode)
    : _name(name), _mode(mode), _backend(nullptr), _buffer(nullptr), _bufferSize(0)
{}

kaFileDescriptor::~kaFileDescriptor()
{
    delete _backend;
}

void kaFileDescriptor::setBackend(Backend* backend)
{
    // Setting the same backend again must not delete it; any other earlier backend is deleted.
    if (backend != _backend) {
        delete _backend;
        _backend = backend;
    }
}

struct kaFileContext::Data {
    mutable std::mutex lock;
    std::map<kaStringRef, std::unique_ptr<kaFileScheduler>> schedulers;
};

kaFileContext* kaFileContext::getInstance()
{
    // Never destroyed: files may be closed while libraries unload.
    static kaFileContext* context = new kaFileContext;
    return context;
}

kaFileContext::kaFileContext() : _data(new Data)
{
    // addTarget's scheduler takes its own reference, so the reference from the pool is dropped
    // right after.
    kaDeviceArchive* disk = kaDeviceArchive::_instantiateFromPool(nullptr);
    addTarget("disk", disk);
    kaObject::release(disk);
    kaMemoryArchive* memory = kaMemoryArchive::_instantiateFromPool(nullptr);
    addTarget("memory", memory);
    kaObject::release(memory);
}

kaFileContext::~kaFileContext()
{
    delete _data;
}

void kaFileContext::addTarget(const char* name, kaArchive* archive)
{
    if (!name || !*name || !archive) return;
    std::lock_guard<std::mutex> guard(_data->lock);
    // A name already present has its scheduler replaced; reset deletes the old scheduler, which
    // releases its archive.
    _data->schedulers[kaStringRef(name)].reset(new kaFileScheduler(name, archive));
}

bool kaFileContext::removeTarget(const char* name)
{
    std::lock_guard<std::mutex> guard(_data->lock);
    return _data->schedulers.erase(kaStringRef(name)) != 0;
}

kaFileScheduler* kaFileContext::getScheduler(const char* target) const
{
    // A null or empty target means "disk".
    const kaStringRef name((target && *target) ? target : "disk");
    std::lock_guard<std::mutex> guard(_data->lock);
    auto found = _data->schedulers.find(name);
    return found == _data->schedulers.end() ? nullptr : found->second.get();
}

kaFileDescriptor* kaFileContext::open(const kaStringRef& target, const kaStringRef& fileName, int mode)
{
    kaFileScheduler* scheduler = getScheduler(target.getText());
    if (!scheduler || !scheduler->getArchive() || fileName.isEmpty()) return nullptr;
    kaFileDescriptor* descriptor = nullptr;
    try {
        descriptor = new kaFileDescriptor(fileName.getText(), mode);
        // Success needs both a true result from the archive and an attached backend. Otherwise, or
        // when allocation throws, the descriptor is deleted and null is returned.
        if (scheduler->getArchive()->openFile(descriptor, fileName.getText(), mode) && descriptor->getBackend()) {
            return descriptor;
        }
    } catch (const std::exception&) {
        kaReportError("File %s could not be opened: no memory", fileName.getText());
    }
    delete descriptor;
    return nullptr;
}

void kaFileContext::setBuffer(kaFileDescriptor* descriptor, void* memory, size_t size)
{
    if (descriptor) descriptor->setBuffer(memory, size);
}

bool kaFileContext::read(kaFileDescriptor* descriptor, size_t size, long long offset)
{
    if (!descriptor || !descriptor->getBackend() || descriptor->getMode() != 0) return false;
    // The read goes into the buffer given by setBuffer and is limited to its size; a zero-size
    // read needs no buffer. The descriptor's destructor does not free this buffer.
    if (size > descriptor->getBufferSize() || (size && !descriptor->getBuffer())) return false;
    try {
        return descriptor->getBackend()->read(descriptor->getBuffer(), size, offset);
    } catch (const std::exception&) {
        kaReportError("File %s could not be read at offset %lld", descriptor->getFileName().getText(), offset);
        return false;
    }
}

bool kaFileContext::write(kaFileDescriptor* descriptor, size_t size, long long offset)
{
    if (!descriptor || !descriptor->getBackend() || descriptor->getMode() != 1) return false;
    if (size > descriptor->getBufferSize() || (size && !descriptor->getBuffer())) return false;
    try {
        return descriptor->getBackend()->write(descriptor->getBuffer(), size, offset);
    } catch (const std::exception&) {
        // A backend of an archive outside the core: no exception leaves the context.
        kaReportError("File %s could not be written at offset %lld", descriptor->getFileName().getText(), offset);
        return false;
    }
}

void kaFileContext::close(kaFileDescriptor* descriptor)
{
    // Deleting the descriptor deletes its backend, which closes a disk file or drops a memory
    // archive reference.
    delete descriptor;
}

} // namespace Vesk
