// Root of the GPU wrappers (device, surfaces, textures, queries, effects): a plain reference count that
// starts at 1 (the creator's reference). The Release that takes the last reference destroys the wrapper and
// returns its memory to the tracked allocator. The wrappers are used from the rendering thread only.
#pragma once

#include "PfxMemoryAllocator.h"

namespace PPFX {

class SOLLUNE_API IGPUBaseInterface {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~IGPUBaseInterface() {}
};

class SOLLUNE_API IGPUInterface : public IGPUBaseInterface {
public:
    IGPUInterface() : m_nRefCount(1) {}
    ~IGPUInterface() override {}

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetRefCount() const { return m_nRefCount; }

    IGPUInterface(const IGPUInterface&) = delete;
    IGPUInterface& operator=(const IGPUInterface&) = delete;

protected:
    uint32_t m_nRefCount;
};

} // namespace PPFX
