/*
 * Keeps index arrays in object files in the byte order of kaIndexArray: makeAbstract and
 * makeConcrete both run swapIndexBytes, which reverses each 16- or 32-bit index in place. postRead
 * refuses a file whose index memory is shorter than its count times the index width.
 */
#include "wii/kaWiiIndexArray.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <utility>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaWiiIndexArray, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaIndexArray);
}

void kaWiiIndexArray::swapIndexBytes()
{
    if (!_indexData || _dataSize == KA_GFX_INDEX_SIZE_8_BIT) return;
    // Any width other than 8 and 16 bits is taken as 4 bytes.
    const size_t width = _dataSize == KA_GFX_INDEX_SIZE_16_BIT ? 2u : 4u;
    size_t count = _numIndices;
    if (kaMemory::isBlock(_indexData)) {
        // Clamped to whole indices in the block: a 10-byte block of 16-bit indices with a count of
        // 6 swaps only 5.
        const size_t held = kaMemory::getBlockSize(_indexData) / width;
        if (count > held) count = held;
    }
    unsigned char* index = _indexData;
    for (size_t i = 0; i < count; ++i, index += width) {
        if (width == 2) {
            std::swap(index[0], index[1]);
        } else {
            std::swap(index[0], index[3]);
            std::swap(index[1], index[2]);
        }
    }
}

void kaWiiIndexArray::makeAbstract(kaMetaObject*)
{
    swapIndexBytes();
}

void kaWiiIndexArray::makeConcrete(kaMetaObject*)
{
    swapIndexBytes();
}

void kaWiiIndexArray::postRead()
{
    kaIndexArray::postRead();
    const unsigned int width = bytesPerIndex(_dataSize);
    const char* problem = nullptr;
    if (width == 0) {
        problem = "unknown index width";
    } else if (_numIndices > 0) {
        // Widened so that count times width cannot overflow.
        const unsigned long long bytes = static_cast<unsigned long long>(_numIndices) * width;
        // Memory that is not a kaMemory block has no known size and is refused too.
        if (!_indexData || !kaMemory::isBlock(_indexData) || kaMemory::getBlockSize(_indexData) < bytes)
            problem = "indices shorter than the index count";
    }
    if (!problem) return;
    kaReportError("Index array of %u indices refused: %s", _numIndices, problem);
    kaObjectFileReader::refuseCurrentFile(problem);
}

} // namespace Gfx
} // namespace Vesk
