// Reference counting added to a polymorphic base: CInheritanceTypedReferenceManager<T> derives from T and
// counts the references of the object (1 after construction, the creator's). The Release that takes the last
// one destroys the object through T's virtual destructor and returns its memory to the tracked allocator.
#pragma once

#include "PfxMemoryAllocator.h"

namespace PPFX {

template <typename T>
class CInheritanceTypedReferenceManager : public T {
public:
    CInheritanceTypedReferenceManager() : m_nReferences(1) {}

    int32_t AddRef() { return ++m_nReferences; }

    // The remaining count. A count that would go below 0 is a misuse: reported, and nothing is destroyed.
    int32_t Release()
    {
        --m_nReferences;
        PFX_RUNTIME_ASSERT(m_nReferences >= 0);
        if (m_nReferences != 0) return m_nReferences;
        PFX_Delete(static_cast<T*>(this), gpCurrentMemoryAllocator);
        return 0;
    }

    int32_t GetReferenceCount() const { return m_nReferences; }

protected:
    int32_t m_nReferences;
};

} // namespace PPFX
