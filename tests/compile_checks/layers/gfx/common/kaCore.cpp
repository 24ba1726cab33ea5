// The graphics core: its own header, a public one, a library below dravik and the system's.
#include "common/kaCoreHeader.h"
#include <basken/kaBase.h>
#include <kaGfx/kaCorePublic.h>
#include <windows.h>
