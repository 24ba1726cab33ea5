#ifndef CORVALE_KAMATHMETAFIELDS_H
#define CORVALE_KAMATHMETAFIELDS_H

// Meta fields of the math library's value types, for reflected members of type kaVec3f,
// kaVec4f and kaMatrix44f (a member array gives a field of that many elements:
// kaVec4fArrayMetaField is the same kind, named for array members). The elements are
// plain data: copied, compared and written byte for byte; an endian swap turns each float
// around. setDefault gives the value new objects start with (vectors: zero, matrices: the
// identity, unless set).

#include <basken/kaMetaField.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {

template <class V>
class kaMathValueMetaField : public kaValueMetaField<V> {
public:
    void endianSwapElement(void* element) const override
    {
        unsigned char* bytes = static_cast<unsigned char*>(element);
        for (size_t word = 0; word < sizeof(V) / 4; ++word, bytes += 4) {
            unsigned char t = bytes[0];
            bytes[0] = bytes[3];
            bytes[3] = t;
            t = bytes[1];
            bytes[1] = bytes[2];
            bytes[2] = t;
        }
    }
};

#define KA_DECLARE_MATH_META_FIELD(Kind, V) \
    class CORVALE_API Kind : public kaMathValueMetaField<V> { \
        KA_DECLARE_CLASS(Kind, kaMetaField) \
    public: \
        Kind() {} \
        Kind* setDefault(const V& value) \
        { \
            kaValueMetaField<V>::setDefault(value); \
            return this; \
        } \
        kaMetaField* cloneField() const override { return kaCloneMetaField(*this); } \
        /* The shared instance that describes elements of this kind (memory blocks). */ \
        static Kind* getMetaField(); \
    }

KA_DECLARE_MATH_META_FIELD(kaVec3fMetaField, kaVec3f);
KA_DECLARE_MATH_META_FIELD(kaVec4fMetaField, kaVec4f);
KA_DECLARE_MATH_META_FIELD(kaMatrix44fMetaField, kaMatrix44f);

typedef kaVec4fMetaField kaVec4fArrayMetaField;

} // namespace Vesk

#endif
