// An allocator of the post-effects library that refuses the allocations made from one source file while it is
// armed (and counts them), so that a test can make one creation fail where the library allocates.
#pragma once

#include "PfxMemoryAllocator.h"

#include <cstring>
#include <string>

namespace PfxTest {

class FailingAllocator : public PPFX::CPfxMemoryAllocator {
public:
    // Refuses every allocation made in a source file whose path ends with fileSuffix (empty: none).
    void Arm(const std::string& fileSuffix)
    {
        m_suffix = fileSuffix;
        m_refused = 0;
    }
    void Disarm() { m_suffix.clear(); }
    int Refused() const { return m_refused; }

    void* AllocMemory(size_t size, const char* file, int line) override
    {
        if (!m_suffix.empty() && file) {
            const size_t length = std::strlen(file);
            if (length >= m_suffix.size() && std::strcmp(file + length - m_suffix.size(), m_suffix.c_str()) == 0) {
                ++m_refused;
                return nullptr;
            }
        }
        return PPFX::CPfxMemoryAllocator::AllocMemory(size, file, line);
    }

private:
    std::string m_suffix;
    int m_refused = 0;
};

} // namespace PfxTest
