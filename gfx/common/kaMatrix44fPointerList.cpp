/*
 * Reflection entry for kaMatrix44fPointerList, declaring its k_data member as plain storage.
 */
#include <kaGfx/kaMatrix44fPointerList.h>

#include <kaGfx/kaGfxReflection.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaMatrix44fPointerList, KA_CONCRETE)
{
    kaGfxDeclarePlainStorage(kaRegistration_, &k_data);
}

} // namespace Gfx
} // namespace Vesk
