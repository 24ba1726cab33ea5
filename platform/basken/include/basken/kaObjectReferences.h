#ifndef BASKEN_KAOBJECTREFERENCES_H
#define BASKEN_KAOBJECTREFERENCES_H

// The references between engine objects, found through reflection: kaVisitObjectReferences calls
// visit(target, counting) for every engine object an object's fields refer to (object references,
// the elements of memory blocks of object references, and the sub-fields of compounds); counting is
// true for a reference that holds a count on its target. A null reference is visited as null.

#include <basken/kaCompoundMetaField.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

#include <cstddef>

namespace Vesk {

// The references held by one element of the kind.
template <class Visit>
void kaVisitElementReferences(const kaMetaField* kind, const void* element, Visit& visit)
{
    if (const kaObjectRefMetaField* reference = kaObjectRefMetaField::dynamicCast(kind)) {
        visit(*static_cast<kaObject* const*>(element), reference->holdsReference());
        return;
    }
    if (const kaMemoryRefMetaField* memory = kaMemoryRefMetaField::dynamicCast(kind)) {
        const kaMetaField* elementKind = memory->getMemType();
        const char* block = *static_cast<char* const*>(element);
        if (!block || !elementKind || elementKind->isPlainData()) return;
        const size_t size = memory->getElementSize();
        const size_t count = size ? kaMemory::getBlockSize(block) / size : 0;
        for (size_t i = 0; i < count; ++i) kaVisitElementReferences(elementKind, block + i * size, visit);
        return;
    }
    if (const kaCompoundMetaField* compound = kaCompoundMetaField::dynamicCast(kind)) {
        for (int i = 0; i < compound->getSubFieldCount(); ++i) {
            const kaMetaField* sub = compound->getSubField(i);
            if (!sub) continue;
            for (int j = 0; j < sub->getNum(); ++j) {
                kaVisitElementReferences(
                    sub, static_cast<const char*>(element) + sub->getOffset() + sub->getSize() * static_cast<size_t>(j),
                    visit);
            }
        }
    }
}

// The references held by the fields of an object (none when its class is not valid).
template <class Visit>
void kaVisitObjectReferences(const kaObject* object, Visit& visit)
{
    const kaMetaObject* meta = object->getMeta();
    if (!meta || !meta->isValid()) return;
    for (int f = 0; f < meta->getMetaFieldCount(); ++f) {
        const kaMetaField* field = meta->getIndexedMetaField(f);
        const char* memory = static_cast<const char*>(field->getReadableMemory(object));
        for (int j = 0; j < field->getNum(); ++j) {
            kaVisitElementReferences(field, memory + field->getSize() * static_cast<size_t>(j), visit);
        }
    }
}

} // namespace Vesk

#endif
