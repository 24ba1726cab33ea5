#ifndef KAGFX_KADX9IMAGE_H
#define KAGFX_KADX9IMAGE_H

// kaDx9Image: the image class of the Direct3D 9 platform, created when kaImage is instantiated.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaDxImage.h>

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
