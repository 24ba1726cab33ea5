/*
 * Implements two reflected field kinds whose elements are pointer slots. kaObjectRefMetaField
 * handles slots holding objects, which it may reference-count, construct on demand and duplicate
 * on copy. kaMemoryRefMetaField handles slots holding pool blocks, which may be arrays whose
 * elements are described by another field kind (_memType). For such arrays every operation
 * (release, copy, compare, write, read) recurses into _memType per element, unless that kind is
 * plain data, where raw bytes are used. get and set reach the indexed slot of a field through
 * elementAt with pointer-sized strides.
 */
#include <basken/kaReferenceMetaFields.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include "kaMetaFieldInternal.h"

#include <cstring>

namespace Vesk {

using kaMetaFieldDetail::elementAt;
using kaMetaFieldDetail::ownerName;
using kaMetaFieldDetail::sharedInstance;

// ---------------------------------------------------------------------------
// kaObjectRefMetaField

namespace {

kaObject*& objectSlot(void* element)
{
    return *static_cast<kaObject**>(element);
}

kaObject* objectOf(const void* element)
{
    return *static_cast<kaObject* const*>(element);
}

} // namespace

kaObjectRefMetaField::kaObjectRefMetaField()
    : _targetMeta(nullptr), _refCounted(false), _construct(false), _destruct(false)
{}

kaObject* kaObjectRefMetaField::get(const kaObject* object, int index) const
{
    return objectOf(elementAt(getReadableMemory(object), sizeof(void*), index));
}

void kaObjectRefMetaField::set(kaObject* object, kaObject* value, int index) const
{
    kaObject*& slot = objectSlot(elementAt(getWritableMemory(object), sizeof(void*), index));
    // Counted slots take a reference on the new value before releasing the old, so storing the
    // value already present is harmless; uncounted slots just overwrite.
    if (holdsReference()) {
        kaObject::ref(value);
        kaObject* old = slot;
        slot = value;
        kaObject::release(old);
    } else {
        slot = value;
    }
}

void kaObjectRefMetaField::initializeElement(void* element) const
{
    objectSlot(element) = nullptr;
}

void kaObjectRefMetaField::constructElement(void* element, kaObject* owner) const
{
    // Nothing is constructed unless construction is enabled and the slot is still empty, so an
    // existing object is never replaced.
    if (!_construct || objectSlot(element)) return;
    if (!_targetMeta || !_targetMeta->isValid()) {
        kaReportError("Field %s of class %s: its class %s is not registered, nothing constructed",
                      getFieldName() ? getFieldName() : "", ownerName(this),
                      _targetMeta && _targetMeta->getName() ? _targetMeta->getName() : "(none)");
        return;
    }
    // The new object goes in the owner's memory pool, or is created with a null pool when there is
    // no owner.
    objectSlot(element) = _targetMeta->createInstance(owner ? owner->getMemoryPool() : nullptr);
}

void kaObjectRefMetaField::releaseElement(void* element) const
{
    kaObject* object = objectSlot(element);
    // The slot is cleared before the release, so code reached from the release finds no stale
    // pointer.
    objectSlot(element) = nullptr;
    if (holdsReference()) kaObject::release(object);
}

void kaObjectRefMetaField::copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const
{
    kaObject* from = objectOf(source);
    kaObject*& slot = objectSlot(target);
    kaObject* old = slot;
    const bool duplicate =
        from && (method == KA_FIELD_METHOD_DUPLICATE || (method == KA_FIELD_METHOD_DEFAULT && deep && _construct));
    if (duplicate) {
        slot = from->createCopy(true, owner ? owner->getMemoryPool() : nullptr);
        if (!holdsReference()) {
            // Nobody would own the copy's creation reference: share instead.
            kaObject::release(slot);
            slot = from;
        }
    } else {
        if (holdsReference()) kaObject::ref(from);
        slot = from;
    }
    // The old value is released last, after the new one is in place, so copying a slot onto itself
    // leaves its object alive.
    if (holdsReference()) kaObject::release(old);
}

bool kaObjectRefMetaField::isElementAlike(const void* first, const void* second, bool deep) const
{
    const kaObject* a = objectOf(first);
    const kaObject* b = objectOf(second);
    // Equal pointers, including two nulls, are alike; a shallow comparison looks at nothing else.
    if (a == b) return true;
    if (!deep || !a || !b) return false;
    return a->isAlike(b, true);
}

void kaObjectRefMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    writer.writeObjectRef(objectOf(element));
}

bool kaObjectRefMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject*) const
{
    // Any current object is released before the reader fills the slot.
    releaseElement(element);
    // A type requirement is passed to the reader only when the target class is registered.
    const kaMetaObject* required = _targetMeta && _targetMeta->isValid() ? _targetMeta : nullptr;
    return reader.readObjectRef(static_cast<kaObject**>(element), holdsReference(), required);
}

bool kaObjectRefMetaField::validate() const
{
    return kaMetaField::validate();
}

kaObjectRefMetaField* kaObjectRefMetaField::getMetaField()
{
    static kaObjectRefMetaField* instance = nullptr;
    // The first call fetches the shared instance and marks it counted; later calls return the
    // cached pointer.
    if (!instance) {
        sharedInstance(instance);
        if (instance) instance->setRefCounted(true);
    }
    return instance;
}

kaObjectRefMetaField* kaObjectRefMetaField::getNonRefCountedMetaField()
{
    static kaObjectRefMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaObjectRefMetaField, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// kaMemoryRefMetaField

namespace {

void*& blockSlot(void* element)
{
    return *static_cast<void**>(element);
}

void* blockOf(const void* element)
{
    return *static_cast<void* const*>(element);
}

} // namespace

kaMemoryRefMetaField::kaMemoryRefMetaField()
    : _memType(nullptr), _elementSize(0), _poolName(nullptr), _alignmentType(nullptr), _releaseOnCopy(false),
      _releaseOnReset(false), _construct(false), _destruct(false)
{}

size_t kaMemoryRefMetaField::getElementSize() const
{
    // The explicit size wins, then the element kind's size, and otherwise 1, so the block is
    // treated as bytes.
    if (_elementSize) return _elementSize;
    if (_memType && _memType->getSize()) return _memType->getSize();
    return 1;
}

size_t kaMemoryRefMetaField::getAlignment() const
{
    const unsigned int alignment = _alignmentType ? kaResource::getAlignment(_alignmentType) : 0;
    // Uses the resource's alignment, or 16 when there is no alignment type or it gives 0.
    return alignment ? alignment : 16;
}

kaMemoryPool* kaMemoryRefMetaField::choosePool(kaObject* owner) const
{
    // Pool choice falls through the named pool, then the owner's pool, then the default pool.
    kaMemoryPool* pool = _poolName ? kaGetMemoryPoolByName(_poolName) : nullptr;
    if (!pool && owner) pool = owner->getMemoryPool();
    if (!pool) pool = kaMemoryPoolDefault_function();
    return pool;
}

void* kaMemoryRefMetaField::allocateBlock(size_t bytes, kaObject* owner) const
{
    return choosePool(owner)->allocateTracked(bytes, getAlignment(), 0x10000, nullptr, getFieldName(), __FILE__,
                                              __LINE__, 0);
}

void* kaMemoryRefMetaField::get(const kaObject* object, int index) const
{
    return blockOf(elementAt(getReadableMemory(object), sizeof(void*), index));
}

void kaMemoryRefMetaField::set(kaObject* object, void* block, int index) const
{
    void*& slot = blockSlot(elementAt(getWritableMemory(object), sizeof(void*), index));
    // Storing the block already present does nothing, which keeps a destructing field from freeing
    // the block it is about to keep.
    if (slot == block) return;
    if (_destruct) releaseElement(&slot);
    slot = block;
}

void kaMemoryRefMetaField::initializeElement(void* element) const
{
    blockSlot(element) = nullptr;
}

void kaMemoryRefMetaField::releaseElement(void* element) const
{
    void* block = blockSlot(element);
    blockSlot(element) = nullptr;
    if (!block) return;
    // A block an object-file reader gave the field is freed when the reader releases the objects of
    // a refused file, even when the object would free it itself: the object goes as if empty.
    const bool readBlock = kaObjectFileReader::takeBackReadBlock(block);
    // Other blocks are freed only when the field destructs, releases on reset or releases on copy.
    // Otherwise the slot is just cleared and the block is left to whoever owns it.
    if (!readBlock && !(_destruct || _releaseOnReset || _releaseOnCopy)) return;
    if (_memType && !_memType->isPlainData()) {
        const size_t size = getElementSize();
        // The element count comes from the block's size, e.g. a 48-byte block of 16-byte elements
        // releases 3 elements.
        const size_t count = kaMemory::getBlockSize(block) / size;
        for (size_t i = 0; i < count; ++i) _memType->releaseElement(static_cast<char*>(block) + i * size);
    }
    kaMemory::kaFreeTracked(block, 0x10000, nullptr, getFieldName(), __FILE__, __LINE__, 0);
}

void kaMemoryRefMetaField::copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const
{
    void* from = blockOf(source);
    void*& slot = blockSlot(target);
    if (slot == from) return;
    // The old block is freed only for fields that own it on copy; otherwise it is just let go.
    if (_destruct || _releaseOnCopy) releaseElement(&slot);
    slot = nullptr;
    const bool duplicate =
        from && (method == KA_FIELD_METHOD_DUPLICATE || (method == KA_FIELD_METHOD_DEFAULT && (_destruct || deep)));
    if (!duplicate) {
        slot = from;
        return;
    }
    const size_t bytes = kaMemory::getBlockSize(from);
    if (!bytes && !kaMemory::isBlock(from)) {
        // Memory no pool gave out cannot be measured: share it.
        slot = from;
        return;
    }
    void* copy = allocateBlock(bytes, owner);
    if (!copy) {
        kaReportError("Field %s of class %s: no memory to copy a block of %u bytes", getFieldName(), ownerName(this),
                      static_cast<unsigned int>(bytes));
        // On allocation failure the target slot is left null.
        return;
    }
    if (_memType && !_memType->isPlainData()) {
        // The copy is zeroed so each element slot starts empty before the element kind copies into
        // it. A trailing part smaller than one element stays zero; e.g. 20 bytes of 8-byte
        // elements copies 2 elements.
        std::memset(copy, 0, bytes);
        const size_t size = getElementSize();
        for (size_t i = 0; i + size <= bytes; i += size) {
            _memType->copyElement(static_cast<char*>(copy) + i, static_cast<const char*>(from) + i, deep,
                                  KA_FIELD_METHOD_DEFAULT, owner);
        }
    } else {
        std::memcpy(copy, from, bytes);
    }
    slot = copy;
}

bool kaMemoryRefMetaField::isElementAlike(const void* first, const void* second, bool deep) const
{
    const void* a = blockOf(first);
    const void* b = blockOf(second);
    if (a == b) return true;
    if (!deep || !a || !b) return false;
    const size_t bytes = kaMemory::getBlockSize(a);
    // Blocks of different sizes are never alike.
    if (bytes != kaMemory::getBlockSize(b)) return false;
    if (_memType && !_memType->isPlainData()) {
        const size_t size = getElementSize();
        for (size_t i = 0; i + size <= bytes; i += size) {
            if (!_memType->isElementAlike(static_cast<const char*>(a) + i, static_cast<const char*>(b) + i, true)) {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a, b, bytes) == 0;
}

void kaMemoryRefMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    const void* block = blockOf(element);
    if (!block) {
        // The layout is a u32 presence flag (0 or 1), then the element count and element size,
        // then the elements.
        writer.writeU32(0);
        return;
    }
    if (!kaMemory::isBlock(block)) {
        kaReportError("Field %s of class %s holds memory that no pool gave out: written as null", getFieldName(),
                      ownerName(this));
        writer.writeU32(0);
        return;
    }
    const size_t size = getElementSize();
    // Bytes past the last whole element are not written.
    const size_t count = kaMemory::getBlockSize(block) / size;
    writer.writeU32(1);
    writer.writeU32(static_cast<unsigned int>(count));
    writer.writeU32(static_cast<unsigned int>(size));
    if (_memType && !_memType->isPlainData()) {
        for (size_t i = 0; i < count; ++i) _memType->writeElement(writer, static_cast<const char*>(block) + i * size);
    } else {
        writer.writeBytes(block, count * size);
    }
}

bool kaMemoryRefMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const
{
    unsigned int present = 0;
    if (!reader.readU32(present)) return false;
    void*& slot = blockSlot(element);
    // A current block is freed only if the field destructs; otherwise the slot is just cleared.
    if (slot && _destruct) releaseElement(&slot);
    slot = nullptr;
    if (present == 0) return true;
    unsigned int count = 0;
    unsigned int fileElementSize = 0;
    // Any presence value other than 0 or 1 is refused.
    if (present != 1 || !reader.readU32(count) || !reader.readU32(fileElementSize)) {
        reader.fail("bad memory block header");
        return false;
    }
    const size_t size = getElementSize();
    const bool plain = !_memType || _memType->isPlainData();
    if (fileElementSize != size) {
        reader.fail("memory block element size does not match its field");
        return false;
    }
    // Every element takes at least one byte of the file: refuse counts the payload cannot hold.
    const size_t least = plain ? static_cast<size_t>(count) * size : count;
    // For plain data the count times size must not overflow and must fit in what remains. For
    // example, 1000 elements of 4 bytes with 3000 bytes left is refused.
    if ((plain && size != 0 && least / size != count) || least > reader.getRemaining()) {
        reader.fail("memory block larger than its field's payload");
        return false;
    }
    const size_t bytes = static_cast<size_t>(count) * size;
    void* block = allocateBlock(bytes, owner);
    if (!block) {
        reader.fail("no memory for a memory block");
        return false;
    }
    // Zeroed before being given to the reader, so elements left unread after a failure stay empty.
    std::memset(block, 0, bytes);
    slot = block;
    // Registering the block lets the reader take it back if the file is refused (see
    // releaseElement).
    reader.addReadBlock(block);
    if (plain) {
        if (!reader.readBytes(block, bytes)) return false;
        // Repair runs only when the element kind's size agrees with the field's, so it sees whole
        // elements.
        if (_memType && _memType->getSize() == size) _memType->repairReadMemory(block, count);
        return true;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (!_memType->readElement(reader, static_cast<char*>(block) + i * size, owner)) return false;
    }
    return true;
}

bool kaMemoryRefMetaField::validate() const
{
    return kaMetaField::validate();
}

KA_REFLECT_CLASS(kaCoreReflection, kaMemoryRefMetaField, KA_CONCRETE) {}

} // namespace Vesk
