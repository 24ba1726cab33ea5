#ifndef TESTS_GFX_COMMON_GFXTESTCLASSES_H
#define TESTS_GFX_COMMON_GFXTESTCLASSES_H

// Classes the graphics tests reflect through the library's glue, and the fixture every test of
// this folder uses (fresh report sites; the classes registered in a test are unregistered after it).

#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaIntTHashTable.h>
#include <kaGfx/kaTDataList.h>
#include <kaGfx/kaTHandlePool.h>
#include <kaGfx/kaTObjectList.h>

#include <basken/kaArkCore.h>
#include <basken/kaNamedObject.h>
#include <basken/kaRegistry.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {

// Settings of section "GFX" set for one test and removed after it.
class GfxSettings {
public:
    ~GfxSettings()
    {
        for (const std::string& key : _keys) registry()->removeValue(KA_REGISTRY_SECTION_GFX, key.c_str());
    }
    void set(const char* key, int value)
    {
        registry()->setValue(KA_REGISTRY_SECTION_GFX, key, value);
        _keys.push_back(key);
    }
    static kaRegistry* registry() { return ArkCore_function()->getRegistry(); }

private:
    std::vector<std::string> _keys;
};

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kaTestResetProcessState();
        _registry.reset(new kaTestRegistryScope);
    }
    void TearDown() override
    {
        _registry.reset();
        kaTestResetProcessState();
    }

private:
    std::unique_ptr<kaTestRegistryScope> _registry;
};

// An engine object with one field.
class kaGfxTestWidget : public kaNamedObject {
    KA_DECLARE_CLASS(kaGfxTestWidget, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaIntMetaField, size)

public:
    kaGfxTestWidget() : _size(0) {}
    int _size;
};

class kaGfxTestOther : public kaObject {
    KA_DECLARE_CLASS(kaGfxTestOther, Vesk::kaObject)
};

// An abstract class whose instances are of its platform class.
class kaGfxTestShape : public kaObject {
    KA_DECLARE_CLASS(kaGfxTestShape, Vesk::kaObject)
public:
    virtual int corners() const = 0;
};

class kaGfxTestPlatformShape : public kaGfxTestShape {
    KA_DECLARE_CLASS(kaGfxTestPlatformShape, kaGfxTestShape)
public:
    int corners() const override { return 3; }
};

// A class that nothing but one test ever asks for.
class kaGfxTestUntouched : public kaObject {
    KA_DECLARE_CLASS(kaGfxTestUntouched, Vesk::kaObject)
    KA_DECLARE_FIELD(kaFloatMetaField, weight)
public:
    kaGfxTestUntouched() : _weight(0.0f) {}
    float _weight;
};

class kaGfxTestWidgetList : public kaTObjectList<kaGfxTestWidget> {
    KA_DECLARE_CLASS(kaGfxTestWidgetList, Vesk::kaObjectList)
};

class kaGfxTestWidgetPointerList : public kaTNonRefCountedObjectList<kaGfxTestWidget> {
    KA_DECLARE_CLASS(kaGfxTestWidgetPointerList, Vesk::kaNonRefCountedObjectList)
};

// Plain-value lists.
class kaGfxTestIntList : public kaTDataList<int> {
    KA_DECLARE_CLASS(kaGfxTestIntList, Vesk::kaDataList)
};

class kaGfxTestModifierList : public kaTDataList<KA_GFX_STATE_MODIFIER> {
    KA_DECLARE_CLASS(kaGfxTestModifierList, Vesk::kaDataList)
};

class kaGfxTestAddressList : public kaTDataList<const void*> {
    KA_DECLARE_CLASS(kaGfxTestAddressList, Vesk::kaDataList)
};

// Ordered by key only: the tag shows where equal keys went.
struct Keyed {
    int key;
    int tag;
    bool operator==(const Keyed& other) const { return key == other.key; }
    bool operator!=(const Keyed& other) const { return key != other.key; }
    bool operator<(const Keyed& other) const { return key < other.key; }
    bool operator>(const Keyed& other) const { return key > other.key; }
};

class kaGfxTestKeyedList : public kaTDataList<Keyed> {
    KA_DECLARE_CLASS(kaGfxTestKeyedList, Vesk::kaDataList)
};

// A record without comparison operators.
struct Pair {
    int first;
    int second;
};

class kaGfxTestPairList : public kaTDataNoOperatorList<Pair> {
    KA_DECLARE_CLASS(kaGfxTestPairList, Vesk::kaDataList)
};

// A handle pool of test records.
struct TestRecord {
    int id;
    float weight;
    char label[8];
};

class kaGfxTestRecordPool : public kaTHandlePool<TestRecord> {
    KA_DECLARE_CLASS(kaGfxTestRecordPool, Vesk::kaHandlePool)
};

class kaGfxTestPointerTable : public kaIntTHashTable<void*> {
    KA_DECLARE_CLASS(kaGfxTestPointerTable, Vesk::kaIntHashTable)
};

// A new object of a list, pool or table class, held by a smart pointer.
template <class T>
kaSmartPointer<T> makeTracked()
{
    return kaSmartPointer<T>(T::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
}

} // namespace Gfx
} // namespace Vesk

#endif
