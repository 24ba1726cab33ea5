#ifndef GFX_WIN32DX9_KADX9IMAGE_H
#define GFX_WIN32DX9_KADX9IMAGE_H

// kaDx9Image: the image class of the Direct3D 9 platform, created when kaImage is instantiated.

#include "dxCommon/kaDxImage.h"

#include <kaGfx/DravikApi.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDx9Image : public kaDxImage {
    KA_DECLARE_CLASS(kaDx9Image, kaDxImage)

public:
    kaDx9Image() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
