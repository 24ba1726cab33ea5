/*
 * Registers kaDx9IndexArray so object files record it as kaIndexArray.
 */
#include "win32DX9/kaDx9IndexArray.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9IndexArray, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaIndexArray);
}

} // namespace Gfx
} // namespace Vesk
