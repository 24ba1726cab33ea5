/*
 * Reference counting of the interface base: a new object holds one reference, AddRef and Release
 * adjust it, and the Release that reaches zero destroys the object through
 * gpCurrentMemoryAllocator.
 */
#include "PfxInterface.h"

namespace PPFX {

IPfxInterface::IPfxInterface() : m_uiRefCount(1), m_pInstance(nullptr) {}

IPfxInterface::~IPfxInterface()
{
    PFX_RUNTIME_ASSERT(!m_uiRefCount);
    PFX_RUNTIME_ASSERT(!m_pInstance);
}

uint32_t IPfxInterface::AddRef()
{
    return ++m_uiRefCount;
}

uint32_t IPfxInterface::Release()
{
    PFX_RUNTIME_ASSERT(m_uiRefCount > 0);
    if (--m_uiRefCount == 0) {
        PFX_Delete(this, gpCurrentMemoryAllocator);
        // Returns the literal 0, because the object's members are gone once PFX_Delete has run.
        return 0;
    }
    return m_uiRefCount;
}

uint32_t IPfxInterface::GetRefCount()
{
    return m_uiRefCount;
}

int32_t IPfxInterface::IsAvailable()
{
    return m_pInstance ? 1 : 0;
}

} // namespace PPFX
