#ifndef GFX_WII_KAWIILONGLIST_H
#define GFX_WII_KAWIILONGLIST_H

// kaWiiLongList: a list of signed 64-bit integers (its storage is described as a block of 8-byte values
// for object files).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaDataList.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiLongList : public kaValueList<long long> {
    KA_DECLARE_CLASS(kaWiiLongList, Vesk::kaDataList)
    // The class's own description of the inherited storage.
    inline static kaMemoryRefMetaField* k_data = nullptr;
};

} // namespace Gfx
} // namespace Vesk

#endif
