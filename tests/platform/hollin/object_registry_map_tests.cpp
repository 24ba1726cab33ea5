// The utilities library's object registry map: reflected fields filled from a settings section.
#include <hollin/kaObjectRegistryMap.h>

#include <basken/kaMetaEnum.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaNamedObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaPlane.h>
#include <corvale/kaVec4f.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vesk {

// A class with one field of each kind the map reads.
class kaMapTestTarget : public kaNamedObject {
    // Each `KA_DECLARE_FIELD` names a reflected field stored in the underscored member of the same
    // name; the tests show a settings key such as `flag` setting `_flag`.
    KA_DECLARE_CLASS(kaMapTestTarget, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaBoolMetaField, flag)
    KA_DECLARE_FIELD(kaIntMetaField, count)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, level)
    KA_DECLARE_FIELD(kaFloatMetaField, scale)
    KA_DECLARE_FIELD(kaEnumMetaField, region)
    KA_DECLARE_FIELD(kaVec4fMetaField, color)
    KA_DECLARE_FIELD(kaObjectRefMetaField, plane)
    KA_DECLARE_FIELD(kaObjectRefMetaField, other)

public:
    // These starting values match the defaults registered below. The first test relies on `count`,
    // which its section never names, staying -1.
    kaMapTestTarget() : _flag(false), _count(-1), _level(0), _scale(1.0f), _region(KA_MATH_SPATIAL_REGION_PPP) {}
    bool _flag;
    int _count;
    unsigned char _level;
    float _scale;
    KA_MATH_SPATIAL_REGION _region;
    kaVec4f _color;
    kaSmartPointer<kaPlane> _plane;
    kaSmartPointer<kaPlane> _other;
};

KA_REFLECT_CLASS(kaCoreReflection, kaMapTestTarget, KA_CONCRETE)
{
    KA_FIELD(flag);
    // `setDefault(-1)` matches the constructor's `_count(-1)`.
    KA_FIELD(count)->setDefault(-1);
    KA_FIELD(level);
    KA_FIELD(scale)->setDefault(1.0f);
    KA_FIELD(region)->setGetMetaEnumFunction(&getKA_MATH_SPATIAL_REGIONMetaEnum);
    KA_FIELD(color);
    // With construct set, "plane = Floor" builds a new `kaPlane` from section [Floor], and naming
    // a missing section fails the load. `other` has no construct flag, and in the second test it
    // receives the object that `plane` built.
    KA_FIELD(plane)->setConstruct(true);
    KA_FIELD(other);
    KA_DEPENDS_ON(kaPlane);
}

namespace {

// Every test starts from reset process state, a fresh registry scope and a new map. `TearDown`
// releases the map before the scope, the reverse of the order `SetUp` makes them.
class ObjectRegistryMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        _scope.reset(new kaTestRegistryScope);
        _map.adopt(kaObjectRegistryMap::instantiateFromPoolTracked(nullptr, 0x10000, nullptr));
    }
    void TearDown() override
    {
        _map = nullptr;
        _scope.reset();
    }
    // A new target loaded from section "Target" of the settings text; the answer of load in *loaded.
    kaSmartPointer<kaMapTestTarget> load(const std::string& text, bool* loaded)
    {
        // Each call replaces `_registry`, so the text of the previous load is freed here.
        _registry.reset(new kaRegistry);
        EXPECT_TRUE(_registry->loadFromText(text.c_str()));
        kaSmartPointer<kaObject> object;
        *loaded = _map->load(object, _registry.get(), "Target", kaMapTestTarget::getClassTypeSafe(), nullptr);
        return kaSmartPointer<kaMapTestTarget>(kaMapTestTarget::dynamicCast(object.getRaw()));
    }

    std::unique_ptr<kaTestRegistryScope> _scope;
    std::unique_ptr<kaRegistry> _registry;
    kaSmartPointer<kaObjectRegistryMap> _map;
};

TEST_F(ObjectRegistryMapTest, ReadsEveryKindAndKeepsTheFieldsNotNamed)
{
    bool loaded = false;
    // Several formats are exercised: hex 0x20 reads as 32, -2.5e1 as -25, spaces around vector
    // components are allowed, and `unknownKey` is ignored without failing the load.
    kaSmartPointer<kaMapTestTarget> target = load("[Target]\n"
                                                  "flag = yes\n"
                                                  "level = 0x20\n"
                                                  "scale = -2.5e1\n"
                                                  "region = KA_MATH_SPATIAL_REGION_NNP\n"
                                                  "color = 0.8, 0 , 0,0.75\n"
                                                  "plane = Floor\n"
                                                  "unknownKey = whatever\n"
                                                  "[Floor]\n"
                                                  "normal = 0, 1, 0\n"
                                                  "distance = -3\n",
                                                  &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_NE(nullptr, target.getRaw());
    EXPECT_TRUE(target->_flag);
    EXPECT_EQ(target->_count, -1);
    EXPECT_EQ(target->_level, 0x20);
    EXPECT_EQ(target->_scale, -25.0f);
    EXPECT_EQ(target->_region, KA_MATH_SPATIAL_REGION_NNP);
    EXPECT_EQ(target->_color, kaVec4f(0.8f, 0.0f, 0.0f, 0.75f));
    ASSERT_NE(nullptr, target->_plane.getRaw());
    EXPECT_EQ(target->_plane->getNormal(), kaVec3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(target->_plane->getDistance(), -3.0f);
    EXPECT_EQ(target->_other.getRaw(), nullptr);
    // Lookup by "floor" finds section "Floor", so symbols match regardless of case. The count of 2
    // is one symbol for each of the two sections loaded.
    EXPECT_EQ(_map->findLoadedSymbol("floor"), target->_plane.getRaw());
    EXPECT_EQ(_map->getLoadedSymbolCount(), 2);
}

TEST_F(ObjectRegistryMapTest, ASectionLoadedBeforeIsShared)
{
    bool loaded = false;
    kaSmartPointer<kaMapTestTarget> target = load("[Target]\nplane = Floor\nother = Floor\n"
                                                  "[Floor]\ndistance = 2\n",
                                                  &loaded);
    ASSERT_TRUE(loaded);
    // Both references name [Floor], and they end up with one shared object, not two copies.
    EXPECT_EQ(target->_plane.getRaw(), target->_other.getRaw());
    EXPECT_EQ(target->_other->getDistance(), 2.0f);
    // Clearing the symbol table leaves `target` still holding its plane through its smart
    // pointers.
    _map->removeAllLoadedSymbols();
    EXPECT_EQ(_map->getLoadedSymbolCount(), 0);
    EXPECT_EQ(_map->findLoadedSymbol("Floor"), nullptr);
}

TEST_F(ObjectRegistryMapTest, DamagedValuesFailTheLoad)
{
    // Each line fails on its own. The cases are: text that is not a value; 99999999999, beyond an
    // int; 256 and -1, outside an unsigned char; 1e39, beyond a float; nan; 3 or 5 components, or
    // an empty one, for a four-component vector; and an empty value.
    const char* const damaged[] = {
        "flag = maybe",          "count = 12abc",  "count = 99999999999",   "level = 256",       "level = -1",
        "scale = fast",          "scale = 1e39",   "scale = nan",           "region = SIDEWAYS", "color = 1, 2, 3",
        "color = 1, 2, 3, 4, 5", "color = 1,,2,3", "plane = NoSuchSection", "count =",
    };
    for (const char* line : damaged) {
        bool loaded = true;
        load(std::string("[Target]\n") + line + "\n", &loaded);
        EXPECT_FALSE(loaded) << line;
    }
    bool loaded = true;
    kaSmartPointer<kaObject> object;
    kaRegistry empty;
    // A registry with no Target section fails the load and leaves `object` null.
    EXPECT_FALSE(_map->load(object, &empty, "Target", kaMapTestTarget::getClassTypeSafe(), nullptr));
    EXPECT_EQ(object.getRaw(), nullptr);
    // The edges that do pass: a negative hex value, -0x10 giving -16, and 255, the top of an
    // unsigned char.
    kaSmartPointer<kaMapTestTarget> target = load("[Target]\ncount = -0x10\nlevel = 255\n", &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(target->_count, -16);
    EXPECT_EQ(target->_level, 255);
}

TEST_F(ObjectRegistryMapTest, KeyPrefixAndAGivenObject)
{
    kaRegistry registry;
    // With prefix "second", only `second.count` is read; `first.count` and a bare `count` are
    // ignored.
    ASSERT_TRUE(registry.loadFromText("[Both]\nfirst.count = 1\nsecond.count = 2\ncount = 3\n"));
    kaSmartPointer<kaMapTestTarget> given(kaMapTestTarget::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaObject> object(given.getRaw());
    // With no class given, the map fills the object passed in and keeps it, as the next check
    // shows.
    ASSERT_TRUE(_map->load(object, &registry, "Both", nullptr, "second"));
    EXPECT_EQ(object.getRaw(), given.getRaw());
    EXPECT_EQ(given->_count, 2);
    kaSmartPointer<kaObject> none;
    // With neither an object nor a class, there is nothing to fill or make, so the load fails.
    EXPECT_FALSE(_map->load(none, &registry, "Both", nullptr, nullptr));
}

} // namespace
} // namespace Vesk
