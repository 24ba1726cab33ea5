// The Direct3D back end: its own header and the shared code.
#include "win32DX/kaBackEnd.h"
#include "dxCommon/kaShared.h"
