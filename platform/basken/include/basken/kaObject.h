#ifndef BASKEN_KAOBJECT_H
#define BASKEN_KAOBJECT_H

// kaObject: the root of every engine class.
//
// Reference counting: a new object carries one reference, its creator's. ref()
// adds one, release() drops one and destroys the object at zero. The static
// forms kaObject::ref(p) and kaObject::release(p) accept null.
//
// Life cycle of an object created by its meta object (createInstance, the
// reflection code's instantiate forms, object files):
//   storage from the pool (zero-filled), the C++ default constructor, the
//   reflected fields' defaults (fields that have one), construction of
//   object-reference fields marked "construct", userAllocateFields(full),
//   userInstantiate(full). `full` is true for an object created for use and
//   false for one created to receive the fields of an object file.
// Destruction (last release):
//   userRelease(), the reflected fields' release (references held, owned memory
//   blocks and strings), userDeallocateFields(true), __bootstrapDestruct(), the
//   C++ destructor, and the storage back to its pool.
// An object built with plain `new` is deleted at its last release; one built on
// the stack or as a static must not lose its first reference. Destructions that
// nest deeply (a long chain of objects, each holding the next) are queued and
// done one after the other by the outermost release on the thread, so that
// releasing a chain of any length does not exhaust the stack.
//
// Object files (kaObjectFile.h) call, per object written, makeAbstract(written
// type), preFileWrite(), preWrite(), then write the fields and restore the
// object with makeConcrete(written type); after reading, per object postRead()
// and makeConcrete(the type named in the file), then postFileRead() on all.

#include <basken/BaskenApi.h>
#include <basken/kaReflection.h>

namespace Vesk {

class kaMetaObject;
class kaMemoryPool;
template <class T>
class kaSmartPointer;

class BASKEN_API kaObject {
    KA_DECLARE_CLASS(kaObject, kaNoReflectedParent)

public:
    kaObject();
    kaObject(const kaObject& other);
    kaObject& operator=(const kaObject& other);
    virtual ~kaObject();

    // Life-cycle dispatch slots, in slot order (getMeta, declared above, follows createCopy).
    virtual void __bootstrapDestruct();
    virtual void userAllocateFields(bool full);
    virtual void userDeallocateFields(bool full);
    virtual void userCopyDeep(const kaObject* source);
    virtual void userCopyShallow(const kaObject* source);
    virtual bool userIsAlikeDeep(const kaObject* other) const;
    virtual bool userIsAlikeShallow(const kaObject* other) const;
    virtual void userInstantiate(bool full);
    virtual void userRelease();
    // Resets the reflected fields to their defaults (after releasing what they own when release is true).
    virtual void userResetFields(bool release);
    virtual void preWrite();
    virtual void preFileWrite();
    virtual void postRead();
    virtual void postFileRead();
    virtual void clean();
    virtual void makeAbstract(kaMetaObject* targetType);
    virtual void makeConcrete(kaMetaObject* sourceType);
    // A new object of the same class (one reference, the caller's) with the fields
    // copied deep or shallow; null pool: this object's pool.
    virtual kaObject* createCopy(bool deep, kaMemoryPool* pool) const;

    // The same copy held by a smart pointer (which owns the creation reference).
    kaSmartPointer<kaObject> createCopyRef(bool deep = true, kaMemoryPool* pool = nullptr) const;
    // True when both objects are of the same class and their persistent reflected fields are
    // alike (deep: referenced objects and blocks compared by content).
    bool isAlike(const kaObject* other, bool deep = true) const;

    void ref();
    void release();
    static void ref(kaObject* object);
    static void release(kaObject* object);
    int getRefCount() const { return _refCount; }

    // True when the object's class is the given class or derives from it.
    bool isOfType(const kaMetaObject* type) const;
    bool isOfExactType(const kaMetaObject* type) const;

    // The pool the object came from; null for an object not made by the core.
    kaMemoryPool* getMemoryPool() const;
    // The start of the object's storage.
    void* getClassStorage() const;

    // A flag the core keeps for the scripting binding and never interprets.
    bool getScriptFlag() const { return (_objectFlags & FLAG_SCRIPT) != 0; }
    void setScriptFlag(bool flag)
    {
        _objectFlags = flag ? (_objectFlags | FLAG_SCRIPT) : (_objectFlags & ~FLAG_SCRIPT);
    }

    // Used by the core's creation path.
    void _setPoolStorage(bool fromPool);
    // Runs the life-cycle steps of an object that the core created (see above).
    void _instantiateFields(bool full);

private:
    // Locates the kaObject part of reflected classes (kaReflection.h).
    template <class T, class Object>
    friend struct kaReflectionDetail::ObjectBase;

    enum { FLAG_SCRIPT = 1, FLAG_POOL_STORAGE = 2, FLAG_DESTROYING = 4 };
    void destroy();

    int _refCount;
    unsigned int _objectFlags;
};

} // namespace Vesk

#endif
