/*
 * Wraps a C stdio FILE handle as a reflected object. Each call checks the handle first and returns
 * 0, false or -1 when no file is open, and userRelease closes the file before the object is
 * released.
 */
#include <basken/kaFile.h>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaFile, KA_CONCRETE) {}

kaFile::kaFile() : _handle(nullptr) {}

bool kaFile::open(const char* name, const char* mode)
{
    // Any file already open is closed first, even when the new arguments are then refused.
    close();
    if (!name || !mode) return false;
    _handle = std::fopen(name, mode);
    return _handle != nullptr;
}

void kaFile::close()
{
    if (_handle) {
        std::fclose(_handle);
        _handle = nullptr;
    }
}

bool kaFile::isOpen() const
{
    return _handle != nullptr;
}

size_t kaFile::read(void* buffer, size_t size, size_t count)
{
    if (!_handle || !buffer) return 0;
    return std::fread(buffer, size, count, _handle);
}

size_t kaFile::write(const void* buffer, size_t size, size_t count)
{
    if (!_handle || !buffer) return 0;
    return std::fwrite(buffer, size, count, _handle);
}

bool kaFile::readLine(char* buffer, int size)
{
    if (!_handle || !buffer || size <= 0) return false;
    return std::fgets(buffer, size, _handle) != nullptr;
}

bool kaFile::seek(long offset, int origin)
{
    if (!_handle) return false;
    return std::fseek(_handle, offset, origin) == 0;
}

long kaFile::getPosition() const
{
    return _handle ? std::ftell(_handle) : -1;
}

long kaFile::getFileSize() const
{
    if (!_handle) return -1;
    // The size is found by seeking to the end and then back, so the current position is kept.
    const long position = std::ftell(_handle);
    std::fseek(_handle, 0, SEEK_END);
    const long size = std::ftell(_handle);
    std::fseek(_handle, position, SEEK_SET);
    return size;
}

bool kaFile::isEndOfFile() const
{
    return !_handle || std::feof(_handle) != 0;
}

std::FILE* kaFile::getFileHandle() const
{
    return _handle;
}

void kaFile::userRelease()
{
    close();
    kaObject::userRelease();
}

} // namespace Vesk
