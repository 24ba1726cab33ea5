/*
 * Keeps the process-wide class registry and implements meta objects, the per-class records of
 * name, parent, allocation size and field list. The long form of kaArkRegister registers the
 * parent first, then fills the class's meta object, which may already exist because
 * kaCreateLazyMetaObject made it. It copies the parent's fields in, lets the class's initializer
 * add its own through kaClassRegistration, and drops the fields that fail validation. It then runs
 * the class's extra setup and the registration callbacks. Meta objects and their field lists live
 * in the meta-data pool, and each field list holds one reference per entry. unregisterClassesAfter
 * undoes registrations newest first, back to a mark.
 */
#include <basken/kaMetaObject.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaReport.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Vesk {

namespace {

// A register function is marked in progress before it runs, so a cycle that reaches it again
// returns at once. DONE stops later calls from repeating it.
enum RegistrationState { STATE_IN_PROGRESS = 1, STATE_DONE = 2 };

// One entry per registered class, in registration order. registerInternal is the one-argument
// form's function that was running at the time, or null, so unregistering can forget that
// function's state.
struct RegisteredClass {
    kaMetaObject* meta;
    kaArkRegisterInternalFunction registerInternal;
};

struct Registry {
    std::map<kaArkRegisterInternalFunction, RegistrationState> states;
    std::map<std::string, kaMetaObject*> byName;
    std::vector<RegisteredClass> order;
    std::vector<kaMetaObject::RegistrationCallback> callbacks;
    // Meta objects whose registration has begun but not ended, so that re-entrant registrations
    // get them back instead of starting over.
    std::vector<kaMetaObject*> inProgress;
    // The register function that the one-argument form is running (to pair it with its meta object).
    std::vector<kaArkRegisterInternalFunction> running;
};

Registry& registry()
{
    // Built on first use and never destroyed, so it does not depend on the order of static
    // initialisation or destruction.
    static Registry* instance = new Registry; // lives for the whole run
    return *instance;
}

// Builds a meta object in zeroed meta-data pool memory and marks it as pool storage. Returns null
// if the pool has no memory.
kaMetaObject* newMetaObject()
{
    kaMemoryPool* pool = kaMemoryPoolMetaData_function();
    void* storage = pool->allocate(sizeof(kaMetaObject), 0);
    if (!storage) return nullptr;
    std::memset(storage, 0, sizeof(kaMetaObject));
    kaMetaObject* meta = new (storage) kaMetaObject();
    meta->_setPoolStorage(true);
    return meta;
}

bool isInProgress(const kaMetaObject* meta)
{
    for (const kaMetaObject* m : registry().inProgress) {
        if (m == meta) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Registration

void kaArkRegister(kaArkRegisterInternalFunction registerInternal)
{
    if (!registerInternal) return;
    Registry& reg = registry();
    // A function already in states is either running further up the stack or done. Either way it
    // is not run again.
    if (reg.states.find(registerInternal) != reg.states.end()) return;
    reg.states[registerInternal] = STATE_IN_PROGRESS;
    reg.running.push_back(registerInternal);
    // The function stays on running while it runs, so the long form can pair the class it
    // registers with this function.
    kaMetaObject* meta = registerInternal();
    reg.running.pop_back();
    if (meta && meta->isValid()) {
        reg.states[registerInternal] = STATE_DONE;
    } else {
        // A failed registration drops the state so that a later call can try again.
        reg.states.erase(registerInternal);
    }
}

kaMetaObject* kaArkRegister(bool isAbstract, kaMetaObject** metaAddress,
                            kaArkRegisterInternalFunction parentRegisterInternal,
                            kaGetClassMetaFunction parentGetClassMeta, kaGetClassMetaFunction getClassMetaSafe,
                            const char* name, size_t size, ptrdiff_t objectOffset, kaConstructFunction construct,
                            kaFieldInitializerFunction initialize, kaUserRegisterFunction userRegister,
                            const kaArkRegisterFunction* dependencies)
{
    (void)getClassMetaSafe;
    if (!metaAddress || !name) return nullptr;
    Registry& reg = registry();
    kaMetaObject* meta = *metaAddress;
    // A valid meta object is returned as is, and so is one whose registration is under way further
    // up the stack. In the second case a re-entrant caller gets a meta object that is not yet
    // complete.
    if (meta && (meta->isValid() || isInProgress(meta))) return meta;

    kaMetaObject* parent = nullptr;
    if (parentRegisterInternal) {
        // The parent goes first so that its fields exist to be copied by _beginRegistration.
        kaArkRegister(parentRegisterInternal);
        // The root class names a parent without a meta object (kaNoReflectedParent).
        parent = parentGetClassMeta ? parentGetClassMeta() : nullptr;
        if (parent && !parent->isValid()) {
            kaReportError("Class %s: its parent class is not registered", name);
            return nullptr;
        }
        // The parent's registration may have taken this class's meta object already (lazily): the class
        // registers with that one, so that what the parent holds is the class.
        meta = *metaAddress;
    }

    if (!meta) {
        meta = newMetaObject();
        if (!meta) return nullptr;
        *metaAddress = meta;
    }
    // A name held by a different meta object is rejected. The same meta object under its own name
    // is accepted.
    auto named = reg.byName.find(name);
    if (named != reg.byName.end() && named->second != meta) {
        kaReportError("Class %s is registered twice", name);
        return nullptr;
    }

    // This is only reported, and the class still registers.
    if (!isAbstract && !construct) {
        kaReportError("Class %s is registered as concrete but cannot be built (no public default constructor, or "
                      "pure virtual operations): its objects cannot be created",
                      name);
    }
    // It is marked in progress before the initializer runs, so registrations it triggers that
    // reach this class return this meta object.
    reg.inProgress.push_back(meta);
    // Earlier state is cleared and the parent's fields are copied first, so the class's own fields
    // follow the inherited ones. The kaClassRegistration built next records that count as the
    // index where its own fields start.
    meta->_beginRegistration(name, parent, size, objectOffset, isAbstract, construct, metaAddress);
    kaClassRegistration registration(meta);
    if (initialize) initialize(registration);
    registration.validateFields();
    // The class is marked valid and named before finish() runs, so dependencies and user register
    // functions see it as registered.
    meta->_setValid(true);
    reg.byName[name] = meta;
    RegisteredClass entry;
    entry.meta = meta;
    // Paired with the innermost running one-argument register function, if there is one.
    entry.registerInternal = reg.running.empty() ? nullptr : reg.running.back();
    reg.order.push_back(entry);

    // finish() applies what the initializer gathered. The dependencies and user function passed as
    // arguments run after it.
    registration.finish();
    if (dependencies) {
        // The dependency list ends at its first null entry.
        for (const kaArkRegisterFunction* dependency = dependencies; *dependency; ++dependency) (*dependency)();
    }
    if (userRegister) userRegister();

    // Taken off the in-progress list only after all its setup has run.
    for (size_t i = 0; i < reg.inProgress.size(); ++i) {
        if (reg.inProgress[i] == meta) {
            reg.inProgress.erase(reg.inProgress.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    // Callbacks installed during a callback hear only of later classes.
    const std::vector<kaMetaObject::RegistrationCallback> callbacks = reg.callbacks;
    // Each callback gets the finished meta object.
    for (kaMetaObject::RegistrationCallback callback : callbacks) callback(meta);
    return meta;
}

void kaInstantiateRefDeprecated()
{
    kaReportDeprecated("This form of instantiation is deprecated; use instantiateFromPoolTracked or "
                       "instantiateRefTracked");
}

kaMetaObject* kaCreateLazyMetaObject(kaMetaObject** metaAddress, unsigned int tag, const char* category,
                                     const char* file, int line)
{
    if (!metaAddress) return nullptr;
    // Only the first call makes the meta object and records its allocation. kaArkRegister later
    // fills this same object.
    if (!*metaAddress) {
        kaMetaObject* meta = newMetaObject();
        if (!meta) return nullptr;
        *metaAddress = meta;
        kaRecordObjectMemoryEvent(kaMemoryPoolMetaData_function(), true, meta, sizeof(kaMetaObject), 0, tag, category,
                                  "kaMetaObject", "getClassTypeLazy", file, line, 1);
    }
    return *metaAddress;
}

kaObject* kaRecordInstantiation(kaObject* object, kaMetaObject* meta, kaMemoryPool* pool, unsigned int tag,
                                const char* category, const char* description, const char* file, int line, int depth)
{
    if (!object || !meta) return object;
    // Records the object's storage start with the class's allocation size. A null object or meta
    // object goes unrecorded and comes back unchanged.
    kaRecordObjectMemoryEvent(pool, true, object->getClassStorage(), meta->getAllocSize(), 0, tag, category,
                              meta->getName(), description, file, line, depth);
    return object;
}

kaObject* kaCreateInstanceOf(kaMetaObject* meta, kaMemoryPool* pool)
{
    return meta ? meta->createInstance(pool) : nullptr;
}

bool kaIsObjectOfType(const kaObject* object, const kaMetaObject* meta)
{
    return object && meta && object->isOfType(meta);
}

bool kaIsMetaObjectValid(const kaMetaObject* meta)
{
    return meta && meta->isValid();
}

// ---------------------------------------------------------------------------
// kaMetaObject

kaMetaObject::kaMetaObject()
    : _name(nullptr), _parent(nullptr), _allocSize(0), _objectOffset(0), _construct(nullptr), _abstractProxy(nullptr),
      _writeProxy(nullptr), _classDestructor(nullptr), _metaAddress(nullptr), _fields(nullptr), _fieldCount(0),
      _fieldCapacity(0), _valid(false), _abstract(false)
{}

kaMetaObject::~kaMetaObject()
{
    // Releases the fields before freeing the list that holds them.
    _clear();
    if (_fields) kaMemoryPoolMetaData_function()->free(_fields);
}

void kaMetaObject::_beginRegistration(const char* name, kaMetaObject* parent, size_t size, ptrdiff_t objectOffset,
                                      bool isAbstract, kaConstructFunction construct, kaMetaObject** metaAddress)
{
    // Clearing first releases fields left from an earlier registration of this same meta object.
    _clear();
    _name = name;
    _parent = parent;
    _allocSize = size;
    _objectOffset = objectOffset;
    _abstract = isAbstract;
    _construct = construct;
    _metaAddress = metaAddress;
    if (parent) {
        // Inherited entries are the parent's own field objects, shared with one more reference
        // each. replaceInheritedField swaps in a clone when a class re-declares one.
        for (int i = 0; i < parent->_fieldCount; ++i) appendMetaField(parent->_fields[i]);
        // The write proxy is inherited until the class names its own.
        _writeProxy = parent->_writeProxy;
    }
}

namespace {

// The static (k_<field>) of a field the class itself declared no longer names it.
void forgetStatic(const kaMetaObject* meta, kaMetaField* field)
{
    kaMetaField** storage = field->getExternalStorage();
    // Only the class that declared a field resets its static. A subclass listing an inherited
    // field leaves the parent's static alone.
    if (storage && *storage == field && field->getOwnerMeta() == meta) *storage = nullptr;
}

} // namespace

// Releases every field and resets the registration links. Name, sizes and field buffer capacity
// stay. The meta object is invalid until it registers again.
void kaMetaObject::_clear()
{
    for (int i = 0; i < _fieldCount; ++i) {
        forgetStatic(this, _fields[i]);
        kaObject::release(_fields[i]);
    }
    _fieldCount = 0;
    _valid = false;
    _parent = nullptr;
    _abstractProxy = nullptr;
    _writeProxy = nullptr;
    _classDestructor = nullptr;
}

bool kaMetaObject::isOfType(const kaMetaObject* other) const
{
    if (!other) return false;
    // Walks the parent chain, so a class counts as being of its own type.
    for (const kaMetaObject* meta = this; meta; meta = meta->_parent) {
        if (meta == other) return true;
    }
    return false;
}

kaObject* kaMetaObject::create(kaMemoryPool* pool, bool full)
{
    if (!_valid) return nullptr;
    kaMetaObject* target = this;
    // Follows the abstract proxy chain to the class actually built. It stops at a self-proxy or
    // after 16 hops. If A is proxied to B and B to C, asking A builds a C.
    for (int hops = 0; target->_abstractProxy && target->_abstractProxy != target && hops < 16; ++hops) {
        target = target->_abstractProxy;
    }
    if (!target->_valid || !target->canConstruct()) return nullptr;
    if (!pool) pool = kaMemoryPoolDefault_function();
    // Uses the default pool when none is given. The storage is zeroed before the constructor runs.
    void* storage = pool->_allocateBlock(target->_allocSize, 0);
    if (!storage) return nullptr;
    std::memset(storage, 0, target->_allocSize);
    kaObject* object = target->_construct(storage);
    object->_setPoolStorage(true);
    // full is true for createInstance and false for createInstanceForRead.
    object->_instantiateFields(full);
    return object;
}

kaObject* kaMetaObject::createInstance(kaMemoryPool* pool)
{
    return create(pool, true);
}

kaObject* kaMetaObject::createInstanceForRead(kaMemoryPool* pool)
{
    return create(pool, false);
}

kaMetaField* kaMetaObject::getIndexedMetaField(int index) const
{
    if (index < 0 || index >= _fieldCount) return nullptr;
    return _fields[index];
}

int kaMetaObject::getMetaFieldIndex(const char* name) const
{
    if (!name) return -1;
    // Searches from the end, so a class's own field shadows an inherited field of the same name.
    for (int i = _fieldCount - 1; i >= 0; --i) {
        const char* fieldName = _fields[i]->getFieldName();
        if (fieldName && std::strcmp(fieldName, name) == 0) return i;
    }
    return -1;
}

kaMetaField* kaMetaObject::getMetaField(const char* name) const
{
    return getIndexedMetaField(getMetaFieldIndex(name));
}

void kaMetaObject::appendMetaField(kaMetaField* field)
{
    if (!field) return;
    if (_fieldCount == _fieldCapacity) {
        // Capacity starts at 8 and doubles (8, 16, 32...). If reallocation fails, the field is
        // reported and not added.
        const int capacity = _fieldCapacity ? _fieldCapacity * 2 : 8;
        kaMetaField** fields = static_cast<kaMetaField**>(
            kaMemoryPoolMetaData_function()->reallocate(_fields, sizeof(kaMetaField*) * static_cast<size_t>(capacity)));
        if (!fields) {
            kaReportError("Class %s: no memory for its field list", _name ? _name : "");
            return;
        }
        _fields = fields;
        _fieldCapacity = capacity;
    }
    // The list holds one reference per entry.
    field->ref();
    _fields[_fieldCount++] = field;
}

bool kaMetaObject::validateAndSetMetaField(int index, kaMetaField* field)
{
    if (index < 0 || index >= _fieldCount || !field) {
        kaReportError("validateAndSetMetaField() given an index (%d) not between 0 and getMetaFieldCount()-1 (%d) "
                      "or a null field",
                      index, _fieldCount - 1);
        return false;
    }
    // A field that fails validation leaves the list unchanged.
    if (!field->validate()) return false;
    field->ref();
    kaMetaField* old = _fields[index];
    _fields[index] = field;
    // The new field goes into its static before the old one is released.
    if (field->getExternalStorage()) *field->getExternalStorage() = field;
    kaObject::release(old);
    return true;
}

void kaMetaObject::removeMetaField(int index)
{
    if (index < 0 || index >= _fieldCount) return;
    kaMetaField* field = _fields[index];
    // Later fields move down one place, so indices above the removed one drop by one.
    for (int i = index + 1; i < _fieldCount; ++i) _fields[i - 1] = _fields[i];
    --_fieldCount;
    forgetStatic(this, field);
    kaObject::release(field);
}

kaMetaObject* kaMetaObject::findType(const char* name)
{
    if (!name) return nullptr;
    Registry& reg = registry();
    auto found = reg.byName.find(name);
    return found == reg.byName.end() ? nullptr : found->second;
}

kaSmartPointer<kaObject> kaMetaObject::createInstanceRef(const char* name, kaMemoryPool* pool)
{
    kaSmartPointer<kaObject> pointer;
    kaMetaObject* meta = findType(name);
    if (!meta) {
        kaReportError("createInstanceRef() given the name of no registered class (%s)", name ? name : "(null)");
        return pointer;
    }
    pointer.adopt(meta->createInstance(pool));
    return pointer;
}

void kaMetaObject::registerClassRegistrationCallback(RegistrationCallback callback)
{
    if (!callback) return;
    registry().callbacks.push_back(callback);
}

// Only the first matching entry is removed.
void kaMetaObject::unregisterClassRegistrationCallback(RegistrationCallback callback)
{
    std::vector<RegistrationCallback>& callbacks = registry().callbacks;
    for (size_t i = 0; i < callbacks.size(); ++i) {
        if (callbacks[i] == callback) {
            callbacks.erase(callbacks.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

int kaMetaObject::getRegisteredTypeCount()
{
    return static_cast<int>(registry().order.size());
}

kaMetaObject* kaMetaObject::getRegisteredType(int index)
{
    Registry& reg = registry();
    if (index < 0 || index >= static_cast<int>(reg.order.size())) return nullptr;
    return reg.order[static_cast<size_t>(index)].meta;
}

int kaMetaObject::getRegistrationMark()
{
    return getRegisteredTypeCount();
}

// Undoes registrations newest first until mark remain. For each class it runs the class destructor
// and forgets the register function's state so it can run again. It also drops the name if it
// still maps to this meta object, then clears the object. The meta object stays allocated and in
// its slot, ready to register again.
void kaMetaObject::unregisterClassesAfter(int mark)
{
    Registry& reg = registry();
    if (mark < 0) mark = 0;
    while (static_cast<int>(reg.order.size()) > mark) {
        RegisteredClass entry = reg.order.back();
        reg.order.pop_back();
        kaMetaObject* meta = entry.meta;
        if (meta->_classDestructor) meta->_classDestructor();
        if (entry.registerInternal) reg.states.erase(entry.registerInternal);
        auto named = reg.byName.find(meta->_name ? meta->_name : "");
        if (named != reg.byName.end() && named->second == meta) reg.byName.erase(named);
        meta->_clear();
    }
}

KA_REFLECT_CLASS(kaCoreReflection, kaMetaObject, KA_CONCRETE) {}

// ---------------------------------------------------------------------------
// kaClassRegistration

kaClassRegistration::kaClassRegistration(kaMetaObject* meta)
    : _meta(meta), _baseIndex(meta ? meta->getMetaFieldCount() : 0), _abstractProxy(nullptr), _writeProxy(nullptr),
      _userRegister(nullptr), _classDestructor(nullptr), _dependencyCount(0)
{}

kaClassRegistration::~kaClassRegistration() {}

// A null field means creation failed; it is reported and skipped. slot is the class's static for
// this field, and validateFields writes the field into it once it passes.
void kaClassRegistration::appendField(kaMetaField* field, const char* name, kaMetaField** slot, ptrdiff_t offset,
                                      size_t count, size_t memberSize)
{
    if (!field) {
        kaReportError("Class %s: the meta field of %s could not be created", _meta->getName(), name ? name : "");
        return;
    }
    field->setFieldName(name);
    field->setOffset(offset);
    field->setNum(static_cast<int>(count));
    field->setMemberSize(memberSize);
    field->setExternalEnumStorage(slot);
    field->setOwnerMeta(_meta);
    _meta->appendMetaField(field);
    field->release(); // the meta object holds it now
}

// A re-declared inherited field gets a clone owned by this class at the same index, leaving the
// parent's field and static untouched. Returns null if nothing of that name is inherited, or if
// cloning or validation fails.
kaMetaField* kaClassRegistration::replaceInheritedField(const char* name, kaMetaField** slot)
{
    const int index = _meta->getMetaFieldIndex(name);
    kaMetaField* inherited = _meta->getIndexedMetaField(index);
    if (!inherited) {
        kaReportError("Class %s inherits no field %s to re-declare", _meta->getName(), name ? name : "(null)");
        return nullptr;
    }
    kaMetaField* copy = inherited->cloneField();
    if (!copy) return nullptr;
    copy->setOwnerMeta(_meta);
    copy->setExternalEnumStorage(slot);
    const bool replaced = _meta->validateAndSetMetaField(index, copy);
    copy->release(); // the meta object holds it now (or it is gone)
    return replaced ? copy : nullptr;
}

void kaClassRegistration::addDependency(kaArkRegisterFunction dependency)
{
    if (!dependency) return;
    // _dependencies has a fixed size, and further dependencies are reported and dropped.
    if (_dependencyCount >= static_cast<int>(sizeof(_dependencies) / sizeof(_dependencies[0]))) {
        kaReportError("Class %s: too many dependencies", _meta->getName());
        return;
    }
    _dependencies[_dependencyCount++] = dependency;
}

bool kaClassRegistration::validateFields()
{
    bool valid = true;
    // Only fields from _baseIndex on are checked, since inherited ones were checked with their
    // parent. i is not advanced after a removal because the next field moves into slot i.
    for (int i = _baseIndex; i < _meta->getMetaFieldCount();) {
        kaMetaField* field = _meta->getIndexedMetaField(i);
        if (!field->validate()) {
            // Reads and writes through a field that does not fit its member would reach the
            // neighbouring members: the class registers without it.
            kaReportError("Class %s registers without its field %s", _meta->getName(),
                          field->getFieldName() ? field->getFieldName() : "");
            _meta->removeMetaField(i);
            valid = false;
            continue;
        }
        if (field->getExternalStorage()) *field->getExternalStorage() = field;
        ++i;
    }
    return valid;
}

void kaClassRegistration::finish()
{
    // The proxies are made by calling their functions now, after the class is valid.
    if (_abstractProxy) _meta->setAbstractProxy(_abstractProxy());
    if (_writeProxy) _meta->setWriteProxy(_writeProxy());
    if (_classDestructor) _meta->registerClassDestructor(_classDestructor);
    for (int i = 0; i < _dependencyCount; ++i) _dependencies[i]();
    if (_userRegister) _userRegister();
}

} // namespace Vesk
