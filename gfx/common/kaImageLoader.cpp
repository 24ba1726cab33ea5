// kaImageLoader and kaImageSaver: the abstract bases of the image-file readers and writers.
#include <kaGfx/kaImageLoader.h>

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaImageLoader, KA_ABSTRACT) {}

KA_GFX_REFLECT_CLASS(kaImageSaver, KA_ABSTRACT) {}

} // namespace Gfx
} // namespace Vesk
