/*
 * Describes one member of a reflected class: its offset, element size and element count, and how
 * to initialize, construct, release, reset, copy, compare, write, read and byte-swap it. Each
 * per-field method walks the count of elements and calls the matching per-element virtual, which
 * subclasses override: raw pointers, strings, object references that may count references or
 * construct their target, pool memory blocks, and compounds made of sub-fields. The base element
 * methods treat an element as getSize() bytes of plain memory. A shared instance of each kind is
 * made lazily in the meta-data pool and kept for the run.
 */
#include <basken/kaMetaField.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaStringRef.h>

#include <cstring>

namespace Vesk {

namespace {

char* elementAt(void* memory, size_t size, int index)
{
    // The index is widened before multiplying so large products do not overflow int: size 12,
    // index 3 gives 36 bytes in.
    return static_cast<char*>(memory) + size * static_cast<size_t>(index);
}

const char* elementAt(const void* memory, size_t size, int index)
{
    return static_cast<const char*>(memory) + size * static_cast<size_t>(index);
}

const char* ownerName(const kaMetaField* field)
{
    kaMetaObject* owner = field->getOwnerMeta();
    // "?" stands in when the field has no owner or the owner no name, so the error messages always
    // have text.
    return owner && owner->getName() ? owner->getName() : "?";
}

// The shared instance of a kind, made once in the meta-data pool and kept for the run.
template <class Kind>
Kind* sharedInstance(Kind*& instance)
{
    // The first call creates the instance; each later call returns the same pointer through the
    // caller's static.
    if (!instance) instance = Kind::_instantiateFromPool(kaMemoryPoolMetaData_function());
    return instance;
}

} // namespace

void* kaAllocateMetaFieldStorage(size_t size)
{
    // The memory is zero-filled only when the allocation succeeded; failure returns null.
    void* storage = kaMemoryPoolMetaData_function()->allocate(size, 0);
    if (storage) std::memset(storage, 0, size);
    return storage;
}

// ---------------------------------------------------------------------------
// kaMetaField

kaMetaField::kaMetaField()
    : _fieldName(nullptr), _offset(0), _ownerMeta(nullptr), _externalStorage(nullptr), _memberSize(0), _size(0),
      _num(1), _resetMethod(KA_FIELD_METHOD_DEFAULT), _deepCopyMethod(KA_FIELD_METHOD_DEFAULT),
      _shallowCopyMethod(KA_FIELD_METHOD_DEFAULT), _persistent(true), _hasDefault(false)
{
}

size_t kaMetaField::computeSize() const
{
    // The base kind reports no size of its own; kinds that know their element size override this.
    return 0;
}

bool kaMetaField::isPlainData() const
{
    return false;
}

void kaMetaField::initializeElement(void* element) const
{
    std::memset(element, 0, getSize());
}

void kaMetaField::constructElement(void*, kaObject*) const
{
}

void kaMetaField::releaseElement(void*) const
{
}

void kaMetaField::copyElement(void* target, const void* source, bool, int, kaObject*) const
{
    // memmove rather than memcpy, so overlapping source and target are copied correctly.
    std::memmove(target, source, getSize());
}

bool kaMetaField::isElementAlike(const void* first, const void* second, bool) const
{
    return std::memcmp(first, second, getSize()) == 0;
}

void kaMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    writer.writeBytes(element, getSize());
}

bool kaMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject*) const
{
    return reader.readBytes(element, getSize());
}

void kaMetaField::endianSwapElement(void*) const
{
}

kaMetaField* kaMetaField::cloneField() const
{
    kaReportError("Meta field %s of class %s cannot be copied", _fieldName ? _fieldName : "", ownerName(this));
    return nullptr;
}

bool kaMetaField::releasesOnReset() const
{
    return false;
}

bool kaMetaField::validate() const
{
    // The class member must be exactly the element size times the count: four 4-byte elements need
    // a 16-byte member, so a 12-byte one fails.
    if (_memberSize != 0 && getSize() * static_cast<size_t>(_num) != _memberSize) {
        const kaMetaObject* kind = getMeta();
        kaReportError("Field %s of class %s: its member has %u bytes but a %s of %d element(s) has %u",
                      _fieldName ? _fieldName : "", ownerName(this), static_cast<unsigned int>(_memberSize),
                      kind && kind->getName() ? kind->getName() : "meta field", _num,
                      static_cast<unsigned int>(getSize() * static_cast<size_t>(_num)));
        return false;
    }
    const kaMetaObject* owner = _ownerMeta;
    // Checked only when both the object's size and the member's size are known. With a 32-byte
    // object, offset 24 and a 16-byte member, 24 + 16 = 40 > 32 fails.
    if (owner && owner->getAllocSize() != 0 && _memberSize != 0 &&
        (_offset < 0 || static_cast<size_t>(_offset) + _memberSize > owner->getAllocSize())) {
        kaReportError("Field %s of class %s lies outside the object", _fieldName ? _fieldName : "", ownerName(this));
        return false;
    }
    return true;
}

void kaMetaField::endianSwapMemory(void* memory, int count) const
{
    if (!memory) return;
    const size_t size = getSize();
    // Swaps each of count elements in place; a null memory pointer is ignored.
    for (int i = 0; i < count; ++i) endianSwapElement(elementAt(memory, size, i));
}

void kaMetaField::initializeField(kaObject* object) const
{
    // Fields without a default are left as they are.
    if (!_hasDefault || !object) return;
    void* memory = getWritableMemory(object);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) initializeElement(elementAt(memory, size, i));
}

void kaMetaField::constructField(kaObject* object) const
{
    if (!object) return;
    void* memory = getWritableMemory(object);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) constructElement(elementAt(memory, size, i), object);
}

void kaMetaField::releaseField(kaObject* object) const
{
    if (!object) return;
    void* memory = getWritableMemory(object);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) releaseElement(elementAt(memory, size, i));
}

void kaMetaField::resetField(kaObject* object, bool release) const
{
    if (!object) return;
    void* memory = getWritableMemory(object);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) {
        char* element = elementAt(memory, size, i);
        // Each element is released first when the caller asks or when the kind always releases on
        // reset, then set back to its initial value.
        if (release || releasesOnReset()) releaseElement(element);
        initializeElement(element);
    }
}

void kaMetaField::copyField(kaObject* target, const kaObject* source, bool deep) const
{
    // Copying an object onto itself is skipped, so no element is released and then read back.
    if (!target || !source || target == source) return;
    const int method = deep ? _deepCopyMethod : _shallowCopyMethod;
    if (method == KA_FIELD_METHOD_IGNORE) return;
    void* to = getWritableMemory(target);
    const void* from = getReadableMemory(source);
    const size_t size = getSize();
    // The chosen method is passed down, so kinds can share or duplicate what their elements point
    // to.
    for (int i = 0; i < _num; ++i) copyElement(elementAt(to, size, i), elementAt(from, size, i), deep, method, target);
}

bool kaMetaField::isFieldAlike(const kaObject* first, const kaObject* second, bool deep) const
{
    const void* a = getReadableMemory(first);
    const void* b = getReadableMemory(second);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) {
        // Stops at the first element that differs.
        if (!isElementAlike(elementAt(a, size, i), elementAt(b, size, i), deep)) return false;
    }
    return true;
}

void kaMetaField::writeField(kaObjectFileWriter& writer, const kaObject* object) const
{
    const void* memory = getReadableMemory(object);
    const size_t size = getSize();
    // Plain data goes out as one run of size times count bytes, the same bytes readField takes
    // back in one piece.
    if (isPlainData()) {
        writer.writeBytes(memory, size * static_cast<size_t>(_num));
        return;
    }
    for (int i = 0; i < _num; ++i) writeElement(writer, elementAt(memory, size, i));
}

bool kaMetaField::readField(kaObjectFileReader& reader, kaObject* object) const
{
    void* memory = getWritableMemory(object);
    const size_t size = getSize();
    if (isPlainData()) return reader.readBytes(memory, size * static_cast<size_t>(_num));
    // Elements are read in the order writeField wrote them; on the first failure the rest are left
    // untouched.
    for (int i = 0; i < _num; ++i) {
        if (!readElement(reader, elementAt(memory, size, i), object)) return false;
    }
    return true;
}

KA_REFLECT_CLASS(kaCoreReflection, kaMetaField, KA_ABSTRACT)
{
}

// ---------------------------------------------------------------------------
// Value kinds

#define KA_VALUE_META_FIELD_CLASS(Kind) \
    Kind* Kind::getMetaField() \
    { \
        static Kind* instance = nullptr; \
        return sharedInstance(instance); \
    } \
    KA_REFLECT_CLASS(kaCoreReflection, Kind, KA_CONCRETE) {}

// Each expansion gives a kind its getMetaField, returning that kind's one shared instance.
KA_VALUE_META_FIELD_CLASS(kaCharMetaField)
KA_VALUE_META_FIELD_CLASS(kaUnsignedCharMetaField)
KA_VALUE_META_FIELD_CLASS(kaShortMetaField)
KA_VALUE_META_FIELD_CLASS(kaUnsignedShortMetaField)
KA_VALUE_META_FIELD_CLASS(kaIntMetaField)
KA_VALUE_META_FIELD_CLASS(kaUnsignedIntMetaField)
KA_VALUE_META_FIELD_CLASS(kaLongMetaField)
KA_VALUE_META_FIELD_CLASS(kaUnsignedLongMetaField)
KA_VALUE_META_FIELD_CLASS(kaFloatMetaField)
KA_VALUE_META_FIELD_CLASS(kaDoubleMetaField)
KA_VALUE_META_FIELD_CLASS(kaBoolMetaField)
KA_VALUE_META_FIELD_CLASS(kaEnumMetaField)

// ---------------------------------------------------------------------------
// kaStructMetaField

void kaStructMetaField::initializeElement(void* element) const
{
    std::memset(element, 0, getSize());
}

kaStructMetaField* kaStructMetaField::getMetaField()
{
    static kaStructMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaStructMetaField, KA_CONCRETE)
{
}

// ---------------------------------------------------------------------------
// kaRawRefMetaField

void* kaRawRefMetaField::get(const kaObject* object, int index) const
{
    void* pointer;
    // memcpy reads the pointer without assuming the slot is aligned for a pointer.
    std::memcpy(&pointer, elementAt(getReadableMemory(object), sizeof(void*), index), sizeof(void*));
    return pointer;
}

void kaRawRefMetaField::set(kaObject* object, void* pointer, int index) const
{
    std::memcpy(elementAt(getWritableMemory(object), sizeof(void*), index), &pointer, sizeof(void*));
}

void kaRawRefMetaField::initializeElement(void* element) const
{
    std::memset(element, 0, sizeof(void*));
}

void kaRawRefMetaField::copyElement(void* target, const void* source, bool, int, kaObject*) const
{
    std::memmove(target, source, sizeof(void*));
}

bool kaRawRefMetaField::isElementAlike(const void* first, const void* second, bool) const
{
    return std::memcmp(first, second, sizeof(void*)) == 0;
}

void kaRawRefMetaField::writeElement(kaObjectFileWriter&, const void*) const
{
    // A raw pointer means nothing in another run: nothing is written.
}

bool kaRawRefMetaField::readElement(kaObjectFileReader&, void* element, kaObject*) const
{
    // Nothing was written, so nothing is read; the slot is just cleared.
    std::memset(element, 0, sizeof(void*));
    return true;
}

kaRawRefMetaField* kaRawRefMetaField::getMetaField()
{
    static kaRawRefMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaRawRefMetaField, KA_CONCRETE)
{
}

// ---------------------------------------------------------------------------
// kaStringMetaField

namespace {

kaStringRef& textSlot(void* element)
{
    return *static_cast<kaStringRef*>(element);
}

const kaStringRef& textOf(const void* element)
{
    return *static_cast<const kaStringRef*>(element);
}

} // namespace

size_t kaStringMetaField::computeSize() const
{
    return sizeof(kaStringRef);
}

const char* kaStringMetaField::get(const kaObject* object, int index) const
{
    return textOf(elementAt(getReadableMemory(object), sizeof(kaStringRef), index)).getText();
}

void kaStringMetaField::set(kaObject* object, const char* text, int index) const
{
    textSlot(elementAt(getWritableMemory(object), sizeof(kaStringRef), index)) = text;
}

void kaStringMetaField::initializeElement(void* element) const
{
    // A zero-filled kaStringRef is a valid empty reference.
    textSlot(element) = _default;
}

void kaStringMetaField::releaseElement(void* element) const
{
    textSlot(element).clear();
}

void kaStringMetaField::copyElement(void* target, const void* source, bool, int, kaObject*) const
{
    textSlot(target) = textOf(source);
}

bool kaStringMetaField::isElementAlike(const void* first, const void* second, bool) const
{
    return std::strcmp(textOf(first).getText(), textOf(second).getText()) == 0;
}

void kaStringMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    const kaStringRef& text = textOf(element);
    // An empty string goes out as a null string.
    writer.writeString(text.isEmpty() ? nullptr : text.getText());
}

bool kaStringMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject*) const
{
    char* text = nullptr;
    if (!reader.readString(text, nullptr)) return false;
    textSlot(element) = text;
    // The buffer the reader hands back is freed from the default pool once it has been assigned.
    if (text) kaMemoryPoolDefault_function()->free(text);
    return true;
}

kaStringMetaField* kaStringMetaField::getMetaField()
{
    static kaStringMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaStringMetaField, KA_CONCRETE)
{
}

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
{
}

kaObject* kaObjectRefMetaField::get(const kaObject* object, int index) const
{
    return objectOf(elementAt(getReadableMemory(object), sizeof(void*), index));
}

void kaObjectRefMetaField::set(kaObject* object, kaObject* value, int index) const
{
    kaObject*& slot = objectSlot(elementAt(getWritableMemory(object), sizeof(void*), index));
    if (holdsReference()) {
        // The new object is referenced before the old one is released, so setting the slot to the
        // object it already holds never drops that object in between.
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
    // Builds only when construction is asked for and the slot is still empty, in the owner's pool
    // when there is an owner.
    if (!_construct || objectSlot(element)) return;
    if (!_targetMeta || !_targetMeta->isValid()) {
        kaReportError("Field %s of class %s: its class %s is not registered, nothing constructed",
                      getFieldName() ? getFieldName() : "", ownerName(this),
                      _targetMeta && _targetMeta->getName() ? _targetMeta->getName() : "(none)");
        return;
    }
    objectSlot(element) = _targetMeta->createInstance(owner ? owner->getMemoryPool() : nullptr);
}

void kaObjectRefMetaField::releaseElement(void* element) const
{
    kaObject* object = objectSlot(element);
    // The slot is already null by the time the object is released.
    objectSlot(element) = nullptr;
    if (holdsReference()) kaObject::release(object);
}

void kaObjectRefMetaField::copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const
{
    kaObject* from = objectOf(source);
    kaObject*& slot = objectSlot(target);
    kaObject* old = slot;
    // Duplicates when the method says so, or by default on a deep copy of a field that constructs
    // its target; every other case shares the source object, referencing it when the field counts
    // references.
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
    // The old object is released last, so copying a slot onto one that already holds the same
    // object keeps it alive.
    if (holdsReference()) kaObject::release(old);
}

bool kaObjectRefMetaField::isElementAlike(const void* first, const void* second, bool deep) const
{
    const kaObject* a = objectOf(first);
    const kaObject* b = objectOf(second);
    // Equal pointers, both null included, are alike; a shallow compare goes no further.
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
    // The old object is released first, and a class to check against is passed only when it is
    // valid.
    releaseElement(element);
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
    if (!instance) {
        sharedInstance(instance);
        // The first shared instance counts references; getNonRefCountedMetaField keeps a separate
        // instance that is left as made.
        if (instance) instance->setRefCounted(true);
    }
    return instance;
}

kaObjectRefMetaField* kaObjectRefMetaField::getNonRefCountedMetaField()
{
    static kaObjectRefMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaObjectRefMetaField, KA_CONCRETE)
{
}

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
{
}

size_t kaMemoryRefMetaField::getElementSize() const
{
    // An explicit size wins, then the size of the element kind, and bytes are counted one at a
    // time when neither is known.
    if (_elementSize) return _elementSize;
    if (_memType && _memType->getSize()) return _memType->getSize();
    return 1;
}

size_t kaMemoryRefMetaField::getAlignment() const
{
    const unsigned int alignment = _alignmentType ? kaResource::getAlignment(_alignmentType) : 0;
    // With no alignment type, or one that reports zero, blocks are 16-byte aligned.
    return alignment ? alignment : 16;
}

kaMemoryPool* kaMemoryRefMetaField::choosePool(kaObject* owner) const
{
    // Tries the named pool first, then the owner's pool, then the default pool.
    kaMemoryPool* pool = _poolName ? kaGetMemoryPoolByName(_poolName) : nullptr;
    if (!pool && owner) pool = owner->getMemoryPool();
    if (!pool) pool = kaMemoryPoolDefault_function();
    return pool;
}

void* kaMemoryRefMetaField::allocateBlock(size_t bytes, kaObject* owner) const
{
    // Uses the same tag and field name that releaseElement passes when freeing, so both records
    // name the same field.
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
    // Setting the block already held is a no-op; otherwise the old block is freed only when the
    // field destructs what it holds.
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
    // The slot is always cleared, but the block is freed only when one of the three flags is set;
    // without them it is just forgotten.
    if (!block || !(_destruct || _releaseOnReset || _releaseOnCopy)) return;
    if (_memType && !_memType->isPlainData()) {
        const size_t size = getElementSize();
        // The element count comes from the block size: 40 bytes of 12-byte elements gives 3, and
        // the last 4 bytes are not released.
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
    // The old block is released only for destructing or release-on-copy fields; in both cases the
    // slot is cleared before anything new goes in.
    if (_destruct || _releaseOnCopy) releaseElement(&slot);
    slot = nullptr;
    // Duplicates when the method says so, or by default when the field destructs or the copy is
    // deep; otherwise the block is shared.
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
    // On failure the target slot is left null.
    if (!copy) {
        kaReportError("Field %s of class %s: no memory to copy a block of %u bytes", getFieldName(), ownerName(this),
                      static_cast<unsigned int>(bytes));
        return;
    }
    if (_memType && !_memType->isPlainData()) {
        // Zeroing first gives element copies an empty slot to write into, since object reference
        // and string copies read or assign over what the slot holds.
        std::memset(copy, 0, bytes);
        const size_t size = getElementSize();
        // Only whole elements are copied; trailing bytes shorter than one element stay zero.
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
        // A null block is written as a single 0 word, which readElement takes as no block.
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
    const size_t count = kaMemory::getBlockSize(block) / size;
    // The block is written as 1, then the element count, then the element size, then the elements,
    // one by one for non-plain kinds or as one run of bytes.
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
    // An old block is released only when the field destructs; the slot is then cleared either way.
    if (slot && _destruct) releaseElement(&slot);
    slot = nullptr;
    if (present == 0) return true;
    unsigned int count = 0;
    unsigned int fileElementSize = 0;
    if (present != 1 || !reader.readU32(count) || !reader.readU32(fileElementSize)) {
        reader.fail("bad memory block header");
        return false;
    }
    const size_t size = getElementSize();
    const bool plain = !_memType || _memType->isPlainData();
    // A file written with another element size is refused rather than reinterpreted.
    if (fileElementSize != size) {
        reader.fail("memory block element size does not match its field");
        return false;
    }
    // Every element takes at least one byte of the file: refuse counts the payload cannot hold.
    const size_t least = plain ? static_cast<size_t>(count) * size : count;
    // For plain data, 1000 elements of 8 bytes need 8000 bytes left in the file; other kinds need
    // at least one byte each. The division test refuses a count whose product wraps.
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
    // Zeroing first gives element reads an empty slot to fill, since object reference reads
    // release what the slot holds.
    std::memset(block, 0, bytes);
    // The slot takes the block before its contents are read, so a failed read leaves the partly
    // filled block in the field.
    slot = block;
    if (plain) return reader.readBytes(block, bytes);
    for (unsigned int i = 0; i < count; ++i) {
        if (!_memType->readElement(reader, static_cast<char*>(block) + i * size, owner)) return false;
    }
    return true;
}

bool kaMemoryRefMetaField::validate() const
{
    return kaMetaField::validate();
}

KA_REFLECT_CLASS(kaCoreReflection, kaMemoryRefMetaField, KA_CONCRETE)
{
}

// ---------------------------------------------------------------------------
// kaCompoundMetaField

kaCompoundMetaField::kaCompoundMetaField() : _subFields(nullptr), _subFieldCount(0), _subFieldCapacity(0)
{
}

kaCompoundMetaField::kaCompoundMetaField(const kaCompoundMetaField& other)
    : kaMetaField(other), _subFields(nullptr), _subFieldCount(0), _subFieldCapacity(0)
{
    // Each sub-field object is shared, not cloned, and gets another reference; addSubField sets
    // its name and offset to the values it already holds.
    for (int i = 0; i < other._subFieldCount; ++i) {
        kaMetaField* field = other._subFields[i];
        addSubField(field, field->getFieldName(), field->getOffset());
    }
}

kaCompoundMetaField::~kaCompoundMetaField()
{
    // Drops each sub-field reference before freeing the array back to the meta-data pool.
    for (int i = 0; i < _subFieldCount; ++i) kaObject::release(_subFields[i]);
    _subFieldCount = 0;
    if (_subFields) kaMemoryPoolMetaData_function()->free(_subFields);
}

void kaCompoundMetaField::userRelease()
{
    kaMetaField::userRelease();
}

void kaCompoundMetaField::addSubField(kaMetaField* field, const char* name, ptrdiff_t offset)
{
    if (!field) return;
    if (_subFieldCount == _subFieldCapacity) {
        // Capacity grows 4, 8, 16 and so on; if the array cannot grow, the field is dropped and no
        // reference is taken.
        const int capacity = _subFieldCapacity ? _subFieldCapacity * 2 : 4;
        kaMetaField** fields = static_cast<kaMetaField**>(kaMemoryPoolMetaData_function()->reallocate(
            _subFields, sizeof(kaMetaField*) * static_cast<size_t>(capacity)));
        if (!fields) return;
        _subFields = fields;
        _subFieldCapacity = capacity;
    }
    field->ref();
    // The name and offset are set on the field object itself, so anything else holding that field
    // sees the change.
    if (name) field->setFieldName(name);
    field->setOffset(offset);
    _subFields[_subFieldCount++] = field;
}

kaMetaField* kaCompoundMetaField::getSubField(int index) const
{
    return index >= 0 && index < _subFieldCount ? _subFields[index] : nullptr;
}

size_t kaCompoundMetaField::computeSize() const
{
    // The size is the furthest end of any sub-field: 4 bytes at offset 0 and two 4-byte elements
    // at offset 8 give 16. Padding after the last sub-field is not counted.
    size_t end = 0;
    for (int i = 0; i < _subFieldCount; ++i) {
        const kaMetaField* field = _subFields[i];
        const size_t fieldEnd =
            static_cast<size_t>(field->getOffset()) + field->getSize() * static_cast<size_t>(field->getNum());
        if (fieldEnd > end) end = fieldEnd;
    }
    return end;
}

bool kaCompoundMetaField::isPlainData() const
{
    // Plain only if every sub-field is; a compound with no sub-fields counts as plain.
    for (int i = 0; i < _subFieldCount; ++i) {
        if (!_subFields[i]->isPlainData()) return false;
    }
    return true;
}

namespace {

char* subElement(void* element, const kaMetaField* field, int index)
{
    // A sub-field's element lies at the compound element plus the sub-field's offset plus its size
    // times the index.
    return static_cast<char*>(element) + field->getOffset() + field->getSize() * static_cast<size_t>(index);
}

const char* subElement(const void* element, const kaMetaField* field, int index)
{
    return static_cast<const char*>(element) + field->getOffset() + field->getSize() * static_cast<size_t>(index);
}

} // namespace

void kaCompoundMetaField::initializeElement(void* element) const
{
    // Every per-element method below walks sub-fields in the order they were added, and each
    // sub-field's elements in index order.
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->initializeElement(subElement(element, _subFields[i], j));
        }
    }
}

void kaCompoundMetaField::constructElement(void* element, kaObject* owner) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->constructElement(subElement(element, _subFields[i], j), owner);
        }
    }
}

void kaCompoundMetaField::releaseElement(void* element) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->releaseElement(subElement(element, _subFields[i], j));
        }
    }
}

void kaCompoundMetaField::copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->copyElement(subElement(target, _subFields[i], j), subElement(source, _subFields[i], j),
                                       deep, method, owner);
        }
    }
}

bool kaCompoundMetaField::isElementAlike(const void* first, const void* second, bool deep) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            if (!_subFields[i]->isElementAlike(subElement(first, _subFields[i], j),
                                               subElement(second, _subFields[i], j), deep)) {
                return false;
            }
        }
    }
    return true;
}

void kaCompoundMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    // Writing in this order, sub-field by sub-field, is what lets readElement take the values back
    // in the same order.
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->writeElement(writer, subElement(element, _subFields[i], j));
        }
    }
}

bool kaCompoundMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            // Stops at the first failed read, leaving later sub-fields as they were.
            if (!_subFields[i]->readElement(reader, subElement(element, _subFields[i], j), owner)) return false;
        }
    }
    return true;
}

void kaCompoundMetaField::endianSwapElement(void* element) const
{
    // Each sub-field swaps its own elements, so a compound of mixed kinds is swapped element by
    // element.
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->endianSwapElement(subElement(element, _subFields[i], j));
        }
    }
}

KA_REFLECT_CLASS(kaCoreReflection, kaCompoundMetaField, KA_CONCRETE)
{
}

} // namespace Vesk
