/*
 * Release returns the remaining count. When it reaches 0, the object is deleted through
 * gpCurrentMemoryAllocator and must not be used afterwards.
 */
#include "gpu/GPUInterface.h"

namespace PPFX {

uint32_t IGPUInterface::AddRef()
{
    return ++m_nRefCount;
}

uint32_t IGPUInterface::Release()
{
    if (--m_nRefCount != 0) return m_nRefCount;
    PFX_Delete(this, gpCurrentMemoryAllocator);
    return 0;
}

} // namespace PPFX
