// CTfxArray: the effect runtime's growable array of plain values (object pointers), in one tracked block.
// It only holds the values: owners delete the objects they point at before they empty the array.
#pragma once

#include "PfxMemoryAllocator.h"

#include <cstring>
#include <type_traits>

namespace PPFX {

template <typename T>
class CTfxArray {
    static_assert(std::is_trivially_copyable<T>::value, "CTfxArray holds plain values");

public:
    CTfxArray() : m_pElements(nullptr), m_nSize(0), m_nCapacity(0) {}
    ~CTfxArray() { Clear(); }
    CTfxArray(const CTfxArray&) = delete;
    CTfxArray& operator=(const CTfxArray&) = delete;

    int size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T& operator[](int index) { return m_pElements[index]; }
    const T& operator[](int index) const { return m_pElements[index]; }

    // Room for `capacity` values; false when the memory cannot be had (the array is unchanged).
    bool Reserve(int capacity)
    {
        if (capacity <= m_nCapacity) return true;
        T* pElements = PFX_NEW_ARRAY(T, static_cast<uint32_t>(capacity));
        if (!pElements) return false;
        if (m_nSize > 0) std::memcpy(pElements, m_pElements, sizeof(T) * static_cast<size_t>(m_nSize));
        PFX_DELETE_ARRAY(m_pElements);
        m_pElements = pElements;
        m_nCapacity = capacity;
        return true;
    }

    // Appends; the capacity doubles (at least 8). False when the memory cannot be had.
    bool PushBack(const T& value)
    {
        if (m_nSize == m_nCapacity && !Reserve(m_nCapacity < 4 ? 8 : m_nCapacity * 2)) return false;
        m_pElements[m_nSize++] = value;
        return true;
    }

    // Inserts at `index` (0 to size), moving the later values up. False when the memory cannot be had.
    bool Insert(int index, const T& value)
    {
        if (index < 0 || index > m_nSize) return false;
        if (m_nSize == m_nCapacity && !Reserve(m_nCapacity < 4 ? 8 : m_nCapacity * 2)) return false;
        if (index < m_nSize)
            std::memmove(m_pElements + index + 1, m_pElements + index,
                         sizeof(T) * static_cast<size_t>(m_nSize - index));
        m_pElements[index] = value;
        ++m_nSize;
        return true;
    }

    // Removes the value at `index`; the later values keep their order.
    void Erase(int index)
    {
        if (index < 0 || index >= m_nSize) return;
        if (index + 1 < m_nSize)
            std::memmove(m_pElements + index, m_pElements + index + 1,
                         sizeof(T) * static_cast<size_t>(m_nSize - index - 1));
        --m_nSize;
    }

    // Position of the first value equal to `value`, or -1.
    int Find(const T& value) const
    {
        for (int i = 0; i < m_nSize; ++i)
            if (m_pElements[i] == value) return i;
        return -1;
    }

    // Empties the array and frees its block.
    void Clear()
    {
        PFX_DELETE_ARRAY(m_pElements);
        m_pElements = nullptr;
        m_nSize = 0;
        m_nCapacity = 0;
    }

private:
    T* m_pElements;
    int m_nSize;
    int m_nCapacity;
};

} // namespace PPFX
