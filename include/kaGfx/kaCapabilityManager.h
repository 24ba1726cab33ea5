#ifndef KAGFX_KACAPABILITYMANAGER_H
#define KAGFX_KACAPABILITYMANAGER_H

// Capability managers: answers to the capability queries of KA_GFX_CAPABILITY for one target.
//
//   kaVisualContextCapabilityManager  asks a visual context (holds a reference on it)
//   kaGenericCapabilityManager        answers 1 to everything
//   kaFileCapabilityManager           not implemented: reports and answers 0
//   kaPsx2/kaPSP/kaPS3/kaXenonCapabilityManager, and kaGamecube/kaWii/kaXboxCapabilityManager
//   (these three derive from kaObject directly): answer from a fixed table of 29 entries, entry i
//   for the id i; 0 for an id outside the table (29 or more, or below 0).
//
// detectDriverDatabaseProperties writes the answers for every id but 12
// (KA_GFX_CAPABILITY_CURRENT_TEXTURE_SETUP_SUPPORTED) as decimal text into the driver database's
// capabilities property (8), one sub-property per capability, named after it.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class kaDriverDatabase;

namespace Gfx {

class kaVisualContext;

// One entry of a capability table.
struct kaCapabilityEntry {
    int id;
    const char* name;
    int value;
};

class DRAVIK_API kaCapabilityManager : public kaObject {
    KA_DECLARE_CLASS(kaCapabilityManager, Vesk::kaObject)

public:
    kaCapabilityManager() {}

    virtual int getCapability(KA_GFX_CAPABILITY capability) const = 0;
    virtual void detectDriverDatabaseProperties(kaDriverDatabase* database);

    // The value of the entry of an id below count (and not below 0), else 0.
    static int getCapabilityFromTable(int capability, const kaCapabilityEntry* table, int count);
    // True when every entry's id is its position.
    static bool isCapabilityTableInOrder(const kaCapabilityEntry* table, int count);
};

class DRAVIK_API kaVisualContextCapabilityManager : public kaCapabilityManager {
    KA_DECLARE_CLASS(kaVisualContextCapabilityManager, kaCapabilityManager)
    KA_DECLARE_FIELD(kaObjectRefMetaField, visualContext)

public:
    kaVisualContextCapabilityManager();
    kaVisualContextCapabilityManager(const kaVisualContextCapabilityManager& other);
    ~kaVisualContextCapabilityManager() override;

    // The context's answer; without a context a report and 0.
    int getCapability(KA_GFX_CAPABILITY capability) const override;
    void setVisualContext(kaVisualContext* context);
    kaVisualContext* getVisualContext() const;

protected:
    kaSmartPointer<kaVisualContext> _visualContext;
};

class DRAVIK_API kaGenericCapabilityManager : public kaCapabilityManager {
    KA_DECLARE_CLASS(kaGenericCapabilityManager, kaCapabilityManager)

public:
    int getCapability(KA_GFX_CAPABILITY capability) const override;
};

class DRAVIK_API kaFileCapabilityManager : public kaCapabilityManager {
    KA_DECLARE_CLASS(kaFileCapabilityManager, kaCapabilityManager)

public:
    int getCapability(KA_GFX_CAPABILITY capability) const override;
};

// The table managers. Each checks at its registration that its table is in order.
#define KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(Class, Parent, Base) \
    class DRAVIK_API Class : public Base { \
        KA_DECLARE_CLASS(Class, Parent) \
\
    public: \
        virtual int getCapability(KA_GFX_CAPABILITY capability) const; \
        static const kaCapabilityEntry* getCapabilityTable(); \
        static void userArkRegister(); \
    }

KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaPsx2CapabilityManager, kaCapabilityManager, kaCapabilityManager);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaPSPCapabilityManager, kaCapabilityManager, kaCapabilityManager);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaPS3CapabilityManager, kaCapabilityManager, kaCapabilityManager);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaXenonCapabilityManager, kaCapabilityManager, kaCapabilityManager);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaGamecubeCapabilityManager, Vesk::kaObject, kaObject);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaWiiCapabilityManager, Vesk::kaObject, kaObject);
KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER(kaXboxCapabilityManager, Vesk::kaObject, kaObject);

#undef KA_GFX_DECLARE_TABLE_CAPABILITY_MANAGER

} // namespace Gfx
} // namespace Vesk

#endif
