/*
 * Reflection only: a concrete class serialised through its kaVertexStream write proxy.
 */
#include "win32DX9/kaDx9VertexStream.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VertexStream, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaVertexStream);
}

} // namespace Gfx
} // namespace Vesk
