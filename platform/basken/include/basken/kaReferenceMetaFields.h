#ifndef BASKEN_KAREFERENCEMETAFIELDS_H
#define BASKEN_KAREFERENCEMETAFIELDS_H

// Meta fields that refer to what lies outside the object: engine objects
// (kaObjectRefMetaField) and memory blocks (kaMemoryRefMetaField).

#include <basken/kaMetaFieldBase.h>

namespace Vesk {

template <class T>
class kaSmartPointer;

namespace kaReflectionDetail {

// What an object-reference member refers to: T* or kaSmartPointer<T>, T an engine class.
template <class M>
struct ObjectRefMember {
    static constexpr bool valid = false;
    static constexpr bool smart = false;
    typedef kaObject Target;
};
template <class T>
struct ObjectRefMember<T*> {
    static constexpr bool valid = std::is_base_of<kaObject, T>::value;
    static constexpr bool smart = false;
    typedef typename std::remove_cv<T>::type Target;
};
template <class T>
struct ObjectRefMember<kaSmartPointer<T>> {
    static constexpr bool valid = std::is_base_of<kaObject, T>::value;
    static constexpr bool smart = true;
    typedef T Target;
};

} // namespace kaReflectionDetail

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

    // A T* or a kaSmartPointer<T>, T an engine class.
    template <class M>
    static constexpr bool acceptsMember()
    {
        return kaReflectionDetail::ObjectRefMember<M>::valid;
    }
    // The target class is T; a kaSmartPointer<T> member is reference counted.
    template <class M>
    void adoptMember()
    {
        typedef typename kaReflectionDetail::ObjectRefMember<M>::Target Target;
        setMetaObject(Target::getClassTypeLazy());
        setRefCounted(kaReflectionDetail::ObjectRefMember<M>::smart);
    }

    // The target class, usually taken lazily (Target::getClassTypeLazy()); KA_FIELD sets it from the member.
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
    kaValueKind getValueKind() const override { return kaValueKind::ObjectRef; }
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

    // A pointer to anything but an engine object.
    template <class M>
    static constexpr bool acceptsMember()
    {
        return std::is_pointer<M>::value &&
            !std::is_base_of<kaObject, typename std::remove_cv<typename std::remove_pointer<M>::type>::type>::value;
    }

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
    kaValueKind getValueKind() const override { return kaValueKind::MemoryRef; }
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

} // namespace Vesk

#endif
