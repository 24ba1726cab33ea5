/*
 * Reflects the Direct3D 9 context and overrides one capability query; every other query goes to
 * the device wrapper.
 */
#include "win32DX9/kaDx9VisualContext.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDx9VisualContext, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaVisualContext);
}

int kaDx9VisualContext::getCapability(KA_GFX_CAPABILITY capability) const
{
    // Software vertex processing or a reference device gives 256 lights. A null caps pointer
    // leaves only the flag test, and without a wrapper the answer is 0.
    if (capability == KA_GFX_CAPABILITY_MAX_LIGHTS) {
        const D3DCAPS9* caps = getDx9DeviceCaps();
        const bool software = (getDxDeviceFlags() & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        if (software || (caps && caps->DeviceType == D3DDEVTYPE_REF)) return 256;
    }
    return _dxDevice ? _dxDevice->getCapability(capability) : 0;
}

} // namespace Gfx
} // namespace Vesk
