// Smart pointers to graphics objects and the typed object lists.
#include "GfxTestClasses.h"

#include <basken/kaMetaField.h>
#include <basken/kaSmartPointer.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class ObjectListTest : public GfxTest {};

// The widget is made from the pool through the tracked path with one reference, which the caller
// holds and must release. Its _size is what the list searches below match on.
kaGfxTestWidget* newWidget(int size)
{
    kaGfxTestWidget* widget = kaGfxTestWidget::instantiateFromPoolTracked(nullptr, 16, "Gfx", "widget");
    widget->_size = size;
    return widget;
}

} // namespace

TEST_F(ObjectListTest, SmartPointersOwnCreationReferencesAndCountTheirOwn)
{
    kaGfxTestWidget* raw = newWidget(1); // one reference, ours
    {
        // Wrapping a raw pointer adds a reference instead of adopting the caller's, so the count
        // goes from 1 to 2.
        kaSmartPointer<kaGfxTestWidget> held(raw);
        EXPECT_EQ(2, raw->getRefCount());
        kaSmartPointer<kaGfxTestWidget> copy(held);
        EXPECT_EQ(3, raw->getRefCount());
        copy = held; // the same object: no change
        EXPECT_EQ(3, raw->getRefCount());
        // Assigning to a pointer of the base class also adds a reference, bringing the count to 4.
        kaSmartPointer<kaObject> base;
        base = held; // from a pointer to another class
        EXPECT_EQ(4, raw->getRefCount());
    }
    // Leaving the scope releases the three references the smart pointers took, so only the
    // caller's one is left.
    EXPECT_EQ(1, raw->getRefCount());

    // From requests: the pointer is the only owner.
    kaSmartPointer<kaGfxTestWidget> made(kaGfxTestWidget::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<kaGfxTestWidget> pooled(kaGfxTestWidget::_instantiateRefFromPool(nullptr));
    kaSmartPointer<kaGfxTestWidget> both(kaGfxTestWidget::instantiateRefFromPoolTracked(nullptr, 16, "Gfx"));
    for (kaGfxTestWidget* object : {made.getRaw(), pooled.getRaw(), both.getRaw()}) {
        ASSERT_NE(nullptr, object);
        EXPECT_EQ(1, object->getRefCount());
    }

    // Assigning a request releases the old object and owns the new one.
    kaSmartPointer<kaGfxTestWidget> slot(raw);
    // slot took a second reference. Releasing the caller's leaves slot as sole owner at 1.
    raw->release();
    EXPECT_EQ(1, raw->getRefCount());
    kaSmartPointer<kaGfxTestWidget> watch(raw); // keeps the old object alive to look at it
    // Assigning the request drops slot's reference to raw, from 2 to the 1 watch holds, and adopts
    // the new object at count 1.
    slot = kaGfxTestWidget::instantiateRefTracked(16, "Gfx");
    EXPECT_EQ(1, raw->getRefCount());
    EXPECT_NE(raw, slot.getRaw());
    EXPECT_EQ(1, slot->getRefCount());
    // Assigning a raw pointer adds a reference rather than adopting, so watch and slot together
    // give 2.
    slot = raw;
    EXPECT_EQ(2, raw->getRefCount());

    // Null pointers: copying and destroying them touches no count.
    kaSmartPointer<kaGfxTestWidget> none;
    {
        kaSmartPointer<kaGfxTestWidget> copy(none);
        EXPECT_EQ(nullptr, copy.getRaw());
    }
    // getRawPointer answers the same pointer getRaw would, null for an empty pointer.
    EXPECT_EQ(nullptr, getRawPointer(none));
    EXPECT_EQ(raw, getRawPointer(slot));
}

TEST_F(ObjectListTest, NullDereferenceReportsOncePerHeldTypeWhenSilenced)
{
    // With the silence answer, only the first null dereference of a given held type files a
    // report.
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    kaSmartPointer<kaGfxTestWidget> first;
    kaSmartPointer<kaGfxTestWidget> second;
    // Dereferencing a null pointer reports and then answers null instead of stopping.
    EXPECT_EQ(nullptr, first.operator->());
    EXPECT_EQ(nullptr, second.operator->()); // another pointer of the same type: silent
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
    EXPECT_STREQ("You can't dereference a null pointer", reports.getText(0));

    kaSmartPointer<kaGfxTestOther> other; // another type keeps its own once-flag
    EXPECT_EQ(nullptr, other.operator->());
    EXPECT_EQ(2, reports.count());
}

TEST_F(ObjectListTest, ObjectListHoldsAReferencePerElement)
{
    kaSmartPointer<kaGfxTestWidgetList> list = makeTracked<kaGfxTestWidgetList>();
    ASSERT_NE(nullptr, list.getRaw());
    EXPECT_EQ(kaGfxTestWidget::getClassMeta(), list->getElementType());
    EXPECT_EQ(kaObjectList::getClassMeta(), list->getMeta()->getParent());

    kaGfxTestWidget* a = newWidget(1);
    kaGfxTestWidget* b = newWidget(2);
    kaGfxTestWidget* c = newWidget(3);
    // append answers the new index and adds a reference to the element, so a goes from 1 to 2.
    EXPECT_EQ(0, list->append(a));
    EXPECT_EQ(2, a->getRefCount());
    EXPECT_EQ(a, list->getFirst());
    EXPECT_EQ(a, list->getLast());

    // insert(index, element) puts exactly that element there.
    EXPECT_TRUE(list->insert(0, b));
    EXPECT_EQ(b, list->get(0));
    EXPECT_EQ(a, list->get(1));
    kaGfxTestWidget* pair[] = {c, c};
    // Two elements from the array go in at index 1, giving b, c, c, a. c gains two references,
    // from 1 to 3.
    EXPECT_TRUE(list->insert(1, 2, pair));
    EXPECT_EQ(4, list->getCount());
    EXPECT_EQ(3, c->getRefCount());
    // find answers the first matching index.
    EXPECT_EQ(1, list->find(c));
    // appendUnique sees c already at index 1 and answers that index without adding it again.
    EXPECT_EQ(1, list->appendUnique(c));
    // removeAllByValue answers how many it removed and releases each one's reference, taking c
    // from 3 back to 1.
    EXPECT_EQ(2, list->removeAllByValue(c));
    EXPECT_EQ(1, c->getRefCount());
    EXPECT_EQ(1, list->removeByValue(c));
    // search matches on the meta field for _size: only b has size 2, and size 9 matches nothing,
    // which answers null.
    EXPECT_EQ(b, list->search(kaGfxTestWidget::getk_size(), 2));
    EXPECT_EQ(nullptr, list->search(kaGfxTestWidget::getk_size(), 9));
    // b is already first, so prependUnique answers 0 without change. c is then put at the front,
    // giving c, b, a.
    EXPECT_EQ(0, list->prependUnique(b));
    EXPECT_EQ(0, list->prependUnique(c));
    EXPECT_EQ(c, list->getFirst());
    EXPECT_EQ(a, list->getLast());

    kaSmartPointer<kaGfxTestWidgetList> more = makeTracked<kaGfxTestWidgetList>();
    more->append(a);
    // concatenate appends a copy of more's element with a reference of its own, giving c, b, a, a.
    // a's count is 4: the caller, the list twice, and more.
    EXPECT_TRUE(list->concatenate(more));
    EXPECT_EQ(4, list->getCount());
    EXPECT_EQ(4, a->getRefCount());
    // Releasing the list drops its two references to a, leaving the caller's and more's.
    list = nullptr; // releasing the list drops its references
    EXPECT_EQ(2, a->getRefCount());
    EXPECT_EQ(1, b->getRefCount());
    // These drop the creation references newWidget handed out.
    for (kaGfxTestWidget* w : {a, b, c}) w->release();
}

TEST_F(ObjectListTest, NonReferenceCountedListHoldsNoReferenceAndReportsBounds)
{
    // Same element type as the counted list, but this list takes no references.
    kaSmartPointer<kaGfxTestWidgetPointerList> list = makeTracked<kaGfxTestWidgetPointerList>();
    ASSERT_NE(nullptr, list.getRaw());
    EXPECT_EQ(kaGfxTestWidget::getClassMeta(), list->getElementType());
    kaGfxTestWidget* a = newWidget(1);
    kaGfxTestWidget* b = newWidget(2);
    EXPECT_EQ(0, list->append(a));
    EXPECT_EQ(1, list->append(b));
    // a stays at the caller's single reference after append.
    EXPECT_EQ(1, a->getRefCount());
    // appendUnique answers a's existing index 0 rather than adding a duplicate.
    EXPECT_EQ(0, list->appendUnique(a));
    EXPECT_EQ(1, list->find(b));
    EXPECT_EQ(b, list->search(kaGfxTestWidget::getk_size(), 2));
    // insert makes the list a, a, b, so removeAllByValue then takes out both copies of a.
    EXPECT_TRUE(list->insert(1, a));
    EXPECT_EQ(2, list->removeAllByValue(a));
    EXPECT_EQ(b, list->getFirst());
    EXPECT_EQ(1, list->removeByValue(a));

    kaReportCapture reports;
    // An out-of-range get answers null and reports. The message's upper bound is getCount()-1,
    // here 0 because only b remains.
    EXPECT_EQ(nullptr, list->get(3));
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("get() given an index (3) not between 0 and getCount()-1 (0), inclusive", reports.getText(0));
    // A negative index in set is reported and changes nothing, so b stays at index 0.
    list->set(-1, a);
    EXPECT_STREQ("set() given an index (-1) not between 0 and getCount()-1 (0), inclusive", reports.getLastText());
    EXPECT_EQ(b, list->get(0));

    // Releasing a list that held no references leaves a's count at 1.
    list = nullptr;
    EXPECT_EQ(1, a->getRefCount());
    a->release();
    b->release();
}
