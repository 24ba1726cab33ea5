#include "win32DX9/kaDx9VisualContext.h"

#include <basken/kaMetaObject.h>

#include <type_traits>

namespace Vesk {
namespace Gfx {

// Abstract for the core while operations of the interface are still open in the class.
KA_GFX_REFLECT_CLASS(kaDx9VisualContext, std::is_abstract<kaDx9VisualContext>::value)
{
    KA_GFX_PROXY_OF(kaVisualContext);
    KA_GFX_PROXY_OF(kaDxVisualContext);
    KA_WRITE_PROXY(kaVisualContext);
}

} // namespace Gfx
} // namespace Vesk
