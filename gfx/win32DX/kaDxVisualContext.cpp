#include "win32DX/kaDxVisualContext.h"

#include "win32DX9/kaDx9VisualContext.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxVisualContext, KA_ABSTRACT)
{
    KA_GFX_PROXY(kaDxVisualContext, kaDx9VisualContext);
    KA_WRITE_PROXY(kaVisualContext);
}

} // namespace Gfx
} // namespace Vesk
