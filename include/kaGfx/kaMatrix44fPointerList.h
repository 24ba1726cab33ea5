#ifndef KAGFX_KAMATRIX44FPOINTERLIST_H
#define KAGFX_KAMATRIX44FPOINTERLIST_H

// A reflected list of matrix pointers (address order), kept with the visual context's state.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaTDataList.h>

#include <basken/kaMetaFieldFwd.h>
#include <corvale/kaMatrix44f.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaMatrix44fPointerList : public kaTDataList<kaMatrix44f*> {
    KA_DECLARE_CLASS(kaMatrix44fPointerList, Vesk::kaDataList)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)
};

} // namespace Gfx
} // namespace Vesk

#endif
