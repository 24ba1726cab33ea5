/*
 * Registers reflection metadata for the graphics test classes. Each KA_GFX_REFLECT_CLASS block
 * marks a class concrete or abstract, and its body may set field defaults or link proxy classes;
 * the list, pool and table classes have empty bodies.
 */
#include "GfxTestClasses.h"

#include <basken/kaMetaField.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaGfxTestWidget, KA_CONCRETE)
{
    KA_FIELD(size)->setDefault(5);
}

KA_GFX_REFLECT_CLASS(kaGfxTestOther, KA_CONCRETE) {}

// The abstract shape names kaGfxTestPlatformShape as its proxy, and that class names
// kaGfxTestShape back through KA_WRITE_PROXY, so the two registrations refer to each other.
KA_GFX_REFLECT_CLASS(kaGfxTestShape, KA_ABSTRACT)
{
    KA_PROXY(kaGfxTestPlatformShape);
}

KA_GFX_REFLECT_CLASS(kaGfxTestPlatformShape, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaGfxTestShape);
}

KA_GFX_REFLECT_CLASS(kaGfxTestUntouched, KA_CONCRETE)
{
    // The default here is a float literal, unlike the integer 5 given to size.
    KA_FIELD(weight)->setDefault(0.5f);
}

KA_GFX_REFLECT_CLASS(kaGfxTestWidgetList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestWidgetPointerList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestIntList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestModifierList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestAddressList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestKeyedList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestPairList, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestRecordPool, KA_CONCRETE) {}
KA_GFX_REFLECT_CLASS(kaGfxTestPointerTable, KA_CONCRETE) {}

} // namespace Gfx
} // namespace Vesk
