#ifndef BASKEN_KASMARTPOINTER_H
#define BASKEN_KASMARTPOINTER_H

// kaSmartPointer<T>: holds one reference to an engine object of class T (or null).
//
// Made from a creation request (T::instantiateRefTracked(...) and the other
// _instantiateRef forms) it creates the object and owns its creation reference:
//
//   kaSmartPointer<kaImage> image(kaImage::instantiateRefTracked(16, "Gfx", nullptr, __FILE__, __LINE__, 0));
//
// Dereferencing a null pointer with -> reports "You can't dereference a null
// pointer" (one once-flag per T) and returns null.

#include <basken/kaObject.h>
#include <basken/kaReport.h>
#include <basken/kaTypeWrapper.h>

namespace Vesk {

// References the new object, then releases the old one (safe for the same object).
template <class T, class U>
inline void kaSmartPointerAssign(T*& slot, U* object)
{
    kaObject::ref(object);
    T* old = slot;
    slot = object;
    kaObject::release(old);
}

// Takes over a creation reference: no reference is added to the new object; the old one is released.
template <class T, class U>
inline void kaSmartPointerAssignNoRef(T*& slot, U* object)
{
    T* old = slot;
    slot = object;
    if (old != object) kaObject::release(old);
}

template <class T>
class kaSmartPointer {
public:
    kaSmartPointer() : _pointer(nullptr) {}
    kaSmartPointer(T* object) : _pointer(object) { kaObject::ref(object); }
    kaSmartPointer(const kaSmartPointer& other) : _pointer(other._pointer) { kaObject::ref(_pointer); }
    template <class U>
    kaSmartPointer(const kaSmartPointer<U>& other) : _pointer(other.getRaw())
    {
        kaObject::ref(_pointer);
    }
    kaSmartPointer(const kaTypeWrapper<T>&) : _pointer(T::_instantiateFromPool(nullptr)) {}
    kaSmartPointer(const kaTypeWrapperWithMemoryPool<T>& request) : _pointer(T::_instantiateFromPool(request._pool)) {}
    kaSmartPointer(const kaTypeWrapperWithMemoryPoolAndTracking<T>& request)
        : _pointer(T::instantiateFromPoolTracked(request._pool, request._tag, request._category, request._description,
                                                 request._file, request._line, request._depth))
    {}
    kaSmartPointer(const kaTypeWrapperWithTracking<T>& request)
        : _pointer(T::instantiateFromPoolTracked(nullptr, request._tag, request._category, request._description,
                                                 request._file, request._line, request._depth))
    {}
    ~kaSmartPointer() { kaObject::release(_pointer); }

    kaSmartPointer& operator=(const kaSmartPointer& other)
    {
        kaSmartPointerAssign(_pointer, other._pointer);
        return *this;
    }
    kaSmartPointer& operator=(T* object)
    {
        kaSmartPointerAssign(_pointer, object);
        return *this;
    }
    template <class U>
    kaSmartPointer& operator=(const kaSmartPointer<U>& other)
    {
        kaSmartPointerAssign(_pointer, other.getRaw());
        return *this;
    }
    kaSmartPointer& operator=(const kaTypeWrapper<T>&)
    {
        kaSmartPointerAssignNoRef(_pointer, T::_instantiateFromPool(nullptr));
        return *this;
    }
    kaSmartPointer& operator=(const kaTypeWrapperWithMemoryPool<T>& request)
    {
        kaSmartPointerAssignNoRef(_pointer, T::_instantiateFromPool(request._pool));
        return *this;
    }
    kaSmartPointer& operator=(const kaTypeWrapperWithMemoryPoolAndTracking<T>& request)
    {
        kaSmartPointerAssignNoRef(_pointer,
                                  T::instantiateFromPoolTracked(request._pool, request._tag, request._category,
                                                                request._description, request._file, request._line,
                                                                request._depth));
        return *this;
    }
    kaSmartPointer& operator=(const kaTypeWrapperWithTracking<T>& request)
    {
        kaSmartPointerAssignNoRef(_pointer,
                                  T::instantiateFromPoolTracked(nullptr, request._tag, request._category,
                                                                request._description, request._file, request._line,
                                                                request._depth));
        return *this;
    }

    // Takes over a creation reference (no reference added); the old object is released.
    void adopt(T* object) { kaSmartPointerAssignNoRef(_pointer, object); }

    operator T*() const { return _pointer; }
    T* getRaw() const { return _pointer; }
    T* operator->() const
    {
        if (!_pointer) kaReportError("You can't dereference a null pointer");
        return _pointer;
    }
    T& operator*() const { return *operator->(); }

private:
    T* _pointer;
};

template <class T>
inline T* getRawPointer(const kaSmartPointer<T>& pointer)
{
    return pointer.getRaw();
}

} // namespace Vesk

#endif
