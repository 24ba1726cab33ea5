// Timer, semaphore, library objects and the library loader, string objects and the object string map.
#include <basken/kaArkCore.h>
#include <basken/kaLibrary.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaObjectStringMap.h>
#include <basken/kaReport.h>
#include <basken/kaSemaphore.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringObj.h>
#include <basken/kaTimer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Vesk;

TEST(Timer, MeasuresAndRestarts)
{
    // The timer starts measuring when it is created. After a 30 ms sleep the check asks only for
    // 0.02 s, which allows for a coarse sleep or clock.
    kaSmartPointer<kaTimer> timer(kaTimer::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(timer);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const float first = timer->getElapsedSeconds();
    EXPECT_GE(first, 0.02f);
    EXPECT_LT(first, 5.0f);
    // restart moves the start to now, so the next reading falls below the first.
    timer->restart();
    EXPECT_LT(timer->getElapsedSeconds(), first);
    EXPECT_GT(kaTimer::getTicksPerSecond(), 0);
}

TEST(Semaphore, TakeGiveAndTest)
{
    kaSmartPointer<kaSemaphore> semaphore(kaSemaphore::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(semaphore);
    // A new semaphore is neither created nor taken until create succeeds.
    EXPECT_FALSE(semaphore->isCreated());
    EXPECT_FALSE(semaphore->isTaken());
    ASSERT_TRUE(semaphore->create());
    EXPECT_TRUE(semaphore->take(true));
    EXPECT_TRUE(semaphore->isTaken());
    EXPECT_FALSE(semaphore->take(false)); // held: not taken again without waiting

    // Another thread waits until it is given back.
    std::atomic<bool> taken(false);
    // The other thread blocks in take(true) until the main thread gives the semaphore back. The 20
    // ms sleep checks that it is still waiting, and after join it has given the semaphore back in
    // turn.
    std::thread other([&] {
        semaphore->take(true);
        taken = true;
        semaphore->give();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taken.load());
    semaphore->give();
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(semaphore->isTaken());
    semaphore->destroy();
    EXPECT_FALSE(semaphore->isCreated());
}

namespace {

// Counts the calls of countingRegister, so the test can see that the loader calls the register
// function exactly once.
int gRegisterCalls = 0;
void countingRegister()
{
    ++gRegisterCalls;
}
// Create function passed to the loader: it builds a library in the metadata pool and sets its
// register function.
void createCountingLibrary(kaSmartPointer<kaLibrary>& out)
{
    kaSmartPointer<kaLibrary> library(kaLibrary::_instantiateRefFromPool(kaMemoryPoolMetaData_function()));
    library->setRegisterFunction(&countingRegister);
    out = library;
}
// Create function that leaves the pointer empty, so registration fails.
void createNoLibrary(kaSmartPointer<kaLibrary>&) {}

} // namespace

TEST(Library, LoaderCallsCreateAndRegisterFunctions)
{
    const int before = kaLibraryLoader::getLibraryCount();
    gRegisterCalls = 0;
    // registerLibrary calls the create function and then the library's register function, records
    // the given name and appends the library to its list.
    kaLibrary* library = kaLibraryLoader::registerLibrary(&createCountingLibrary, "counting");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(gRegisterCalls, 1);
    EXPECT_EQ(library->getRegisterFunction(), &countingRegister);
    EXPECT_STREQ(library->getLibraryName().getText(), "counting");
    EXPECT_EQ(library->getMemoryPool(), kaGetMemoryPool(KA_MEMORY_POOL_METADATA));
    EXPECT_EQ(kaLibraryLoader::getLibraryCount(), before + 1);
    EXPECT_EQ(kaLibraryLoader::getLibrary(before), library);
    EXPECT_EQ(library->getRefCount(), 1); // the loader's

    kaReportCapture reports;
    // Three failures follow, each reported as one error and none added to the list: a create
    // function that gives no library, a file that cannot be loaded, and a loadable library that
    // has no createLibraryObject.
    EXPECT_EQ(kaLibraryLoader::registerLibrary(&createNoLibrary, "none"), nullptr);
    EXPECT_EQ(kaLibraryLoader::loadLibrary("no_such_library_here.dll"), nullptr);
    EXPECT_EQ(kaLibraryLoader::loadLibrary("kernel32.dll"), nullptr); // no createLibraryObject
    EXPECT_EQ(reports.count(KA_REPORT_LEVEL_ERROR), 3);
    EXPECT_EQ(kaLibraryLoader::getLibraryCount(), before + 1);
}

TEST(StringObj, HoldsItsTextThroughCopiesAndObjectFiles)
{
    kaSmartPointer<kaStringObj> text(kaStringObj::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->getText(), "");
    text->setText("vs_3_0");
    // The text is stored in the reflected field _value, and the class's static accessor returns
    // that same field.
    kaMetaField* field = kaStringObj::getClassMeta()->getMetaField("_value");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field, kaStringObj::getk_value());
    EXPECT_STREQ(kaStringObj::getk_value()->get(text), "vs_3_0");

    // The copy shares the interned text with the original, so the two hold the same reference and
    // compare alike.
    kaSmartPointer<kaObject> copy = text->createCopyRef(true);
    kaStringObj* copied = kaStringObj::dynamicCast(copy.getRaw());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->getValue().isSameReference(text->getValue()));
    EXPECT_TRUE(copied->isAlike(text));

    kaObjectFileWriter writer;
    kaObject* roots[] = {text};
    // This is a round trip through the object file format. The writer serializes the root object,
    // and readBuffer returns how many objects it placed in read.
    ASSERT_TRUE(writer.writeObjects(roots, 1));
    kaObject* read[1] = {nullptr};
    ASSERT_EQ(kaObjectFile::readBuffer(writer.getData(), writer.getSize(), read, 1), 1);
    kaSmartPointer<kaStringObj> back(kaStringObj::dynamicCast(read[0]));
    // readBuffer hands back a reference that the caller releases here; back keeps the object alive
    // after this release.
    kaObject::release(read[0]);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->getText(), "vs_3_0");
}

TEST(ObjectStringMap, ObjectsByNameWithOrWithoutCase)
{
    kaSmartPointer<kaObjectStringMap> map(kaObjectStringMap::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaStringObj> png(kaStringObj::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaStringObj> tga(kaStringObj::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(map && png && tga);
    // A new map matches names with case. The map holds a reference to each object added, which is
    // why png's count becomes 2.
    EXPECT_TRUE(map->isCaseSensitive());
    EXPECT_TRUE(map->addObject("png", png));
    EXPECT_TRUE(map->addObject("tga", tga));
    // An empty name or a null object is refused.
    EXPECT_FALSE(map->addObject("", tga));
    EXPECT_FALSE(map->addObject("dds", nullptr));
    EXPECT_EQ(png->getRefCount(), 2);
    EXPECT_EQ(map->getCount(), 2);
    EXPECT_EQ(map->findObject("png"), png.getRaw());
    EXPECT_EQ(map->findObject("PNG"), nullptr);
    // Turning case sensitivity off also affects later lookups of entries that are already in the
    // map.
    map->setCaseSensitive(false);
    EXPECT_EQ(map->findObject("PNG"), png.getRaw());

    // A name added again replaces its entry.
    EXPECT_TRUE(map->addObject("Png", tga));
    EXPECT_EQ(map->getCount(), 2);
    EXPECT_EQ(map->findObject("png"), tga.getRaw());
    EXPECT_EQ(png->getRefCount(), 1);

    // Removal also ignores case, so the second removal finds nothing.
    EXPECT_TRUE(map->removeByName("TGA"));
    EXPECT_FALSE(map->removeByName("tga"));
    EXPECT_EQ(map->getCount(), 1);
    EXPECT_STREQ(map->getName(0), "Png");
    // tga is now held by its own pointer and by the remaining Png entry.
    EXPECT_EQ(tga->getRefCount(), 2);
    map = nullptr; // the release drops the references held
    EXPECT_EQ(tga->getRefCount(), 1);
}

TEST(ArkCore, DispatchTableLiesAtTheReportedOffset)
{
    // Two objects of one class share the dispatch-table word; another class has another one.
    kaSmartPointer<kaTimer> a(kaTimer::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaTimer> b(kaTimer::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaSemaphore> c(kaSemaphore::instantiateRefTracked(0x10000, nullptr));
    // getVTableOffset gives the position of the dispatch-table pointer inside an object; the
    // lambda reads the pointer-sized word stored there.
    const size_t offset = ArkCore_function()->getVTableOffset();
    auto word = [offset](const kaObject* object) {
        return *reinterpret_cast<void* const*>(reinterpret_cast<const char*>(object) + offset);
    };
    EXPECT_EQ(word(a), word(b));
    EXPECT_NE(word(a), word(c));
    kaTimer local;
    // An object built on the stack has the same word as one made by instantiateRefTracked.
    EXPECT_EQ(word(&local), word(a));
}
