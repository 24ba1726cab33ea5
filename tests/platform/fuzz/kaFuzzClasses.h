#ifndef VESK_TESTS_KAFUZZCLASSES_H
#define VESK_TESTS_KAFUZZCLASSES_H

// A reflected class of the fuzzer with a field of most kinds, so that seed files carry every
// payload shape: values, fixed arrays, texts, counting and plain references, an owned list, a
// list of texts and an owned memory block.

#include <basken/kaDataList.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>

namespace Vesk {
namespace Fuzz {

struct kaFuzzReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return "Fuzz"; }
    static void initialize() {}
};

class kaFuzzRecord : public kaNamedObject {
    KA_DECLARE_CLASS(kaFuzzRecord, kaNamedObject)
    KA_DECLARE_FIELD(kaIntMetaField, number)
    KA_DECLARE_FIELD(kaFloatMetaField, weight)
    KA_DECLARE_FIELD(kaBoolMetaField, flag)
    KA_DECLARE_FIELD(kaDoubleMetaField, precise)
    KA_DECLARE_FIELD(kaStringMetaField, label)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, bytes)
    KA_DECLARE_FIELD(kaObjectRefMetaField, next)
    KA_DECLARE_FIELD(kaObjectRefMetaField, peer)
    KA_DECLARE_FIELD(kaObjectRefMetaField, items)
    KA_DECLARE_FIELD(kaObjectRefMetaField, texts)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, samples)

public:
    kaFuzzRecord();

    int _number;
    float _weight;
    bool _flag;
    double _precise;
    kaStringRef _label;
    unsigned char _bytes[6];
    kaSmartPointer<kaFuzzRecord> _next; // counting
    kaFuzzRecord* _peer;                // plain
    kaSmartPointer<kaObjectList> _items;
    kaSmartPointer<kaStringRefList> _texts;
    float* _samples; // owned block
};

} // namespace Fuzz
} // namespace Vesk

#endif
