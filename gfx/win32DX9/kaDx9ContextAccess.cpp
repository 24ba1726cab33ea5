/*
 * Plain functions that let code outside the Direct3D 9 layer test for a Direct3D 9 context, fetch
 * its device, and register callbacks that kaDxDevice runs when the device is lost or reset.
 */
#include <kaGfx/kaDx9ContextAccess.h>

#include "dxCommon/kaDxDevice.h"
#include "win32DX9/kaDx9VisualContext.h"

namespace Vesk {
namespace Gfx {

bool isDx9VisualContext(const kaObject* object)
{
    return kaDx9VisualContext::dynamicCast(object) != nullptr;
}

IDirect3DDevice9* getDx9Device(const kaVisualContext* context)
{
    return getDevice(kaDxVisualContext::dynamicCast(context));
}

void appendDx9DeviceLostFunction(void (*function)(IDirect3DDevice9* device))
{
    kaDxDevice::appendDeviceLostFunction(function);
}

void appendDx9DeviceResetFunction(void (*function)(IDirect3DDevice9* device))
{
    kaDxDevice::appendDeviceResetFunction(function);
}

} // namespace Gfx
} // namespace Vesk
