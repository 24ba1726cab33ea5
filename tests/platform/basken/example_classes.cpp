/*
 * Defines the example library's reflected classes; each KA_REFLECT_CLASS block registers its
 * class's fields with their defaults, persistence, ownership flags, proxies, dependencies and
 * class hooks. The node's hooks only count their calls and keep the last state they were given.
 * The base and derived classes number their registration hooks through one shared counter, so a
 * caller can read which hooks ran and in what order. The owner acts on its read _step value in its
 * after-read hooks and frees its block itself on release, and the vector field kind copies a whole
 * kaExampleVec3 in and out.
 */
#include "example_classes.h"

#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaObjectFile.h>

#include <cstring>

namespace Vesk {
namespace Example {

int gExampleInitWork = 0;
int gExampleInitCalls = 0;

// Every call is counted in gExampleInitCalls, but the static flag lets the work counted in
// gExampleInitWork run only on the first call.
void _example_Init()
{
    static bool done = false;
    ++gExampleInitCalls;
    if (done) return;
    done = true;
    ++gExampleInitWork;
}

// Builds the enum's description from the header's X-list, so ROUND, SQUARE and STAR map to 0, 1
// and 7.
KA_DEFINE_META_ENUM(KA_EXAMPLE_SHAPE, KA_EXAMPLE_SHAPE_VALUES)

// ---------------------------------------------------------------------------

kaExampleLeaf::kaExampleLeaf() : _count(0), _weight(0.0f), _visible(false), _shape(KA_EXAMPLE_SHAPE_ROUND), _scratch(0)
{
    for (unsigned char& t : _tint) t = 0;
}

// The reflected defaults (count 3, weight 1.5, visible, SQUARE) differ from the constructor's
// values, so an object shows whether they were applied.
KA_REFLECT_CLASS(kaExampleReflection, kaExampleLeaf, KA_CONCRETE)
{
    KA_FIELD(count)->setDefault(3);
    KA_FIELD(weight)->setDefault(1.5f);
    KA_FIELD(visible)->setDefault(true);
    KA_FIELD(shape)->setDefault(KA_EXAMPLE_SHAPE_SQUARE)->setGetMetaEnumFunction(&getKA_EXAMPLE_SHAPEMetaEnum);
    KA_FIELD(label)->setDefault("unnamed");
    KA_FIELD(tint)->setDefault(255);
    KA_FIELD(scratch)->setPersistent(false);
}

// ---------------------------------------------------------------------------

int kaExampleNode::gReleased = 0;

kaExampleNode::kaExampleNode()
    : _buddy(nullptr), _children(nullptr), _samples(nullptr), _numbers(nullptr), _abstractCalls(0), _concreteCalls(0),
      _preWriteCalls(0), _postReadCalls(0), _postFileReadCalls(0), _abstractNow(false), _concreteSource(nullptr),
      _instantiatedFull(false)
{}

void kaExampleNode::makeAbstract(kaMetaObject*)
{
    ++_abstractCalls;
    _abstractNow = true;
}

void kaExampleNode::makeConcrete(kaMetaObject* sourceType)
{
    ++_concreteCalls;
    _abstractNow = false;
    _concreteSource = sourceType;
}

void kaExampleNode::preWrite()
{
    ++_preWriteCalls;
}

void kaExampleNode::postRead()
{
    ++_postReadCalls;
}

void kaExampleNode::postFileRead()
{
    ++_postFileReadCalls;
}

void kaExampleNode::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    _instantiatedFull = full;
}

void kaExampleNode::userRelease()
{
    ++gReleased;
    kaObject::userRelease();
}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleNode, KA_CONCRETE)
{
    KA_FIELD(leaf);  // reference counted: the member is a smart pointer
    KA_FIELD(buddy); // any engine object, no reference held
    KA_FIELD(children)->setConstruct(true);
    // The samples block is described as floats and flagged for destruction, while _children and
    // _numbers above are flagged for construction.
    KA_FIELD(samples)->setMemType(kaFloatMetaField::getMetaField())->setDestruct(true);
    KA_FIELD(numbers)->setConstruct(true);
    KA_DEPENDS_ON(kaExampleLeaf);
    KA_DEPENDS_ON(kaObjectList);
    KA_DEPENDS_ON(kaIntList);
}

// ---------------------------------------------------------------------------

kaExampleOwner::kaExampleOwner() : _bytes(nullptr), _step(0) {}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleOwner, KA_CONCRETE)
{
    KA_FIELD(bytes)->setMemType(kaUnsignedCharMetaField::getMetaField());
    KA_FIELD(step);
}

void kaExampleOwner::postRead()
{
    kaObject::postRead();
    if (_step == 3) kaObjectFileReader::refuseCurrentFile("an owner asked to refuse in postRead");
}

void kaExampleOwner::postFileRead()
{
    kaObject::postFileRead();
    // For _step 1 a block twice the size of the read one takes its place (a 64-byte block becomes
    // 128 bytes); the reader is told of the swap while the old block still exists, and only then
    // is the old block freed and the field moved.
    if (_step == 1 && _bytes) {
        unsigned char* block = static_cast<unsigned char*>(
            kaMemory::kaMallocTracked(2 * kaMemory::getBlockSize(_bytes), 16, "Gfx", "owner", __FILE__, __LINE__, 0));
        kaObjectFileReader::replaceReadBlock(_bytes, block);
        kaMemory::kaFreeTracked(_bytes, 16, "Gfx", "owner", __FILE__, __LINE__, 0);
        _bytes = block;
    }
    if (_step == 2) kaObjectFileReader::refuseCurrentFile("an owner asked to refuse in postFileRead");
}

void kaExampleOwner::userRelease()
{
    // The block is freed with the same alignment and tags it was allocated with, and the pointer
    // is cleared so a second release frees nothing.
    if (_bytes) kaMemory::kaFreeTracked(_bytes, 16, "Gfx", "owner", __FILE__, __LINE__, 0);
    _bytes = nullptr;
    kaObject::userRelease();
}

// ---------------------------------------------------------------------------

kaExampleShape::kaExampleShape() : _sides(0) {}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleShape, KA_ABSTRACT)
{
    KA_FIELD(sides)->setDefault(4);
    KA_PROXY(kaExamplePlatformShape);
}

kaExamplePlatformShape::kaExamplePlatformShape() : _deviceHandle(0) {}

KA_REFLECT_CLASS(kaExampleReflection, kaExamplePlatformShape, KA_CONCRETE)
{
    KA_FIELD(deviceHandle)->setDefault(99)->setPersistent(false);
    // The platform class is written under kaExampleShape's name, and its device handle (default
    // 99) is not persistent.
    KA_WRITE_PROXY(kaExampleShape);
}

// ---------------------------------------------------------------------------

int kaExampleBase::gRegisterCalls = 0;
int kaExampleBase::gUnregisterCalls = 0;
int kaExampleBase::gOrder = 0;
// -1 means the class's hook has not run; gOrder is shared, so if the base registers first it gets
// 0 and the derived class gets 1.
int kaExampleBase::gRegisteredAs = -1;
int kaExampleDerived::gRegisteredAs = -1;

void kaExampleBase::userRegister()
{
    ++gRegisterCalls;
    gRegisteredAs = gOrder++;
}

void kaExampleBase::userUnregister()
{
    ++gUnregisterCalls;
}

// Unlike the base hook, this one does not add to gRegisterCalls; it only takes the next order
// number.
void kaExampleDerived::userRegister()
{
    gRegisteredAs = gOrder++;
}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleBase, KA_CONCRETE)
{
    KA_USER_REGISTER(&kaExampleBase::userRegister);
    KA_CLASS_DESTRUCTOR(&kaExampleBase::userUnregister);
}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleDerived, KA_CONCRETE)
{
    KA_FIELD(extra)->setDefault(-7);
    KA_USER_REGISTER(&kaExampleDerived::userRegister);
}

// ---------------------------------------------------------------------------

void kaExampleVec3MetaField::userInstantiate(bool full)
{
    // The base set-up runs first; then x, y and z are added as float sub-fields at i times
    // sizeof(float), which is 0, 4 and 8 bytes with 4-byte floats, in kaExampleVec3's member
    // order.
    kaCompoundMetaField::userInstantiate(full);
    const char* names[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        kaFloatMetaField* component = kaFloatMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
        addSubField(component, names[i], static_cast<ptrdiff_t>(i * sizeof(float)));
        component->release();
    }
}

// get and set copy all sizeof(kaExampleVec3) bytes between the object's field memory and the
// struct in one memcpy.
kaExampleVec3 kaExampleVec3MetaField::get(const kaObject* object) const
{
    kaExampleVec3 value;
    std::memcpy(&value, getReadableMemory(object), sizeof(value));
    return value;
}

void kaExampleVec3MetaField::set(kaObject* object, const kaExampleVec3& value) const
{
    std::memcpy(getWritableMemory(object), &value, sizeof(value));
}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleVec3MetaField, KA_CONCRETE) {}

kaExampleBody::kaExampleBody() : _position{0, 0, 0}, _blob{}, _cookie(nullptr), _ports{}, _mass(0.0), _code{} {}

KA_REFLECT_CLASS(kaExampleReflection, kaExampleBody, KA_CONCRETE)
{
    KA_FIELD(position);
    KA_FIELD(blob);
    KA_FIELD(cookie);
    KA_FIELD(ports)->setDefault(80);
    KA_FIELD(mass)->setDefault(2.5);
    KA_FIELD(tags);
    KA_FIELD(code);
}

} // namespace Example
} // namespace Vesk
