#ifndef BASKEN_KAMETAFIELDBASE_H
#define BASKEN_KAMETAFIELDBASE_H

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
// Extending: a plain value type (a vector, a colour) is one line in a header and
// one in a source file, KA_DECLARE_VALUE_META_FIELD / KA_DEFINE_VALUE_META_FIELD
// (kaValueMetaFields.h). Other kinds (a library's own compound fields) derive
// from kaMetaField or kaCompoundMetaField, give the class the reflection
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
//                           kaCloneMetaField<Kind>(*this));
//   getValueKind()          the kind's tag (kaValueKind) for bindings that
//                           convert field values;
//   repairReadElement(e)    checks a plain element just read from an object
//                           file: a value its kind cannot hold is reported
//                           and replaced by the default (answer false);
//   acceptsMember<M>()      (a static template) whether KA_FIELD may describe
//                           a member of type M with this kind (checked when
//                           the source compiles).
// A generic shared instance of a kind (for element types of memory blocks) is
// offered by the kinds here through their static getMetaField().
//
// Copy and reset methods (setDeepCopyMethod, setShallowCopyMethod, setResetMethod):
//   KA_FIELD_METHOD_DEFAULT (0) the kind's own behaviour,
//   KA_FIELD_METHOD_SHARE   (1) copy the value or pointer as it is (references are added for
//                               reference-counted object fields),
//   KA_FIELD_METHOD_DUPLICATE (2) copy what the field points to (new block, deep object copy),
//   KA_FIELD_METHOD_IGNORE  (3) leave the field alone.

#include <basken/kaMemory.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Vesk {

class kaMetaObject;
class kaObjectFileWriter;
class kaObjectFileReader;

// What a meta field holds, for code that converts field values without knowing the
// meta-field classes (the scripting binding). Long and UnsignedLong are 32 bits.
enum class kaValueKind {
    None,
    Bool,
    Char,
    UnsignedChar,
    Short,
    UnsignedShort,
    Int,
    UnsignedInt,
    Long,
    UnsignedLong,
    Float,
    Double,
    Enum,
    String,
    ObjectRef,
    MemoryRef,
    RawRef,
    Struct,
    Compound,
    Vec3f,
    Vec4f,
    Matrix44f
};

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
    // The kind's tag (None for kinds without a tag of their own).
    virtual kaValueKind getValueKind() const;
    // Checks an element just read as bytes from an object file; a value the kind cannot hold is
    // reported and replaced by the default (answers false then).
    virtual bool repairReadElement(void* element) const;

    // Whether KA_FIELD may describe a member of type M (arrays: the element type) with this kind:
    // any member that is not a pointer, unless the kind says otherwise.
    template <class M>
    static constexpr bool acceptsMember()
    {
        return !std::is_pointer<M>::value;
    }
    // Takes what the member's type tells (object references: the target class); nothing here.
    template <class M>
    void adoptMember()
    {}

    // Swaps the byte order of count elements of this kind in place.
    void endianSwapMemory(void* memory, int count) const;

    // Checks count elements just read as bytes (repairReadElement on each); false when one was repaired.
    bool repairReadMemory(void* memory, size_t count) const;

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

} // namespace Vesk

#endif
