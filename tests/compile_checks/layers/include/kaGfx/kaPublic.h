// A public header of the core: the system's and the core's headers (allowed), an image reader's (refused).
#include <kaGfx/kaCorePublic.h>
#include <kaGfx/kaReader.h>
#include <windows.h>
