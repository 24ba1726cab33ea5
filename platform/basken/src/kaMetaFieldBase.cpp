/*
 * Gives the base meta field its default element behaviour and the per-field loops built on it. A
 * field covers _num elements of getSize() bytes each, laid end to end in the memory that
 * getWritableMemory or getReadableMemory gives for an object. The field-level operations
 * (initialize, construct, release, reset, copy, compare, write, read) walk those elements and call
 * the matching per-element virtual, which derived kinds override. In the base kind an element is
 * raw bytes: it is zeroed, moved, compared, written and read byte for byte. Kinds that report
 * isPlainData write and read all elements as one block and repair bad values after reading.
 */
#include <basken/kaMetaFieldBase.h>

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include "kaMetaFieldInternal.h"

#include <cstring>

namespace Vesk {

using kaMetaFieldDetail::elementAt;
using kaMetaFieldDetail::ownerName;

// Takes size bytes from the meta-data pool and zeroes them. A failed allocation returns null and
// writes nothing.
void* kaAllocateMetaFieldStorage(size_t size)
{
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
{}

size_t kaMetaField::computeSize() const
{
    return 0;
}

bool kaMetaField::isPlainData() const
{
    // Base fields are not plain data, so writeField and readField go element by element through
    // the virtuals.
    return false;
}

void kaMetaField::initializeElement(void* element) const
{
    // The default initial value is all getSize() bytes set to zero. initializeField and resetField
    // apply it to each element.
    std::memset(element, 0, getSize());
}

void kaMetaField::constructElement(void*, kaObject*) const {}

void kaMetaField::releaseElement(void*) const {}

void kaMetaField::copyElement(void* target, const void* source, bool, int, kaObject*) const
{
    // memmove lets target and source overlap. The deep flag, copy method and target object play no
    // part in a raw byte copy.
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

void kaMetaField::endianSwapElement(void*) const {}

kaMetaField* kaMetaField::cloneField() const
{
    // The base kind cannot be cloned. replaceInheritedField gets null here and re-declares
    // nothing.
    kaReportError("Meta field %s of class %s cannot be copied", _fieldName ? _fieldName : "", ownerName(this));
    return nullptr;
}

bool kaMetaField::releasesOnReset() const
{
    return false;
}

bool kaMetaField::validate() const
{
    // There are three checks, in order: the element size is non-zero, _num elements fill the
    // declared member exactly, and that extent fits inside the owner's allocation.
    if (getSize() == 0) {
        kaReportError("Field %s of class %s: its kind gives elements of no size", _fieldName ? _fieldName : "",
                      ownerName(this));
        return false;
    }
    // With 4-byte elements, a 12-byte member declared as 3 elements passes, but as 2 elements it
    // fails because 8 != 12. A _memberSize of 0 skips this check.
    if (_memberSize != 0 && getSize() * static_cast<size_t>(_num) != _memberSize) {
        const kaMetaObject* kind = getMeta();
        kaReportError("Field %s of class %s: its member has %u bytes but a %s of %d element(s) has %u",
                      _fieldName ? _fieldName : "", ownerName(this), static_cast<unsigned int>(_memberSize),
                      kind && kind->getName() ? kind->getName() : "meta field", _num,
                      static_cast<unsigned int>(getSize() * static_cast<size_t>(_num)));
        return false;
    }
    // The field must lie inside an object of its class (offsets count from the kaObject part).
    const kaMetaObject* owner = _ownerMeta;
    const size_t extent = _memberSize != 0 ? _memberSize : getSize() * static_cast<size_t>(_num);
    if (owner && owner->getAllocSize() != 0) {
        const ptrdiff_t start = _offset + owner->getObjectOffset();
        // start is compared with the allocation size before the subtraction, so allocSize - start
        // cannot wrap. With an allocation of 64 and a start of 56, an extent of 8 passes and 12
        // fails. An owner with an allocation size of 0 skips the whole check.
        if (start < 0 || static_cast<size_t>(start) > owner->getAllocSize() ||
            extent > owner->getAllocSize() - static_cast<size_t>(start)) {
            kaReportError("Field %s of class %s lies outside the object", _fieldName ? _fieldName : "",
                          ownerName(this));
            return false;
        }
    }
    return true;
}

kaValueKind kaMetaField::getValueKind() const
{
    return kaValueKind::None;
}

bool kaMetaField::repairReadElement(void*) const
{
    return true;
}

bool kaMetaField::repairReadMemory(void* memory, size_t count) const
{
    if (!memory) return true;
    const size_t size = getSize();
    bool sound = true;
    // Every element is visited even after one reports false, so each bad value gets defaulted. The
    // result is true only if all were sound, and null memory counts as sound.
    for (size_t i = 0; i < count; ++i) {
        if (!repairReadElement(static_cast<char*>(memory) + size * i)) sound = false;
    }
    return sound;
}

void kaMetaField::endianSwapMemory(void* memory, int count) const
{
    if (!memory) return;
    const size_t size = getSize();
    for (int i = 0; i < count; ++i) endianSwapElement(elementAt(memory, size, i));
}

void kaMetaField::initializeField(kaObject* object) const
{
    // Only fields marked as having a default are touched. The others keep what the object's
    // storage already holds.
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
        // An element is released before it is re-initialised when the caller asks or the kind
        // always releases on reset. Zeroing it first would lose what it held.
        if (release || releasesOnReset()) releaseElement(element);
        initializeElement(element);
    }
}

void kaMetaField::copyField(kaObject* target, const kaObject* source, bool deep) const
{
    if (!target || !source || target == source) return;
    // The chosen deep or shallow method is passed on to each copyElement. KA_FIELD_METHOD_IGNORE
    // leaves the target field as it was.
    const int method = deep ? _deepCopyMethod : _shallowCopyMethod;
    if (method == KA_FIELD_METHOD_IGNORE) return;
    void* to = getWritableMemory(target);
    const void* from = getReadableMemory(source);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) copyElement(elementAt(to, size, i), elementAt(from, size, i), deep, method, target);
}

bool kaMetaField::isFieldAlike(const kaObject* first, const kaObject* second, bool deep) const
{
    const void* a = getReadableMemory(first);
    const void* b = getReadableMemory(second);
    const size_t size = getSize();
    for (int i = 0; i < _num; ++i) {
        // Stops at the first element pair that differs.
        if (!isElementAlike(elementAt(a, size, i), elementAt(b, size, i), deep)) return false;
    }
    return true;
}

void kaMetaField::writeField(kaObjectFileWriter& writer, const kaObject* object) const
{
    const void* memory = getReadableMemory(object);
    const size_t size = getSize();
    // Plain data goes out as one block of size * _num bytes.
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
    if (isPlainData()) {
        // A failed block read returns false before any repair. The repair's own result does not
        // change the outcome.
        if (!reader.readBytes(memory, size * static_cast<size_t>(_num))) return false;
        // Values the kind cannot hold (an enumeration's unknown value, a bool other than 0 and 1) are defaulted.
        repairReadMemory(memory, static_cast<size_t>(_num));
        return true;
    }
    for (int i = 0; i < _num; ++i) {
        // The first element that fails to read stops the field, and later elements stay as they
        // were.
        if (!readElement(reader, elementAt(memory, size, i), object)) return false;
    }
    return true;
}

KA_REFLECT_CLASS(kaCoreReflection, kaMetaField, KA_ABSTRACT) {}

} // namespace Vesk
