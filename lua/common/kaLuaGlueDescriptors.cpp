// The binding's descriptors: classes and their tree, methods, fields, enumerations, registrars and
// the index of reflected meta fields.

#include "kaLuaGlueInternal.h"

#include <kaLua/kaLuaState.h>

#include <basken/kaMemoryPool.h>

#include <cstring>
#include <new>

namespace Vesk {
namespace Lua {

// Emits the Hashed template's code here for each kind of descriptor.
template class Hashed<kaLuaGlue::Class, 7>;
template class Hashed<kaLuaGlue::Method, 8>;
template class Hashed<kaLuaGlue::Field, 8>;
template class Hashed<kaLuaGlue::Enum, 4>;
template class Hashed<kaLuaGlue::Enum::Value, 8>;

namespace {

// The source name that every tracked allocation and free of the descriptors reports.
const char* const kGlueSource = "common/kaLuaGlue";

// The room that Class::operator new made, picked up by the constructor of that object.
void* s_pendingBlock = nullptr;
// The field slots that follow the Class head in the block just allocated, and how many there are;
// the constructor copies them.
kaLuaGlue::Field* s_pendingFields = nullptr;
int s_pendingRoom = 0;

// Rounds up to a multiple of 16: 40 becomes 48, and 48 stays 48.
size_t roundUp16(size_t size)
{
    return (size + 15) & ~static_cast<size_t>(15);
}

unsigned int memberKey(const void* owner, const char* name)
{
    // Mixing the owner's address into the key files one name under different keys for different
    // owners. Keys can still collide, so every lookup compares the owner and the name as well.
    return hashAddress(owner) ^ static_cast<unsigned int>(hashString(name));
}

// One entry of the index of reflected meta fields.
struct MetaFieldEntry : public Hashed<MetaFieldEntry, 10> {
    // Keyed by meta object and field name, the same key findMetaField looks up.
    MetaFieldEntry(kaMetaObject* m, kaMetaField* f)
        : Hashed<MetaFieldEntry, 10>(memberKey(m, f->getFieldName())), meta(m), field(f)
    {}
    kaMetaObject* meta;
    kaMetaField* field;
};

} // namespace

// --- hashing ---

int hashString(const char* text, int length, int seed)
{
    uint32_t h = static_cast<uint32_t>(seed);
    for (int i = 0; i < length; ++i)
        h = h * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    return static_cast<int>(h);
}

int hashString(const char* text)
{
    // findClass and findValue look up with this hash of the whole string, seeded with 0.
    return hashString(text, static_cast<int>(std::strlen(text)), 0);
}

// --- memory of the descriptors ---

void* kaLuaGlue::allocate(size_t size)
{
    // Takes memory from the pool when one is set and from the general heap otherwise; release
    // frees blocks of either kind the same way.
    if (_MemPool)
        return kaMemory::kaMallocFromPoolTracked(size, _MemPool, kLuaTrackingTag, nullptr, nullptr, kGlueSource,
                                                 __LINE__, 0);
    return kaMemory::kaMallocTracked(size, kLuaTrackingTag, nullptr, nullptr, kGlueSource, __LINE__, 0);
}

void kaLuaGlue::release(void* block)
{
    kaMemory::kaFreeTracked(block, kLuaTrackingTag, nullptr, nullptr, kGlueSource, __LINE__, 0);
}

// --- meta-field index ---

void kaLuaGlue::registerMeta(kaMetaObject* meta)
{
    if (!meta) return;
    const int count = meta->getMetaFieldCount();
    for (int i = 0; i < count; ++i) {
        kaMetaField* field = meta->getIndexedMetaField(i);
        // Fields without a name are skipped, and so is a field whose entry cannot be allocated.
        // Calling this again for the same meta adds a second set of entries.
        if (!field || !field->getFieldName()) continue;
        void* block = allocate(sizeof(MetaFieldEntry));
        if (block) new (block) MetaFieldEntry(meta, field);
    }
}

kaMetaField* kaLuaGlue::findMetaField(const kaMetaObject* meta, const char* name)
{
    for (MetaFieldEntry::KeyIterator it(memberKey(meta, name)); it.current(); it.advance()) {
        MetaFieldEntry* entry = it.current();
        // Keys can collide, so both the meta object and the name are compared.
        if (entry->meta == meta && std::strcmp(entry->field->getFieldName(), name) == 0) return entry->field;
    }
    return nullptr;
}

void deleteMetaFieldEntries()
{
    MetaFieldEntry::Iterator it;
    while (MetaFieldEntry* entry = it.current()) {
        // Advancing before destroying keeps the iterator off the entry that is about to be
        // released.
        it.advance();
        entry->~MetaFieldEntry();
        kaLuaGlue::release(entry);
    }
}

bool metaFieldIndexEmpty()
{
    // True when no entry of the index exists.
    return MetaFieldEntry::_Count == 0;
}

// --- Class ---

void* kaLuaGlue::Class::operator new(size_t size, size_t fieldCount) noexcept
{
    // The block holds the Class head, padded to 16 bytes, followed by fieldCount Field slots. For
    // example, a 200-byte head with 3 fields takes 208 + 3 * sizeof(Field) bytes. Because the
    // function is noexcept, returning null makes the new-expression yield null without running the
    // constructor.
    const size_t head = roundUp16(size);
    void* block = kaLuaGlue::allocate(head + fieldCount * sizeof(Field));
    if (!block) return nullptr;
    s_pendingBlock = block;
    s_pendingFields = reinterpret_cast<Field*>(static_cast<char*>(block) + head);
    s_pendingRoom = static_cast<int>(fieldCount);
    return block;
}

void kaLuaGlue::Class::operator delete(void* block)
{
    kaLuaGlue::release(block);
}

kaLuaGlue::Class::Class(const char* name, const char* parentName, Function gcFunc, Function peerFunc,
                        Function getFieldFunc, Function setFieldFunc, Function callFunc)
    : Hashed<Class, 7>(name), _name(name), _meta(kaMetaObject::findType(name)), _parent(nullptr), _firstChild(nullptr),
      _prevSibling(nullptr), _nextSibling(nullptr), _parentName(parentName), _luaIsOwnerTag(kNoTag),
      _cxxIsOwnerTag(kNoTag), _classTag(kNoTag), _methodTableRef(LUA_NOREF), _memberCacheRef(LUA_NOREF),
      _indexGetter(nullptr), _indexSetter(nullptr), _gcFunc(gcFunc), _setFieldFunc(setFieldFunc),
      _getFieldFunc(getFieldFunc), _callFunc(callFunc), _peerFunc(peerFunc), _alternate(nullptr), _fields(nullptr),
      _fieldRoom(0)
{
    // Only an object built at the very block that operator new just handed out claims the field
    // room; any other Class has none. Clearing the pending block keeps a later Class from claiming
    // the same room.
    if (s_pendingBlock == static_cast<void*>(this)) {
        _fields = s_pendingFields;
        _fieldRoom = s_pendingRoom;
    }
    s_pendingBlock = nullptr;
    // Meta fields are indexed even for a duplicate name, since this step runs before the duplicate
    // check.
    if (_meta) kaLuaGlue::registerMeta(_meta);

    // A second class of an existing name stays outside the tree.
    for (KeyIterator it(getHashKey()); it.current(); it.advance()) {
        Class* other = it.current();
        if (other != this && std::strcmp(other->_name, name) == 0) return;
    }
    // The class with the empty name is the global class.
    if (!*name) kaLuaGlue::_GlobalClass = this;

    // Classes constructed earlier that named this class as their parent are attached now.
    // MissingParent counts those still waiting, which lets the scan stop early.
    if (MissingParent > 0) {
        Iterator it;
        for (; it.current() && MissingParent > 0; it.advance()) {
            Class* waiting = it.current();
            if (waiting != this && !waiting->_parent && waiting->_parentName &&
                std::strcmp(waiting->_parentName, name) == 0) {
                waiting->setParent(this);
                --MissingParent;
            }
        }
    }
    // When the parent is not constructed yet, the class waits and is adopted once the parent's
    // constructor runs.
    if (parentName) {
        Class* parent = nullptr;
        for (KeyIterator it(static_cast<unsigned int>(hashString(parentName))); it.current(); it.advance()) {
            if (it.current() != this && std::strcmp(it.current()->_name, parentName) == 0) {
                parent = it.current();
                break;
            }
        }
        if (parent) setParent(parent);
        else ++MissingParent;
    }
}

kaLuaGlue::Class::~Class()
{
    if (kaLuaGlue::_GlobalClass == this) kaLuaGlue::_GlobalClass = nullptr;
}

void kaLuaGlue::Class::registerFields() {}
void kaLuaGlue::Class::registerMethods() {}

void kaLuaGlue::Class::setParent(Class* parent)
{
    // A class takes a parent only once and is linked at the front of the parent's child list.
    if (_parent || !parent) return;
    _parent = parent;
    _prevSibling = nullptr;
    _nextSibling = parent->_firstChild;
    if (_nextSibling) _nextSibling->_prevSibling = this;
    parent->_firstChild = this;
}

// Counts the steps from other up to this class. For example, with C derived from B derived from A,
// A->getInheritanceDepth(C) is 2; the result is -1 when this class is not other or one of its
// ancestors.
int kaLuaGlue::Class::getInheritanceDepth(const Class* other) const
{
    int depth = 0;
    for (const Class* c = other; c; c = c->_parent, ++depth)
        if (c == this) return depth;
    return -1;
}

// Searches depth-first through the descendants. distance goes up by one per level and is restored
// on backtracking, so a match adds its depth below this class: a grandchild's tag adds 2 to the
// caller's starting value.
bool kaLuaGlue::Class::isBaseOfInstance(int tag, int& distance) const
{
    if (tag == _luaIsOwnerTag || tag == _cxxIsOwnerTag) return true;
    for (const Class* child = _firstChild; child; child = child->_nextSibling) {
        ++distance;
        if (child->isBaseOfInstance(tag, distance)) return true;
        --distance;
    }
    return false;
}

bool kaLuaGlue::Class::isBaseOfClass(int tag) const
{
    if (tag == _classTag) return true;
    for (const Class* child = _firstChild; child; child = child->_nextSibling)
        if (child->isBaseOfClass(tag)) return true;
    return false;
}

kaLuaGlue::Class* kaLuaGlue::Class::findClass(const char* name)
{
    if (!name) return nullptr;
    for (KeyIterator it(static_cast<unsigned int>(hashString(name))); it.current(); it.advance())
        if (std::strcmp(it.current()->_name, name) == 0) return it.current();
    return nullptr;
}

// The prefix need not end with a NUL; a name matches only when it has exactly length characters.
kaLuaGlue::Class* kaLuaGlue::Class::findClass(const char* prefix, int length)
{
    if (!prefix || length < 0) return nullptr;
    for (KeyIterator it(static_cast<unsigned int>(hashString(prefix, length, 0))); it.current(); it.advance()) {
        const char* name = it.current()->_name;
        if (std::strlen(name) == static_cast<size_t>(length) && std::strncmp(name, prefix, length) == 0)
            return it.current();
    }
    return nullptr;
}

kaLuaGlue::Class* kaLuaGlue::Class::findClass(int tag)
{
    // The unknown-object tag and kNoTag never name a class.
    if (tag == kaLuaGlue::_UnknownObjTag || tag == kNoTag) return nullptr;
    for (Iterator it; it.current(); it.advance())
        if (it.current()->_luaIsOwnerTag == tag || it.current()->_cxxIsOwnerTag == tag) return it.current();
    return nullptr;
}

kaLuaGlue::Class* kaLuaGlue::Class::findClass(const kaMetaObject* meta)
{
    // Walks up the meta objects' parents to the nearest one that has a bound class.
    for (const kaMetaObject* m = meta; m; m = m->getParent())
        if (Class* cls = findClass(m->getName())) return cls;
    return nullptr;
}

kaLuaGlue::Class* kaLuaGlue::Class::findClassOfClassTag(int tag)
{
    if (tag == kNoTag) return nullptr;
    for (Iterator it; it.current(); it.advance())
        if (it.current()->_classTag == tag) return it.current();
    return nullptr;
}

void kaLuaGlue::Class::deleteClasses()
{
    Iterator it;
    while (Class* cls = it.current()) {
        // Advancing before the delete keeps the iterator off the freed class.
        it.advance();
        delete cls;
    }
}

// --- Method ---

kaLuaGlue::Method::Method(Function func, int index, const char* name, const Type& returnType, Class* cls,
                          bool isVirtual, int numArgs)
    : Hashed<Method, 8>(memberKey(cls, name)), _name(name), _returnType(returnType), _class(cls), _func(func),
      _nextOverride(nullptr), _index(static_cast<short>(index)), _numArgs(static_cast<unsigned int>(numArgs)),
      _hasSelf(returnType._type != kConstructor && cls->_name[0] != 0), _unique(1), _writesBack(0),
      _virtual(isVirtual ? 1 : 0), _plainCall(0)
{}

// One block holds the Method followed by numArgs argument Types, which start as default Types
// until the caller fills them. Constructors and methods of the global class have no receiver.
kaLuaGlue::Method* kaLuaGlue::Method::create(Function func, int index, const char* name, const Type& returnType,
                                             Class* cls, bool isVirtual, int numArgs)
{
    if (numArgs < 0) numArgs = 0;
    void* block = kaLuaGlue::allocate(sizeof(Method) + sizeof(Type) * static_cast<size_t>(numArgs));
    if (!block) return nullptr;
    Method* method = new (block) Method(func, index, name, returnType, cls, isVirtual, numArgs);
    for (int i = 0; i < numArgs; ++i) new (&method->getArgs()[i]) Type();
    return method;
}

kaLuaGlue::Method* kaLuaGlue::Method::findClassMethod(const Class* cls, const char* name, bool callback)
{
    for (KeyIterator it(memberKey(cls, name)); it.current(); it.advance()) {
        Method* m = it.current();
        // The callback flag keeps a callback apart from a callable method of the same name.
        if (m->_class == cls && m->isCallback() == callback && std::strcmp(m->_name, name) == 0) return m;
    }
    return nullptr;
}

kaLuaGlue::Method* kaLuaGlue::Method::findMethod(const Class* cls, const char* name, bool callback)
{
    // The nearest class that declares the name wins.
    for (const Class* c = cls; c; c = c->_parent)
        if (Method* m = findClassMethod(c, name, callback)) return m;
    return nullptr;
}

void kaLuaGlue::Method::createMethods(Class* cls, Function functionA, Function functionB, const char* const* strings,
                                      int count, const unsigned int* words, Method** slots)
{
    for (int i = 0; i < count; ++i) {
        // The head word holds the slot index in bits 0-7, the argument count in bits 8-12, the
        // name's string index in bits 13-29, the choice of functionA in bit 30 and the virtual
        // flag in bit 31. A return-type word follows, then one word per argument.
        const unsigned int head = *words++;
        const int index = static_cast<int>(head & 0xFFu);
        const int numArgs = static_cast<int>((head >> 8) & 0x1Fu);
        const char* name = strings[(head >> 13) & 0x1FFFFu];
        const bool isVirtual = (head >> 31) != 0;
        const Type returnType(*words++, strings);
        Method* method =
            create((head & (1u << 30)) ? functionA : functionB, index, name, returnType, cls, isVirtual, numArgs);
        for (int a = 0; a < numArgs; ++a) {
            // The argument words are read even when create failed, so the stream stays aligned for
            // the next method.
            const Type arg(*words++, strings);
            if (method) method->getArgs()[a] = arg;
        }
        // Virtual methods are also stored by their slot index.
        if (method && isVirtual && slots) slots[index] = method;
    }
}

void kaLuaGlue::Method::deleteMethods()
{
    Iterator it;
    while (Method* m = it.current()) {
        it.advance();
        m->~Method();
        kaLuaGlue::release(m);
    }
}

// Links methods of the same class and name into an override ring and marks every one of them not
// unique. A method that shares its name with a method of an ancestor is also not unique, and so is
// that ancestor's method. Methods created after a run are not linked.
void kaLuaGlue::Method::updateUniqueness()
{
    for (Iterator it; it.current(); it.advance()) {
        Method* m = it.current();
        // Only a method not yet in a ring starts one, and each other method is linked right after
        // it. For example, with m, a and b, the result is m→b→a, and a then closes the ring back
        // to m.
        if (!m->_nextOverride) {
            Method* last = nullptr;
            for (KeyIterator k(m->getHashKey()); k.current(); k.advance()) {
                Method* other = k.current();
                if (other == m || other->_class != m->_class || std::strcmp(other->_name, m->_name) != 0) continue;
                // A method that is already in a ring is not moved.
                if (other->_nextOverride) continue;
                m->_unique = 0;
                other->_unique = 0;
                other->_nextOverride = m->_nextOverride;
                m->_nextOverride = other;
                if (!last) last = other;
            }
            // The first one linked closes the ring back to the method.
            if (last) last->_nextOverride = m;
        }
        for (const Class* ancestor = m->_class->_parent; ancestor; ancestor = ancestor->_parent) {
            for (KeyIterator k(memberKey(ancestor, m->_name)); k.current(); k.advance()) {
                Method* other = k.current();
                if (other->_class == ancestor && std::strcmp(other->_name, m->_name) == 0) {
                    other->_unique = 0;
                    m->_unique = 0;
                }
            }
        }
    }
}

// --- Field ---

kaLuaGlue::Field::Field(const char* name, const Type& type, int id, Class* cls)
    : Hashed<Field, 8>(memberKey(cls, name)), _type(type), _name(name), _class(cls),
      _id(static_cast<unsigned int>(id) & 0x3FFFu)
{}

kaLuaGlue::Field* kaLuaGlue::Field::findClassField(const Class* cls, const char* name)
{
    for (KeyIterator it(memberKey(cls, name)); it.current(); it.advance()) {
        Field* f = it.current();
        if (f->_class == cls && std::strcmp(f->_name, name) == 0) return f;
    }
    return nullptr;
}

kaLuaGlue::Field* kaLuaGlue::Field::findField(const Class* cls, const char* name)
{
    for (const Class* c = cls; c; c = c->_parent)
        if (Field* f = findClassField(c, name)) return f;
    return nullptr;
}

void kaLuaGlue::Field::createFields(Class* cls, const char* const* strings, int count, const unsigned int* words)
{
    // When there are more fields than the class reserved, the count is cut to the room and
    // reported.
    if (count > cls->_fieldRoom) {
        kaReportError("Class %s was allocated with room for %d fields, not %d", cls->_name, cls->_fieldRoom, count);
        count = cls->_fieldRoom;
    }
    for (int i = 0; i < count; ++i) {
        // Two words per field: the head holds the name's string index above bit 14 and the id in
        // its low 14 bits; the second word holds the type.
        const unsigned int head = words[2 * i];
        const Type type(words[2 * i + 1], strings);
        // Each field is built in the slot the class reserved, not in a block of its own.
        new (&cls->_fields[i]) Field(strings[head >> 14], type, static_cast<int>(head & 0x3FFFu), cls);
    }
}

void kaLuaGlue::Field::deleteFields()
{
    // Fields live in their class's block, so they are only destroyed here, not released.
    Iterator it;
    while (Field* f = it.current()) {
        it.advance();
        f->~Field();
    }
}

// --- Enum ---

kaLuaGlue::Enum::Enum(const char* name, int count, Class* cls)
    : Hashed<Enum, 4>(memberKey(cls, name)), _name(name), _count(count), _class(cls)
{}

kaLuaGlue::Enum* kaLuaGlue::Enum::create(const char* name, int count, Class* cls)
{
    if (count < 0) count = 0;
    // The enum's values follow the Enum in the same block.
    void* block = kaLuaGlue::allocate(sizeof(Enum) + sizeof(Enum::Value) * static_cast<size_t>(count));
    return block ? new (block) Enum(name, count, cls) : nullptr;
}

kaLuaGlue::Enum* kaLuaGlue::Enum::findEnum(const char* name, const Class* cls)
{
    // Only the given class is searched, not its parents.
    for (KeyIterator it(memberKey(cls, name)); it.current(); it.advance())
        if (it.current()->_class == cls && std::strcmp(it.current()->_name, name) == 0) return it.current();
    return nullptr;
}

void kaLuaGlue::Enum::createEnums(Class* cls, const char* const* strings, int count, const unsigned int* words)
{
    for (int i = 0; i < count; ++i) {
        // The head holds the value count in its low 14 bits and the name's string index above
        // them; then come one name-index word and one value word per value.
        const unsigned int head = *words++;
        const int valueCount = static_cast<int>(head & 0x3FFFu);
        Enum* e = create(strings[head >> 14], valueCount, cls);
        for (int v = 0; v < valueCount; ++v) {
            const char* name = strings[*words++];
            // The value words are read even when create failed, so the following enums stay
            // aligned.
            const int value = static_cast<int>(*words++);
            if (e) new (&e->getValues()[v]) Enum::Value(e, name, value);
        }
    }
}

void kaLuaGlue::Enum::deleteEnums()
{
    Iterator it;
    while (Enum* e = it.current()) {
        it.advance();
        e->~Enum();
        kaLuaGlue::release(e);
    }
}

// A value is keyed by its name alone, so findValue has to check the class itself.
kaLuaGlue::Enum::Value::Value(Enum* owner, const char* name, int value)
    : Hashed<Enum::Value, 8>(name), _enum(owner), _name(name), _value(value)
{}

kaLuaGlue::Enum::Value* kaLuaGlue::Enum::Value::findValue(const char* name, const Class* cls)
{
    for (KeyIterator it(static_cast<unsigned int>(hashString(name))); it.current(); it.advance()) {
        Value* v = it.current();
        // The first value of that name whose enum belongs to cls or one of cls's ancestors wins.
        if (std::strcmp(v->_name, name) == 0 && v->_enum->_class->getInheritanceDepth(cls) >= 0) return v;
    }
    return nullptr;
}

void kaLuaGlue::Enum::Value::deleteValues()
{
    // Values live inside their enum's block, so they are only destroyed here.
    Iterator it;
    while (Value* v = it.current()) {
        it.advance();
        v->~Value();
    }
}

// --- Registrar ---

kaLuaGlue::Registrar* kaLuaGlue::Registrar::_First = nullptr;

kaLuaGlue::Registrar::Registrar(InitFunc initFunc, Pass pass)
    : _pass(pass), _initFunc(initFunc), _lwrapper(nullptr), _next(_First), _prev(nullptr)
{
    // Each new registrar goes to the front of the list, so the most recently constructed comes
    // first.
    if (_First) _First->_prev = this;
    _First = this;
}

// The number of constructed classes whose named parent has not been constructed yet.
int kaLuaGlue::Class::MissingParent = 0;

} // namespace Lua
} // namespace Vesk
