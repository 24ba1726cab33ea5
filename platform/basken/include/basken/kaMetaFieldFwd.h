#ifndef BASKEN_KAMETAFIELDFWD_H
#define BASKEN_KAMETAFIELDFWD_H

// The names of the core's meta-field kinds, for headers of reflected classes: KA_DECLARE_FIELD
// needs no more than these. The source file that registers the class (KA_REFLECT_CLASS) includes
// <basken/kaMetaField.h> or the header of the kinds it uses.

namespace Vesk {

class kaMetaField;
class kaCharMetaField;
class kaUnsignedCharMetaField;
class kaShortMetaField;
class kaUnsignedShortMetaField;
class kaIntMetaField;
class kaUnsignedIntMetaField;
class kaLongMetaField;
class kaUnsignedLongMetaField;
class kaFloatMetaField;
class kaDoubleMetaField;
class kaBoolMetaField;
class kaEnumMetaField;
class kaStructMetaField;
class kaRawRefMetaField;
class kaStringMetaField;
class kaObjectRefMetaField;
class kaMemoryRefMetaField;
class kaCompoundMetaField;

} // namespace Vesk

#endif
