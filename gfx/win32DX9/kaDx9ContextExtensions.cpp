/*
 * Registers the Direct3D 9 extension classes and implements the decal depth bias. setContext must
 * come first: until a context is stored, setDecalOffset only records the offset. Once attached, it
 * also pushes the scaled offset to the device as its depth bias.
 */
#include "win32DX9/kaDx9ContextExtensions.h"

#include "common/kaNestedMetaEnum.h"
#include "dxCommon/kaDxHelpers.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaDx9MultiTextureExt, TEXTURE_FUNCTION_DX8, KA_TEXTURE_FUNCTION_DX_VALUES)

KA_GFX_REFLECT_CLASS(kaDx9DecalExt, KA_CONCRETE)
{
    // The reflected context field takes no reference and is never written out, so the extension
    // does not keep its context alive.
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
    KA_FIELD(offsetScale)->setDefault(-0.001f);
}

KA_GFX_REFLECT_CLASS(kaDx9DisableExt, KA_CONCRETE) {}

KA_GFX_REFLECT_CLASS(kaDx9MultiTextureExt, KA_CONCRETE) {}

kaDx9DecalExt::kaDx9DecalExt() : _context(nullptr), _offsetScale(-0.001f) {}

void kaDx9DecalExt::setContext(kaContext* context)
{
    kaContextExt::setContext(context);
    // The cast is unchecked here; setDecalOffset later reports an internal error if the stored
    // context is not a Direct3D 9 one.
    _context = static_cast<kaVisualContext*>(context);
}

void kaDx9DecalExt::setDecalOffset(unsigned int offset)
{
    if (_context) {
        kaDx9VisualContext* context = kaDx9VisualContext::dynamicCast(_context);
        if (!context)
            kaReportInternalError(__FILE__, __LINE__, "_context->isOfType(kaDx9VisualContext::getClassMeta())");
        IDirect3DDevice9* device = context ? context->getDx9DeviceInterface() : nullptr;
        if (device) {
            // Offset 2 with the default scale gives -0.002.
            const float scaledOffset = static_cast<float>(offset) * _offsetScale;
            DWORD bits;
            // SetRenderState takes a DWORD, so the float's bits are copied unchanged rather than
            // converted to an integer.
            std::memcpy(&bits, &scaledOffset, sizeof(bits));
            kaCheckDXCall(__FILE__, __LINE__, "device->SetRenderState(D3DRS_DEPTHBIAS, *(DWORD*)&scaledOffset)",
                          device->SetRenderState(D3DRS_DEPTHBIAS, bits));
            kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_STATE_CHANGE_COUNT, 1);
        }
    }
    // The offset is stored even with no context or device, so the value set before attaching is
    // kept.
    _decalOffset = offset;
}

} // namespace Gfx
} // namespace Vesk
