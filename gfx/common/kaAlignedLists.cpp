/*
 * Registers two reflected aligned list classes, one of unsigned ints and one of unsigned chars.
 * Each class replaces the inherited _data storage field with its own, so an alignment type name
 * can be attached to it without changing the base list's field. At registration each class's user
 * hook records its alignment name and boundary with kaResource (16 bytes for the int list, 32 for
 * the char list) and tags its own _data field with that name. realign uses one shared helper to
 * move the current storage to a new block on the requested boundary.
 */
#include <kaGfx/kaAlignedLists.h>

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kVertexDataAlignment = "VertexData";
const char* const kGCVertexDataAlignment = "GCVertexData";

// The class's own copy of its storage field, so that the alignment type stays with the aligned list
// and does not reach the plain list it derives from.
void declareAlignedStorage(kaClassRegistration& registration, kaMemoryRefMetaField** slot)
{
    registration.replaceInheritedField<kaMemoryRefMetaField>("_data", slot);
}

void registerAlignment(kaMetaObject* meta, const char* name, unsigned int alignment)
{
    kaKABResource_function();
    kaResource::addAlignmentPair(name, alignment);
    // Without class meta the alignment pair is still registered with kaResource; only the tagging
    // of the field is skipped.
    if (!meta) return;
    // dynamicCast gives null when _data is absent or is not a memory-ref field, and then no field
    // is tagged.
    if (kaMemoryRefMetaField* data = kaMemoryRefMetaField::dynamicCast(meta->getMetaField("_data"))) {
        data->setAlignmentType(name);
    }
}

// The storage of a list moved to a block on the boundary.
bool realignStorage(kaDataList& list, void*& storage, int alignment)
{
    // The whole capacity is measured in size_t, not just the elements in use, so a list with zero
    // capacity or zero element size returns true with its storage untouched.
    const size_t bytes = static_cast<size_t>(list.getElementSize()) * static_cast<size_t>(list.getCapacity());
    if (bytes == 0) return true;
    void* block = kaMemory::kaMallocAlignedFromPoolTracked(
        bytes, static_cast<unsigned short>(alignment), list.getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    if (!block) {
        kaReportError("realign() could not allocate %u bytes on a %d-byte boundary; the list keeps its storage.",
                      static_cast<unsigned int>(bytes), alignment);
        return false;
    }
    // Every capacity byte is copied before the old block is freed; storage is a reference, so the
    // list's _data ends up pointing at the new block.
    std::memcpy(block, storage, bytes);
    kaFreeTrackedInline(storage, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    storage = block;
    return true;
}

} // namespace

KA_GFX_REFLECT_CLASS(kaUnsignedIntAlignedList, KA_CONCRETE)
{
    declareAlignedStorage(kaRegistration_, &k_data);
    KA_USER_REGISTER(&kaUnsignedIntAlignedList::userRegister);
}

void kaUnsignedIntAlignedList::userRegister()
{
    registerAlignment(getClassMeta(), kVertexDataAlignment, 16);
}

bool kaUnsignedIntAlignedList::realign(int alignment)
{
    return realignStorage(*this, _data, alignment);
}

KA_GFX_REFLECT_CLASS(kaUnsignedCharAlignedList, KA_CONCRETE)
{
    declareAlignedStorage(kaRegistration_, &k_data);
    KA_USER_REGISTER(&kaUnsignedCharAlignedList::userRegister);
}

void kaUnsignedCharAlignedList::userRegister()
{
    registerAlignment(getClassMeta(), kGCVertexDataAlignment, 32);
}

bool kaUnsignedCharAlignedList::realign(int alignment)
{
    return realignStorage(*this, _data, alignment);
}

} // namespace Gfx
} // namespace Vesk
