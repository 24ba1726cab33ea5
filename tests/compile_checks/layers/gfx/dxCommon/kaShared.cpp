// Shared Direct3D code: the core and its own folder (allowed), the Direct3D 9 back end (refused).
#include "common/kaCoreHeader.h"
#include "dxCommon/kaOther.h"
#include "win32DX9/kaTop.h"
