/*
 * Tests the object and reflection layer: reference counting and destruction, smart pointer
 * ownership, the null-dereference report, lazy and parent-first class registration, abstract
 * classes served by proxies, meta fields with defaults and typed access, creation by name, tracked
 * instantiation records, reference fields and deep copies. The probe classes in
 * CoreObjectTestClasses are registered only by the tests that look at them. Those tests open a
 * kaTestRegistryScope so that the registration is undone when the scope ends and the next test
 * finds them unregistered again. The fixture resets process state around every test.
 */
#include "example_classes.h"

#include <basken/kaMemoryPool.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Example;

namespace {

// Resets process-wide state before and after every test, so that a test cut short by a failed
// ASSERT leaves nothing for the next one.
class CoreObjectTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }
};

} // namespace

namespace CoreObjectTestClasses {

// A class nothing registers before the test that looks at it.
class kaLazyProbe : public kaObject {
    // A concrete class with one int meta field. The registration test expects it to have exactly
    // one field and no inherited ones.
    KA_DECLARE_CLASS(kaLazyProbe, kaObject)
    KA_DECLARE_FIELD(kaIntMetaField, value)
public:
    int _value = 0;
};

KA_REFLECT_CLASS(kaCoreReflection, kaLazyProbe, KA_CONCRETE)
{
    // The reflection body runs only when the class is registered, and that happens only on demand.
    KA_FIELD(value)->setDefault(11);
}

// An abstract class that takes its proxy's meta object as it is when the proxy is still registering (the
// proxy registers its parent first), and that proxy.
class kaLazyProxyProbe;

// Its reflection names its proxy through a function rather than a meta object, so the proxy's meta
// object is looked up only when the abstract class registers.
class kaLazyAbstractProbe : public kaObject {
    KA_DECLARE_CLASS(kaLazyAbstractProbe, kaObject)
public:
    virtual int kind() const = 0;
};

class kaLazyProxyProbe : public kaLazyAbstractProbe {
    KA_DECLARE_CLASS(kaLazyProxyProbe, kaLazyAbstractProbe)
public:
    int kind() const override { return 7; }
};

// getClassTypeLazy gives a meta object that may not be valid yet. This lets the call work while
// kaLazyProxyProbe is still in the middle of registering.
kaMetaObject* lazyProxyMeta()
{
    return kaLazyProxyProbe::getClassTypeLazy();
}

KA_REFLECT_CLASS(kaCoreReflection, kaLazyAbstractProbe, KA_ABSTRACT)
{
    // Stores the function, and registration calls it to get the proxy's meta object.
    kaRegistration_.setAbstractProxy(&lazyProxyMeta);
}

// No fields and no hooks: registration only records the class and its parent.
KA_REFLECT_CLASS(kaCoreReflection, kaLazyProxyProbe, KA_CONCRETE) {}

} // namespace CoreObjectTestClasses

using CoreObjectTestClasses::kaLazyAbstractProbe;
using CoreObjectTestClasses::kaLazyProbe;
using CoreObjectTestClasses::kaLazyProxyProbe;

// A new object starts with one reference. Destruction runs exactly once, when the count reaches
// zero, and gives every block back to the pool it came from.
TEST_F(CoreObjectTest, NewObjectCarriesOneReferenceAndIsDestroyedAtZero)
{
    const int releasedBefore = kaExampleNode::gReleased;
    kaMemoryPool* pool = kaMemoryPoolSystem_function();
    const int blocksBefore = pool->getBlockCount();
    // Raw instantiation from the System pool with tag 16. The pointer carries the creation
    // reference, count 1.
    kaExampleNode* node = kaExampleNode::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(1, node->getRefCount());
    EXPECT_EQ(pool, node->getMemoryPool());
    EXPECT_EQ(static_cast<void*>(node), node->getClassStorage());
    EXPECT_TRUE(node->_instantiatedFull);
    // Greater than rather than plus one, because the node also constructs a list, an int list and
    // their storage in the same pool.
    EXPECT_GT(pool->getBlockCount(), blocksBefore);

    node->ref();
    EXPECT_EQ(2, node->getRefCount());
    node->release();
    // The count is back to 1, so the node is not destroyed yet and gReleased is unchanged.
    EXPECT_EQ(releasedBefore, kaExampleNode::gReleased);
    node->release();
    EXPECT_EQ(releasedBefore + 1, kaExampleNode::gReleased);
    // The node, its constructed list and int list and their storage are all back in the pool.
    EXPECT_EQ(blocksBefore, pool->getBlockCount());

    // The static forms accept null, and the test expects them to return without a crash.
    kaObject::ref(nullptr);
    kaObject::release(nullptr);
}

// A smart pointer holds exactly one reference. Copying and assigning across types add one, scope
// exit drops one, and adopt and kaSmartPointerAssign handle raw pointers.
TEST_F(CoreObjectTest, SmartPointersOwnOneReference)
{
    // The instantiateRef request carries a reference that the pointer takes over instead of adding
    // its own.
    kaSmartPointer<kaExampleLeaf> a(kaExampleLeaf::instantiateRefTracked(16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    ASSERT_NE(nullptr, a.getRaw());
    EXPECT_EQ(1, a->getRefCount()); // the creation reference became the pointer's
    {
        kaSmartPointer<kaExampleLeaf> b(a);
        EXPECT_EQ(2, a->getRefCount());
        kaSmartPointer<kaObject> c;
        c = b; // from another type
        EXPECT_EQ(3, a->getRefCount());
        c = c; // self-assignment keeps the object alive
        EXPECT_EQ(3, a->getRefCount());
    }
    // The end of scope dropped b and c: 3 goes back to 1.
    EXPECT_EQ(1, a->getRefCount());

    kaSmartPointer<kaExampleLeaf> empty;
    // Copying an empty pointer stays null and touches no count.
    kaSmartPointer<kaExampleLeaf> copyOfEmpty(empty);
    EXPECT_EQ(nullptr, copyOfEmpty.getRaw());

    // Assigning a request replaces the old object.
    const int before = kaExampleNode::gReleased;
    kaSmartPointer<kaExampleNode> node(kaExampleNode::instantiateRefTracked(16, "Gfx"));
    node = kaExampleNode::instantiateRefFromPoolTracked(nullptr, 16, "Gfx");
    // The first node was destroyed. The new one has count 1, because assigning from a request adds
    // no reference.
    EXPECT_EQ(before + 1, kaExampleNode::gReleased);
    EXPECT_EQ(1, node->getRefCount());

    kaExampleLeaf* raw = kaExampleLeaf::instantiateFromPoolTracked(nullptr, 16, "Gfx");
    kaSmartPointer<kaExampleLeaf> adopted;
    adopted.adopt(raw); // takes the creation reference over
    EXPECT_EQ(1, raw->getRefCount());
    kaExampleLeaf* slot = nullptr;
    // Assigning into a raw slot adds a reference to the new object, and assigning null releases
    // the old one: 1, then 2, then 1.
    kaSmartPointerAssign(slot, raw);
    EXPECT_EQ(2, raw->getRefCount());
    kaSmartPointerAssign(slot, static_cast<kaExampleLeaf*>(nullptr));
    // adopted still owns the last reference and releases it when the test ends.
    EXPECT_EQ(1, raw->getRefCount());
}

// Two null dereferences of the same pointer type give a single report. The capture answers it with
// KA_REPORT_ANSWER_SILENCE.
TEST_F(CoreObjectTest, NullDereferenceReportsOncePerTypeAfterAnswerTwo)
{
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    kaSmartPointer<kaExampleShape> first;
    kaSmartPointer<kaExampleShape> second;
    // operator-> on an empty pointer reports and then returns null instead of crashing.
    EXPECT_EQ(nullptr, first.operator->());
    EXPECT_EQ(nullptr, second.operator->());
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("You can't dereference a null pointer", reports.getText(0));
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
}

// A lazy meta object exists before registration but is neither valid nor findable.
// getClassMetaSafe registers the class on demand and completes that same object.
TEST_F(CoreObjectTest, RegistrationIsLazyOnceOnlyAndParentFirst)
{
    kaTestRegistryScope scope; // kaLazyProbe is unregistered again at the end
    // Before registration the class meta is not valid, because nothing has registered kaLazyProbe
    // yet.
    EXPECT_FALSE(kaIsMetaObjectValid(kaLazyProbe::getClassMeta()));
    kaMetaObject* lazy = kaLazyProbe::getClassTypeLazy();
    ASSERT_NE(nullptr, lazy);
    // Repeated lazy calls give the same object, not a new one each time.
    EXPECT_EQ(lazy, kaLazyProbe::getClassTypeLazy());
    EXPECT_FALSE(lazy->isValid());
    EXPECT_EQ(nullptr, kaMetaObject::findType("kaLazyProbe"));

    kaMetaObject* safe = kaLazyProbe::getClassMetaSafe();
    EXPECT_EQ(lazy, safe); // the lazy object is completed, not replaced
    EXPECT_TRUE(safe->isValid());
    EXPECT_EQ(safe, kaMetaObject::findType("kaLazyProbe"));
    EXPECT_STREQ("kaLazyProbe", safe->getName());
    EXPECT_EQ(kaObject::getClassMeta(), safe->getParent());
    // The alloc size is exactly sizeof the class, and the field count of 1 shows that kaObject
    // adds no fields.
    EXPECT_EQ(sizeof(kaLazyProbe), safe->getAllocSize());
    ASSERT_EQ(1, safe->getMetaFieldCount());
    EXPECT_EQ(safe->getIndexedMetaField(0), kaLazyProbe::getk_value());
}

// Registering the proxy first registers its abstract parent, whose reflection takes the proxy's
// lazy meta object. The proxy link must end up pointing at the completed object.
TEST_F(CoreObjectTest, AProxyRegisteredFirstCompletesTheMetaObjectItsParentTook)
{
    kaTestRegistryScope scope;
    // Parent first: kaLazyAbstractProbe registers and calls lazyProxyMeta while kaLazyProxyProbe
    // is still incomplete.
    kaLazyProxyProbe::arkRegister();
    kaMetaObject* proxy = kaLazyProxyProbe::getClassMeta();
    ASSERT_TRUE(kaIsMetaObjectValid(proxy));
    EXPECT_STREQ("kaLazyProxyProbe", proxy->getName());
    EXPECT_EQ(proxy, kaLazyAbstractProbe::getClassMeta()->getAbstractProxy());
    kaSmartPointer<kaLazyAbstractProbe> made;
    // Instantiating the abstract class builds the proxy, so kind() answers 7. adopt takes the
    // creation reference over.
    made.adopt(kaLazyAbstractProbe::instantiateFromPoolTracked(nullptr, 16, "Gfx"));
    ASSERT_NE(nullptr, made.getRaw());
    EXPECT_EQ(7, made->kind());
}

// Registration is idempotent and parent-first, and it runs each class's hooks once. The library
// initialiser can be entered many times but does its work once. Unregistering runs the class
// destructor hook and lets registration happen again.
TEST_F(CoreObjectTest, RegistrationRunsParentFirstHooksOnceAndTheLibraryInitialiser)
{
    // The counters are process-wide. The checks guarded by registerCalls == 0 hold only when no
    // earlier test registered kaExampleBase.
    const int registerCalls = kaExampleBase::gRegisterCalls;
    const int unregisterCalls = kaExampleBase::gUnregisterCalls;
    {
        kaTestRegistryScope scope;
        kaExampleDerived::arkRegister();
        // A repeated call must not run the hooks again, and registering the base afterwards
        // changes nothing.
        kaExampleDerived::arkRegister();
        kaExampleBase::arkRegister();
        // Entered at least twice, but the work counter stays at 1.
        EXPECT_EQ(1, gExampleInitWork); // the library's work runs once in the whole run
        EXPECT_GE(gExampleInitCalls, 2);
        if (registerCalls == 0) {
            EXPECT_EQ(1, kaExampleBase::gRegisterCalls);
            // The base is registered before the derived class, as the order of the registration
            // stamps shows.
            EXPECT_LT(kaExampleBase::gRegisteredAs, kaExampleDerived::gRegisteredAs);
        }
        EXPECT_EQ(kaExampleBase::getClassMeta(), kaExampleDerived::getClassMeta()->getParent());
        ASSERT_EQ(1, kaExampleDerived::getClassMeta()->getMetaFieldCount());

        // Callbacks hear of classes registered after they are installed.
        static int heard = 0;
        heard = 0;
        kaMetaObject::RegistrationCallback callback = [](kaMetaObject* meta) {
            if (meta == kaLazyProbe::getClassMeta()) ++heard;
        };
        kaMetaObject::registerClassRegistrationCallback(callback);
        // Only kaLazyProbe's registration falls between install and uninstall, so heard rises
        // once.
        kaLazyProbe::arkRegister();
        kaMetaObject::unregisterClassRegistrationCallback(callback);
        EXPECT_EQ(1, heard);
    }
    // The scope's end unregistered the classes: the class destructor ran, registration runs again.
    if (registerCalls == 0) {
        EXPECT_EQ(unregisterCalls + 1, kaExampleBase::gUnregisterCalls);
        EXPECT_FALSE(kaExampleBase::getClassMeta()->isValid());
        EXPECT_EQ(nullptr, kaMetaObject::findType("kaExampleBase"));
    }
    // Registration works again after unregistration and makes the class findable once more.
    kaExampleBase::arkRegister();
    EXPECT_TRUE(kaExampleBase::getClassMeta()->isValid());
    EXPECT_EQ(kaExampleBase::getClassMeta(), kaMetaObject::findType("kaExampleBase"));
}

// Meta fields can be looked up by index and by name, inherited fields come first, defaults apply
// at instantiation, typed access works, and resetting the fields brings the defaults back.
TEST_F(CoreObjectTest, FieldsByIndexAndNameWithDefaults)
{
    kaSmartPointer<kaExampleLeaf> leaf(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
    kaMetaObject* meta = kaExampleLeaf::getClassMeta();
    ASSERT_NE(nullptr, meta);
    // The inherited name first, then the class's own fields in field order.
    const char* names[] = {"_name", "_count", "_weight", "_visible", "_shape", "_label", "_tint", "_scratch"};
    // Eight fields: the inherited _name plus seven of the class's own.
    ASSERT_EQ(8, meta->getMetaFieldCount());
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(nullptr, meta->getIndexedMetaField(i));
        EXPECT_STREQ(names[i], meta->getIndexedMetaField(i)->getFieldName());
        EXPECT_EQ(meta->getIndexedMetaField(i), meta->getMetaField(names[i]));
        EXPECT_EQ(i, meta->getMetaFieldIndex(names[i]));
    }
    // Indexes out of range, 8 and -1, answer null rather than failing.
    EXPECT_EQ(nullptr, meta->getIndexedMetaField(8));
    EXPECT_EQ(nullptr, meta->getIndexedMetaField(-1));
    EXPECT_EQ(nullptr, meta->getMetaField("_missing"));
    // Index 0 is the same meta field object that kaNamedObject declares, shared rather than
    // copied.
    EXPECT_EQ(kaNamedObject::getk_name(), meta->getIndexedMetaField(0));

    // Defaults.
    EXPECT_EQ(3, leaf->_count);
    EXPECT_EQ(1.5f, leaf->_weight);
    EXPECT_TRUE(leaf->_visible);
    EXPECT_EQ(KA_EXAMPLE_SHAPE_SQUARE, leaf->_shape);
    EXPECT_STREQ("unnamed", leaf->_label.getText());
    // Every tint element defaults to 255, and the field holds 4 elements.
    for (unsigned char t : leaf->_tint) EXPECT_EQ(255, t);
    EXPECT_EQ(4, kaExampleLeaf::getk_tint()->getNum());

    // Typed access through the meta fields.
    kaIntMetaField* count = kaIntMetaField::dynamicCast(meta->getMetaField("_count"));
    ASSERT_NE(nullptr, count);
    count->set(leaf, 42);
    EXPECT_EQ(42, leaf->_count);
    EXPECT_EQ(42, count->get(leaf));
    // Writes 9 at index 2 of the tint array.
    kaExampleLeaf::getk_tint()->set(leaf, 9, 2);
    EXPECT_EQ(9, leaf->_tint[2]);
    kaExampleLeaf::getk_label()->set(leaf, "hello");
    EXPECT_STREQ("hello", kaExampleLeaf::getk_label()->get(leaf));
    // dynamicCast to the wrong field type gives null, which is how typed access is checked.
    EXPECT_EQ(nullptr, kaIntMetaField::dynamicCast(meta->getMetaField("_label")));

    // The enumeration names its values.
    kaMetaEnum* shapes = kaExampleLeaf::getk_shape()->getMetaEnum();
    ASSERT_NE(nullptr, shapes);
    EXPECT_STREQ("KA_EXAMPLE_SHAPE_STAR", shapes->getEnumName(KA_EXAMPLE_SHAPE_STAR));
    // A value with no enumerator name gives null. The name SQUARE maps to 1.
    EXPECT_EQ(nullptr, shapes->getEnumName(5));
    int value = 0;
    EXPECT_TRUE(shapes->getEnumValue("KA_EXAMPLE_SHAPE_SQUARE", value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(shapes, kaMetaEnum::findMetaEnum("KA_EXAMPLE_SHAPE"));

    // Resetting the fields brings the defaults back.
    leaf->userResetFields(true);
    EXPECT_EQ(3, leaf->_count);
    EXPECT_STREQ("unnamed", leaf->_label.getText());
}

// An abstract class with a proxy gives proxy instances, both when instantiated and when created by
// name. Unknown names and proxy-less abstract classes give null.
TEST_F(CoreObjectTest, CreationByNameProxiesAndDynamicCast)
{
    kaExampleShape::arkRegister();
    kaMetaObject* shapeMeta = kaExampleShape::getClassMeta();
    ASSERT_NE(nullptr, shapeMeta);
    EXPECT_TRUE(shapeMeta->isAbstract());
    EXPECT_EQ(kaExamplePlatformShape::getClassMeta(), shapeMeta->getAbstractProxy());
    // The proxy writes itself out as the abstract class.
    EXPECT_EQ(shapeMeta, kaExamplePlatformShape::getClassMeta()->getWriteProxy());

    // Instantiating the abstract class gives its proxy.
    kaSmartPointer<kaExampleShape> shape(kaExampleShape::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, shape.getRaw());
    EXPECT_TRUE(shape->isOfExactType(kaExamplePlatformShape::getClassMeta()));
    EXPECT_TRUE(shape->isOfType(shapeMeta));
    // The values 4 and 40 come from the platform proxy, not from kaExampleShape.
    EXPECT_EQ(4, shape->_sides);
    EXPECT_EQ(40, shape->area());
    EXPECT_EQ(shape.getRaw(), kaExampleShape::dynamicCast(shape.getRaw()));
    EXPECT_EQ(nullptr, kaExampleLeaf::dynamicCast(shape.getRaw()));
    // dynamicCast of null gives null.
    EXPECT_EQ(nullptr, kaExampleLeaf::dynamicCast(static_cast<kaObject*>(nullptr)));

    // Creation by name.
    kaSmartPointer<kaObject> byName = kaMetaObject::createInstanceRef("kaExampleShape");
    ASSERT_NE(nullptr, byName.getRaw());
    EXPECT_EQ(1, byName->getRefCount());
    EXPECT_TRUE(byName->isOfExactType(kaExamplePlatformShape::getClassMeta()));
    kaReportCapture reports;
    // An unknown class name gives null and exactly one report.
    EXPECT_EQ(nullptr, kaMetaObject::createInstanceRef("kaNoSuchClass").getRaw());
    EXPECT_EQ(1, reports.count());

    // An abstract class without a proxy gives null.
    EXPECT_EQ(nullptr, kaMetaField::getClassMetaSafe()->createInstance(nullptr));
}

// A tracked instantiation leaves an object record with the caller's tag, texts, line and the class
// size. Each creation layer adds one to the depth.
TEST_F(CoreObjectTest, TrackedInstantiationRecordsTheObjectEvent)
{
    kaAllocationCapture records;
    kaExampleLeaf* leaf = kaExampleLeaf::instantiateFromPoolTracked(nullptr, 16, "Gfx", "why", "file.cpp", 9, 0);
    // Found by class name. The depth is 1 although 0 was passed, because instantiate adds a layer.
    const kaAllocationRecord* record = records.findObject("kaExampleLeaf");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(1, record->depth);
    EXPECT_EQ(16u, record->tag);
    EXPECT_STREQ("Gfx", record->category);
    EXPECT_STREQ("why", record->description);
    EXPECT_STREQ("file.cpp", record->file);
    EXPECT_EQ(9, record->line);
    EXPECT_EQ(sizeof(kaExampleLeaf), record->size);
    // The record's block is the object's class storage.
    EXPECT_EQ(leaf->getClassStorage(), record->block);
    leaf->release();

    // Through a creation request each layer adds one: 0 becomes 2.
    records.clear();
    kaSmartPointer<kaExampleLeaf> viaRequest(kaExampleLeaf::instantiateRefTracked(16, "Gfx", nullptr, "f", 1, 0));
    record = records.findObject("kaExampleLeaf");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(2, record->depth);
}

// Reference-counted fields and list entries hold references, and a plain pointer field does not.
// Destroying the owner releases every reference it held.
TEST_F(CoreObjectTest, ReferenceFieldsHoldReferencesAndConstructedFieldsComeWithTheirOwner)
{
    kaSmartPointer<kaExampleNode> node(kaExampleNode::instantiateRefTracked(16, "Gfx"));
    // Constructed fields exist as soon as the node does, and the node holds the only reference to
    // its list.
    ASSERT_NE(nullptr, node->_children);
    ASSERT_NE(nullptr, node->_numbers);
    EXPECT_EQ(1, node->_children->getRefCount());

    kaExampleLeaf* leaf = kaExampleLeaf::instantiateFromPoolTracked(nullptr, 16, "Gfx");
    // The leaf starts at 1 from its creation reference, and setting the counted field raises it to
    // 2.
    kaExampleNode::getk_leaf()->set(node, leaf); // reference counted field
    EXPECT_EQ(2, leaf->getRefCount());
    kaExampleNode::getk_buddy()->set(node, leaf); // plain pointer field
    EXPECT_EQ(2, leaf->getRefCount());
    node->_children->append(leaf);
    EXPECT_EQ(3, leaf->getRefCount());

    // The _leaf field and the list each drop their reference: 3 goes to 1.
    node = nullptr; // the node goes, and with it its references
    EXPECT_EQ(1, leaf->getRefCount());
    // Drops the creation reference that the test still held.
    leaf->release();
}

// A deep copy duplicates pool-owned blocks and constructed objects but shares counted references.
// isAlike compares contents rather than pointers.
TEST_F(CoreObjectTest, DeepCopyDuplicatesOwnedDataAndSharesReferences)
{
    kaSmartPointer<kaExampleNode> node(kaExampleNode::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<kaExampleLeaf> leaf(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
    node->_leaf = leaf;
    // The samples come from a pool, so the copy duplicates them, whereas the foreign page in the
    // memory tests was shared.
    float* samples = static_cast<float*>(kaMemory::kaMallocTracked(3 * sizeof(float), 0x10000, nullptr));
    samples[0] = 1.0f;
    samples[1] = 2.0f;
    samples[2] = 3.0f;
    kaExampleNode::getk_samples()->set(node, samples);
    node->_numbers->append(5);

    kaSmartPointer<kaObject> copy = node->createCopyRef(true);
    kaExampleNode* twin = kaExampleNode::dynamicCast(copy.getRaw());
    ASSERT_NE(nullptr, twin);
    EXPECT_EQ(leaf.getRaw(), twin->_leaf.getRaw()); // shared, with a reference more
    // Three references: the test's pointer, node->_leaf and twin->_leaf.
    EXPECT_EQ(3, leaf->getRefCount());
    ASSERT_NE(nullptr, twin->_samples);
    EXPECT_NE(samples, twin->_samples); // owned block duplicated
    EXPECT_EQ(2.0f, twin->_samples[1]);
    EXPECT_NE(node->_numbers, twin->_numbers); // constructed objects copied deep
    EXPECT_EQ(5, twin->_numbers->get(0));
    // The contents match, so the objects count as alike.
    EXPECT_TRUE(node->isAlike(twin, true));
    // Changing only the copy's block shows the two blocks are separate and that isAlike compares
    // the samples themselves.
    twin->_samples[1] = 9.0f;
    EXPECT_FALSE(node->isAlike(twin, true));
}
