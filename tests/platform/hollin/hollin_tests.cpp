// The utilities library: typed settings reads, histograms, matrix stacks, multi-lists and resolvers.
#include <hollin/kaHollinReflection.h>
#include <hollin/kaIntHistogram.h>
#include <hollin/kaMatrixStack.h>
#include <hollin/kaMultiList.h>
#include <hollin/kaObjectRefResolver.h>
#include <hollin/kaRegistryValue.h>

#include <basken/kaArkCore.h>
#include <basken/kaLibrary.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringLists.h>
#include <basken/kaStringObj.h>
#include <corvale/kaVec3f.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

using namespace Vesk;

TEST(HollinRegistryValue, TypedReadsBySectionIndex)
{
    kaRegistry registry;
    ASSERT_TRUE(registry.loadFromText("[GFX]\n"
                                      "enableTextureManager = 1\n"
                                      "textureExpectedAssetCount = 250\n"
                                      "gamma = 0.5\n"
                                      "shaderModel = vs_3_0\n"
                                      "[VIZOR]\n"
                                      "planes = XY, YZ\n"));
    // The index 4 must name the GFX section of this registry, since every GFX key is expected to
    // be found through it; the VIZOR list is read by looking its section up by name instead.
    const struct {
        const char* key;
        bool exists;
        bool value;
    } bools[] = {{"enableTextureManager", true, true}, {"preloadTextures", false, true}};
    // Each row gives a key, whether it exists, and the value `out` must hold afterwards; a missing
    // key must leave the passed default (true) in `out`.
    for (const auto& b : bools) {
        // `out` starts as the opposite of the expected value, so a read that never writes it fails
        // the check.
        bool out = !b.value;
        EXPECT_EQ(kaGetRegistryValue(&registry, 4, b.key, out, true, true), b.exists) << b.key;
        EXPECT_EQ(out, b.value) << b.key;
    }
    int count = 0;
    EXPECT_TRUE(kaGetRegistryValue(&registry, 4, "textureExpectedAssetCount", count, 1000, false));
    EXPECT_EQ(count, 250);
    // A missing key returns false yet still writes the default, so `count` goes from 250 to 10.
    EXPECT_FALSE(kaGetRegistryValue(&registry, 4, "textureUnloadPerUpdateCount", count, 10, false));
    EXPECT_EQ(count, 10);
    unsigned int unsignedCount = 0;
    EXPECT_TRUE(kaGetRegistryValue(&registry, 4, "textureExpectedAssetCount", unsignedCount, 5u));
    EXPECT_EQ(unsignedCount, 250u);
    float gamma = 0.0f;
    EXPECT_TRUE(kaGetRegistryValue(&registry, 4, "gamma", gamma, 1.0f));
    EXPECT_EQ(gamma, 0.5f);
    kaStringRef model;
    EXPECT_TRUE(kaGetRegistryValue(&registry, 4, "shaderModel", model, kaStringRef("vs_2_0")));
    EXPECT_STREQ(model.getText(), "vs_3_0");
    // `model` still holds "vs_3_0" here; the missing key must overwrite it with the default
    // "ps_2_0".
    EXPECT_FALSE(kaGetRegistryValue(&registry, 4, "pixelModel", model, kaStringRef("ps_2_0")));
    EXPECT_STREQ(model.getText(), "ps_2_0");

    // "XY, YZ" is expected to split at the comma with the space dropped, giving two items of which
    // item 1 is "YZ".
    kaSmartPointer<kaStringRefList> planes(kaStringRefList::instantiateRefTracked(0x10000, nullptr));
    EXPECT_TRUE(kaGetRegistryValue(&registry, registry.findSection("VIZOR"), "planes", *planes));
    ASSERT_EQ(planes->getCount(), 2);
    EXPECT_STREQ(planes->get(1).getText(), "YZ");

    // No registry: the defaults, and false.
    bool flag = false;
    // Without a registry the default is still written and the read reports false.
    EXPECT_FALSE(kaGetRegistryValue(nullptr, 4, "enableTextureManager", flag, true));
    EXPECT_TRUE(flag);
    // The list read without a registry empties the list, taking it from 2 items to 0.
    EXPECT_FALSE(kaGetRegistryValue(nullptr, 4, "planes", *planes));
    EXPECT_EQ(planes->getCount(), 0);

    // The core's registry: "GFX" is section 4.
    kaRegistry* core = ArkCore_function()->getRegistry();
    // Section 4 of the core's registry must be GFX, matching the index the reads above rely on.
    EXPECT_EQ(core->findSection("GFX"), 4);
    EXPECT_FALSE(kaGetRegistryValue(core, 4, "noSuchKey", count, 42));
    EXPECT_EQ(count, 42);
}

TEST(HollinHistogram, BinsAndSamples)
{
    // A default histogram has no bins, so the added sample is dropped and the sample count stays
    // 0.
    kaIntHistogram empty;
    EXPECT_EQ(empty.getBinCount(), 0);
    empty.addSample(3);
    EXPECT_EQ(empty.getSampleCount(), 0u);

    // One bin per byte value: the alpha samples 0, 0, 255 and 7.
    kaIntHistogram bytes(256, 0, 255);
    EXPECT_EQ(bytes.getBinCount(), 256);
    for (int sample : {0, 0, 255, 7}) bytes.addSample(sample);
    EXPECT_EQ(bytes.getBinValue(0), 2u);
    EXPECT_EQ(bytes.getBinValue(7), 1u);
    EXPECT_EQ(bytes.getBinValue(255), 1u);
    EXPECT_EQ(bytes.getBinValue(1), 0u);
    EXPECT_EQ(bytes.getSampleCount(), 4u);

    // Wider bins; samples outside the range go to the end bins.
    kaIntHistogram coarse(4, 0, 255);
    const struct {
        int sample, bin;
    } cases[] = {{0, 0}, {63, 0}, {64, 1}, {128, 2}, {191, 2}, {192, 3}, {255, 3}, {-5, 0}, {1000, 3}};
    for (const auto& c : cases) EXPECT_EQ(coarse.getBin(c.sample), c.bin) << c.sample;
    coarse.addSample(200);
    // Clearing zeroes every bin, and reading bin 9, past the 4 bins, also gives 0.
    coarse.clear();
    EXPECT_EQ(coarse.getBinValue(3), 0u);
    EXPECT_EQ(coarse.getBinValue(9), 0u);
}

namespace {

// Starts from the default matrix, which the stack test treats as the identity, and sets only the
// translation.
kaMatrix44f translation(float x, float y, float z)
{
    kaMatrix44f m;
    m.setTranslation(kaVec3f(x, y, z));
    return m;
}

kaMatrix44f scaling(float s)
{
    kaMatrix44f m;
    // Only the diagonal is scaled, so the translation stays at the default matrix's.
    m[0][0] = m[1][1] = m[2][2] = s;
    return m;
}

} // namespace

TEST(HollinMatrixStack, PushAndMultiplyOrders)
{
    kaSmartPointer<kaMatrixStack> stack(kaMatrixStack::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isEmpty());
    // The stack is a kind of data list, which supplies its count and capacity.
    EXPECT_EQ(kaMatrixStack::getClassMeta()->getParent(), kaDataList::getClassMeta());

    // push() on an empty stack pushes the identity; push(m) pushes m.
    EXPECT_TRUE(stack->push());
    EXPECT_EQ(stack->getTop(), kaMatrix44f());
    const kaMatrix44f t = translation(1, 2, 3), s = scaling(2);
    EXPECT_TRUE(stack->push(t));
    EXPECT_EQ(stack->getCount(), 2);

    // pushPreMultiply: top = m x top (the new transform is applied first).
    EXPECT_TRUE(stack->pushPreMultiply(s));
    EXPECT_EQ(stack->getCount(), 3);
    EXPECT_EQ(stack->getTop(), s * t);
    kaVec3f p(1, 1, 1);
    p.transformPoint(stack->getTop());
    // Worked: (1,1,1) scaled by 2 is (2,2,2), then moved by (1,2,3) gives (3,4,5).
    EXPECT_EQ(p, kaVec3f(3, 4, 5)); // scaled, then translated
    EXPECT_TRUE(stack->pop());

    // pushPostMultiply: top = top x m (the new transform is applied last).
    EXPECT_TRUE(stack->pushPostMultiply(s));
    EXPECT_EQ(stack->getTop(), t * s);
    kaVec3f q(1, 1, 1);
    q.transformPoint(stack->getTop());
    // Worked: (1,1,1) moved by (1,2,3) is (2,3,4), then scaled by 2 gives (4,6,8).
    EXPECT_EQ(q, kaVec3f(4, 6, 8)); // translated, then scaled
    EXPECT_TRUE(stack->pop());

    // push() copies the top; pre- and postMultiply change the top in place.
    EXPECT_TRUE(stack->push());
    EXPECT_EQ(stack->getTop(), t);
    stack->preMultiply(s);
    EXPECT_EQ(stack->getTop(), s * t);
    stack->setTop(t);
    stack->postMultiply(s);
    EXPECT_EQ(stack->getTop(), t * s);
    EXPECT_EQ(stack->getCount(), 3);

    // Multiplying by the stack's own top works while the stack grows.
    ASSERT_TRUE(stack->setCapacity(3));
    EXPECT_TRUE(stack->pushPreMultiply(stack->getTop()));
    EXPECT_EQ(stack->getTop(), (t * s) * (t * s));
    EXPECT_GE(stack->getCapacity(), 4);

    while (!stack->isEmpty()) stack->pop();
    // On the empty stack preMultiply, postMultiply and pop each raise one report, three in all.
    kaReportCapture reports;
    stack->preMultiply(s);
    stack->postMultiply(s);
    EXPECT_FALSE(stack->pop());
    EXPECT_EQ(reports.count(), 3);
}

TEST(HollinMatrixStack, WrittenAndReadBack)
{
    kaSmartPointer<kaMatrixStack> stack(kaMatrixStack::instantiateRefTracked(0x10000, nullptr));
    stack->push(translation(4, 5, 6));
    stack->push(scaling(3));
    kaObjectFileWriter writer;
    kaObject* roots[] = {stack};
    ASSERT_TRUE(writer.writeObjects(roots, 1));
    kaObject* read[1] = {nullptr};
    // readBuffer returns how many roots it filled, here the one stack.
    ASSERT_EQ(kaObjectFile::readBuffer(writer.getData(), writer.getSize(), read, 1), 1);
    kaSmartPointer<kaMatrixStack> back(kaMatrixStack::dynamicCast(read[0]));
    // `back` holds its own reference, so releasing the one the reader handed out leaves the stack
    // alive.
    kaObject::release(read[0]);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->getCount(), 2);
    // The last push was the scaling, so it is the top after the round trip.
    EXPECT_EQ(back->getTop(), scaling(3));
}

namespace {
// Two distinct functions; only their addresses are stored and compared in the raw column.
void swapA(void*) {}
void swapB(void*) {}
} // namespace

TEST(HollinMultiList, IntAndRawColumns)
{
    kaSmartPointer<kaMultiList> table(kaMultiList::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(table);
    table->clear();
    // Columns are numbered in the order they are added: the int column is 0, the raw one 1.
    EXPECT_EQ(table->addColumn(kaIntMetaField::getMetaField()), 0);
    EXPECT_EQ(table->addColumn(kaRawRefMetaField::getMetaField()), 1);
    EXPECT_TRUE(table->setCapacity(7));
    EXPECT_EQ(table->getCapacity(), 7);
    EXPECT_EQ(table->getCount(), 0);
    // find takes the value, the column and the row the search starts at; an empty table gives -1.
    EXPECT_EQ(table->find(101, 0, 0), -1);

    const struct {
        int order;
        void (*function)(void*);
    } rows[] = {{101, &swapA}, {102, &swapB}, {105, &swapA}};
    for (const auto& row : rows) {
        const int r = table->getCount();
        // Each row grows the count by one before both of its cells are set.
        ASSERT_TRUE(table->setCount(r + 1));
        table->setInt(0, r, row.order);
        table->setRaw(1, r, reinterpret_cast<void*>(row.function));
    }
    EXPECT_EQ(table->getCount(), 3);
    EXPECT_EQ(table->find(102, 0, 0), 1);
    EXPECT_EQ(table->find(105, 0, 0), 2);
    EXPECT_EQ(table->find(101, 0, 1), -1); // the search starts at row 1
    EXPECT_EQ(table->find(104, 0, 0), -1);
    EXPECT_EQ(table->getInt(0, 2), 105);
    EXPECT_EQ(table->getRaw(1, 1), reinterpret_cast<void*>(&swapB));
    // The search starts at row 1, so row 0's swapA is skipped and row 2 is found.
    EXPECT_EQ(table->findRaw(reinterpret_cast<void*>(&swapA), 1, 1), 2);
    table->setRaw(1, 1, reinterpret_cast<void*>(&swapA));
    EXPECT_EQ(table->getRaw(1, 1), reinterpret_cast<void*>(&swapA));

    // Growing the row count past the capacity raises the capacity and keeps the cells.
    ASSERT_TRUE(table->setCount(9));
    EXPECT_EQ(table->getCapacity(), 9);
    EXPECT_EQ(table->getInt(0, 0), 101);
    EXPECT_EQ(table->getInt(0, 8), 0);

    // Four reports are expected: row 9 past the count, column 2 that does not exist, a raw read of
    // the int column, and a column added after rows exist.
    kaReportCapture reports;
    EXPECT_EQ(table->getInt(0, 9), 0);
    table->setInt(2, 0, 1);
    EXPECT_EQ(table->getRaw(0, 0), nullptr);                         // an int column is not a pointer column
    EXPECT_EQ(table->addColumn(kaIntMetaField::getMetaField()), -1); // rows exist already
    EXPECT_EQ(reports.count(), 4);
    // None of the refused calls changed the cells already set.
    EXPECT_EQ(table->getInt(0, 0), 101);

    // Clearing drops the columns as well as the rows and frees the capacity.
    table->clear();
    EXPECT_EQ(table->getColumnCount(), 0);
    EXPECT_EQ(table->getCount(), 0);
    EXPECT_EQ(table->getCapacity(), 0);
}

namespace {

// A resolver that resolves any request by creating a string object and keeping it as its
// reference.
class kaTestStringResolver : public kaObjectRefResolver {
    KA_DECLARE_CLASS(kaTestStringResolver, kaObjectRefResolver)

public:
    bool resolveObject(kaObject*, kaMetaField*) override
    {
        // `text` holds one reference until it goes out of scope, after which only the reference
        // given to setReference remains.
        kaSmartPointer<kaStringObj> text(kaStringObj::instantiateRefTracked(0x10000, nullptr));
        text->setText("resolved");
        setReference(text);
        return true;
    }
};

KA_REFLECT_CLASS(kaHollinReflection, kaTestStringResolver, KA_CONCRETE) {}

} // namespace

TEST(HollinObjectRefResolver, KeepsTheResolvedReference)
{
    kaSmartPointer<kaObjectRefResolver> base(kaObjectRefResolver::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(base);
    // The base resolver resolves nothing and keeps no reference.
    EXPECT_FALSE(base->resolveObject(nullptr, nullptr));
    EXPECT_EQ(base->getReference(), nullptr);

    kaSmartPointer<kaTestStringResolver> resolver(kaTestStringResolver::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(resolver->resolveObject(nullptr, nullptr));
    kaStringObj* text = kaStringObj::dynamicCast(resolver->getReference());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->getText(), "resolved");
    // The resolver's reference is the only one left once resolveObject's smart pointer is gone.
    EXPECT_EQ(text->getRefCount(), 1); // held by the resolver alone
    kaSmartPointer<kaStringObj> keep(text);
    resolver->setReference(nullptr);
    // `keep` took a second reference, so clearing the resolver's leaves only `keep`'s.
    EXPECT_EQ(keep->getRefCount(), 1);
}

TEST(HollinLibrary, LoaderRegistersEveryClass)
{
    // Loading the library by name must find hollin's register function, after which its classes
    // can be looked up by name and are valid.
    kaLibrary* library = kaLibraryLoader::loadLibrary("hollin.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->getRegisterFunction(), &hollin_arkRegister);
    for (const char* name : {"kaMatrixStack", "kaMultiList", "kaObjectRefResolver"}) {
        kaMetaObject* meta = kaMetaObject::findType(name);
        ASSERT_NE(meta, nullptr) << name;
        EXPECT_TRUE(meta->isValid()) << name;
    }
}
