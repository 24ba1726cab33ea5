// Library entry, class registration in the library's order, and the reflection code every class carries.
#include "GfxTestClasses.h"

#include <kaGfx/kaGfxHandlePools.h>
#include <kaGfx/kaMatrix44fPointerList.h>

#include <basken/kaLibrary.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

// Imported from the library's DLL, this fills the given smart pointer with a new library object;
// the library-object test below checks its reference count, register function and memory pool.
extern "C" __declspec(dllimport) void createLibraryObject(Vesk::kaSmartPointer<Vesk::kaLibrary>& out);

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Every class of the library in its registration order.
const char* const kLibraryOrder[] = {
    // Direct3D classes
    "kaDxBlendEquationExt", "kaDxCommonAssetLoaderHelper", "kaDxCommonAssetTexture", "kaRenderDestinationHandlePool",
    "kaDxCommonIndexArray", "kaDxCommonTextureLoaderImage", "kaDxCommonTextureLoaderTxb", "kaDxCommonVertexArray2",
    "kaDxCommonVertexStream", "kaDxVertexElementList", "kaDxDevice", "kaDxDeviceResetFunctionList", "kaDxImage",
    "kaDxImageConvert", "kaDxImageUtils", "kaDxShaderConstantHelper", "kaD3DXMacroList", "kaDxTextureHelper",
    "kaTextureHandlePool", "kaDx9AssetTexture", "kaDx9DecalExt", "kaDx9DisableExt", "kaDx9Image", "kaDx9IndexArray",
    "kaDx9MultiTextureExt", "kaDx9SpriteArray2", "kaDx9TextureManager", "kaDx9VertexArray1_1", "kaDx9VertexArray2",
    "kaDx9VertexStream", "kaDx9VisualContext", "kaDxDisableExt", "kaDxIndexArray", "kaInternalLightObjHandlePool",
    "kaDxMultiTextureExt", "kaDxVertexArray1_1", "kaNonRefCountedDxVertexStreamList",
    "kaNonRefCountedDxVertexArray2List", "kaDxVertexArray2List", "kaDxVertexArray2", "kaDxVertexStream",
    "kaIntVertexDeclarationHashTable", "kaDxVisualContext", "kaDxIndexArrayList", "kaDxVertexArrayList",
    "kaPixelShaderHandlePool", "kaVertexShaderHandlePool",
    // Wii classes
    "kaWiiAssetTexture", "kaWiiBlendEquationExt", "kaWiiImage", "kaWiiImageConvert", "kaWiiImageUtils",
    "kaWiiIndexArray", "kaWiiMultiTextureExt", "kaWiiSDKWrapper", "kaWiiScissorExt", "kaWiiSpriteArray2",
    "kaWiiTextureManager", "kaWiiVertexArray1_1", "kaWiiLongList", "kaWiiCompiledStream", "kaWiiVertexStream",
    "kaWiiVertexArray2", "kaWiiVisualContext",
    // Image files
    "kaDdsLoader", "kaPngLoader", "kaPngSaver", "kaTgaLoader", "kaTgaSaver",
    // Common classes
    "kaAssetTexture", "kaBlendEquationExt", "kaCapabilityManager", "kaClut", "kaDecalExt", "kaDisableExt",
    "kaExternalImageEntry", "kaFileCapabilityManager", "kaGamecubeCapabilityManager", "kaGenericCapabilityManager",
    "kaTrackedElementList", "kaTrackedElementMetaField", "kaGfxShaderConstantList", "kaGfxShaderConstant",
    "kaGfxStateModifierList", "kaGfxShaderDefineList", "kaGfxShaderDefine", "kaTextureSamplerSourceList",
    "kaTextureSamplerSource", "kaImageList", "kaMemoryImage", "kaImage", "kaImageConverterTileRgba_5553_16_GAMECUBE",
    "kaImageConverterTileX_4_PSX2", "kaImageConverterTileX_8_PSX2", "kaImageConverterTileX_4",
    "kaImageConverterTileX_8", "kaImageConverterRgba_128f", "kaImageConverterRgb_565_16",
    "kaImageConverterRgba_4444_16", "kaImageConverterRgba_5551_16", "kaImageConverterRgba_Dxn",
    "kaImageConverterRgba_Dxt5", "kaImageConverterRgba_Dxt3", "kaImageConverterRgba_Dxt1", "kaImageConverterRgb_888_24",
    "kaImageConverterA_8", "kaImageConverterL_8", "kaImageConverterLa_44_8", "kaImageConverterLa_88_16",
    "kaImageConverterX_4", "kaImageConverterX_8", "kaImageConverterRgba_8888_32", "kaImageConverterList",
    "kaImageConverter", "kaImageConverterHelper", "kaImageConverterInfo", "kaImageInfo", "kaImageRefResolver",
    "kaImageSaver", "kaImageLoader", "kaImageConvert", "kaImageUtils", "kaIndexArray", "kaLineWidthExt",
    "kaMultiTextureExt", "kaPS3CapabilityManager", "kaPSPCapabilityManager", "kaPrimLengthArray",
    "kaPrimLengthArray1_1", "kaPsx2CapabilityManager", "kaScissorExt", "kaShaderConstantHelper",
    "kaVCConstantHandlePool", "kaSpriteArray2List", "kaSpriteArray2", "kaTextureLoader", "kaTextureLoaderImage",
    "kaTextureLoaderPng", "kaTextureLoaderTga", "kaTextureLoaderTxb", "kaTextureManager", "kaUserUCodeExt",
    "kaVertexArrayList", "kaVertexArray", "kaVertexArray1_1", "kaVertexArray2List", "kaVertexArray2",
    "kaUnsignedCharAlignedList", "kaUnsignedIntAlignedList", "kaVertexArray2Helper", "kaVertexDataList", "kaVertexData",
    "kaVertexStream", "kaVisualContextList", "kaVisualContext", "kaMatrix44fPointerList",
    "kaVisualContextCapabilityManager", "kaWiiCapabilityManager", "kaXboxCapabilityManager",
    "kaXenonCapabilityManager"};

// Names of the classes registered while a recorder is installed, in registration order.
std::vector<std::string> gRegistered;

// This callback is installed by RegistrationRecorder and appends the name of each class announced
// as registered to the shared gRegistered vector, so duplicates show up as repeated names.
void recordRegistration(kaMetaObject* meta)
{
    gRegistered.push_back(meta->getName());
}

// This is a scoped recorder: registrations are captured only between construction and destruction.
// Because every instance shares gRegistered, two live recorders would record into the same vector,
// and the constructor of the second would clear the first's names.
class RegistrationRecorder {
public:
    RegistrationRecorder()
    {
        // The clear has to come before the callback is registered, so names left over from an
        // earlier recorder are not counted as this scope's registrations.
        gRegistered.clear();
        kaMetaObject::registerClassRegistrationCallback(&recordRegistration);
    }
    // Unregistering here keeps registrations made later, in other tests, from appending to the
    // shared vector.
    ~RegistrationRecorder() { kaMetaObject::unregisterClassRegistrationCallback(&recordRegistration); }
    // This returns the shared vector itself, so callers that need the names after the recorder is
    // gone copy them while it is still alive.
    const std::vector<std::string>& names() const { return gRegistered; }
};

// This does a linear search over the class table; the std::string overload of == compares each
// const char* entry by content rather than by pointer.
bool isLibraryClass(const std::string& name)
{
    return std::find(std::begin(kLibraryOrder), std::end(kLibraryOrder), name) != std::end(kLibraryOrder);
}

// The classes the library initialiser registers, in its order.
const char* const kInitialiserClasses[] = {"kaBlendEquationExt",   "kaDecalExt",     "kaDisableExt",
                                           "kaExternalImageEntry", "kaLineWidthExt", "kaMultiTextureExt",
                                           "kaScissorExt",         "kaUserUCodeExt"};

// Registrations that a library class runs for another library class (its dependency table, then
// its registration hook), in the order it runs them.
const char* const kLibraryDependencies[][2] = {
    {"kaVertexArrayList", "kaVertexArray"},
    {"kaImage", "kaClut"},
    {"kaImage", "kaImageConverterHelper"},
    {"kaImageConverterHelper", "kaImageConverterInfo"},
    {"kaImageConverterInfo", "kaImageConverterList"},
    {"kaImageConverterList", "kaImageConverter"},
    {"kaImageConverter", "kaImageConverterHelper"},
    {"kaImageList", "kaImage"},
    {"kaImageInfo", "kaImageList"},
    {"kaTextureLoaderImage", "kaImage"},
    {"kaTextureLoaderImage", "kaImageList"},
    {"kaVertexDataList", "kaVertexData"},
    {"kaVertexStream", "kaVertexDataList"},
    {"kaVertexArray2", "kaVertexStream"},
    {"kaVertexArray2List", "kaVertexArray2"},
    {"kaVertexArray2Helper", "kaVertexArray2"},
    {"kaSpriteArray2", "kaVertexDataList"},
    {"kaSpriteArray2List", "kaSpriteArray2"},
    {"kaDx9SpriteArray2", "kaIndexArray"},
    {"kaDx9SpriteArray2", "kaVertexArray2List"},
    {"kaDxCommonVertexStream", "kaDxVertexElementList"},
    {"kaDxVertexStream", "kaNonRefCountedDxVertexArray2List"},
    {"kaNonRefCountedDxVertexStreamList", "kaDxVertexStream"},
    {"kaDxVertexArray2List", "kaDxVertexArray2"},
    {"kaDxDevice", "kaDxDeviceResetFunctionList"},
    {"kaDxTextureHelper", "kaDxDevice"},
    {"kaDxTextureHelper", "kaVisualContext"},
    {"kaDxTextureHelper", "kaTextureHandlePool"},
    {"kaDxVertexArrayList", "kaDxVertexArray1_1"},
    {"kaDxIndexArrayList", "kaDxIndexArray"},
    {"kaDxVisualContext", "kaDxDevice"},
    {"kaDxVisualContext", "kaDxTextureHelper"},
    {"kaDxVisualContext", "kaRenderDestinationHandlePool"},
    {"kaDxVisualContext", "kaDxVertexArrayList"},
    {"kaDxVisualContext", "kaNonRefCountedDxVertexStreamList"},
    {"kaDxVisualContext", "kaDxIndexArrayList"},
    {"kaDxVisualContext", "kaInternalLightObjHandlePool"},
    {"kaDxVisualContext", "kaDxShaderConstantHelper"},
    {"kaWiiVisualContext", "kaIndexArray"},
    {"kaWiiVisualContext", "kaPrimLengthArray"},
    {"kaShaderConstantHelper", "kaVCConstantHandlePool"},
    {"kaGfxShaderConstant", "kaGfxStateModifierList"},
    {"kaGfxShaderConstantList", "kaGfxShaderConstant"},
    {"kaGfxShaderDefineList", "kaGfxShaderDefine"},
    {"kaTextureSamplerSourceList", "kaTextureSamplerSource"},
    {"kaTrackedElementList", "kaTrackedElementMetaField"},
    {"kaVisualContext", "kaVertexArray2"},
    {"kaVisualContext", "kaSpriteArray2"},
    {"kaVisualContext", "kaTextureManager"},
    {"kaTextureManager", "kaVisualContext"},
    {"kaVisualContextList", "kaVisualContext"},
    {"kaVisualContextCapabilityManager", "kaVisualContext"},
};

// The order in which registering the library's classes in the table's order makes them valid: a
// class after its parent; then the classes down to its abstract proxy (stopping at one whose
// registration is under way: the proxy takes its place when its own registration gets there); then
// its dependencies.
class ValidityOrder {
public:
    // The first registration runs the library initialiser, which registers its classes first, while
    // the registration of the table's first class is under way.
    void registerInTableOrder()
    {
        // The first table name is marked as under way before the initialiser's classes are
        // visited, so any chain that reaches it stops there, as the real registration in progress
        // would. It is then erased so that the table loop can place it normally.
        _underWay.insert(kLibraryOrder[0]);
        for (const char* name : kInitialiserClasses) visit(kaMetaObject::findType(name));
        _underWay.erase(kLibraryOrder[0]);
        for (const char* name : kLibraryOrder) visit(kaMetaObject::findType(name));
    }
    const std::vector<std::string>& names() const { return _order; }

private:
    // This is a depth-first placement that mirrors registration. Parents are placed first, then
    // the class is appended, then its proxy chain, then its dependencies in table order. A class
    // counts as valid from the moment it is appended, so in a dependency cycle such as
    // kaImageConverterHelper → Info → List → Converter → Helper, the last step finds Helper
    // already valid and stops.
    void visit(const kaMetaObject* meta)
    {
        // Types that are missing, not valid after the real run, or outside the table are skipped,
        // because the registry comparison only collects library classes that were registered.
        if (!meta || !meta->isValid() || !isLibraryClass(meta->getName())) return;
        const std::string name = meta->getName();
        // If the class is already placed, or is still on the recursion stack, it is not placed
        // again; the under-way check is what ends recursion through parents and proxies that lead
        // back to a class not yet appended.
        if (_valid.count(name) || _underWay.count(name)) return;
        _underWay.insert(name);
        visit(meta->getParent());
        _order.push_back(name);
        _valid.insert(name);
        if (const kaMetaObject* proxy = meta->getAbstractProxy()) {
            std::vector<const kaMetaObject*> chain; // from the proxy up to just below this class
            // The chain is collected from the proxy upward and then walked in reverse, so the
            // classes are visited from just below this class down to the proxy, each after its
            // parent.
            for (const kaMetaObject* m = proxy; m && m != meta; m = m->getParent()) chain.push_back(m);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const std::string step = (*it)->getName();
                // A step that is under way but not yet valid belongs to a registration higher on
                // the stack. The walk stops there, and that class's own visit later covers the
                // rest of the chain down to the proxy.
                if (_underWay.count(step) && !_valid.count(step)) break;
                visit(*it);
            }
        }
        for (const auto& dependency : kLibraryDependencies) {
            if (name == dependency[0]) visit(kaMetaObject::findType(dependency[1]));
        }
        // The class is erased only after its dependencies, so a dependency that leads back to it
        // during that time sees it as under way.
        _underWay.erase(name);
    }

    // Class names in the order they became valid; this is the expected sequence.
    std::vector<std::string> _order;
    // Names already appended to _order.
    std::set<std::string> _valid;
    // Names whose visit is currently on the recursion stack.
    std::set<std::string> _underWay;
};

class RegistrationTest : public GfxTest {};

} // namespace

TEST_F(RegistrationTest, LibraryRegistersItsClassesInItsOrderParentsFirst)
{
    // The table must list exactly 160 classes, which guards against entries being dropped or
    // duplicated by mistake.
    ASSERT_EQ(160u, sizeof(kLibraryOrder) / sizeof(kLibraryOrder[0]));
    for (const char* name : kLibraryOrder) {
        const kaMetaObject* meta = kaMetaObject::findType(name);
        // The test relies on no library class being valid yet, so this test must run before
        // anything else registers the library.
        ASSERT_TRUE(meta == nullptr || !meta->isValid()) << name << " was registered before the test";
    }
    // Registry indices from this mark onward are exactly the types registered by the call below.
    const int mark = kaMetaObject::getRegisteredTypeCount();
    std::vector<std::string> announced;
    {
        RegistrationRecorder recorder;
        dravik_arkRegister();
        // The names are copied inside the scope because the recorder stops capturing when it is
        // destroyed.
        announced = recorder.names();
    }
    // The registry's order: a class becomes valid after its parent (or its parent was registered before).
    std::vector<std::string> libraryClasses;
    // For each new type, the test checks that its parent does not appear at a later index. A
    // parent registered before the mark, at an index below i, passes as well.
    for (int i = mark; i < kaMetaObject::getRegisteredTypeCount(); ++i) {
        const kaMetaObject* meta = kaMetaObject::getRegisteredType(i);
        const kaMetaObject* parent = meta->getParent();
        // Every newly registered type is required to have a parent.
        ASSERT_NE(nullptr, parent) << meta->getName();
        bool parentBefore = true;
        for (int j = i + 1; j < kaMetaObject::getRegisteredTypeCount(); ++j) {
            if (kaMetaObject::getRegisteredType(j) == parent) parentBefore = false;
        }
        EXPECT_TRUE(parentBefore) << meta->getName() << " registered before its parent " << parent->getName();
        // Library classes are gathered in registry order so they can be compared against the
        // simulated order at the end.
        if (isLibraryClass(meta->getName())) libraryClasses.push_back(meta->getName());
    }
    // Every class the library has now is announced once.
    std::vector<std::string> built;
    // This builds the set of library classes that exist after the run: types that are found but
    // not valid were never registered and are left out.
    for (const char* name : kLibraryOrder) {
        const kaMetaObject* meta = kaMetaObject::findType(name);
        if (meta && meta->isValid()) built.push_back(name);
    }
    const std::vector<std::string> present = {"kaRenderDestinationHandlePool",
                                              "kaTextureHandlePool",
                                              "kaInternalLightObjHandlePool",
                                              "kaPixelShaderHandlePool",
                                              "kaVertexShaderHandlePool",
                                              "kaVCConstantHandlePool",
                                              "kaMatrix44fPointerList",
                                              "kaIndexArray",
                                              "kaDx9IndexArray",
                                              "kaVertexArray1_1",
                                              "kaDx9VertexArray1_1",
                                              "kaPrimLengthArray1_1",
                                              "kaShaderConstantHelper",
                                              "kaDxShaderConstantHelper",
                                              "kaDxCommonAssetLoaderHelper"};
    // Each of these classes must be among the registered ones.
    for (const std::string& name : present) {
        EXPECT_NE(built.end(), std::find(built.begin(), built.end(), name)) << name;
    }
    for (const std::string& name : built) {
        // Exactly one announcement per registered class: zero would mean the callback was skipped,
        // and two would mean the class was registered twice.
        EXPECT_EQ(1, std::count(announced.begin(), announced.end(), name)) << name;
    }
    // In the table's order, each class pulling in what its registration needs.
    ValidityOrder expected;
    expected.registerInTableOrder();
    // The real registry order has to match the simulated one entry for entry.
    EXPECT_EQ(expected.names(), libraryClasses);
}

TEST_F(RegistrationTest, RegisteringAgainChangesNothing)
{
    // The first call guarantees everything is registered before recording starts.
    dravik_arkRegister();
    RegistrationRecorder recorder;
    dravik_arkRegister();
    _dravik_Init();
    kaTextureHandlePool::arkRegister();
    // Once the library is registered, another full registration, the initialiser, and a single
    // class's registration must announce nothing.
    EXPECT_TRUE(recorder.names().empty());
}

TEST_F(RegistrationTest, RegistrationForObjectFilesCoversCoreMathAndLibrary)
{
    // This one call has to make classes from core, math and this library valid; each listed name
    // is checked to be found and valid.
    Vesk::Gfx::kaArkRegisterForKABFiles();
    for (const char* name :
         {"kaDataList", "kaHandlePool", "kaBox", "kaVec3fList", "kaTextureHandlePool", "kaMatrix44fPointerList"}) {
        const kaMetaObject* meta = kaMetaObject::findType(name);
        ASSERT_NE(nullptr, meta) << name;
        EXPECT_TRUE(meta->isValid()) << name;
    }
}

TEST_F(RegistrationTest, LibraryObjectHoldsTheRegisterFunctionAndOneReference)
{
    kaSmartPointer<kaLibrary> library;
    createLibraryObject(library);
    ASSERT_NE(nullptr, library.getRaw());
    // A count of 1 means the smart pointer holds the only reference to the new object.
    EXPECT_EQ(1, library->getRefCount());
    EXPECT_EQ(&dravik_arkRegister, library->getRegisterFunction());
    EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_METADATA), library->getMemoryPool());

    // Into a pointer that holds a library object already: the old one is released, the new one
    // has the pointer's reference only.
    kaSmartPointer<kaLibrary> old = library;
    EXPECT_EQ(2, old->getRefCount());
    // Creating into a pointer that already holds an object drops that pointer's reference to the
    // old one, leaving old at 1, and gives the new object a count of 1.
    createLibraryObject(library);
    EXPECT_NE(old.getRaw(), library.getRaw());
    EXPECT_EQ(1, old->getRefCount());
    EXPECT_EQ(1, library->getRefCount());
}

// This test depends on no other test touching kaGfxTestUntouched, because its first assertion
// expects the class meta to be null.
TEST_F(RegistrationTest, MetaIsNullUntilRegisteredAndTheLazyObjectIsCompletedInPlace)
{
    // Nothing else in the run asks for this class.
    EXPECT_EQ(nullptr, kaGfxTestUntouched::getClassMeta());
    // The lazy object exists without being valid, and repeated calls hand back the same pointer.
    // From then on, getClassMeta returns it as well.
    kaMetaObject* lazy = kaGfxTestUntouched::getClassTypeLazy();
    ASSERT_NE(nullptr, lazy);
    EXPECT_FALSE(lazy->isValid());
    EXPECT_EQ(lazy, kaGfxTestUntouched::getClassTypeLazy());
    EXPECT_EQ(lazy, kaGfxTestUntouched::getClassMeta());

    // Registration completes the lazy object in place: the pointer is unchanged, and the object
    // gains its name, its parent kaObject and its _weight field.
    kaMetaObject* meta = kaGfxTestUntouched::getClassMetaSafe();
    EXPECT_EQ(lazy, meta);
    EXPECT_TRUE(meta->isValid());
    EXPECT_STREQ("kaGfxTestUntouched", meta->getName());
    EXPECT_EQ(kaObject::getClassMeta(), meta->getParent());
    kaFloatMetaField* weight = kaGfxTestUntouched::getk_weight();
    ASSERT_NE(nullptr, weight);
    EXPECT_EQ(meta->getMetaField("_weight"), weight);
    EXPECT_EQ(lazy, kaGfxTestUntouched::getClassTypeLazy());

    kaSmartPointer<kaGfxTestUntouched> object(kaGfxTestUntouched::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, object.getRaw());
    // A new instance starts with the _weight value 0.5.
    EXPECT_EQ(0.5f, object->_weight);
}

TEST_F(RegistrationTest, InstancesOfAnAbstractClassAreOfItsProxyAndCastAsSuch)
{
    // Instantiating the abstract class produces an object whose meta is kaGfxTestPlatformShape;
    // that class's write proxy is the abstract class.
    kaSmartPointer<kaGfxTestShape> shape(kaGfxTestShape::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, shape.getRaw());
    EXPECT_EQ(kaGfxTestPlatformShape::getClassMeta(), shape->getMeta());
    EXPECT_EQ(3, shape->corners());
    EXPECT_EQ(kaGfxTestShape::getClassMeta(), kaGfxTestPlatformShape::getClassMeta()->getWriteProxy());

    // An instance of the proxy casts to both the abstract class and the proxy. The const overload
    // gives the same result, while unrelated classes and a null input give null.
    EXPECT_EQ(shape.getRaw(), kaGfxTestShape::dynamicCast(shape.getRaw()));
    EXPECT_EQ(shape.getRaw(), kaGfxTestPlatformShape::dynamicCast(shape.getRaw()));
    const kaObject* constShape = shape.getRaw();
    EXPECT_EQ(shape.getRaw(), kaGfxTestShape::dynamicCast(constShape));
    EXPECT_EQ(nullptr, kaGfxTestWidget::dynamicCast(shape.getRaw()));
    EXPECT_EQ(nullptr, kaGfxTestShape::dynamicCast(static_cast<kaObject*>(nullptr)));

    kaSmartPointer<kaGfxTestOther> other(kaGfxTestOther::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ(nullptr, kaGfxTestShape::dynamicCast(other.getRaw()));
}

TEST_F(RegistrationTest, TrackedCreationRecordsClassNameSizeAndDepth)
{
    // The capture records allocations made while it is alive; clear() empties it between the three
    // creation paths.
    kaAllocationCapture allocations;
    kaTextureHandlePool* direct =
        kaTextureHandlePool::instantiateFromPoolTracked(nullptr, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    ASSERT_NE(nullptr, direct);
    const kaAllocationRecord* record = allocations.findObject("kaTextureHandlePool");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kaAllocationRecord::OBJECT_ALLOCATE, record->kind);
    // Creating from the pool directly records depth 1; going through instantiateRefTracked records
    // depth 2.
    EXPECT_EQ(1, record->depth);
    EXPECT_EQ(16u, record->tag);
    EXPECT_STREQ("Gfx", record->category);
    EXPECT_EQ(sizeof(kaTextureHandlePool), record->size);
    EXPECT_EQ(1, direct->getRefCount());
    // The direct creation returns one reference owned by the test, so it is released by hand.
    direct->release();

    allocations.clear();
    {
        // Through a creation request: one level more.
        kaSmartPointer<kaMatrix44fPointerList> list(
            kaMatrix44fPointerList::instantiateRefTracked(16, "Gfx", "matrices", __FILE__, __LINE__, 0));
        ASSERT_NE(nullptr, list.getRaw());
        EXPECT_EQ(1, list->getRefCount());
        record = allocations.findObject("kaMatrix44fPointerList");
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(2, record->depth);
        EXPECT_EQ(sizeof(kaMatrix44fPointerList), record->size);
        EXPECT_STREQ("matrices", record->description);
    }

    // The library's own glue passes its tag and category (here through the deprecated form).
    allocations.clear();
    kaReportCapture reports;
    // The deprecated _instantiate path raises exactly one deprecated-level report, yet it still
    // records the library's tag 16 and the "Gfx" category.
    kaGfxTestWidget* widget = kaGfxTestWidget::_instantiate(nullptr);
    ASSERT_NE(nullptr, widget);
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_DEPRECATED));
    record = allocations.findObject("kaGfxTestWidget");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(16u, record->tag);
    EXPECT_STREQ("Gfx", record->category);
    // A fresh widget starts with _size 5.
    EXPECT_EQ(5, widget->_size);
    widget->release();
}

TEST_F(RegistrationTest, PoolAndListClassesWriteTheirRecordsAsPlainStructures)
{
    // This is kaHandlePool's own _data field; a class without its own k_data must resolve _data to
    // this same object.
    const kaMetaField* inherited = kaHandlePool::getClassMetaSafe()->getMetaField("_data");
    ASSERT_NE(nullptr, inherited);
    struct Case {
        kaMetaObject* meta;
        kaMemoryRefMetaField* own; // the class's k_data, null when it keeps the inherited field
    };
    const Case cases[] = {
        {kaRenderDestinationHandlePool::getClassMetaSafe(), kaRenderDestinationHandlePool::getk_data()},
        {kaTextureHandlePool::getClassMetaSafe(), kaTextureHandlePool::getk_data()},
        {kaVCConstantHandlePool::getClassMetaSafe(), kaVCConstantHandlePool::getk_data()},
        {kaVertexShaderHandlePool::getClassMetaSafe(), kaVertexShaderHandlePool::getk_data()},
        {kaPixelShaderHandlePool::getClassMetaSafe(), kaPixelShaderHandlePool::getk_data()},
        {kaInternalLightObjHandlePool::getClassMetaSafe(), nullptr},
        {kaMatrix44fPointerList::getClassMetaSafe(), kaMatrix44fPointerList::getk_data()},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.meta);
        SCOPED_TRACE(c.meta->getName());
        EXPECT_TRUE(c.meta->isValid());
        EXPECT_FALSE(c.meta->isAbstract());
        kaMetaField* data = c.meta->getMetaField("_data");
        ASSERT_NE(nullptr, data);
        // A class without its own field must inherit the pool's field and must have kaHandlePool
        // as its direct parent.
        if (!c.own) {
            EXPECT_EQ(inherited, data);
            EXPECT_EQ(kaHandlePool::getClassMeta(), c.meta->getParent());
            continue;
        }
        EXPECT_EQ(c.own, data);
        EXPECT_NE(inherited, data);
        // The class's own _data is a memory reference whose element type is the struct meta-field,
        // so records are written as plain structures.
        EXPECT_EQ(kaStructMetaField::getMetaField(), c.own->getMemType());
        // The parent keeps its own field.
        EXPECT_NE(data, c.meta->getParent()->getMetaField("_data"));
        // An equal field count means the class's _data replaces the parent's field of the same
        // name rather than adding a new one.
        EXPECT_EQ(c.meta->getMetaFieldCount(), c.meta->getParent()->getMetaFieldCount());
    }
    EXPECT_EQ(kaDataList::getClassMeta(), kaMatrix44fPointerList::getClassMeta()->getParent());

    kaSmartPointer<kaTextureHandlePool> pool(kaTextureHandlePool::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, pool.getRaw());
    EXPECT_EQ(kaTextureHandlePool::getClassMeta(), pool->getMeta());
    EXPECT_EQ(pool.getRaw(), kaHandlePool::dynamicCast(pool.getRaw()));
    // The free list is another object, not a texture pool, so casting it to kaTextureHandlePool
    // gives null.
    EXPECT_EQ(nullptr, kaTextureHandlePool::dynamicCast(static_cast<kaObject*>(pool->getFreeList())));
}
