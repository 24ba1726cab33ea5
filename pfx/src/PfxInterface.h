// Reference-counted interfaces that the post-effects library hands to its users.
#pragma once

#include "PfxMemoryAllocator.h"

namespace PPFX {

class SOLLUNE_API IPfxAbstractInterface {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual uint32_t GetRefCount() = 0;
    virtual ~IPfxAbstractInterface() {}
};

// Counting base of every interface: one reference after construction (the creator's), destroyed and
// returned to the tracked allocator by the Release that takes the last one. m_pInstance is the
// implementation object the interface fronts; a derived interface detaches it in its own destructor.
class SOLLUNE_API IPfxInterface : public IPfxAbstractInterface {
public:
    IPfxInterface();
    ~IPfxInterface() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetRefCount() override;
    virtual int32_t IsAvailable();

    // Slot of the implementation object, through which the owning code reads and sets it.
    void** GetInstance() { return &m_pInstance; }

    IPfxInterface(const IPfxInterface&) = delete;
    IPfxInterface& operator=(const IPfxInterface&) = delete;

protected:
    uint32_t m_uiRefCount;
    void* m_pInstance;
};

} // namespace PPFX
