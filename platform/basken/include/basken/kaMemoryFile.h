#ifndef BASKEN_KAMEMORYFILE_H
#define BASKEN_KAMEMORYFILE_H

// kaMemoryFile: a kaFile that reads a memory block registered under a file name.
//
// setMemoryFile(name, block, size) registers a block (not copied: it must outlive its use)
// under a name; removeMemoryFile(name) takes it away. open(name, mode) opens a registered
// block for reading (modes starting with 'r'); other names and modes fail. Made the abstract
// proxy of kaFile (kaFile::getClassMeta()->setAbstractProxy(kaMemoryFile::getClassMeta())),
// every new kaFile reads from memory until the previous proxy is put back.
// As on disk, seek accepts positions past the end of the block; reads there answer nothing.

#include <basken/kaFile.h>

namespace Vesk {

class BASKEN_API kaMemoryFile : public kaFile {
    KA_DECLARE_CLASS(kaMemoryFile, kaFile)

public:
    kaMemoryFile();

    static void setMemoryFile(const char* name, const void* block, size_t size);
    static void removeMemoryFile(const char* name);

    bool open(const char* name, const char* mode) override;
    void close() override;
    bool isOpen() const override;
    size_t read(void* buffer, size_t size, size_t count) override;
    size_t write(const void* buffer, size_t size, size_t count) override;
    bool readLine(char* buffer, int size) override;
    bool seek(long offset, int origin) override;
    long getPosition() const override;
    long getFileSize() const override;
    bool isEndOfFile() const override;
    std::FILE* getFileHandle() const override { return nullptr; }

private:
    const unsigned char* _block;
    long _size;
    long _position;
    bool _open;
    bool _atEnd;
};

} // namespace Vesk

#endif
