/*
 * Supplies the Lua tests with reflected node classes that count their live instances, and with
 * hand-built glue tables describing script-visible classes (Vec2, a Base-to-Deepest chain, Picker,
 * Single, Widget, global functions) together with native functions that serve their calls, fields
 * and garbage collection. GlueRegistrars chooses the object and/or global sets, writes them into a
 * shared slot array and makes one registrar per slot; each slot's init function later builds a
 * TestClass from that slot, so the slots must be filled before the registrars run. Methods without
 * a dedicated function reach genericCall, which appends a CallRecord to g_calls and returns the
 * method's index, letting tests check which overload the glue chose. HandOver is used wherever
 * native objects are pushed, so a memory failure while pushing gives the object back.
 */
#include "LuaTestClasses.h"

#include <cstring>
#include <functional>

using namespace Vesk;
using namespace Vesk::Lua;

namespace LuaTest {

// --- reflected classes ---

int kaLuaTestNode::s_live = 0;

// Every member starts zero, off or null, so reflected reads on a fresh node are predictable.
kaLuaTestNode::kaLuaTestNode()
    : _count(0), _c(0), _uc(0), _s(0), _us(0), _ui(0), _l(0), _ul(0), _weight(0), _d(0), _flag(false),
      _mode(KA_LUA_TEST_MODE_OFF), _link(nullptr), _samples(nullptr), _blob()
{
    // The counter and the set are updated together here and in the destructor, so tests can check
    // both how many nodes live and which ones.
    ++s_live;
    liveNodes().insert(this);
}

kaLuaTestNode::~kaLuaTestNode()
{
    --s_live;
    liveNodes().erase(this);
}

// Made on first use, so a node built while other statics are still being initialized still finds
// the set.
std::unordered_set<kaLuaTestNode*>& kaLuaTestNode::liveNodes()
{
    static std::unordered_set<kaLuaTestNode*> nodes;
    return nodes;
}

KA_REFLECT_CLASS(kaLuaTestReflection, kaLuaTestNode, KA_CONCRETE)
{
    KA_FIELD(count);
    KA_FIELD(c);
    KA_FIELD(uc);
    KA_FIELD(s);
    KA_FIELD(us);
    KA_FIELD(ui);
    KA_FIELD(l);
    KA_FIELD(ul);
    KA_FIELD(weight);
    KA_FIELD(d);
    KA_FIELD(flag);
    KA_FIELD(mode);
    KA_FIELD(label);
    // The link field is typed as a node and marked reference-counted.
    KA_FIELD(link)->setMetaObject(kaLuaTestNode::getClassTypeLazy())->setRefCounted(true);
    // The samples pointer is described as a block of floats.
    KA_FIELD(samples)->setMemType(kaFloatMetaField::getMetaField());
    KA_FIELD(blob);
}

KA_REFLECT_CLASS(kaLuaTestReflection, kaLuaTestLeaf, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaLuaTestReflection, kaLuaTestTwig, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaLuaTestReflection, kaLuaTestShade, KA_CONCRETE)
{
    // This field is registered with an explicit name, offset and count instead of through
    // KA_FIELD.
    KA_FIELD_AT("add", &k_shade, kaFieldOffset_shade(), 1);
}
KA_REFLECT_CLASS(kaLuaTestReflection, kaLuaTestLoose, KA_CONCRETE)
{
    KA_FIELD(size);
}

// Registers all five reflected test classes with the reflection system.
void registerTestClasses()
{
    kaLuaTestNode::arkRegister();
    kaLuaTestLeaf::arkRegister();
    kaLuaTestTwig::arkRegister();
    kaLuaTestShade::arkRegister();
    kaLuaTestLoose::arkRegister();
}

// --- glue helpers ---

std::vector<CallRecord> g_calls;
// Live counters of the glue classes, raised and lowered by their own constructors and destructors.
int Vec2::s_live = 0;
int Plain::s_live = 0;
int Widget::s_live = 0;

namespace {

// Backing store of the global field, read and written by globalGetField and globalSetField.
int g_globalValue = 0;

// Hands a native object that the glue makes to the script so that exhausted memory loses nothing: made after
// this helper is on the stack, the object gets its userdata in a protected call, and when that fails (memory)
// it is given back before the memory error goes on.
class HandOver {
public:
    // The trampoline is pushed at construction, so it sits below anything pushed before finish and
    // lua_call finds it as the function.
    explicit HandOver(lua_State* L) : _L(L) { lua_pushcfunction(L, &run); }
    template <class Push, class GiveBack>
    int finish(Push push, GiveBack giveBack)
    {
        // The std::function lives on this frame for the whole lua_call, so the pointer pushed next
        // stays valid while run uses it.
        std::function<void(lua_State*)> pushing = push;
        kalua_pushpointer(_L, &pushing);
        // One argument (the pointer) and one result (the pushed value); a status of 0 leaves that
        // value as this glue function's single result.
        const int status = lua_call(_L, 1, 1);
        if (status == 0) return 1;
        // On any failure the object is given back; only a memory failure is raised again, other
        // errors leave zero results.
        giveBack();
        if (status == LUA_ERRMEM) kalua_memoryerror(_L, "test glue");
        return 0;
    }

private:
    // Calls the pushing function with the state of the protected call and returns the one value it
    // pushed.
    static int run(lua_State* L)
    {
        (*static_cast<std::function<void(lua_State*)>*>(lua_touserdata(L, 1)))(L);
        return 1;
    }
    lua_State* _L;
};

// The glue leaves the Method userdata on top of the stack, and the argument buffer just below it.
kaLuaGlue::Method* topMethod(lua_State* L)
{
    return static_cast<kaLuaGlue::Method*>(lua_touserdata(L, -1));
}
kaLuaGlue::Value* argumentBuffer(lua_State* L)
{
    return static_cast<kaLuaGlue::Value*>(lua_touserdata(L, -2));
}

// A null class never matches; a value passes with either the script-owner or the native-owner tag
// of the class.
bool hasTagOf(lua_State* L, int index, const kaLuaGlue::Class* cls)
{
    const int tag = lua_tag(L, index);
    return cls && (tag == cls->_luaIsOwnerTag || tag == cls->_cxxIsOwnerTag);
}

// kaLuaTestNode methods (function A).
int nodeFunction(lua_State* L)
{
    kaLuaGlue::Method* m = topMethod(L);
    kaLuaTestNode* self = static_cast<kaLuaTestNode*>(lua_touserdata(L, 1));
    switch (m->_index) {
    case 0: { // add(int)
        kaLuaGlue::Value* args = argumentBuffer(L);
        // A null self (the call reached through the class value) adds nothing.
        if (self) self->_count += static_cast<int&>(args[0]);
        return 0;
    }
    case 1: // getCount()
        m->_returnType.toLua(L, self ? self->_count : 0);
        return 1;
    // The node is pushed as owned by the script, and the local reference is released on both
    // paths, so the give-back has nothing left to do.
    case 5: { // static create(): a new node owned by the script
        HandOver handOver(L);
        kaObject* node = kaLuaTestNode::getClassType()->createInstance(nullptr);
        const int results = handOver.finish(
            [&](lua_State* S) { m->_returnType.pushUserTag(S, node, kaLuaGlue::Type::kLuaOwner); }, [] {});
        node->release();
        return results;
    }
    case 6: // samples(): the engine's float block
        // The block is pushed as owned by native code, so the script's collection never frees it;
        // without a self a null pointer is pushed.
        m->_returnType.pushUserTag(L, self ? self->_samples : nullptr, kaLuaGlue::Type::kCxxOwner);
        return 1;
    case 8: { // sumTwo(float*): the first two elements
        float* values = argumentBuffer(L)[0];
        // A null array yields -1; otherwise for example {1.5, 2.5} yields 4.
        m->_returnType.toLua(L, values ? values[0] + values[1] : -1.0f);
        return 1;
    }
    default:
        return 0;
    }
}

// Vec2 (function A).
Vec2* toVec(lua_State* L, int index)
{
    return static_cast<Vec2*>(lua_touserdata(L, index));
}

void pushNewVec(lua_State* L, const kaLuaGlue::Class* cls, float x, float y)
{
    HandOver handOver(L);
    // The Vec2 is made after HandOver so the trampoline is already below it, and it is deleted if
    // the push fails.
    Vec2* v = new Vec2(x, y);
    handOver.finish([&](lua_State* S) { lua_pushusertag(S, v, cls->_luaIsOwnerTag); }, [&] { delete v; });
}

int vecFunction(lua_State* L)
{
    kaLuaGlue::Method* m = topMethod(L);
    const kaLuaGlue::Class* cls = m->_class;
    switch (m->_index) {
    // The two float arguments become a new script-owned Vec2.
    case 0: { // Vec2(float, float)
        kaLuaGlue::Value* args = argumentBuffer(L);
        pushNewVec(L, cls, static_cast<float&>(args[0]), static_cast<float&>(args[1]));
        return 1;
    }
    case 1: { // operator+(Vec2*)
        Vec2* a = toVec(L, 1);
        // The Vec2 argument is read from the buffer as a raw pointer; a null operand on either
        // side returns no result.
        Vec2* b = static_cast<Vec2*>(static_cast<void*&>(argumentBuffer(L)[0]));
        if (!a || !b) return 0;
        pushNewVec(L, cls, a->x + b->x, a->y + b->y);
        return 1;
    }
    case 2: { // operator-(float): x - value
        Vec2* a = toVec(L, 1);
        // For (5, 1) minus 2 the result is 5 - 2 = 3; y takes no part.
        m->_returnType.toLua(L, a->x - static_cast<float&>(argumentBuffer(L)[0]));
        return 1;
    }
    case 3: // operator-(): -x
        m->_returnType.toLua(L, -toVec(L, 1)->x);
        return 1;
    case 4: { // operator<(Vec2*)
        Vec2* b = static_cast<Vec2*>(static_cast<void*&>(argumentBuffer(L)[0]));
        // A null right operand compares as false.
        m->_returnType.toLua(L, b && toVec(L, 1)->x < b->x);
        return 1;
    }
    case 5: { // operator[](int): (object, key, method) or (object, key, value, method)
        Vec2* a = toVec(L, 1);
        const int i = static_cast<int>(lua_tonumber(L, 2));
        // Key 0 selects x and any other key selects y.
        float& element = i == 0 ? a->x : a->y;
        // Four stack slots mean an assignment (object, key, value, method), which stores and
        // returns nothing; three mean a read.
        if (lua_gettop(L) == 4) {
            element = static_cast<float>(lua_tonumber(L, 3));
            return 0;
        }
        lua_pushnumber(L, element);
        return 1;
    }
    case 6: { // operator==(Vec2*)
        Vec2* b = static_cast<Vec2*>(static_cast<void*&>(argumentBuffer(L)[0]));
        Vec2* a = toVec(L, 1);
        m->_returnType.toLua(L, b && a->x == b->x && a->y == b->y);
        return 1;
    }
    case 7: // static zero()
        pushNewVec(L, cls, 0, 0);
        return 1;
    case 8: { // length()
        Vec2* a = toVec(L, 1);
        // Returns x + y, for example (3, 4) gives 7.
        m->_returnType.toLua(L, a->x + a->y);
        return 1;
    }
    case 9: { // bump(int&): records the value seen and stores 9
        int& value = argumentBuffer(L)[0];
        // The incoming value is recorded as a number before the reference is overwritten with 9,
        // so tests see both the value passed and the value written back.
        CallRecord record{cls->_name, m->_name, m->_index, toVec(L, 1), {static_cast<double>(value)}, {}, {}};
        g_calls.push_back(record);
        value = 9;
        return 0;
    }
    default:
        return 0;
    }
}

int vecGc(lua_State* L)
{
    // Frees the native Vec2 held by the collected userdata.
    delete toVec(L, 1);
    return 0;
}

int vecGetField(lua_State* L)
{
    // (object or class value, key, field)
    kaLuaGlue::Field* field = static_cast<kaLuaGlue::Field*>(lua_touserdata(L, -1));
    // A value without this class's tags, such as the class value itself, gets no result.
    if (!hasTagOf(L, 1, field->_class)) return 0;
    Vec2* v = toVec(L, 1);
    // Field id 0 maps to x, any other id to y.
    lua_pushnumber(L, field->_id == 0 ? v->x : v->y);
    return 1;
}

int vecSetField(lua_State* L)
{
    // (object or class value, key, new value, field)
    kaLuaGlue::Field* field = static_cast<kaLuaGlue::Field*>(lua_touserdata(L, -1));
    if (!hasTagOf(L, 1, field->_class)) return 0;
    Vec2* v = toVec(L, 1);
    // The new value at index 3 is converted through the field's declared type before being stored
    // as a float.
    kaLuaGlue::Value value(field->_type, L, 3);
    (field->_id == 0 ? v->x : v->y) = static_cast<float&>(value);
    return 0;
}

// Constructors of the Plain classes (function A of Base, Derived, Deeper, Deepest, Picker, Single).
int plainConstructor(lua_State* L)
{
    kaLuaGlue::Method* m = topMethod(L);
    // Only constructors taking arguments are recorded, with their first argument read as an int.
    if (m->_numArgs > 0) {
        CallRecord record{m->_class->_name, m->_name, m->_index, nullptr, {}, {}, {}};
        kaLuaGlue::Value* args = argumentBuffer(L);
        record.numbers.push_back(static_cast<int&>(args[0]));
        g_calls.push_back(record);
    }
    HandOver handOver(L);
    // The Plain is named after the class that built it, so tests can tell which constructor in the
    // chain ran.
    Plain* plain = new Plain(m->_class->_name);
    return handOver.finish([&](lua_State* S) { lua_pushusertag(S, plain, m->_class->_luaIsOwnerTag); },
                           [&] { delete plain; });
}

int plainGc(lua_State* L)
{
    delete static_cast<Plain*>(lua_touserdata(L, 1));
    return 0;
}

// Widget: a peer class.
int widgetPeer(lua_State* L)
{
    HandOver handOver(L);
    Widget* widget = new Widget;
    // The class is looked up by name, and the peer reference is stored in the widget's own member.
    return handOver.finish(
        [&](lua_State* S) { kaLuaGlue::initPeer(S, kaLuaGlue::Class::findClass("Widget"), widget, &widget->peerRef); },
        [&] { delete widget; });
}

int widgetGc(lua_State* L)
{
    delete static_cast<Widget*>(lua_touserdata(L, 1));
    return 0;
}

int widgetGetField(lua_State* L)
{
    kaLuaGlue::Field* field = static_cast<kaLuaGlue::Field*>(lua_touserdata(L, -1));
    // Every field request of a Widget value reads size, whatever field was asked for.
    if (!hasTagOf(L, 1, field->_class)) return 0;
    lua_pushnumber(L, static_cast<Widget*>(lua_touserdata(L, 1))->size);
    return 1;
}

int widgetSetField(lua_State* L)
{
    kaLuaGlue::Field* field = static_cast<kaLuaGlue::Field*>(lua_touserdata(L, -1));
    if (!hasTagOf(L, 1, field->_class)) return 0;
    // The new value at index 3 is truncated to an int.
    static_cast<Widget*>(lua_touserdata(L, 1))->size = static_cast<int>(lua_tonumber(L, 3));
    return 0;
}

// The class of global functions.
int globalFunction(lua_State* L)
{
    kaLuaGlue::Value* args = argumentBuffer(L);
    // Doubles the int argument, for example 21 gives 42.
    topMethod(L)->_returnType.toLua(L, 2 * static_cast<int&>(args[0]));
    return 1;
}

int globalGetField(lua_State* L)
{
    lua_pushnumber(L, g_globalValue);
    return 1;
}

int globalSetField(lua_State* L)
{
    g_globalValue = static_cast<int>(lua_tonumber(L, 3));
    return 0;
}

using K = kaLuaGlue;

// kaLuaTestNode
const char* const nodeStrings[] = {"kaLuaTestNode", "add",    "getCount", "pick", "kaLuaTestLeaf",
                                   "setLink",       "create", "samples",  "draw", "sumTwo"};
const unsigned int nodeMethods[] = {
    mh(0, 1, 1, true),
    ty(K::kVoid),
    ty(K::kInt),
    mh(1, 0, 2, true),
    ty(K::kInt),
    mh(2, 1, 3),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 0),
    mh(3, 1, 3),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 4),
    mh(4, 1, 5),
    ty(K::kVoid),
    ty(K::kObject, 1, 0, 0),
    mh(5, 0, 6, true),
    ty(K::kObject, 1, K::kFlagStatic, 0),
    mh(6, 0, 7, true),
    ty(K::kFloat, 1),
    mh(7, 0, 8, false, true),
    ty(K::kInt),
    mh(8, 1, 9, true),
    ty(K::kFloat),
    ty(K::kFloat, 1),
};
const char* const leafStrings[] = {"kaLuaTestLeaf"};

// Vec2
const char* const vecStrings[] = {"Vec2",       "x",          "y",    "operator+", "operator-", "operator<",
                                  "operator[]", "operator==", "zero", "length",    "bump"};
const unsigned int vecFields[] = {fh(1, 0), ty(K::kFloat), fh(2, 1), ty(K::kFloat)};
const unsigned int vecMethods[] = {
    mh(0, 2, 0, true),
    ty(K::kConstructor),
    ty(K::kFloat),
    ty(K::kFloat),
    mh(1, 1, 3, true),
    ty(K::kObject, 1, 0, 0),
    ty(K::kObject, 1, 0, 0),
    mh(2, 1, 4, true),
    ty(K::kFloat),
    ty(K::kFloat),
    mh(3, 0, 4, true),
    ty(K::kFloat),
    mh(4, 1, 5, true),
    ty(K::kBool),
    ty(K::kObject, 1, 0, 0),
    mh(5, 1, 6, true),
    ty(K::kFloat, 0, K::kFlagReference),
    ty(K::kInt),
    mh(6, 1, 7, true),
    ty(K::kBool),
    ty(K::kObject, 1, 0, 0),
    mh(7, 0, 8, true),
    ty(K::kObject, 1, K::kFlagStatic, 0),
    mh(8, 0, 9, true),
    ty(K::kFloat),
    mh(9, 1, 10, true),
    ty(K::kVoid),
    ty(K::kInt, 0, K::kFlagReference),
};

const char* const vec2bStrings[] = {"Vec2b"};
const unsigned int vec2bMethods[] = {mh(0, 2, 0, true), ty(K::kConstructor), ty(K::kFloat), ty(K::kFloat)};

// Base <- Derived <- Deeper <- Deepest
const char* const treeStrings[] = {"Base", "Derived", "Deeper", "Deepest", "gp", "pm", "Kind", "KIND_X"};
const unsigned int baseMethods[] = {
    mh(0, 0, 0, true), ty(K::kConstructor), mh(1, 1, 4), ty(K::kInt), ty(K::kInt),
};
const unsigned int baseEnums[] = {1u | (6u << 14), 7, 7};
const unsigned int derivedMethods[] = {
    mh(0, 0, 1, true), ty(K::kConstructor), mh(1, 1, 5), ty(K::kInt), ty(K::kInt),
};
const unsigned int deeperMethods[] = {
    mh(0, 0, 2, true), ty(K::kConstructor), mh(1, 1, 4), ty(K::kInt),
    ty(K::kString),    mh(2, 1, 5),         ty(K::kInt), ty(K::kString),
};
const unsigned int deepestMethods[] = {mh(0, 0, 3, true), ty(K::kConstructor)};

// Picker
const char* const pickerStrings[] = {"Picker", "foo",  "bar",    "baz",    "Base",    "Derived",
                                     "make",   "Mode", "MODE_A", "MODE_B", "pickMode"};
const unsigned int pickerMethods[] = {
    mh(0, 0, 0, true),
    ty(K::kConstructor),
    mh(1, 1, 1),
    ty(K::kInt),
    ty(K::kInt),
    mh(2, 1, 1),
    ty(K::kInt),
    ty(K::kString),
    mh(3, 1, 2),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 4),
    mh(4, 1, 2),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 5),
    mh(5, 2, 3),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 4),
    ty(K::kObject, 1, 0, 5),
    mh(6, 2, 3),
    ty(K::kInt),
    ty(K::kObject, 1, 0, 5),
    ty(K::kObject, 1, 0, 4),
    mh(7, 0, 6),
    ty(K::kInt, 0, K::kFlagStatic),
    mh(8, 1, 10),
    ty(K::kInt),
    ty(K::kEnum, 0, 0, 7),
};
const unsigned int pickerEnums[] = {2u | (7u << 14), 8, 1, 9, 2};

// Single
const char* const singleStrings[] = {"Single"};
const unsigned int singleMethods[] = {mh(0, 1, 0, true), ty(K::kConstructor), ty(K::kInt)};

// Widget
const char* const widgetStrings[] = {"Widget", "size", "draw", "poke"};
const unsigned int widgetFields[] = {fh(1, 0), ty(K::kInt)};
const unsigned int widgetMethods[] = {
    mh(0, 0, 2, false, true),
    ty(K::kInt),
    mh(1, 0, 3),
    ty(K::kInt),
};

// Global functions
const char* const globalStrings[] = {"", "gvalue", "twice"};
const unsigned int globalFields[] = {fh(1, 0), ty(K::kInt)};
const unsigned int globalMethods[] = {mh(0, 1, 2, true), ty(K::kInt), ty(K::kInt)};

// Eleven object entries plus the global entry make twelve sets, the number of init slots below.
const GlueTables kObjectGlue[] = {
    {"kaLuaTestNode", nullptr, 0, nodeStrings, 0, nullptr, 9, nodeMethods, 0, nullptr, nodeFunction, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"kaLuaTestLeaf", "kaLuaTestNode", 1, leafStrings, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"Vec2", nullptr, 0, vecStrings, 2, vecFields, 10, vecMethods, 0, nullptr, vecFunction, vecGc, nullptr, vecGetField,
     vecSetField, nullptr},
    {"Vec2b", "Vec2", 1, vec2bStrings, 0, nullptr, 1, vec2bMethods, 0, nullptr, vecFunction, vecGc, nullptr, nullptr,
     nullptr, nullptr},
    {"Base", nullptr, 0, treeStrings, 0, nullptr, 2, baseMethods, 1, baseEnums, plainConstructor, plainGc, nullptr,
     nullptr, nullptr, nullptr},
    {"Derived", "Base", 0, treeStrings, 0, nullptr, 2, derivedMethods, 0, nullptr, plainConstructor, plainGc, nullptr,
     nullptr, nullptr, nullptr},
    {"Deeper", "Derived", 0, treeStrings, 0, nullptr, 3, deeperMethods, 0, nullptr, plainConstructor, plainGc, nullptr,
     nullptr, nullptr, nullptr},
    {"Deepest", "Deeper", 0, treeStrings, 0, nullptr, 1, deepestMethods, 0, nullptr, plainConstructor, plainGc, nullptr,
     nullptr, nullptr, nullptr},
    {"Picker", nullptr, 1, pickerStrings, 0, nullptr, 9, pickerMethods, 1, pickerEnums, plainConstructor, plainGc,
     nullptr, nullptr, nullptr, nullptr},
    {"Single", nullptr, 0, singleStrings, 0, nullptr, 1, singleMethods, 0, nullptr, plainConstructor, plainGc, nullptr,
     nullptr, nullptr, nullptr},
    {"Widget", nullptr, 0, widgetStrings, 1, widgetFields, 2, widgetMethods, 0, nullptr, nullptr, widgetGc, widgetPeer,
     widgetGetField, widgetSetField, nullptr},
};

const GlueTables kGlobalGlue = {"",
                                nullptr,
                                0,
                                globalStrings,
                                1,
                                globalFields,
                                1,
                                globalMethods,
                                0,
                                nullptr,
                                globalFunction,
                                nullptr,
                                nullptr,
                                globalGetField,
                                globalSetField,
                                nullptr};

// Filled by GlueRegistrars and read by the init slots; sixteen entries leave room beyond the
// twelve sets.
const GlueTables* s_currentGlue[16];
int s_glueCount = 0;

kaLuaGlue::Class* makeClass(const GlueTables* glue)
{
    // The field count is passed as the extra argument of the class's own operator new.
    return new (static_cast<size_t>(glue->fieldCount)) TestClass(glue);
}

// One init function per glue slot (registrars take plain functions).
template <int N>
kaLuaGlue::Class* initSlot()
{
    // The slot is read only when the registrar runs init, not when the registrar is made.
    return makeClass(s_currentGlue[N]);
}
kaLuaGlue::Registrar::InitFunc const kInitSlots[] = {initSlot<0>, initSlot<1>, initSlot<2>,  initSlot<3>,
                                                     initSlot<4>, initSlot<5>, initSlot<6>,  initSlot<7>,
                                                     initSlot<8>, initSlot<9>, initSlot<10>, initSlot<11>};

} // namespace

TestClass::TestClass(const GlueTables* glue)
    : kaLuaGlue::Class(glue->name, glue->parent, glue->gcFunc, glue->peerFunc, glue->getFieldFunc, glue->setFieldFunc,
                       glue->callFunc),
      _glue(glue)
{}

void TestClass::registerFields()
{
    // Sets without fields or methods skip the create calls.
    if (_glue->fieldCount > 0)
        kaLuaGlue::Field::createFields(this, _glue->strings, _glue->fieldCount, _glue->fieldWords);
}

void TestClass::registerMethods()
{
    // Each method gets the set's dedicated function, with genericCall alongside it.
    if (_glue->methodCount > 0)
        kaLuaGlue::Method::createMethods(this, _glue->functionA, genericCall, _glue->strings, _glue->methodCount,
                                         _glue->methodWords);
    if (_glue->enumCount > 0) kaLuaGlue::Enum::createEnums(this, _glue->strings, _glue->enumCount, _glue->enumWords);
}

int genericCall(lua_State* L)
{
    kaLuaGlue::Method* m = topMethod(L);
    CallRecord record{m->_class->_name, m->_name, m->_index, nullptr, {}, {}, {}};
    // Self is recorded only for methods that have one; static calls leave it null.
    if (m->_hasSelf) record.self = lua_touserdata(L, 1);
    if (m->_numArgs > 0) {
        kaLuaGlue::Value* args = argumentBuffer(L);
        const kaLuaGlue::Type* types = m->getArgs();
        for (unsigned int i = 0; i < m->_numArgs; ++i) {
            const kaLuaGlue::Value& v = args[i];
            // Any pointer or object type is recorded as a pointer first, before its base type is
            // considered; a null string becomes "(null)".
            if (types[i]._numStars > 0 || types[i]._type == K::kObject) record.pointers.push_back(v._storage.pointer);
            else if (types[i]._type == K::kString) record.texts.push_back(v._storage.text ? v._storage.text : "(null)");
            else if (types[i]._type == K::kEnum || types[i]._type == K::kInt) record.numbers.push_back(v._storage.i);
            else if (types[i]._type == K::kFloat) record.numbers.push_back(v._storage.f);
            else if (types[i]._type == K::kDouble) record.numbers.push_back(v._storage.d);
        }
    }
    g_calls.push_back(record);
    // Void methods and constructors push nothing; every other method returns its own index,
    // converted by its return type.
    if (m->_returnType._type == K::kVoid || m->_returnType._type == K::kConstructor) return 0;
    m->_returnType.toLua(L, static_cast<int>(m->_index));
    return 1;
}

GlueRegistrars::GlueRegistrars(int sets)
{
    // The count is reset, so each GlueRegistrars fills the slots from 0 and replaces what an
    // earlier one left.
    s_glueCount = 0;
    if (sets & kGlueObjects)
        for (const GlueTables& glue : kObjectGlue) s_currentGlue[s_glueCount++] = &glue;
    if (sets & kGlueGlobals) s_currentGlue[s_glueCount++] = &kGlobalGlue;
    // Each registrar gets the init function of its slot index and the pass the set asks for.
    for (int i = 0; i < s_glueCount; ++i)
        _registrars.emplace_back(new kaLuaGlue::Registrar(
            kInitSlots[i], s_currentGlue[i]->pass ? kaLuaGlue::Registrar::kPass1 : kaLuaGlue::Registrar::kPass0));
}

GlueRegistrars::~GlueRegistrars()
{
    // Registrars not consumed by an initialization leave the chain with this object.
    if (kaLuaGlue::Registrar::_First) kaLuaGlue::Registrar::_First = nullptr;
}

} // namespace LuaTest
