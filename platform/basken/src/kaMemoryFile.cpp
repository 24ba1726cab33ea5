/*
 * Serves read-only files from memory blocks that are registered under names in a process-wide,
 * mutex-guarded map. setMemoryFile and removeMemoryFile manage the map. open copies a block's
 * pointer and size into the file object; after that, reads, line reads and seeks move a position
 * over that block without touching the map. Only the pointer is kept, so a registered block must
 * stay alive while any file opened on it is open.
 */
#include <basken/kaMemoryFile.h>

#include <basken/kaStringRef.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaMemoryFile, KA_CONCRETE) {}

namespace {

struct MemoryFiles {
    std::mutex lock;
    std::map<kaStringRef, std::pair<const void*, size_t>> blocks;
};

MemoryFiles& memoryFiles()
{
    static MemoryFiles* files = new MemoryFiles;
    return *files;
}

} // namespace

kaMemoryFile::kaMemoryFile() : _block(nullptr), _size(0), _position(0), _open(false), _atEnd(false) {}

void kaMemoryFile::setMemoryFile(const char* name, const void* block, size_t size)
{
    if (!name) return;
    MemoryFiles& files = memoryFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    // Registering an existing name replaces its block, and files already open keep the old
    // pointer.
    files.blocks[kaStringRef(name)] = std::make_pair(block, size);
}

void kaMemoryFile::removeMemoryFile(const char* name)
{
    if (!name) return;
    MemoryFiles& files = memoryFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    files.blocks.erase(kaStringRef(name));
}

bool kaMemoryFile::open(const char* name, const char* mode)
{
    close();
    // Only modes starting with 'r' open. Because close runs first, every failure leaves the file
    // closed.
    if (!name || !mode || mode[0] != 'r') return false;
    MemoryFiles& files = memoryFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    auto found = files.blocks.find(kaStringRef(name));
    if (found == files.blocks.end()) return false;
    _block = static_cast<const unsigned char*>(found->second.first);
    _size = static_cast<long>(found->second.second);
    _position = 0;
    _open = true;
    _atEnd = false;
    return true;
}

void kaMemoryFile::close()
{
    _block = nullptr;
    _size = 0;
    _position = 0;
    _open = false;
    _atEnd = false;
}

bool kaMemoryFile::isOpen() const
{
    return _open;
}

// Reads whole items only. With size 100 and position 90, reading 5 items of 4 bytes finds 10
// bytes, copies 2 items, moves to 98 and sets the end flag.
size_t kaMemoryFile::read(void* buffer, size_t size, size_t count)
{
    if (!isOpen() || !buffer || size == 0) return 0;
    // A position at or past the end (seek allows it, as on disk) leaves nothing to read.
    const size_t available = _position < _size ? static_cast<size_t>(_size - _position) : 0;
    size_t items = count;
    if (items > available / size) {
        items = available / size;
        _atEnd = true;
    }
    if (items) {
        std::memcpy(buffer, _block + _position, items * size);
        _position += static_cast<long>(items * size);
    }
    return items;
}

// Memory files are read-only, so every write reports zero items.
size_t kaMemoryFile::write(const void*, size_t, size_t)
{
    return 0;
}

// Copies up to size-1 bytes, stopping after a newline that stays in the buffer, and always
// terminates the string. It returns false only when not open or already at the end; with size 1 it
// returns true with an empty string and makes no progress.
bool kaMemoryFile::readLine(char* buffer, int size)
{
    if (!isOpen() || !buffer || size <= 0) return false;
    if (_position >= _size) {
        _atEnd = true;
        return false;
    }
    int n = 0;
    while (n < size - 1 && _position < _size) {
        const char c = static_cast<char>(_block[_position++]);
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return true;
}

bool kaMemoryFile::seek(long offset, int origin)
{
    if (!isOpen()) return false;
    long base = 0;
    if (origin == SEEK_CUR) base = _position;
    else if (origin == SEEK_END) base = _size;
    else if (origin != SEEK_SET) return false;
    // As on disk: any position from 0 on, past the end too (reads there find nothing).
    const long long target = static_cast<long long>(base) + static_cast<long long>(offset);
    // A target below zero or beyond LONG_MAX is rejected and leaves the position unchanged.
    if (target < 0 || target > LONG_MAX) return false;
    _position = static_cast<long>(target);
    // Seeking clears the end flag, as with a disk file.
    _atEnd = false;
    return true;
}

// Position and size read -1 when the file is closed, and isEndOfFile reports true then.
long kaMemoryFile::getPosition() const
{
    return isOpen() ? _position : -1;
}

long kaMemoryFile::getFileSize() const
{
    return isOpen() ? _size : -1;
}

bool kaMemoryFile::isEndOfFile() const
{
    return !isOpen() || _atEnd;
}

} // namespace Vesk
