/*
 * Reflection only: a concrete class serialised through its kaVertexArray2 write proxy.
 */
#include "win32DX9/kaDx9VertexArray2.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VertexArray2, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaVertexArray2);
}

} // namespace Gfx
} // namespace Vesk
