// Code shared by the Direct3D back ends: its own header, an image reader and the core.
#include "dxCommon/kaShared.h"
#include "common/kaCoreHeader.h"
#include <kaGfx/kaReader.h>
