#include "dxCommon/kaDxCommonVertexArray2.h"

#include "win32DX9/kaDx9VertexArray2.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

kaDxCommonVertexArray2::kaDxCommonVertexArray2() : _streamOffset(0) {}

KA_GFX_REFLECT_CLASS(kaDxCommonVertexArray2, KA_ABSTRACT)
{
    KA_FIELD(streamOffset)
        ->setDefault(0)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_GFX_PROXY(kaDxCommonVertexArray2, kaDx9VertexArray2);
}

} // namespace Gfx
} // namespace Vesk
