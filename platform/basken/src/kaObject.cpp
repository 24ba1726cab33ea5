/*
 * Implements the reference-counted base object. Each object starts with one reference, and
 * release() destroys it when the count reaches zero. Destruction walks the class's meta fields to
 * release them, then hands the storage back to its pool or to delete. Copying and comparison also
 * go through the meta fields: createCopy builds a fresh instance and copies each field, and
 * isAlike compares persistent fields before the user hooks decide. The default hooks here do
 * nothing or answer true. Destruction depth and in-progress comparisons are tracked per thread, so
 * long chains and cycles do not recurse without bound.
 */
#include <basken/kaObject.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include "kaMemoryInternal.h"

#include <new>
#include <vector>

namespace Vesk {

// A new object starts with one reference, held by its creator. The first release() that brings it
// to zero destroys it.
kaObject::kaObject() : _refCount(1), _objectFlags(0) {}

// A copy gets its own count of one and cleared flags, so pool-storage and destroying state never
// carry over from the source.
kaObject::kaObject(const kaObject&) : _refCount(1), _objectFlags(0) {}

kaObject& kaObject::operator=(const kaObject&)
{
    // The reference count and the core's flags belong to the object, not to its value.
    return *this;
}

kaObject::~kaObject() {}

void kaObject::__bootstrapDestruct() {}
void kaObject::userAllocateFields(bool) {}
void kaObject::userDeallocateFields(bool) {}
void kaObject::userCopyDeep(const kaObject*) {}
void kaObject::userCopyShallow(const kaObject*) {}
// Answering true lets the field-by-field verdict of isAlike stand when a subclass adds no checks
// of its own.
bool kaObject::userIsAlikeDeep(const kaObject*) const
{
    return true;
}
bool kaObject::userIsAlikeShallow(const kaObject*) const
{
    return true;
}
void kaObject::userInstantiate(bool) {}
void kaObject::userRelease() {}
void kaObject::preWrite() {}
void kaObject::preFileWrite() {}
void kaObject::postRead() {}
void kaObject::postFileRead() {}
void kaObject::clean() {}
void kaObject::makeAbstract(kaMetaObject*) {}
void kaObject::makeConcrete(kaMetaObject*) {}

// Resets every reflected field except those whose reset method is KA_FIELD_METHOD_IGNORE, passing
// release on to each field. An unregistered or invalid class resets nothing.
void kaObject::userResetFields(bool release)
{
    kaMetaObject* meta = getMeta();
    if (!meta || !meta->isValid()) return;
    const int count = meta->getMetaFieldCount();
    for (int i = 0; i < count; ++i) {
        kaMetaField* field = meta->getIndexedMetaField(i);
        if (field->getResetMethod() == KA_FIELD_METHOD_IGNORE) continue;
        field->resetField(this, release);
    }
}

// Creates a new instance through the meta object, in the given pool or else in this object's own
// pool. That pool is null when this object was not pool-allocated. It then copies the meta fields
// and lets the deep or shallow user hook finish. It reports and returns null when the class is
// unregistered or cannot be constructed.
kaObject* kaObject::createCopy(bool deep, kaMemoryPool* pool) const
{
    kaMetaObject* meta = getMeta();
    if (!meta || !meta->isValid()) {
        kaReportError("createCopy() called on an object whose class is not registered");
        return nullptr;
    }
    if (!meta->canConstruct()) {
        kaReportError("createCopy() cannot create an instance of class %s", meta->getName());
        return nullptr;
    }
    kaObject* copy = meta->createInstance(pool ? pool : getMemoryPool());
    if (!copy) return nullptr;
    // The copy is of the class itself (proxies lead from abstract classes only).
    kaMetaObject* copyMeta = copy->getMeta();
    // Fields are copied only when the new instance's meta is this object's meta. Otherwise count
    // is zero, no field is copied, and only the user hook runs.
    const int count = copyMeta == meta ? meta->getMetaFieldCount() : 0;
    for (int i = 0; i < count; ++i) meta->getIndexedMetaField(i)->copyField(copy, this, deep);
    if (deep) copy->userCopyDeep(this);
    else copy->userCopyShallow(this);
    return copy;
}

kaSmartPointer<kaObject> kaObject::createCopyRef(bool deep, kaMemoryPool* pool) const
{
    kaSmartPointer<kaObject> pointer;
    // The copy is adopted rather than assigned, taking over the reference it was created with. A
    // null copy leaves the pointer empty.
    pointer.adopt(createCopy(deep, pool));
    return pointer;
}

namespace {

// Pairs being compared on this thread: a pair met again (a cycle) counts as alike.
struct AlikePair {
    // One comparison in progress: the receiver and the object it is being compared with, in that
    // order.
    const kaObject* first;
    const kaObject* second;
};
// A stack that isAlike pushes on entry to its field loop and pops after it. Being thread_local,
// comparisons on different threads never see each other's pairs.
thread_local std::vector<AlikePair> gAlikeInProgress;

} // namespace

// Objects are alike only when they share one registered meta. The same object is always alike, and
// null never is. Persistent fields are compared one by one, stopping at the first difference, and
// only then does the deep or shallow user hook decide. Example: A holds B and B holds A. Comparing
// A with A2 pushes (A,A2), and the field check reaches B against B2, which reaches A against A2
// again. There the pair is found on the stack and answers true instead of recursing forever.
bool kaObject::isAlike(const kaObject* other, bool deep) const
{
    if (other == this) return true;
    if (!other) return false;
    kaMetaObject* meta = getMeta();
    if (!meta || meta != other->getMeta()) return false;
    // The match is directional: (this, other) does not match a stacked (other, this).
    for (const AlikePair& pair : gAlikeInProgress) {
        if (pair.first == this && pair.second == other) return true;
    }
    gAlikeInProgress.push_back(AlikePair{this, other});
    bool alike = true;
    const int count = meta->getMetaFieldCount();
    for (int i = 0; i < count && alike; ++i) {
        kaMetaField* field = meta->getIndexedMetaField(i);
        // Fields that are not persistent hold transient state: they take no part.
        if (field->isPersistent() && !field->isFieldAlike(this, other, deep)) alike = false;
    }
    // The pair is popped before the user hooks run, so a hook that compares the same pair again
    // gets a full comparison rather than the cycle answer.
    gAlikeInProgress.pop_back();
    if (!alike) return false;
    return deep ? userIsAlikeDeep(other) : userIsAlikeShallow(other);
}

void kaObject::ref()
{
    ++_refCount;
}

namespace {

// Destructions nest when an object releases what it holds (a long chain of objects, each holding
// the next, nests once per object). Past this depth a destruction is queued on its thread and done
// by the outermost one, so the stack stays bounded whatever the length of the chain.
const int kMaximumDestroyDepth = 32;
// The number of destroy() calls currently nested on this thread.
thread_local int gDestroyDepth = 0;
// Objects whose count reached zero past the depth limit. Only the outermost release on the same
// thread destroys them.
thread_local std::vector<kaObject*> gQueuedDestructions;

} // namespace

// Drops one reference and destroys the object when none is left. A release with no reference left
// is reported and changes nothing. Example: in a chain of 100 objects, each holding the next,
// destructions nest until 32 are active. The object that reaches zero next is queued instead. The
// outermost release then destroys queued objects one at a time, and each of those may nest and
// queue again.
void kaObject::release()
{
    if (_refCount <= 0) {
        kaReportError("release() called on an object that has no reference left");
        return;
    }
    if (--_refCount != 0) return;
    if (gDestroyDepth >= kMaximumDestroyDepth) {
        // If the queue cannot grow, the object is destroyed right here, one level past the limit,
        // rather than kept.
        try {
            gQueuedDestructions.push_back(this);
            return;
        } catch (const std::bad_alloc&) {
            // No memory to queue it: destroyed here.
        }
    }
    // The depth is raised before destroy(), so every release made while tearing this object down
    // sees the deeper level.
    ++gDestroyDepth;
    destroy();
    // Only the outermost destruction drains the queue. It takes entries from the back, and entries
    // that queued objects add while being destroyed are picked up by the same loop.
    if (gDestroyDepth == 1) {
        while (!gQueuedDestructions.empty()) {
            kaObject* next = gQueuedDestructions.back();
            gQueuedDestructions.pop_back();
            next->destroy();
        }
    }
    // The depth drops back only after draining, so drained destructions nest from level one, not
    // zero.
    --gDestroyDepth;
}

void kaObject::ref(kaObject* object)
{
    if (object) object->ref();
}

void kaObject::release(kaObject* object)
{
    if (object) object->release();
}

// Answers false when either side has no meta. The hierarchy test itself is the meta object's
// isOfType.
bool kaObject::isOfType(const kaMetaObject* type) const
{
    const kaMetaObject* meta = getMeta();
    return meta && type && meta->isOfType(type);
}

// Compares meta identity only, so an instance of a subclass does not match its base type.
bool kaObject::isOfExactType(const kaMetaObject* type) const
{
    return type && getMeta() == type;
}

// dynamic_cast to const void* yields the start of the most-derived object. The pool lookup and the
// pool free in destroy use this address.
void* kaObject::getClassStorage() const
{
    return const_cast<void*>(dynamic_cast<const void*>(this));
}

// Only objects flagged as pool storage look up a pool. Every other object answers null.
kaMemoryPool* kaObject::getMemoryPool() const
{
    if (!(_objectFlags & FLAG_POOL_STORAGE)) return nullptr;
    return kaMemory::getMemoryPool(getClassStorage());
}

void kaObject::_setPoolStorage(bool fromPool)
{
    _objectFlags = fromPool ? (_objectFlags | FLAG_POOL_STORAGE) : (_objectFlags & ~FLAG_POOL_STORAGE);
}

// Every field is initialized before any field is constructed, so no construction runs while a
// sibling is still uninitialized. Then the user allocate and instantiate hooks run with the same
// full flag. A class without valid meta still gets the user hooks.
void kaObject::_instantiateFields(bool full)
{
    kaMetaObject* meta = getMeta();
    if (meta && meta->isValid()) {
        const int count = meta->getMetaFieldCount();
        for (int i = 0; i < count; ++i) meta->getIndexedMetaField(i)->initializeField(this);
        for (int i = 0; i < count; ++i) meta->getIndexedMetaField(i)->constructField(this);
    }
    userAllocateFields(full);
    userInstantiate(full);
}

// Tears the object down in a fixed order. It marks the object destroying, runs the user release,
// releases each meta field, and runs user deallocation and the bootstrap destruct. Only then is
// the storage freed: a pool object is destructed in place and its block returned, and any other
// object is deleted.
void kaObject::destroy()
{
    _objectFlags |= FLAG_DESTROYING;
    userRelease();
    kaMetaObject* meta = getMeta();
    if (meta && meta->isValid()) {
        const int count = meta->getMetaFieldCount();
        for (int i = 0; i < count; ++i) meta->getIndexedMetaField(i)->releaseField(this);
    }
    userDeallocateFields(true);
    __bootstrapDestruct();
    if (_objectFlags & FLAG_POOL_STORAGE) {
        // The storage address and its pool are taken before ~kaObject runs, since the object
        // cannot be asked for them afterwards.
        void* storage = getClassStorage();
        kaMemoryPool* pool = kaMemory::getMemoryPool(storage);
        this->~kaObject();
        // When no pool is found for the storage, the object is destructed but no block is freed.
        if (pool) pool->_freeBlock(storage);
    } else {
        delete this;
    }
}

KA_REFLECT_CLASS(kaCoreReflection, kaObject, KA_CONCRETE) {}

} // namespace Vesk
