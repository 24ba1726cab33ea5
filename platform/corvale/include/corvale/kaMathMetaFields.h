#ifndef CORVALE_KAMATHMETAFIELDS_H
#define CORVALE_KAMATHMETAFIELDS_H

// Meta fields of the math library's value types, for reflected members of type kaVec3f,
// kaVec4f and kaMatrix44f (a member array gives a field of that many elements:
// kaVec4fArrayMetaField is the same kind, named for array members). The elements are
// plain data: copied, compared and written byte for byte; an endian swap turns each float
// around. setDefault gives the value new objects start with (vectors: zero, matrices: the
// identity, unless set).

#include <basken/kaValueMetaFields.h>
#include <corvale/corvaleApi.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {

// Each float of the value is turned around by an endian swap (swap unit 4).
KA_DECLARE_VALUE_META_FIELD(CORVALE_API, kaVec3fMetaField, kaVec3f, 4, ::Vesk::kaValueKind::Vec3f);
KA_DECLARE_VALUE_META_FIELD(CORVALE_API, kaVec4fMetaField, kaVec4f, 4, ::Vesk::kaValueKind::Vec4f);
KA_DECLARE_VALUE_META_FIELD(CORVALE_API, kaMatrix44fMetaField, kaMatrix44f, 4, ::Vesk::kaValueKind::Matrix44f);
typedef kaVec4fMetaField kaVec4fArrayMetaField;

} // namespace Vesk

#endif
