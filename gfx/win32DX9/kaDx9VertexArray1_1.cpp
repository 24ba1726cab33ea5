#include "win32DX9/kaDx9VertexArray1_1.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VertexArray1_1, KA_CONCRETE)
{
    KA_GFX_PROXY_OF(kaVertexArray);
    KA_GFX_PROXY_OF(kaVertexArray1_1);
    KA_GFX_PROXY_OF(kaDxVertexArray1_1);
    KA_WRITE_PROXY(kaVertexArray1_1);
}

} // namespace Gfx
} // namespace Vesk
