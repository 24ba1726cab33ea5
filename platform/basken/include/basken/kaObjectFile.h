#ifndef BASKEN_KAOBJECTFILE_H
#define BASKEN_KAOBJECTFILE_H

// Object files: reflected objects written to a file (or a memory buffer) and
// read back, with every object they reference.
//
// Format (little-endian, every number a 32-bit unsigned field):
//   header   "VKAB", version (1), string count, object count, root count
//   strings  per string: byte length, bytes (no terminator)
//   objects  per object: class-name string index, field count, then per field:
//            field-name string index, payload byte length, payload
//   roots    per root: object number (1-based; 0 is null)
// A payload is the field's elements one after the other: plain values as their
// bytes; a text as its length (0xffffffff for null) and bytes; an object
// reference as the object's number (or, with the top bit set, the string index
// of an external key, see kaDirectory.h); a memory block as a presence flag, its
// element count, its element size and the elements. Fields are matched by name when reading;
// fields the class does not know are skipped. Objects are written under the
// name of their class's write proxy when one is set, and only the fields that
// class knows are written. A non-persistent field is not written.
//
// Around the write of each object: makeAbstract(written class), preFileWrite(),
// preWrite(); afterwards makeConcrete(written class) restores the object.
// After reading: postRead() on every object, then makeConcrete(class named in the
// file) on every object, then postFileRead() on every object, each pass in file
// order. So every object has checked what it read (postRead) before any object
// uses another one (makeConcrete, postFileRead).
//
// A truncated or corrupted file is refused with an error report; nothing read
// from it survives: every object read is released as if empty (what its persistent
// fields hold is given up field by field, whatever counts the file gave; the
// others, which no file sets, the object's own release frees). The blocks the
// reader gave memory-reference fields are freed then, whatever the fields'
// ownership flags say, as long as the fields still hold them. An after-read step
// (postRead, makeConcrete or postFileRead) that finds its object unusable refuses
// the file through refuseCurrentFile: no later step runs.
//
// Lifetimes: the reader's own references go at the end of the read, so what the
// handed-out roots do not keep (through reference-counting fields, directly or
// through other objects) goes with them. A file in which a kept object refers
// through a plain pointer (or a non-counting list) to an object that goes is
// refused; objects that go but hold one another in a cycle are released as if
// empty, so that nothing outlives the read unreachable.

#include <basken/kaObject.h>

#include <cstddef>

namespace Vesk {

class kaDirectory;
class kaKABFile;
class kaMetaField;
class kaMetaObject;
class kaMemoryPool;

// What a meta field's writeElement gets.
class BASKEN_API kaObjectFileWriter {
public:
    kaObjectFileWriter();
    ~kaObjectFileWriter();

    void writeU32(unsigned int value);
    void writeI32(int value);
    void writeFloat(float value);
    void writeBytes(const void* data, size_t size);
    // A text (null allowed).
    void writeString(const char* text);
    // An object reference: the object is written to the same file.
    void writeObjectRef(const kaObject* object);

    // The directory of the file being written (receives the external entries the system
    // directory's infos add); null: a directory made for the write.
    void setDirectory(kaDirectory* directory);
    // Writes the objects and all they reference; false (with a report) on failure.
    bool writeObjects(kaObject* const* roots, int rootCount);
    // The finished file.
    const unsigned char* getData() const;
    size_t getSize() const;

private:
    kaObjectFileWriter(const kaObjectFileWriter&) = delete;
    kaObjectFileWriter& operator=(const kaObjectFileWriter&) = delete;
    bool writeAll(kaObject* const* roots, int rootCount);
    struct Impl;
    Impl* _impl;
};

// What a meta field's readElement gets. Every read answers false when the
// field's payload has no more bytes; the reader then refuses the file.
class BASKEN_API kaObjectFileReader {
public:
    kaObjectFileReader();
    ~kaObjectFileReader();

    bool readU32(unsigned int& value);
    bool readI32(int& value);
    bool readFloat(float& value);
    bool readBytes(void* data, size_t size);
    // A text copied into the owner's pool (null for a null text).
    bool readString(char*& text, kaObject* owner);
    // An object reference: the object is stored into *slot once every object of the file
    // exists (null until then), with a reference added when addReference is true. An object
    // that is not of the required class (when one is given) makes the file refused.
    bool readObjectRef(kaObject** slot, bool addReference, const kaMetaObject* requiredType = nullptr);
    // Bytes left in the payload of the field being read.
    size_t getRemaining() const;
    // Marks the file as bad (reported once with the reason).
    void fail(const char* reason);
    // For the after-read steps: refuses the file being read on this thread (reported with the
    // reason) as soon as the step returns. Outside a read it does nothing.
    static void refuseCurrentFile(const char* reason);
    // For memory-reference fields: a block read into a field of an object of the file (see the
    // head of this file for what becomes of it when the file is refused).
    void addReadBlock(void* block);
    // For after-read steps that give a field a new block in place of one read from the file (or
    // free it: replacement null): the reader then frees the new block, should it refuse the file.
    // Outside a read it does nothing.
    static void replaceReadBlock(const void* old, void* replacement);
    // For memory-reference fields giving up a block: while the reader on this thread releases the
    // objects of a refused file (or unreachable ones) as if empty, answers whether the block is one
    // it read into a field, and forgets it; the field then frees it.
    static bool takeBackReadBlock(const void* block);
    bool hasFailed() const;
    // Pool that new objects and blocks come from (null: the default pool).
    kaMemoryPool* getPool() const;

    // The directory of the file being read (handed to the infos that resolve external keys).
    void setDirectory(kaDirectory* directory);
    // Reads a whole file image; roots receive up to maxRoots objects, each with one
    // reference for the caller. Answers the number of roots, or -1 for a refused file.
    int readObjects(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool);

private:
    kaObjectFileReader(const kaObjectFileReader&) = delete;
    kaObjectFileReader& operator=(const kaObjectFileReader&) = delete;
    int readAll(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool);
    // Refuses the file: reports the reason, releases everything read so far; answers -1.
    int refuse(const char* reason);
    // Releases what the fields of every object read hold (the objects are released as if empty).
    void dismantle(const bool* which);
    struct Impl;
    Impl* _impl;
};

class BASKEN_API kaObjectFile {
public:
    // Writes the roots (and what they reference) into a file; false on failure.
    static bool writeFile(const char* path, kaObject* const* roots, int rootCount);
    // Reads a file; see kaObjectFileReader::readObjects.
    static int readFile(const char* path, kaObject** roots, int maxRoots, kaMemoryPool* pool = nullptr);
    static int readBuffer(const void* data, size_t size, kaObject** roots, int maxRoots, kaMemoryPool* pool = nullptr);
    // Single-object conveniences.
    static bool writeObject(const char* path, kaObject* root) { return writeFile(path, &root, 1); }
    // The first root (one reference for the caller) or null.
    static kaObject* readObject(const char* path, kaMemoryPool* pool = nullptr);
};

} // namespace Vesk

#endif
