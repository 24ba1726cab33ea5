// Contexts and their extensions, and the driver database's property detection.
#include <basken/kaContext.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMetaObject.h>
#include <basken/kaSmartPointer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vesk;

namespace {

// The extensions log attach, detach and sync here in call order.
std::vector<std::string> gEvents;

class kaTestContext : public kaContext {
    KA_DECLARE_CLASS(kaTestContext, kaContext)

public:
    // Sets two properties; the driver database test expects these values after every listed
    // context has been asked.
    void detectDriverDatabaseProperties(kaDriverDatabase* database) override
    {
        database->setProperty(KA_DRIVER_PROPERTY_API, "test");
        database->setProperty(KA_DRIVER_PROPERTY_VENDOR, "testVendor");
    }
    // Runs synchronizeContext on each attached extension, as the expected events show; detached
    // ones are skipped.
    void endFrame() { synchronizeContextExt(); }
};

class kaTestExt : public kaContextExt {
    KA_DECLARE_CLASS(kaTestExt, kaContextExt)

public:
    // Logs before the base class does the attaching or detaching, so the event order follows the
    // calls.
    void setContext(kaContext* context) override
    {
        gEvents.push_back(context ? "attach" : "detach");
        kaContextExt::setContext(context);
    }
    void synchronizeContext() override { gEvents.push_back("sync"); }
};

// An extension that accepts only kaTestContext.
class kaPickyExt : public kaTestExt {
    KA_DECLARE_CLASS(kaPickyExt, kaTestExt)

public:
    // setContext checks this first; a context of any other class is refused with an error report,
    // and the extension stays unattached.
    bool checkContextRequirements(kaContext* context) override
    {
        return context->isOfType(kaTestContext::getClassMeta());
    }
};

KA_REFLECT_CLASS(kaCoreReflection, kaTestContext, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaTestExt, KA_CONCRETE) {}
KA_REFLECT_CLASS(kaCoreReflection, kaPickyExt, KA_CONCRETE) {}

} // namespace

TEST(Context, ExtensionsAttachDetachAndSynchronise)
{
    gEvents.clear();
    kaSmartPointer<kaTestContext> context(kaTestContext::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaTestExt> ext(kaTestExt::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaPickyExt> picky(kaPickyExt::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(context && ext && picky);
    EXPECT_EQ(context->getExt("kaTestExt"), nullptr);

    ext->setContext(context);
    picky->setContext(context);
    EXPECT_EQ(ext->getContext(), context.getRaw());
    EXPECT_EQ(context->getExtList()->getCount(), 2);
    EXPECT_EQ(ext->getRefCount(), 2); // the caller's and the list's
    // Lookup by class name: the first extension of that class or derived from it.
    EXPECT_EQ(context->getExt("kaTestExt"), ext.getRaw());
    EXPECT_EQ(context->getExt("kaPickyExt"), picky.getRaw());
    // Asking by the base class name returns the first extension on the list, ext, even though
    // picky also derives from it.
    EXPECT_EQ(context->getExt("kaContextExt"), ext.getRaw());
    EXPECT_EQ(context->getExt("kaDecalExt"), nullptr);

    context->endFrame();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"attach", "attach", "sync", "sync"}));

    // Detached extensions stay on the list, are not synchronised, and attach again.
    gEvents.clear();
    ext->setContext(nullptr);
    EXPECT_EQ(ext->getContext(), nullptr);
    EXPECT_EQ(context->getExtList()->getCount(), 2);
    context->endFrame();
    ext->setContext(context);
    EXPECT_EQ(context->getExtList()->getCount(), 2);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"detach", "sync", "attach"}));

    // A copy of the context starts without extensions.
    kaSmartPointer<kaObject> copy = context->createCopyRef(true);
    ASSERT_TRUE(copy);
    // ext stays attached to the original context, not to the copy.
    EXPECT_EQ(static_cast<kaContext*>(copy.getRaw())->getExt("kaTestExt"), nullptr);
    EXPECT_EQ(ext->getContext(), context.getRaw());
    copy = nullptr;

    // The context's release detaches its extensions and drops its references.
    gEvents.clear();
    // Releasing the context logs one detach for each extension and leaves ext with only the test's
    // reference.
    context = nullptr;
    EXPECT_EQ(ext->getContext(), nullptr);
    EXPECT_EQ(picky->getContext(), nullptr);
    EXPECT_EQ(ext->getRefCount(), 1);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"detach", "detach"}));
}

TEST(Context, ExtensionMovesAndRequirements)
{
    kaSmartPointer<kaTestContext> first(kaTestContext::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaContext> second(kaContext::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaTestExt> ext(kaTestExt::instantiateRefTracked(0x10000, nullptr));
    ext->setContext(first);
    // Moving to a second context takes the extension off the first list, so the reference count
    // stays 2, not 3.
    ext->setContext(second);
    EXPECT_EQ(first->getExtList()->getCount(), 0);
    EXPECT_EQ(second->getExtList()->getCount(), 1);
    EXPECT_EQ(ext->getRefCount(), 2);

    kaSmartPointer<kaPickyExt> picky(kaPickyExt::instantiateRefTracked(0x10000, nullptr));
    kaReportCapture reports;
    // A plain kaContext fails kaPickyExt's requirement.
    picky->setContext(second);
    EXPECT_EQ(reports.count(KA_REPORT_LEVEL_ERROR), 1);
    EXPECT_EQ(picky->getContext(), nullptr);
    EXPECT_EQ(second->getExt("kaPickyExt"), nullptr);

    first->makeCurrent();
    EXPECT_TRUE(first->isCurrent());
    EXPECT_FALSE(second->isCurrent());
    EXPECT_EQ(kaContext::getCurrentContext(), first.getRaw());
    second->makeCurrent();
    // Releasing a context that is not current leaves the current one unchanged; releasing the
    // current one below clears it.
    first = nullptr;
    EXPECT_EQ(kaContext::getCurrentContext(), second.getRaw());
    second = nullptr;
    EXPECT_EQ(kaContext::getCurrentContext(), nullptr);
}

TEST(Context, DriverDatabaseAsksEveryListedContext)
{
    kaDriverDatabase database;
    kaSmartPointer<kaContextList> contexts(kaContextList::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaTestContext> context(kaTestContext::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaContext> plain(kaContext::instantiateRefTracked(0x10000, nullptr));
    contexts->append(plain);
    contexts->append(context);
    EXPECT_EQ(contexts->get(1), context.getRaw());
    // The plain context is asked first and the test context second; the properties read back are
    // the ones the test context set.
    database.detectAllProperties(contexts);
    EXPECT_STREQ(database.getProperty(KA_DRIVER_PROPERTY_API).getText(), "test");
    EXPECT_STREQ(database.getProperty(KA_DRIVER_PROPERTY_VENDOR).getText(), "testVendor");
    database.detectAllProperties(nullptr);
}
