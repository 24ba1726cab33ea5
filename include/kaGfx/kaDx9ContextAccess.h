#ifndef KAGFX_KADX9CONTEXTACCESS_H
#define KAGFX_KADX9CONTEXTACCESS_H

// The Direct3D 9 visual context as the libraries above the graphics library reach it (the post-effect
// extension of sollune), without the back end's own headers:
//
//   isDx9VisualContext(object)     whether the object is a Direct3D 9 visual context (null: false)
//   getDx9Device(context)          the device that the context's device wrapper holds (null before the
//                                  context is opened); a context without a wrapper, or of another kind,
//                                  is reported ("You can't dereference a null pointer") and answers null
//   appendDx9DeviceLostFunction    a function run with the device at the start of every device reset,
//                                  before the device's own Reset
//   appendDx9DeviceResetFunction   a function run with the device after it was made and after every reset
//                                  (also after a device made again when its reset failed)
//
// The two lists are the device wrapper's, shared by every context; a function already in a list is not
// added again.

#include <kaGfx/DravikApi.h>

struct IDirect3DDevice9;

namespace Vesk {

class kaObject;

namespace Gfx {

class kaVisualContext;

DRAVIK_API bool isDx9VisualContext(const kaObject* object);
DRAVIK_API IDirect3DDevice9* getDx9Device(const kaVisualContext* context);
DRAVIK_API void appendDx9DeviceLostFunction(void (*function)(IDirect3DDevice9* device));
DRAVIK_API void appendDx9DeviceResetFunction(void (*function)(IDirect3DDevice9* device));

} // namespace Gfx
} // namespace Vesk

#endif
