#ifndef GFX_WII_KAWIIINDEXARRAY_H
#define GFX_WII_KAWIIINDEXARRAY_H

// kaWiiIndexArray: the index array of the Wii back end; written to object files as kaIndexArray, with its
// 16- and 32-bit indices in the opposite byte order (makeAbstract and makeConcrete are the same swap, so
// a write and the restore after it, or a read, leave the indices as they were). 8-bit indices have no
// byte order and are kept as they are. A file whose index count does not fit the indices read with it is
// refused.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaIndexArray.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiIndexArray : public kaIndexArray {
    KA_DECLARE_CLASS(kaWiiIndexArray, kaIndexArray)

public:
    void postRead() override;
    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;

    // Reverses the byte order of every index (16- and 32-bit arrays), never past the index memory.
    void swapIndexBytes();
};

} // namespace Gfx
} // namespace Vesk

#endif
