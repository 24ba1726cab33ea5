// The library entry, above every back end.
#include "wii/kaWii.h"
#include "win32DX9/kaTop.h"
