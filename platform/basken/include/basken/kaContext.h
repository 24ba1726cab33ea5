#ifndef BASKEN_KACONTEXT_H
#define BASKEN_KACONTEXT_H

// kaContext: a rendering (or other) context that optional extensions attach to.
// kaContextExt: an extension of a context, itself a context.
//
// Attaching: ext->setContext(context) puts the extension on the context's extension list
// (the list holds a reference to it) and attaches it; ext->setContext(null) detaches it but
// leaves it on the list, so that the context can attach it again later (a device reset
// detaches and re-attaches every extension in list order). Attaching to another context
// moves the extension to that context's list. A context releases its extensions (detaching
// each) when it is released.
//
// getExt(name) finds an extension on the list by class: the first one whose class is the
// named class or derives from it. synchronizeContextExt() lets every attached extension
// synchronise with the context (synchronizeContext). makeCurrent/isCurrent keep one current
// context for the process.

#include <basken/kaDataList.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class kaContextExt;
class kaDriverDatabase;

class BASKEN_API kaContext : public kaObject {
    KA_DECLARE_CLASS(kaContext, kaObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, extList)

public:
    kaContext();

    virtual void makeCurrent();
    virtual bool isCurrent() const;
    // The extensions on this context's list (made on first use).
    virtual kaObjectList* getExtList();
    virtual kaContextExt* getExt(const char* name);
    // Stores this context's driver properties in the database; the base stores nothing.
    virtual void detectDriverDatabaseProperties(kaDriverDatabase* database);

    // The current context of the process; null when none.
    static kaContext* getCurrentContext();

    void userRelease() override;

protected:
    virtual void synchronizeContextExt();

    kaSmartPointer<kaObjectList> _extList;

    friend class kaContextExt;
};

class BASKEN_API kaContextExt : public kaContext {
    KA_DECLARE_CLASS(kaContextExt, kaContext)

public:
    kaContextExt();

    // Whether the extension can work with the context; the base accepts every context.
    virtual bool checkContextRequirements(kaContext* context);
    // Attaches to the context (null detaches); a context that fails checkContextRequirements
    // is reported and not attached.
    virtual void setContext(kaContext* context);
    // Brings the extension up to date with its context; the base does nothing.
    virtual void synchronizeContext();

    // The context the extension is attached to; null when detached.
    kaContext* getContext() const { return _attachedContext; }

private:
    friend class kaContext;
    kaContext* _attachedContext;
    kaContext* _listContext;
};

// A list of contexts (one reference per element).
class BASKEN_API kaContextList : public kaObjectList {
    KA_DECLARE_CLASS(kaContextList, kaObjectList)

public:
    kaContextList() {}
    kaContext* get(int index) const { return static_cast<kaContext*>(kaObjectList::get(index)); }
};

} // namespace Vesk

#endif
