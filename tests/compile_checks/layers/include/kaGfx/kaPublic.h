// A public header of the graphics core: another one and the system's.
#include <kaGfx/kaCorePublic.h>
#include <windows.h>
