#ifndef BASKEN_KAMETAFIELD_H
#define BASKEN_KAMETAFIELD_H

// Every meta-field kind of the core:
//   kaMetaFieldBase.h        kaMetaField (the base, its value-kind tag and whole-field operations)
//   kaValueMetaFields.h      plain values, enumerations, structures, raw pointers, texts
//   kaReferenceMetaFields.h  references to engine objects and to memory blocks
//   kaCompoundMetaField.h    fields made of sub-fields
// Headers of reflected classes need only kaMetaFieldFwd.h.

#include <basken/kaCompoundMetaField.h>
#include <basken/kaMetaFieldBase.h>
#include <basken/kaReferenceMetaFields.h>
#include <basken/kaValueMetaFields.h>

#endif
