#include "RecordingVisualContext.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaGfxTestVisualContext, KA_CONCRETE) {}

} // namespace Gfx
} // namespace Vesk
