#include <kaGfx/kaGfxHandlePools.h>

#include <kaGfx/kaGfxReflection.h>

namespace Vesk {
namespace Gfx {

KA_DEFINE_META_ENUM(HANDLE_TYPE, HANDLE_TYPE_VALUES)

// The pools' records are written as plain structures (kaInternalLightObjHandlePool keeps the
// inherited record field).
KA_GFX_REFLECT_CLASS(kaRenderDestinationHandlePool, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

KA_GFX_REFLECT_CLASS(kaTextureHandlePool, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

KA_GFX_REFLECT_CLASS(kaVCConstantHandlePool, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

KA_GFX_REFLECT_CLASS(kaVertexShaderHandlePool, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

KA_GFX_REFLECT_CLASS(kaPixelShaderHandlePool, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

KA_GFX_REFLECT_CLASS(kaInternalLightObjHandlePool, KA_CONCRETE) {}

} // namespace Gfx
} // namespace Vesk
