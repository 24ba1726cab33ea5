// kaDxContextServices: the services of a Direct3D visual context (see kaDxContextServices.h).
#include "dxCommon/kaDxContextServices.h"

#include <kaGfx/kaVisualContext.h>

namespace Vesk {
namespace Gfx {

kaDxContextServices* kaDxContextServices::of(kaVisualContext* context)
{
    return dynamic_cast<kaDxContextServices*>(context);
}

} // namespace Gfx
} // namespace Vesk
