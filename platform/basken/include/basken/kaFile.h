#ifndef BASKEN_KAFILE_H
#define BASKEN_KAFILE_H

// kaFile: an engine file, read and written like a C stdio stream.
//
//   open(name, mode)          mode as for fopen ("rb", "wb", ...); true when the file opened
//   read(buffer, size, count) items read; write(buffer, size, count) items written
//   readLine(buffer, size)    the next line (as fgets); false at the end of the file
//   seek(offset, origin)      origin 0 from the start, 1 from the position, 2 from the end; true on success
//   getPosition()             the position, -1 when the file is not open
//   getFileSize()             the size in bytes, -1 when the file is not open
//   close()                   closes (the release closes too)
//
// Instantiating kaFile gives the abstract proxy when one is set on kaFile's meta object:
// kaMemoryFile serves files from memory blocks registered by name (see kaMemoryFile.h).

#include <basken/kaObject.h>

#include <cstddef>
#include <cstdio>

namespace Vesk {

class BASKEN_API kaFile : public kaObject {
    KA_DECLARE_CLASS(kaFile, kaObject)

public:
    kaFile();

    virtual bool open(const char* name, const char* mode);
    virtual void close();
    virtual bool isOpen() const;
    virtual size_t read(void* buffer, size_t size, size_t count);
    virtual size_t write(const void* buffer, size_t size, size_t count);
    virtual bool readLine(char* buffer, int size);
    virtual bool seek(long offset, int origin);
    virtual long getPosition() const;
    virtual long getFileSize() const;
    virtual bool isEndOfFile() const;
    // The C runtime stream of a disk file; null when not open, and for files not on disk.
    virtual std::FILE* getFileHandle() const;

    void userRelease() override;

private:
    std::FILE* _handle;
};

} // namespace Vesk

#endif
