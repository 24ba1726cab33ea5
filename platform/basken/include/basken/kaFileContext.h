#ifndef BASKEN_KAFILECONTEXT_H
#define BASKEN_KAFILECONTEXT_H

// The file context: files reached through named targets.
//
// A target names a scheduler, which serves the files of one archive:
//   kaDeviceArchive   files on disk, their names put after a path prefix (getPreName);
//   kaMemoryArchive   files kept in memory blocks by name (written files are kept there too).
// The context starts with two targets: "disk" (a device archive with an empty prefix: names
// are used as they are) and "memory" (an empty memory archive). An empty target name means
// "disk". addTarget adds or replaces a target.
//
// Reading and writing go through descriptors:
//   kaFileDescriptor* d = kaFileContext::getInstance()->open("disk", "a.bin", 0); // 0 read, 1 write
//   context->setBuffer(d, memory, size);   // the caller's memory the transfers use
//   context->read(d, n, 0);                // n bytes at file offset 0 into the buffer
//   context->write(d, n, offset);          // n bytes of the buffer at the file offset
//   context->close(d);                     // the descriptor is gone afterwards
// open answers null when the target is unknown or the file cannot be opened; opening for
// writing creates the file or empties it. read and write answer false when the transfer
// was not complete (or the buffer is smaller than the byte count).
// A file of a memory archive holds at most kaMemoryArchive::MAX_FILE_SIZE bytes (LONG_MAX,
// 2 GiB - 1, the largest size and position a kaFile reaches): a write that would end beyond
// it is refused with a report before anything is allocated.

#include <basken/kaObject.h>
#include <basken/kaStringRef.h>

#include <climits>
#include <cstddef>

namespace Vesk {

class kaFileDescriptor;

// Where the files of a target live.
class BASKEN_API kaArchive : public kaObject {
    KA_DECLARE_CLASS(kaArchive, kaObject)

public:
    kaArchive() {}
    // Opens a file of the archive into the descriptor; mode 0 reads, 1 writes.
    virtual bool openFile(kaFileDescriptor* descriptor, const char* name, int mode);
};

class BASKEN_API kaDeviceArchive : public kaArchive {
    KA_DECLARE_CLASS(kaDeviceArchive, kaArchive)

public:
    kaDeviceArchive() {}
    // The path prefix put before every file name (for example "data/"); empty by default.
    const char* getPreName() const { return _preName.getText(); }
    void setPreName(const char* prefix) { _preName = prefix; }
    bool openFile(kaFileDescriptor* descriptor, const char* name, int mode) override;

private:
    kaStringRef _preName;
};

class BASKEN_API kaMemoryArchive : public kaArchive {
    KA_DECLARE_CLASS(kaMemoryArchive, kaArchive)

public:
    // The most bytes a file of the archive holds.
    static constexpr long long MAX_FILE_SIZE = LONG_MAX;

    kaMemoryArchive();
    ~kaMemoryArchive() override;
    // Stores a copy of the bytes under the name (replacing a file of that name).
    void setFile(const char* name, const void* data, size_t size);
    // The bytes of a stored file; false when there is none. The block stays valid until the file changes.
    bool getFile(const char* name, const void*& data, size_t& size) const;
    bool removeFile(const char* name);
    bool openFile(kaFileDescriptor* descriptor, const char* name, int mode) override;

    struct Files;

private:
    Files* _files;
};

// The scheduler of a target: its name and its archive.
class BASKEN_API kaFileScheduler {
public:
    kaFileScheduler(const char* name, kaArchive* archive);
    ~kaFileScheduler();
    const kaStringRef& getName() const { return _name; }
    kaArchive* getArchive() const { return _archive; }

private:
    kaFileScheduler(const kaFileScheduler&) = delete;
    kaFileScheduler& operator=(const kaFileScheduler&) = delete;
    kaStringRef _name;
    kaArchive* _archive;
};

// An open file of a target.
class BASKEN_API kaFileDescriptor {
public:
    // Backend of a descriptor (set by the archive that opens it).
    class Backend {
    public:
        virtual ~Backend() {}
        virtual long long getSize() const = 0;
        virtual bool read(void* buffer, size_t size, long long offset) = 0;
        virtual bool write(const void* buffer, size_t size, long long offset) = 0;
    };

    kaFileDescriptor(const char* name, int mode);
    ~kaFileDescriptor();

    long long getFileSize() const { return _backend ? _backend->getSize() : 0; }
    const kaStringRef& getFileName() const { return _name; }
    int getMode() const { return _mode; }
    void* getBuffer() const { return _buffer; }
    size_t getBufferSize() const { return _bufferSize; }

    void setBackend(Backend* backend);
    Backend* getBackend() const { return _backend; }
    void setBuffer(void* buffer, size_t size)
    {
        _buffer = buffer;
        _bufferSize = size;
    }

private:
    kaFileDescriptor(const kaFileDescriptor&) = delete;
    kaFileDescriptor& operator=(const kaFileDescriptor&) = delete;
    kaStringRef _name;
    int _mode;
    Backend* _backend;
    void* _buffer;
    size_t _bufferSize;
};

class BASKEN_API kaFileContext {
public:
    static kaFileContext* getInstance();

    // Adds or replaces a target (the context takes a reference to the archive).
    void addTarget(const char* name, kaArchive* archive);
    bool removeTarget(const char* name);
    // The scheduler of a target; null when there is none.
    kaFileScheduler* getScheduler(const char* target) const;

    kaFileDescriptor* open(const kaStringRef& target, const kaStringRef& fileName, int mode);
    void setBuffer(kaFileDescriptor* descriptor, void* memory, size_t size);
    bool read(kaFileDescriptor* descriptor, size_t size, long long offset);
    bool write(kaFileDescriptor* descriptor, size_t size, long long offset);
    void close(kaFileDescriptor* descriptor);

    struct Data;

private:
    kaFileContext();
    ~kaFileContext();
    kaFileContext(const kaFileContext&) = delete;
    kaFileContext& operator=(const kaFileContext&) = delete;
    Data* _data;
};

} // namespace Vesk

#endif
