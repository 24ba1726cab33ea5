#ifndef BASKEN_KAMETAFIELD_H
#define BASKEN_KAMETAFIELD_H

// Meta fields: the description of one reflected field of a class.
//
// A meta field knows the field's name ("_pfmt"), its byte offset in the object
// (relative to the object's kaObject part), its element count (num; greater
// than 1 for a fixed array member) and how to handle one element of its kind:
// default value, release, copy, comparison, object-file read and write, endian
// swap. The kinds are the classes below; each is itself a reflected class.
//
// Field memory: getWritableMemory(object) / getReadableMemory(object) give the
// address of element 0 inside the object; element i lies getSize() * i further.
//
// Extending (the math library's vector and matrix fields, a library's own
// compound fields): derive from kaMetaField (or kaCompoundMetaField, or
// kaValueMetaField<V> for a plain value type such as a vector: then override
// endianSwapElement to swap each component, the default reverses the whole
// value), give the class the reflection
// code (KA_DECLARE_CLASS / KA_REFLECT_CLASS with kaMetaField or the chosen base
// as reflected parent) and override the element operations that differ:
//   computeSize()           bytes of one element (required);
//   isPlainData()           true when the element is copied, compared and
//                           written byte for byte (no pointers inside);
//   initializeElement(e)    write the default into a new object's element;
//   releaseElement(e)       give back what the element owns, leave it neutral;
//   copyElement(t, s, deep, owner), isElementAlike(a, b, deep);
//   writeElement(w, e), readElement(r, e, owner) (object files: use the
//                           writer's and reader's typed calls; a plain-data
//                           element needs neither: its bytes are written);
//   endianSwapElement(e)    byte order of one element (default: none);
//   cloneField()            a copy of the meta field itself (use
//                           kaCloneMetaField<Kind>(*this)).
// A generic shared instance of a kind (for element types of memory blocks) is
// offered by the kinds here through their static getMetaField().
//
// Copy and reset methods (setDeepCopyMethod, setShallowCopyMethod, setResetMethod):
//   KA_FIELD_METHOD_DEFAULT (0) the kind's own behaviour,
//   KA_FIELD_METHOD_SHARE   (1) copy the value or pointer as it is (references are added for
//                               reference-counted object fields),
//   KA_FIELD_METHOD_DUPLICATE (2) copy what the field points to (new block, deep object copy),
//   KA_FIELD_METHOD_IGNORE  (3) leave the field alone.

#include <basken/kaObject.h>
#include <basken/kaMemory.h>

#include <cstddef>
#include <cstring>

namespace Vesk {

class kaMetaObject;
class kaMetaEnum;
class kaObjectFileWriter;
class kaObjectFileReader;

enum KA_FIELD_METHOD {
    KA_FIELD_METHOD_DEFAULT = 0,
    KA_FIELD_METHOD_SHARE = 1,
    KA_FIELD_METHOD_DUPLICATE = 2,
    KA_FIELD_METHOD_IGNORE = 3
};

class BASKEN_API kaMetaField : public kaObject {
    KA_DECLARE_CLASS(kaMetaField, kaObject)

public:
    kaMetaField();

    const char* getFieldName() const { return _fieldName; }
    void setFieldName(const char* name) { _fieldName = name; }
    ptrdiff_t getOffset() const { return _offset; }
    void setOffset(ptrdiff_t offset) { _offset = offset; }
    // The class that declared the field.
    kaMetaObject* getOwnerMeta() const { return _ownerMeta; }
    void setOwnerMeta(kaMetaObject* meta) { _ownerMeta = meta; }
    // The static pointer (k_<field>) that holds this field; the core writes it at registration.
    void setExternalEnumStorage(kaMetaField** storage) { _externalStorage = storage; }
    kaMetaField** getExternalStorage() const { return _externalStorage; }
    // Size of the C++ member as declared (0: unknown); checked against getSize() * getNum().
    void setMemberSize(size_t bytes) { _memberSize = bytes; }
    size_t getMemberSize() const { return _memberSize; }

    kaMetaField* setPersistent(bool persistent)
    {
        _persistent = persistent;
        return this;
    }
    bool isPersistent() const { return _persistent; }
    kaMetaField* setNum(int count)
    {
        _num = count > 0 ? count : 1;
        return this;
    }
    int getNum() const { return _num; }
    // Byte size of one element; 0 means the kind's own size (computeSize).
    kaMetaField* setSize(size_t bytes)
    {
        _size = bytes;
        return this;
    }
    size_t getSize() const { return _size ? _size : computeSize(); }
    kaMetaField* setResetMethod(int method)
    {
        _resetMethod = method;
        return this;
    }
    kaMetaField* setDeepCopyMethod(int method)
    {
        _deepCopyMethod = method;
        return this;
    }
    kaMetaField* setShallowCopyMethod(int method)
    {
        _shallowCopyMethod = method;
        return this;
    }
    int getResetMethod() const { return _resetMethod; }
    int getDeepCopyMethod() const { return _deepCopyMethod; }
    int getShallowCopyMethod() const { return _shallowCopyMethod; }

    void* getWritableMemory(kaObject* object) const
    {
        return object ? reinterpret_cast<char*>(object) + _offset : nullptr;
    }
    const void* getReadableMemory(const kaObject* object) const
    {
        return object ? reinterpret_cast<const char*>(object) + _offset : nullptr;
    }

    // Element operations of the kind.
    virtual size_t computeSize() const;
    virtual bool isPlainData() const;
    virtual void initializeElement(void* element) const;
    virtual void constructElement(void* element, kaObject* owner) const;
    virtual void releaseElement(void* element) const;
    virtual void copyElement(void* target, const void* source, bool deep, int method, kaObject* targetOwner) const;
    virtual bool isElementAlike(const void* first, const void* second, bool deep) const;
    virtual void writeElement(kaObjectFileWriter& writer, const void* element) const;
    virtual bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const;
    virtual void endianSwapElement(void* element) const;
    virtual kaMetaField* cloneField() const;
    // True when a reset (even without release) gives back what the element owns.
    virtual bool releasesOnReset() const;
    // Checks the finished field (the core calls it when the class registers); reports and answers false when wrong.
    virtual bool validate() const;

    // Swaps the byte order of count elements of this kind in place.
    void endianSwapMemory(void* memory, int count) const;

    // Whole-field operations on an object (all elements).
    void initializeField(kaObject* object) const;
    void constructField(kaObject* object) const;
    void releaseField(kaObject* object) const;
    void resetField(kaObject* object, bool release) const;
    void copyField(kaObject* target, const kaObject* source, bool deep) const;
    bool isFieldAlike(const kaObject* first, const kaObject* second, bool deep) const;
    void writeField(kaObjectFileWriter& writer, const kaObject* object) const;
    bool readField(kaObjectFileReader& reader, kaObject* object) const;

    // True once a default was given: new objects get it (others keep what their constructor set).
    bool hasDefault() const { return _hasDefault; }

protected:
    kaMetaField(const kaMetaField& other) = default;
    void setHasDefault() { _hasDefault = true; }

private:
    const char* _fieldName;
    ptrdiff_t _offset;
    kaMetaObject* _ownerMeta;
    kaMetaField** _externalStorage;
    size_t _memberSize;
    size_t _size;
    int _num;
    int _resetMethod;
    int _deepCopyMethod;
    int _shallowCopyMethod;
    bool _persistent;
    bool _hasDefault;
};

// A copy of a meta field of kind Kind in the meta-data pool (one reference, the caller's).
BASKEN_API void* kaAllocateMetaFieldStorage(size_t size);
template <class Kind>
kaMetaField* kaCloneMetaField(const Kind& field)
{
    void* storage = kaAllocateMetaFieldStorage(sizeof(Kind));
    if (!storage) return nullptr;
    Kind* copy = new (storage) Kind(field);
    copy->_setPoolStorage(true);
    return copy;
}

// Plain value kinds: a value of type V per element, a default, typed get and set.
template <class V>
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

    size_t computeSize() const override { return sizeof(V); }
    bool isPlainData() const override { return true; }
    void initializeElement(void* element) const override { std::memcpy(element, &_default, sizeof(V)); }
    void endianSwapElement(void* element) const override
    {
        unsigned char* bytes = static_cast<unsigned char*>(element);
        for (size_t i = 0; i < sizeof(V) / 2; ++i) {
            const unsigned char t = bytes[i];
            bytes[i] = bytes[sizeof(V) - 1 - i];
            bytes[sizeof(V) - 1 - i] = t;
        }
    }

protected:
    kaValueMetaField(const kaValueMetaField& other) = default;
    V _default;
};

#define KA_DECLARE_VALUE_META_FIELD(Kind, V) \
    class BASKEN_API Kind : public kaValueMetaField<V> { \
        KA_DECLARE_CLASS(Kind, kaMetaField) \
    public: \
        Kind() {} \
        Kind* setDefault(V value) \
        { \
            kaValueMetaField<V>::setDefault(value); \
            return this; \
        } \
        kaMetaField* cloneField() const override { return kaCloneMetaField(*this); } \
        /* The shared instance that describes elements of this kind (memory blocks). */ \
        static Kind* getMetaField(); \
    }

KA_DECLARE_VALUE_META_FIELD(kaCharMetaField, char);
KA_DECLARE_VALUE_META_FIELD(kaUnsignedCharMetaField, unsigned char);
KA_DECLARE_VALUE_META_FIELD(kaShortMetaField, short);
KA_DECLARE_VALUE_META_FIELD(kaUnsignedShortMetaField, unsigned short);
KA_DECLARE_VALUE_META_FIELD(kaIntMetaField, int);
KA_DECLARE_VALUE_META_FIELD(kaUnsignedIntMetaField, unsigned int);
KA_DECLARE_VALUE_META_FIELD(kaLongMetaField, long);
KA_DECLARE_VALUE_META_FIELD(kaUnsignedLongMetaField, unsigned long);
KA_DECLARE_VALUE_META_FIELD(kaFloatMetaField, float);
KA_DECLARE_VALUE_META_FIELD(kaDoubleMetaField, double);
KA_DECLARE_VALUE_META_FIELD(kaBoolMetaField, bool);

// An enumeration held as a 32-bit int; names its values through its kaMetaEnum.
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
    size_t computeSize() const override { return getMemberSize() / (getNum() > 0 ? getNum() : 1); }
    bool isPlainData() const override { return true; }
    void initializeElement(void* element) const override;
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
    size_t computeSize() const override { return sizeof(void*); }
    void initializeElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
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

    size_t computeSize() const override;
    void initializeElement(void* element) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    static kaStringMetaField* getMetaField();

private:
    const char* _default;
};

// A reference to an engine object (the member is a T* or a kaSmartPointer<T>).
// Reference counted fields hold one reference; "construct" fields get a new
// object of the target class with their owner; "destruct" fields release their
// object with the owner even when not reference counted.
class BASKEN_API kaObjectRefMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaObjectRefMetaField, kaMetaField)

public:
    kaObjectRefMetaField();
    kaObject* get(const kaObject* object, int index = 0) const;
    // Stores the object (references it and releases the old one when reference counted).
    void set(kaObject* object, kaObject* value, int index = 0) const;

    // The target class, usually taken lazily (Target::getClassTypeLazy()).
    kaObjectRefMetaField* setMetaObject(kaMetaObject* meta)
    {
        _targetMeta = meta;
        return this;
    }
    kaMetaObject* getMetaObject() const { return _targetMeta; }
    kaObjectRefMetaField* setRefCounted(bool refCounted)
    {
        _refCounted = refCounted;
        return this;
    }
    bool isRefCounted() const { return _refCounted; }
    kaObjectRefMetaField* setConstruct(bool construct)
    {
        _construct = construct;
        return this;
    }
    bool getConstruct() const { return _construct; }
    kaObjectRefMetaField* setDestruct(bool destruct)
    {
        _destruct = destruct;
        return this;
    }
    bool getDestruct() const { return _destruct; }
    // True when the field holds a reference on its object (reference counted, constructed or destructed).
    bool holdsReference() const { return _refCounted || _construct || _destruct; }

    size_t computeSize() const override { return sizeof(void*); }
    void initializeElement(void* element) const override;
    void constructElement(void* element, kaObject* owner) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    bool validate() const override;
    // Shared instances: reference-counted elements (object lists) and plain pointers.
    static kaObjectRefMetaField* getMetaField();
    static kaObjectRefMetaField* getNonRefCountedMetaField();

private:
    kaMetaObject* _targetMeta;
    bool _refCounted;
    bool _construct;
    bool _destruct;
};

// A pointer to a memory block (kaMemory) of elements of one kind (setMemType:
// the element kind's shared getMetaField(), null for raw bytes). The element
// count comes from the block's size. Owned blocks ("destruct") are freed with
// their owner; releaseOnReset and releaseOnCopy free the old block before a
// reset or copy. New blocks come from the pool named by setPool (default pool
// when unset) with the alignment registered for the alignment type (object
// files) or 16 bytes.
class BASKEN_API kaMemoryRefMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaMemoryRefMetaField, kaMetaField)

public:
    kaMemoryRefMetaField();
    void* get(const kaObject* object, int index = 0) const;
    // Stores the block; an owned old block other than the new one is freed.
    void set(kaObject* object, void* block, int index = 0) const;

    kaMemoryRefMetaField* setMemType(kaMetaField* elementType, size_t elementSize = 0)
    {
        _memType = elementType;
        _elementSize = elementSize;
        return this;
    }
    kaMetaField* getMemType() const { return _memType; }
    // Bytes of one element: the element size given, else the element kind's size, else 1.
    size_t getElementSize() const;
    kaMemoryRefMetaField* setPool(const char* poolName)
    {
        _poolName = poolName;
        return this;
    }
    const char* getPool() const { return _poolName; }
    kaMemoryRefMetaField* setReleaseOnCopy(bool release)
    {
        _releaseOnCopy = release;
        return this;
    }
    bool getReleaseOnCopy() const { return _releaseOnCopy; }
    kaMemoryRefMetaField* setReleaseOnReset(bool release)
    {
        _releaseOnReset = release;
        return this;
    }
    bool getReleaseOnReset() const { return _releaseOnReset; }
    kaMemoryRefMetaField* setConstruct(bool construct)
    {
        _construct = construct;
        return this;
    }
    kaMemoryRefMetaField* setDestruct(bool destruct)
    {
        _destruct = destruct;
        return this;
    }
    bool getDestruct() const { return _destruct; }
    bool getConstruct() const { return _construct; }
    // Name of an alignment pair registered with the object-file resource (kaResource::addAlignmentPair).
    kaMemoryRefMetaField* setAlignmentType(const char* name)
    {
        _alignmentType = name;
        return this;
    }
    const char* getAlignmentType() const { return _alignmentType; }
    size_t getAlignment() const;

    size_t computeSize() const override { return sizeof(void*); }
    void initializeElement(void* element) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    bool releasesOnReset() const override { return _releaseOnReset; }
    bool validate() const override;

    // A new block for count elements from the field's pool (or owner's) with the field's alignment.
    void* allocateBlock(size_t bytes, kaObject* owner) const;
private:
    kaMemoryPool* choosePool(kaObject* owner) const;

    kaMetaField* _memType;
    size_t _elementSize;
    const char* _poolName;
    const char* _alignmentType;
    bool _releaseOnCopy;
    bool _releaseOnReset;
    bool _construct;
    bool _destruct;
};

// A field made of sub-fields at offsets inside each element (kaTrackedElementMetaField, vectors...).
// Add the sub-fields in userInstantiate (or right after creation) with addSubField.
class BASKEN_API kaCompoundMetaField : public kaMetaField {
    KA_DECLARE_CLASS(kaCompoundMetaField, kaMetaField)

public:
    kaCompoundMetaField();
    kaCompoundMetaField(const kaCompoundMetaField& other);
    ~kaCompoundMetaField() override;

    // Takes a reference to the sub-field; its offset is relative to the element.
    void addSubField(kaMetaField* field, const char* name, ptrdiff_t offset);
    int getSubFieldCount() const { return _subFieldCount; }
    kaMetaField* getSubField(int index) const;

    size_t computeSize() const override;
    bool isPlainData() const override;
    void initializeElement(void* element) const override;
    void constructElement(void* element, kaObject* owner) const override;
    void releaseElement(void* element) const override;
    void copyElement(void* target, const void* source, bool deep, int method, kaObject* owner) const override;
    bool isElementAlike(const void* first, const void* second, bool deep) const override;
    void writeElement(kaObjectFileWriter& writer, const void* element) const override;
    bool readElement(kaObjectFileReader& reader, void* element, kaObject* owner) const override;
    void endianSwapElement(void* element) const override;
    kaMetaField* cloneField() const override { return kaCloneMetaField(*this); }
    void userRelease() override;

private:
    kaMetaField** _subFields;
    int _subFieldCount;
    int _subFieldCapacity;
};

} // namespace Vesk

#endif
