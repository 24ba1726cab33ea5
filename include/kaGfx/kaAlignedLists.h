#ifndef KAGFX_KAALIGNEDLISTS_H
#define KAGFX_KAALIGNEDLISTS_H

// Element lists of 32-bit and 8-bit values whose storage is aligned for vertex data: storage read
// from object files starts on a 16-byte (kaUnsignedIntAlignedList, alignment type "VertexData") or a
// 32-byte boundary (kaUnsignedCharAlignedList, "GCVertexData", the Wii back end's compiled display
// lists), and realign moves the storage to any boundary on request.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaDataList.h>
#include <basken/kaMetaFieldFwd.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaUnsignedIntAlignedList : public kaUnsignedIntList {
    KA_DECLARE_CLASS(kaUnsignedIntAlignedList, Vesk::kaUnsignedIntList)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)

public:
    // Registers the alignment pair ("VertexData", 16) and gives the storage its alignment type.
    static void userRegister();
    // Moves the whole storage (capacity, not count) to a block on the boundary; count and capacity stay.
    // False, with an error report, when the block cannot be had: the list keeps its storage.
    bool realign(int alignment);
};

class DRAVIK_API kaUnsignedCharAlignedList : public kaUnsignedCharList {
    KA_DECLARE_CLASS(kaUnsignedCharAlignedList, Vesk::kaUnsignedCharList)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)

public:
    // Registers the alignment pair ("GCVertexData", 32) and gives the storage its alignment type.
    static void userRegister();
    bool realign(int alignment);
};

} // namespace Gfx
} // namespace Vesk

#endif
