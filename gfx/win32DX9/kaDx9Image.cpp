// kaDx9Image: the image class of the Direct3D 9 platform.
#include "win32DX9/kaDx9Image.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9Image, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaImage);
    KA_USER_REGISTER(&kaDxImage::userArkRegister);
    KA_CLASS_DESTRUCTOR(&kaDxImage::userArkUnRegister);
}

} // namespace Gfx
} // namespace Vesk
