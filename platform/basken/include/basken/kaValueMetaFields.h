#ifndef BASKEN_KAVALUEMETAFIELDS_H
#define BASKEN_KAVALUEMETAFIELDS_H

// Meta fields of plain values (numbers, bools, enumerations, opaque structures), raw
// pointers and texts.
//
// A library's own plain value kind (a vector, a colour) is declared and defined with the
// two macros below, the export macro of the library first:
//
//   // header
//   KA_DECLARE_VALUE_META_FIELD(CORVALE_API, kaVec3fMetaField, kaVec3f, 4, ::Vesk::kaValueKind::Vec3f);
//   // source file
//   KA_DEFINE_VALUE_META_FIELD(kaMathReflection, kaVec3fMetaField)
//
// The fourth argument is the width of the words an endian swap turns around (4 for a
// vector of floats; the value's own size to reverse it whole).

#include <basken/kaMetaFieldBase.h>
#include <basken/kaStringRef.h>

#include <cstdint>

namespace Vesk {

class kaMetaEnum;

namespace kaReflectionDetail {

// Integers that hold the same values: same size and signedness (long is int on Windows).
template <class M, class V>
struct SameInteger {
    static constexpr bool value = std::is_integral<M>::value && std::is_integral<V>::value &&
        !std::is_same<M, bool>::value && !std::is_same<V, bool>::value && sizeof(M) == sizeof(V) &&
        std::is_signed<M>::value == std::is_signed<V>::value;
};

} // namespace kaReflectionDetail

// Plain value kinds: a value of type V per element, a default, typed get and set. An endian
// swap reverses each SwapUnit bytes of the value.
template <class V, size_t SwapUnit = sizeof(V)>
class kaValueMetaField : public kaMetaField {
public:
    typedef V ValueType;
    kaValueMetaField() : _default() {}

    V get(const kaObject* object, int index = 0) const
    {
        V value;
        std::memcpy(&value, static_cast<const char*>(getReadableMemory(object)) + getSize() * index, sizeof(V));
        return value;
    }
    void set(kaObject* object, V value, int index = 0) const
    {
        std::memcpy(static_cast<char*>(getWritableMemory(object)) + getSize() * index, &value, sizeof(V));
    }
    kaValueMetaField* setDefault(V value)
    {
        _default = value;
        setHasDefault();
        return this;
    }
    V getDefault() const { return _default; }

    template <class M>
    static constexpr bool acceptsMember()
    {
        return std::is_same<M, V>::value || kaReflectionDetail::SameInteger<M, V>::value;
    }

    size_t computeSize() const override { return sizeof(V); }
    bool isPlainData() const override { return true; }
    void initializeElement(void* element) const override { std::memcpy(element, &_default, sizeof(V)); }
    void endianSwapElement(void* element) const override
    {
        static_assert(sizeof(V) % SwapUnit == 0, "the swap unit must divide the value");
        unsigned char* bytes = static_cast<unsigned char*>(element);
        for (size_t word = 0; word < sizeof(V); word += SwapUnit) {
            for (size_t i = 0; i < SwapUnit / 2; ++i) {
                const unsigned char t = bytes[word + i];
                bytes[word + i] = bytes[word + SwapUnit - 1 - i];
                bytes[word + SwapUnit - 1 - i] = t;
            }
        }
    }

protected:
    kaValueMetaField(const kaValueMetaField& other) = default;
    V _default;
};

// clang-format off
#define KA_DECLARE_VALUE_META_FIELD(Api, Kind, V, swapUnit, valueKind) \
    class Api Kind : public ::Vesk::kaValueMetaField<V, swapUnit> { \
        KA_DECLARE_CLASS(Kind, ::Vesk::kaMetaField) \
    public: \
        Kind() {} \
        Kind* setDefault(const V& value) \
        { \
            ::Vesk::kaValueMetaField<V, swapUnit>::setDefault(value); \
            return this; \
        } \
        ::Vesk::kaValueKind getValueKind() const override { return valueKind; } \
        ::Vesk::kaMetaField* cloneField() const override { return ::Vesk::kaCloneMetaField(*this); } \
        /* The shared instance that describes elements of this kind (memory blocks). */ \
        static Kind* getMetaField(); \
    }

// The registration and shared instance of a kind declared with KA_DECLARE_VALUE_META_FIELD.
#define KA_DEFINE_VALUE_META_FIELD(Traits, Kind) \
    Kind* Kind::getMetaField() \
    { \
        static Kind* shared = Kind::_instantiateFromPool(::Vesk::kaMemoryPoolMetaData_function()); \
        return shared; \
    } \
    KA_REFLECT_CLASS(Traits, Kind, KA_CONCRETE) {}
// clang-format on

KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaCharMetaField, char, 1, kaValueKind::Char);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaUnsignedCharMetaField, unsigned char, 1, kaValueKind::UnsignedChar);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaShortMetaField, short, 2, kaValueKind::Short);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaUnsignedShortMetaField, unsigned short, 2, kaValueKind::UnsignedShort);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaIntMetaField, int, 4, kaValueKind::Int);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaUnsignedIntMetaField, unsigned int, 4, kaValueKind::UnsignedInt);
// 32 bits on every platform (a long member is 32 bits on Windows; object files hold 4 bytes).
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaLongMetaField, std::int32_t, 4, kaValueKind::Long);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaUnsignedLongMetaField, std::uint32_t, 4, kaValueKind::UnsignedLong);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaFloatMetaField, float, 4, kaValueKind::Float);
KA_DECLARE_VALUE_META_FIELD(BASKEN_API, kaDoubleMetaField, double, 8, kaValueKind::Double);

// A bool: one byte that is 0 or 1 (an object file's other values are reported and defaulted).
class BASKEN_API kaBoolMetaField : public kaValueMetaField<bool> {
    KA_DECLARE_CLASS(kaBoolMetaField, kaMetaField)

public:
    kaBoolMetaField() {}
    kaBoolMetaField* setDefault(bool value)
    {
        kaValueMetaField<bool>::setDefault(value);
        return this;
    }
    kaValueKind getValueKind() const override { return kaValueKind::Bool; }
    bool repairReadElement(void* element) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    static kaBoolMetaField* getMetaField();
};

// An enumeration held as a 32-bit int; names its values through its kaMetaEnum. A value read
// from an object file that its kaMetaEnum does not list is reported and defaulted.
class BASKEN_API kaEnumMetaField : public kaValueMetaField<int> {
    KA_DECLARE_CLASS(kaEnumMetaField, kaMetaField)

public:
    typedef kaMetaEnum* (*GetMetaEnumFunction)();
    kaEnumMetaField() : _getMetaEnum(nullptr) {}
    kaEnumMetaField* setDefault(int value)
    {
        kaValueMetaField<int>::setDefault(value);
        return this;
    }
    kaEnumMetaField* setGetMetaEnumFunction(GetMetaEnumFunction function)
    {
        _getMetaEnum = function;
        return this;
    }
    GetMetaEnumFunction getGetMetaEnumFunction() const { return _getMetaEnum; }
    kaMetaEnum* getMetaEnum() const { return _getMetaEnum ? _getMetaEnum() : nullptr; }

    // An enumeration of 32 bits, or an int.
    template <class M>
    static constexpr bool acceptsMember()
    {
        return (std::is_enum<M>::value && sizeof(M) == sizeof(int)) || std::is_same<M, int>::value;
    }

    kaValueKind getValueKind() const override { return kaValueKind::Enum; }
    bool repairReadElement(void* element) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    static kaEnumMetaField* getMetaField();

private:
    GetMetaEnumFunction _getMetaEnum;
};

// Opaque bytes of a fixed size (setSize; KA_FIELD takes the member's size): copied and written as they are.
class BASKEN_API kaStructMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaStructMetaField, kaMetaField)

public:
    kaStructMetaField() {}

    // A trivially copyable structure.
    template <class M>
    static constexpr bool acceptsMember()
    {
        return (std::is_class<M>::value || std::is_union<M>::value) && std::is_trivially_copyable<M>::value;
    }

    size_t computeSize() const override { return getMemberSize() / (getNum() > 0 ? getNum() : 1); }
    bool isPlainData() const override { return true; }
    void initializeElement(void* element) const override;
    kaValueKind getValueKind() const override { return kaValueKind::Struct; }
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    // Shared instance for plain structures of unknown size (element size comes from the user).
    static kaStructMetaField* getMetaField();
};

// A pointer the core never follows: not written to object files (read back null).
class BASKEN_API kaRawRefMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaRawRefMetaField, kaMetaField)

public:
    kaRawRefMetaField() {}
    void* get(const kaObject* object, int index = 0) const;
    void set(kaObject* object, void* pointer, int index = 0) const;

    template <class M>
    static constexpr bool acceptsMember()
    {
        return std::is_pointer<M>::value;
    }

    size_t computeSize() const override { return sizeof(void*); }
    void initializeElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    kaValueKind getValueKind() const override { return kaValueKind::RawRef; }
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    static kaRawRefMetaField* getMetaField();
};

// A text: the member is a kaStringRef (kaStringRef.h). get() gives the text ("" when
// empty), set() stores a copy. Empty and null texts are the same.
class BASKEN_API kaStringMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaStringMetaField, kaMetaField)

public:
    kaStringMetaField() : _default(nullptr) {}
    const char* get(const kaObject* object, int index = 0) const;
    void set(kaObject* object, const char* text, int index = 0) const;
    // The default text (kept as given: pass a literal or text that outlives the class).
    kaStringMetaField* setDefault(const char* text)
    {
        _default = text;
        setHasDefault();
        return this;
    }
    const char* getDefault() const { return _default; }

    template <class M>
    static constexpr bool acceptsMember()
    {
        return std::is_same<M, kaStringRef>::value;
    }

    size_t computeSize() const override;
    void initializeElement(void* element) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    kaValueKind getValueKind() const override { return kaValueKind::String; }
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    static kaStringMetaField* getMetaField();

private:
    const char* _default;
};

} // namespace Vesk

#endif
