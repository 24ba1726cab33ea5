/*
 * Defines meta fields of value kinds: how each reads, writes, copies, compares, initializes and
 * repairs one element at a raw address. The numeric kinds come from KA_DEFINE_VALUE_META_FIELD.
 * Bool and enum fields check values read from an object file, report an invalid one and replace it
 * with the default. Struct and raw-pointer fields work on bytes, while string fields keep each
 * element as a kaStringRef, so assignment interns and clear releases the text. Each kind's
 * getMetaField keeps its instance in a function static passed to sharedInstance.
 */
#include <basken/kaValueMetaFields.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaEnum.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaStringRef.h>

#include "kaMetaFieldInternal.h"

#include <cstring>

namespace Vesk {

using kaMetaFieldDetail::elementAt;
using kaMetaFieldDetail::ownerName;
using kaMetaFieldDetail::sharedInstance;

// ---------------------------------------------------------------------------
// Value kinds

static_assert(sizeof(kaLongMetaField::ValueType) == 4 && sizeof(kaUnsignedLongMetaField::ValueType) == 4,
              "long fields are 32 bits");

KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaCharMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaUnsignedCharMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaShortMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaUnsignedShortMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaIntMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaUnsignedIntMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaLongMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaUnsignedLongMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaFloatMetaField)
KA_DEFINE_VALUE_META_FIELD(kaCoreReflection, kaDoubleMetaField)

// ---------------------------------------------------------------------------
// kaBoolMetaField

bool kaBoolMetaField::repairReadElement(void* element) const
{
    unsigned char byte;
    // One byte is copied out, so the element needs no alignment; only 0 and 1 pass, and 2, for
    // example, is reported and reset.
    std::memcpy(&byte, element, 1);
    if (byte <= 1) return true;
    kaReportError("Object file: field %s of class %s holds %u, which is not a bool: its default is used",
                  kaMetaFieldDetail::fieldName(this), ownerName(this), static_cast<unsigned int>(byte));
    initializeElement(element);
    // False marks the element as replaced by its default.
    return false;
}

kaBoolMetaField* kaBoolMetaField::getMetaField()
{
    static kaBoolMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaBoolMetaField, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// kaEnumMetaField

bool kaEnumMetaField::repairReadElement(void* element) const
{
    const kaMetaEnum* metaEnum = getMetaEnum();
    if (!metaEnum) return true; // no description: every value is taken
    int value;
    std::memcpy(&value, element, sizeof(int));
    // For a value with no name the error names the field, its class and the enumeration, then the
    // default replaces it.
    if (metaEnum->getEnumName(value)) return true;
    kaReportError("Object file: field %s of class %s holds %d, which is not a value of %s: its default is used",
                  kaMetaFieldDetail::fieldName(this), ownerName(this), value,
                  metaEnum->getName() ? metaEnum->getName() : "its enumeration");
    initializeElement(element);
    return false;
}

kaEnumMetaField* kaEnumMetaField::getMetaField()
{
    static kaEnumMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaEnumMetaField, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// kaStructMetaField

void kaStructMetaField::initializeElement(void* element) const
{
    // The whole getSize bytes are zeroed; the struct default is all zero.
    std::memset(element, 0, getSize());
}

kaStructMetaField* kaStructMetaField::getMetaField()
{
    static kaStructMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaStructMetaField, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// kaRawRefMetaField

void* kaRawRefMetaField::get(const kaObject* object, int index) const
{
    void* pointer;
    // The pointer is copied out with memcpy, so the element need not be aligned for a pointer
    // read.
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
    // memmove allows target and source to overlap.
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
    // Since nothing is written, reading consumes nothing and leaves a null pointer.
    std::memset(element, 0, sizeof(void*));
    return true;
}

kaRawRefMetaField* kaRawRefMetaField::getMetaField()
{
    static kaRawRefMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaRawRefMetaField, KA_CONCRETE) {}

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
    // An element is one kaStringRef, not the characters.
    return sizeof(kaStringRef);
}

const char* kaStringMetaField::get(const kaObject* object, int index) const
{
    // Empty elements give "" instead of null; the pointer stays valid while the element keeps its
    // reference.
    return textOf(elementAt(getReadableMemory(object), sizeof(kaStringRef), index)).getText();
}

void kaStringMetaField::set(kaObject* object, const char* text, int index) const
{
    // Assignment interns the text; null or "" leaves an empty reference.
    textSlot(elementAt(getWritableMemory(object), sizeof(kaStringRef), index)) = text;
}

// Assigning drops the zero-filled null entry, which does nothing, then takes a count on the
// default.
void kaStringMetaField::initializeElement(void* element) const
{
    // A zero-filled kaStringRef is a valid empty reference.
    textSlot(element) = _default;
}

void kaStringMetaField::releaseElement(void* element) const
{
    // Gives up this element's count; the last count frees the interned text.
    textSlot(element).clear();
}

void kaStringMetaField::copyElement(void* target, const void* source, bool, int, kaObject*) const
{
    textSlot(target) = textOf(source);
}

bool kaStringMetaField::isElementAlike(const void* first, const void* second, bool) const
{
    // Texts are compared, so two empty references are alike.
    return std::strcmp(textOf(first).getText(), textOf(second).getText()) == 0;
}

void kaStringMetaField::writeElement(kaObjectFileWriter& writer, const void* element) const
{
    const kaStringRef& text = textOf(element);
    // Empty references are written as null, so reading them back yields an empty reference again.
    writer.writeString(text.isEmpty() ? nullptr : text.getText());
}

bool kaStringMetaField::readElement(kaObjectFileReader& reader, void* element, kaObject*) const
{
    char* text = nullptr;
    // On failure the element is left unchanged.
    if (!reader.readString(text, nullptr)) return false;
    textSlot(element) = text;
    // The reader's buffer goes back to the default pool after its text was copied into the intern
    // table.
    if (text) kaMemoryPoolDefault_function()->free(text);
    return true;
}

kaStringMetaField* kaStringMetaField::getMetaField()
{
    static kaStringMetaField* instance = nullptr;
    return sharedInstance(instance);
}

KA_REFLECT_CLASS(kaCoreReflection, kaStringMetaField, KA_CONCRETE) {}

} // namespace Vesk
