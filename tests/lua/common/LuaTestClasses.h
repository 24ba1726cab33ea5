#ifndef TARROW_TESTS_LUATESTCLASSES_H
#define TARROW_TESTS_LUATESTCLASSES_H

// Reflected test classes and hand-written binding glue (what a generator would emit for them), shared
// by the binding's tests.
//
// Reflected: kaLuaTestNode (a field of every kind), kaLuaTestLeaf (bound, derived from it),
// kaLuaTestTwig (reflected, derived from kaLuaTestLeaf, not bound), kaLuaTestShade (reflected, derived
// from kaLuaTestNode, not bound, with a field named like kaLuaTestNode's method "add"), kaLuaTestLoose
// (reflected, not bound).
// Bound plain classes: Vec2 (fields x and y, constructor, operators, operator[], a reference
// argument) <- Vec2b, Base <- Derived <- Deeper <- Deepest (overload scoring, enumerations), Picker
// (overloads), Single (a one-argument constructor), Widget (a peer class).

#include <kaLua/kaLuaGlue.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaMetaField.h>
#include <basken/kaNamedObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace LuaTest {

using Vesk::Lua::kaLuaGlue;

struct kaLuaTestReflection {
    static const unsigned int tag = 0x10000;
    static const char* category() { return nullptr; }
    static void initialize() {}
};

enum KA_LUA_TEST_MODE { KA_LUA_TEST_MODE_OFF = 0, KA_LUA_TEST_MODE_ON = 5 };

class kaLuaTestNode : public Vesk::kaNamedObject {
    KA_DECLARE_CLASS(kaLuaTestNode, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, count)
    KA_DECLARE_FIELD(Vesk::kaCharMetaField, c)
    KA_DECLARE_FIELD(Vesk::kaUnsignedCharMetaField, uc)
    KA_DECLARE_FIELD(Vesk::kaShortMetaField, s)
    KA_DECLARE_FIELD(Vesk::kaUnsignedShortMetaField, us)
    KA_DECLARE_FIELD(Vesk::kaUnsignedIntMetaField, ui)
    KA_DECLARE_FIELD(Vesk::kaLongMetaField, l)
    KA_DECLARE_FIELD(Vesk::kaUnsignedLongMetaField, ul)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, weight)
    KA_DECLARE_FIELD(Vesk::kaDoubleMetaField, d)
    KA_DECLARE_FIELD(Vesk::kaBoolMetaField, flag)
    KA_DECLARE_FIELD(Vesk::kaEnumMetaField, mode)
    KA_DECLARE_FIELD(Vesk::kaStringMetaField, label)
    KA_DECLARE_FIELD(Vesk::kaObjectRefMetaField, link)
    KA_DECLARE_FIELD(Vesk::kaMemoryRefMetaField, samples)
    KA_DECLARE_FIELD(Vesk::kaStructMetaField, blob)

public:
    kaLuaTestNode();
    ~kaLuaTestNode() override;

    int _count;
    char _c;
    unsigned char _uc;
    short _s;
    unsigned short _us;
    unsigned int _ui;
    std::int32_t _l;
    std::uint32_t _ul;
    float _weight;
    double _d;
    bool _flag;
    KA_LUA_TEST_MODE _mode;
    Vesk::kaStringRef _label;
    kaLuaTestNode* _link;
    float* _samples;
    struct Blob {
        int a, b;
    } _blob;

    static int s_live;
    // Every node alive (the script fuzzer breaks the link cycles that scripts make among them).
    static std::unordered_set<kaLuaTestNode*>& liveNodes();
};

class kaLuaTestLeaf : public kaLuaTestNode {
    KA_DECLARE_CLASS(kaLuaTestLeaf, kaLuaTestNode)
public:
    kaLuaTestLeaf() {}
};

class kaLuaTestTwig : public kaLuaTestLeaf {
    KA_DECLARE_CLASS(kaLuaTestTwig, kaLuaTestLeaf)
public:
    kaLuaTestTwig() {}
};

class kaLuaTestShade : public kaLuaTestNode {
    KA_DECLARE_CLASS(kaLuaTestShade, kaLuaTestNode)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, shade)
public:
    kaLuaTestShade() : _shade(0) {}
    int _shade;
};

class kaLuaTestLoose : public Vesk::kaNamedObject {
    KA_DECLARE_CLASS(kaLuaTestLoose, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, size)
public:
    kaLuaTestLoose() : _size(0) {}
    int _size;
};

// Registers the reflected test classes with the core.
void registerTestClasses();

// --- hand-written glue ---

// Packed words of the generated tables.
constexpr unsigned int ty(int type, int stars = 0, int flags = 0, unsigned int name = 0)
{
    return static_cast<unsigned int>(type) | static_cast<unsigned int>(stars) << 5 |
        static_cast<unsigned int>(flags) << 7 | name << 10;
}
constexpr unsigned int mh(int slot, int numArgs, unsigned int name, bool functionA = false, bool isVirtual = false)
{
    return static_cast<unsigned int>(slot) | static_cast<unsigned int>(numArgs) << 8 | name << 13 |
        (functionA ? 1u << 30 : 0u) | (isVirtual ? 1u << 31 : 0u);
}
constexpr unsigned int fh(unsigned int name, int id)
{
    return name << 14 | static_cast<unsigned int>(id);
}

// One class of the glue: its tables and functions.
struct GlueTables {
    const char* name;
    const char* parent;
    int pass;
    const char* const* strings;
    int fieldCount;
    const unsigned int* fieldWords;
    int methodCount;
    const unsigned int* methodWords;
    int enumCount;
    const unsigned int* enumWords;
    kaLuaGlue::Function functionA;
    kaLuaGlue::Function gcFunc;
    kaLuaGlue::Function peerFunc;
    kaLuaGlue::Function getFieldFunc;
    kaLuaGlue::Function setFieldFunc;
    kaLuaGlue::Function callFunc;
};

class TestClass : public kaLuaGlue::Class {
public:
    explicit TestClass(const GlueTables* glue);
    void registerFields() override;
    void registerMethods() override;
    const GlueTables* _glue;
};

// What a call of the generic method function saw.
struct CallRecord {
    std::string cls;
    std::string name;
    int slot;
    void* self;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::vector<void*> pointers;
};
extern std::vector<CallRecord> g_calls;

// Records the call and, unless the method returns nothing, answers its slot as a number.
int genericCall(lua_State* L);

// The native objects of the plain classes.
struct Vec2 {
    float x, y;
    static int s_live;
    Vec2(float ax, float ay) : x(ax), y(ay) { ++s_live; }
    ~Vec2() { --s_live; }
};
struct Plain {
    const char* kind;
    static int s_live;
    explicit Plain(const char* k) : kind(k) { ++s_live; }
    ~Plain() { --s_live; }
};
struct Widget {
    int size;
    int peerRef;
    static int s_live;
    Widget() : size(0), peerRef(-2) { ++s_live; }
    ~Widget() { --s_live; }
};

enum GlueSet { kGlueNone = 0, kGlueObjects = 1, kGlueGlobals = 2 };

// Registrars for the glue (they stay alive until the binding is initialized).
class GlueRegistrars {
public:
    explicit GlueRegistrars(int sets);
    ~GlueRegistrars();

private:
    std::vector<std::unique_ptr<kaLuaGlue::Registrar>> _registrars;
};

} // namespace LuaTest

#endif
