// The binding seen from scripts: registration into states, conversion, calls with overload resolution,
// operators, reflected objects and their fields, global names, peers, cast and getClassTags.

#include "LuaTestSupport.h"

#include <basken/kaDataList.h>

#include <cmath>

using namespace Vesk;
using namespace Vesk::Lua;
using namespace LuaTest;

namespace {

using Glue = kaLuaGlue;

// Binds the object glue only, the BoundStateTest default.
class BindingTest : public BoundStateTest {};

// Binds no registrars, so the state has only what the binding provides by itself.
class NoGlueTest : public BoundStateTest {
protected:
    NoGlueTest() : BoundStateTest(kGlueNone) {}
};

// Adds the global function class to the object glue, which changes how undefined global names
// resolve.
class GlobalClassTest : public BoundStateTest {
protected:
    GlobalClassTest() : BoundStateTest(kGlueObjects | kGlueGlobals) {}
};

// --- initialization and registration ---

TEST_F(NoGlueTest, WithoutRegistrarsTheNumberArraysAndScriptFunctionsAreThere)
{
    // Every number array kind exists as a userdata global even when no registrar contributed a
    // class.
    const char* const globals[] = {"kaCharArray", "kaUnsignedCharArray", "kaShortArray", "kaUnsignedShortArray",
                                   "kaIntArray",  "kaUnsignedIntArray",  "kaLongArray",  "kaUnsignedLongArray",
                                   "kaBoolArray", "kaFloatArray",        "kaDoubleArray"};
    for (const char* name : globals) EXPECT_EQ(LUA_TUSERDATA, type(name)) << name;
    EXPECT_EQ(LUA_TFUNCTION, type("new"));
    EXPECT_EQ(LUA_TFUNCTION, type("cast"));
    EXPECT_EQ(LUA_TFUNCTION, type("getClassTags"));
    // Enumerations share the int array descriptor, so an enum array is an int array.
    EXPECT_EQ(Glue::_NumberArrays[Glue::kInt], Glue::_NumberArrays[Glue::kEnum]);

    // SetUp has already initialized the binding, so a second initialize must only report and
    // change nothing.
    kaReportCapture reports;
    Glue::initialize();
    EXPECT_EQ(1, reports.countContaining("kaLuaGlue already initialized!"));
}

TEST(GlueLifeCycle, ShutdownWithoutInitializationWarns)
{
    // Starts from a reset process so the binding is surely uninitialized; there is no fixture
    // here.
    kaTestResetProcessState();
    kaReportCapture reports;
    Glue::shutdown();
    EXPECT_EQ(1, reports.countContaining("Attempting to shutdown kaLuaGlue which is not initialized!"));
    kaTestResetProcessState();
}

TEST(GlueLifeCycle, AGlueObjectInitializesAndShutsTheBindingDown)
{
    kaTestResetProcessState();
    {
        // The glue object's lifetime brackets initialize and shutdown: leaving the block releases
        // it, and the checks after the block see the binding gone.
        kaSmartPointer<Glue> glue(Glue::instantiateRefTracked(0x10000, nullptr, "test"));
        EXPECT_TRUE(Glue::isInitialized());
        EXPECT_NE(nullptr, Glue::Class::findClass("kaIntArray"));
    }
    EXPECT_FALSE(Glue::isInitialized());
    EXPECT_EQ(nullptr, Glue::Class::findClass("kaIntArray"));
    kaTestResetProcessState();
}

// Does nothing; only its presence as the class's collection function matters.
int unusedGc(lua_State*)
{
    return 0;
}
Glue::Class* makeLooseWithGc()
{
    // Builds a class description for the reflected kaLuaTestLoose that carries a collection
    // function and no other functions.
    return new (0) Glue::Class("kaLuaTestLoose", nullptr, unusedGc, nullptr, nullptr, nullptr, nullptr);
}

TEST(GlueLifeCycle, AReflectedClassWithACollectionFunctionIsWarnedAbout)
{
    kaTestResetProcessState();
    registerTestClasses();
    {
        // The registrar is in scope only for initialize, as the fixture does it.
        Glue::Registrar registrar(&makeLooseWithGc, Glue::Registrar::kPass0);
        Glue::initialize();
    }
    {
        kaReportCapture reports;
        // The warning comes when a state is created, not when the binding is initialized.
        kaSmartPointer<kaLuaState> state(kaLuaState::instantiateRefTracked(0x10000, nullptr, "test"));
        EXPECT_EQ(1,
                  reports.countContaining("Object of type kaLuaTestLoose already has a garbage collection function.\n"
                                          "             Check that the Lua glue for this object has been correctly "
                                          "generated."));
        // The binding's own collection handler is used.
        EXPECT_EQ(0, state->runString("x = kaLuaTestLoose{_size = 3} x = nil collectgarbage()"));
    }
    // No fixture runs TearDown here, so the binding is shut down by hand.
    Glue::shutdown();
    kaTestResetProcessState();
}

TEST_F(BindingTest, ClassesAreLinkedInAnyOrderOfConstruction)
{
    // After initialization no class is left waiting for its parent, whatever order the registrars
    // built them in.
    EXPECT_EQ(0, Glue::Class::MissingParent);
    Glue::Class* base = Glue::Class::findClass("Base");
    Glue::Class* deepest = Glue::Class::findClass("Deepest");
    ASSERT_TRUE(base && deepest);
    // Depth counts generations from Deepest up through Deeper and Derived to Base, which is 3;
    // asking in the other direction answers -1.
    EXPECT_EQ(3, base->getInheritanceDepth(deepest));
    EXPECT_EQ(-1, deepest->getInheritanceDepth(base));
    EXPECT_EQ(Glue::Class::findClass("kaLuaTestNode"), Glue::Class::findClass("kaLuaTestLeaf")->_parent);
}

TEST_F(BindingTest, ReflectedAndPlainClassesGetTheirTags)
{
    Glue::Class* node = Glue::Class::findClass("kaLuaTestNode");
    Glue::Class* vec = Glue::Class::findClass("Vec2");
    ASSERT_TRUE(node && vec);
    // A reflected class uses one tag whichever side owns the value, while a plain class has
    // separate tags for Lua-owned and engine-owned values.
    EXPECT_TRUE(node->is_kaObject());
    EXPECT_EQ(node->_luaIsOwnerTag, node->_cxxIsOwnerTag);
    EXPECT_TRUE(Glue::isObjectTag(node->_luaIsOwnerTag));
    EXPECT_FALSE(vec->is_kaObject());
    EXPECT_NE(vec->_luaIsOwnerTag, vec->_cxxIsOwnerTag);
    EXPECT_FALSE(Glue::isObjectTag(vec->_luaIsOwnerTag));
    EXPECT_FALSE(Glue::isObjectTag(vec->_cxxIsOwnerTag));
    EXPECT_TRUE(Glue::isObjectTag(Glue::_UnknownObjTag));

    // getClassTags answers the three tags.
    EXPECT_EQ(0, run("a, b, c = getClassTags(Vec2)  d, e, f = getClassTags(kaLuaTestNode)"));
    EXPECT_EQ(vec->_classTag, number("a"));
    EXPECT_EQ(vec->_luaIsOwnerTag, number("b"));
    EXPECT_EQ(vec->_cxxIsOwnerTag, number("c"));
    // For the reflected class the second and third answers are equal, matching its shared owner
    // tag.
    EXPECT_EQ(number("e"), number("f"));
}

TEST_F(BindingTest, EveryStateGetsTheSameTags)
{
    // The tags are taken before a second state exists, so the checks show that creating it
    // reassigns nothing.
    const int unknown = Glue::_UnknownObjTag;
    const int meta = Glue::_MetaTag;
    const int notFound = Glue::_NotFoundTag;
    const int vecTag = Glue::Class::findClass("Vec2")->_classTag;
    kaReportCapture reports;
    kaSmartPointer<kaLuaState> second(kaLuaState::instantiateRefTracked(0x10000, nullptr, "second"));
    EXPECT_EQ(unknown, Glue::_UnknownObjTag);
    EXPECT_EQ(meta, Glue::_MetaTag);
    EXPECT_EQ(notFound, Glue::_NotFoundTag);
    EXPECT_EQ(vecTag, Glue::Class::findClass("Vec2")->_classTag);
    // Creating the second state reports nothing, and it can use the bound classes right away.
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(0, second->runString("v = Vec2(1, 2) x = v.x"));
}

TEST_F(BindingTest, OverloadsFormRingsAndLoseUniqueness)
{
    Glue::Class* picker = Glue::Class::findClass("Picker");
    // foo has two overloads, linked as a ring: following _nextOverride twice returns to the start,
    // and neither is unique.
    Glue::Method* foo = Glue::Method::findMethod(picker, "foo", false);
    ASSERT_NE(nullptr, foo);
    ASSERT_NE(nullptr, foo->_nextOverride);
    EXPECT_EQ(foo, foo->_nextOverride->_nextOverride);
    EXPECT_FALSE(foo->_unique);
    // make has a single method, so it stays unique.
    EXPECT_TRUE(Glue::Method::findMethod(picker, "make", false)->_unique);
    // Deeper::gp hides Base::gp: both lose uniqueness, neither is in a ring.
    Glue::Method* baseGp = Glue::Method::findMethod(Glue::Class::findClass("Base"), "gp", false);
    Glue::Method* deeperGp = Glue::Method::findMethod(Glue::Class::findClass("Deeper"), "gp", false);
    ASSERT_TRUE(baseGp && deeperGp && baseGp != deeperGp);
    EXPECT_FALSE(baseGp->_unique);
    EXPECT_FALSE(deeperGp->_unique);
    // The hidden method and the one hiding it belong to different classes, so no ring links them
    // even though both lose uniqueness.
    EXPECT_EQ(nullptr, baseGp->_nextOverride);
}

// --- conversion ---

TEST_F(BindingTest, FitTestsAndScoresOfEveryNativeType)
{
    // vNil is never assigned, so reading it pushes nil.
    ASSERT_EQ(0,
              run("vNum = 3 vStr = 's' vTab = {} vTabN = {7} vVec = Vec2(1, 2) vNode = kaLuaTestNode() "
                  "vLeaf = kaLuaTestLeaf() vDeepest = Deepest() vDerived = Derived() vBase = Base() "
                  "vTabObj = {vDeepest} vFn = print"));
    struct Case {
        Glue::Type type;
        const char* global;
        bool fits;
        int score; // -1: not looked at
    };
    // The matching types mix scalars, references, strings, enumerations and pointers to plain,
    // reflected and derived classes.
    const Glue::Type intType(Glue::kInt, 0, 0, nullptr);
    const Glue::Type intRef(Glue::kInt, 0, Glue::kFlagReference, nullptr);
    const Glue::Type text(Glue::kString, 0, 0, nullptr);
    const Glue::Type enumType(Glue::kEnum, 0, 0, "Mode");
    const Glue::Type vecPtr(Glue::kObject, 1, 0, "Vec2");
    const Glue::Type nodePtr(Glue::kObject, 1, 0, "kaLuaTestNode");
    const Glue::Type basePtr(Glue::kObject, 1, 0, "Base");
    const Glue::Type baseRef(Glue::kObject, 1, Glue::kFlagReference, "Base");
    const Glue::Type derivedPtr(Glue::kObject, 1, 0, "Derived");
    const Glue::Type floatPtr(Glue::kFloat, 1, 0, nullptr);
    const Glue::Type callback(Glue::kFunction, 1, 0, nullptr);
    const Glue::Type function(Glue::kFunction, 0, 0, nullptr);
    // Scores count generations between the value's class and the declared one: a leaf is 1 from
    // node, Deepest is 2 from Derived and 3 from Base, and a table holding Deepest fits a Base
    // reference with score 3 through its element. An int reference accepts an empty table, a
    // string fits an enumeration and a callback, and nil fits text and pointers but not a
    // reference.
    const Case cases[] = {
        {intType, "vNum", true, 0},        {intType, "vStr", false, -1},     {intType, "vTab", false, -1},
        {intRef, "vTabN", true, 0},        {intRef, "vTab", true, 0},        {intRef, "vNil", false, -1},
        {text, "vStr", true, 0},           {text, "vNil", true, 0},          {text, "vNum", false, -1},
        {enumType, "vNum", true, 0},       {enumType, "vStr", true, 0},      {vecPtr, "vVec", true, 0},
        {vecPtr, "vNode", false, -1},      {vecPtr, "vNil", true, 0},        {nodePtr, "vNode", true, 0},
        {nodePtr, "vLeaf", true, 1},       {nodePtr, "vVec", false, -1},     {basePtr, "vDeepest", true, 3},
        {derivedPtr, "vDeepest", true, 2}, {derivedPtr, "vBase", false, -1}, {baseRef, "vTabObj", true, 3},
        {floatPtr, "vNum", false, -1},     {callback, "vStr", true, 0},      {function, "vFn", true, 0},
        {function, "vStr", false, -1},
    };
    for (const Case& c : cases) {
        lua_getglobal(L, c.global);
        // The score starts at -1 so that a match which never sets it would show.
        int score = -1;
        EXPECT_EQ(c.fits, c.type.matchType(L, -1, score)) << c.global << " as type " << int(c.type._type);
        if (c.score >= 0) {
            EXPECT_EQ(c.score, score) << c.global << " as type " << int(c.type._type);
        }
        // Clears the stack so each case reads its global at -1.
        lua_settop(L, 0);
    }
}

TEST_F(BindingTest, NumbersConvertByTruncationAndNarrowing)
{
    struct Case {
        Glue::TypeEnum type;
        double input;
        double expected;
    };
    // Fractions truncate toward zero (3.9 to 3, -3.9 to -3, 2.7 to 2). Narrow types wrap modulo
    // their range: 300 - 256 = 44, -129 becomes 127, 70000 - 65536 = 4464, -1 becomes 65535 or
    // 4294967295. Any nonzero number, such as 0.5, is true.
    const Case cases[] = {
        {Glue::kInt, 3.9, 3},
        {Glue::kInt, -3.9, -3},
        {Glue::kUnsignedChar, 300, 44},
        {Glue::kChar, -129, 127},
        {Glue::kShort, 70000, 4464},
        {Glue::kUnsignedShort, -1, 65535},
        {Glue::kUnsignedInt, -1, 4294967295.0},
        {Glue::kLong, -5e9, -5e9},
        {Glue::kBool, 0, 0},
        {Glue::kBool, 0.5, 1},
        {Glue::kFloat, 0.1, 0.1f},
        {Glue::kDouble, 0.1, 0.1},
        {Glue::kEnum, 2.7, 2},
    };
    for (const Case& c : cases) {
        lua_pushnumber(L, c.input);
        // The value converts when it is constructed, so the stack can be cleared right after.
        Glue::Value value(Glue::Type(c.type, 0, 0, nullptr), L, -1);
        lua_settop(L, 0);
        double got = 0;
        switch (c.type) {
        case Glue::kInt:
        case Glue::kEnum:
            got = static_cast<int&>(value);
            break;
        case Glue::kUnsignedChar:
            got = static_cast<unsigned char&>(value);
            break;
        case Glue::kChar:
            got = static_cast<char&>(value);
            break;
        case Glue::kShort:
            got = static_cast<short&>(value);
            break;
        case Glue::kUnsignedShort:
            got = static_cast<unsigned short&>(value);
            break;
        case Glue::kUnsignedInt:
            got = static_cast<unsigned int&>(value);
            break;
        case Glue::kLong:
            // kLong is read as a 64-bit integer, which is why -5e9 survives unchanged.
            got = static_cast<double>(static_cast<long long&>(value));
            break;
        case Glue::kBool:
            got = static_cast<bool&>(value) ? 1 : 0;
            break;
        case Glue::kFloat:
            got = static_cast<float&>(value);
            break;
        case Glue::kDouble:
            got = static_cast<double&>(value);
            break;
        default:
            break;
        }
        EXPECT_EQ(c.expected, got) << "type " << c.type << " from " << c.input;
    }
    // None of the wrapping conversions is reported.
    EXPECT_EQ(0, capture->count());

    // A string where a number is declared: reported, the value stays 0.
    lua_pushstring(L, "12");
    // A numeric string is not taken as a number: the value stays 0 and one report is made.
    Glue::Value wrong(Glue::Type(Glue::kInt, 0, 0, nullptr), L, -1);
    EXPECT_EQ(0, static_cast<int&>(wrong));
    EXPECT_EQ(1, capture->countContaining("Type has wrong value!"));
}

TEST_F(BindingTest, ReferenceArgumentsComeOutOfTablesAndGoBack)
{
    const Glue::Type intRef(Glue::kInt, 0, Glue::kFlagReference, nullptr);
    ASSERT_EQ(0, run("full = {7} empty = {}"));
    lua_getglobal(L, "full");
    // A one-element table yields its first element, and the value records that it came from a
    // table.
    Glue::Value fromFull(intRef, L, -1);
    EXPECT_EQ(7, static_cast<int&>(fromFull));
    EXPECT_TRUE(fromFull._type._fromTable);
    lua_getglobal(L, "empty");
    // An empty table yields 0.
    Glue::Value fromEmpty(intRef, L, -1);
    EXPECT_EQ(0, static_cast<int&>(fromEmpty));
    EXPECT_EQ(2, lua_gettop(L)); // the element read is gone again
    lua_settop(L, 0);
    ASSERT_EQ(0, run("n = empty[1]"));
    EXPECT_EQ(0, number("n"));

    // Through a call: bump(int&) sees 5 and stores 9.
    ASSERT_EQ(0, run("v = Vec2(0, 0) box = {5} v:bump(box) r = box[1]"));
    ASSERT_EQ(1u, g_calls.size());
    // The native side saw the table's 5; the 9 read back from box[1] shows the value written back
    // into the table.
    EXPECT_EQ(5, g_calls[0].numbers[0]);
    EXPECT_EQ(9, number("r"));
}

TEST_F(BindingTest, UnsignedSixtyFourBitValuesStayPositive)
{
    const Glue::Type type(Glue::kUnsignedLong, 0, 0, nullptr);
    // -1 as an unsigned 64-bit value is 2^64 - 1, which rounds to 2^64 as a double: positive, not
    // -1.
    type.toLua(L, static_cast<unsigned long long>(-1));
    EXPECT_EQ(18446744073709551616.0, lua_tonumber(L, -1));
}

// --- reflected objects ---

TEST_F(BindingTest, PushingAReflectedObjectAddsOneReferenceAndOneUserdata)
{
    // The test holds the first reference, so pushing adds the script's and the count becomes 2.
    kaLuaTestNode* node = static_cast<kaLuaTestNode*>(kaLuaTestNode::getClassType()->createInstance(nullptr));
    const Glue::Type type(Glue::kObject, 1, 0, "kaLuaTestNode");
    type.pushUserTag(L, node, Glue::Type::kKeepOwner);
    EXPECT_TRUE(node->getScriptFlag());
    EXPECT_EQ(2, node->getRefCount());
    // Pushing the same object again reuses its userdata: the count stays 2 and both stack values
    // are equal.
    type.pushUserTag(L, node, Glue::Type::kKeepOwner);
    EXPECT_EQ(2, node->getRefCount());
    EXPECT_TRUE(lua_equal(L, -1, -2));
    lua_setglobal(L, "a");
    lua_setglobal(L, "b");
    ASSERT_EQ(0, run("same = (a == b) and 1 or 0"));
    EXPECT_EQ(1, number("same"));
    // Collection gives the script's reference back, once.
    ASSERT_EQ(0, run("a = nil b = nil collectgarbage()"));
    EXPECT_FALSE(node->getScriptFlag());
    EXPECT_EQ(1, node->getRefCount());
    // Gives back the test's own reference, the last one.
    node->release();
}

TEST_F(BindingTest, OwnerTwoKeepsTheLuaOwnerTagAndElseGivesTheEngineOwnerTag)
{
    Glue::Class* vec = Glue::Class::findClass("Vec2");
    const Glue::Type type(Glue::kObject, 1, 0, "Vec2");
    ASSERT_EQ(0, run("owned = Vec2(1, 1)"));
    // The raw pointer of the script's own Vec2, pushed again, comes back with the Lua-owner tag.
    void* owned = pointer("owned");
    type.pushUserTag(L, owned, Glue::Type::kKeepOwner);
    EXPECT_EQ(vec->_luaIsOwnerTag, lua_tag(L, -1));
    Vec2 engineVec(2, 2);
    // A Vec2 the script never made gets the engine-owner tag.
    type.pushUserTag(L, &engineVec, Glue::Type::kKeepOwner);
    EXPECT_EQ(vec->_cxxIsOwnerTag, lua_tag(L, -1));
    lua_settop(L, 0);
    ASSERT_EQ(0, run("collectgarbage()")); // the engine's Vec2 is not freed by the script side
    // Two remain: the script's Vec2 and engineVec, which the engine-tagged userdata did not free.
    EXPECT_EQ(2, Vec2::s_live);
}

TEST_F(BindingTest, FieldsOfReflectedObjectsReadAndWriteThroughMetaFields)
{
    // Static so the pointer stays valid for as long as the node holds it.
    static float samples[3] = {1.5f, 2.5f, 3.5f};
    ASSERT_EQ(0, run("n = kaLuaTestNode() other = kaLuaTestNode()"));
    kaLuaTestNode* node = static_cast<kaLuaTestNode*>(pointer("n"));
    node->_samples = samples;
    // Conversions follow the number rules: 3.9 becomes 3, 300 becomes 44, 65 becomes 'A' and 0.5
    // becomes true; 4000000000 fits the unsigned field exactly.
    const char* script =
        "n._count = 3.9  n._c = 65  n._uc = 300  n._s = -2  n._us = 65535  n._ui = 4000000000 "
        "n._l = -7  n._ul = 7  n._weight = 0.25  n._d = 0.1  n._flag = 0.5  n._mode = 5  n._label = 'abc' "
        "n._link = other "
        "count, uc, ui, flag, label, mode = n._count, n._uc, n._ui, n._flag, n._label, n._mode "
        "same = (n._link == other) and 1 or 0  s1 = n._samples[1]";
    ASSERT_EQ(0, run(script)) << capture->last();
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(3, node->_count);
    EXPECT_EQ('A', node->_c);
    EXPECT_EQ(44, node->_uc);
    EXPECT_EQ(-2, node->_s);
    EXPECT_EQ(65535, node->_us);
    EXPECT_EQ(4000000000u, node->_ui);
    EXPECT_EQ(-7, node->_l);
    EXPECT_EQ(7u, node->_ul);
    EXPECT_EQ(0.25f, node->_weight);
    EXPECT_EQ(0.1, node->_d);
    EXPECT_TRUE(node->_flag);
    EXPECT_EQ(KA_LUA_TEST_MODE_ON, node->_mode);
    EXPECT_STREQ("abc", node->_label.getText());
    EXPECT_EQ(pointer("other"), node->_link);
    EXPECT_EQ(3, number("count"));
    EXPECT_EQ(44, number("uc"));
    EXPECT_EQ(4000000000.0, number("ui"));
    EXPECT_EQ(1, number("flag"));
    EXPECT_EQ("abc", text("label"));
    EXPECT_EQ(5, number("mode"));
    EXPECT_EQ(1, number("same"));
    // The memory field reads like a number array, indexed from 0: _samples[1] is the second
    // sample, 2.5.
    EXPECT_EQ(2.5, number("s1"));
    // Cleared so the node no longer points at the static array when it goes with the state.
    node->_samples = nullptr;
}

TEST_F(BindingTest, FieldFailuresAreReportedAndChangeNothing)
{
    ASSERT_EQ(0, run("n = kaLuaTestNode()"));
    // A write to an unknown field is reported but does not fail the run.
    ASSERT_EQ(0, run("n._nothing = 1"));
    EXPECT_EQ(1, capture->countContaining("Cannot find field \"_nothing\" on class \"kaLuaTestNode\""));
    ASSERT_EQ(0, run("n._count = 'text'"));
    EXPECT_EQ(1, capture->countContaining("Type has wrong value!"));
    // The struct field is refused with two reports, one for the metafield type and one for the
    // field, and reads as nil.
    ASSERT_EQ(0, run("b = n._blob"));
    EXPECT_EQ(1, capture->countContaining("Unsupported metafield type kaStructMetaField"));
    EXPECT_EQ(1, capture->countContaining("Unsupported field \"_blob\" on class \"kaLuaTestNode\""));
    EXPECT_EQ(LUA_TNIL, type("b"));
    // An unknown field reads as nil, while a method name reads as a function.
    ASSERT_EQ(0, run("x = n._nothing  m = n.getCount"));
    EXPECT_EQ(LUA_TNIL, type("x"));
    EXPECT_EQ(LUA_TFUNCTION, type("m"));
    // An object without operator[] cannot be indexed with a number.
    ASSERT_EQ(0, run("y = n[1]"));
    EXPECT_EQ(1,
              capture->countContaining("Class \"kaLuaTestNode\" does not have operator[] - cannot index this object"));
}

// What is not of the declared class is refused ("Type has wrong value!"): an object or a peer of another class,
// a class value or an array of another number type written to a field leaves the field as it was (so does a text
// written to a number, and an array the script owns written to a memory field, whose block the script would
// free under the engine object), and an operator's operand converts to null; objects of derived classes still
// fit.
TEST_F(BindingTest, ValuesOfAnotherClassAreRefusedAndFieldsKeepTheirValues)
{
    // n._link starts as keep and n._count as 4; these are the values every refused write must
    // leave in place.
    ASSERT_EQ(0,
              run("n = kaLuaTestNode{_count = 4}  keep = kaLuaTestNode()  n._link = keep  v = Vec2(1, 2) "
                  "floats = kaFloatArray(2)  floats[0] = 1  floats[1] = 2  ints = kaIntArray(2)"));
    kaLuaTestNode* node = static_cast<kaLuaTestNode*>(pointer("n"));
    void* keep = pointer("keep");
    const char* const refused[] = {"n._link = v",
                                   "n._link = Vec2",
                                   "n._link = ints",
                                   "n._link = Base()",
                                   "n._samples = ints",
                                   "n._samples = v",
                                   "n._count = 'text'",
                                   "n._count = v",
                                   "n._link = new({base = Widget})",
                                   "n._link = WidgetPeer()",
                                   "n._samples = floats"};
    // Each refused write makes exactly one report, with exactly that text, and leaves all three
    // fields unchanged.
    for (const char* script : refused) {
        SCOPED_TRACE(script);
        capture->messages.clear();
        ASSERT_EQ(0, run(script));
        EXPECT_EQ(1, capture->count());
        EXPECT_EQ("Type has wrong value!", capture->last());
        EXPECT_EQ(keep, node->_link);
        EXPECT_EQ(nullptr, node->_samples);
        EXPECT_EQ(4, node->_count);
    }
    // Operators call their one method without resolution: the other operand is converted and refused.
    capture->messages.clear();
    // Each operand is refused once, three reports in all, and the results are nil.
    ASSERT_EQ(0, run("total = v + n  other = Vec2(1, 1) + ints  third = Vec2(1, 1) + new({base = Widget})"));
    EXPECT_EQ(3, capture->countContaining("Type has wrong value!"));
    EXPECT_EQ(LUA_TNIL, type("total"));
    EXPECT_EQ(LUA_TNIL, type("other"));
    EXPECT_EQ(LUA_TNIL, type("third"));
    // Overload resolution does not take a peer of another class for an object either.
    capture->messages.clear();
    g_calls.clear();
    // No overload fits, so genericCall is never reached.
    ASSERT_EQ(0, run("n:setLink(new({base = Widget}))"));
    EXPECT_EQ(1, capture->countContaining("Cannot find enum or function kaLuaTestNode::setLink"));
    EXPECT_TRUE(g_calls.empty());

    capture->messages.clear();
    // Values of derived classes still fit: a leaf goes into the node link, a Vec2b is a Vec2
    // operand, and the float array sums to 1 + 2 = 3.
    ASSERT_EQ(0, run("leaf = kaLuaTestLeaf()  n._link = leaf  sum = n:sumTwo(floats)  total = v + Vec2b(3, 4)"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(pointer("leaf"), node->_link);
    EXPECT_EQ(3, number("sum"));
    EXPECT_EQ(LUA_TUSERDATA, type("total"));
    // A block of the engine's may go from one object's memory field to another's.
    static float engine[2] = {1, 2};
    node->_samples = engine;
    // An engine block read from one object's memory field may be written into another object's.
    ASSERT_EQ(0, run("m = kaLuaTestNode()  m._samples = n:samples()"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(engine, static_cast<kaLuaTestNode*>(pointer("m"))->_samples);
    // Both fields are cleared so neither object still points at the static block.
    static_cast<kaLuaTestNode*>(pointer("m"))->_samples = nullptr;
    node->_samples = nullptr;
}

// The index operator is a method of the objects: indexing a class value with a number reports the operator[]
// message and leaves the class's descriptor alone (the operator took it for an object and wrote into it).
TEST_F(BindingTest, ClassValuesCannotBeIndexedWithNumbers)
{
    const kaLuaGlue::Class* vec = kaLuaGlue::Class::findClass("Vec2");
    const kaLuaGlue::Class* vecb = kaLuaGlue::Class::findClass("Vec2b");
    ASSERT_NE(nullptr, vec);
    ASSERT_NE(nullptr, vecb);
    // Keeps the raw bytes of both class descriptors, so any write into them by the indexing below
    // would show.
    const std::vector<unsigned char> before(reinterpret_cast<const unsigned char*>(vec),
                                            reinterpret_cast<const unsigned char*>(vec + 1));
    const std::vector<unsigned char> beforeB(reinterpret_cast<const unsigned char*>(vecb),
                                             reinterpret_cast<const unsigned char*>(vecb + 1));
    // Five number accesses make five reports: two writes and a read on Vec2, and a write and a
    // read on Vec2b. "Class \"Vec2" matches the messages of both classes.
    ASSERT_EQ(0, run("Vec2[0] = 5  Vec2[1] = 6  x = Vec2[0]  Vec2b[1] = 7  y = Vec2b[1]"));
    EXPECT_EQ(5, capture->countContaining("Class \"Vec2")) << capture->last();
    EXPECT_EQ(5, capture->countContaining("does not have operator[] - cannot index this object"));
    EXPECT_EQ(LUA_TNIL, type("x"));
    EXPECT_EQ(LUA_TNIL, type("y"));
    EXPECT_EQ(before,
              std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(vec),
                                         reinterpret_cast<const unsigned char*>(vec + 1)));
    EXPECT_EQ(beforeB,
              std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(vecb),
                                         reinterpret_cast<const unsigned char*>(vecb + 1)));
    // Objects are indexed as before.
    capture->messages.clear();
    // v[1] = 8 sets y, and v[0] reads x = 1, so z = 9.
    ASSERT_EQ(0, run("v = Vec2b(1, 2)  v[1] = 8  z = v[1] + v[0]"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(9, number("z"));
}

TEST_F(BindingTest, ReflectedObjectsMadeByScriptsAreReleasedExactlyOnce)
{
    // cast gives a second userdata for the same object.
    ASSERT_EQ(0,
              run("n = kaLuaTestNode{_count = 4, _label = 'made'} c = cast('kaLuaTestLeaf', n) "
                  "count = n._count"));
    EXPECT_EQ(4, number("count"));
    EXPECT_EQ(1, kaLuaTestNode::s_live);
    kaLuaTestNode* node = static_cast<kaLuaTestNode*>(pointer("n"));
    // Two userdata, yet one reference: the script's hold on the object counts once.
    EXPECT_EQ(1, node->getRefCount());
    EXPECT_STREQ("made", node->_label.getText());
    // The cast userdata still holds the object after the first one is gone.
    ASSERT_EQ(0, run("n = nil collectgarbage() left = c._count"));
    EXPECT_EQ(4, number("left"));
    EXPECT_EQ(1, kaLuaTestNode::s_live);
    ASSERT_EQ(0, run("c = nil collectgarbage()"));
    EXPECT_EQ(0, kaLuaTestNode::s_live);
    // Objects still held at the close of a state go with it.
    ASSERT_EQ(0, run("k1 = kaLuaTestNode() k2 = cast('kaLuaTestNode', k1)"));
    EXPECT_EQ(1, kaLuaTestNode::s_live);
}

TEST_F(BindingTest, UnboundDerivedClassesUseTheNearestBoundAncestor)
{
    // kaLuaTestTwig is reflected but not bound; pushed as a node, it gets the tag of its nearest
    // bound ancestor, kaLuaTestLeaf.
    kaObject* twig = kaLuaTestTwig::getClassType()->createInstance(nullptr);
    static_cast<kaLuaTestTwig*>(twig)->_count = 12;
    const Glue::Type type(Glue::kObject, 1, 0, "kaLuaTestNode");
    type.pushUserTag(L, twig, Glue::Type::kKeepOwner);
    EXPECT_EQ(Glue::Class::findClass("kaLuaTestLeaf")->_luaIsOwnerTag, lua_tag(L, -1));
    lua_setglobal(L, "t");
    // The test drops its own reference; from here the script's userdata keeps the twig alive.
    twig->release();
    ASSERT_EQ(0, run("count = t._count  t._count = 13  n = t:getCount()"));
    EXPECT_EQ(12, number("count"));
    // The field write goes to the native object, so getCount reads the 13.
    EXPECT_EQ(13, number("n"));
    EXPECT_EQ(0, capture->count()) << capture->last();
}

// --- global names ---

TEST_F(BindingTest, UndefinedGlobalsNamingReflectedTypesBecomeMetaObjects)
{
    // kaLuaTestLoose is reflected but not bound, so its undefined global resolves to a meta object
    // that can construct; an unknown name stays nil.
    ASSERT_EQ(0,
              run("loose = kaLuaTestLoose{_size = 4, _name = 'x'} size = loose._size name = loose._name "
                  "again = (kaLuaTestLoose == kaLuaTestLoose) and 1 or 0 nothing = noSuchTypeName"));
    EXPECT_EQ(4, number("size"));
    EXPECT_EQ("x", text("name"));
    EXPECT_EQ(1, number("again"));
    EXPECT_EQ(LUA_TNIL, type("nothing"));
    // An object of a reflected but unbound class carries the unknown-object tag.
    EXPECT_EQ(Glue::_UnknownObjTag, [&] {
        lua_getglobal(L, "loose");
        const int tag = lua_tag(L, -1);
        lua_settop(L, 0);
        return tag;
    }());
    // The global is now defined raw.
    lua_getglobals(L);
    lua_pushstring(L, "kaLuaTestLoose");
    lua_rawget(L, -2);
    EXPECT_EQ(Glue::_MetaTag, lua_tag(L, -1));
    lua_settop(L, 0);
    // Fields of the loose object still read and write, but number indexing is refused.
    ASSERT_EQ(0, run("loose._size = 9 s2 = loose._size loose[1] = 2"));
    EXPECT_EQ(9, number("s2"));
    EXPECT_EQ(1, capture->countContaining("Class \"kaLuaTestLoose\" does not have operator[]"));
}

TEST_F(GlobalClassTest, WithAGlobalFunctionClassUndefinedGlobalsAreItsMembers)
{
    // With the global class bound, undefined globals go to its members: the reflected name is not
    // turned into a meta object, twice(21) gives 42, and gvalue round-trips through the field
    // function.
    ASSERT_EQ(0, run("loose = kaLuaTestLoose  r = twice(21)  gvalue = 8  g = gvalue  other = 5"));
    EXPECT_EQ(LUA_TNIL, type("loose"));
    EXPECT_EQ(42, number("r"));
    EXPECT_EQ(8, number("g"));
    EXPECT_EQ(5, number("other"));
    lua_getglobals(L);
    lua_pushstring(L, "gvalue");
    lua_rawget(L, -2);
    EXPECT_EQ(LUA_TNIL, lua_type(L, -1)); // went to the field function, not into the globals
    lua_settop(L, 0);
}

int callbackFunction(lua_State*)
{
    return 0;
}

TEST_F(GlobalClassTest, CallbacksAreFoundByName)
{
    // Registers onEvent as a member of the global class, where callbacks are looked up by name.
    Glue::Method* callback = Glue::Method::create(callbackFunction, -1, "onEvent",
                                                  Glue::Type(Glue::kVoid, 0, 0, nullptr), Glue::_GlobalClass, false, 0);
    const Glue::Type type(Glue::kFunction, 1, 0, nullptr);
    lua_pushstring(L, "onEvent");
    // A string converts to the function registered under that name.
    Glue::Value found(type, L, -1);
    EXPECT_EQ(reinterpret_cast<void*>(&callbackFunction), reinterpret_cast<void*>(found._storage.function));
    // An unknown name gives null and one report.
    lua_pushstring(L, "missing");
    Glue::Value missing(type, L, -1);
    EXPECT_EQ(nullptr, missing._storage.function);
    EXPECT_EQ(1, capture->countContaining("Could not find callback with name missing"));
    lua_pushnil(L);
    // nil converts to a null function.
    Glue::Value none(type, L, -1);
    EXPECT_EQ(nullptr, none._storage.function);
    lua_settop(L, 0);
    (void)callback;
}

// --- calls ---

TEST_F(BindingTest, OverloadResolutionPicksTheBestFit)
{
    // Each result is the slot that genericCall answers for the chosen overload: foo(int) is 1,
    // foo(string) 2, bar(Base*) 3, bar(Derived*) 4, pickMode 8. Deepest prefers bar(Derived*),
    // being 2 generations from Derived against 3 from Base.
    ASSERT_EQ(
        0,
        run("p = Picker() d = Derived() e = Deepest() b = Base() "
            "r1 = p:foo(3) r2 = p:foo('s') r3 = p:bar(d) r4 = p:bar(e) r5 = p:bar(b) r6 = p:pickMode(Picker.MODE_B)"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(1, number("r1"));
    EXPECT_EQ(2, number("r2"));
    EXPECT_EQ(4, number("r3")); // bar(Derived*) exactly
    EXPECT_EQ(4, number("r4")); // Deepest: 2 generations from Derived, 3 from Base
    EXPECT_EQ(3, number("r5"));
    EXPECT_EQ(8, number("r6"));
    ASSERT_FALSE(g_calls.empty());
    ASSERT_EQ(1u, g_calls.back().numbers.size());
    // The enumeration argument arrives as its number, 2.
    EXPECT_EQ(2, g_calls.back().numbers[0]); // MODE_B

    // A table fits neither foo, so the call answers nil with the report.
    ASSERT_EQ(0, run("r7 = p:foo({})"));
    EXPECT_EQ(LUA_TNIL, type("r7"));
    EXPECT_EQ(1,
              capture->countContaining("Cannot find enum or function Picker::foo with appropriate arguments.\n"
                                       "Make sure you use the obj:foo() syntax for member functions!!!"));
}

TEST_F(BindingTest, TiedOverloadsReportAndTakeTheFirstMet)
{
    // baz has two overloads that score alike for (Derived, Derived); resolution reports the tie
    // and still calls one of them, slot 5 or 6.
    ASSERT_EQ(0, run("p = Picker() d = Derived() r = p:baz(d, d)"));
    EXPECT_EQ(1, capture->countContaining("Picker::baz - Overloads have similar conversions"));
    EXPECT_TRUE(number("r") == 5 || number("r") == 6);
}

TEST_F(BindingTest, TheSearchGoesToTheParentOnly)
{
    ASSERT_EQ(0, run("d = Deeper() r1 = d:pm(5) r2 = d:gp(5)"));
    EXPECT_EQ(1, number("r1"));      // Derived::pm(int)
    EXPECT_EQ(LUA_TNIL, type("r2")); // Base::gp(int) is two classes up, Derived has no gp
    EXPECT_EQ(1, capture->countContaining("Cannot find enum or function Deeper::gp"));
}

TEST_F(BindingTest, ConstructorsAndTheirArguments)
{
    // The one-argument constructor takes the first argument without a report; the second is not
    // used.
    ASSERT_EQ(0, run("s = Single(4, 5)"));
    EXPECT_EQ(0, capture->count());
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(4, g_calls[0].numbers[0]);
    EXPECT_EQ(LUA_TUSERDATA, type("s"));
    // Too few arguments are reported, and the constructor answers nil.
    ASSERT_EQ(0, run("t = Single()"));
    EXPECT_EQ(1, capture->countContaining("Not enough arguments supplied to method \"Single::Single()\""));
    EXPECT_EQ(LUA_TNIL, type("t"));
    // Vec2's x and y are fields, readable and writable.
    ASSERT_EQ(0, run("v = Vec2(1.5, 2)  x = v.x  y = v.y  v.x = 7  x2 = v.x"));
    EXPECT_EQ(1.5, number("x"));
    EXPECT_EQ(2, number("y"));
    EXPECT_EQ(7, number("x2"));
}

// A unique method called with exactly the plain values it declares takes a short way; every other call
// must still be refused (or accepted) as the general resolution does, with the same report.
TEST_F(BindingTest, UniqueMethodCallsKeepTheirChecksAndConversions)
{
    struct Case {
        const char* call;
        int count;          // n._count afterwards (it starts at 10)
        const char* report; // the one report, or null for none
    };
    const char* const noFit = "Cannot find enum or function kaLuaTestNode::add with appropriate arguments.";
    const char* const noReceiver = "Must 'obj:func()' syntax when invoking member method \"kaLuaTestNode::add()\"";
    // Counts start at 10: add(2.9) adds 2 to make 12, add(-2.9) subtracts 2 to make 8, and true
    // adds 1 to make 11. leaf:add changes the leaf's count, so n stays 10. Strings, tables, nil,
    // wrong argument counts and dot calls find no fit, and a dot call whose first value is not a
    // node gets the receiver report.
    const Case cases[] = {
        {"n:add(3)", 13, nullptr},       {"n:add(2.9)", 12, nullptr},        {"n:add(-2.9)", 8, nullptr},
        {"n:add(true)", 11, nullptr}, // a boolean is a number to the binding
        {"leaf:add(4)", 10, nullptr}, // a bound subclass's object: its own count
        {"n:add('3')", 10, noFit},       {"n:add({})", 10, noFit},           {"n:add(nil)", 10, noFit},
        {"n:add()", 10, noFit},          {"n:add(1, 2)", 10, noFit},         {"n.add(7)", 10, noFit},
        {"n.add(v, 7)", 10, noReceiver}, {"n.add(Vec2, 7)", 10, noReceiver}, {"n.add(5, 7)", 10, noReceiver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        capture->messages.clear();
        // Fresh objects for each case, so every count starts again at 10.
        ASSERT_EQ(0, run("n = kaLuaTestNode{_count = 10} leaf = kaLuaTestLeaf() v = Vec2(1, 2)"));
        ASSERT_EQ(0, run(c.call)) << capture->last();
        ASSERT_EQ(0, run("count = n._count"));
        EXPECT_EQ(c.count, number("count"));
        if (c.report) {
            EXPECT_EQ(1, capture->count()) << capture->last();
            EXPECT_EQ(1, capture->countContaining(c.report)) << capture->last();
        } else {
            EXPECT_EQ(0, capture->count()) << capture->last();
        }
    }
}

// Method reads of a class's own objects are remembered per class; an object of an unbound subclass whose
// meta object has a field of the method's name still reads its field.
TEST_F(BindingTest, RememberedMethodsDoNotHideFieldsOfUnboundSubclasses)
{
    // kaLuaTestShade is not bound, so pushed as a node it carries kaLuaTestNode's own tag.
    kaObject* shade = kaLuaTestShade::getClassType()->createInstance(nullptr);
    static_cast<kaLuaTestShade*>(shade)->_shade = 7;
    const Glue::Type type(Glue::kObject, 1, 0, "kaLuaTestNode");
    type.pushUserTag(L, shade, Glue::Type::kKeepOwner);
    EXPECT_EQ(Glue::Class::findClass("kaLuaTestNode")->_luaIsOwnerTag, lua_tag(L, -1));
    lua_setglobal(L, "s");
    shade->release();
    // Reading n.add twice gives the same function, and 2 + 3 gives 5. For the shade object, s.add
    // reads its field value 7, not the method remembered for the node class.
    ASSERT_EQ(0,
              run("n = kaLuaTestNode() first = n.add n:add(2) n:add(3) same = (n.add == first) and 1 or 0 "
                  "total = n:getCount() shaded = s.add s._count = 6 count = s:getCount()"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(1, number("same"));
    EXPECT_EQ(5, number("total"));
    EXPECT_EQ(7, number("shaded"));
    EXPECT_EQ(6, number("count"));
}

// Objects that have had their methods read many times answer those reads without a native call; all
// else they are asked (fields, indexing, operators, receiver checks, peers, collection) stays as it was.
TEST_F(BindingTest, ObjectsThatRememberTheirMethodsAnswerAllElseAsBefore)
{
    // The loop runs each method read 1000 times; afterwards n's count is 1000 - 985 = 15. The last
    // two calls misuse the receiver on purpose.
    const char* script = "n = kaLuaTestNode()  v = Vec2(1, 2)  Sub = { base = Widget }  p = new(Sub) "
                         "for i = 1, 1000 do n:add(1)  l = v:length()  k = p:poke() end "
                         "n._count = n._count - 985  count = n:getCount()  nothing = n._nothing  events = n.__index "
                         "mt = getmetatable(n)  v.x = 5  vx = v.x  v[1] = 9  vy = v[1]  sum = (v + v).x  neg = -v "
                         "lt = (v < Vec2(9, 9)) and 1 or 0  p.size = 3  size = p.size  poked = p:poke() "
                         "n.add(5, 7)  v.length(n)";
    ASSERT_EQ(0, run(script)) << capture->last();
    EXPECT_EQ(15, number("count"));
    EXPECT_EQ(LUA_TNIL, type("nothing"));
    EXPECT_EQ(LUA_TNIL, type("events"));
    // getmetatable gives false, which reads as 0.
    EXPECT_EQ(0, number("mt"));
    // l and poked are the slot numbers that genericCall answers.
    EXPECT_EQ(3, number("l"));
    EXPECT_EQ(5, number("vx"));
    EXPECT_EQ(9, number("vy"));
    EXPECT_EQ(10, number("sum"));
    EXPECT_EQ(-5, number("neg"));
    EXPECT_EQ(1, number("lt"));
    EXPECT_EQ(3, number("size"));
    EXPECT_EQ(1, number("poked"));
    // The only two reports are from the two receiver misuses at the end of the script.
    ASSERT_EQ(2, capture->count());
    EXPECT_EQ(
        1, capture->countContaining("Must 'obj:func()' syntax when invoking member method \"kaLuaTestNode::add()\""));
    EXPECT_EQ(1, capture->countContaining("Must 'obj:func()' syntax when invoking member method \"Vec2::length()\""));
    // Every object made by the script is freed by collection, remembered methods or not.
    ASSERT_EQ(0, run("n = nil v = nil p = nil collectgarbage()"));
    EXPECT_EQ(0, kaLuaTestNode::s_live);
    EXPECT_EQ(0, Vec2::s_live);
    EXPECT_EQ(0, Widget::s_live);
}

// Native code asking for the function behind a method or the objects' "gettable" tag method gets the
// binding's functions, whatever closure carries them.
TEST_F(BindingTest, TheFunctionsBehindMethodsAndTagMethodsAreTheBindings)
{
    ASSERT_EQ(0, run("n = kaLuaTestNode() f = n.add"));
    lua_getglobal(L, "f");
    // The method value is the binding's resolver, whatever closure carries it.
    EXPECT_EQ(&Glue::resolveMethod, lua_tocfunction(L, -1));
    lua_gettagmethod(L, Glue::Class::findClass("kaLuaTestNode")->_luaIsOwnerTag, "gettable");
    EXPECT_EQ(&Glue::kaObject_gettable, lua_tocfunction(L, -1));
    lua_settop(L, 0);
}

TEST_F(BindingTest, ReceiverChecks)
{
    // p.foo(7, 7) makes 7 the receiver, and Picker:foo(1) makes the class the receiver, so both
    // are refused; p:make() passes an object to a static method, while Picker:make() answers its
    // slot 7.
    ASSERT_EQ(0, run("p = Picker() r1 = p.foo(7, 7) r2 = p:make() r3 = Picker:make() r4 = Picker:foo(1)"));
    EXPECT_EQ(2, capture->countContaining("Must 'obj:func()' syntax when invoking member method \"Picker::foo()\""));
    EXPECT_EQ(
        1, capture->countContaining("Must use 'Class:func()' syntax when invoking static method \"Picker::make()\""));
    EXPECT_EQ(LUA_TNIL, type("r1"));
    EXPECT_EQ(LUA_TNIL, type("r2"));
    EXPECT_EQ(7, number("r3"));
    EXPECT_EQ(LUA_TNIL, type("r4"));
}

TEST_F(BindingTest, OperatorsIndexingAndEquals)
{
    // c = (1 + 3, 2 + 4) = (4, 6); d2 = 1 - 2 = -1; neg reads -3 from b.x; a[1] = 9 sets y. The
    // Vec2b w = (5, 0) gives w - 1 = 4 and (w + a).x = 6.
    const char* script = "a = Vec2(1, 2) b = Vec2(3, 4) c = a + b  cx = c.x  cy = c.y "
                         "d1 = 2 - a  d2 = a - 2  neg = -b  lt = (a < b) and 1 or 0  gt = (b < a) and 1 or 0 "
                         "i0 = a[0]  a[1] = 9  i1 = a.y  eq = a:equals(Vec2(1, 9))  ne = a:equals(b) "
                         "w = Vec2b(5, 0)  wd = w - 1  wsum = (w + a).x";
    ASSERT_EQ(0, run(script)) << capture->last();
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(4, number("cx"));
    EXPECT_EQ(6, number("cy"));
    EXPECT_EQ(-1, number("d1")); // operator- with a first: a.x - 2
    EXPECT_EQ(-1, number("d2"));
    EXPECT_EQ(-3, number("neg"));
    EXPECT_EQ(1, number("lt"));
    EXPECT_EQ(0, number("gt"));
    EXPECT_EQ(1, number("i0"));
    EXPECT_EQ(9, number("i1"));
    EXPECT_EQ(1, number("eq"));
    EXPECT_EQ(0, number("ne"));
    EXPECT_EQ(4, number("wd")); // the derived class inherits the operator, object first
    EXPECT_EQ(6, number("wsum"));
    // Picker has no operator[], so number indexing is refused.
    ASSERT_EQ(0, run("pk = Picker() z = pk[1]"));
    EXPECT_EQ(1, capture->countContaining("Class \"Picker\" does not have operator[] - cannot index this object"));
}

TEST_F(BindingTest, EnumerationValuesAreClassMembers)
{
    // Enumeration values are inherited: Deepest finds Base's KIND_X = 7, while the unrelated
    // Picker does not.
    ASSERT_EQ(0, run("k1 = Base.KIND_X  k2 = Deepest.KIND_X  m = Picker.MODE_A  none = Picker.KIND_X"));
    EXPECT_EQ(7, number("k1"));
    EXPECT_EQ(7, number("k2"));
    EXPECT_EQ(1, number("m"));
    EXPECT_EQ(LUA_TNIL, type("none"));
}

// --- peers, cast, getClassTags ---

TEST_F(BindingTest, PeersSubclassEngineClasses)
{
    // draw is defined in the script table and answers 99, while poke is the engine's method. size
    // goes to the native Widget and so is not in the table raw; extra is stored raw in the table.
    const char* script =
        "Derived2 = { base = Widget } function Derived2:draw() return 99 end "
        "p = new(Derived2)  drawn = p:draw()  poked = p:poke()  p.size = 5  size = p.size  p.extra = 1 "
        "extra = rawget(p, 'extra')  sizeRaw = rawget(p, 'size')";
    ASSERT_EQ(0, run(script)) << capture->last();
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(99, number("drawn"));
    EXPECT_EQ(1, number("poked"));
    EXPECT_EQ(5, number("size"));
    EXPECT_EQ(1, number("extra"));
    EXPECT_EQ(LUA_TNIL, type("sizeRaw"));
    ASSERT_EQ(1, Widget::s_live);
    ASSERT_FALSE(g_calls.empty());

    lua_getglobal(L, "p");
    // isPeer gives back the native Widget behind the table.
    Widget* widget = static_cast<Widget*>(Glue::isPeer(L, -1));
    lua_settop(L, 0);
    ASSERT_NE(nullptr, widget);
    EXPECT_EQ(widget, g_calls.back().self); // the engine method got the native object
    EXPECT_EQ(5, widget->size);
    Glue::Class* cls = Glue::Class::findClass("Widget");
    // draw is overridden in the table, so this answers true; poke is not, so the next check
    // answers false.
    EXPECT_TRUE(Glue::peerHasMethod(L, Glue::Method::findMethod(cls, "draw", false), widget->peerRef, false));
    lua_settop(L, 0);
    EXPECT_FALSE(Glue::peerHasMethod(L, Glue::Method::findMethod(cls, "poke", false), widget->peerRef, false));
    lua_settop(L, 0);
    // With the last argument true, poke counts as present and the call of the abstract method is
    // reported.
    EXPECT_TRUE(Glue::peerHasMethod(L, Glue::Method::findMethod(cls, "poke", false), widget->peerRef, true));
    EXPECT_EQ(1, capture->countContaining("Call of abstract method \"poke\" from lua"));
    lua_settop(L, 0);

    // The peer lives as long as its table.
    ASSERT_EQ(0, run("p = nil collectgarbage()"));
    EXPECT_EQ(0, Widget::s_live);
}

TEST_F(BindingTest, ScriptsCannotForgeTaggedValues)
{
    // The metatable is not handed out, and setmetatable with the peer's metatable fails under
    // pcall. A Vec2 stored raw as the peer is not taken as the Widget: poke is refused, and no
    // native call happens.
    ASSERT_EQ(0,
              run("v = Vec2(1, 2)  p = new({ base = Widget })  mt = getmetatable(v) "
                  "ok = pcall(setmetatable, {}, getmetatable(p)) "
                  "rawset(p, 'peer', v)  r = p:poke()"));
    EXPECT_EQ(0, number("mt")); // false: the metatable is not handed out
    EXPECT_EQ(0, number("ok"));
    EXPECT_EQ(LUA_TNIL, type("r"));
    EXPECT_EQ(1, capture->countContaining("Must 'obj:func()' syntax when invoking member method \"Widget::poke()\""));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BindingTest, NewRefusesWhatIsNoPeerHierarchy)
{
    // A number, a base that is a plain table and a base class without a peer constructor are each
    // refused with their own report.
    ASSERT_EQ(0, run("a = new(5)  b = new({ base = {} })  c = new({ base = Vec2 })"));
    EXPECT_EQ(1, capture->countContaining("function new() requires base class table as argument!"));
    EXPECT_EQ(1,
              capture->countContaining(
                  "new() requires that root table in table hierarchy have variable 'base = SomeC++Class'"));
    EXPECT_EQ(1, capture->countContaining("new() Cannot find peer constructor Vec2()"));
    EXPECT_EQ(LUA_TNIL, type("a"));
}

TEST_F(BindingTest, CastWithinTheHierarchyKeepsOwnership)
{
    Glue::Class* base = Glue::Class::findClass("Base");
    Glue::Class* deeper = Glue::Class::findClass("Deeper");
    Plain engineObject("Deeper");
    // An engine-owned Deeper whose Plain lives on the test's stack; pushed with the engine-owner
    // tag, the script must never free it.
    Glue::Type(Glue::kObject, 1, 0, "Deeper").pushUserTag(L, &engineObject, Glue::Type::kCxxOwner);
    lua_setglobal(L, "engine");
    ASSERT_EQ(0,
              run("d = Deeper()  up = cast('Base', d)  same = cast('Deeper', d)  down = cast('Deepest', d) "
                  "other = cast('Vec2', d)  eup = cast('Base', engine)  bad = cast(d, d)  bad2 = cast('Base', 1)"));
    auto tagOf = [&](const char* name) {
        lua_getglobal(L, name);
        const int tag = lua_tag(L, -1);
        lua_settop(L, 0);
        return tag;
    };
    EXPECT_EQ(base->_luaIsOwnerTag, tagOf("up"));
    EXPECT_EQ(deeper->_luaIsOwnerTag, tagOf("same"));
    EXPECT_EQ(Glue::Class::findClass("Deepest")->_luaIsOwnerTag, tagOf("down"));
    EXPECT_EQ(LUA_TNIL, type("other"));
    EXPECT_EQ(base->_cxxIsOwnerTag, tagOf("eup"));
    EXPECT_EQ(1, capture->countContaining("function cast() requires classname as first arg"));
    EXPECT_EQ(1, capture->countContaining("function cast() requires userdata object as second arg"));
    // The Lua-owned object seen under three classes is freed once, with its last userdata.
    EXPECT_EQ(2, Plain::s_live);
    // down still holds the script's object, so it survives this collection.
    ASSERT_EQ(0, run("engine = nil eup = nil d = nil up = nil same = nil collectgarbage()"));
    EXPECT_EQ(2, Plain::s_live);
    ASSERT_EQ(0, run("down = nil collectgarbage()"));
    EXPECT_EQ(1, Plain::s_live);
    // Also when all of its userdata go in one cycle.
    ASSERT_EQ(0, run("d = Deeper()  up = cast('Base', d)  down = cast('Deepest', d)"));
    EXPECT_EQ(2, Plain::s_live);
    ASSERT_EQ(0, run("d = nil up = nil down = nil collectgarbage()"));
    EXPECT_EQ(1, Plain::s_live);
    // A new object at a freed address starts afresh.
    ASSERT_EQ(0, run("for i = 1, 20 do local x = Deeper() local y = cast('Base', x) end collectgarbage()"));
    EXPECT_EQ(1, Plain::s_live);
}

TEST_F(BindingTest, GetClassTagsRefusesWhatIsNoClass)
{
    // A number and an object are both refused; only a class is accepted.
    ASSERT_EQ(0, run("a = getClassTags(5)  v = Vec2(0, 0)  b = getClassTags(v)"));
    EXPECT_EQ(2, capture->countContaining("function getClassTags() requires class as argument"));
    EXPECT_EQ(LUA_TNIL, type("a"));
    EXPECT_EQ(LUA_TNIL, type("b"));
}

// --- number arrays ---

TEST_F(BindingTest, NumberArraysCreateIndexAndConvert)
{
    // Three ints take 12 bytes, and an array made with no size holds one int, 4 bytes. Values wrap
    // as for fields (70000 to 4464, -1 to 255, 0.25 to true), and the index 1.9 truncates to 1.
    ASSERT_EQ(0,
              run("a = kaIntArray(3)  one = kaIntArray()  s = kaShortArray(1)  s[0] = 70000  sv = s[0] "
                  "b = kaBoolArray(1)  b[0] = 0.25  bv = b[0]  u = kaUnsignedCharArray(2)  u[0] = -1  uv = u[0] "
                  "a[1.9] = 5  a1 = a[1]"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(12u, kaMemory::getBlockSize(pointer("a")));
    EXPECT_EQ(4u, kaMemory::getBlockSize(pointer("one")));
    EXPECT_EQ(4464, number("sv"));
    EXPECT_EQ(1, number("bv"));
    EXPECT_EQ(255, number("uv"));
    EXPECT_EQ(5, number("a1"));
    EXPECT_EQ(5, static_cast<int*>(pointer("a"))[1]);

    // a.x and a.y are non-number accesses, a[0] = 'v' is a non-number value, and a[3] and a[-1]
    // are out of range; kaIntArray(0) gives nil.
    ASSERT_EQ(0, run("x = a.x  a.y = 1  a[0] = 'v'  o1 = a[3]  a[-1] = 1  z = kaIntArray(0)"));
    EXPECT_EQ(2, capture->countContaining("kaIntArray: Non-number array access"));
    EXPECT_EQ(1, capture->countContaining("Value to set must be number"));
    EXPECT_EQ(2, capture->countContaining("kaIntArray: Array index"));
    EXPECT_EQ(LUA_TNIL, type("o1"));
    EXPECT_EQ(LUA_TNIL, type("z"));
}

TEST_F(BindingTest, NumberArraysPassToAndComeFromNativeFunctions)
{
    static float samples[2] = {1.25f, 2.5f};
    // 1 + 2 gives 3.
    ASSERT_EQ(0, run("n = kaLuaTestNode()  f = kaFloatArray(2)  f[0] = 1  f[1] = 2  sum = n:sumTwo(f)"));
    EXPECT_EQ(3, number("sum"));
    static_cast<kaLuaTestNode*>(pointer("n"))->_samples = samples;
    // e wraps the engine's block: e[1] = 4 writes samples[1], so the sum is 1.25 + 4 = 5.25.
    ASSERT_EQ(0, run("e = n:samples()  e0 = e[0]  e[1] = 4  sum2 = n:sumTwo(e)"));
    EXPECT_EQ(0, capture->count()) << capture->last();
    EXPECT_EQ(1.25, number("e0"));
    EXPECT_EQ(4.0f, samples[1]);
    EXPECT_EQ(5.25, number("sum2"));
    lua_getglobal(L, "e");
    // A block returned from native code carries the engine-owner tag, so collection does not free
    // it.
    EXPECT_EQ(Glue::_NumberArrays[Glue::kFloat]->_cxxIsOwnerTag, lua_tag(L, -1));
    lua_settop(L, 0);
    // Collection leaves the engine's block alone.
    ASSERT_EQ(0, run("e = nil collectgarbage()"));
    EXPECT_EQ(4.0f, samples[1]);
    static_cast<kaLuaTestNode*>(pointer("n"))->_samples = nullptr;
}

// Blocks that scripts make come from the state's own pool: its limit holds for them, an exhausted pool ends
// the run with the memory status, and the blocks of arrays that are no longer used make room again.
TEST_F(BindingTest, NumberArraysTakeTheirBlocksFromTheStatesPool)
{
    kaMemoryPool* pool = state->getMemPool();
    ASSERT_EQ(0, run("collectgarbage()"));
    const size_t before = pool->getBytesInUse();
    // 100000 doubles take at least 800000 bytes of the state's pool.
    ASSERT_EQ(0, run("a = kaDoubleArray(100000)  a[99999] = 2.5  last = a[99999]"));
    EXPECT_EQ(2.5, number("last"));
    EXPECT_EQ(pool, kaMemory::getMemoryPool(pointer("a")));
    EXPECT_GE(pool->getBytesInUse(), before + 800000);

    // A million ints, 4 MB, cannot fit in 256 KB of headroom, so the run ends with LUA_ERRMEM.
    pool->setLimit(pool->getBytesInUse() + 256 * 1024);
    EXPECT_EQ(LUA_ERRMEM, run("big = kaIntArray(1000000)"));
    EXPECT_EQ("kaLuaState::runString() failed - reason LUA_ERRMEM", capture->last());
    EXPECT_EQ(LUA_TNIL, type("big"));
    // Each loop array takes 80000 bytes, and 100 of them exceed the headroom in total; the loop
    // succeeds only because unused arrays' blocks are reclaimed.
    EXPECT_EQ(0, run("for i = 1, 100 do local x = kaIntArray(20000)  x[19999] = i end")) << capture->last();

    pool->setLimit(0);
    ASSERT_EQ(0, run("a = nil collectgarbage()"));
    // Freeing a brings the pool back to within 100000 bytes of where it began.
    EXPECT_LT(pool->getBytesInUse(), before + 100000);
}

// Objects and blocks that a script makes while its pool runs out are given back: whichever allocation fails
// (the userdata of a new object or array, its family, a field's text), nothing made for the script outlives
// the state. Each limit ends the loop at another allocation.
TEST_F(BindingTest, ObjectsMadeWhenThePoolRunsOutAreNotLost)
{
    const char* const scripts[] = {
        "keep = {} for i = 1, 1e6 do keep[i] = kaLuaTestNode() end",
        "keep = {} for i = 1, 1e6 do keep[i] = kaLuaTestLeaf{_label = 'leaf ' .. i, _count = i} end",
        "keep = {} for i = 1, 1e6 do keep[i] = kaIntArray(4) end",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        int ranOut = 0;
        // Forty-eight limits, 40 bytes apart above 24 KB, make the loop fail at a different
        // allocation each time; every one must run out.
        for (int step = 0; step < 48; ++step) {
            kaSmartPointer<kaLuaState> fresh(kaLuaState::instantiateRefTracked(0x10000, nullptr, "limited"));
            // The pool is held apart from the state so it can still be examined after the state is
            // gone.
            kaSmartPointer<kaMemoryPool> pool(fresh->getMemPool());
            pool->setLimit(pool->getBytesInUse() + 24 * 1024 + static_cast<size_t>(step) * 40);
            if (fresh->runString(script) == LUA_ERRMEM) ++ranOut;
            fresh = nullptr;
            // Once the state is gone, neither a block nor a node made by the script remains.
            EXPECT_EQ(0, pool->getBlockCount()) << "limit step " << step;
            EXPECT_EQ(0, kaLuaTestNode::s_live) << "limit step " << step;
        }
        EXPECT_EQ(48, ranOut);
    }
}

} // namespace
