#ifndef HOLLIN_KAOBJECTREFRESOLVER_H
#define HOLLIN_KAOBJECTREFRESOLVER_H

// kaObjectRefResolver: base of the objects that produce the object a reference field of
// another object stands for (an image loaded from a file named in the resolver, for
// instance). resolveObject(object, field) makes the object, stores it in the resolver's
// reference (_reference, one reference held) and answers true; the base makes nothing and
// answers false.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <hollin/hollinApi.h>

namespace Vesk {

class HOLLIN_API kaObjectRefResolver : public kaObject {
    KA_DECLARE_CLASS(kaObjectRefResolver, kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, reference)

public:
    kaObjectRefResolver() : _reference(nullptr) {}

    // object: the object whose field is being resolved; field: that field (both may be null).
    virtual bool resolveObject(kaObject* object, kaMetaField* field);

    kaObject* getReference() const { return _reference; }
    // Holds the object (referenced; the previous one is released).
    void setReference(kaObject* object);

protected:
    kaObject* _reference;
};

} // namespace Vesk

#endif
