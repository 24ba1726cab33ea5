// The plug-in as the optimizer meets it: loaded by name, its classes registered in order and made by
// name as the framework's converter and compressor.
#include "QuendleTestSupport.h"

#include <basken/kaMetaObject.h>
#include <basken/kaValueMetaFields.h>
#include <kaTestRegistrationOrder.h>

#include <windows.h>

namespace Vesk {
namespace QuendleTest {
namespace {

// Tests the plug-in as the optimizer uses it. The first test loads it by name, checks that it
// exports three entry points, and records the order in which it registers its classes. It then
// checks that each made class has its expected parent. The second test, under the
// QuendleClassesTest fixture, makes the converter and checks that configure copies the removal
// flag from the parameters and that done drops them. It also checks that a wrong or unknown class
// name yields null with one error report each.
TEST(QuendleLibrary, LoadsByNameOnceAndRegistersItsClassesInOrder)
{
    kaTestResetProcessState();
    kaLibrary* library = nullptr;
    {
        // Loaded inside a scope, so that the scope below sees the classes register again.
        kaTestRegistryScope loading;
        library = quendle();
    }
    ASSERT_NE(nullptr, library);
    // A second load under the upper-case name must return the same library object, not another
    // instance.
    EXPECT_EQ(library, kaLibraryLoader::loadLibrary("QUENDLE.DLL"));
    EXPECT_STREQ(library->getLibraryName().getText(), "quendle.dll");
    HMODULE module = GetModuleHandleA("quendle.dll");
    ASSERT_NE(nullptr, module);
    for (const char* entry : {"_quendle_Init", "quendle_arkRegister", "createLibraryObject"})
        EXPECT_NE(nullptr, reinterpret_cast<void*>(GetProcAddress(module, entry))) << entry;

    // A fresh registry scope, so calling the register function again re-registers every class and
    // the order can be recorded.
    kaTestRegistryScope scope;
    {
        kaTestRegistrationOrder order;
        library->getRegisterFunction()();
        const int compressor = order.positionOf("kaXenonCompressGeometry");
        const int converter = order.positionOf("kaXenonNativeGeometryConverter");
        ASSERT_GE(compressor, 0);
        EXPECT_GT(converter, compressor);
        EXPECT_LT(order.positionOf("kaCompressGeometryHelper"), compressor);
        EXPECT_LT(order.positionOf("kaNativeGeometryConverter"), converter);
    }

    kaMetaObject* converterClass = kaMetaObject::findType("kaXenonNativeGeometryConverter");
    ASSERT_NE(nullptr, converterClass);
    EXPECT_EQ(converterClass->getParent(), kaNativeGeometryConverter::getClassTypeSafe());
    EXPECT_EQ(kaMetaObject::findType("kaXenonCompressGeometry")->getParent(),
              kaCompressGeometryHelper::getClassTypeSafe());
}

class QuendleClassesTest : public QuendleTest {};

TEST_F(QuendleClassesTest, TheConverterTakesTheRemovalSettingFromItsParameters)
{
    kaSmartPointer<kaNativeGeometryConverter> converter = makeConverter();
    ASSERT_NE(nullptr, converter.getRaw());
    const kaBoolMetaField* field =
        static_cast<const kaBoolMetaField*>(converter->getMeta()->getMetaField("_removeOriginalVertexData"));
    ASSERT_NE(nullptr, field);
    // The removal field is false until configure reads it from parameters.
    EXPECT_FALSE(field->get(converter));
    kaSmartPointer<kaNativeGeometryConverterParameters> parameters(
        kaNativeGeometryConverterParameters::instantiateRefTracked(0x10000, nullptr));
    parameters->setRemoveOriginalVertexData(true);
    // Set true, then false, so the field is shown to follow the parameters both ways rather than
    // stay latched once set.
    converter->configure(parameters.getRaw());
    EXPECT_TRUE(field->get(converter));
    parameters->setRemoveOriginalVertexData(false);
    converter->configure(parameters.getRaw());
    EXPECT_FALSE(field->get(converter));
    converter->done();
    EXPECT_EQ(converter->getParameters(), nullptr);

    kaReportCapture reports;
    // A compressor class name is not a converter, so this yields null; with the unknown name below
    // that makes exactly two error reports.
    EXPECT_EQ(nullptr, kaNativeGeometryConverter::createConverter("kaXenonCompressGeometry").getRaw());
    EXPECT_EQ(nullptr, kaCompressGeometryHelper::createHelper("kaNoSuchCompressor").getRaw());
    EXPECT_EQ(2, reports.count(KA_REPORT_LEVEL_ERROR));
}

} // namespace
} // namespace QuendleTest
} // namespace Vesk
