/*
 * Reflection only: a concrete class serialised through its kaVertexArray1_1 write proxy.
 */
#include "win32DX9/kaDx9VertexArray1_1.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VertexArray1_1, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaVertexArray1_1);
}

} // namespace Gfx
} // namespace Vesk
