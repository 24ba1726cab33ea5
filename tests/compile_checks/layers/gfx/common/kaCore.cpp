// Core: includes its own header (allowed) and a back end's (refused).
#include "common/kaCoreHeader.h"
#include "win32DX/kaBackEnd.h"
