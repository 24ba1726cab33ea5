// kaDx9Image: the image class of the Direct3D 9 platform.
#include <basken/kaMetaObject.h>
#include <kaGfx/kaDx9Image.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9Image, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaImage);
}

} // namespace Gfx
} // namespace Vesk
