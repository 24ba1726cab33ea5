#ifndef BASKEN_SRC_KAMETAFIELDINTERNAL_H
#define BASKEN_SRC_KAMETAFIELDINTERNAL_H

// Helpers shared by the meta-field kinds' sources.

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaFieldBase.h>
#include <basken/kaMetaObject.h>

#include <cstddef>

namespace Vesk {
namespace kaMetaFieldDetail {

inline char* elementAt(void* memory, size_t size, int index)
{
    return static_cast<char*>(memory) + size * static_cast<size_t>(index);
}

inline const char* elementAt(const void* memory, size_t size, int index)
{
    return static_cast<const char*>(memory) + size * static_cast<size_t>(index);
}

// The name of the class that declared the field ("?" when unknown).
inline const char* ownerName(const kaMetaField* field)
{
    kaMetaObject* owner = field->getOwnerMeta();
    return owner && owner->getName() ? owner->getName() : "?";
}

inline const char* fieldName(const kaMetaField* field)
{
    return field->getFieldName() ? field->getFieldName() : "";
}

// The shared instance of a kind, made once in the meta-data pool and kept for the run.
template <class Kind>
Kind* sharedInstance(Kind*& instance)
{
    if (!instance) instance = Kind::_instantiateFromPool(kaMemoryPoolMetaData_function());
    return instance;
}

} // namespace kaMetaFieldDetail
} // namespace Vesk

#endif
