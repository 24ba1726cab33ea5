/*
 * Keeps a process-wide table that pairs names with power-of-two alignments, and makes the single
 * system directory in the system memory pool on first request.
 */
#include <basken/kaResource.h>

#include <basken/kaDataList.h>
#include <basken/kaDirectory.h>
#include <basken/kaMemory.h>
#include <basken/kaReport.h>

#include <cstring>
#include <vector>

namespace Vesk {

// ---------------------------------------------------------------------------
// Alignment pairs

namespace {

struct AlignmentPair {
    const char* name;
    unsigned int alignment;
};

std::vector<AlignmentPair>& alignmentPairs()
{
    // Never freed, so the table can still be used during static destruction.
    static std::vector<AlignmentPair>* pairs = new std::vector<AlignmentPair>;
    return *pairs;
}

} // namespace

void kaResource::addAlignmentPair(const char* name, unsigned int alignment)
{
    if (!name) return;
    // x & (x - 1) clears the lowest set bit, so only a single set bit gives zero: 64 & 63 is 0 and
    // passes, while 48 & 47 is 32 and is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        kaReportError("addAlignmentPair() given an alignment (%u) that is not a power of two", alignment);
        return;
    }
    for (AlignmentPair& pair : alignmentPairs()) {
        // Names are matched by content. The pointer itself is stored, not copied, so the caller's
        // string must outlive the table.
        if (std::strcmp(pair.name, name) == 0) {
            pair.alignment = alignment;
            return;
        }
    }
    alignmentPairs().push_back(AlignmentPair{name, alignment});
}

unsigned int kaResource::getAlignment(const char* name)
{
    if (!name) return 0;
    for (const AlignmentPair& pair : alignmentPairs()) {
        if (std::strcmp(pair.name, name) == 0) return pair.alignment;
    }
    // An unknown or null name gives 0.
    return 0;
}

kaResource* kaKABResource_function()
{
    static kaResource resource;
    return &resource;
}

// ---------------------------------------------------------------------------
// The system directory

const char* const kaResource::systemDirectoryName = "system";
const char* const kaResource::imageDirectoryName = "images";

kaDirectory* kaResource::getSystemDirectory()
{
    static kaDirectory* directory = nullptr; // kept for the run
    // If creation fails, the next call tries again.
    if (!directory) {
        kaObjectList::arkRegister(); // the directory's lists must be constructible
        directory = kaDirectory::instantiateFromPoolTracked(kaMemoryPoolSystem_function(), 0x10000, nullptr,
                                                            "system directory", __FILE__, __LINE__, 0);
        if (directory) directory->setName(systemDirectoryName);
    }
    return directory;
}

} // namespace Vesk
