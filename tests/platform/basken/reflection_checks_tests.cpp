// Reflection checks: offsets from the kaObject part (a class with two bases), fields refused when
// the class registers, registration errors, the statics of unregistered classes, value-kind tags,
// the 32-bit long kinds, what KA_FIELD takes from object-reference members, and enumeration and
// bool values out of range in object files.
#include "example_classes.h"

#include <basken/kaMemoryPool.h>
#include <basken/kaObjectFile.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Example;

namespace ReflectionCheckClasses {

// A base that is not an engine class, first: the kaObject part does not start the object.
struct kaMixin {
    virtual ~kaMixin() {}
    double _mixinValues[3] = {1.0, 2.0, 3.0};
};

class kaTwoBases : public kaMixin, public kaObject {
    KA_DECLARE_CLASS(kaTwoBases, kaObject)
    KA_DECLARE_FIELD(kaIntMetaField, count)
    KA_DECLARE_FIELD(kaStringMetaField, label)
    KA_DECLARE_FIELD(kaFloatMetaField, weights)
public:
    int _count = 0;
    kaStringRef _label;
    float _weights[2] = {0.0f, 0.0f};
    int _after = 77; // not reflected: must never be touched through the fields
};

KA_REFLECT_CLASS(kaCoreReflection, kaTwoBases, KA_CONCRETE)
{
    KA_FIELD(count)->setDefault(5);
    KA_FIELD(label)->setDefault("two");
    KA_FIELD(weights)->setDefault(0.5f);
}

// Fields that fail their check when the class registers: a size that does not fit the member,
// and a field named by hand that reaches past the end of the object.
class kaBadFields : public kaObject {
    KA_DECLARE_CLASS(kaBadFields, kaObject)
    KA_DECLARE_FIELD(kaIntMetaField, good)
    KA_DECLARE_FIELD(kaIntMetaField, resized)
    KA_DECLARE_FIELD(kaIntMetaField, overrun)
public:
    int _good = 0;
    int _resized = 0;
    int _last = 0;
};

KA_REFLECT_CLASS(kaCoreReflection, kaBadFields, KA_CONCRETE)
{
    KA_FIELD(good)->setDefault(1);
    KA_FIELD(resized)->setSize(8);
    KA_FIELD_AT("_overrun", &k_overrun, kaFieldOffset_good(), 64);
}

class kaChildOfBad : public kaBadFields {
    KA_DECLARE_CLASS(kaChildOfBad, kaBadFields)
};

KA_REFLECT_CLASS(kaCoreReflection, kaChildOfBad, KA_CONCRETE) {}

// Concrete, but without a default constructor.
class kaNoConstructor : public kaObject {
    KA_DECLARE_CLASS(kaNoConstructor, kaObject)
public:
    explicit kaNoConstructor(int) {}
};

KA_REFLECT_CLASS(kaCoreReflection, kaNoConstructor, KA_CONCRETE) {}

// Two classes registered under one name.
namespace First {
class kaSameName : public kaObject {
    KA_DECLARE_CLASS(kaSameName, kaObject)
};
KA_REFLECT_CLASS(kaCoreReflection, kaSameName, KA_CONCRETE) {}
} // namespace First
namespace Second {
class kaSameName : public kaObject {
    KA_DECLARE_CLASS(kaSameName, kaObject)
};
KA_REFLECT_CLASS(kaCoreReflection, kaSameName, KA_CONCRETE) {}
} // namespace Second

// long and unsigned long members (32 bits on Windows) with the explicit 32-bit kinds.
class kaLongs : public kaObject {
    KA_DECLARE_CLASS(kaLongs, kaObject)
    KA_DECLARE_FIELD(kaLongMetaField, signedValue)
    KA_DECLARE_FIELD(kaUnsignedLongMetaField, unsignedValue)
    KA_DECLARE_FIELD(kaLongMetaField, fixedValue)
public:
    long _signedValue = 0;
    unsigned long _unsignedValue = 0;
    std::int32_t _fixedValue = 0;
};

KA_REFLECT_CLASS(kaCoreReflection, kaLongs, KA_CONCRETE)
{
    KA_FIELD(signedValue);
    KA_FIELD(unsignedValue);
    KA_FIELD(fixedValue);
}

// A bool list read back from a file (its block's elements are checked too).
class kaFlags : public kaObject {
    KA_DECLARE_CLASS(kaFlags, kaObject)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, bits)
public:
    bool* _bits = nullptr;
};

KA_REFLECT_CLASS(kaCoreReflection, kaFlags, KA_CONCRETE)
{
    KA_FIELD(bits)->setMemType(kaBoolMetaField::getMetaField())->setDestruct(true);
}

// An abstract class whose registration names a class derived from it as the one its instantiation gives
// (as a library's platform classes do): the derived class's meta object is taken before it registers.
class kaProxiedBase : public kaObject {
    KA_DECLARE_CLASS(kaProxiedBase, kaObject)
};

class kaProxyOfBase : public kaProxiedBase {
    KA_DECLARE_CLASS(kaProxyOfBase, kaProxiedBase)
};

KA_REFLECT_CLASS(kaCoreReflection, kaProxiedBase, KA_ABSTRACT)
{
    kaRegistration_.setAbstractProxy(&kaProxyOfBase::getClassTypeLazy);
}

KA_REFLECT_CLASS(kaCoreReflection, kaProxyOfBase, KA_CONCRETE) {}

} // namespace ReflectionCheckClasses

using namespace ReflectionCheckClasses;

namespace {

class CoreReflectionCheckTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }

    // Writes one object and reads it back (null when refused).
    static kaObject* roundTrip(kaObject* object)
    {
        kaObjectFileWriter writer;
        if (!writer.writeObjects(&object, 1)) return nullptr;
        std::vector<unsigned char> file(writer.getData(), writer.getData() + writer.getSize());
        kaObject* read = nullptr;
        return kaObjectFile::readBuffer(file.data(), file.size(), &read, 1) == 1 ? read : nullptr;
    }
};

} // namespace

TEST_F(CoreReflectionCheckTest, ClassWithTwoBasesReadsAndWritesItsOwnMembers)
{
    kaTestRegistryScope scope;
    // The kaObject part lies behind the mixin: field offsets count from it.
    ASSERT_GT(kaReflectionDetail::objectOffset<kaTwoBases>(), 0);
    kaSmartPointer<kaTwoBases> object(kaTwoBases::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(object);
    kaObject* asObject = object.getRaw();
    EXPECT_EQ(reinterpret_cast<char*>(&object->_count),
              static_cast<char*>(kaTwoBases::k_count->getWritableMemory(asObject)));
    EXPECT_EQ(reinterpret_cast<char*>(&object->_weights[0]),
              static_cast<char*>(kaTwoBases::k_weights->getWritableMemory(asObject)));

    // Defaults went to the right members; the mixin and the unreflected member are untouched.
    EXPECT_EQ(5, object->_count);
    EXPECT_STREQ("two", object->_label.getText());
    EXPECT_EQ(0.5f, object->_weights[1]);
    EXPECT_EQ(1.0, object->_mixinValues[0]);
    EXPECT_EQ(3.0, object->_mixinValues[2]);
    EXPECT_EQ(77, object->_after);

    kaTwoBases::k_count->set(asObject, -9);
    kaTwoBases::k_weights->set(asObject, 2.25f, 1);
    kaTwoBases::k_label->set(asObject, "set through the field");
    EXPECT_EQ(-9, object->_count);
    EXPECT_EQ(2.25f, object->_weights[1]);
    EXPECT_STREQ("set through the field", object->_label.getText());

    kaObject* read = roundTrip(asObject);
    ASSERT_NE(nullptr, read);
    kaTwoBases* copy = kaTwoBases::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(-9, copy->_count);
    EXPECT_EQ(2.25f, copy->_weights[1]);
    EXPECT_STREQ("set through the field", copy->_label.getText());
    EXPECT_EQ(2.0, copy->_mixinValues[1]);
    EXPECT_EQ(77, copy->_after);
    EXPECT_TRUE(copy->isAlike(asObject, true));
    read->release();
}

TEST_F(CoreReflectionCheckTest, FieldsFailingTheirCheckAreLeftOutOfTheClass)
{
    kaTestRegistryScope scope;
    kaReportCapture reports;
    kaSmartPointer<kaBadFields> object(kaBadFields::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(object); // the class registers without the bad fields
    kaMetaObject* meta = kaBadFields::getClassMeta();
    ASSERT_TRUE(meta->isValid());
    EXPECT_EQ(1, meta->getMetaFieldCount());
    EXPECT_NE(nullptr, meta->getMetaField("_good"));
    EXPECT_EQ(nullptr, meta->getMetaField("_resized"));
    EXPECT_EQ(nullptr, meta->getMetaField("_overrun"));
    EXPECT_EQ(nullptr, kaBadFields::k_resized);
    EXPECT_EQ(nullptr, kaBadFields::k_overrun);
    EXPECT_EQ(1, reports.countContaining("its member has 4 bytes"));
    EXPECT_EQ(1, reports.countContaining("lies outside the object"));
    EXPECT_EQ(1, reports.countContaining("registers without its field _resized"));
    EXPECT_EQ(1, reports.countContaining("registers without its field _overrun"));
    EXPECT_EQ(1, object->_good);

    // A subclass inherits only the field that was kept.
    kaChildOfBad::arkRegister();
    EXPECT_EQ(1, kaChildOfBad::getClassMeta()->getMetaFieldCount());
}

TEST_F(CoreReflectionCheckTest, RegistrationErrorsAreReported)
{
    kaTestRegistryScope scope;
    {
        kaReportCapture reports;
        kaNoConstructor::arkRegister();
        EXPECT_EQ(1, reports.countContaining("registered as concrete but cannot be built"));
        ASSERT_NE(nullptr, kaNoConstructor::getClassMeta());
        EXPECT_FALSE(kaNoConstructor::getClassMeta()->canConstruct());
        EXPECT_EQ(nullptr, kaNoConstructor::getClassMeta()->createInstance());
    }
    {
        kaReportCapture reports;
        First::kaSameName::arkRegister();
        Second::kaSameName::arkRegister();
        EXPECT_EQ(1, reports.countContaining("Class kaSameName is registered twice"));
        EXPECT_EQ(First::kaSameName::getClassMeta(), kaMetaObject::findType("kaSameName"));
        EXPECT_FALSE(kaIsMetaObjectValid(Second::kaSameName::getClassMeta()));
    }
}

TEST_F(CoreReflectionCheckTest, UnregisteredClassesLeaveNoFieldStaticsBehind)
{
    {
        kaTestRegistryScope scope;
        kaTwoBases::arkRegister();
        ASSERT_NE(nullptr, kaTwoBases::k_count);
        EXPECT_EQ(kaTwoBases::k_count, kaTwoBases::getClassMeta()->getMetaField("_count"));
    }
    EXPECT_EQ(nullptr, kaTwoBases::k_count);
    EXPECT_EQ(nullptr, kaTwoBases::k_label);
    EXPECT_EQ(nullptr, kaTwoBases::k_weights);
    // Inherited fields belong to the parent: the core's own kaDataList statics stay.
    EXPECT_NE(nullptr, kaDataList::k_data);

    kaTestRegistryScope again; // registers again on its next use, with fresh statics
    kaTwoBases::arkRegister();
    ASSERT_NE(nullptr, kaTwoBases::k_count);
    EXPECT_EQ(kaTwoBases::k_count, kaTwoBases::getClassMeta()->getMetaField("_count"));
}

// A class's meta object taken (lazily) while its parent registers is the one the class registers with,
// whichever of the two registers first.
TEST_F(CoreReflectionCheckTest, AMetaObjectTakenWhileTheParentRegistersIsTheClasss)
{
    for (const bool derivedFirst : {true, false}) {
        kaTestRegistryScope scope;
        if (derivedFirst) kaProxyOfBase::arkRegister();
        else kaProxiedBase::arkRegister();
        kaProxyOfBase::arkRegister();
        kaMetaObject* proxy = kaProxiedBase::getClassMeta()->getAbstractProxy();
        EXPECT_EQ(kaProxyOfBase::getClassMeta(), proxy) << derivedFirst;
        ASSERT_TRUE(kaIsMetaObjectValid(proxy)) << derivedFirst;
        EXPECT_STREQ("kaProxyOfBase", proxy->getName());
        kaSmartPointer<kaProxiedBase> object(kaProxiedBase::instantiateRefTracked(0x10000, nullptr));
        EXPECT_TRUE(kaProxyOfBase::dynamicCast(object.getRaw())) << derivedFirst;
    }
}

TEST_F(CoreReflectionCheckTest, EveryKindAnswersItsValueKind)
{
    const struct {
        kaMetaField* field;
        kaValueKind kind;
    } kinds[] = {
        {kaBoolMetaField::getMetaField(), kaValueKind::Bool},
        {kaCharMetaField::getMetaField(), kaValueKind::Char},
        {kaUnsignedCharMetaField::getMetaField(), kaValueKind::UnsignedChar},
        {kaShortMetaField::getMetaField(), kaValueKind::Short},
        {kaUnsignedShortMetaField::getMetaField(), kaValueKind::UnsignedShort},
        {kaIntMetaField::getMetaField(), kaValueKind::Int},
        {kaUnsignedIntMetaField::getMetaField(), kaValueKind::UnsignedInt},
        {kaLongMetaField::getMetaField(), kaValueKind::Long},
        {kaUnsignedLongMetaField::getMetaField(), kaValueKind::UnsignedLong},
        {kaFloatMetaField::getMetaField(), kaValueKind::Float},
        {kaDoubleMetaField::getMetaField(), kaValueKind::Double},
        {kaEnumMetaField::getMetaField(), kaValueKind::Enum},
        {kaStringMetaField::getMetaField(), kaValueKind::String},
        {kaObjectRefMetaField::getMetaField(), kaValueKind::ObjectRef},
        {kaRawRefMetaField::getMetaField(), kaValueKind::RawRef},
        {kaStructMetaField::getMetaField(), kaValueKind::Struct},
    };
    for (const auto& entry : kinds) {
        ASSERT_NE(nullptr, entry.field);
        EXPECT_EQ(entry.kind, entry.field->getValueKind()) << entry.field->getMeta()->getName();
    }
    // Kinds without a shared instance: through a registered class's fields.
    kaExampleNode::arkRegister();
    kaExampleBody::arkRegister();
    EXPECT_EQ(kaValueKind::MemoryRef, kaExampleNode::k_samples->getValueKind());
    EXPECT_EQ(kaValueKind::Compound, kaExampleBody::k_position->getValueKind());
}

TEST_F(CoreReflectionCheckTest, LongKindsAreThirtyTwoBits)
{
    static_assert(sizeof(kaLongMetaField::ValueType) == 4, "32-bit long kind");
    static_assert(sizeof(kaUnsignedLongMetaField::ValueType) == 4, "32-bit unsigned long kind");
    kaTestRegistryScope scope;
    kaSmartPointer<kaLongs> object(kaLongs::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(object);
    EXPECT_EQ(4u, kaLongs::k_signedValue->getSize());
    EXPECT_EQ(4u, kaLongs::k_unsignedValue->getSize());
    kaLongs::k_signedValue->set(object.getRaw(), -2000000000);
    kaLongs::k_unsignedValue->set(object.getRaw(), 4000000000u);
    object->_fixedValue = -7;
    EXPECT_EQ(-2000000000L, object->_signedValue);
    EXPECT_EQ(4000000000UL, object->_unsignedValue);

    kaObject* read = roundTrip(object.getRaw());
    ASSERT_NE(nullptr, read);
    kaLongs* copy = kaLongs::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(-2000000000L, copy->_signedValue);
    EXPECT_EQ(4000000000UL, copy->_unsignedValue);
    EXPECT_EQ(-7, kaLongs::k_fixedValue->get(copy));
    read->release();
}

TEST_F(CoreReflectionCheckTest, ObjectReferenceFieldsTakeTheirClassFromTheMember)
{
    kaExampleNode::arkRegister();
    // kaSmartPointer<kaExampleLeaf>: reference counted, of class kaExampleLeaf.
    EXPECT_TRUE(kaExampleNode::k_leaf->isRefCounted());
    EXPECT_EQ(kaExampleLeaf::getClassMeta(), kaExampleNode::k_leaf->getMetaObject());
    // kaObject*: any engine object, no reference.
    EXPECT_FALSE(kaExampleNode::k_buddy->isRefCounted());
    EXPECT_FALSE(kaExampleNode::k_buddy->holdsReference());
    EXPECT_EQ(kaObject::getClassMeta(), kaExampleNode::k_buddy->getMetaObject());
    // kaObjectList*, constructed with its node: holds its reference through construct.
    EXPECT_EQ(kaObjectList::getClassMeta(), kaExampleNode::k_children->getMetaObject());
    EXPECT_FALSE(kaExampleNode::k_children->isRefCounted());
    EXPECT_TRUE(kaExampleNode::k_children->holdsReference());
}

TEST_F(CoreReflectionCheckTest, EnumAndBoolValuesOutOfRangeAreReportedAndDefaulted)
{
    kaSmartPointer<kaExampleLeaf> leaf(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
    ASSERT_TRUE(leaf);
    // Values no code would set: written as they lie in memory.
    const int badShape = 5;
    std::memcpy(&leaf->_shape, &badShape, sizeof(int));
    const unsigned char badBool = 2;
    std::memcpy(&leaf->_visible, &badBool, 1);
    leaf->_count = 42;

    kaReportCapture reports;
    kaObject* read = roundTrip(leaf.getRaw());
    ASSERT_NE(nullptr, read); // the file is taken, the two values are not
    kaExampleLeaf* copy = kaExampleLeaf::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(KA_EXAMPLE_SHAPE_SQUARE, copy->_shape); // the field's default
    unsigned char visible;
    std::memcpy(&visible, &copy->_visible, 1);
    EXPECT_EQ(1, visible); // the default (true)
    EXPECT_EQ(42, copy->_count);
    EXPECT_EQ(2, reports.count(KA_REPORT_LEVEL_ERROR));
    EXPECT_EQ(1, reports.countContaining("holds 5, which is not a value of KA_EXAMPLE_SHAPE"));
    EXPECT_EQ(1, reports.countContaining("holds 2, which is not a bool"));
    read->release();

    // Values inside the range come back as they were.
    leaf->_shape = KA_EXAMPLE_SHAPE_STAR;
    leaf->_visible = false;
    reports.clear();
    read = roundTrip(leaf.getRaw());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(KA_EXAMPLE_SHAPE_STAR, kaExampleLeaf::dynamicCast(read)->_shape);
    EXPECT_FALSE(kaExampleLeaf::dynamicCast(read)->_visible);
    EXPECT_EQ(0, reports.count());
    read->release();
}

TEST_F(CoreReflectionCheckTest, BoolBlocksReadFromFilesAreChecked)
{
    kaTestRegistryScope scope;
    kaSmartPointer<kaFlags> flags(kaFlags::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(flags);
    flags->_bits = static_cast<bool*>(kaFlags::k_bits->allocateBlock(3, flags.getRaw()));
    ASSERT_NE(nullptr, flags->_bits);
    const unsigned char bytes[3] = {1, 7, 0};
    std::memcpy(flags->_bits, bytes, 3);

    kaReportCapture reports;
    kaObject* read = roundTrip(flags.getRaw());
    ASSERT_NE(nullptr, read);
    const bool* bits = kaFlags::dynamicCast(read)->_bits;
    ASSERT_NE(nullptr, bits);
    unsigned char got[3];
    std::memcpy(got, bits, 3);
    EXPECT_EQ(1, got[0]);
    EXPECT_EQ(0, got[1]); // the kind's default (false)
    EXPECT_EQ(0, got[2]);
    EXPECT_EQ(1, reports.countContaining("which is not a bool"));
    read->release();
}
