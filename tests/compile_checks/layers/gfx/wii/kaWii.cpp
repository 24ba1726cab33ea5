// The Wii back end: its own header, the core (by a relative path) and an image reader.
#include "wii/kaWii.h"
#include "../common/kaCoreHeader.h"
#include <kaGfx/kaReader.h>
