// The engine extension: its header, a header of its library's post effects, the graphics library's
// public header and the engine core.
#include "ppfx/headers/kaExt.h"
#include "PfxCore.h"
#include <basken/kaBase.h>
#include <kaGfx/kaCorePublic.h>
