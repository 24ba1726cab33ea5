// Binding descriptors built from the compact word tables: types, the class tree, methods, fields and
// enumerations.

#include "LuaTestSupport.h"

using namespace Vesk;
using namespace Vesk::Lua;
using namespace LuaTest;

namespace {

using Glue = kaLuaGlue;

// Each test starts from a reset process state with the test classes registered and the glue
// initialized, and teardown shuts the glue down before resetting again, so classes made in one
// test do not reach the next.
class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        registerTestClasses();
        Glue::initialize();
    }
    void TearDown() override
    {
        Glue::shutdown();
        kaTestResetProcessState();
    }
    static Glue::Class* newClass(const char* name, const char* parent, size_t fields = 0)
    {
        // The field count goes to Glue::Class's placement operator new. The five trailing pointers
        // are left null, so these classes have no handlers.
        return new (fields) Glue::Class(name, parent, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// These masks match the Lua type set held in _luaTypes. For example, a by-reference int accepts
// kNumber | kTable, which is 20.
const unsigned short kUserdata = 1, kNil = 2, kNumber = 4, kString = 8, kTable = 16, kFunction = 32;

TEST_F(DescriptorTest, PackedTypeWords)
{
    const char* const strings[] = {"kaLuaTestNode"};
    struct Case {
        unsigned int word;
        int type;
        unsigned short luaTypes;
        bool reference;
    };
    // Raw words sit beside words built by ty(), so the packed layout itself is checked. A
    // reference adds kTable to the accepted set, a string also takes nil, and the extra argument 1
    // turns a function into nil-or-string and a float into a userdata number array.
    const Case cases[] = {
        {14, Glue::kObject, kUserdata, false},          // by value
        {174, Glue::kObject, kUserdata | kTable, true}, // one star, by reference
        {5, Glue::kInt, kNumber, false},
        {133, Glue::kInt, kNumber | kTable, true},
        {ty(Glue::kString), Glue::kString, kNil | kString, false},
        {ty(Glue::kFunction, 1), Glue::kFunction, kNil | kString, false},
        {ty(Glue::kFunction), Glue::kFunction, kFunction, false},
        {ty(Glue::kEnum, 0, 0, 0), Glue::kEnum, kNumber | kString, false},
        {ty(Glue::kFloat, 1), Glue::kFloat, kUserdata | kNil, false},
        {ty(Glue::kVoid), Glue::kVoid, 0, false},
    };
    // The same string table serves every word. _isReference is compared against 0 because it is
    // not a bool.
    for (const Case& c : cases) {
        const Glue::Type type(c.word, strings);
        EXPECT_EQ(c.type, type._type) << c.word;
        EXPECT_EQ(c.luaTypes, type._luaTypes) << c.word;
        EXPECT_EQ(c.reference, type._isReference != 0) << c.word;
    }
    // The by-value object word resolves its class name through strings to kaLuaTestNode's meta.
    EXPECT_EQ(kaLuaTestNode::getClassType(), Glue::Type(14, strings).getMeta());
    EXPECT_EQ(Glue::_NumberArrays[Glue::kFloat], Glue::Type(ty(Glue::kFloat, 1), strings)._class);
    // Only the by-reference object word accepts a peer.
    EXPECT_TRUE(Glue::Type(174, strings)._acceptsPeer);
    EXPECT_FALSE(Glue::Type(14, strings)._acceptsPeer);

    // The two identical double-pointer types below must raise one report between them, since both
    // come from the same report site. The capture silences that report.
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE); // one report site
    const Glue::Type twoStars(ty(Glue::kInt, 2), strings);
    const Glue::Type again(ty(Glue::kInt, 2), strings);
    EXPECT_EQ(1, reports.countContaining("Do not yet support types with **"));
    // An unsupported ** type is left without a class.
    EXPECT_EQ(nullptr, twoStars._class);
}

TEST_F(DescriptorTest, TheClassTree)
{
    // The child is created before its parent, so it counts as one missing parent until
    // "TreeParent" exists and links it.
    Glue::Class* child = newClass("TreeChild", "TreeParent");
    EXPECT_EQ(1, Glue::Class::MissingParent);
    Glue::Class* parent = newClass("TreeParent", nullptr);
    EXPECT_EQ(0, Glue::Class::MissingParent);
    EXPECT_EQ(parent, child->_parent);
    Glue::Class* second = newClass("TreeSecond", "TreeParent");
    // New children are pushed at the head of the sibling list.
    EXPECT_EQ(second, parent->_firstChild); // the later child comes first
    EXPECT_EQ(child, second->_nextSibling);
    Glue::Class* grandchild = newClass("TreeGrandchild", "TreeChild");
    // Depth is measured from the receiver down to the argument: 0 for itself, 2 for a grandchild,
    // and -1 when the argument is not below the receiver.
    EXPECT_EQ(0, child->getInheritanceDepth(child));
    EXPECT_EQ(2, parent->getInheritanceDepth(grandchild));
    EXPECT_EQ(-1, child->getInheritanceDepth(parent));

    // A second class of an existing name stays outside the tree and is found first.
    Glue::Class* twin = newClass("TreeChild", "TreeParent");
    // Even though "TreeParent" exists, the twin gets no parent and does not join the sibling list.
    // A lookup with length 9 matches only the "TreeChild" prefix of the longer name.
    EXPECT_EQ(nullptr, twin->_parent);
    EXPECT_EQ(twin, Glue::Class::findClass("TreeChild"));
    EXPECT_EQ(twin, Glue::Class::findClass("TreeChildXYZ", 9));
    EXPECT_EQ(second, parent->_firstChild);

    // Tags of instances and classes are found down the tree.
    grandchild->_luaIsOwnerTag = 900;
    grandchild->_classTag = 901;
    int distance = 0;
    EXPECT_TRUE(parent->isBaseOfInstance(900, distance));
    EXPECT_EQ(2, distance);
    EXPECT_TRUE(parent->isBaseOfClass(901));
    EXPECT_FALSE(second->isBaseOfClass(901));
    EXPECT_EQ(grandchild, Glue::Class::findClass(900));
}

// The two handlers exist only as distinct pointers, so the test can tell which method received
// which one.
int functionA(lua_State*)
{
    return 1;
}
int functionB(lua_State*)
{
    return 2;
}

TEST_F(DescriptorTest, MethodsFieldsAndEnumerationsFromTheirTables)
{
    const char* const strings[] = {"Table", "first", "second", "speed", "Colour", "RED", "GREEN"};
    // One field slot is reserved for "speed".
    Glue::Class* cls = newClass("Table", nullptr, 1);
    // Field header with name index 3 ("speed") and id 17, followed by its type word.
    const unsigned int fields[] = {fh(3, 17), ty(Glue::kFloat)};
    Glue::Field::createFields(cls, strings, 1, fields);
    // Each method header is followed by its return type word and one word per argument: "first"
    // returns int and takes int and string, while "second" has only a static void return.
    const unsigned int methods[] = {
        mh(3, 2, 1, true, true),
        ty(Glue::kInt),
        ty(Glue::kInt),
        ty(Glue::kString),
        mh(0, 0, 2, false, false),
        ty(Glue::kVoid, 0, Glue::kFlagStatic),
    };
    // The slots are zeroed so that any slot no virtual method fills reads as null.
    Glue::Method* slots[4] = {};
    Glue::Method::createMethods(cls, functionA, functionB, strings, 2, methods, slots);
    // The header holds the value count (2) in its low bits and name index 4 ("Colour") from bit
    // 14. Name/value pairs follow: RED is 1 and GREEN is 2.
    const unsigned int enums[] = {2u | (4u << 14), 5, 1, 6, 2};
    Glue::Enum::createEnums(cls, strings, 1, enums);

    Glue::Field* speed = Glue::Field::findField(cls, "speed");
    ASSERT_NE(nullptr, speed);
    EXPECT_EQ(17u, speed->_id);
    EXPECT_EQ(Glue::kFloat, speed->_type._type);

    Glue::Method* first = Glue::Method::findMethod(cls, "first", false);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&functionA, first->_func);
    EXPECT_EQ(2u, first->_numArgs);
    EXPECT_EQ(Glue::kString, first->getArgs()[1]._type);
    EXPECT_TRUE(first->_virtual);
    EXPECT_TRUE(first->_hasSelf);
    EXPECT_EQ(first, slots[3]);
    Glue::Method* second = Glue::Method::findMethod(cls, "second", false);
    EXPECT_EQ(&functionB, second->_func);
    EXPECT_TRUE(second->_returnType._isStatic);
    EXPECT_EQ(nullptr, slots[0]); // not virtual

    ASSERT_NE(nullptr, Glue::Enum::findEnum("Colour", cls));
    EXPECT_EQ(2, Glue::Enum::findEnum("Colour", cls)->_count);
    // The derived class is created after the enums exist. Value lookup still reaches them through
    // its parent, but not from an unrelated class.
    Glue::Class* derived = newClass("TableDerived", "Table");
    Glue::Class* unrelated = newClass("Unrelated", nullptr);
    ASSERT_NE(nullptr, Glue::Enum::Value::findValue("GREEN", derived));
    EXPECT_EQ(2, Glue::Enum::Value::findValue("GREEN", derived)->_value);
    EXPECT_EQ(nullptr, Glue::Enum::Value::findValue("GREEN", unrelated));
}

TEST_F(DescriptorTest, ReflectedClassesIndexTheirMetaFields)
{
    // Giving a class the name of a reflected type attaches that type's meta to it.
    Glue::Class* node = newClass("kaLuaTestNode", nullptr);
    ASSERT_EQ(kaLuaTestNode::getClassType(), node->_meta);
    EXPECT_TRUE(node->is_kaObject());
    EXPECT_EQ(kaLuaTestNode::getk_count(), Glue::findMetaField(node->_meta, "_count"));
    EXPECT_EQ(nullptr, Glue::findMetaField(node->_meta, "_nothing"));
    EXPECT_GT(Glue::getTotalAllocatedSize(), 0u);
    // kaLuaTestTwig's meta resolves to the node class, which is the only class created in this
    // test.
    EXPECT_EQ(node, Glue::Class::findClass(kaLuaTestTwig::getClassType()));
}

} // namespace
