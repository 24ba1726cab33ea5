/*
 * Keeps one process-wide current context in a plain pointer and gives each context a list of
 * extension objects that is made on first use. An extension joins a context's list through
 * kaContextExt::setContext, which also moves it out of the list it was in before. Releasing a
 * context detaches every extension and clears the current pointer if it pointed at that context.
 */
#include <basken/kaContext.h>

#include <basken/kaDriverDatabase.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaContext, KA_CONCRETE)
{
    // A copy of a context starts without extensions: they belong to the context they are attached to.
    KA_FIELD(extList)
        ->setMetaObject(kaObjectList::getClassTypeLazy())
        ->setRefCounted(true)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_DEPENDS_ON(kaObjectList);
}

KA_REFLECT_CLASS(kaCoreReflection, kaContextExt, KA_CONCRETE) {}

KA_REFLECT_CLASS(kaCoreReflection, kaContextList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaContext);
}

namespace {
// Changed only by makeCurrent and by the release of the context it points to.
kaContext* gCurrentContext = nullptr;
}

// ---- kaContext

kaContext::kaContext() {}

void kaContext::makeCurrent()
{
    gCurrentContext = this;
}

bool kaContext::isCurrent() const
{
    return gCurrentContext == this;
}

kaContext* kaContext::getCurrentContext()
{
    return gCurrentContext;
}

kaObjectList* kaContext::getExtList()
{
    if (!_extList)
        _extList = kaObjectList::instantiateRefFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                               "kaContext", __FILE__, __LINE__, 0);
    return _extList;
}

// When the name is a registered type, the match is by class, so subclasses match too; otherwise
// the class name must match exactly. This method never makes the list.
kaContextExt* kaContext::getExt(const char* name)
{
    if (!name || !_extList) return nullptr;
    kaMetaObject* type = kaMetaObject::findType(name);
    for (int i = 0; i < _extList->getCount(); ++i) {
        kaObject* ext = _extList->get(i);
        if (!ext) continue;
        const bool match = type ? ext->isOfType(type) : std::strcmp(ext->getMeta()->getName(), name) == 0;
        if (!match) continue;
        // Extension lists read from files may hold objects of other classes.
        if (kaContextExt* found = kaContextExt::dynamicCast(ext)) return found;
    }
    return nullptr;
}

void kaContext::detectDriverDatabaseProperties(kaDriverDatabase*) {}

// Only extensions whose getContext is this context are synchronised; entries attached elsewhere
// are skipped.
void kaContext::synchronizeContextExt()
{
    if (!_extList) return;
    // Keep the list alive: an extension may change it while it synchronises.
    kaSmartPointer<kaObjectList> list(_extList);
    for (int i = 0; i < list->getCount(); ++i) {
        kaContextExt* ext = kaContextExt::dynamicCast(list->get(i));
        if (ext && ext->getContext() == this) ext->synchronizeContext();
    }
}

void kaContext::userRelease()
{
    if (_extList) {
        kaSmartPointer<kaObjectList> list(_extList);
        for (int i = 0; i < list->getCount(); ++i) {
            kaContextExt* ext = kaContextExt::dynamicCast(list->get(i));
            if (!ext) continue;
            if (ext->getContext() == this) ext->setContext(nullptr);
            // Both links are cleared directly, so the extension no longer refers to this context
            // even if getContext reported another one.
            ext->_attachedContext = nullptr;
            ext->_listContext = nullptr;
        }
        list->removeAll();
        _extList = nullptr;
    }
    if (gCurrentContext == this) gCurrentContext = nullptr;
    kaObject::userRelease();
}

// ---- kaContextExt

kaContextExt::kaContextExt() : _attachedContext(nullptr), _listContext(nullptr) {}

// The default accepts any context.
bool kaContextExt::checkContextRequirements(kaContext*)
{
    return true;
}

// Passing null clears only the attached link: the extension stays in its previous list and keeps
// _listContext. Because of this, a later setContext to the same context neither removes it nor
// adds it twice.
void kaContextExt::setContext(kaContext* context)
{
    if (!context) {
        _attachedContext = nullptr;
        return;
    }
    if (context == _attachedContext) return;
    if (!checkContextRequirements(context)) {
        kaReportError("%s cannot be attached to a context of class %s.",
                      getMeta() ? getMeta()->getName() : "kaContextExt",
                      context->getMeta() ? context->getMeta()->getName() : "(unknown)");
        return;
    }
    // Keep this extension alive while it moves from one list to the other.
    kaSmartPointer<kaContextExt> self(this);
    if (_listContext && _listContext != context && _listContext->_extList) _listContext->_extList->removeByValue(this);
    kaObjectList* list = context->getExtList();
    // The find check keeps an extension from appearing twice in one list.
    if (list && list->find(this) < 0) list->append(this);
    _listContext = context;
    _attachedContext = context;
}

void kaContextExt::synchronizeContext() {}

} // namespace Vesk
