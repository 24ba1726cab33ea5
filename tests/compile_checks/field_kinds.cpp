// Compiled by CTest with -DKA_CHECK_CASE=n (never linked): case 0 must compile, every other case
// declares one field whose member does not fit its kind and must not.
#include <basken/kaDataList.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace CompileCheck {

enum KA_SMALL_ENUM : short { KA_SMALL_ENUM_A };
enum KA_WORD_ENUM { KA_WORD_ENUM_A };

struct kaPlainStruct {
    int a;
    float b;
};

class kaFields : public kaObject {
    KA_DECLARE_CLASS(kaFields, kaObject)
#if KA_CHECK_CASE == 0
    // Every kind with a member it takes.
    KA_DECLARE_FIELD(kaIntMetaField, count)
    KA_DECLARE_FIELD(kaFloatMetaField, weights)
    KA_DECLARE_FIELD(kaBoolMetaField, flag)
    KA_DECLARE_FIELD(kaLongMetaField, big)
    KA_DECLARE_FIELD(kaEnumMetaField, mode)
    KA_DECLARE_FIELD(kaStringMetaField, label)
    KA_DECLARE_FIELD(kaObjectRefMetaField, owner)
    KA_DECLARE_FIELD(kaObjectRefMetaField, list)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, samples)
    KA_DECLARE_FIELD(kaRawRefMetaField, handle)
    KA_DECLARE_FIELD(kaStructMetaField, plain)
public:
    int _count;
    float _weights[4];
    bool _flag;
    long _big;
    KA_WORD_ENUM _mode;
    kaStringRef _label;
    kaObject* _owner;
    kaSmartPointer<kaObjectList> _list;
    float* _samples;
    void* _handle;
    kaPlainStruct _plain;
#elif KA_CHECK_CASE == 1
    KA_DECLARE_FIELD(kaIntMetaField, value)
public:
    float _value; // a float with the int kind
#elif KA_CHECK_CASE == 2
    KA_DECLARE_FIELD(kaObjectRefMetaField, value)
public:
    int* _value; // not an engine class
#elif KA_CHECK_CASE == 3
    KA_DECLARE_FIELD(kaStringMetaField, value)
public:
    const char* _value; // texts are kaStringRef members
#elif KA_CHECK_CASE == 4
    KA_DECLARE_FIELD(kaMemoryRefMetaField, value)
public:
    kaObjectList* _value; // an engine object is an object reference
#elif KA_CHECK_CASE == 5
    KA_DECLARE_FIELD(kaEnumMetaField, value)
public:
    KA_SMALL_ENUM _value; // an enumeration of 16 bits
#elif KA_CHECK_CASE == 6
    KA_DECLARE_FIELD(kaBoolMetaField, value)
public:
    int _value[2]; // ints with the bool kind
#elif KA_CHECK_CASE == 7
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, value)
public:
    int _value; // signedness differs
#endif
};

KA_REFLECT_CLASS(kaCoreReflection, kaFields, KA_CONCRETE)
{
#if KA_CHECK_CASE == 0
    KA_FIELD(count);
    KA_FIELD(weights);
    KA_FIELD(flag);
    KA_FIELD(big);
    KA_FIELD(mode);
    KA_FIELD(label);
    KA_FIELD(owner);
    KA_FIELD(list);
    KA_FIELD(samples);
    KA_FIELD(handle);
    KA_FIELD(plain);
#else
    KA_FIELD(value);
#endif
}

} // namespace CompileCheck
} // namespace Vesk
