// The Direct3D 9 back end: its own header and the Direct3D back end.
#include "win32DX9/kaTop.h"
#include "win32DX/kaBackEnd.h"
