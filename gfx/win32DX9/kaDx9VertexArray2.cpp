#include "win32DX9/kaDx9VertexArray2.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VertexArray2, KA_CONCRETE)
{
    KA_GFX_PROXY_OF(kaVertexArray2);
    KA_GFX_PROXY_OF(kaDxCommonVertexArray2);
    KA_GFX_PROXY_OF(kaDxVertexArray2);
    KA_WRITE_PROXY(kaVertexArray2);
}

} // namespace Gfx
} // namespace Vesk
