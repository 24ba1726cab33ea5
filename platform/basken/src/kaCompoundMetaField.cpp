/*
 * Describes a compound value as a growing array of referenced sub-fields, each placed at an offset
 * and repeated getNum times. Every per-element operation walks the sub-fields in order, and within
 * each one its repeats. It hands the sub-field the address of the element plus the offset plus the
 * size times the repeat index. The array comes from the metadata pool and the destructor frees it
 * there after releasing each sub-field.
 */
#include <basken/kaCompoundMetaField.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>

namespace Vesk {

// ---------------------------------------------------------------------------
// kaCompoundMetaField

kaCompoundMetaField::kaCompoundMetaField() : _subFields(nullptr), _subFieldCount(0), _subFieldCapacity(0) {}

// The copy shares its source's sub-field objects rather than cloning them: each one gains a
// reference and is added again under its own name and offset.
kaCompoundMetaField::kaCompoundMetaField(const kaCompoundMetaField& other)
    : kaMetaField(other), _subFields(nullptr), _subFieldCount(0), _subFieldCapacity(0)
{
    for (int i = 0; i < other._subFieldCount; ++i) {
        kaMetaField* field = other._subFields[i];
        addSubField(field, field->getFieldName(), field->getOffset());
    }
}

kaCompoundMetaField::~kaCompoundMetaField()
{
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
    // Capacity grows 4, 8, 16 and so on. If the pool cannot grow the array, the field is not added
    // and gains no reference.
    if (_subFieldCount == _subFieldCapacity) {
        const int capacity = _subFieldCapacity ? _subFieldCapacity * 2 : 4;
        kaMetaField** fields = static_cast<kaMetaField**>(kaMemoryPoolMetaData_function()->reallocate(
            _subFields, sizeof(kaMetaField*) * static_cast<size_t>(capacity)));
        if (!fields) return;
        _subFields = fields;
        _subFieldCapacity = capacity;
    }
    // setFieldName and setOffset change the given field object itself, so a field shared with
    // another compound keeps the last name and offset set on it.
    field->ref();
    if (name) field->setFieldName(name);
    field->setOffset(offset);
    _subFields[_subFieldCount++] = field;
}

kaMetaField* kaCompoundMetaField::getSubField(int index) const
{
    return index >= 0 && index < _subFieldCount ? _subFields[index] : nullptr;
}

// The size is the furthest end of any sub-field, not a sum: a sub-field at offset 8 with size 4
// repeated 3 times ends at 20. With no sub-fields the size is 0.
size_t kaCompoundMetaField::computeSize() const
{
    size_t end = 0;
    for (int i = 0; i < _subFieldCount; ++i) {
        const kaMetaField* field = _subFields[i];
        const size_t fieldEnd =
            static_cast<size_t>(field->getOffset()) + field->getSize() * static_cast<size_t>(field->getNum());
        if (fieldEnd > end) end = fieldEnd;
    }
    return end;
}

// True only if every sub-field is plain data; with no sub-fields the answer is true.
bool kaCompoundMetaField::isPlainData() const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        if (!_subFields[i]->isPlainData()) return false;
    }
    return true;
}

namespace {

// Gives the address of the given repeat of a sub-field inside one compound element.
char* subElement(void* element, const kaMetaField* field, int index)
{
    return static_cast<char*>(element) + field->getOffset() + field->getSize() * static_cast<size_t>(index);
}

const char* subElement(const void* element, const kaMetaField* field, int index)
{
    return static_cast<const char*>(element) + field->getOffset() + field->getSize() * static_cast<size_t>(index);
}

} // namespace

// Each operation below passes the work to the sub-fields and adds nothing of its own.
void kaCompoundMetaField::initializeElement(void* element) const
{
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
            _subFields[i]->copyElement(subElement(target, _subFields[i], j), subElement(source, _subFields[i], j), deep,
                                       method, owner);
        }
    }
}

// Stops at the first sub-field repeat that differs.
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
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->writeElement(writer, subElement(element, _subFields[i], j));
        }
    }
}

// Stops at the first failed read, leaving later sub-fields as they were.
bool kaCompoundMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            if (!_subFields[i]->readElement(reader, subElement(element, _subFields[i], j), owner)) return false;
        }
    }
    return true;
}

void kaCompoundMetaField::endianSwapElement(void* element) const
{
    for (int i = 0; i < _subFieldCount; ++i) {
        for (int j = 0; j < _subFields[i]->getNum(); ++j) {
            _subFields[i]->endianSwapElement(subElement(element, _subFields[i], j));
        }
    }
}

KA_REFLECT_CLASS(kaCoreReflection, kaCompoundMetaField, KA_CONCRETE) {}

} // namespace Vesk
